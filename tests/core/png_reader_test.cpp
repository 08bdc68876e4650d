// The PNG reader on small files written by libpng itself or assembled chunk by chunk:
// the samples of every colour type and bit depth (the scaling at the edges, tRNS,
// alpha and gamma leaving them alone), Adam7 against the same picture stored plainly,
// and the refusals: every cut of a file, damaged chunks and zlib data, huge claims.
// Every file is read from disk and from memory, which must agree.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "core/base/error.h"
#include "core/pictures/readers/png_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG for libpng to write. samples holds every sample of every pixel, rows from the
// top, at the file's depth (palette pictures: the indices).
struct PngFile {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette{};
    std::vector<png_byte> paletteAlpha{};  // tRNS of a palette picture
    std::optional<png_color_16> key{};     // tRNS of a grey or colour picture
    bool gammaAndSbit = false;             // a gAMA chunk (0.2) and an sBIT of 3 bits
    int compressionLevel = -1;             // zlib's; -1: libpng's default
    std::size_t idatBytes = 0;             // the size of each IDAT chunk; 0: libpng's
    std::vector<std::uint32_t> samples{};
};

// Samples per pixel as libpng wants them in a row. Palette pictures share the default with grey
// ones, since a pixel stores one index and its tRNS alpha lives outside the rows.
unsigned channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// Row y as the file stores it: samples packed from the most significant bit, or one
// byte each, or two bytes most significant first.
Bytes packRow(const PngFile& f, std::uint32_t y) {
    const std::size_t n = std::size_t{f.width} * channelsOf(f.colourType);
    const auto depth = static_cast<std::size_t>(f.bitDepth);
    // Rounded up to whole bytes: five 1-bit samples take (5 + 7) / 8 = 1 byte. The row starts as
    // zeros because narrow samples are ORed in, and the unused low bits of the last byte stay
    // zero.
    Bytes row((n * depth + 7) / 8, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = f.samples.at(y * n + i);
        if (depth == 16) {
            row[2 * i] = static_cast<std::uint8_t>(v >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(v);
        } else if (depth == 8) {
            row[i] = static_cast<std::uint8_t>(v);
        } else {
            const std::size_t bit = i * depth;
            // The first sample goes to the highest bits. At depth 2, sample 1 starts at bit 2 and
            // is shifted by 8 - 2 - 2 = 4, so a value of 3 sets 0x30. A value wider than the depth
            // would spill into its neighbour, so samples must stay below 2^depth.
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
        }
    }
    return row;
}

void appendBytes(png_structp png, png_bytep data, std::size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Passed explicitly because a null flush function makes libpng use its default, which treats the
// I/O pointer as a FILE; here it points to a vector.
void noFlush(png_structp) {}

// libpng jumps back here on an error: nothing with a destructor lives in this frame.
bool writeWithLibpng(const PngFile& f, png_bytepp rows, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    // Indices past the palette are written on purpose.
    png_set_check_for_invalid_index(png, 0);
    if (f.compressionLevel >= 0) png_set_compression_level(png, f.compressionLevel);
    if (f.idatBytes > 0) png_set_compression_buffer_size(png, f.idatBytes);
    png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty())
        png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
    // The two forms of tRNS: one alpha byte per palette entry, possibly for fewer entries than the
    // palette has, or below one key colour for a picture without a palette. The key only marks
    // matching pixels as transparent; it does not alter stored samples.
    if (!f.paletteAlpha.empty())
        png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()),
                     nullptr);
    if (f.key) png_set_tRNS(png, info, nullptr, 0, &*f.key);
    if (f.gammaAndSbit) {
        png_set_gAMA(png, info, 0.2);
        png_color_8 bits{3, 3, 3, 3, 3};
        png_set_sBIT(png, info, &bits);
    }
    png_write_info(png, info);
    // png_write_image goes through the Adam7 passes itself, so the same full rows serve for plain
    // and interlaced files.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

Bytes writePng(const PngFile& f) {
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < f.height; ++y) rows.push_back(packRow(f, y));
    // rows owns the bytes and libpng gets only pointers into them, so both vectors stay in this
    // frame, outside the one libpng jumps back to, and are destroyed normally even after an error.
    for (Bytes& row : rows) pointers.push_back(row.data());
    Bytes out;
    if (!writeWithLibpng(f, pointers.data(), &out))
        ADD_FAILURE() << "libpng did not write the fixture";
    return out;
}

// --- Files assembled chunk by chunk.

void setBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The CRC of the chunk whose length field is at `at` is made right again.
void fixCrc(Bytes& png, std::size_t at) {
    // The CRC covers the four type bytes and the data but not the length field, hence the start at
    // + 4 and length + 4 bytes. It is stored right after the data, at + 8 + length. The length
    // field must already be right, since it decides both.
    const std::uint32_t length = be32(png.data() + at);
    const uLong crc = crc32(0, png.data() + at + 4, length + 4);
    setBe32(png.data() + at + 8 + length, static_cast<std::uint32_t>(crc));
}

Bytes chunk(const char* type, const Bytes& data) {
    // Twelve bytes frame the data: length, type and CRC, four each. The length is written before
    // fixCrc, which reads it, and empty data is skipped because its pointer may be null.
    Bytes c(12 + data.size());
    setBe32(c.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(c.data() + 4, type, 4);
    if (!data.empty()) std::memcpy(c.data() + 8, data.data(), data.size());
    fixCrc(c, 0);
    return c;
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colourType, bool adam7 = false) {
    // Bytes 10 and 11, the compression and filter methods, stay 0, the one value PNG defines for
    // each. Nothing is checked, so a test can claim sides or types that the image data does not
    // back.
    Bytes data(13, 0);
    setBe32(data.data(), w);
    setBe32(data.data() + 4, h);
    data[8] = static_cast<std::uint8_t>(depth);
    data[9] = static_cast<std::uint8_t>(colourType);
    data[12] = adam7 ? 1 : 0;
    return chunk("IHDR", data);
}

Bytes zlibOf(const Bytes& raw, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Only the signature is added; chunks are joined in the order given, so a test can leave out,
// misplace or invent them.
Bytes pngOf(const std::vector<Bytes>& chunks) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes& c : chunks) png.insert(png.end(), c.begin(), c.end());
    return png;
}

// The offset of the length field of the first (or last) chunk of that type.
std::size_t chunkAt(const Bytes& png, const char* type, bool last = false) {
    // 0 can stand for not found because the signature occupies offsets 0 to 7. Each step passes
    // the 12 framing bytes and the data; the walk relies on the length fields, so it is used on
    // whole files.
    std::size_t found = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = be32(png.data() + at);
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
            found = at;
            if (!last) return at;
        }
        at += 12 + length;
    }
    EXPECT_NE(found, 0u) << "no " << type << " chunk";
    return found;
}

// --- Reading.

using test::Outcome;
using test::outcomeOf;

// The file read from disk, after checking that the same bytes read from memory give
// the same outcome.
Outcome readBoth(const Bytes& bytes, const std::string& name = "t.png") {
    const Outcome fromFile = outcomeOf([&] { return test::readAsFile(bytes, name, readPng); });
    const Outcome fromMemory = outcomeOf([&] { return decodePng(bytes, name); });
    // The message is compared as well as the colours, so a test that checks the returned outcome
    // has covered both ways of reading. The colours are compared as a bool to keep a mismatch from
    // printing whole pictures.
    EXPECT_EQ(fromMemory.error, fromFile.error) << "file and memory differ";
    EXPECT_TRUE(fromMemory.colours == fromFile.colours) << "file and memory differ";
    return fromFile;
}

Colour grey(int v) { return makeColour(v, v, v); }

// --- The samples of each colour type and depth.

struct SampleCase {
    const char* name;
    PngFile file;  // one row
    std::vector<Colour> expected;
};

// gtest finds this through the argument's namespace and prints the case name in place of the raw
// bytes of the parameter.
void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

PngFile oneRow(int colourType, int depth, std::vector<std::uint32_t> samples) {
    PngFile f;
    f.colourType = colourType;
    f.bitDepth = depth;
    f.width = static_cast<std::uint32_t>(samples.size() / channelsOf(colourType));
    f.samples = std::move(samples);
    return f;
}

PngFile withKey(PngFile f, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t grey) {
    // The leading 0 is the palette index, which is not used for these types. Grey pictures read
    // the last member, colour pictures the three in the middle.
    f.key = png_color_16{0, r, g, b, grey};
    return f;
}

PngFile withGamma(PngFile f) {
    f.gammaAndSbit = true;
    return f;
}

PngFile withPalette(PngFile f, std::vector<png_color> palette, std::vector<png_byte> alpha = {}) {
    f.palette = std::move(palette);
    f.paletteAlpha = std::move(alpha);
    return f;
}

const std::vector<png_color> kPalette4 = {{9, 8, 7}, {250, 1, 2}, {3, 200, 4}, {60, 70, 80}};

// Expected values are the sample times 255 / (2^depth - 1): a step is 85 at 2 bits and 17 at 4
// bits, so 7 gives 119. In the key and alpha cases the pixel that would be transparent still has
// its stored colour, as in GreyAlpha8, where 200 with alpha 0 stays 200. One-row files keep the
// width equal to the number of expected colours.
const SampleCase kSampleCases[] = {
    {"Grey1",
     oneRow(PNG_COLOR_TYPE_GRAY, 1, {0, 1, 1, 0}),
     {grey(0), grey(255), grey(255), grey(0)}},
    {"Grey2",
     oneRow(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}),
     {grey(0), grey(85), grey(170), grey(255)}},
    {"Grey4",
     oneRow(PNG_COLOR_TYPE_GRAY, 4, {0, 1, 7, 8, 14, 15}),
     {grey(0), grey(17), grey(119), grey(136), grey(238), grey(255)}},
    {"Grey8",
     oneRow(PNG_COLOR_TYPE_GRAY, 8, {0, 1, 128, 255}),
     {grey(0), grey(1), grey(128), grey(255)}},
    // round(v / 257): 128 and 386 lie just below a half, 129 just above; the top byte
    // alone would give 0 for 129 and 1 for 386.
    {"Grey16",
     oneRow(PNG_COLOR_TYPE_GRAY, 16, {0, 128, 129, 386, 32767, 32896, 65535}),
     {grey(0), grey(0), grey(1), grey(2), grey(127), grey(128), grey(255)}},
    {"Grey8KeyOnAPixel",
     withKey(oneRow(PNG_COLOR_TYPE_GRAY, 8, {100, 101}), 0, 0, 0, 100),
     {grey(100), grey(101)}},
    {"Grey2KeyOnAPixel",
     withKey(oneRow(PNG_COLOR_TYPE_GRAY, 2, {1, 2}), 0, 0, 0, 1),
     {grey(85), grey(170)}},
    {"Grey16KeyOnAPixel",
     withKey(oneRow(PNG_COLOR_TYPE_GRAY, 16, {32896}), 0, 0, 0, 32896),
     {grey(128)}},
    {"GreyAlpha8", oneRow(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 0, 5, 255}), {grey(200), grey(5)}},
    {"GreyAlpha16",
     oneRow(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {32896, 0, 65535, 65535}),
     {grey(128), grey(255)}},
    {"Rgb8",
     oneRow(PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 255, 0, 128}),
     {makeColour(10, 20, 30), makeColour(255, 0, 128)}},
    {"Rgb8KeyOnAPixel",
     withKey(oneRow(PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 11, 20, 30}), 10, 20, 30, 0),
     {makeColour(10, 20, 30), makeColour(11, 20, 30)}},
    {"Rgb8GammaAndSbit",
     withGamma(oneRow(PNG_COLOR_TYPE_RGB, 8, {10, 20, 30})),
     {makeColour(10, 20, 30)}},
    {"Rgb16",
     oneRow(PNG_COLOR_TYPE_RGB, 16, {65535, 32896, 129, 0, 386, 32767}),
     {makeColour(255, 128, 1), makeColour(0, 2, 127)}},
    {"Rgba8AlphaZeroKeepsItsColour",
     oneRow(PNG_COLOR_TYPE_RGB_ALPHA, 8, {77, 1, 2, 0, 3, 4, 5, 128}),
     {makeColour(77, 1, 2), makeColour(3, 4, 5)}},
    {"Rgba16AlphaZeroKeepsItsColour",
     oneRow(PNG_COLOR_TYPE_RGB_ALPHA, 16, {386, 0, 65535, 0}),
     {makeColour(2, 0, 255)}},
    {"Palette1",
     withPalette(oneRow(PNG_COLOR_TYPE_PALETTE, 1, {1, 0}), {{9, 8, 7}, {250, 1, 2}}),
     {makeColour(250, 1, 2), makeColour(9, 8, 7)}},
    {"Palette2",
     withPalette(oneRow(PNG_COLOR_TYPE_PALETTE, 2, {3, 2, 1, 0}), kPalette4),
     {makeColour(60, 70, 80), makeColour(3, 200, 4), makeColour(250, 1, 2), makeColour(9, 8, 7)}},
    // Index 15 lies past the 3 entries: black.
    {"Palette4IndexPastThePalette",
     withPalette(oneRow(PNG_COLOR_TYPE_PALETTE, 4, {2, 0, 15}),
                 {{9, 8, 7}, {250, 1, 2}, {3, 200, 4}}),
     {makeColour(3, 200, 4), makeColour(9, 8, 7), 0}},
    {"Palette8WithTrns",
     withPalette(oneRow(PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 3, 200}), kPalette4, {0, 128}),
     {makeColour(9, 8, 7), makeColour(250, 1, 2), makeColour(60, 70, 80), 0}},
};

class PngSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(PngSamples, AreTheStoredValuesScaledTo8Bits) {
    const SampleCase& c = GetParam();
    const Bytes bytes = writePng(c.file);
    test::keepAsSeed("png", std::string(c.name) + ".png", bytes);
    const Outcome o = readBoth(bytes);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.width, static_cast<int>(c.expected.size()));
    EXPECT_EQ(o.height, 1);
    EXPECT_EQ(o.colours, c.expected);
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngSamples, ::testing::ValuesIn(kSampleCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Adam7: the seven passes' reduced rows land where they belong.

struct Format {
    const char* name;
    int colourType;
    int bitDepth;
};

// Together they have samples narrower than a byte, of one byte and of two, and one to four
// channels, which changes how a pass's reduced row is laid out in bytes.
const Format kFormats[] = {
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1},       {"Grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16},     {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2}, {"Palette8", PNG_COLOR_TYPE_PALETTE, 8},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8},         {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

void PrintTo(const Format& f, std::ostream* out) { *out << f.name; }

// Sides below, at and past an 8 × 8 block, so that passes are empty, partial and whole.
const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{1, 1}, {2, 3},  {5, 1},
                                                          {8, 8}, {9, 17}, {33, 2}};

// A picture whose every sample differs from its neighbours'.
PngFile patterned(const Format& format, std::uint32_t w, std::uint32_t h, bool interlaced) {
    PngFile f;
    f.width = w;
    f.height = h;
    f.colourType = format.colourType;
    f.bitDepth = format.bitDepth;
    f.interlaced = interlaced;
    // The number of distinct sample values. Palettes stop at 16 entries even at 8 bits, and the
    // modulo below keeps each index inside the palette, as expectedColour looks it up without a
    // bounds check. The largest red, 16 · 15 + 5 = 245, still fits in a byte.
    const std::uint32_t values = format.colourType == PNG_COLOR_TYPE_PALETTE
                                     ? std::min(1u << format.bitDepth, 16u)
                                     : 1u << format.bitDepth;
    if (format.colourType == PNG_COLOR_TYPE_PALETTE)
        for (std::uint32_t i = 0; i < values; ++i)
            f.palette.push_back(png_color{static_cast<png_byte>(16 * i + 5),
                                          static_cast<png_byte>(i),
                                          static_cast<png_byte>(255 - i)});
    const unsigned channels = channelsOf(format.colourType);
    // The value depends on position and channel alone, so a plain and an interlaced fixture of one
    // format and size hold the same samples. They are stored in row order in both; libpng does the
    // interlacing.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned k = 0; k < channels; ++k)
                f.samples.push_back((x * 7919 + y * 104729 + k * 31 + x * y * 13) % values);
    return f;
}

// The colour a pixel must have, worked out in floating point from the samples.
Colour expectedColour(const PngFile& f, std::uint32_t x, std::uint32_t y) {
    const unsigned channels = channelsOf(f.colourType);
    const std::uint32_t* s = &f.samples[(std::size_t{y} * f.width + x) * channels];
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
        const png_color& e = f.palette[s[0]];
        return makeColour(e.red, e.green, e.blue);
    }
    // At 16 bits max is 65535, so 129 gives 129 · 255 / 65535 = 0.502 and rounds to 1. Computing
    // it this way keeps the expectation independent of the reader's own arithmetic.
    const double max = std::pow(2.0, f.bitDepth) - 1;
    const auto scaled = [max](std::uint32_t v) {
        return static_cast<int>(std::lround(v * 255.0 / max));
    };
    // Alpha, the last of two or four samples, is not looked at: four channels use the first three,
    // two channels the first.
    if (channels >= 3) return makeColour(scaled(s[0]), scaled(s[1]), scaled(s[2]));
    return grey(scaled(s[0]));
}

class PngInterlace : public ::testing::TestWithParam<Format> {};

TEST_P(PngInterlace, GivesTheSamePictureAsTheRowsStoredPlainly) {
    const Format& format = GetParam();
    for (const auto& [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + " × " + std::to_string(h));
        const PngFile plain = patterned(format, w, h, false);
        std::vector<Colour> expected;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) expected.push_back(expectedColour(plain, x, y));
        const Bytes plainBytes = writePng(plain);
        const Bytes adam7Bytes = writePng(patterned(format, w, h, true));
        test::keepAsSeed("png",
                         std::string("adam7-") + format.name + "-" + std::to_string(w) + "x" +
                             std::to_string(h) + ".png",
                         adam7Bytes);
        const Outcome fromPlain = readBoth(plainBytes);
        const Outcome fromAdam7 = readBoth(adam7Bytes);
        ASSERT_EQ(fromPlain.error, "");
        ASSERT_EQ(fromAdam7.error, "");
        EXPECT_EQ(fromPlain.colours, expected);
        EXPECT_EQ(fromAdam7.colours, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PngInterlace, ::testing::ValuesIn(kFormats),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Cut files.

// A 20 × 4 grey picture in several IDAT chunks, plain or interlaced.
Bytes smallPng(bool interlaced) {
    PngFile f = patterned(Format{"Grey8", PNG_COLOR_TYPE_GRAY, 8}, 20, 4, interlaced);
    // Level 0 stores the samples uncompressed, so the bytes of the file follow its rows and a cut
    // falls at a foreseeable place. The plain picture has 4 · 21 = 84 bytes of filter types and
    // samples, spread over chunks of at most 16 bytes.
    f.compressionLevel = 0;
    f.idatBytes = 16;
    return writePng(f);
}

TEST(PngTruncated, EveryCutOfAFileIsRefused) {
    for (const bool interlaced : {false, true}) {
        const Bytes whole = smallPng(interlaced);
        test::keepAsSeed("png", interlaced ? "cut-adam7.png" : "cut.png", whole);
        ASSERT_EQ(readBoth(whole).error, "");
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE((interlaced ? "interlaced, " : "") + std::to_string(size) + " bytes");
            const std::string error =
                readBoth(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)))
                    .error;
            // With no bytes at all nothing points to PNG; one to seven bytes are a signature that
            // breaks off; from eight on the wording depends on where the cut lies, so only the
            // start of the message is compared.
            if (size == 0)
                EXPECT_EQ(error, "t.png: not a PNG file");
            else if (size < 8)
                EXPECT_EQ(error, "t.png: truncated: the data ends inside the signature");
            else
                EXPECT_EQ(error.rfind("t.png: truncated: the data ends ", 0), 0u) << error;
        }
    }
}

TEST(PngTruncated, SaysWhereTheDataEnds) {
    const Bytes plain = smallPng(false);
    const Bytes adam7 = smallPng(true);
    ASSERT_GE(chunkAt(plain, "IDAT", true), chunkAt(plain, "IDAT") + 16) << "one IDAT chunk only";
    // 64 rows of 1 + 100 bytes stored in one deflate block of one IDAT chunk, far less
    // than the block of image data libpng asks for at once: row k starts 2 + 5 bytes
    // (the zlib header, the block's) and 101 k bytes into the chunk's data.
    PngFile tall = patterned(Format{"Grey8", PNG_COLOR_TYPE_GRAY, 8}, 100, 64, false);
    tall.compressionLevel = 0;
    tall.idatBytes = std::size_t{1} << 16;
    const Bytes oneChunk = writePng(tall);
    ASSERT_EQ(chunkAt(oneChunk, "IDAT"), chunkAt(oneChunk, "IDAT", true));
    // The 8 skips the chunk's length and type; 40 rows of 101 bytes then come to 4040, so row 41
    // begins 4055 bytes after the chunk's start. A cut there leaves row 40 whole and row 41
    // without a byte, and the message still names row 41.
    const std::size_t row41 = chunkAt(oneChunk, "IDAT") + 8 + 2 + 5 + 40 * 101;
    // The + 10 cuts fall 8 bytes of chunk header and 2 bytes of data into a chunk; in the first
    // IDAT these two are just the zlib header, so no byte of row 1 has arrived. Files are held by
    // reference and must outlive the table.
    const struct {
        const Bytes& file;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {plain, chunkAt(plain, "IHDR") + 10,
         "t.png: truncated: the data ends before the picture data"},
        {plain, chunkAt(plain, "IDAT") + 10, "t.png: truncated: the data ends inside row 1 of 4"},
        {plain, chunkAt(plain, "IDAT", true) + 10,
         "t.png: truncated: the data ends inside row 4 of 4"},
        {oneChunk, row41 + 50, "t.png: truncated: the data ends inside row 41 of 64"},
        {oneChunk, row41, "t.png: truncated: the data ends inside row 41 of 64"},
        // Rows of the picture, whichever pass they come in: pass 1 holds row 1, pass 7
        // (the last) rows 2 and 4.
        {adam7, chunkAt(adam7, "IDAT") + 10, "t.png: truncated: the data ends inside row 1 of 4"},
        {adam7, chunkAt(adam7, "IDAT", true) + 10,
         "t.png: truncated: the data ends inside row 4 of 4"},
        {plain, plain.size() - 2,
         "t.png: truncated: the data ends after the picture data, before the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(
            readBoth(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.size)))
                .error,
            c.expected);
    }
}

// --- Damaged files.

TEST(PngDamaged, CrcAndZlibErrorsAreRefused) {
    PngFile f = patterned(Format{"Rgb8", PNG_COLOR_TYPE_RGB, 8}, 6, 5, false);
    f.gammaAndSbit = true;
    const Bytes good = writePng(f);
    ASSERT_EQ(readBoth(good).error, "");
    const std::size_t idat = chunkAt(good, "IDAT");
    const std::size_t idatEnd = chunkAt(good, "IDAT", true);
    ASSERT_EQ(idat, idatEnd) << "the fixture must hold one IDAT chunk";
    // The distance to IEND less the 12 framing bytes is the data length, which holds because the
    // single IDAT is directly followed by IEND.
    const std::size_t idatLength = chunkAt(good, "IEND") - idat - 12;

    const auto flipped = [&](std::size_t at, bool fix, std::size_t chunkStart) {
        // One bit is flipped. Without the fix the chunk's CRC no longer matches; with it the chunk
        // passes that check and the damage reaches zlib. chunkStart is used only in the second
        // case.
        Bytes bad = good;
        bad[at] ^= 0x40;
        if (fix) fixCrc(bad, chunkStart);
        return bad;
    };
    // Offsets in the IDAT chunk: + 8 is the first zlib byte, whose flipped bit changes the 16-bit
    // header by 16384; that is no multiple of 31, so the header's divisibility check fails. + 8 +
    // length - 1 is the last byte of the zlib checksum, and four further on is the last byte of
    // the CRC.
    const struct {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"a CRC of the image data", flipped(idat + 8 + idatLength + 3, false, 0),
         "t.png: damaged PNG file: IDAT: CRC error"},
        {"a CRC of an ancillary chunk", flipped(chunkAt(good, "gAMA") + 8, false, 0),
         "t.png: damaged PNG file: gAMA: CRC error"},
        {"the zlib header", flipped(idat + 8, true, idat),
         "t.png: damaged PNG file: IDAT: incorrect header check"},
        {"the zlib checksum", flipped(idat + 8 + idatLength - 1, true, idat),
         "t.png: damaged PNG file: IDAT: incorrect data check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::keepAsSeed("png", std::string("damaged-") + std::to_string(&c - cases) + ".png",
                         c.file);
        EXPECT_EQ(readBoth(c.file).error, c.expected);
    }
}

TEST(PngDamaged, ImageDataThatDoesNotFitThePictureIsRefused) {
    // A 4 × 3 grey picture: rows of a filter byte and 4 samples.
    const Bytes row{0, 1, 2, 3, 4};
    const auto rows = [&row](int n) {
        Bytes raw;
        for (int i = 0; i < n; ++i) raw.insert(raw.end(), row.begin(), row.end());
        return raw;
    };
    const auto file = [](const Bytes& raw) {
        return pngOf(
            {ihdr(4, 3, 8, PNG_COLOR_TYPE_GRAY), chunk("IDAT", zlibOf(raw)), chunk("IEND", {})});
    };
    Bytes badFilter = rows(3);
    // With five bytes to a row, index 5 is the filter byte of row 2. PNG defines types 0 to 4, so
    // 9 does not exist; the zlib data is made afterwards and stays valid.
    badFilter[5] = 9;
    // The wording after the reader's prefix is libpng's, so a version that rewords it would fail
    // here. One row too many is refused like one too few. ZZZZ counts as critical because its
    // first letter is upper case.
    const struct {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"fewer rows", file(rows(2)), "t.png: damaged PNG file: Not enough image data"},
        {"more rows", file(rows(4)), "t.png: damaged PNG file: IDAT: Too much image data"},
        {"a filter type that does not exist", file(badFilter),
         "t.png: damaged PNG file: bad adaptive filter value"},
        {"no image data", pngOf({ihdr(4, 3, 8, PNG_COLOR_TYPE_GRAY), chunk("IEND", {})}),
         "t.png: damaged PNG file: IEND: out of place"},
        {"a palette picture without a palette",
         pngOf({ihdr(4, 3, 8, PNG_COLOR_TYPE_PALETTE), chunk("IDAT", zlibOf(rows(3))),
                chunk("IEND", {})}),
         "t.png: damaged PNG file: IDAT: Missing PLTE before IDAT"},
        {"an unknown critical chunk",
         pngOf({ihdr(4, 3, 8, PNG_COLOR_TYPE_GRAY), chunk("ZZZZ", {1}),
                chunk("IDAT", zlibOf(rows(3))), chunk("IEND", {})}),
         "t.png: damaged PNG file: ZZZZ: unhandled critical chunk"},
    };
    ASSERT_EQ(readBoth(file(rows(3))).error, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readBoth(c.file).error, c.expected);
    }
}

TEST(PngDamaged, OddAncillaryChunksNeitherStopNorChangeTheSamples) {
    // A tRNS of the wrong length and a gAMA after the image data, which libpng warns
    // about: the picture is read, and nothing reaches standard error.
    const Bytes raw{0, 10, 20, 30, 40};
    // tRNS of a grey picture needs two bytes and has one; gAMA belongs before the image data. Both
    // are ancillary, so the samples do not depend on them.
    const Bytes odd =
        pngOf({ihdr(4, 1, 8, PNG_COLOR_TYPE_GRAY), chunk("tRNS", {7}), chunk("IDAT", zlibOf(raw)),
               chunk("gAMA", {0, 0, 0, 1}), chunk("IEND", {})});
    test::keepAsSeed("png", "odd-chunks.png", odd);
    ::testing::internal::CaptureStderr();
    const Outcome o = readBoth(odd);
    // Losing the last byte breaks off the IEND chunk's CRC, so the error path is also checked for
    // printing nothing. The capture ends before the expectations so that their own messages are
    // not swallowed.
    const Outcome damaged = readBoth(Bytes(odd.begin(), odd.end() - 1));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.colours, (std::vector<Colour>{grey(10), grey(20), grey(30), grey(40)}));
    EXPECT_NE(damaged.error, "");
    EXPECT_EQ(printed, "");
}

// --- What the header claims.

TEST(PngHeader, SidesAndSizesTheFileCannotBackAreRefusedFromTheHeader) {
    const auto claiming = [](std::uint32_t w, std::uint32_t h, int depth, int type) {
        return pngOf(
            {ihdr(w, h, depth, type), chunk("IDAT", zlibOf(Bytes(64, 0))), chunk("IEND", {})});
    };
    // The sides are the largest that pass the 16-bit limit, so the refusal has to come from the
    // size: 32767 · 32767 pixels of 8 bytes are over 8.5 billion bytes, claimed by a file with 64
    // zeros deflated.
    const Bytes huge = claiming(32767, 32767, 16, PNG_COLOR_TYPE_RGB_ALPHA);
    // When both sides are too large the width is reported, as the last case shows; its 2147483647
    // is the largest side the PNG format permits.
    const struct {
        Bytes file;
        std::string expected;
    } cases[] = {
        {huge, "t.png: picture too large: 32767 × 32767 from " +
                   std::to_string(zlibOf(Bytes(64, 0)).size()) + " bytes of data"},
        {claiming(40000, 1, 8, PNG_COLOR_TYPE_GRAY),
         "t.png: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        {claiming(1, 40000, 8, PNG_COLOR_TYPE_GRAY),
         "t.png: overflow: picture height 40000 does not fit in 16 bits (at most 32767)"},
        {claiming(2147483647, 2147483647, 8, PNG_COLOR_TYPE_GRAY),
         "t.png: overflow: picture width 2147483647 does not fit in 16 bits (at most 32767)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        test::keepAsSeed("png", "claim-" + std::to_string(&c - cases) + ".png", c.file);
        EXPECT_EQ(readBoth(c.file).error, c.expected);
    }
}

// An 8200 × 8200 grey picture (past the memory allocated whatever the file holds) of
// zeros needs 8200 · 8201 bytes inflated: at deflate's greatest expansion (1032:1),
// 65,160 bytes of image data at least.
constexpr std::uint32_t kZerosSide = 8200;

TEST(PngHeader, ImageDataThatCannotInflateToThePictureIsRefusedBeforeItsMemory) {
    const std::size_t inflated = std::size_t{kZerosSide} * (kZerosSide + 1);
    const Bytes whole = zlibOf(Bytes(inflated, 0), 9);
    ASSERT_LT(whole.size(), inflated / 1024) << "not near deflate's greatest expansion";
    // A stream of `zeros` deflated zeros, its end cut off.
    const auto cutStream = [](std::size_t zeros) {
        Bytes z = zlibOf(Bytes(zeros, 0), 9);
        // Eight bytes take away the 4-byte checksum and the end of the deflate data, so the stream
        // never reaches its end.
        z.resize(z.size() - 8);
        return z;
    };
    // Both more than 1/4096 of the picture's bytes, with the file's other chunks.
    const Bytes halfStream = cutStream(inflated / 2);
    // About 1 KB of deflated zeros. The case that uses it adds 67,248,200 / 2048 = 32,836 bytes of
    // text, which lifts the file's total size past that fraction (16,418 bytes); the refusal shows
    // that only IDAT data counts.
    const Bytes little = cutStream(1 << 20);
    const auto file = [](const Bytes& stream, bool adam7, const Bytes& padding = {}) {
        std::vector<Bytes> chunks{ihdr(kZerosSide, kZerosSide, 8, PNG_COLOR_TYPE_GRAY, adam7)};
        if (!padding.empty()) chunks.push_back(chunk("tEXt", padding));
        chunks.push_back(chunk("IDAT", stream));
        chunks.push_back(chunk("IEND", {}));
        return pngOf(chunks);
    };
    const Bytes complete = file(whole, false);
    const std::size_t half = complete.size() / 2;
    // imageData is the number the message must give: the IDAT bytes present in the file. For the
    // cut file that is less than the chunk's length field claims, so it is counted from the cut:
    // half, less the chunk's offset and its 8 header bytes.
    const struct {
        const char* what;
        Bytes file;
        std::size_t imageData;
    } cases[] = {
        {"a deflate stream cut short", file(halfStream, false), halfStream.size()},
        {"the same, interlaced", file(halfStream, true), halfStream.size()},
        {"a short stream padded with a text chunk",
         file(little, false, Bytes(inflated / 2048, 'x')), little.size()},
        {"a file cut inside its image data chunk",
         Bytes(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(half)),
         half - chunkAt(complete, "IDAT") - 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case, so the largest allocation read below belongs to this file. The 1 MiB
        // bound leaves room for the file's own bytes, some tens of kilobytes, but not for the 67
        // million of the picture.
        test::resetLargestAllocation();
        EXPECT_EQ(readBoth(c.file).error, "t.png: picture too large: 8200 × 8200 from " +
                                              std::to_string(c.imageData) + " bytes of data");
        // Nothing near the picture's size was allocated.
        EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
    }

    // The whole stream, near deflate's greatest expansion, is a picture.
    const Picture zeros = test::readAsFile(complete, "t.png", readPng);
    ASSERT_EQ(zeros.width(), static_cast<int>(kZerosSide));
    ASSERT_EQ(zeros.height(), static_cast<int>(kZerosSide));
    // The first and last rows stand for the picture; the last one shows that the stream was
    // inflated to its end.
    for (const int y : {0, static_cast<int>(kZerosSide) - 1}) {
        std::vector<Colour> row(kZerosSide);
        zeros.readRow(y, 0, static_cast<int>(kZerosSide), row.data());
        EXPECT_EQ(row, std::vector<Colour>(kZerosSide, grey(0))) << "row " << y;
    }
}

TEST(PngHeader, OtherFilesAreNotTakenForPng) {
    EXPECT_EQ(readBoth(Bytes{}).error, "t.png: not a PNG file");
    EXPECT_EQ(readBoth(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}).error,
              "t.png: not a PNG file");
    EXPECT_EQ(readBoth(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, 'X', 0, 0}).error,
              "t.png: not a PNG file");

    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    const auto head = [&](std::size_t n) {
        return std::span<const std::uint8_t>(signature.data(), n);
    };
    // looksLikePng needs at least four bytes and compares as many of the signature's eight as it
    // is given: four are enough, three are not, and a wrong seventh byte is refused although the
    // first four match.
    EXPECT_TRUE(looksLikePng(signature));
    EXPECT_TRUE(looksLikePng(head(8)));
    EXPECT_TRUE(looksLikePng(head(4)));
    EXPECT_FALSE(looksLikePng(head(3)));
    Bytes almost = signature;
    almost[6] = ' ';
    EXPECT_FALSE(looksLikePng(almost));
    EXPECT_FALSE(looksLikePng(Bytes{0xff, 0xd8, 0xff, 0xe0}));
}

TEST(PngHeader, MessagesNameTheFileAsGiven) {
    // The name goes into the message unchanged, with its space and without quotation marks.
    EXPECT_EQ(readBoth(Bytes{1, 2, 3}, "a b.png").error, "a b.png: not a PNG file");
    EXPECT_EQ(test::errorMessageOf([] { decodePng(Bytes{1, 2, 3}, ""); }), "'': not a PNG file");
}

}  // namespace
}  // namespace morvane
