#include <gtest/gtest.h>

#include "startup/command_line.h"

using morvane::commandLineText;
using morvane::parseCommandLine;

namespace {

struct Case {
    const char* name;
    const char* text;
    bool idle;
    QStringList names;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = parseCommandLine(QString::fromUtf8(c.text));
        EXPECT_EQ(cut.idle, c.idle);
        EXPECT_EQ(cut.names, c.names);
        EXPECT_EQ(cut.complete(), c.names.size() == 3);
    }
}

TEST(CommandLine, TextIsArgumentsJoinedBySingleSpaces) {
    EXPECT_EQ(commandLineText({}), QString());
    EXPECT_EQ(commandLineText({"a.bmp", "b.csv", "c.inc"}), QStringLiteral("a.bmp b.csv c.inc"));
    // The whole line passed as one quoted argument, and toolkit options as plain names.
    EXPECT_EQ(parseCommandLine(commandLineText({"a.bmp b.csv c.inc"})).names,
              (QStringList{"a.bmp", "b.csv", "c.inc"}));
    EXPECT_EQ(parseCommandLine(commandLineText({"-platform", "xcb", "-style"})).names,
              (QStringList{"-platform", "xcb", "-style"}));
    EXPECT_EQ(parseCommandLine(commandLineText({"a", "", "b", "c"})).names, (QStringList{"a", "", "b"}));
}

}  // namespace
