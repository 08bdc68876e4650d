#pragma once

// The program under test run as a script would run it: the executable the test's
// target names (MORVANE_EXECUTABLE), in a folder of the test's, with no display unless
// the environment given brings one.

#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

#ifndef MORVANE_EXECUTABLE
#error "the test's target must define MORVANE_EXECUTABLE, the program under test"
#endif

namespace morvane::test {

// The program's command line: the executable, then `arguments`.
inline std::vector<std::string> programWith(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{MORVANE_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Runs the program with `arguments` in `folder` (see optionsIn) and returns what happened.
inline RunResult runProgramIn(const std::string& folder, const std::vector<std::string>& arguments,
                              const Environment& env = {}, int timeoutMs = 30000) {
    return runProgram(programWith(arguments), optionsIn(folder, env, timeoutMs));
}

// As runProgramIn, setting *result; returns the libraries the dynamic loader opened
// (see librariesLoaded).
inline std::set<std::string> librariesLoadedIn(const std::string& folder,
                                               const std::vector<std::string>& arguments,
                                               const Environment& env, RunResult* result) {
    return librariesLoaded(programWith(arguments), optionsIn(folder, env), result);
}

}  // namespace morvane::test
