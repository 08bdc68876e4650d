/*
 * Table-driven checks of how a command line becomes three names and a depth setting, with no file
 * or window touched. Separate arguments are joined by commandLineText and cut by parseCommandLine,
 * while argumentError and parseOptions look at the arguments themselves, since joining loses where
 * each one ended. A line that arrives as one text goes through argumentsOfText first and then
 * takes the same path. Cutting and option parsing report no error of their own, so a refusal shows
 * only in the text argumentError returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup/command_line.h"

using morvane::argumentError;
using morvane::commandLineText;
using morvane::parseCommandLine;

namespace {

using Names = std::vector<std::string>;

// One line of text and the cut it must give.
struct Case {
    const char* name;
    std::string text;
    // True when the line holds nothing but spaces, or nothing at all; a lone tab already counts as
    // a name.
    bool idle;
    // At most three, in order; an empty string is a name that two adjacent spaces enclose.
    Names names;
};

// Spaces around the line are dropped, but inside it each space ends a name. An empty name takes up
// one of the three places: "a.bmp  b.csv c.inc" gives "a.bmp", "" and "b.csv", and "c.inc" falls
// off the end.
TEST(CommandLine, CutsNamesAtSingleSpaces) {
    const Case cases[] = {
        {"three names", "a.bmp b.csv c.inc", false, {"a.bmp", "b.csv", "c.inc"}},
        {"blanks around", "   a.bmp b.csv c.inc  ", false, {"a.bmp", "b.csv", "c.inc"}},
        {"double space gives an empty name", "a.bmp  b.csv c.inc", false, {"a.bmp", "", "b.csv"}},
        {"fourth name ignored", "a.bmp b.csv c.inc d.txt", false, {"a.bmp", "b.csv", "c.inc"}},
        {"two names", "a.bmp b.csv", false, {"a.bmp", "b.csv"}},
        {"one name", "a.bmp", false, {"a.bmp"}},
        {"empty", "", true, {}},
        {"all blank", "    ", true, {}},
        {"tab is a name character", "a\tb c d", false, {"a\tb", "c", "d"}},
        {"quotes stay, space splits", "\"my pic.bmp\" b c", false, {"\"my", "pic.bmp\"", "b"}},
        {"tab alone is not blank", "\t", false, {"\t"}},
        {"trailing tab kept", "a b c\t", false, {"a", "b", "c\t"}},
        // Names are bytes: neither UTF-8 nor its absence changes a cut.
        {"bytes that are not UTF-8",
         "p\xff.bmp o\xfe.csv \xc3\xbc.inc",
         false,
         {"p\xff.bmp", "o\xfe.csv", "\xc3\xbc.inc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = parseCommandLine(c.text);
        EXPECT_EQ(cut.idle, c.idle);
        EXPECT_EQ(cut.names, c.names);
        // Completeness is a matter of count alone: three names are complete even when one of them
        // is empty, and a dropped fourth name changes nothing.
        EXPECT_EQ(cut.complete(), c.names.size() == 3);
    }
}

TEST(CommandLine, TextIsArgumentsJoinedBySingleSpaces) {
    EXPECT_EQ(commandLineText({}), std::string());
    EXPECT_EQ(commandLineText({"a.bmp", "b.csv", "c.inc"}), "a.bmp b.csv c.inc");
    // The whole line passed as one quoted argument, and toolkit options as plain names.
    EXPECT_EQ(parseCommandLine(commandLineText({"a.bmp b.csv c.inc"})).names,
              (Names{"a.bmp", "b.csv", "c.inc"}));
    // Only a double dash can begin an option, so these single-dash words survive as names.
    EXPECT_EQ(parseCommandLine(commandLineText({"-platform", "xcb", "-style"})).names,
              (Names{"-platform", "xcb", "-style"}));
    // The empty argument joins as two adjacent spaces, "a  b c", and is cut back to an empty name;
    // "c" is then the fourth and is dropped.
    EXPECT_EQ(parseCommandLine(commandLineText({"a", "", "b", "c"})).names, (Names{"a", "", "b"}));
}

// With several arguments the shell has already split the line, so a space inside one
// of them would cut a name in two: refused. One argument is the whole line.
TEST(CommandLine, ASpaceInsideOneOfSeveralArgumentsIsRefused) {
    // Rows have no label of their own; the expected message quotes the first argument that breaks
    // the rule.
    const struct {
        Names arguments;
        std::string error;  // "" = accepted
    } cases[] = {
        {{"my pic.bmp", "s.csv", "s.inc"},
         "invalid argument: a name cannot contain a space: \"my pic.bmp\""},
        {{"a.bmp", "s.csv", "my inc"},
         "invalid argument: a name cannot contain a space: \"my inc\""},
        {{"a.bmp", " "}, "invalid argument: a name cannot contain a space: \" \""},
        {{"a.bmp s.csv s.inc"}, ""},
        {{"  a.bmp  "}, ""},
        {{"a.bmp", "s.csv", "s.inc"}, ""},
        {{"a\tb.bmp", "s.csv", "s.inc"}, ""},  // only the space separates
        {{}, ""},
    };
    for (const auto& c : cases) {
        // The joined text can be the same for two rows: "a.bmp s.csv s.inc" arises from one
        // argument and from three. That is why the space rule is checked on the arguments and not
        // on the text.
        SCOPED_TRACE(commandLineText(c.arguments));
        EXPECT_EQ(argumentError(c.arguments), c.error);
    }
}

}  // namespace

// Options are the leading arguments that begin with "--"; the names are cut from the
// rest by the rules above.
TEST(CommandLine, OptionsComeBeforeTheNames) {
    // Ends each message about an option; the message about a space in a name goes without it.
    const std::string usage = " (usage: morvane [--depth=16] IMAGE VALUES INCLUDE)";
    const struct {
        const char* name;
        Names arguments;
        std::string error;  // "" = accepted
        // What parseOptions yields even for a refused line: a good --depth=16 before an unknown
        // option still counts, while --depth=12 leaves the default.
        bool deep;
        // The cut once leading options are gone, unknown or invalid ones included. It is expected
        // for refused lines too, so "my pic.bmp" appears here in two pieces.
        Names names;
    } cases[] = {
        {"no option", {"a.bmp", "b.csv", "c.inc"}, "", false, {"a.bmp", "b.csv", "c.inc"}},
        {"depth 16",
         {"--depth=16", "a.bmp", "b.csv", "c.inc"},
         "",
         true,
         {"a.bmp", "b.csv", "c.inc"}},
        {"depth 8, the default",
         {"--depth=8", "a.bmp", "b.csv", "c.inc"},
         "",
         false,
         {"a.bmp", "b.csv", "c.inc"}},
        {"the later setting wins",
         {"--depth=16", "--depth=8", "a", "b", "c"},
         "",
         false,
         {"a", "b", "c"}},
        {"an option after a name is a name",
         {"a.bmp", "--depth=16", "c.inc"},
         "",
         false,
         {"a.bmp", "--depth=16", "c.inc"}},
        {"a name beginning with -- written ./--",
         {"--depth=16", "./--a.bmp", "b", "c"},
         "",
         true,
         {"./--a.bmp", "b", "c"}},
        {"a single dash is a name", {"-x", "b", "c"}, "", false, {"-x", "b", "c"}},
        {"the whole line as one argument after the option",
         {"--depth=16", "a b c"},
         "",
         true,
         {"a", "b", "c"}},
        {"options alone leave the window idle", {"--depth=16"}, "", true, {}},
        {"--help among other arguments is a name",
         {"--help", "b", "c"},
         "",
         false,
         {"--help", "b", "c"}},
        {"unknown option",
         {"--frob", "a", "b", "c"},
         "unknown option: --frob" + usage,
         false,
         {"a", "b", "c"}},
        {"unknown option after a good one",
         {"--depth=16", "--dpeth=8", "a", "b", "c"},
         "unknown option: --dpeth=8" + usage,
         true,
         {"a", "b", "c"}},
        {"bare --", {"--", "a", "b", "c"}, "unknown option: --" + usage, false, {"a", "b", "c"}},
        {"a depth neither 8 nor 16",
         {"--depth=12", "a", "b", "c"},
         "invalid option --depth=12: the depth is 8 or 16" + usage,
         false,
         {"a", "b", "c"}},
        {"a depth with a space",
         {"--depth=16 ", "a", "b", "c"},
         "invalid option --depth=16 : the depth is 8 or 16" + usage,
         false,
         {"a", "b", "c"}},
        {"an option is refused before a name with a space",
         {"--x", "my pic.bmp", "b", "c"},
         "unknown option: --x" + usage,
         false,
         {"my", "pic.bmp", "b"}},
        {"the space rule holds for the names",
         {"--depth=16", "my pic.bmp", "b", "c"},
         "invalid argument: a name cannot contain a space: \"my pic.bmp\"",
         true,
         {"my", "pic.bmp", "b"}},
    };
    // Each row runs through three independent calls, so a refusal by argumentError does not stop
    // the other two from being checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(argumentError(c.arguments), c.error);
        EXPECT_EQ(morvane::parseOptions(c.arguments).deep, c.deep);
        const auto cut = parseCommandLine(commandLineText(c.arguments));
        EXPECT_EQ(cut.names, c.names);
        // Options do not count as content: --depth=16 alone leaves no names and the line idle,
        // just like an empty one.
        EXPECT_EQ(cut.idle, c.names.empty());
    }
}

namespace morvane {
namespace {

// One text, as Windows hands a command line over: the leading options are split off,
// the rest stays one argument, and the names and options read as from separate
// arguments.
TEST(CommandLine, OptionsLeadingOneTextAreSplitOff) {
    using Args = std::vector<std::string>;
    // One space after each option is consumed and the rest is kept as it stands, so "--depth=16  a
    // b c" leaves " a b c". Splitting stops at the first word that is not an option, and
    // "--version x" stays whole. Empty text gives no arguments, not one empty argument.
    const struct {
        std::string text;
        Args arguments;
    } cases[] = {
        {"--depth=16 a.tif a.csv a.inc", {"--depth=16", "a.tif a.csv a.inc"}},
        {"--depth=8 --depth=16 a b c", {"--depth=8", "--depth=16", "a b c"}},
        {"--depth=16  a b c", {"--depth=16", " a b c"}},
        {"a.bmp --depth=16 c", {"a.bmp --depth=16 c"}},
        {"--frob a b c", {"--frob", "a b c"}},
        {"--help", {"--help"}},
        {"--version x", {"--version x"}},
        {"--depth=16", {"--depth=16"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(argumentsOfText(c.text), c.arguments) << c.text;

    // The whole path in one line: the split gives "--depth=16" and "a  b\tc d".
    const Args split = argumentsOfText("--depth=16 a  b\tc d");
    EXPECT_TRUE(parseOptions(split).deep);
    // Accepted despite its spaces, because a single argument after the options is taken as the
    // whole line of names.
    EXPECT_EQ(argumentError(split), "");
    // The double space yields the empty second name, the tab stays inside the third, and "d" is
    // dropped as a fourth. The parentheses keep the macro from splitting the braced list at its
    // commas.
    EXPECT_EQ(parseCommandLine(commandLineText(split)).names, (Args{"a", "", "b\tc"}));
}

}  // namespace
}  // namespace morvane
