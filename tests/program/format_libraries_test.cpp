// The picture formats' libraries are loaded at run time, and each function is taken at
// the version node the program was built against: a library that has the name but not
// that version is refused, in one line, before any output is created.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

#ifndef MORVANE_FAKE_LIBRARIES
#error "the test's target must define MORVANE_FAKE_LIBRARIES, the folder of the stand-in libraries"
#endif

namespace {

TEST(FormatLibraries, AFunctionAtAnotherVersionIsNotTaken) {
    morvane::test::TempDir dir;
    ASSERT_TRUE(morvane::test::writeFile(dir.file("a.tif"), morvane::test::tiffRgb8(3, 2, [](int x, int) { return x; })));
    const morvane::test::RunResult r =
        morvane::test::runProgramIn(dir.path(), {"a.tif", "o.csv", "o.inc"}, {{"LD_LIBRARY_PATH", MORVANE_FAKE_LIBRARIES}});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1);
    // Taken by name alone, the stand-in's function would be found and the next one missed.
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("morvane: a\\.tif: cannot read TIFF files: libtiff\\.so\\.6 has no TIFF[A-Za-z]+@LIBTIFF_[0-9.]+\n")))
        << r.err;
    EXPECT_FALSE(morvane::test::fileExists(dir.file("o.csv")));
    EXPECT_FALSE(morvane::test::fileExists(dir.file("o.inc")));
}

}  // namespace
