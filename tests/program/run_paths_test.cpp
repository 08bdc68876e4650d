// One program, several ways to run: without a window (no display, or offscreen asked
// for), in the window module (a display that cannot be reached falls back to
// offscreen there) and on Qt's minimal platform. Every way gives the same files, the
// same status and the same standard error. The run without a window loads no Qt,
// leaves standard error alone, and shows its progress only on a terminal.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::ChildProcess;
using morvane::test::librariesLoadedIn;
using morvane::test::readFile;
using morvane::test::RunOptions;
using morvane::test::runProgramIn;
using morvane::test::RunResult;
using morvane::test::waitUntil;
using morvane::test::writeFile;

using Env = morvane::test::Environment;

struct Path {
    const char* name;
    Env env;
};
const Path kPaths[] = {
    {"no display", {}},
    {"QT_QPA_PLATFORM=offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}},
    {"unreachable display, window module", {{"DISPLAY", ":97"}}},
    {"QT_QPA_PLATFORM=minimal", {{"QT_QPA_PLATFORM", "minimal"}}},
};

int redOf(int x, int y) { return (x * 3 + y * 5) % 256; }

std::vector<std::uint8_t> xpmBytes(int w, int h) {
    const std::string text = morvane::test::xpm(w, h, redOf);
    return {text.begin(), text.end()};
}

// A WBMP, which only Qt's plugins read: the sides as multi-byte integers (7 bits a byte,
// most significant first), then rows of bits from the most significant, padded to bytes;
// a set bit is white. Sides below 16384.
int wbmpRedOf(int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? 255 : 0; }
std::vector<std::uint8_t> wbmpBytes(int w, int h) {
    std::vector<std::uint8_t> bytes = {0, 0};
    for (const int side : {w, h}) {
        if (side >= 128) bytes.push_back(static_cast<std::uint8_t>(0x80 | side >> 7));
        bytes.push_back(static_cast<std::uint8_t>(side & 0x7f));
    }
    for (int y = 0; y < h; ++y) {
        for (int x0 = 0; x0 < w; x0 += 8) {
            unsigned byte = 0;
            for (int x = x0; x < x0 + 8 && x < w; ++x)
                if (wbmpRedOf(x, y) != 0) byte |= 0x80u >> (x - x0);
            bytes.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return bytes;
}

// An 8-bit palette whose entry i has red 255 - i (and green and blue unlike it).
std::vector<std::uint32_t> invertingPalette() {
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i) palette.push_back((255 - i) | i << 8 | 77u << 16);
    return palette;
}

TEST(RunPaths, EveryPathWritesTheSameFiles) {
    struct Picture {
        const char* name;
        int w, h;
        std::vector<std::uint8_t> bytes;
        morvane::test::RedFunction red;
    };
    const auto index = [](int x, int y) { return (x * 7 + y) % 256; };
    const auto paletteRed = [index](int x, int y) { return 255 - index(x, y); };
    const Picture pictures[] = {
        {"1x1.bmp", 1, 1, morvane::test::bmp24(1, 1, redOf), redOf},
        {"250x3.bmp", 250, 3, morvane::test::bmp24(250, 3, redOf), redOf},
        {"1x1-8bit.bmp", 1, 1, morvane::test::bmp8(1, 1, invertingPalette(), index), paletteRed},
        {"250x3-8bit.bmp", 250, 3, morvane::test::bmp8(250, 3, invertingPalette(), index), paletteRed},
        {"250x3.tif", 250, 3, morvane::test::tiffRgb8(250, 3, redOf), redOf},
        {"250x3.png", 250, 3, morvane::test::pngRgb8(250, 3, redOf), redOf},
        {"250x3.xpm", 250, 3, xpmBytes(250, 3), redOf},
        {"250x3.wbmp", 250, 3, wbmpBytes(250, 3), wbmpRedOf},  // read by the window module
    };
    for (const Picture& p : pictures) {
        const auto [inc, csv] = morvane::test::expectedFiles(morvane::test::samplesOf(p.w, p.h, p.red));
        for (const Path& path : kPaths) {
            SCOPED_TRACE(testing::Message() << p.name << ", " << path.name);
            morvane::test::TempDir dir;
            ASSERT_TRUE(writeFile(dir.file(p.name), p.bytes));
            const RunResult r = runProgramIn(dir.path(), {p.name, "o.csv", "o.inc"}, path.env);
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readFile(dir.file("o.inc")), inc);
            EXPECT_EQ(readFile(dir.file("o.csv")), csv);
        }
    }
}

TEST(RunPaths, EveryPathReportsAnErrorAlike) {
    // 2254 bytes of pixel data after the 54 bytes of headers (the last row needs no
    // padding); half the file is left.
    std::vector<std::uint8_t> truncated = morvane::test::bmp24(250, 3, redOf);
    truncated.resize(truncated.size() / 2);
    const std::string left = std::to_string(truncated.size() - 54);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"truncated picture",
         {"t.bmp", "o.csv", "o.inc"},
         1,
         "morvane: t.bmp: truncated: " + left + " of 2254 bytes of pixel data\n"},
        {"missing picture", {"missing.bmp", "o.csv", "o.inc"}, 2, "morvane: missing.bmp: No such file or directory\n"},
        {"clash",
         {"a.bmp", "o.csv", "./o.csv"},
         1,
         "morvane: cannot create o.csv: file already open (it is the include file ./o.csv)\n"},
    };
    for (const auto& c : cases)
        for (const Path& path : kPaths) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << path.name);
            morvane::test::TempDir dir;
            ASSERT_TRUE(writeFile(dir.file("t.bmp"), truncated));
            ASSERT_TRUE(writeFile(dir.file("a.bmp"), morvane::test::bmp24(250, 3, redOf)));
            const RunResult r = runProgramIn(dir.path(), c.args, path.env);
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            EXPECT_FALSE(morvane::test::fileExists(dir.file("o.csv")) || morvane::test::fileExists(dir.file("o.inc")));
        }
}

TEST(RunPaths, TheRunWithoutAWindowLoadsNoQt) {
    morvane::test::TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.bmp"), morvane::test::bmp24(250, 3, redOf)));
    ASSERT_TRUE(writeFile(dir.file("a.wbmp"), wbmpBytes(250, 3)));
    // The loader's report does name Qt when the window module runs: a picture only Qt
    // reads.
    RunResult r;
    const std::set<std::string> module = librariesLoadedIn(dir.path(), {"a.wbmp", "p.csv", "p.inc"}, {}, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(morvane::test::anyContains(module, "libQt6Core")) << module.size() << " libraries";
    ASSERT_TRUE(morvane::test::anyContains(module, "libmorvane_window"));

    for (const Path& path : {kPaths[0], kPaths[1]}) {
        SCOPED_TRACE(path.name);
        const std::set<std::string> headless =
            librariesLoadedIn(dir.path(), {"a.bmp", "b.csv", "b.inc"}, path.env, &r);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(headless.empty());
        for (const std::string& library : headless) {
            EXPECT_EQ(library.find("Qt"), std::string::npos) << library;
            EXPECT_EQ(library.find("morvane_window"), std::string::npos) << library;
        }
    }
}

// Standard error is the program's own and is never redirected: a value list named
// /dev/stderr goes to wherever standard error goes (here a pipe).
TEST(RunPaths, AValueListOnStandardErrorArrivesThere) {
    morvane::test::TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.bmp"), morvane::test::bmp24(250, 3, redOf)));
    const auto [inc, csv] = morvane::test::expectedFiles(morvane::test::samplesOf(250, 3, redOf));
    for (const Path& path : {kPaths[0], kPaths[2]}) {
        SCOPED_TRACE(path.name);
        const RunResult r = runProgramIn(dir.path(), {"a.bmp", "/dev/stderr", "a.inc"}, path.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.err == csv) << r.err.substr(0, 200);
        EXPECT_EQ(readFile(dir.file("a.inc")), inc);
    }
}

// A run held by its value list, a FIFO the test reads: a little, then nothing for
// 400 ms, then the rest. The rows after the pause come later than the progress line's
// delay however fast the machine; standard error is a terminal or a pipe.
struct HeldRun {
    RunResult result;
    long long valuesRead = 0;  // bytes the test read from the FIFO
};

HeldRun runHeldByItsValueList(const std::string& folder, bool errorOnTerminal) {
    HeldRun held;
    const std::string fifo = folder + "/held.csv";
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << fifo;
        return held;
    }
    // Opened for reading first, so that the program's open for writing does not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) {
        ADD_FAILURE() << "open " << fifo;
        return held;
    }
    RunOptions options = morvane::test::optionsIn(folder, {}, 60000);
    options.errorOnTerminal = errorOnTerminal;
    ChildProcess program(morvane::test::programWith({"big.bmp", "held.csv", "/dev/null"}), options);

    char buffer[65536];
    const auto readSome = [&](std::size_t most) {
        const ssize_t n = ::read(reader, buffer, most);
        if (n > 0) held.valuesRead += n;
        return n;
    };
    // The first bytes: the run has started and writes its rows.
    waitUntil([&] { return readSome(4096) > 0 || !program.running(); }, 60000);
    if (held.valuesRead > 0) {
        ::usleep(400000);  // the program waits for its reader meanwhile
        // The rest, up to the end of the file: no writer left, the program closed it or
        // ended.
        waitUntil(
            [&] {
                ssize_t n;
                while ((n = readSome(sizeof buffer)) > 0) program.errorSoFar();  // the terminal too
                return n == 0 || (errno != EAGAIN && errno != EINTR);
            },
            60000);
    }
    ::close(reader);
    held.result = program.wait();
    return held;
}

TEST(RunPaths, AProgressLineOnlyOnATerminal) {
    morvane::test::TempDir dir;
    // 1024 × 2048 black pixels (a sparse file): 10 MiB of values, ten times what the
    // program buffers, so that it still has rows to do after the pause.
    constexpr std::uint32_t kWidth = 1024, kHeight = 2048, kStride = 3 * kWidth;
    std::vector<std::uint8_t> header = morvane::test::bmp24(1, 1, redOf);
    header.resize(54);
    const auto put32 = [&header](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(2, 54 + kStride * kHeight);
    put32(18, kWidth);
    put32(22, kHeight);
    put32(34, kStride * kHeight);
    ASSERT_TRUE(writeFile(dir.file("big.bmp"), header));
    ASSERT_EQ(::truncate(dir.file("big.bmp").c_str(), 54 + off_t{kStride} * kHeight), 0);
    // The size line, then " 0 \r\n" a pixel.
    const long long valuesSize = std::string("1024,2048\r\n").size() + 5LL * kWidth * kHeight;

    {
        SCOPED_TRACE("standard error a pipe");
        const HeldRun piped = runHeldByItsValueList(dir.path(), false);
        ASSERT_TRUE(piped.result.finished);
        EXPECT_EQ(piped.result.status, 0);
        EXPECT_EQ(piped.valuesRead, valuesSize);
        EXPECT_EQ(piped.result.err, "");
    }
    {
        SCOPED_TRACE("standard error a terminal");
        const HeldRun r = runHeldByItsValueList(dir.path(), true);
        ASSERT_TRUE(r.result.finished);
        EXPECT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_EQ(r.valuesRead, valuesSize);
        // What the terminal showed: lines rewritten in place, then erased.
        const std::string& shown = r.result.err;
        ASSERT_EQ(shown.rfind("\rmorvane: ", 0), 0u) << shown;
        EXPECT_NE(shown.find(" of 2048 rows), about "), std::string::npos) << shown;
        EXPECT_NE(shown.find(" s left\033[K\r"), std::string::npos) << shown;
        ASSERT_GE(shown.size(), 4u);
        EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
        EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    }
}

}  // namespace
