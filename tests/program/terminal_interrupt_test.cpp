// Ctrl-C at a person's terminal: the terminal shows ^C where its cursor stands, and the
// program's line starts on the line after it, with no empty line between; a progress
// line that was shown stays, with the ^C after it. A signal from elsewhere (SIGTERM)
// shows no ^C: its line takes the progress line's place.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/syscall.h>

#include "tests/support/process.h"
#include "tests/support/process_state.h"
#include "tests/support/screen_lines.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::blockedInSystemCall;
using morvane::test::FifoReader;
using morvane::test::screenLines;
using morvane::test::TerminalSession;
using morvane::test::waitUntil;

constexpr int kSide = 3000;  // tens of megabytes of values: far more than a FIFO holds
const std::string kStopped = "morvane: conversion interrupted: s.inc and s.csv are incomplete";

bool isProgressLine(const std::string& line) {
    return line.rfind("morvane: ", 0) == 0 && line.find(" rows), about ") != std::string::npos &&
           line.size() >= 6 && line.substr(line.size() - 6) == "s left";
}

TEST(TerminalInterrupt, TheReportStartsOnTheLineAfterTheTerminalsCaret) {
    morvane::test::TempDir dir;
    morvane::test::writeBmp24(dir.file("big.bmp"), kSide, kSide,
                              [](int x, int y) { return (x + 3 * y) % 256; });
    const struct {
        const char* what;
        bool progress;  // the run is let go until its progress line shows
        bool ctrlC;     // typed at the terminal; otherwise SIGTERM from outside
    } cases[] = {
        {"Ctrl-C", false, true},
        {"Ctrl-C after the progress line", true, true},
        {"SIGTERM after the progress line", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(dir.file("s.csv").c_str());
        // The value list is a FIFO the test reads as it chooses: the run waits in a write
        // of it when the key comes.
        FifoReader values(dir.file("s.csv"));
        TerminalSession run({MORVANE_EXECUTABLE, "big.bmp", "s.csv", "s.inc"},
                            morvane::test::optionsIn(dir.path(), {}, 60000));
        if (c.progress) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    values.readSome(4096);
                    return run.shownSoFar().find(" rows), about ") != std::string::npos ||
                           !run.running();
                },
                60000))
                << run.shownSoFar();
        }
        ASSERT_TRUE(waitUntil(
            [&] { return blockedInSystemCall(run.pid(), SYS_write) || !run.running(); }, 60000));
        ASSERT_TRUE(run.running()) << run.shownSoFar();
        if (c.ctrlC) {
            run.type("\x03");
        } else {
            ::kill(run.pid(), SIGTERM);
        }
        const morvane::test::RunResult r = run.wait();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, c.ctrlC ? 130 : 143) << r.err;
        if (c.progress) {
            EXPECT_NE(r.err.find(" rows), about "), std::string::npos) << r.err;
        }

        // What the terminal showed before the key (or the signal), taken from all it
        // showed: the terminal's side may pass on the program's bytes a moment late.
        const std::size_t caret = r.err.find("^C");
        std::vector<std::string> expected;
        if (c.ctrlC) {
            ASSERT_NE(caret, std::string::npos) << r.err;
            // The line as it was, with ^C after it; the report on the next line.
            expected = screenLines(r.err.substr(0, caret));
            if (c.progress) {
                EXPECT_TRUE(isProgressLine(expected.back())) << expected.back();
            }
            expected.back() += "^C";
            expected.push_back(kStopped);
        } else {
            // No ^C: the progress line is erased and the report takes its place.
            EXPECT_EQ(caret, std::string::npos) << r.err;
            expected = {kStopped};
        }
        expected.push_back("");  // the cursor, at the start of the next line
        EXPECT_EQ(screenLines(r.err), expected) << r.err;
    }
}

}  // namespace
