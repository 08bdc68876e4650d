// The bitmaps icons hold (decodeDib) and the icon and cursor reader on small files
// assembled byte by byte: palettes, 24 and 32 bits with alpha that must not change a
// colour, the AND mask ignored, PNG images, cursors, and every refusal, including
// every cut of a small icon. With MORVANE_FIXTURE_DIR set, each icon is also kept as a
// seed of the fuzzer.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/pictures/readers/bmp_reader.h"
#include "core/pictures/readers/ico_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;
using test::putLe16;
using test::putLe32;

const Colour kP0 = makeColour(9, 8, 7);
const Colour kP1 = makeColour(200, 10, 20);
const Colour kP2 = makeColour(30, 210, 40);
const Colour kP3 = makeColour(50, 60, 220);
const std::vector<Colour> kPalette{kP0, kP1, kP2, kP3};

// An icon's bitmap: a 40-byte header whose height is twice the picture's, the
// palette, the colour rows and the 1-bit AND mask (each stored bottom first, padded to
// 4 bytes). Pixel values are palette indices, 0xRRGGBB for 24 bits and 0xAARRGGBB for
// 32 bits.
struct Dib {
    int width = 1;
    int height = 1;  // of the picture
    std::uint32_t bitCount = 32;
    std::vector<Colour> palette{};
    std::vector<std::vector<std::uint32_t>> top{};  // rows top first
    std::uint8_t maskByte = 0xff;                   // every byte of the AND mask
    std::int64_t headerHeight = 0;                  // 0: 2 × height
    std::int64_t coloursUsed = -1;                  // -1: the palette's size
};

std::vector<std::uint8_t> dib(const Dib& d) {
    std::vector<std::uint8_t> out;
    putLe32(out, 40);
    putLe32(out, static_cast<std::uint32_t>(d.width));
    putLe32(out, static_cast<std::uint32_t>(d.headerHeight != 0 ? d.headerHeight : 2 * d.height));
    putLe16(out, 1);
    putLe16(out, d.bitCount);
    for (int i = 0; i < 4; ++i) putLe32(out, 0);  // no compression, sizes
    putLe32(out, static_cast<std::uint32_t>(d.coloursUsed >= 0 ? d.coloursUsed
                                                               : static_cast<std::int64_t>(d.palette.size())));
    putLe32(out, 0);
    for (const Colour c : d.palette) {
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    const std::vector<std::uint8_t> colour = test::bmpRows(d.bitCount, d.top);
    out.insert(out.end(), colour.begin(), colour.end());
    const std::size_t maskStride = (static_cast<std::size_t>(d.width) + 31) / 32 * 4;
    out.insert(out.end(), maskStride * static_cast<std::size_t>(d.height), d.maskByte);
    return out;
}

struct IcoImage {
    std::uint8_t width;  // as the directory gives it: 0 for 256
    std::uint8_t height;
    std::vector<std::uint8_t> bytes;
};

// An icon (type 1) or cursor (type 2) file holding `images` after its directory.
std::vector<std::uint8_t> ico(const std::vector<IcoImage>& images, std::uint32_t type = 1) {
    std::vector<std::uint8_t> out;
    putLe16(out, 0);
    putLe16(out, type);
    putLe16(out, static_cast<std::uint32_t>(images.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const IcoImage& image : images) {
        out.push_back(image.width);
        out.push_back(image.height);
        out.push_back(0);  // colour count
        out.push_back(0);
        putLe16(out, type == 2 ? 3 : 1);   // planes, or the cursor's hot spot x
        putLe16(out, type == 2 ? 5 : 32);  // bit count, or the hot spot y
        putLe32(out, static_cast<std::uint32_t>(image.bytes.size()));
        putLe32(out, offset);
        offset += static_cast<std::uint32_t>(image.bytes.size());
    }
    for (const IcoImage& image : images) out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    return out;
}

void keep(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    test::keepAsSeed("ico", test::identifier(name) + ".ico", bytes);
}

// Both ways of reading an icon: from bytes in memory, and from an open file.
enum class From { Memory, File };

Picture read(From from, const std::vector<std::uint8_t>& file, const std::string& name) {
    if (from == From::Memory) return decodeIco(file, name);
    const test::MemoryFile open(file);
    return readIco(open.fd(), name);
}

const char* fromName(From from) { return from == From::Memory ? "from memory" : "from a file"; }

struct DibCase {
    const char* name;
    Dib dib;
    std::vector<Colour> colours;  // top row first
};

const std::vector<DibCase> kDibCases{
    {"32 bits: alpha 128 and 0 keep the colour",
     {.width = 3, .height = 2, .top = {{0x80c80a14, 0x00050607, 0xffffffff}, {0x01020304, 0x7f000000, 0xff00ff00}}},
     {makeColour(200, 10, 20), makeColour(5, 6, 7), makeColour(255, 255, 255), makeColour(2, 3, 4),
      makeColour(0, 0, 0), makeColour(0, 255, 0)}},
    {"32 bits, AND mask clear", {.width = 1, .height = 1, .top = {{0x80c80a14}}, .maskByte = 0},
     {makeColour(200, 10, 20)}},
    {"24 bits, odd width", {.width = 3, .height = 1, .bitCount = 24, .top = {{0x102030, 0xff8001, 0x000001}}},
     {makeColour(0x10, 0x20, 0x30), makeColour(0xff, 0x80, 0x01), makeColour(0, 0, 1)}},
    {"8-bit palette", {.width = 2, .height = 2, .bitCount = 8, .palette = kPalette, .top = {{3, 1}, {0, 2}}},
     {kP3, kP1, kP0, kP2}},
    {"8-bit palette, AND mask clear",
     {.width = 2, .height = 2, .bitCount = 8, .palette = kPalette, .top = {{3, 1}, {0, 2}}, .maskByte = 0},
     {kP3, kP1, kP0, kP2}},
    {"4-bit palette, odd width",
     {.width = 3, .height = 1, .bitCount = 4, .palette = kPalette, .top = {{2, 3, 1}}}, {kP2, kP3, kP1}},
    {"1-bit palette across a byte, colours used 0 meaning 2",
     {.width = 9, .height = 1, .bitCount = 1, .palette = {kP1, kP2}, .top = {{0, 1, 1, 0, 0, 0, 0, 1, 1}},
      .coloursUsed = 0},
     {kP1, kP2, kP2, kP1, kP1, kP1, kP1, kP2, kP2}},
};

TEST(DecodeDib, ColourRowsAsStoredMaskIgnored) {
    for (const DibCase& c : kDibCases) {
        SCOPED_TRACE(c.name);
        const Picture picture = decodeDib(dib(c.dib), "i.ico");
        ASSERT_EQ(picture.width(), c.dib.width);
        ASSERT_EQ(picture.height(), c.dib.height);
        EXPECT_EQ(allColours(picture), c.colours);
    }
}

// The AND mask is never read: a bitmap that stops after its colour rows decodes alike.
TEST(DecodeDib, MaskMayBeMissing) {
    std::vector<std::uint8_t> bytes = dib({.width = 2, .height = 2, .bitCount = 8, .palette = kPalette,
                                           .top = {{3, 1}, {0, 2}}});
    bytes.erase(bytes.end() - 8, bytes.end());  // the mask: two rows of 4 bytes
    EXPECT_EQ(allColours(decodeDib(bytes, "i.ico")), (std::vector<Colour>{kP3, kP1, kP0, kP2}));
}

TEST(DecodeDib, RefusesWithAClearMessage) {
    const Dib pal8{.width = 2, .height = 2, .bitCount = 8, .palette = kPalette, .top = {{3, 1}, {0, 2}}};
    const std::vector<std::uint8_t> whole = dib(pal8);
    const auto cut = [&whole](std::size_t n) {
        return std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    };
    Dib odd = pal8;
    odd.headerHeight = 3;
    Dib zero = pal8;
    zero.headerHeight = 1;
    std::vector<std::uint8_t> bits7 = whole;
    bits7[14] = 7;  // the bit count
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"no header", cut(3), "i.ico: truncated: no bitmap header"},
        {"header cut", cut(30), "i.ico: truncated: 30 of 40 bytes of bitmap header"},
        {"odd height", dib(odd), "i.ico: invalid icon bitmap height 3"},
        {"height 1: no colour rows", dib(zero), "i.ico: invalid icon bitmap height 1"},
        {"bit count 7", bits7, "i.ico: unsupported bit count 7"},
        // Four palette entries follow the header, then two rows of 4 bytes, the last
        // one's padding not needed.
        {"palette cut", cut(40 + 10), "i.ico: truncated: 10 of 16 bytes of palette"},
        {"colour rows cut", cut(40 + 16 + 4), "i.ico: truncated: 4 of 6 bytes of pixel data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorMessageOf([&] { decodeDib(c.bytes, "i.ico"); }), c.message);
    }
}

const std::vector<std::uint8_t> kRgba = dib({.width = 2, .height = 1, .top = {{0x80c80a14, 0x00ff0102}}});
const std::vector<Colour> kRgbaColours{makeColour(200, 10, 20), makeColour(255, 1, 2)};

TEST(IcoReader, FirstImageOfIconsAndCursors) {
    const std::vector<std::uint8_t> pal8 = dib({.width = 2, .height = 2, .bitCount = 8, .palette = kPalette,
                                                .top = {{3, 1}, {0, 2}}});
    const std::vector<std::uint8_t> png = test::pngRgb8(3, 2, [](int x, int y) { return 40 * x + 100 * y; });
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int width, height;
        std::vector<Colour> colours;
    } cases[] = {
        {"icon, 32 bits with alpha", ico({{2, 1, kRgba}}), 2, 1, kRgbaColours},
        {"icon, 8-bit palette", ico({{2, 2, pal8}}), 2, 2, {kP3, kP1, kP0, kP2}},
        {"cursor", ico({{2, 2, pal8}}, 2), 2, 2, {kP3, kP1, kP0, kP2}},
        {"two images: the first", ico({{2, 1, kRgba}, {2, 2, pal8}}), 2, 1, kRgbaColours},
        {"PNG image", ico({{3, 2, png}}), 3, 2,
         {makeColour(0, 99, 9), makeColour(40, 99, 9), makeColour(80, 99, 9), makeColour(100, 99, 9),
          makeColour(140, 99, 9), makeColour(180, 99, 9)}},
        // The image's own header tells its size, whatever the directory says.
        {"directory sides that differ", ico({{0, 0, kRgba}}), 2, 1, kRgbaColours},
    };
    for (const From from : {From::Memory, From::File})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + fromName(from));
            if (from == From::Memory) keep(c.name, c.file);
            Picture picture;
            ASSERT_EQ(errorMessageOf([&] { picture = read(from, c.file, "a.ico"); }), "<no error>");
            ASSERT_EQ(picture.width(), c.width);
            ASSERT_EQ(picture.height(), c.height);
            EXPECT_EQ(allColours(picture), c.colours);
        }
}

TEST(IcoReader, DirectoryEntry) {
    const std::vector<std::uint8_t> file = ico({{0, 0, kRgba}, {16, 32, kRgba}}, 2);
    const IcoEntry entry = parseIcoDirectory(file, file.size(), "a.cur");
    EXPECT_TRUE(entry.cursor);
    EXPECT_EQ(entry.width, 256);  // 0 means 256
    EXPECT_EQ(entry.height, 256);
    EXPECT_EQ(entry.offset, 6u + 2 * 16);
    EXPECT_EQ(entry.size, kRgba.size());
    EXPECT_FALSE(parseIcoDirectory(ico({{16, 32, kRgba}}), file.size(), "a.ico").cursor);
}

// `file` with the little-endian word at `at` set to `value`.
std::vector<std::uint8_t> with32(std::vector<std::uint8_t> file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

TEST(IcoReader, RefusesWithAClearMessage) {
    const std::vector<std::uint8_t> good = ico({{2, 1, kRgba}});  // the image at 22, kRgba.size() bytes
    std::vector<std::uint8_t> large = good;
    large.resize(1024, 0);
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string message;
    } cases[] = {
        {"reserved not 0", with32(good, 0, 0x00010001), "a.ico: not a picture"},
        {"type 3", with32(good, 2, 0x00010003), "a.ico: not a picture"},
        {"no images", with32(good, 2, 0x00000001), "a.ico: invalid image count 0"},
        {"directory cut", with32(good, 2, 0x00050001), "a.ico: truncated: " + std::to_string(good.size() - 6) +
                                                           " of 80 bytes of icon directory"},
        {"image inside the directory", with32(good, 18, 10), "a.ico: invalid image offset 10"},
        {"image of 2 GB in a 1 KB file", with32(large, 14, 2000000000),
         "a.ico: truncated: 1002 of 2000000000 bytes of image data"},
        {"image past the end", with32(good, 18, 0xfffffff0),
         "a.ico: truncated: 0 of " + std::to_string(kRgba.size()) + " bytes of image data"},
        {"image of 0 bytes", with32(good, 14, 0), "a.ico: truncated: no bitmap header"},
        {"bitmap of the wrong height", with32(good, 22 + 8, 3), "a.ico: invalid icon bitmap height 3"},
    };
    for (const From from : {From::Memory, From::File})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + fromName(from));
            if (from == From::Memory) keep(c.name, c.file);
            const test::Thrown thrown = test::errorOf([&] { read(from, c.file, "a.ico"); });
            EXPECT_EQ(thrown.message, c.message);
            EXPECT_NE(thrown.kind, ErrorKind::plain);
        }
}

// However a small icon is cut, it is refused as truncated, the same way from memory
// and from a file.
TEST(IcoReader, EveryCutRefused) {
    const std::vector<std::vector<std::uint8_t>> files{
        ico({{2, 1, kRgba}}),
        ico({{3, 2, test::pngRgb8(3, 2, [](int x, int) { return x; })}}, 2)};
    for (const auto& file : files)
        for (std::size_t n = 0; n < file.size(); ++n) {
            SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
            const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            const test::Thrown thrown = test::errorOf([&] { decodeIco(cut, "a.ico"); });
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << thrown.message;
            EXPECT_EQ(errorMessageOf([&] { read(From::File, cut, "a.ico"); }), thrown.message);
        }
}

TEST(IcoReader, LooksLikeIco) {
    const struct {
        std::vector<std::uint8_t> head;
        bool icon;
    } cases[] = {
        {{0, 0, 1, 0, 1, 0}, true},   {{0, 0, 2, 0, 3, 0}, true},  {{0, 0, 1, 0, 0, 1}, true},
        {{0, 0, 1, 0, 0, 0}, false},  {{0, 0, 3, 0, 1, 0}, false}, {{1, 0, 1, 0, 1, 0}, false},
        {{0, 0, 1, 1, 1, 0}, false},  {{0, 0, 1, 0, 1}, false},    {{'B', 'M', 1, 0, 1, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeIco(c.head), c.icon) << ::testing::PrintToString(c.head);
}

}  // namespace
}  // namespace morvane
