// One small picture of every format the program reads, converted with no display: the
// sample of each pixel is its stored red (the grey level of a grey picture), whatever
// its green, blue, alpha, transparency key or gamma say. Only formats the core does
// not read bring in the window toolkit.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using morvane::test::AlphaFunction;
using morvane::test::RedFunction;

// 3 × 2 pixels: reds at both ends of the range and in between; green and blue unlike
// red in every pixel, alpha from none to full.
constexpr int kReds[2][3] = {{0, 77, 255}, {128, 1, 200}};
constexpr int kAlphas[2][3] = {{255, 0, 128}, {1, 254, 64}};

int redAt(int x, int y) { return kReds[y][x]; }
std::uint32_t colourAt(int x, int y) {
    const auto r = static_cast<std::uint32_t>(redAt(x, y));
    return (r + 85) % 256 << 16 | (255 - r) << 8 | r;
}
int alphaAt(int x, int y) { return kAlphas[y][x]; }
int indexAt(int x, int y) { return 3 * y + x; }

std::vector<std::uint32_t> paletteOfColours() {
    std::vector<std::uint32_t> palette;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) palette.push_back(colourAt(x, y));
    return palette;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// RGBA at 8 bits, stored unfiltered.
std::vector<std::uint8_t> pngRgba8() {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < 2; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3; ++x) {
            const std::uint32_t c = colourAt(x, y);
            raw.insert(raw.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(alphaAt(x, y))});
        }
    }
    return morvane::test::pngFile(3, 2, 8, 6, morvane::test::zlibStored(raw));
}

// 16-bit grey whose values round to the sample, not truncate (25829 / 257 = 100.5…),
// with a gamma and a transparency key on one of the values.
constexpr std::uint16_t kGrey16[2][3] = {{0, 25828, 65535}, {25829, 1999, 12345}};
int grey16At(int x, int y) { return (kGrey16[y][x] + 128) / 257; }
std::vector<std::uint8_t> pngGrey16() {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < 2; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3; ++x)
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(kGrey16[y][x] >> 8), static_cast<std::uint8_t>(kGrey16[y][x])});
    }
    std::vector<std::uint8_t> gamma;
    morvane::test::putBe32(gamma, 45455);
    return morvane::test::pngFile(3, 2, 16, 0, morvane::test::zlibStored(raw),
                                  {{"gAMA", gamma}, {"tRNS", {kGrey16[0][1] >> 8, kGrey16[0][1] & 0xff}}});
}

// Four flat 8 × 8 blocks, which baseline JPEG at quality 100 keeps exactly.
constexpr int kBlockGreys[2][2] = {{30, 90}, {160, 250}};
int blockGreyAt(int x, int y) { return kBlockGreys[y / 8][x / 8]; }

// P2 samples of maxval 1000 that round (2 → 0.51, 500 → 127.5) where truncation would not.
constexpr int kPgm1000[2][3] = {{0, 2, 500}, {998, 1000, 3}};
int pgm1000At(int x, int y) { return (kPgm1000[y][x] * 255 + 500) / 1000; }
const char* const kPgm1000Text = "P2\n# maxval 1000\n3 2\n1000\n0 2 500\n998 1000 3\n";

std::string ppm() {
    std::string text = "P6\n3 2\n255\n";
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint32_t c = colourAt(x, y);
            text += {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
        }
    return text;
}

// A set bit is black, a clear one white; bits run least significant first.
int xbmAt(int x, int y) { return (y == 0 ? 0x05 : 0x06) >> x & 1 ? 0 : 255; }
const char* const kXbmText =
    "#define t_width 3\n#define t_height 2\nstatic unsigned char t_bits[] = {\n  0x05, 0x06 };\n";

// WBMP, a format only the window toolkit's plugins read: type 0, no extension headers,
// the sides, then rows of bits from the most significant, padded to bytes; a set bit is
// white.
constexpr std::uint8_t kWbmpRows[2] = {0xa0, 0x40};
int wbmpAt(int x, int y) { return kWbmpRows[y] << x & 0x80 ? 255 : 0; }
const std::vector<std::uint8_t> kWbmp = {0x00, 0x00, 3, 2, kWbmpRows[0], kWbmpRows[1]};

struct Format {
    const char* name;  // the file's name, with the extension its format carries
    int w, h;
    std::vector<std::uint8_t> bytes;
    RedFunction sample;
    bool readByQt;  // a format the core leaves to the window toolkit
};

std::vector<Format> formats() {
    const AlphaFunction half = [](int, int) { return 128; };
    return {
        {"24-bit.bmp", 3, 2, morvane::test::bmp24Colours(3, 2, colourAt), redAt, false},
        {"8-bit.bmp", 3, 2, morvane::test::bmp8(3, 2, paletteOfColours(), indexAt), redAt, false},
        {"rgba.tif", 3, 2, morvane::test::tiffRgba8(3, 2, colourAt, alphaAt), redAt, false},
        {"rgba.png", 3, 2, pngRgba8(), redAt, false},
        {"grey16.png", 3, 2, pngGrey16(), grey16At, false},
        {"grey.jpg", 16, 16, morvane::test::jpegGrey(16, 16, blockGreyAt, 100), blockGreyAt, false},
        {"transparent.gif", 3, 2, morvane::test::gif(3, 2, paletteOfColours(), indexAt, 1), redAt, false},
        {"lossless.webp", 3, 2, morvane::test::webpLossless(3, 2, colourAt, alphaAt), redAt, false},
        {"bgra.tga", 3, 2, morvane::test::tga32(3, 2, colourAt, alphaAt), redAt, false},
        {"maxval1000.pgm", 3, 2, bytesOf(kPgm1000Text), pgm1000At, false},
        {"raw.ppm", 3, 2, bytesOf(ppm()), redAt, false},
        {"bits.xbm", 3, 2, bytesOf(kXbmText), xbmAt, false},
        {"alpha128.ico", 3, 2, morvane::test::ico32(3, 2, colourAt, half), redAt, false},
        {"pixmap.xpm", 3, 2, bytesOf(morvane::test::xpm(3, 2, redAt)), redAt, false},
        {"bits.wbmp", 3, 2, kWbmp, wbmpAt, true},
    };
}

TEST(Formats, EachFormatGivesItsStoredRedsWithoutADisplay) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        morvane::test::TempDir dir;
        ASSERT_TRUE(morvane::test::writeFile(dir.file(f.name), f.bytes));
        morvane::test::RunResult r;
        const std::set<std::string> libraries =
            morvane::test::librariesLoadedIn(dir.path(), {f.name, "o.csv", "o.inc"}, {}, &r);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const auto [inc, csv] = morvane::test::expectedFiles(morvane::test::samplesOf(f.w, f.h, f.sample));
        EXPECT_EQ(morvane::test::readFile(dir.file("o.inc")), inc);
        EXPECT_EQ(morvane::test::readFile(dir.file("o.csv")), csv);
        EXPECT_FALSE(libraries.empty()) << "the loader reported nothing";
        EXPECT_EQ(morvane::test::anyContains(libraries, "libQt6"), f.readByQt);
    }
}

}  // namespace

namespace {

// A format the program knows by its first bytes but does not read is named, whether the
// toolkit is asked (no display: its plugins, offscreen) or not, and nothing is written.
TEST(Formats, AFormatRecognisedButNotReadIsNamed) {
    const struct {
        const char* name;
        std::string bytes;
        const char* format;
    } cases[] = {
        {"x.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", "SVG"},
        {"x.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "PDF"},
    };
    for (const auto& c : cases) {
        morvane::test::TempDir dir;
        ASSERT_TRUE(morvane::test::writeFile(dir.file(c.name), c.bytes));
        const auto result = morvane::test::runProgramIn(dir.path(), {c.name, "o.csv", "o.inc"});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, std::string("morvane: ") + c.name + ": " + c.format +
                                  " pictures are not read\n");
        EXPECT_FALSE(morvane::test::fileExists(dir.file("o.csv")) ||
                     morvane::test::fileExists(dir.file("o.inc")));
    }
}

}  // namespace
