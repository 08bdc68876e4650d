#pragma once

// Running a program as a script would, without the window toolkit: its arguments, its
// environment, its exit status, what it writes to standard output and standard error.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace morvane::test {

// Variables a run adds to the test's environment: (NAME, value).
using Environment = std::vector<std::pair<std::string, std::string>>;

struct RunOptions {
    std::string workingDirectory;  // "" = the test's own
    // Removed from the test's environment, then `set` added (NAME, value). By default
    // there is no display at all, as on a server.
    std::vector<std::string> unset = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    Environment set;
    int timeoutMs = 30000;
    // Standard error is a new terminal (a pseudo-terminal in raw mode: nothing is
    // translated) instead of a pipe; what the program shows there is read as from a pipe.
    bool errorOnTerminal = false;
};

// The options of a run in `folder` with no display, plus `env`.
RunOptions optionsIn(const std::string& folder, const Environment& env = {}, int timeoutMs = 30000);

struct RunResult {
    bool finished = false;  // false: still running at the timeout, then killed
    int status = -1;        // the exit status, or -1 when a signal ended it
    int signal = 0;         // the signal that ended it, or 0
    std::string out;        // standard output
    std::string err;        // standard error
};

// A program started with standard input from /dev/null and both outputs captured.
// Throws std::runtime_error when it cannot be started.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~ChildProcess();  // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void sendSignal(int signal) const;
    // True until the program has ended (an ended program is reaped here; wait() then
    // reports it).
    bool running();
    // What the program has written to standard error so far (wait() gives all of it).
    const std::string& errorSoFar();
    // Waits for the end (at most options.timeoutMs from the start, then kills it) and
    // returns what happened.
    RunResult wait();

private:
    void drainOutputs();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    long long m_deadline = 0;  // ms on the monotonic clock
    bool m_done = false;
    bool m_reaped = false;  // ended, with its status in m_status
    int m_status = 0;
    std::string m_outText, m_errText;
};

inline RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    return ChildProcess(argv, options).wait();
}

// A FIFO made for a run's output and the test's end of it, opened for reading without
// waiting, so that the program's open for writing does not wait either. What is read
// is kept. Tests hold a run with it: nothing read, the run waits in its next write.
class FifoReader {
public:
    // Makes the FIFO at `path` (there must be no file there). Throws std::runtime_error.
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Reads at most `size` bytes of what is there now, without waiting; the number read.
    std::size_t readSome(std::size_t size);
    // Reads until every writer has closed the FIFO (one must have opened it): true then,
    // false when `timeoutMs` passed first.
    bool readToEnd(int timeoutMs);
    const std::string& text() const { return m_text; }

private:
    int m_fd = -1;
    std::string m_text;
};

// The full path of `program` found on PATH, or "".
std::string findOnPath(const std::string& program);

// Checks `condition` every 2 ms until it holds (true) or `timeoutMs` have passed (false).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// The size of the file, or -1 when it does not exist.
long long fileSize(const std::string& path);

}  // namespace morvane::test
