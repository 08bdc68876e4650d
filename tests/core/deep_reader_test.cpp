// Full-depth samples from the readers: 16-bit PNG and netpbm samples exactly as stored,
// and every lower depth (PNG's 1- to 4-bit grey, netpbm maxvals, 5-bit channels of
// TGA and BMP pixels) scaled exactly to 16 bits, round(v · 65535 / max).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/picture.h"
#include "core/pictures/readers/picture_loader.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kW = 29;
constexpr int kH = 11;

// The stored value of the red (or grey) channel of pixel (x, y), 0 ... max, spread over
// the whole range.
unsigned storedAt(int x, int y, unsigned max) {
    return static_cast<unsigned>((std::uint64_t{static_cast<unsigned>(x * kH + y)} * 7919u) % (max + 1u));
}

std::uint16_t exact(unsigned v, unsigned max) {
    return static_cast<std::uint16_t>((2ull * v * 65535 + max) / (2ull * max));
}

void putBe16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A PNG of `channels` samples a pixel (colour type 0 or 2) at `depth` bits: the first
// channel stored, the others its complement.
Bytes png(int depth, int colourType) {
    const unsigned max = (1u << depth) - 1;
    const int channels = colourType == 2 ? 3 : 1;
    Bytes rows;
    for (int y = 0; y < kH; ++y) {
        rows.push_back(0);
        unsigned bits = 0;
        int held = 0;
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < channels; ++k) {
                const unsigned v = k == 0 ? storedAt(x, y, max) : max - storedAt(x, y, max);
                if (depth == 16) {
                    putBe16(rows, v);
                    continue;
                }
                bits = bits << depth | v;
                held += depth;
                if (held == 8) {
                    rows.push_back(static_cast<std::uint8_t>(bits));
                    bits = 0;
                    held = 0;
                }
            }
        if (held > 0) rows.push_back(static_cast<std::uint8_t>(bits << (8 - held)));
    }
    return test::pngFile(kW, kH, depth, colourType, test::zlibStored(rows));
}

// A raw netpbm grey (5) or colour (6) map of maxval `max`.
Bytes pnm(int format, unsigned max) {
    std::string header = "P";
    header += std::to_string(format) + ' ' + std::to_string(kW) + ' ' + std::to_string(kH) + ' ';
    header += std::to_string(max) + '\n';
    Bytes b(header.begin(), header.end());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < (format == 6 ? 3 : 1); ++k) {
                const unsigned v = k == 0 ? storedAt(x, y, max) : max - storedAt(x, y, max);
                if (max > 255)
                    putBe16(b, v);
                else
                    b.push_back(static_cast<std::uint8_t>(v));
            }
    return b;
}

// 15-bit TGA pixels, x RRRRR GGGGG BBBBB, uncompressed or (type 10) as raw packets.
Bytes tga15(bool rle) {
    Bytes b{0, 0, static_cast<std::uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    test::putLe16(b, kW);
    test::putLe16(b, kH);
    b.push_back(15);
    b.push_back(0x20);
    for (int y = 0; y < kH; ++y) {
        if (rle) b.push_back(static_cast<std::uint8_t>(kW - 1));
        for (int x = 0; x < kW; ++x) test::putLe16(b, storedAt(x, y, 31) << 10 | 0x3ff);
    }
    return b;
}

// A 16-bit BMP of the default 5-5-5 layout.
Bytes bmp16() {
    std::vector<std::vector<std::uint32_t>> rows(kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) rows[static_cast<std::size_t>(y)].push_back(storedAt(x, y, 31) << 10 | 0x21);
    const Bytes pixels = test::bmpRows(16, rows);
    Bytes b{'B', 'M'};
    test::putLe32(b, static_cast<std::uint32_t>(54 + pixels.size()));
    test::putLe32(b, 0);
    test::putLe32(b, 54);
    test::putLe32(b, 40);
    test::putLe32(b, kW);
    test::putLe32(b, kH);
    test::putLe16(b, 1);
    test::putLe16(b, 16);
    for (int i = 0; i < 6; ++i) test::putLe32(b, 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

struct Case {
    const char* name;
    Bytes bytes;
    unsigned max;  // of the stored red
};

std::vector<Case> cases() {
    return {
        {"grey16.png", png(16, 0), 65535}, {"rgb16.png", png(16, 2), 65535}, {"grey1.png", png(1, 0), 1},
        {"grey2.png", png(2, 0), 3},       {"grey4.png", png(4, 0), 15},     {"grey8.png", png(8, 0), 255},
        {"rgb8.png", png(8, 2), 255},      {"p5-65535.pgm", pnm(5, 65535), 65535},
        {"p6-65535.ppm", pnm(6, 65535), 65535}, {"p6-1000.ppm", pnm(6, 1000), 1000},
        {"p5-300.pgm", pnm(5, 300), 300},  {"p5-100.pgm", pnm(5, 100), 100}, {"p6-7.ppm", pnm(6, 7), 7},
        {"p6-255.ppm", pnm(6, 255), 255},  {"a.tga", tga15(false), 31},      {"rle.tga", tga15(true), 31},
        {"a.bmp", bmp16(), 31},
    };
}

TEST(DeepReaders, FullDepthSamplesAreTheStoredOnesScaledExactly) {
    const test::TempDir dir;
    for (const Case& c : cases()) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        for (const bool colours : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << ", colours " << colours);
            const Picture picture = LoadPicture(path, {true, colours});
            ASSERT_EQ(picture.width(), kW);
            std::vector<std::uint16_t> row(kW);
            for (int y = 0; y < kH; ++y) {
                // From the second column on, so that an offset is applied.
                picture.readDeepRow(y, 1, kW - 1, row.data());
                std::vector<Colour> colour(kW);
                picture.readRow(y, 0, kW, colour.data());
                for (int x = 1; x < kW; ++x) {
                    const unsigned v = storedAt(x, y, c.max);
                    ASSERT_EQ(row[static_cast<std::size_t>(x - 1)], exact(v, c.max)) << x << ", " << y;
                    ASSERT_EQ(colour[static_cast<std::size_t>(x)] & 0xff, scaleToByte(v, c.max)) << x << ", " << y;
                }
            }
        }
    }
}

TEST(DeepReaders, WithoutFullDepthSixteenBitSamplesAreHeldAtEightBits) {
    // The default run keeps what it kept before: readDeepRow then only widens the bytes.
    const test::TempDir dir;
    const std::string path = dir.file("rgb16.png");
    ASSERT_TRUE(test::writeFile(path, png(16, 2)));
    const Picture picture = LoadPicture(path, {false, false});
    std::vector<std::uint16_t> row(kW);
    picture.readDeepRow(0, 0, kW, row.data());
    for (int x = 0; x < kW; ++x)
        EXPECT_EQ(row[static_cast<std::size_t>(x)], round16to8(storedAt(x, 0, 65535)) * 257) << x;
}

}  // namespace
}  // namespace morvane
