// The BMP reader on small files assembled byte by byte: every header kind, depth,
// palette form, bit-field layout and RLE code, and every refusal with its message; the
// header parse on its own; rows read from the file and RLE rows in any order. With
// MORVANE_FIXTURE_DIR set, each fixture is also kept as a seed of the fuzzer.

#include <algorithm>
#include <climits>
#include <set>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/pictures/readers/bmp_header.h"
#include "core/pictures/readers/bmp_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;
using test::putLe16;
using test::putLe32;

// A BMP file to assemble. Header sizes 12 (OS/2 1.x), 16 ... 64 (OS/2 2.x, cut or
// padded from the 40-byte layout), 40, 52, 56, 108, 124.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int64_t width = 1;
    std::int64_t height = 1;
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    // At file offset 54: inside headers of 52 bytes or more, else right after the header.
    std::vector<std::uint32_t> masks{};
    std::vector<Colour> palette{};  // 3-byte entries with a 12-byte header, else 4
    std::vector<std::uint8_t> pixels{};
    std::int64_t pixelOffset = -1;  // the bfOffBits field; -1: just after the palette
    const char* magic = "BM";
};

std::vector<std::uint8_t> build(const Bmp& b) {
    std::vector<std::uint8_t> info;
    putLe32(info, b.headerSize);
    if (b.headerSize == 12) {
        putLe16(info, static_cast<std::uint32_t>(b.width));
        putLe16(info, static_cast<std::uint32_t>(b.height));
        putLe16(info, b.planes);
        putLe16(info, b.bitCount);
    } else {
        putLe32(info, static_cast<std::uint32_t>(b.width));
        putLe32(info, static_cast<std::uint32_t>(b.height));
        putLe16(info, b.planes);
        putLe16(info, b.bitCount);
        putLe32(info, b.compression);
        putLe32(info, static_cast<std::uint32_t>(b.pixels.size()));
        putLe32(info, 2835);
        putLe32(info, 2835);
        putLe32(info, b.coloursUsed);
        putLe32(info, 0);
        if (b.headerSize >= 52)
            for (std::size_t i = 0; i < b.masks.size() && 40 + 4 * i < b.headerSize; ++i)
                putLe32(info, b.masks[i]);
        info.resize(b.headerSize, 0);
    }
    if (b.headerSize < 52)
        for (std::uint32_t m : b.masks) putLe32(info, m);
    for (Colour c : b.palette) {
        info.push_back(static_cast<std::uint8_t>(c >> 16));
        info.push_back(static_cast<std::uint8_t>(c >> 8));
        info.push_back(static_cast<std::uint8_t>(c));
        if (b.headerSize != 12) info.push_back(0);
    }
    std::size_t natural = 14 + info.size();
    const auto offset = b.pixelOffset >= 0 ? static_cast<std::size_t>(b.pixelOffset) : natural;
    if (offset > natural) info.resize(info.size() + offset - natural, 0xee);

    std::vector<std::uint8_t> file{static_cast<std::uint8_t>(b.magic[0]),
                                   static_cast<std::uint8_t>(b.magic[1])};
    putLe32(file, static_cast<std::uint32_t>(14 + info.size() + b.pixels.size()));
    putLe32(file, 0);
    putLe32(file, static_cast<std::uint32_t>(offset));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), b.pixels.begin(), b.pixels.end());
    return file;
}

// The fixture as a seed of the fuzzer, named after its case.
void saveFixture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    test::keepAsSeed("bmp", test::identifier(name) + ".bmp", bytes);
}

// Rows read from the file as they are asked for come from a file held in memory.
using test::MemoryFile;

// Both ways of reading a BMP: from bytes in memory, and from an open file.
enum class From { Memory, File };

Picture decode(From from, const std::vector<std::uint8_t>& file, const std::string& name) {
    if (from == From::Memory) return decodeBmp(file, name);
    const MemoryFile open(file);
    return readBmp(open.fd(), name);  // the picture keeps a descriptor of its own
}

const char* fromName(From from) { return from == From::Memory ? "from memory" : "from a file"; }

const Colour kBlack = makeColour(0, 0, 0);
const Colour kWhite = makeColour(255, 255, 255);
const Colour kRed = makeColour(255, 0, 0);
const Colour kGreen = makeColour(0, 255, 0);
const Colour kBlue = makeColour(0, 0, 255);
const Colour kP0 = makeColour(9, 8, 7);  // palette colour 0, distinct from black
const Colour kP1 = makeColour(200, 10, 20);
const Colour kP2 = makeColour(30, 210, 40);
const Colour kP3 = makeColour(50, 60, 220);
const std::vector<Colour> kPalette{kP0, kP1, kP2, kP3};

std::vector<Colour> greys(int n) {
    std::vector<Colour> p;
    for (int i = 0; i < n; ++i) p.push_back(makeColour(i, i, 255 - i));
    return p;
}

struct DecodeCase {
    const char* name;
    Bmp bmp;
    int width;
    int height;
    std::vector<Colour> colours;  // top row first
};

// RLE8, 6 × 3, bottom row first: a run, an odd absolute run and its pad byte, end of
// line, a run, a delta to (4, 2), a run, end of bitmap. Pixels it skips are colour 0.
const std::vector<std::uint8_t> kRle8{
    3, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // bottom row: 1 1 1 2 3 2
    2, 2, 0, 2, 2, 1,              // 2 2, then down one row and right to x = 4
    1, 3, 0, 1};                   // 3 at (4, top); end
// RLE4, 5 × 3: a run of alternating nibbles, an even absolute run, a delta, a run of
// one, and an odd absolute run with its pad byte; the data stops after the last pixel.
const std::vector<std::uint8_t> kRle4{
    5, 0x12, 0, 0,                    // bottom row: 1 2 1 2 1
    0, 3, 0x31, 0x20, 0, 2, 1, 0, 1, 0x30, 0, 0,  // 3 1 2, skip one, 3
    0, 5, 0x12, 0x31, 0x20, 0};       // top row: 1 2 3 1 2

const std::vector<DecodeCase> kDecodeCases{
    {"1 bpp across a byte", {.width = 10, .height = 2, .bitCount = 1, .palette = {kRed, kBlue},
      .pixels = test::bmpRows(1, {{0, 1, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1}})},
     10, 2, {kRed, kBlue, kRed, kBlue, kRed, kRed, kRed, kRed, kBlue, kRed,
             kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kRed, kBlue}},
    {"2 bpp", {.width = 5, .height = 1, .bitCount = 2, .palette = kPalette,
      .pixels = test::bmpRows(2, {{3, 2, 1, 0, 3}})},
     5, 1, {kP3, kP2, kP1, kP0, kP3}},
    {"4 bpp odd width", {.width = 3, .height = 2, .bitCount = 4, .palette = kPalette,
      .pixels = test::bmpRows(4, {{1, 2, 3}, {3, 0, 1}})},
     3, 2, {kP1, kP2, kP3, kP3, kP0, kP1}},
    {"8 bpp with row padding", {.width = 3, .height = 2, .bitCount = 8, .palette = kPalette,
      .pixels = test::bmpRows(8, {{0, 1, 2}, {3, 2, 1}})},
     3, 2, {kP0, kP1, kP2, kP3, kP2, kP1}},
    {"8 bpp top-down", {.width = 2, .height = -3, .bitCount = 8, .palette = kPalette,
      .pixels = test::bmpRows(8, {{1, 1}, {2, 2}, {3, 0}}, true)},
     2, 3, {kP1, kP1, kP2, kP2, kP3, kP0}},
    {"colours used 0 means 2^bpp", {.width = 2, .height = 1, .bitCount = 4,
      .palette = greys(16), .pixels = test::bmpRows(4, {{15, 7}})},
     2, 1, {makeColour(15, 15, 240), makeColour(7, 7, 248)}},
    {"index past the palette is black", {.width = 3, .height = 1, .bitCount = 8,
      .coloursUsed = 2, .palette = {kP1, kP2}, .pixels = test::bmpRows(8, {{1, 2, 255}})},
     3, 1, {kP2, kBlack, kBlack}},
    {"4 bpp index past a palette cut by the pixel offset",
     {.width = 2, .height = 1, .bitCount = 4, .coloursUsed = 16, .palette = {kP1, kP2, kP3},
      .pixels = test::bmpRows(4, {{2, 3}})},
     2, 1, {kP3, kBlack}},
    {"OS/2 1.x 3-byte entries, short palette", {.headerSize = 12, .width = 4, .height = 2,
      .bitCount = 8, .palette = {kP1, kP2, kP3}, .pixels = test::bmpRows(8, {{0, 1, 2, 3}, {2, 2, 1, 0}})},
     4, 2, {kP1, kP2, kP3, kBlack, kP3, kP3, kP2, kP1}},
    {"OS/2 2.x 16-byte header", {.headerSize = 16, .width = 2, .height = 1, .bitCount = 1,
      .palette = {kRed, kGreen}, .pixels = test::bmpRows(1, {{1, 0}})},
     2, 1, {kGreen, kRed}},
    {"OS/2 2.x 64-byte header", {.headerSize = 64, .width = 2, .height = 1, .bitCount = 8,
      .coloursUsed = 4, .palette = kPalette, .pixels = test::bmpRows(8, {{3, 1}})},
     2, 1, {kP3, kP1}},
    {"oversized palette count", {.width = 2, .height = 1, .bitCount = 8, .coloursUsed = 300,
      .palette = greys(300), .pixels = test::bmpRows(8, {{255, 3}})},
     2, 1, {makeColour(255, 255, 0), makeColour(3, 3, 252)}},
    {"gap between palette and pixels", {.width = 2, .height = 1, .bitCount = 8,
      .coloursUsed = 2, .palette = {kP1, kP2}, .pixels = test::bmpRows(8, {{1, 0}}), .pixelOffset = 200},
     2, 1, {kP2, kP1}},
    {"V5 header palette", {.headerSize = 124, .width = 1, .height = 1, .bitCount = 8,
      .coloursUsed = 2, .palette = {kP1, kP2}, .pixels = test::bmpRows(8, {{1}})},
     1, 1, {kP2}},
    {"24 bpp", {.width = 1, .height = 2, .pixels = test::bmpRows(24, {{0x102030}, {0xff8001}})},
     1, 2, {makeColour(0x10, 0x20, 0x30), makeColour(0xff, 0x80, 0x01)}},
    {"24 bpp ignores a palette", {.width = 1, .height = 1, .coloursUsed = 2,
      .palette = {kP1, kP2}, .pixels = test::bmpRows(24, {{0x0a0b0c}})},
     1, 1, {makeColour(10, 11, 12)}},
    {"16 bpp default 5-5-5, 31 is 255, top bit ignored", {.width = 5, .height = 1, .bitCount = 16,
      .pixels = test::bmpRows(16, {{0x7fff, 0x7c00, 0x03e0, 0x0001, 0x8000}})},
     5, 1, {kWhite, kRed, kGreen, makeColour(0, 0, 8), kBlack}},
    {"16 bpp 5-6-5 bit fields", {.width = 4, .height = 1, .bitCount = 16, .compression = 3,
      .masks = {0xf800, 0x07e0, 0x001f}, .pixels = test::bmpRows(16, {{0xf800, 0x07e0, 0x0020, 0x0842}})},
     4, 1, {kRed, kGreen, makeColour(0, 4, 0), makeColour(8, 8, 16)}},
    {"16 bpp 2-3-1 scaled, not shifted", {.width = 3, .height = 1, .bitCount = 16,
      .compression = 3, .masks = {0x30, 0x0e, 0x01}, .pixels = test::bmpRows(16, {{0x10, 0x06, 0x3f}})},
     3, 1, {makeColour(85, 0, 0), makeColour(0, 109, 0), kWhite}},
    {"16 bpp 3-10-3 with a 10-bit channel", {.width = 3, .height = 1, .bitCount = 16,
      .compression = 3, .masks = {0xe000, 0x1ff8, 0x0007},
      .pixels = test::bmpRows(16, {{3 << 3, 512 << 3, 0xffff}})},
     3, 1, {makeColour(0, 1, 0), makeColour(0, 128, 0), kWhite}},
    {"16 bpp 8-8-0, absent blue", {.width = 1, .height = 1, .bitCount = 16, .compression = 3,
      .masks = {0xff00, 0x00ff, 0}, .pixels = test::bmpRows(16, {{0x1234}})},
     1, 1, {makeColour(0x12, 0x34, 0)}},
    {"16 bpp 4-4-4-4 with alpha in a V5 header", {.headerSize = 124, .width = 2, .height = 1,
      .bitCount = 16, .compression = 3, .masks = {0x0f00, 0x00f0, 0x000f, 0xf000},
      .pixels = test::bmpRows(16, {{0x0f21, 0xff21}})},
     2, 1, {makeColour(255, 34, 17), makeColour(255, 34, 17)}},
    {"32 bpp default, unused byte ignored", {.width = 2, .height = 1, .bitCount = 32,
      .pixels = test::bmpRows(32, {{0x00102030, 0xff405060}})},
     2, 1, {makeColour(0x10, 0x20, 0x30), makeColour(0x40, 0x50, 0x60)}},
    {"32 bpp bit fields in the high bytes", {.width = 1, .height = 1, .bitCount = 32,
      .compression = 3, .masks = {0xff000000, 0x00ff0000, 0x0000ff00},
      .pixels = test::bmpRows(32, {{0x0a0b0c0d}})},
     1, 1, {makeColour(0x0a, 0x0b, 0x0c)}},
    {"32 bpp alpha does not change colour", {.headerSize = 124, .width = 3, .height = 1,
      .bitCount = 32, .compression = 3, .masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
      .pixels = test::bmpRows(32, {{0x000a141e, 0x800a141e, 0xff0a141e}})},
     3, 1, {makeColour(10, 20, 30), makeColour(10, 20, 30), makeColour(10, 20, 30)}},
    {"32 bpp alpha bit fields (compression 6)", {.width = 1, .height = 1, .bitCount = 32,
      .compression = 6, .masks = {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},
      .pixels = test::bmpRows(32, {{0x00030201}})},
     1, 1, {makeColour(1, 2, 3)}},
    {"32 bpp masks in a 52-byte header", {.headerSize = 52, .width = 1, .height = 1,
      .bitCount = 32, .compression = 3, .masks = {0x0000ff00, 0x00ff0000, 0xff000000},
      .pixels = test::bmpRows(32, {{0x0c0b0a00}})},
     1, 1, {makeColour(0x0a, 0x0b, 0x0c)}},
    {"32 bpp 10-10-10 rounds", {.width = 3, .height = 1, .bitCount = 32, .compression = 3,
      .masks = {0x3ff00000, 0x000ffc00, 0x000003ff},
      .pixels = test::bmpRows(32, {{3u << 20, 512u << 10, 0x3fffffff}})},
     3, 1, {makeColour(1, 0, 0), makeColour(0, 128, 0), kWhite}},
    {"32 bpp 11-bit channel rounds to nearest", {.width = 2, .height = 1, .bitCount = 32,
      .compression = 3, .masks = {0xffe00000, 0x001ffc00, 0x000003ff},
      .pixels = test::bmpRows(32, {{1690u << 21, 357u << 10}})},
     2, 1, {makeColour(211, 0, 0), makeColour(0, 44, 0)}},
    {"32 bpp 30-bit channel in 64-bit arithmetic", {.width = 2, .height = 1, .bitCount = 32,
      .compression = 3, .masks = {0x3fffffff, 0x40000000, 0x80000000},
      .pixels = test::bmpRows(32, {{0x30000000, 0xffffffff}})},
     2, 1, {makeColour(191, 0, 0), kWhite}},
    {"RLE8 runs, absolute, end of line, delta, end of bitmap", {.width = 6, .height = 3,
      .bitCount = 8, .compression = 1, .palette = kPalette, .pixels = kRle8},
     6, 3, {kP0, kP0, kP0, kP0, kP3, kP0,
            kP2, kP2, kP0, kP0, kP0, kP0,
            kP1, kP1, kP1, kP2, kP3, kP2}},
    {"RLE4 runs, absolute, delta, data ending after the last pixel", {.width = 5, .height = 3,
      .bitCount = 4, .compression = 2, .palette = kPalette, .pixels = kRle4},
     5, 3, {kP1, kP2, kP3, kP1, kP2,
            kP3, kP1, kP2, kP0, kP3,
            kP1, kP2, kP1, kP2, kP1}},
    {"RLE8 end of bitmap at once leaves colour 0", {.width = 3, .height = 2, .bitCount = 8,
      .compression = 1, .palette = kPalette, .pixels = {0, 1}},
     3, 2, {kP0, kP0, kP0, kP0, kP0, kP0}},
    {"last row's padding missing", {.width = 1, .height = 2, .bitCount = 8, .palette = kPalette,
      .pixels = {1, 0, 0, 0, 2}},
     1, 2, {kP2, kP1}},
};

TEST(BmpReader, DecodesEveryVariant) {
    for (const From from : {From::Memory, From::File})
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(std::string(c.name) + ", " + fromName(from));
        const std::vector<std::uint8_t> file = build(c.bmp);
        if (from == From::Memory) saveFixture(c.name, file);
        Picture picture;
        try {
            picture = decode(from, file, "t.bmp");
        } catch (const Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        ASSERT_EQ(picture.width(), c.width);
        ASSERT_EQ(picture.height(), c.height);
        EXPECT_EQ(allColours(picture), c.colours);
        // Single pixels (as a preview reads them) agree with whole rows.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(picture.pixel(x, y), c.colours[static_cast<std::size_t>(y * c.width + x)])
                    << "at " << x << ", " << y;
    }
}

// Sides up to 32767 load; one more is the run's overflow error, from the header alone.
TEST(BmpReader, SidesUpTo32767) {
    Bmp wide{.width = 32767, .height = 1, .pixels = std::vector<std::uint8_t>(32767 * 3, 0)};
    wide.pixels[32766 * 3 + 2] = 0x7f;  // red of the last pixel
    const Picture picture = decodeBmp(build(wide), "wide.bmp");
    EXPECT_EQ(picture.width(), 32767);
    EXPECT_EQ(picture.height(), 1);
    EXPECT_EQ(picture.pixel(32766, 0), makeColour(0x7f, 0, 0));
    EXPECT_EQ(picture.pixel(32765, 0), kBlack);

    const Picture tall = decodeBmp(build({.width = 1, .height = -32767, .bitCount = 8, .palette = kPalette,
                                          .pixels = std::vector<std::uint8_t>(32767 * 4, 3)}),
                                   "tall.bmp");
    EXPECT_EQ(tall.height(), 32767);
    EXPECT_EQ(tall.pixel(0, 32766), kP3);

    EXPECT_EQ(errorMessageOf([] {
                  decodeBmp(build({.width = 32768, .height = 1, .pixels = std::vector<std::uint8_t>(32768 * 3, 0)}),
                            "wide.bmp");
              }),
              "wide.bmp: overflow: picture width 32768 does not fit in 16 bits (at most 32767)");
    EXPECT_EQ(errorMessageOf([] {
                  decodeBmp(build({.width = 1, .height = -32768, .bitCount = 8, .palette = kPalette,
                                   .pixels = std::vector<std::uint8_t>(32768 * 4, 3)}),
                            "tall.bmp");
              }),
              "tall.bmp: overflow: picture height 32768 does not fit in 16 bits (at most 32767)");
}

struct ErrorCase {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* message;
};

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> file, std::size_t size) {
    file.resize(size);
    return file;
}

Bmp rle8(std::vector<std::uint8_t> data) {
    return {.width = 4, .height = 2, .bitCount = 8, .compression = 1, .palette = {kP1, kP2},
            .pixels = std::move(data)};
}

const Bmp kSmall{.width = 2, .height = 2, .pixels = test::bmpRows(24, {{1, 2}, {3, 4}})};

const std::vector<ErrorCase> kErrorCases{
    {"bad magic", build({.magic = "BA"}), "a.bmp: not a picture"},
    {"file of one byte", {'B'}, "a.bmp: not a picture"},
    {"no info header", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0},
     "a.bmp: truncated: no bitmap header"},
    {"header size 66", build({.headerSize = 66}), "a.bmp: unsupported header size 66"},
    {"header size 8", build({.headerSize = 8}), "a.bmp: unsupported header size 8"},
    {"header size 17, a field cut in half", build({.headerSize = 17}), "a.bmp: unsupported header size 17"},
    {"header cut short", cut(build({}), 30), "a.bmp: truncated: 16 of 40 bytes of bitmap header"},
    {"width 0", build({.width = 0}), "a.bmp: invalid width 0"},
    {"negative width", build({.width = -127}), "a.bmp: invalid width -127"},
    {"height 0", build({.height = 0}), "a.bmp: invalid height 0"},
    {"width over a million", build({.width = 3000000, .height = 2000000}),
     "a.bmp: overflow: picture width 3000000 does not fit in 16 bits (at most 32767)"},
    {"most negative height", build({.height = INT32_MIN}),
     "a.bmp: overflow: picture height 2147483648 does not fit in 16 bits (at most 32767)"},
    {"planes 2", build({.planes = 2}), "a.bmp: invalid plane count 2"},
    {"bit count 7", build({.bitCount = 7}), "a.bmp: unsupported bit count 7"},
    {"bit count 64", build({.bitCount = 64}), "a.bmp: unsupported bit count 64"},
    {"JPEG inside", build({.bitCount = 0, .compression = 4}), "a.bmp: unsupported compression 4"},
    {"PNG inside", build({.bitCount = 0, .compression = 5}), "a.bmp: unsupported compression 5"},
    {"OS/2 Huffman", build({.headerSize = 64, .bitCount = 1, .compression = 3}),
     "a.bmp: unsupported compression 3"},
    {"compression 7", build({.compression = 7}), "a.bmp: unsupported compression 7"},
    {"RLE8 with 4 bpp", build({.bitCount = 4, .compression = 1, .palette = kPalette}),
     "a.bmp: RLE8 compression with 4 bits per pixel"},
    {"RLE4 with 8 bpp", build({.bitCount = 8, .compression = 2, .palette = kPalette}),
     "a.bmp: RLE4 compression with 8 bits per pixel"},
    {"bit fields with 24 bpp", build({.compression = 3, .masks = {0xff0000, 0xff00, 0xff}}),
     "a.bmp: bit fields with 24 bits per pixel"},
    {"top-down RLE", build({.height = -2, .bitCount = 8, .compression = 1, .palette = kPalette,
                            .pixels = {0, 1}}),
     "a.bmp: invalid top-down RLE picture"},
    {"non-contiguous mask", build({.bitCount = 16, .compression = 3, .masks = {0x7a00, 0x03e0, 0x1f},
                                   .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 00007a00 000003e0 0000001f"},
    {"overlapping masks", build({.bitCount = 16, .compression = 3, .masks = {0xfc00, 0x07e0, 0x1f},
                                 .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 0000fc00 000007e0 0000001f"},
    {"alpha overlapping a colour", build({.headerSize = 124, .bitCount = 32, .compression = 3,
                                          .masks = {0xff0000, 0xff00, 0xff, 0xff800000},
                                          .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 00ff0000 0000ff00 000000ff ff800000"},
    {"alpha bit fields overlapping red", build({.bitCount = 32, .compression = 6,
                                                .masks = {0xff0000, 0xff00, 0xff, 0xff0000},
                                                .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 00ff0000 0000ff00 000000ff 00ff0000"},
    {"alpha bit fields without the alpha mask", build({.bitCount = 32, .compression = 6,
                                                       .masks = {0xff0000, 0xff00, 0xff}}),
     "a.bmp: truncated: no bit masks"},
    {"16-bit mask past 16 bits", build({.bitCount = 16, .compression = 3,
                                        .masks = {0x1f0000, 0x03e0, 0x1f}, .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 001f0000 000003e0 0000001f"},
    {"no colour masks", build({.bitCount = 32, .compression = 3, .masks = {0, 0, 0},
                               .pixels = {0, 0, 0, 0}}),
     "a.bmp: invalid bit masks 00000000 00000000 00000000"},
    {"masks missing", build({.bitCount = 16, .compression = 3, .masks = {0x7c00}}),
     "a.bmp: truncated: no bit masks"},
    {"pixel offset inside the header", build({.pixels = {1, 2, 3, 0}, .pixelOffset = 20}),
     "a.bmp: invalid pixel data offset 20"},
    {"pixel offset inside the masks", build({.bitCount = 16, .compression = 3,
                                             .masks = {0x7c00, 0x3e0, 0x1f}, .pixels = {0, 0, 0, 0},
                                             .pixelOffset = 54}),
     "a.bmp: invalid pixel data offset 54"},
    {"no room for a palette", build({.bitCount = 8, .pixels = {1, 0, 0, 0}}),
     "a.bmp: invalid palette"},
    // Four entries fit before the pixels at 70.
    {"file cut inside its palette", cut(build({.bitCount = 8, .palette = kPalette, .pixels = {1, 0, 0, 0}}), 60),
     "a.bmp: truncated: 6 of 16 bytes of palette"},
    {"file cut before its palette", cut(build({.bitCount = 8, .palette = kPalette, .pixels = {1, 0, 0, 0}}), 54),
     "a.bmp: truncated: 0 of 16 bytes of palette"},
    {"OS/2 file cut inside its palette",
     cut(build({.headerSize = 12, .bitCount = 8, .palette = {kP1, kP2, kP3}, .pixels = {1, 0, 0, 0}}), 30),
     "a.bmp: truncated: 4 of 9 bytes of palette"},
    {"truncated pixel data", build({.width = 96, .height = 30, .bitCount = 8, .palette = kPalette,
                                    .pixels = std::vector<std::uint8_t>(1200, 1)}),
     "a.bmp: truncated: 1200 of 2880 bytes of pixel data"},
    {"pixel offset at the end of the file", build({.pixels = {}, .pixelOffset = 5000}),
     "a.bmp: truncated: 0 of 3 bytes of pixel data"},
    {"last pixel cut", cut(build(kSmall), 54 + 5), "a.bmp: truncated: 5 of 14 bytes of pixel data"},
    {"huge picture with 100 bytes", build({.width = 30000, .height = 30000,
                                          .pixels = std::vector<std::uint8_t>(100, 0)}),
     "a.bmp: truncated: 100 of 2700000000 bytes of pixel data"},
    {"huge OS/2 picture", build({.headerSize = 12, .width = 32767, .height = 32767,
                                .bitCount = 1, .palette = {kP1, kP2}}),
     "a.bmp: truncated: 0 of 134213632 bytes of pixel data"},
    {"OS/2 sides past 32767", build({.headerSize = 12, .width = 65535, .height = 65535,
                                    .bitCount = 1, .palette = {kP1, kP2}}),
     "a.bmp: overflow: picture width 65535 does not fit in 16 bits (at most 32767)"},
    // Codes can leave pixels undefined, but 100 bytes cannot stand for 900 M of them.
    {"huge RLE picture with 100 bytes", build({.width = 30000, .height = 30000, .bitCount = 8,
                                              .compression = 1, .palette = kPalette,
                                              .pixels = std::vector<std::uint8_t>(100, 0)}),
     "a.bmp: picture too large: 30000 × 30000 from 100 bytes of RLE data"},
    {"the largest RLE picture from its ends of line",
     build({.width = 32767, .height = 32767, .bitCount = 8, .compression = 1, .palette = kPalette,
            .pixels = std::vector<std::uint8_t>(2 * 32767, 0)}),
     "a.bmp: picture too large: 32767 × 32767 from 65534 bytes of RLE data"},
    // RLE data starts at byte 14 + 40 + 8 = 62.
    {"RLE data stopping mid-picture", build(rle8({4, 1, 0, 0})),
     "a.bmp: truncated: RLE data ends at byte 66 before the end of the picture"},
    {"RLE data stopping in a code", build(rle8({4, 1, 0})),
     "a.bmp: truncated: RLE data ends at byte 64 before the end of the picture"},
    {"RLE absolute run cut short", build(rle8({0, 4, 1, 1})),
     "a.bmp: truncated: RLE data ends at byte 66 before the end of the picture"},
    {"RLE delta cut short", build(rle8({0, 2, 1})),
     "a.bmp: truncated: RLE data ends at byte 64 before the end of the picture"},
    {"RLE data stopping inside the last row", build(rle8({4, 1, 0, 0, 3, 1})),
     "a.bmp: truncated: RLE data ends at byte 68 before the end of the picture"},
    // Codes outside the picture: rle8() rows of 4 have no padding; RLE4 rows of 3 have
    // 5 pixels of it (4 bytes), and its data start at byte 14 + 40 + 16 = 70.
    {"RLE run past the row end", build(rle8({5, 1, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 62 runs past the end of its row"},
    {"RLE run after a full row", build(rle8({4, 1, 1, 0, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 64 runs past the end of its row"},
    {"RLE absolute run past the row end", build(rle8({0, 5, 1, 1, 1, 1, 1, 0, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 62 runs past the end of its row"},
    {"RLE4 run past the row's padding",
     build({.width = 3, .height = 1, .bitCount = 4, .compression = 2, .palette = kPalette,
            .pixels = {9, 0x12, 0, 1}}),
     "a.bmp: damaged BMP file: the RLE code at byte 70 runs past the end of its row"},
    {"RLE4 absolute run past the row's padding",
     build({.width = 3, .height = 1, .bitCount = 4, .compression = 2, .palette = kPalette,
            .pixels = {2, 0x12, 0, 7, 0x12, 0x31, 0x23, 0x10, 0, 1}}),
     "a.bmp: damaged BMP file: the RLE code at byte 72 runs past the end of its row"},
    {"RLE delta past the row end", build(rle8({0, 2, 5, 0, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 62 moves past the picture"},
    {"RLE delta past the top", build(rle8({0, 2, 0, 3, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 62 moves past the picture"},
    {"RLE run after the last row", build(rle8({4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1})),
     "a.bmp: damaged BMP file: the RLE code at byte 70 draws past the top of the picture"},
    {"RLE absolute run after a delta to the top", build(rle8({0, 2, 0, 2, 0, 3, 1, 1, 1, 0})),
     "a.bmp: damaged BMP file: the RLE code at byte 66 draws past the top of the picture"},
};

TEST(BmpReader, RefusesWithAClearMessage) {
    for (const From from : {From::Memory, From::File})
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(std::string(c.name) + ", " + fromName(from));
        if (from == From::Memory) saveFixture(c.name, c.file);
        const test::Thrown thrown = test::errorOf([&] { decode(from, c.file, "a.bmp"); });
        EXPECT_EQ(thrown.message, c.message);
        // Every refusal says which kind it is.
        EXPECT_NE(thrown.kind, ErrorKind::plain);
    }
}

// Every header size an OS/2 2.x header may stop at (after a whole field), the Windows
// ones and the OS/2 1.x one read; every other size, a field cut in half, is refused.
TEST(BmpReader, HeaderSizesEndOnAWholeField) {
    const std::set<std::uint32_t> known{12, 16, 20, 24, 28, 32, 36, 40, 42, 44, 46, 48, 52, 56, 60, 64, 108, 124};
    for (std::uint32_t size = 4; size <= 130; ++size) {
        SCOPED_TRACE("header size " + std::to_string(size));
        const std::vector<std::uint8_t> file =
            build({.headerSize = size, .width = 2, .height = 1, .pixels = test::bmpRows(24, {{0x102030, 0x405060}})});
        if (known.count(size)) {
            EXPECT_EQ(allColours(decodeBmp(file, "a.bmp")),
                      (std::vector<Colour>{makeColour(0x10, 0x20, 0x30), makeColour(0x40, 0x50, 0x60)}));
        } else {
            EXPECT_EQ(errorMessageOf([&] { decodeBmp(file, "a.bmp"); }),
                      "a.bmp: unsupported header size " + std::to_string(size));
        }
    }
}

// What the header parse makes of a file's first bytes, given the file's size.
struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::uint64_t fileSize;  // 0: the head is the whole file
    BmpHeader expected;      // the palette: its first four entries
};

BmpHeader expectedHeader(int w, int h, int bits, BmpCompression compression, std::uint64_t offset,
                         std::uint64_t stride, std::uint64_t rowBytes, std::vector<std::uint32_t> masks = {},
                         std::vector<Colour> palette = {}, bool topDown = false) {
    BmpHeader header{.width = w, .height = h, .topDown = topDown, .bitCount = bits, .compression = compression,
                     .pixelOffset = offset, .stride = stride, .rowBytes = rowBytes};
    if (masks.size() == 3) {
        header.redMask = masks[0];
        header.greenMask = masks[1];
        header.blueMask = masks[2];
    }
    std::copy(palette.begin(), palette.end(), header.palette.begin());
    return header;
}

// The first `n` bytes of a file.
std::vector<std::uint8_t> headOf(const std::vector<std::uint8_t>& file, std::size_t n) {
    return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)};
}

const Bmp kLarge{.width = 1000, .height = 1000, .pixels = std::vector<std::uint8_t>(3000000, 7)};

const std::vector<HeaderCase> kHeaderCases{
    {"24 bpp, rows padded", build({.width = 3, .height = 2, .pixels = test::bmpRows(24, {{1, 2, 3}, {4, 5, 6}})}), 0,
     expectedHeader(3, 2, 24, BmpCompression::None, 54, 12, 9)},
    {"8 bpp top-down with a short palette",
     build({.width = 5, .height = -3, .bitCount = 8, .palette = kPalette,
            .pixels = test::bmpRows(8, {{0, 1, 2, 3, 0}, {0, 1, 2, 3, 0}, {0, 1, 2, 3, 0}}, true)}),
     0, expectedHeader(5, 3, 8, BmpCompression::None, 70, 8, 5, {}, kPalette, true)},
    {"16 bpp default masks", build({.width = 1, .height = 1, .bitCount = 16, .pixels = {0, 0, 0, 0}}), 0,
     expectedHeader(1, 1, 16, BmpCompression::None, 54, 4, 2, {0x7c00, 0x03e0, 0x001f})},
    {"32 bpp alpha bit fields after a 40-byte header",
     build({.width = 1, .height = 1, .bitCount = 32, .compression = 6,
            .masks = {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff}, .pixels = {0, 0, 0, 0}}),
     0, expectedHeader(1, 1, 32, BmpCompression::BitFields, 70, 4, 4, {0x0000ff00, 0x00ff0000, 0xff000000})},
    {"RLE4", build({.width = 3, .height = 2, .bitCount = 4, .compression = 2, .palette = kPalette, .pixels = {0, 1}}),
     0, expectedHeader(3, 2, 4, BmpCompression::Rle4, 70, 0, 0, {}, kPalette)},
    {"OS/2 1.x, 3-byte palette entries",
     build({.headerSize = 12, .width = 9, .height = 1, .bitCount = 1, .palette = {kP1, kP2}, .pixels = {0, 0, 0, 0}}),
     0, expectedHeader(9, 1, 1, BmpCompression::None, 32, 4, 2, {}, {kP1, kP2})},
    {"head of a larger file", headOf(build(kLarge), kBmpHeadBytes), 54 + 3000000,
     expectedHeader(1000, 1000, 24, BmpCompression::None, 54, 3000, 3000)},
};

TEST(BmpHeaderParse, FieldsFromTheFirstBytes) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        const BmpHeader h = parseBmpHeader(c.head, c.fileSize != 0 ? c.fileSize : c.head.size(), "a.bmp");
        const BmpHeader& e = c.expected;
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);
        EXPECT_EQ(h.topDown, e.topDown);
        EXPECT_EQ(h.bitCount, e.bitCount);
        EXPECT_EQ(h.compression, e.compression);
        EXPECT_EQ(h.redMask, e.redMask);
        EXPECT_EQ(h.greenMask, e.greenMask);
        EXPECT_EQ(h.blueMask, e.blueMask);
        EXPECT_EQ(h.pixelOffset, e.pixelOffset);
        EXPECT_EQ(h.stride, e.stride);
        EXPECT_EQ(h.rowBytes, e.rowBytes);
        EXPECT_EQ(h.palette, e.palette);
    }
}

// The pixels are checked against the file's size, not against the head parsed; a head
// shorter than the file's first 4096 bytes is a file that ends there.
TEST(BmpHeaderParse, SizesFromTheFileNotTheHead) {
    const std::vector<std::uint8_t> large = build(kLarge);
    EXPECT_EQ(errorMessageOf([&] { parseBmpHeader(headOf(large, kBmpHeadBytes), 54 + 2999999, "a.bmp"); }),
              "a.bmp: truncated: 2999999 of 3000000 bytes of pixel data");
    EXPECT_EQ(errorMessageOf([&] { parseBmpHeader(headOf(large, 30), large.size(), "a.bmp"); }),
              "a.bmp: truncated: 16 of 40 bytes of bitmap header");
}

// The orders a picture's rows are read in: the run's (bottom first), top first, every
// 13th row (as a preview samples) and scattered.
std::vector<int> readingOrders(int h) {
    std::vector<int> order;
    for (int y = h - 1; y >= 0; --y) order.push_back(y);
    for (int y = 0; y < h; ++y) order.push_back(y);
    for (int y = 0; y < h; y += 13) order.push_back(y);
    for (int k = 0; k < h; ++k) order.push_back(static_cast<int>((k * 1237LL) % h));
    return order;
}

// Valid RLE codes for a w × h picture, drawn at random, every code inside the picture,
// and the palette index each pixel gets from them (rows top first; pixels no code
// writes are 0).
struct RleFixture {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> indices;
};

RleFixture randomRle(int w, int h, bool rle4, std::uint32_t seed) {
    RleFixture f{{}, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)};
    std::uint32_t state = seed;
    const auto next = [&state](int below) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
    };
    const auto put = [&](std::uint8_t b) { f.data.push_back(b); };
    int x = 0;
    int y = 0;  // from the bottom
    const auto set = [&](int i, int value) {
        f.indices[static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x + i)] =
            static_cast<std::uint8_t>(value);
    };
    for (;;) {
        const int room = std::min(w - x, 255);
        const int kind = room == 0 ? 0 : next(12);
        if (kind == 0) {  // to a later row, or the end
            if (y == h - 1) {
                if (next(2)) put(0), put(1);  // else the data just stops
                break;
            }
            if (next(3) == 0 && y + 2 < h) {  // a delta up one or two rows
                const int dx = next(w - x + 1 > 255 ? 256 : w - x + 1);
                const int dy = 1 + next(2);
                put(0), put(2), put(static_cast<std::uint8_t>(dx)), put(static_cast<std::uint8_t>(dy));
                x += dx;
                y += dy;
            } else {
                put(0), put(0);
                x = 0;
                ++y;
            }
        } else if (kind == 1) {  // a delta along the row
            const int dx = 1 + next(room);
            put(0), put(2), put(static_cast<std::uint8_t>(dx)), put(0);
            x += dx;
        } else if (kind < 7 || room < 3) {  // a run
            const int n = 1 + next(room);
            const int c = next(256);
            put(static_cast<std::uint8_t>(n)), put(static_cast<std::uint8_t>(c));
            for (int i = 0; i < n; ++i) set(i, rle4 ? ((i & 1) ? c & 0x0f : c >> 4) : c);
            x += n;
        } else {  // an absolute run, padded to an even number of bytes
            const int n = 3 + next(room - 2);
            put(0), put(static_cast<std::uint8_t>(n));
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rle4 ? (n + 1) / 2 : n), 0);
            for (int i = 0; i < n; ++i) {
                const int v = next(rle4 ? 16 : 256);
                set(i, v);
                if (rle4)
                    bytes[static_cast<std::size_t>(i / 2)] |= static_cast<std::uint8_t>(i % 2 ? v : v << 4);
                else
                    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
            }
            if (bytes.size() % 2) bytes.push_back(0);
            f.data.insert(f.data.end(), bytes.begin(), bytes.end());
            x += n;
        }
    }
    return f;
}

// Each RLE row is decoded from where its codes start, so rows read in any order, whole
// or in segments, are the rows the codes describe.
TEST(BmpReader, RleRowsInAnyOrder) {
    constexpr int w = 300, h = 400;
    for (const bool rle4 : {false, true}) {
        SCOPED_TRACE(rle4 ? "RLE4" : "RLE8");
        const RleFixture f = randomRle(w, h, rle4, rle4 ? 7u : 11u);
        const std::vector<Colour> palette = greys(rle4 ? 16 : 256);
        const std::vector<std::uint8_t> file =
            build({.width = w, .height = h, .bitCount = rle4 ? 4u : 8u, .compression = rle4 ? 2u : 1u,
                   .palette = palette, .pixels = f.data});
        saveFixture(rle4 ? "random RLE4" : "random RLE8", file);
        const Picture picture = decodeBmp(file, "r.bmp");
        std::vector<Colour> got(w);
        for (const int y : readingOrders(h)) {
            std::vector<Colour> want(w);
            for (int x = 0; x < w; ++x)
                want[static_cast<std::size_t>(x)] =
                    palette[f.indices[static_cast<std::size_t>(y * w + x)]];
            picture.readRow(y, 0, w, got.data());
            ASSERT_EQ(got, want) << "row " << y;
            picture.readRow(y, 250, 50, got.data());
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + 50, want.begin() + 250)) << "row " << y;
            ASSERT_EQ(picture.pixel(y % w, h - 1 - y), palette[f.indices[static_cast<std::size_t>(
                                                             (h - 1 - y) * w + y % w)]])
                << "row " << h - 1 - y;
        }
    }
}

// Codes that claim a large picture from a few bytes (ends of line for every row, or an
// end of bitmap at once) are decoded without a buffer for the picture: each row is made
// when it is read. (Far larger claims are refused: see the refusals.)
TEST(BmpReader, RleOfALargePictureFromFewBytes) {
    constexpr int kSide = 4096;  // 16 M pixels, the most that needs no backing data
    // 4095 ends of line, then the top row: a run of two of index 1, the end of bitmap.
    std::vector<std::uint8_t> eols(2 * (kSide - 1), 0);
    eols.insert(eols.end(), {2, 1, 0, 1});
    const std::vector<std::uint8_t> file = build({.width = kSide, .height = kSide, .bitCount = 8,
                                                  .compression = 1, .palette = {kP1, kP2}, .pixels = eols});
    saveFixture("RLE ends of line", file);
    std::vector<Colour> got(kSide);
    for (const From from : {From::Memory, From::File}) {
        SCOPED_TRACE(fromName(from));
        const Picture picture = decode(from, file, "bomb.bmp");
        ASSERT_EQ(picture.width(), kSide);
        ASSERT_EQ(picture.height(), kSide);
        for (const int y : {kSide - 1, 2000, 1, 0}) {
            picture.readRow(y, 0, kSide, got.data());
            const auto p1 = std::count(got.begin(), got.end(), kP1);
            EXPECT_EQ(p1, y == 0 ? kSide - 2 : kSide) << "row " << y;
            if (y == 0) {
                EXPECT_EQ(std::vector<Colour>(got.begin(), got.begin() + 3), (std::vector<Colour>{kP2, kP2, kP1}));
            }
        }
    }
    const Picture empty = decodeBmp(build({.width = kSide, .height = kSide, .bitCount = 4, .compression = 2,
                                           .palette = {kP3}, .pixels = {0, 1}}),
                                    "empty.bmp");
    empty.readRow(2000, 0, kSide, got.data());
    EXPECT_EQ(std::count(got.begin(), got.end(), kP3), kSide);
}

// A picture many blocks tall, 24-bit (stored bottom first or top first) and 8-bit.
std::vector<std::uint8_t> tallPicture(std::uint32_t bits, bool topDown) {
    std::vector<std::vector<std::uint32_t>> top(3000, std::vector<std::uint32_t>(700));
    std::uint32_t v = 12345;
    for (auto& row : top)
        for (auto& pixel : row) {
            v = v * 1103515245 + 12345;
            pixel = bits == 8 ? (v >> 16) % 4 : v >> 8;
        }
    Bmp bmp{.width = 700, .height = topDown ? -3000 : 3000, .bitCount = bits,
            .pixels = test::bmpRows(bits, top, topDown)};
    if (bits == 8) bmp.palette = kPalette;
    return build(bmp);
}

// Rows read from the file come out as from memory in every order.
TEST(BmpReader, RowsReadFromTheFileInAnyOrder) {
    for (const std::uint32_t bits : {24u, 8u})
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top first" : " bits, bottom first"));
            const std::vector<std::uint8_t> file = tallPicture(bits, topDown);
            const Picture expected = decodeBmp(file, "t.bmp");
            const MemoryFile open(file);
            const Picture picture = readBmp(open.fd(), open.name());
            std::vector<Colour> want(700), got(700);
            for (const int y : readingOrders(3000)) {
                expected.readRow(y, 0, 700, want.data());
                picture.readRow(y, 0, 700, got.data());
                ASSERT_EQ(got, want) << "row " << y;
                // A segment at the row's end, as the run reads it.
                picture.readRow(y, 600, 100, got.data());
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + 100, want.begin() + 600)) << "row " << y;
            }
        }
}

// Every segment of 24-bit rows, at every start and length, as the pixels' bytes say:
// whole groups of pixels are unpacked at once, so the ends of a segment and of the
// row are where a fault would show.
TEST(BmpReader, EverySegmentOfA24BitRow) {
    constexpr int w = 37;
    std::vector<std::vector<std::uint32_t>> top(2, std::vector<std::uint32_t>(w));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) top[y][x] = static_cast<std::uint32_t>(0x10203 * (x + 1) + 0x7f0000 * y);
    // The last row stored loses its padding byte, so that it ends where the file does.
    std::vector<std::uint8_t> file = build({.width = w, .height = 2, .pixels = test::bmpRows(24, top)});
    file.pop_back();
    for (const From from : {From::Memory, From::File}) {
    SCOPED_TRACE(fromName(from));
    const Picture picture = decode(from, file, "t.bmp");
    for (int y = 0; y < 2; ++y)
        for (int x0 = 0; x0 < w; ++x0)
            for (int n = 1; x0 + n <= w; ++n) {
                std::vector<Colour> got(static_cast<std::size_t>(n) + 1, 0x5a5a5a5a);
                picture.readRow(y, x0, n, got.data());
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t rgb = top[y][static_cast<std::size_t>(x0 + i)];
                    ASSERT_EQ(got[static_cast<std::size_t>(i)], makeColour(rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff))
                        << "row " << y << ", segment " << x0 << "+" << n << ", pixel " << i;
                }
                ASSERT_EQ(got[static_cast<std::size_t>(n)], 0x5a5a5a5a) << "written past the segment";
            }
    }
}

// A file that becomes shorter while it is read is an error, not stale or made-up
// pixels; once detached from its file, a picture no longer needs it.
TEST(BmpReader, FileThatShrinksWhileRead) {
    const std::vector<std::uint8_t> file = tallPicture(24, false);
    const Picture expected = decodeBmp(file, "t.bmp");
    std::vector<Colour> want(700), got(700);
    {
        const MemoryFile open(file);
        const Picture picture = readBmp(open.fd(), "t.bmp");
        picture.detachFrom("/proc/self/fd/0");  // another file: still read from this one
        ASSERT_TRUE(open.truncate(file.size() / 2));
        picture.readRow(2999, 0, 700, got.data());  // the bottom row, still in the file
        expected.readRow(2999, 0, 700, want.data());
        EXPECT_EQ(got, want);
        EXPECT_EQ(errorMessageOf([&] { picture.readRow(0, 0, 700, got.data()); }),
                  "t.bmp: truncated: the file became shorter while it was read");
    }
    {
        const MemoryFile open(file);
        const Picture picture = readBmp(open.fd(), "t.bmp");
        picture.detachFrom(open.name());
        ASSERT_TRUE(open.truncate(0));
        for (const int y : {0, 1500, 2999}) {
            picture.readRow(y, 0, 700, got.data());
            expected.readRow(y, 0, 700, want.data());
            EXPECT_EQ(got, want) << "row " << y;
        }
    }
}

// Encoders compress whole stored rows, their padding included (a 37-pixel RLE8 row as
// runs of 37 and 3): pixels in the padding are dropped, never written elsewhere. Codes
// that draw nothing past the top, and whatever follows the end of bitmap, are passed
// over. (Codes further out are refused: see the refusals.)
TEST(BmpReader, DropsRlePixelsInARowsPadding) {
    // 5 × 2 RLE8, rows of 8 pixels as stored; index 0 is kP1, index 1 kP2; pixels never
    // written are index 0.
    const struct {
        const char* name;
        std::vector<std::uint8_t> data;
        std::vector<Colour> colours;  // top row first
    } cases[] = {
        {"run into the padding", {8, 1, 0, 1}, {kP1, kP1, kP1, kP1, kP1, kP2, kP2, kP2, kP2, kP2}},
        {"padding run after a full row", {5, 1, 3, 0, 0, 0, 5, 1, 3, 0, 0, 1},
         {kP2, kP2, kP2, kP2, kP2, kP2, kP2, kP2, kP2, kP2}},
        {"absolute run into the padding", {0, 7, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1},
         {kP1, kP1, kP1, kP1, kP1, kP2, kP1, kP2, kP1, kP2}},
        {"delta into the padding, then the next row", {0, 2, 8, 0, 0, 0, 2, 1, 0, 1},
         {kP2, kP2, kP1, kP1, kP1, kP1, kP1, kP1, kP1, kP1}},
        {"delta to the top ends the picture", {5, 1, 0, 2, 0, 2},
         {kP1, kP1, kP1, kP1, kP1, kP2, kP2, kP2, kP2, kP2}},
        {"ends of line after the last row", {0, 0, 5, 1, 0, 0, 0, 0, 0, 0},
         {kP2, kP2, kP2, kP2, kP2, kP1, kP1, kP1, kP1, kP1}},
        {"codes after the end of bitmap", {0, 1, 9, 1, 0, 2, 0, 9},
         {kP1, kP1, kP1, kP1, kP1, kP1, kP1, kP1, kP1, kP1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodeBmp(build({.width = 5, .height = 2, .bitCount = 8, .compression = 1,
                                                 .palette = {kP1, kP2}, .pixels = c.data}),
                                          "a.bmp");
        ASSERT_EQ(picture.width(), 5);
        ASSERT_EQ(picture.height(), 2);
        EXPECT_EQ(allColours(picture), c.colours);
    }
    // RLE4: a run of eight nibbles in a row of three (four bytes as stored).
    const Picture rle4 = decodeBmp(build({.width = 3, .height = 1, .bitCount = 4, .compression = 2,
                                          .palette = kPalette, .pixels = {8, 0x12, 0, 1}}),
                                   "a.bmp");
    EXPECT_EQ(allColours(rle4), (std::vector<Colour>{kP1, kP2, kP1}));
}

TEST(BmpReader, ErrorNamesAnUnnamedFile) {
    EXPECT_EQ(errorMessageOf([] { decodeBmp(build({.bitCount = 7}), std::string()); }),
              "'': unsupported bit count 7");
}

TEST(BmpReader, LooksLikeBmpOnlyForBM) {
    const std::uint8_t bm[] = {'B', 'M', 0};
    const std::uint8_t ba[] = {'B', 'A', 0};
    EXPECT_TRUE(looksLikeBmp(bm));
    EXPECT_FALSE(looksLikeBmp(ba));
    EXPECT_FALSE(looksLikeBmp(std::span<const std::uint8_t>(bm, 1)));
}

}  // namespace
}  // namespace morvane
