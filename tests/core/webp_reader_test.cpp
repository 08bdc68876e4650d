// The WebP reader on files written with libwebp's own encoders and its muxer, some of
// them patched afterwards: lossless and lossy pictures, alpha that must not change a
// colour, an animation's first frame on its canvas, and every refusal, every cut of a
// file included.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "core/base/error.h"
#include "core/pictures/readers/webp_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

using Bytes = std::vector<std::uint8_t>;

// A picture to encode: 3 (RGB) or 4 (RGBA) bytes a pixel, rows from the top.
struct Pixels {
    int width;
    int height;
    int channels;
    Bytes bytes;
};

std::vector<Colour> coloursOf(const Pixels& p) {
    std::vector<Colour> colours;
    for (std::size_t i = 0; i < p.bytes.size(); i += static_cast<std::size_t>(p.channels))
        colours.push_back(makeColour(p.bytes[i], p.bytes[i + 1], p.bytes[i + 2]));
    return colours;
}

Bytes takeOutput(std::uint8_t* data, std::size_t size) {
    EXPECT_GT(size, 0u);
    Bytes bytes(data, data + size);
    WebPFree(data);
    return bytes;
}

// Lossless, keeping the colour of transparent pixels as it is.
Bytes encodeLossless(const Pixels& p) {
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    config.exact = 1;
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = p.width;
    picture.height = p.height;
    const int stride = p.width * p.channels;
    EXPECT_TRUE(p.channels == 4 ? WebPPictureImportRGBA(&picture, p.bytes.data(), stride)
                                : WebPPictureImportRGB(&picture, p.bytes.data(), stride));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture));
    WebPPictureFree(&picture);
    return takeOutput(writer.mem, writer.size);
}

Bytes encodeLossy(const Pixels& p) {
    std::uint8_t* out = nullptr;
    const int stride = p.width * p.channels;
    const std::size_t size =
        p.channels == 4 ? WebPEncodeRGBA(p.bytes.data(), p.width, p.height, stride, 75, &out)
                        : WebPEncodeRGB(p.bytes.data(), p.width, p.height, stride, 75, &out);
    return takeOutput(out, size);
}

// What libwebp itself decodes the file to, as colours.
std::vector<Colour> libwebpColours(const Bytes& file) {
    int w = 0, h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &w, &h);
    EXPECT_NE(rgb, nullptr);
    if (!rgb) return {};
    const Pixels decoded{w, h, 3, Bytes(rgb, rgb + 3 * w * h)};
    WebPFree(rgb);
    return coloursOf(decoded);
}

struct Frame {
    Bytes file;  // a WebP file of its own
    int x = 0;   // even offsets
    int y = 0;
};

// An animation of `frames` on a width × height canvas.
Bytes animation(int width, int height, std::uint32_t background, const std::vector<Frame>& frames) {
    WebPMux* mux = WebPMuxNew();
    for (const Frame& f : frames) {
        WebPMuxFrameInfo info{};
        info.bitstream = {f.file.data(), f.file.size()};
        info.x_offset = f.x;
        info.y_offset = f.y;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
    }
    const WebPMuxAnimParams params{background, 0};
    EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    EXPECT_EQ(WebPMuxSetCanvasSize(mux, width, height), WEBP_MUX_OK);
    WebPData out;
    WebPDataInit(&out);
    EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
    Bytes bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return bytes;
}

Picture readBytes(const Bytes& bytes) { return test::readAsFile(bytes, "a.webp", readWebp); }

// Every red 0 ... 255 once, green and blue differing from it.
Pixels everyRed() {
    Pixels p{16, 16, 3, {}};
    for (int i = 0; i < 256; ++i) {
        p.bytes.push_back(static_cast<std::uint8_t>(i));
        p.bytes.push_back(static_cast<std::uint8_t>((i * 37) & 255));
        p.bytes.push_back(static_cast<std::uint8_t>(255 - i));
    }
    return p;
}

// A grey-ish ramp with some texture, for the lossy encoder; alpha 0 and varied.
Pixels greyish(int channels) {
    Pixels p{24, 16, channels, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int v = 40 + x * 6 + y * 4 + (x * y) % 5;
            p.bytes.push_back(static_cast<std::uint8_t>(v));
            p.bytes.push_back(static_cast<std::uint8_t>(v + 3));
            p.bytes.push_back(static_cast<std::uint8_t>(v - 5));
            if (channels == 4) p.bytes.push_back(static_cast<std::uint8_t>(x < 8 ? 0 : x * 10));
        }
    return p;
}

// Transparent pixels (alpha 0) with colours of their own, then alpha 1, 128 and 255.
const Pixels kTransparent{
    4, 2, 4, {200, 10, 50, 0, 7,   8,  9,  0,   255, 1,  2,  0,   0, 255, 0, 0,  //
              201, 20, 60, 1, 202, 30, 70, 128, 203, 40, 80, 255, 1, 1,   1, 0}};

TEST(WebpReader, ReadsStoredColoursWhateverTheAlpha) {
    struct Case {
        std::string name;
        Bytes file;
        std::vector<Colour> colours;
    };
    const Bytes lossy = encodeLossy(greyish(3));
    const Bytes lossyAlpha = encodeLossy(greyish(4));
    const std::vector<Case> cases = {
        {"lossless, every red", encodeLossless(everyRed()), coloursOf(everyRed())},
        {"lossless, transparent pixels keep their colour", encodeLossless(kTransparent),
         coloursOf(kTransparent)},
        {"lossy, as libwebp decodes it", lossy, libwebpColours(lossy)},
        {"lossy with alpha, as libwebp decodes it without alpha", lossyAlpha,
         libwebpColours(lossyAlpha)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::keepAsSeed("webp", c.name, c.file);
        EXPECT_EQ(allColours(readBytes(c.file)), c.colours);
    }
    // The lossy pictures are near what was encoded: a fault in libwebpColours shows.
    const std::vector<Colour> encoded = coloursOf(greyish(3));
    const std::vector<Colour> decoded = libwebpColours(lossy);
    ASSERT_EQ(decoded.size(), encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i)
        EXPECT_NEAR(decoded[i] & 255, encoded[i] & 255, 12) << i;
}

// A 6 × 4 canvas whose first frame, 4 × 2 at 2, 2, holds transparent pixels; the
// second frame covers the canvas.
const std::uint32_t kBackground = 0x80112233;  // alpha 0x80, red 0x11, green 0x22, blue 0x33

Bytes twoFrames() {
    const Pixels cover{6, 4, 3, Bytes(6 * 4 * 3, 99)};
    return animation(6, 4, kBackground,
                     {{encodeLossless(kTransparent), 2, 2}, {encodeLossless(cover), 0, 0}});
}

TEST(WebpReader, AnAnimationGivesItsFirstFrameOnTheBackground) {
    const Bytes file = twoFrames();
    test::keepAsSeed("webp", "animation", file);
    const Picture picture = readBytes(file);
    const Colour bg = makeColour(0x11, 0x22, 0x33);
    const std::vector<Colour> frame = coloursOf(kTransparent);
    std::vector<Colour> expected(6 * 4, bg);
    std::copy(frame.begin(), frame.begin() + 4, expected.begin() + 2 * 6 + 2);
    std::copy(frame.begin() + 4, frame.end(), expected.begin() + 3 * 6 + 2);
    EXPECT_EQ(picture.width(), 6);
    EXPECT_EQ(picture.height(), 4);
    EXPECT_EQ(allColours(picture), expected);
}

TEST(WebpReader, EveryCutIsRefused) {
    for (const Bytes& file : {encodeLossless(everyRed()), encodeLossy(greyish(4)), twoFrames()}) {
        for (std::size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(size);
            const Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
            const std::string expected = size < 12
                                             ? "a.webp: truncated: " + std::to_string(size) +
                                                   " of the 12 bytes of its header"
                                             : "a.webp: truncated: " + std::to_string(size) +
                                                   " of " + std::to_string(file.size()) + " bytes";
            EXPECT_EQ(errorMessageOf([&] { readBytes(cut); }), expected);
        }
    }
}

void putLe24(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 3; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(WebpReader, RefusesDamagedFilesAndHugeClaims) {
    // The canvas size follows "VP8X", its size and 4 bytes of flags: width - 1 at 24,
    // height - 1 at 27.
    const Bytes animated = twoFrames();
    ASSERT_EQ(std::memcmp(animated.data() + 12, "VP8X", 4), 0);
    const auto canvas = [&animated](std::uint32_t width, std::uint32_t height) {
        Bytes bytes = animated;
        putLe24(bytes, 24, width - 1);
        putLe24(bytes, 27, height - 1);
        return bytes;
    };
    Bytes lossless = encodeLossless(everyRed());
    ASSERT_EQ(std::memcmp(lossless.data() + 12, "VP8L", 4), 0);
    lossless[20] = 0x2e;  // the signature byte of the bitstream
    Bytes wave = encodeLossless(everyRed());
    std::memcpy(wave.data() + 8, "WAVE", 4);
    struct Case {
        std::string name;
        Bytes file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a canvas wider than 32767", canvas(40000, 4),
         "a.webp: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        {"a frame beyond the canvas", canvas(5, 4), "a.webp: damaged WebP file: invalid chunks"},
        {"a damaged bitstream", lossless, "a.webp: damaged WebP file: invalid bitstream"},
        {"not a WebP file", wave, "a.webp: not a WebP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::keepAsSeed("webp", c.name, c.file);
        EXPECT_EQ(errorMessageOf([&] { readBytes(c.file); }), c.message);
    }
}

void putLe(Bytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putChunk(Bytes& bytes, const char* type, const Bytes& data) {
    bytes.insert(bytes.end(), type, type + 4);
    putLe(bytes, static_cast<std::uint32_t>(data.size()), 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() % 2) bytes.push_back(0);
}

// An animation of a width × height canvas, a chunk of `padding` unknown bytes, then one
// frame at x, y of `bitstream` (a VP8L chunk's data) for a w × h picture.
Bytes paddedAnimation(std::uint32_t width, std::uint32_t height, std::size_t padding,
                      std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                      const Bytes& bitstream) {
    Bytes header{0x02, 0, 0, 0};  // animation
    putLe(header, width - 1, 3);
    putLe(header, height - 1, 3);
    Bytes anim;
    putLe(anim, kBackground, 4);
    putLe(anim, 0, 2);
    Bytes frame;
    for (const std::uint32_t v : {x / 2, y / 2, w - 1, h - 1, 100u}) putLe(frame, v, 3);
    frame.push_back(0x02);  // no blending
    putChunk(frame, "VP8L", bitstream);
    Bytes body{'W', 'E', 'B', 'P'};
    putChunk(body, "VP8X", header);
    putChunk(body, "ANIM", anim);
    putChunk(body, "PADD", Bytes(padding, 0));
    putChunk(body, "ANMF", frame);
    Bytes file{'R', 'I', 'F', 'F'};
    putLe(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The VP8L bitstream of a lossless file (its one chunk's data).
Bytes losslessBitstream(const Pixels& p) {
    const Bytes file = encodeLossless(p);
    EXPECT_EQ(std::memcmp(file.data() + 12, "VP8L", 4), 0);
    return Bytes(file.begin() + 20, file.end());
}

// Only the first frame is held: the canvas around it is the background, given as rows
// are read, and takes no memory however large it is.
TEST(WebpReader, TheCanvasAroundTheFrameTakesNoMemory) {
    constexpr int kSide = 16383;
    const Pixels frame{4, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,  //
                                 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}};
    const std::vector<Colour> colours = coloursOf(frame);
    const Colour bg = makeColour(0x11, 0x22, 0x33);
    test::resetLargestAllocation();
    const Picture picture =
        readBytes(paddedAnimation(kSide, kSide, 0, 10, 20, 4, 2, losslessBitstream(frame)));
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
    ASSERT_EQ(picture.width(), kSide);
    ASSERT_EQ(picture.height(), kSide);
    std::vector<Colour> row(8);
    picture.readRow(21, 8, 8, row.data());  // 2 of the background, 4 of the frame, 2 more
    EXPECT_EQ(row, (std::vector<Colour>{bg, bg, colours[4], colours[5], colours[6], colours[7],
                                        bg, bg}));
    picture.readRow(20, 11, 2, row.data());  // inside the frame alone
    EXPECT_EQ(row[0], colours[1]);
    EXPECT_EQ(row[1], colours[2]);
    for (const auto& [x, y] : {std::pair{0, 0}, {10, 19}, {10, 22}, {kSide - 1, kSide - 1}})
        EXPECT_EQ(picture.pixel(x, y), bg) << x << ", " << y;
}

// A damaged frame on a large canvas, made to pass a rule of data against memory by a
// padding chunk: refused with no more memory than the file's own.
TEST(WebpReader, ADamagedFrameOnALargeCanvasTakesNoMemory) {
    // VP8L, 1 × 1: the signature, 14 bits each of width - 1 and height - 1, then a
    // colour-indexing transform of 256 colours whose own picture's codes are all ones.
    Bytes damaged{0x2f, 0, 0, 0, 0};
    damaged.insert(damaged.end(), 24, 0xff);
    const Bytes file = paddedAnimation(16383, 16383, 197'000, 0, 0, 1, 1, damaged);
    test::keepAsSeed("webp", "damaged frame on a padded canvas", file);
    test::resetLargestAllocation();
    EXPECT_EQ(errorMessageOf([&] { readBytes(file); }),
              "a.webp: damaged WebP file: invalid bitstream");
    EXPECT_LT(test::largestAllocation(), file.size() + (std::size_t{1} << 20));
}

TEST(WebpReader, LooksLikeWebp) {
    const auto looks = [](std::string head) {
        return looksLikeWebp(
            std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    };
    EXPECT_TRUE(looks(std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)));
    EXPECT_FALSE(looks(std::string("RIFF\x24\0\0\0WEB", 11)));
    EXPECT_FALSE(looks(std::string("RIFF\x24\0\0\0WAVE", 12)));
    EXPECT_FALSE(looks(std::string("RIFX\x24\0\0\0WEBP", 12)));
}

}  // namespace
}  // namespace morvane
