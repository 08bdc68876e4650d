// The program in a real X server, started from a person's terminal (a pseudo-terminal
// that is the session's controlling terminal): the line on the terminal is the report,
// so a loop of refusals never waits on a message box, and Ctrl-C during a window's run
// leaves the report on the line after the terminal's ^C. (With standard error a pipe
// the box is shown: real_x_test.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/process_state.h"
#include "tests/support/screen_lines.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::screenLines;
using morvane::test::TerminalSession;

class TerminalReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    // A run on the test's display: only QT_QPA_PLATFORM is taken away.
    morvane::test::RunOptions onTheDisplay() const {
        morvane::test::RunOptions options = morvane::test::optionsIn(dir.path(), {}, 60000);
        options.unset = {"QT_QPA_PLATFORM"};
        return options;
    }
    morvane::test::TempDir dir;
};

// Each refusal ends its run by itself with status 1 and its one line; a box that waited
// would hold the loop until the test's limit, and the test would fail.
TEST_F(TerminalReportTest, ALoopOfRefusalsInATerminalNeverWaits) {
    std::ofstream(dir.file("text.png")) << "hello";
    morvane::test::writeBmp24(dir.file("cut.bmp"), 40, 30, [](int x, int y) { return x + y; });
    ASSERT_EQ(::truncate(dir.file("cut.bmp").c_str(), 1000), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"text.png", "t.csv", "t.inc"},
        {"cut.bmp", "c.csv", "c.inc"},
        {"cut.bmp", "c.csv"},  // two names
    };
    // The lines each refusal gives, from the same runs without a display.
    std::vector<std::string> expected;
    for (const auto& arguments : runs) {
        const morvane::test::RunResult r = morvane::test::runProgram(
            [&] {
                std::vector<std::string> argv{MORVANE_EXECUTABLE};
                argv.insert(argv.end(), arguments.begin(), arguments.end());
                return argv;
            }(),
            morvane::test::optionsIn(dir.path()));
        ASSERT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(morvane::test::countOf(r.err, '\n'), 1u) << r.err;
        expected.push_back(r.err.substr(0, r.err.size() - 1));
        expected.push_back("status 1");
    }
    expected.push_back("");

    TerminalSession loop(
        {"/bin/sh", "-c",
         "for run in 'text.png t.csv t.inc' 'cut.bmp c.csv c.inc' 'cut.bmp c.csv'; do\n"
         "    \"$0\" $run; echo \"status $?\"\n"
         "done",
         MORVANE_EXECUTABLE},
        onTheDisplay());
    const morvane::test::RunResult r = loop.wait();
    ASSERT_TRUE(r.finished) << "the loop still waits after 60 s: " << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(screenLines(r.err), expected) << r.err;
}

TEST_F(TerminalReportTest, CtrlCDuringAWindowsRunReportsOnTheNextLine) {
    morvane::test::writeBmp24(dir.file("big.bmp"), 1000, 3000,
                              [](int x, int y) { return (x + y) % 256; });
    // The value list is a FIFO the test never reads: the run waits in a write of it.
    morvane::test::FifoReader values(dir.file("s.csv"));
    TerminalSession run({MORVANE_EXECUTABLE, "big.bmp", "s.csv", "s.inc"}, onTheDisplay());
    ASSERT_TRUE(morvane::test::waitUntil(
        [&] { return morvane::test::blockedInSystemCall(run.pid(), SYS_write) || !run.running(); },
        60000));
    ASSERT_TRUE(run.running()) << run.shownSoFar();
    ASSERT_EQ(run.shownSoFar(), "");
    run.type("\x03");
    const morvane::test::RunResult r = run.wait();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 130) << r.err;
    const std::vector<std::string> expected = {
        "^C", "morvane: conversion interrupted: s.inc and s.csv are incomplete", ""};
    EXPECT_EQ(screenLines(r.err), expected) << r.err;
}

}  // namespace
