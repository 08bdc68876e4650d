// The program with a display set but no window module it can use: none beside it, one
// of another version, one that gives no version, a file that is no library, one whose
// libraries are missing (as when Qt is). What the
// core can do alone (convert a picture it reads, refuse an argument) goes on without a
// window after one line saying why; what needs the window (the idle window, a picture
// only the toolkit reads) ends with that line alone and status 1, writing nothing.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

#ifndef MORVANE_EXECUTABLE
#error "the test's target must define MORVANE_EXECUTABLE"
#endif

namespace {

using morvane::test::fileExists;
using morvane::test::readFile;
using morvane::test::RunResult;

int red(int x, int y) { return (7 * x + 11 * y) % 256; }

constexpr const char* kModule = "libmorvane_window.so";
constexpr const char* kConverting = "; converting without a window\n";

struct ModuleCase {
    const char* what;
    const char* module;  // copied beside the program as the module; nullptr: none, "": not a library
    std::string why;     // after "<folder>/": the reason given, or its start
    bool exact;          // false: the system's loader words the end of the reason
};

class WindowModuleTest : public ::testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        char real[PATH_MAX];
        ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
        folder = std::string(real) + "/";
        const std::string program = folder + "morvane";
        ASSERT_TRUE(morvane::test::writeFile(program, readFile(MORVANE_EXECUTABLE)));
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        const ModuleCase& setup = GetParam();
        if (setup.module) {
            const std::string module = *setup.module ? readFile(setup.module) : "not a library\n";
            ASSERT_TRUE(morvane::test::writeFile(folder + kModule, module));
        }
        morvane::test::writeBmp24(folder + "a.bmp", 5, 3, red);
        // A WBMP: a format only the toolkit's image plugins read.
        ASSERT_TRUE(morvane::test::writeFile(folder + "w.wbmp", std::string("\x00\x00\x03\x02\xa0\x40", 6)));
    }

    RunResult run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{folder + "morvane"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // A display is set: the program would show a window if it could.
        return morvane::test::runProgram(argv, morvane::test::optionsIn(folder, {{"DISPLAY", ":4242"}}));
    }

    // Checks that `err` is the one line "cannot load the window module: <why><end>".
    void expectReason(const std::string& err, const char* end) const {
        const ModuleCase& setup = GetParam();
        const std::string start = "morvane: cannot load the window module: " + folder + setup.why;
        EXPECT_EQ(morvane::test::countOf(err, '\n'), 1u) << err;
        if (setup.exact) {
            EXPECT_EQ(err, start + end);
        } else {
            EXPECT_EQ(err.rfind(start, 0), 0u) << err;
            EXPECT_TRUE(err.ends_with(end)) << err;
        }
    }

    morvane::test::TempDir dir;
    std::string folder;
};

TEST_P(WindowModuleTest, APictureTheCoreReadsIsConvertedWithoutAWindow) {
    const RunResult r = run({"a.bmp", "a.csv", "a.inc"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    expectReason(r.err, kConverting);
    const auto [inc, csv] = morvane::test::expectedFiles(morvane::test::samplesOf(5, 3, red));
    EXPECT_EQ(readFile(folder + "a.inc"), inc);
    EXPECT_EQ(readFile(folder + "a.csv"), csv);
}

TEST_P(WindowModuleTest, ARefusalOfTheCoreComesAfterTheReason) {
    const RunResult r = run({"a.bmp a.csv"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1);
    const std::size_t firstEnd = r.err.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << r.err;
    expectReason(r.err.substr(0, firstEnd + 1), kConverting);
    EXPECT_EQ(r.err.substr(firstEnd + 1),
              "morvane: invalid argument: expected three names separated by spaces (IMAGE VALUES INCLUDE), found 2\n");
}

TEST_P(WindowModuleTest, WhatNeedsTheWindowFailsInOneLine) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                       std::vector<std::string>{"w.wbmp", "w.csv", "w.inc"}}) {
        SCOPED_TRACE(arguments.empty() ? "the idle window" : "a picture only the toolkit reads");
        const RunResult r = run(arguments);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        expectReason(r.err, "\n");
        EXPECT_FALSE(fileExists(folder + "w.csv"));
        EXPECT_FALSE(fileExists(folder + "w.inc"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, WindowModuleTest,
    ::testing::Values(ModuleCase{"none", nullptr, "../lib/morvane/libmorvane_window.so: no such file", true},
                      ModuleCase{"another version", FAKE_MODULE_OTHER_VERSION,
                            "libmorvane_window.so: version 0.9.0, not " MORVANE_VERSION, true},
                      ModuleCase{"no version", FAKE_MODULE_UNVERSIONED,
                            "libmorvane_window.so: no version, not " MORVANE_VERSION, true},
                      ModuleCase{"not a library", "", "libmorvane_window.so: ", false},
                      ModuleCase{"a library it needs missing", FAKE_MODULE_NEEDY,
                                 "libmorvane_window.so: libfake_window_toolkit.so: ", false}),
    [](const ::testing::TestParamInfo<ModuleCase>& param) {
        std::string name;
        for (const char* c = param.param.what; *c; ++c)
            if (*c != ' ') name += *c;
        return name;
    });

}  // namespace
