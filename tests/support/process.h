#pragma once

// Running a program as a script would, without the window toolkit: its arguments, its
// environment, its exit status, what it writes to standard output and standard error.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace morvane::test {

struct RunOptions {
    std::string workingDirectory;  // "" = the test's own
    // Removed from the test's environment, then `set` added (NAME, value). By default
    // there is no display at all, as on a server.
    std::vector<std::string> unset = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::pair<std::string, std::string>> set;
    int timeoutMs = 30000;
};

struct RunResult {
    bool finished = false;  // false: still running at the timeout, then killed
    int status = -1;        // the exit status, or -1 when a signal ended it
    int signal = 0;         // the signal that ended it, or 0
    std::string out;        // standard output
    std::string err;        // standard error
};

// A program started with standard input from /dev/null and both outputs captured.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~ChildProcess();  // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void sendSignal(int signal) const;
    // Waits for the end (at most options.timeoutMs from the start, then kills it) and
    // returns what happened.
    RunResult wait();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    long long m_deadline = 0;  // ms on the monotonic clock
    bool m_done = false;
};

inline RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    return ChildProcess(argv, options).wait();
}

// The full path of `program` found on PATH, or "".
std::string findOnPath(const std::string& program);

}  // namespace morvane::test
