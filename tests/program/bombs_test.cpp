// Hostile pictures, each a few bytes to a few KB: sides beyond what the run converts,
// sides within it but far beyond what the file holds, headers without pictures, files
// cut inside their pixel data, text that only carries a picture's name. Each is refused
// at once with one line naming the file, and no output file is made.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reds that do not repeat within a row, so that compressed formats hold real data.
int noise(int x, int y) { return (x * 37 + y * 91 + x * y * 13) % 256; }
std::uint32_t noiseColour(int x, int y) {
    return static_cast<std::uint32_t>(noise(x, y) | noise(y, x) << 8 | noise(x + 1, y) << 16);
}
int opaque(int, int) { return 255; }

void setLe16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void setLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    setLe16(b, at, v & 0xffff);
    setLe16(b, at + 2, v >> 16);
}
void putLe24(Bytes& b, std::uint32_t v) {
    morvane::test::putLe16(b, v & 0xffff);
    b.push_back(static_cast<std::uint8_t>(v >> 16));
}

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The file cut halfway between `start` and `end`, the bounds of its pixel data.
Bytes cutBetween(Bytes file, std::size_t start, std::size_t end) {
    if (start >= end || end > file.size()) throw std::logic_error("no pixel data there");
    file.resize((start + end) / 2);
    return file;
}

Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes z(size);
    if (compress2(z.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    z.resize(size);
    return z;
}

// 24-bit BMP, width at 18, height at 22, the pixels from 54.
Bytes bmpOfWidth(std::uint32_t width, std::uint32_t height) {
    Bytes b = morvane::test::bmp24(1, 1, noise);
    setLe32(b, 18, width);
    setLe32(b, 22, height);
    return b;
}

// An RLE8 BMP of one palette entry whose data ends the bitmap at once.
Bytes rleBmpOfWidth(std::uint32_t width) {
    Bytes b = morvane::test::bmp8(1, 1, {0x00102030}, [](int, int) { return 0; });
    setLe32(b, 18, width);
    setLe32(b, 30, 1);  // RLE8
    b.at(58) = 0;       // end of bitmap
    b.at(59) = 1;
    return b;
}

Bytes tiffOfWidth(std::uint32_t width) {
    Bytes b = morvane::test::tiffRgb8(2, 1, noise);
    setLe32(b, 8 + 2 + 8, width);  // the value of the directory's first entry, the width
    return b;
}

// The markers of a JPEG file up to its start of scan; returns the offset of the
// segment `marker`'s length field, or of the entropy-coded data after SOS.
std::size_t jpegSegment(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xff;) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == marker) return marker == 0xda ? at + 2 + length : at + 2;
        at += 2 + length;
    }
    throw std::logic_error("no such JPEG segment");
}

Bytes jpegClaiming(std::uint32_t side) {
    Bytes b = morvane::test::jpegGrey(16, 16, noise, 90);
    const std::size_t sof = jpegSegment(b, 0xc0);  // length, precision, height, width
    for (const std::size_t at : {sof + 3, sof + 5}) {
        b.at(at) = static_cast<std::uint8_t>(side >> 8);
        b.at(at + 1) = static_cast<std::uint8_t>(side);
    }
    return b;
}

// GIF: the logical screen's sides at 6 and 8, the frame's LZW data after the global
// map and the image descriptor.
constexpr std::size_t kGifData = 6 + 7 + 768 + 10 + 1;
Bytes gifScreen(std::uint32_t w, std::uint32_t h) {
    Bytes b = morvane::test::gif(1, 1, {0x00405060}, [](int, int) { return 0; });
    setLe16(b, 6, w);
    setLe16(b, 8, h);
    return b;
}

void putRiffChunk(Bytes& b, const char* type, const Bytes& data) {
    b.insert(b.end(), type, type + 4);
    morvane::test::putLe32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
}

// An animation on a canvas of w × h whose one frame is a 1 × 1 lossless picture.
Bytes webpAnimation(std::uint32_t w, std::uint32_t h) {
    const Bytes still = morvane::test::webpLossless(1, 1, noiseColour, opaque);
    Bytes header{0x02, 0, 0, 0};  // animation
    putLe24(header, w - 1);
    putLe24(header, h - 1);
    Bytes frame;
    for (const std::uint32_t v : {0u, 0u, 0u, 0u, 100u}) putLe24(frame, v);  // at 0, 0, 1 × 1, 100 ms
    frame.push_back(0);
    frame.insert(frame.end(), still.begin() + 12, still.end());  // its VP8L chunk
    Bytes body{'W', 'E', 'B', 'P'};
    putRiffChunk(body, "VP8X", header);
    putRiffChunk(body, "ANIM", {0, 0, 0, 0, 0, 0});
    putRiffChunk(body, "ANMF", frame);
    Bytes file{'R', 'I', 'F', 'F'};
    morvane::test::putLe32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes tgaOfSides(std::uint32_t w, std::uint32_t h, std::size_t keep) {
    Bytes b = morvane::test::tga32(1, 1, noiseColour, opaque);
    setLe16(b, 12, w);
    setLe16(b, 14, h);
    b.resize(keep);
    return b;
}

Bytes icoOfWidth(std::uint32_t width) {
    Bytes b = morvane::test::ico32(1, 1, noiseColour, opaque);
    setLe32(b, 22 + 4, width);  // the bitmap header's width
    return b;
}

std::string xbmOf(int w, int h, int values) {
    std::string text = "#define b_width " + std::to_string(w) + "\n#define b_height " + std::to_string(h) +
                       "\nstatic unsigned char b_bits[] = {\n";
    for (int i = 0; i < values; ++i) text += (i ? ", 0x" : " 0x") + std::to_string(10 + i % 90);
    return text + " };\n";
}

// An X pixmap of one colour claiming w × h pixels, holding one.
std::string xpmOf(int w, int h) {
    return "/* XPM */\nstatic char *b[] = {\n\"" + std::to_string(w) + " " + std::to_string(h) +
           " 1 1\",\n\"a c red\",\n\"a\"};\n";
}

// A grey PNG whose picture data is `rows` rows of zeros, deflated.
Bytes pngOfZeros(std::uint32_t w, std::uint32_t h, std::size_t rows) {
    return morvane::test::pngFile(w, h, 8, 0, deflated(Bytes(rows * (w + 1), 0)));
}

// An MNG file of its header alone.
Bytes mngHeader(std::uint32_t w, std::uint32_t h) {
    Bytes b{0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    for (const std::uint32_t v : {w, h, 1u, 0u, 0u, 0u, 0u}) morvane::test::putBe32(header, v);
    morvane::test::putPngChunk(b, "MHDR", header);
    morvane::test::putPngChunk(b, "MEND", {});
    return b;
}

// A 4 × 2 RLE8 BMP of two colours whose first code runs 5 pixels into a row of 4.
Bytes rleRunPastItsRow() {
    using morvane::test::putLe16;
    using morvane::test::putLe32;
    const Bytes codes = {5, 1, 0, 0, 4, 0, 0, 1};
    Bytes b = bytesOf("BM");
    putLe32(b, static_cast<std::uint32_t>(62 + codes.size()));
    putLe32(b, 0);
    putLe32(b, 62);
    for (const std::uint32_t v : {40u, 4u, 2u}) putLe32(b, v);
    putLe16(b, 1);
    putLe16(b, 8);
    for (const std::uint32_t v : {1u, static_cast<std::uint32_t>(codes.size()), 0u, 0u, 2u, 0u})
        putLe32(b, v);
    b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A 3 × 1 grey RLE TGA whose one packet runs 4 pixels.
Bytes tgaRunPastThePicture() {
    Bytes b = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 8, 0};
    b.insert(b.end(), {0x83, 9});
    return b;
}

struct Bomb {
    std::string name;
    Bytes bytes;
    std::string reason = "";  // when given, the whole line is "morvane: <name>: <reason>"
};

// The run's refusal of a side it cannot convert, whatever else the file holds.
std::string overflow(const char* side, int value) {
    return std::string("overflow: picture ") + side + " " + std::to_string(value) +
           " does not fit in 16 bits (at most 32767)";
}

std::vector<Bomb> bombs() {
    constexpr int kSide = 64;  // the truncated pictures
    std::vector<Bomb> all = {
        // Sides above 32767.
        {"wide.bmp", bmpOfWidth(40000, 1), overflow("width", 40000)},
        {"top-down.bmp", bmpOfWidth(1, static_cast<std::uint32_t>(-40000)), overflow("height", 40000)},
        {"wide-rle.bmp", rleBmpOfWidth(40000), overflow("width", 40000)},
        {"wide.tif", tiffOfWidth(40000), overflow("width", 40000)},
        {"wide.png", pngOfZeros(40000, 1, 1), overflow("width", 40000)},
        {"wide.gif", gifScreen(40000, 1), overflow("width", 40000)},
        {"wide.webp", webpAnimation(40000, 1), overflow("width", 40000)},
        {"wide.tga", tgaOfSides(40000, 1, 22), overflow("width", 40000)},
        {"wide.pgm", bytesOf("P5\n40000 1\n255\n" + std::string(16, '\x7f')), overflow("width", 40000)},
        {"wide.xbm", bytesOf(xbmOf(40000, 1, 1)), overflow("width", 40000)},
        {"wide.xpm", bytesOf(xpmOf(40000, 1)), overflow("width", 40000)},
        {"wide.ico", icoOfWidth(40000), overflow("width", 40000)},
        // Within 32767, far beyond what the file holds.
        {"32767-squared.png", pngOfZeros(32767, 32767, 200)},
        {"32767-squared.jpg", jpegClaiming(32767)},
        {"screen-32767-squared.gif", cutBetween(gifScreen(32767, 32767), kGifData, kGifData + 4)},
        {"32767-squared.pgm", bytesOf("P5\n32767 32767\n255\n\x10\x20")},
        {"32767-squared.xbm", bytesOf(xbmOf(32767, 32767, 1))},
        {"32767-squared.xpm", bytesOf(xpmOf(32767, 32767))},
        {"32767-squared.tga", tgaOfSides(32767, 32767, 18)},
        // Headers without a frame, read by the window toolkit.
        {"65535-squared.mng", mngHeader(65535, 65535)},
        {"30000-squared.mng", mngHeader(30000, 30000)},
        {"100-squared.mng", mngHeader(100, 100)},
        // Text by another name.
        {"notes.png", bytesOf("Things to do:\n- draw the terrain\n- render it\n")},
        // Files cut inside the signature of a format the core reads: that reader's to
        // refuse, never the window toolkit's.
        {"x.jpg", {0xff, 0xd8}, "truncated: the data ends before the end of the picture"},
        {"x.png", {0x89, 'P', 'N', 'G'}, "truncated: the data ends inside the signature"},
        {"x.gif", bytesOf("GIF8"), "truncated: the file ends in its header"},
        {"x.tif", bytesOf("II*"), "truncated: the header ends early"},
        {"y.tif", {'M', 'M', 0}, "truncated: the header ends early"},
        {"x.webp", bytesOf(std::string("RIFF\x24\0\0\0WE", 10)),
         "truncated: 10 of the 12 bytes of its header"},
        {"x.bmp", bytesOf("BM"), "truncated: no bitmap header"},
        // Damaged data that contradicts the header.
        {"run.bmp", rleRunPastItsRow(), "damaged BMP file: the RLE code at byte 62 runs past the end of its row"},
        {"run.tga", tgaRunPastThePicture(),
         "damaged TGA file: the RLE packet at byte 18 runs past the end of the picture"},
        {"define.xbm",
         bytesOf("#defXne pic_width 11\n#define pic_height 4\nstatic unsigned char pic_bits[] = {\n"
                 "0x6f, 0x01, 0x22, 0x02, 0x33, 0x03, 0x44, 0x04 };\n"),
         "damaged XBM file: '#defXne' where a #define is expected"},
    };

    // Each format cut in the middle of its pixel data.
    const Bytes bmp = morvane::test::bmp24(kSide, kSide, noise);
    const Bytes tiff = morvane::test::tiffRgb8(kSide, kSide, noise);
    const Bytes png = morvane::test::pngRgb8(kSide, kSide, noise);
    const Bytes jpeg = morvane::test::jpegGrey(kSide, kSide, noise, 90);
    const Bytes gif = morvane::test::gif(kSide, kSide, {}, noise);
    const Bytes webp = morvane::test::webpLossless(kSide, kSide, noiseColour, opaque);
    const Bytes tga = morvane::test::tga32(kSide, kSide, noiseColour, opaque);
    const Bytes ico = morvane::test::ico32(kSide, kSide, noiseColour, opaque);
    std::string ppm = "P6\n64 64\n255\n";
    const std::size_t ppmData = ppm.size();
    for (int i = 0; i < 3 * kSide * kSide; ++i) ppm += static_cast<char>(noise(i, i / kSide));
    const std::string xbm = xbmOf(kSide, kSide, kSide * kSide / 8);
    const std::string xpm = morvane::test::xpm(kSide, kSide, noise);
    const std::size_t xpmRows = xpm.rfind("6309\",\n") + 7;  // after the last colour
    const auto pixelBytes = static_cast<std::size_t>(kSide * kSide);
    const Bomb cut[] = {
        {"cut.bmp", cutBetween(bmp, 54, bmp.size())},
        {"cut.tif", cutBetween(tiff, tiff.size() - 3 * pixelBytes, tiff.size())},
        {"cut.png", cutBetween(png, 8 + 25 + 8, png.size() - 4 - 12)},  // inside IDAT
        {"cut.jpg", cutBetween(jpeg, jpegSegment(jpeg, 0xda), jpeg.size() - 2)},
        {"cut.gif", cutBetween(gif, kGifData, gif.size() - 2)},
        {"cut.webp", cutBetween(webp, 12 + 8 + 5, webp.size())},
        {"cut.tga", cutBetween(tga, 18, tga.size())},
        {"cut.ppm", cutBetween(bytesOf(ppm), ppmData, ppm.size())},
        {"cut.xbm", cutBetween(bytesOf(xbm), xbm.find('{'), xbm.size())},
        {"cut.ico", cutBetween(ico, 22 + 40, ico.size() - kSide * 8)},  // before the AND mask
        {"cut.xpm", cutBetween(bytesOf(xpm), xpmRows, xpm.size())},
    };
    all.insert(all.end(), std::begin(cut), std::end(cut));
    return all;
}

TEST(Bombs, EachIsRefusedAtOnceWithOneLine) {
    for (const Bomb& b : bombs()) {
        SCOPED_TRACE(b.name);
        morvane::test::TempDir dir;
        ASSERT_TRUE(morvane::test::writeFile(dir.file(b.name), b.bytes));
        // The limit only catches a run that hangs; how soon a bomb is refused is measured
        // by bench/bombs.sh.
        const morvane::test::RunResult r =
            morvane::test::runProgramIn(dir.path(), {b.name, "o.csv", "o.inc"}, {}, 60000);
        EXPECT_TRUE(r.finished) << "still running after 60 s";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("morvane: " + b.name + ": ", 0), 0u) << r.err;
        if (!b.reason.empty()) {
            EXPECT_EQ(r.err, "morvane: " + b.name + ": " + b.reason + "\n");
        }
        EXPECT_EQ(morvane::test::countOf(r.err, '\n'), 1u) << r.err;
        EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n');
        EXPECT_FALSE(morvane::test::fileExists(dir.file("o.csv")));
        EXPECT_FALSE(morvane::test::fileExists(dir.file("o.inc")));
    }
}

}  // namespace
