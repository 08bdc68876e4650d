// Two conversions on one output: the second is refused before it touches any file,
// while the first goes on to its end. The first run is held still (SIGSTOP) once its
// rows are out, so the test does not depend on how long either run takes.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/process_state.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::ChildProcess;
using morvane::test::countOf;
using morvane::test::fileExists;
using morvane::test::fileSize;
using morvane::test::readFile;
using morvane::test::RunResult;
using morvane::test::waitUntil;

constexpr int kSide = 2000;

TEST(Outputs, AnOutputAnotherRunIsWritingIsRefusedBeforeAnythingIsTouched) {
    morvane::test::TempDir dir;
    morvane::test::writeBmp24(dir.file("big.bmp"), kSide, kSide, [](int x, int y) { return (x + y) % 256; });
    morvane::test::writeBmp24(dir.file("small.bmp"), 3, 2, [](int x, int) { return x; });
    ASSERT_TRUE(morvane::test::writeFile(dir.file("kept.inc"), std::string("kept\n")));

    // The first run writes a.csv and a.inc (and /dev/null, which is not locked).
    ChildProcess first(morvane::test::programWith({"big.bmp", "a.csv", "a.inc"}),
                       morvane::test::optionsIn(dir.path()));
    ASSERT_TRUE(waitUntil([&] { return fileSize(dir.file("a.csv")) > 0 || !first.running(); }, 20000));
    first.sendSignal(SIGSTOP);
    // Stopped, it writes no more: its files stay as they are now.
    ASSERT_TRUE(waitUntil([&] { return morvane::test::processState(first.pid()) == 'T' || !first.running(); }, 20000));
    ASSERT_TRUE(first.running()) << first.errorSoFar();
    const std::string inc = readFile(dir.file("a.inc")), csv = readFile(dir.file("a.csv"));

    const struct {
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> absent;  // created by the refused run, then removed
    } cases[] = {
        {{"small.bmp", "a.csv", "b.inc"}, "morvane: cannot create a.csv: another conversion is writing it\n", {"b.inc"}},
        {{"small.bmp", "b.csv", "a.inc"}, "morvane: cannot create a.inc: another conversion is writing it\n", {"b.csv"}},
        // An existing include file is not emptied when the value list is refused.
        {{"small.bmp", "a.csv", "kept.inc"}, "morvane: cannot create a.csv: another conversion is writing it\n", {}},
        {{"small.bmp", "./a.csv", "kept.inc"}, "morvane: cannot create ./a.csv: another conversion is writing it\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const RunResult r = morvane::test::runProgramIn(dir.path(), c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        for (const std::string& f : c.absent) EXPECT_FALSE(fileExists(dir.file(f))) << f;
        EXPECT_EQ(readFile(dir.file("kept.inc")), "kept\n");
        EXPECT_TRUE(readFile(dir.file("a.inc")) == inc);
        EXPECT_TRUE(readFile(dir.file("a.csv")) == csv);
    }
    // Devices and pipes are not locked: two runs may share one.
    const RunResult shared = morvane::test::runProgramIn(dir.path(), {"small.bmp", "/dev/null", "b.inc"});
    EXPECT_EQ(shared.status, 0);
    EXPECT_EQ(shared.err, "");

    // The first run was not disturbed.
    first.sendSignal(SIGCONT);
    const RunResult r = first.wait();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string values = readFile(dir.file("a.csv"));
    EXPECT_EQ(values.rfind("2000,2000\r\n", 0), 0u);
    EXPECT_EQ(countOf(values, '\n'), 1u + static_cast<std::size_t>(kSide) * kSide);
    const std::string include = readFile(dir.file("a.inc"));
    EXPECT_EQ(countOf(include, '\n'), 5u + kSide + 1);

    // Once it has ended, the files are free again.
    const RunResult after = morvane::test::runProgramIn(dir.path(), {"small.bmp", "a.csv", "a.inc"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(readFile(dir.file("a.csv")), "3,2\r\n 0 \r\n 1 \r\n 2 \r\n 0 \r\n 1 \r\n 2 \r\n");
}

}  // namespace
