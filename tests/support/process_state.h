#pragma once

// What a running program is doing, as Linux shows it in /proc: which signals it has
// handlers for, which system call it (or one of its threads) is blocked in, and its
// threads by name. Tests use them to signal a
// program at a known point instead of after a delay.

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>
#include <sys/types.h>

namespace morvane::test {

// True when the process has installed a handler of its own for `signal` (its bit in
// the SigCgt mask of /proc/<pid>/status).
inline bool handlesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1)) & 1U;
    }
    return false;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T' stopped, ...), or 0.
inline char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the state follows the command's name
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}

// True when the process (or the thread `pid`) is asleep in the system call `number`
// (SYS_openat, SYS_write, ...), as the first field of /proc/<pid>/syscall says.
inline bool blockedInSystemCall(pid_t pid, long number) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long current = -1;
    return syscall >> current && current == number && processState(pid) == 'S';
}

// A thread of process `pid` whose name is `name` (its /proc/<pid>/task/<tid>/comm), or 0.
inline pid_t threadNamed(pid_t pid, const std::string& name) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks) return 0;
    pid_t found = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(folder + "/" + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = static_cast<pid_t>(std::stol(entry->d_name));
    }
    ::closedir(tasks);
    return found;
}

// How many times the thread `tid` has gone to sleep of its own accord (the
// voluntary_ctxt_switches of /proc/<tid>/status), or -1.
inline long sleepsOf(pid_t tid) {
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

}  // namespace morvane::test
