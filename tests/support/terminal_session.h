#pragma once

// A program run as from a person's terminal: in a session of its own whose controlling
// terminal is a new pseudo-terminal in its ordinary mode (keys echoed, Ctrl-C sends
// SIGINT and shows as ^C, a line end shown as CR LF). Standard output and standard
// error are that terminal, standard input is /dev/null. The test types keys into it
// and reads what it shows.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/process.h"

extern char** environ;

namespace morvane::test {

class TerminalSession {
public:
    // Starts argv[0] (a path) with `options` (its folder, environment and time limit;
    // errorOnTerminal is not used). Throws std::runtime_error when it cannot start.
    TerminalSession(const std::vector<std::string>& argv, const RunOptions& options) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0)
            throw std::runtime_error("pseudo-terminal");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('='));
            bool removed =
                std::find(options.unset.begin(), options.unset.end(), key) != options.unset.end();
            for (const auto& s : options.set) removed = removed || s.first == key;
            if (!removed) env.push_back(entry);
        }
        for (const auto& s : options.set) env.push_back(s.first + "=" + s.second);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        m_deadline = nowMs() + options.timeoutMs;
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error("fork");
        if (m_pid == 0) {
            // A new session; the terminal opened first becomes its controlling terminal,
            // and the session's process group its foreground.
            ::setsid();
            const int terminal = ::open(name, O_RDWR);
            const int in = ::open("/dev/null", O_RDONLY);
            if (terminal < 0 || in < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(terminal, 1);
            ::dup2(terminal, 2);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
            if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
                ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    ~TerminalSession() {
        if (!m_reaped && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    pid_t pid() const { return m_pid; }

    // Keys typed at the terminal ("\x03" is Ctrl-C).
    void type(const std::string& keys) {
        if (::write(m_master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("typing at the terminal");
    }

    // What the terminal has shown so far.
    const std::string& shownSoFar() {
        drain();
        return m_shown;
    }

    bool running() {
        if (!m_reaped && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_reaped = true;
        return !m_reaped;
    }

    // Waits for the end (at most the time limit from the start, then kills it); `err`
    // is everything the terminal showed.
    RunResult wait() {
        while (running()) {
            const long long left = m_deadline - nowMs();
            if (left <= 0) break;
            pollfd fd{m_master, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min(left, 50LL)));
            drain();
        }
        RunResult result;
        result.finished = m_reaped;
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_reaped = true;
        }
        drain();
        result.err = m_shown;
        if (result.finished && WIFEXITED(m_status)) result.status = WEXITSTATUS(m_status);
        if (result.finished && WIFSIGNALED(m_status)) result.signal = WTERMSIG(m_status);
        return result;
    }

private:
    static long long nowMs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    }
    // Reads what is there; once every holder of the terminal has closed it, the master
    // gives what was still buffered, then EIO.
    void drain() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                m_shown.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    }

    int m_master = -1;
    pid_t m_pid = -1;
    long long m_deadline = 0;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_shown;
};

}  // namespace morvane::test
