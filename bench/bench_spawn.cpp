// bench_spawn: times sequences of processes, for the cases where start-up is the cost.
//
//   bench_spawn <rounds> <list>...
//
// Each list is a file with one command a line, its words separated by tabs (the first
// word the program's path). For each round the lists run one after another (the order
// turns each round, so that whatever one leaves behind weighs on all alike); a list
// runs its commands one at a time, each waited for, and every command must exit with
// status 0. Prints one line a round: the wall seconds of each list, in the order given,
// then one line "rss" with each list's largest peak resident set in KiB.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Command = std::vector<std::string>;

std::vector<Command> readList(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "bench_spawn: cannot read %s\n", path);
        std::exit(2);
    }
    std::vector<Command> commands;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        Command words;
        std::size_t from = 0;
        for (;;) {
            const auto tab = line.find('\t', from);
            words.push_back(
                line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        commands.push_back(std::move(words));
    }
    return commands;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the commands one after another; returns the wall seconds, raises *rssKib to the
// largest peak resident set seen.
double runList(const std::vector<Command>& commands, long* rssKib) {
    const double start = now();
    for (const Command& command : commands) {
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "bench_spawn: cannot start %s\n", argv[0]);
            std::exit(1);
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_spawn: %s failed (status %d)\n", argv[0], status);
            std::exit(1);
        }
        *rssKib = std::max(*rssKib, usage.ru_maxrss);
    }
    return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_spawn <rounds> <list>...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<std::vector<Command>> lists;
    for (int i = 2; i < argc; ++i) lists.push_back(readList(argv[i]));
    const auto n = lists.size();
    std::vector<long> rss(n, 0);
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> seconds(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(r)) % n;
            seconds[i] = runList(lists[i], &rss[i]);
        }
        for (std::size_t i = 0; i < n; ++i) std::printf("%s%.6f", i ? " " : "", seconds[i]);
        std::printf("\n");
    }
    std::printf("rss");
    for (const long kib : rss) std::printf(" %ld", kib);
    std::printf("\n");
    return 0;
}
