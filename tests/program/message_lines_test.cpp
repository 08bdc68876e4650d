// Every message of the program is one line on standard error, whatever the names hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::countOf;
using morvane::test::RunResult;

// Runs the program once per table row in one shared temporary folder and compares its exit status
// and whole error text with the expected ones. The rows cover missing pictures, a file that is no
// picture, outputs that cannot be created and a refused argument.
TEST(MessageLines, ControlCharactersInNamesAreShownEscaped) {
    morvane::test::TempDir dir;
    morvane::test::writeBmp24(dir.file("a.bmp"), 3, 2, [](int x, int) { return x; });
    // This file exists but holds plain text, so its case ends with status 1, not the 2 of a
    // missing picture.
    ASSERT_TRUE(morvane::test::writeFile(dir.file("text\n.png"), std::string("not a picture\n")));
    const struct {
        std::vector<std::string> args;
        int status;
        // In these literals \\n is a visible backslash and n; only the closing \n is a real
        // newline.
        std::string err;
    } cases[] = {
        {{"x\ny.bmp", "o.csv", "o.inc"}, 2, "morvane: x\\ny.bmp: No such file or directory\n"},
        {{"\x1b[31mred\x1b[0m.bmp", "o.csv", "o.inc"}, 2, "morvane: \\x1b[31mred\\x1b[0m.bmp: No such file or directory\n"},
        {{"a\\b\r.bmp", "o.csv", "o.inc"}, 2, "morvane: a\\\\b\\r.bmp: No such file or directory\n"},
        {{"text\n.png", "o.csv", "o.inc"}, 1, "morvane: text\\n.png: not a picture\n"},
        {{"a.bmp", "no/v\t.csv", "o.inc"}, 1, "morvane: cannot create no/v\\t.csv: No such file or directory\n"},
        {{"a.bmp", "o.csv", "no/\x1b]0;title\a.inc"}, 1,
         "morvane: cannot create no/\\x1b]0;title\\x07.inc: No such file or directory\n"},
        // An argument is quoted whole in its refusal: its control characters are escaped too.
        {{"a.bmp", "o csv\n", "o.inc"}, 1, "morvane: invalid argument: a name cannot contain a space: \"o csv\\n\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(morvane::test::identifier(c.args[0] + " " + c.args[1] + " " + c.args[2]));
        const RunResult r = morvane::test::runProgramIn(dir.path(), c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // The exact comparison already implies these two checks, but they still fail if an
        // expected text is itself edited to hold a raw control character.
        EXPECT_EQ(countOf(r.err, '\n'), 1u);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

}  // namespace
