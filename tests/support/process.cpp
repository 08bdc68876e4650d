/*
 * Starts a program with fork and execve, gathers its two outputs through non-blocking descriptors
 * and reports how it ended. wait() repeats the same steps, poll, drain and try to reap, until the
 * program is reaped or its deadline passes. running() and errorSoFar() do the reaping and the
 * draining on their own and leave their results in the same members, so a test may call them in
 * any order before wait(). The FIFO reader and the polling helper measure their timeouts on the
 * same monotonic clock.
 */
#include "tests/support/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace morvane::test {
namespace {

// The monotonic clock keeps a change of the system's date from moving a deadline. 2 s and
// 345,678,901 ns give 2345.
long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// A name in `set` also drops the inherited entry, so the program can't find the old value first.
// With DISPLAY in both lists, the inherited one goes and the new one is still appended, because
// `unset` filters only what is inherited.
std::vector<std::string> environmentFor(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool removed = false;
        for (const std::string& u : options.unset) removed = removed || u == name;
        for (const auto& s : options.set) removed = removed || s.first == name;
        if (!removed) env.push_back(entry);
    }
    for (const auto& s : options.set) env.push_back(s.first + "=" + s.second);
    return env;
}

// Needs a non-blocking descriptor: the loop ends when read() has nothing more to give, at end of
// file or on an error, and would otherwise hang on a silent program.
void drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// A new pseudo-terminal in raw mode: {its master, its slave}, both close-on-exec.
void openTerminal(int ends[2]) {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0)
        throw std::runtime_error("pseudo-terminal");
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) throw std::runtime_error("pseudo-terminal");
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave, TCSANOW, &raw) != 0) throw std::runtime_error("pseudo-terminal");
    ends[0] = master;
    ends[1] = slave;
}

}  // namespace

RunOptions optionsIn(const std::string& folder, const Environment& env, int timeoutMs) {
    RunOptions options;
    options.workingDirectory = folder;
    options.set = env;
    options.timeoutMs = timeoutMs;
    return options;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.errorOnTerminal)
        openTerminal(err);
    else if (::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Built before the fork, so the child allocates nothing. The pointer arrays below refer into
    // `argv` and `env`, which must stay unchanged until execve.
    const std::vector<std::string> env = environmentFor(options);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    m_deadline = nowMs() + options.timeoutMs;
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork");
    if (m_pid == 0) {
        // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive execve while the original
        // descriptors close.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A fresh signal state: the test framework's handlers and masks stay behind.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execve, as the mask stays set, so both are reset
        // here.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; while they were open, the pipes could never reach
    // end of file.
    m_out = out[0];
    m_err = err[0];
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    ::fcntl(m_err, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (!m_done && !m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
}

void ChildProcess::sendSignal(int signal) const { ::kill(m_pid, signal); }

void ChildProcess::drainOutputs() {
    drain(m_out, m_outText);
    drain(m_err, m_errText);
}

bool ChildProcess::running() {
    if (m_reaped || m_done) return false;
    // WNOHANG gives 0 while the program runs. Once it gives the pid, the status is consumed, hence
    // the early return above on later calls.
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_reaped = true;
    return !m_reaped;
}

const std::string& ChildProcess::errorSoFar() {
    drainOutputs();
    return m_errText;
}

RunResult ChildProcess::wait() {
    RunResult result;
    while (!m_reaped && !m_done) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const long long left = m_deadline - nowMs();
        // The poll below lasts at most 50 ms, so an exit is noticed even if another process holds
        // the outputs open; with 20 ms left it lasts 20.
        if (left <= 0) break;
        ::poll(fds, 2, static_cast<int>(std::min(left, 50LL)));
        drainOutputs();
        running();
    }
    // Taken before the kill, so a timeout leaves status at -1 and signal at 0 instead of reporting
    // this SIGKILL.
    result.finished = m_reaped;
    if (!m_reaped && !m_done) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    m_done = true;
    // Collects what was written between the loop's last drain and the end.
    drainOutputs();
    result.out = m_outText;
    result.err = m_errText;
    if (result.finished && WIFEXITED(m_status)) result.status = WEXITSTATUS(m_status);
    if (result.finished && WIFSIGNALED(m_status)) result.signal = WTERMSIG(m_status);
    return result;
}

FifoReader::FifoReader(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    // A non-blocking open for reading succeeds with no writer present.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("open " + path);
}

FifoReader::~FifoReader() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t FifoReader::readSome(std::size_t size) {
    char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, std::min(size, sizeof buffer));
    // Empty, closed and failed all give 0; one call takes at most 4096 bytes.
    if (n <= 0) return 0;
    m_text.append(buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

bool FifoReader::readToEnd(int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // read() also gives 0 before a first writer opens the FIFO; EAGAIN means a writer exists
        // but has nothing waiting.
        if (n == 0) return true;  // no writer left, nothing buffered
        if (errno != EAGAIN && errno != EINTR) return false;
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fd{m_fd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min(left, 50LL)));
    }
}

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // `<=` lets a trailing colon count as an empty entry, the current folder: "/bin:" has size 5,
    // and the second pass starts at 5.
    while (from <= dirs.size()) {
        const auto colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return {};
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        // Checked before the clock, so even a timeout of 0 tests the condition once.
        if (condition()) return true;
        if (nowMs() >= deadline) return false;
        ::usleep(2000);
    }
}

long long fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace morvane::test
