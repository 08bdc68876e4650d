// What stops a run from outside: SIGINT, SIGTERM and SIGHUP during a conversion end it
// after its current row with both files cut at a row boundary; before any output is
// open they end the program as they would any other; a value list whose reader goes
// away is a failed write.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/process_state.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::ChildProcess;
using morvane::test::countOf;
using morvane::test::blockedInSystemCall;
using morvane::test::fileExists;
using morvane::test::handlesSignal;
using morvane::test::readFile;
using morvane::test::RunOptions;
using morvane::test::RunResult;
using morvane::test::waitUntil;

constexpr int kSide = 3000;  // a value list of tens of megabytes: far more than a pipe holds

class SignalsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new morvane::test::TempDir;
        morvane::test::writeBmp24(s_dir->file("big.bmp"), kSide, kSide, [](int x, int y) { return (x + 3 * y) % 256; });
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string path(const std::string& name) { return s_dir->file(name); }

    static RunOptions options(const morvane::test::Environment& env = {}) {
        return morvane::test::optionsIn(s_dir->path(), env);
    }

    static inline morvane::test::TempDir* s_dir = nullptr;
};

// The value list is a FIFO the test reads only its first bytes of, so the run waits in
// a write of it, in the middle of a row, when the signal comes and cannot end first.
// The include file, a regular file, is cut after the last whole row; the value list
// holds the start of the right values (a write to a pipe that nobody drains is not
// waited for once the run stops).
TEST_F(SignalsTest, ASignalDuringARunStopsItAtARowBoundary) {
    ::unlink(path("ref.csv").c_str());
    ::unlink(path("ref.inc").c_str());
    const RunResult whole = morvane::test::runProgram({MORVANE_EXECUTABLE, "big.bmp", "ref.csv", "ref.inc"},
                                                      morvane::test::optionsIn(s_dir->path(), {}, 60000));
    ASSERT_TRUE(whole.finished && whole.status == 0) << whole.err;
    const std::string wholeInc = readFile(path("ref.inc")), wholeCsv = readFile(path("ref.csv"));
    const struct {
        int signal;
        int status;
        const char* where;
        morvane::test::Environment env;
    } cases[] = {
        {SIGINT, 130, "without a window", {}},
        {SIGTERM, 143, "without a window", {}},
        {SIGHUP, 129, "without a window", {}},
        {SIGTERM, 143, "in the window module", {{"DISPLAY", ":97"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal) << ", " << c.where);
        ::unlink(path("s.inc").c_str());
        ::unlink(path("s.csv").c_str());
        morvane::test::FifoReader values(path("s.csv"));
        ChildProcess program({MORVANE_EXECUTABLE, "big.bmp", "s.csv", "s.inc"},
                             morvane::test::optionsIn(s_dir->path(), c.env, 60000));
        ASSERT_TRUE(waitUntil([&] { return values.readSome(16) > 0 || !program.running(); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return blockedInSystemCall(program.pid(), SYS_write) || !program.running(); },
                              60000))
            << program.errorSoFar();
        // The default action would end the run with the same status: the handler is there.
        ASSERT_TRUE(handlesSignal(program.pid(), c.signal));
        program.sendSignal(c.signal);
        const RunResult r = program.wait();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "morvane: conversion interrupted: s.inc and s.csv are incomplete\n");

        const std::string inc = readFile(path("s.inc"));
        ASSERT_GT(inc.size(), 4u);
        EXPECT_EQ(inc.substr(inc.size() - 4), "},\r\n");  // a whole row line, and no closing
        EXPECT_TRUE(wholeInc.compare(0, inc.size(), inc) == 0) << "the include file is not the start of the whole one";
        const auto rows = static_cast<long>(countOf(inc, '\n')) - 5;
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, kSide);
        ASSERT_TRUE(values.readToEnd(60000));
        const std::string& csv = values.text();
        EXPECT_LT(csv.size(), wholeCsv.size());
        EXPECT_TRUE(wholeCsv.compare(0, csv.size(), csv) == 0) << "the value list is not the start of the whole one";
    }
}

// With no output open there is nothing to finish: the signal's default action ends the
// program (here an idle window, which would otherwise wait for its user).
TEST_F(SignalsTest, ASignalBeforeAnyOutputIsOpenEndsTheProgram) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess program({MORVANE_EXECUTABLE}, options({{"QT_QPA_PLATFORM", "offscreen"}}));
        // The window module is loaded and has set up its handlers; it stays idle.
        ASSERT_TRUE(waitUntil([&] { return handlesSignal(program.pid(), signal) || !program.running(); }, 20000));
        ASSERT_TRUE(program.running()) << program.errorSoFar();
        program.sendSignal(signal);
        const RunResult r = program.wait();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.signal, signal);
        EXPECT_EQ(r.err, "");
    }
}

// A value list that is a pipe whose reader goes away: the write fails, reported once.
TEST_F(SignalsTest, AValueListWhoseReaderGoesAwayFailsTheRun) {
    const std::string fifo = path("pipe.csv");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the program's open for writing does not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildProcess program({MORVANE_EXECUTABLE, "big.bmp", "pipe.csv", "p.inc"}, options());
    // The first bytes show that the program writes to the pipe; then the reader goes.
    char first[16];
    ASSERT_TRUE(waitUntil([&] { return ::read(reader, first, sizeof first) > 0 || !program.running(); }, 20000));
    ::close(reader);
    const RunResult r = program.wait();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "morvane: cannot write pipe.csv: Broken pipe\n");
}

// An output that is a FIFO nobody opens for reading: the run waits in its open, and a
// signal ends that wait and the run, with both files as they were (the include file it
// created is gone again).
TEST_F(SignalsTest, ASignalEndsAnOpenThatWaitsForAReader) {
    const struct {
        const char* csv;
        const char* inc;
        const char* created;  // the other output, if the run created it
    } cases[] = {
        {"nobody.csv", "w.inc", "w.inc"},
        {"w.csv", "nobody.inc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv + std::string(" ") + c.inc);
        for (const char* name : {"nobody.csv", "nobody.inc", "w.csv", "w.inc"}) ::unlink(path(name).c_str());
        const std::string fifo = path(c.csv[0] == 'n' ? c.csv : c.inc);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ChildProcess program({MORVANE_EXECUTABLE, "big.bmp", c.csv, c.inc}, morvane::test::optionsIn(s_dir->path(), {}, 20000));
        ASSERT_TRUE(waitUntil([&] { return blockedInSystemCall(program.pid(), SYS_openat) || !program.running(); }, 20000));
        ASSERT_TRUE(handlesSignal(program.pid(), SIGTERM));
        program.sendSignal(SIGTERM);
        const RunResult r = program.wait();
        ASSERT_TRUE(r.finished) << "the open was restarted";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 143);
        EXPECT_EQ(r.err, "morvane: conversion interrupted: " + std::string(c.inc) + " and " + c.csv + " are as they were\n");
        if (c.created) {
            EXPECT_FALSE(fileExists(path(c.created)));
        }
        EXPECT_FALSE(fileExists(path("w.csv")));
    }
}

// A value list that is a pipe whose reader stops reading (but stays): the run waits in
// a write, and a signal ends it without waiting for the pipe to drain.
TEST_F(SignalsTest, ASignalEndsAWriteThatWaitsForAReader) {
    const std::string fifo = path("stalled.csv");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildProcess program({MORVANE_EXECUTABLE, "big.bmp", "stalled.csv", "t.inc"}, morvane::test::optionsIn(s_dir->path(), {}, 20000));
    char first[16];
    ASSERT_TRUE(waitUntil([&] { return ::read(reader, first, sizeof first) > 0 || !program.running(); }, 20000));
    // Nothing more is read: the pipe fills up and the program waits.
    ASSERT_TRUE(waitUntil([&] { return blockedInSystemCall(program.pid(), SYS_write) || !program.running(); }, 20000));
    ASSERT_TRUE(handlesSignal(program.pid(), SIGTERM));
    program.sendSignal(SIGTERM);
    const RunResult r = program.wait();
    ::close(reader);
    ASSERT_TRUE(r.finished) << "the write was restarted";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.err, "morvane: conversion interrupted: t.inc and stalled.csv are incomplete\n");
    const std::string inc = readFile(path("t.inc"));
    ASSERT_GT(inc.size(), 4u);
    EXPECT_EQ(inc.substr(inc.size() - 4), "},\r\n");  // the include file is cut at a row
}

}  // namespace
