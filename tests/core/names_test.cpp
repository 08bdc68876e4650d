// Names in messages: a name is shown byte for byte unless it holds a control character;
// then it is escaped as C writes it, so that every message is one line and a terminal
// shows the name instead of obeying it.

#include <gtest/gtest.h>

#include <string>

#include "core/base/error.h"

namespace {

TEST(DisplayName, EscapesControlCharactersOnly) {
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "a.bmp", "a.bmp"},
        {"empty", "", "''"},
        {"space and quotes stay", "my \"pic\".bmp", "my \"pic\".bmp"},
        {"backslash alone stays", "a\\b.bmp", "a\\b.bmp"},
        {"UTF-8 stays", "\xc3\xbc\xe2\x82\xac.png", "\xc3\xbc\xe2\x82\xac.png"},
        {"bytes that are not UTF-8 stay", "p\xff\xfe.bmp", "p\xff\xfe.bmp"},
        {"newline", "a\nb.csv", "a\\nb.csv"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"bell and DEL", "\a\x7f", "\\x07\\x7f"},
        {"C1 control in UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
        {"C2 starting a letter stays", "\xc2\xa0x", "\xc2\xa0x"},
        {"a lone C2 at the end stays", "x\xc2", "x\xc2"},
        {"backslash beside a control is escaped", "a\\n\nb", "a\\\\n\\nb"},
        {"NUL byte", std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(morvane::displayName(c.name), c.shown);
    }
}

TEST(DisplayName, MessagesNamingAFileAreOneLine) {
    EXPECT_EQ(morvane::fileError("x\ny.gif", "damaged GIF file").message(), "x\\ny.gif: damaged GIF file");
    // The last guard leaves backslashes alone, so that an escaped name is not escaped twice.
    EXPECT_EQ(morvane::escapeControls("cannot create a\\nb.csv: \x1b[2J\n"), "cannot create a\\nb.csv: \\x1b[2J\\n");
    EXPECT_EQ(morvane::escapeControls("plain \\ text"), "plain \\ text");
}

}  // namespace
