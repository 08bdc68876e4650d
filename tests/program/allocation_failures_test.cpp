// An allocation that fails anywhere in a run ends it with one line and status 1, or is
// absorbed and the run's outputs are right: never an abort, never a crash. A preloaded
// malloc (tests/support/failing_malloc.cpp) fails the Nth allocation, for each N in turn.
//
// Left out, because the libraries themselves crash on a failed allocation: WebP
// (libwebp 1.2.4 dereferences it inside WebPDecode) and TIFF files with more than the
// fewest tags (libtiff 4.5.0 inside TIFFReadDirectory, or frees a stale pointer in
// TIFFClose). The uncompressed TIFF below passes through libtiff unharmed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

#ifndef MORVANE_FAILING_MALLOC
#error "the test's target must define MORVANE_FAILING_MALLOC, the preloaded malloc (or \"\")"
#endif

namespace {

using morvane::test::countOf;
using morvane::test::readFile;
using morvane::test::RunResult;

constexpr int kAllocations = 100;  // past the start-up and the reading of a small picture

TEST(AllocationFailures, EveryFailedAllocationIsOneLineOrAbsorbed) {
    if (std::string(MORVANE_FAILING_MALLOC).empty()) GTEST_SKIP() << "the sanitizers' runtime is the allocator";
    morvane::test::TempDir dir;
    const auto red = [](int x, int y) { return (x * 40 + y) % 256; };
    const std::pair<std::string, std::vector<std::uint8_t>> images[] = {
        {"a.bmp", morvane::test::bmp24(5, 3, red)},
        {"a.tif", morvane::test::tiffRgb8(5, 3, red)},
        {"a.png", morvane::test::pngRgb8(5, 3, red)},
        {"a.jpg", morvane::test::jpegGrey(5, 3, red, 90)},
        {"a.gif", morvane::test::gif(5, 3, {0x000000, 0x0000ff, 0x00ff00}, [](int x, int y) { return (x + y) % 3; })},
    };
    for (const auto& [image, bytes] : images) {
        ASSERT_TRUE(morvane::test::writeFile(dir.file(image), bytes));
        SCOPED_TRACE(image);
        const RunResult reference = morvane::test::runProgramIn(dir.path(), {image, "r.csv", "r.inc"});
        ASSERT_EQ(reference.status, 0) << reference.err;
        const std::string values = readFile(dir.file("r.csv")), include = readFile(dir.file("r.inc"));
        for (int n = 1; n <= kAllocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            ::unlink(dir.file("o.csv").c_str());
            ::unlink(dir.file("o.inc").c_str());
            const RunResult r = morvane::test::runProgramIn(
                dir.path(), {image, "o.csv", "o.inc"},
                {{"LD_PRELOAD", MORVANE_FAILING_MALLOC}, {"MORVANE_FAIL_ALLOCATION", std::to_string(n)}});
            ASSERT_TRUE(r.finished);
            // The thread-local data of a library loaded at run time (libjpeg-turbo's) is
            // allocated by the C library's loader on first use, which ends the program
            // when it cannot: nothing a program can catch.
            if (r.status == 127 && r.err == "cannot allocate memory for thread-local data: ABORT\n") continue;
            EXPECT_EQ(r.signal, 0) << r.err;
            if (r.status == 0) {
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(readFile(dir.file("o.csv")) == values);
                EXPECT_TRUE(readFile(dir.file("o.inc")) == include);
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(countOf(r.err, '\n'), 1u) << r.err;
                EXPECT_EQ(r.err.rfind("morvane: ", 0), 0u) << r.err;
            }
        }
    }
}

}  // namespace
