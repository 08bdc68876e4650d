#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup/command_line.h"

using morvane::argumentError;
using morvane::commandLineText;
using morvane::parseCommandLine;

namespace {

using Names = std::vector<std::string>;

struct Case {
    const char* name;
    std::string text;
    bool idle;
    Names names;
};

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
        EXPECT_EQ(cut.complete(), c.names.size() == 3);
    }
}

TEST(CommandLine, TextIsArgumentsJoinedBySingleSpaces) {
    EXPECT_EQ(commandLineText({}), std::string());
    EXPECT_EQ(commandLineText({"a.bmp", "b.csv", "c.inc"}), "a.bmp b.csv c.inc");
    // The whole line passed as one quoted argument, and toolkit options as plain names.
    EXPECT_EQ(parseCommandLine(commandLineText({"a.bmp b.csv c.inc"})).names, (Names{"a.bmp", "b.csv", "c.inc"}));
    EXPECT_EQ(parseCommandLine(commandLineText({"-platform", "xcb", "-style"})).names,
              (Names{"-platform", "xcb", "-style"}));
    EXPECT_EQ(parseCommandLine(commandLineText({"a", "", "b", "c"})).names, (Names{"a", "", "b"}));
}

// With several arguments the shell has already split the line, so a space inside one
// of them would cut a name in two: refused. One argument is the whole line.
TEST(CommandLine, ASpaceInsideOneOfSeveralArgumentsIsRefused) {
    const struct {
        Names arguments;
        std::string error;  // "" = accepted
    } cases[] = {
        {{"my pic.bmp", "s.csv", "s.inc"}, "invalid argument: a name cannot contain a space: \"my pic.bmp\""},
        {{"a.bmp", "s.csv", "my inc"}, "invalid argument: a name cannot contain a space: \"my inc\""},
        {{"a.bmp", " "}, "invalid argument: a name cannot contain a space: \" \""},
        {{"a.bmp s.csv s.inc"}, ""},
        {{"  a.bmp  "}, ""},
        {{"a.bmp", "s.csv", "s.inc"}, ""},
        {{"a\tb.bmp", "s.csv", "s.inc"}, ""},  // only the space separates
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLineText(c.arguments));
        EXPECT_EQ(argumentError(c.arguments), c.error);
    }
}

}  // namespace
