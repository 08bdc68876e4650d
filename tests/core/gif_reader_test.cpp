// The GIF reader on files written with giflib's own encoder, some of them patched
// afterwards, and on damaged files assembled by hand: colour maps, interlacing, the
// first frame's place on the screen, and every refusal, every cut of a file included.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>


#include <gif_lib.h>
#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/pictures/readers/gif_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlace = false;
    std::vector<Colour> localMap{};    // none when empty; a power of two entries
    int transparent = -1;              // >= 0: a graphic control extension with this index
    std::vector<std::uint8_t> rows{};  // the indices, rows in the order the file stores them
};

struct Gif {
    int width = 1;
    int height = 1;
    std::vector<Colour> globalMap{};  // none when empty; a power of two entries
    int background = 0;
    std::vector<GifFrame> frames{};
};

// The file, with where each frame's image descriptor starts and where its data ends.
struct GifBytes {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> frameStarts;
    std::vector<std::size_t> frameEnds;
};

int appendOutput(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

ColorMapObject* makeMap(const std::vector<Colour>& colours) {
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> entries;
    for (const Colour c : colours)
        entries.push_back({static_cast<GifByteType>(c), static_cast<GifByteType>(c >> 8),
                           static_cast<GifByteType>(c >> 16)});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    EXPECT_NE(map, nullptr) << "not a power of two: " << entries.size();
    return map;
}

GifBytes writeGif(const Gif& g) {
    GifBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out.bytes, appendOutput, &error);
    EXPECT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(g.globalMap);
    EXPECT_EQ(EGifPutScreenDesc(gif, g.width, g.height, 8, g.background, global), GIF_OK);
    GifFreeMapObject(global);
    for (const GifFrame& f : g.frames) {
        if (f.transparent >= 0) {
            const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        }
        out.frameStarts.push_back(out.bytes.size());
        ColorMapObject* local = makeMap(f.localMap);
        // giflib 5.2.1 drops the previous frame's local map without freeing it.
        if (gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local),
                  GIF_OK);
        GifFreeMapObject(local);
        EXPECT_EQ(f.rows.size(), static_cast<std::size_t>(f.width * f.height));
        std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
        for (int y = 0; y < f.height; ++y) {
            std::copy_n(f.rows.begin() + y * f.width, f.width, line.begin());
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
        }
        out.frameEnds.push_back(out.bytes.size());
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

Picture readBytes(const std::vector<std::uint8_t>& bytes) { return test::readAsFile(bytes, "a.gif", readGif); }

// Entry i is (255 - i, i, 7 i): both ends of the palette differ from their neighbours.
std::vector<Colour> fullMap() {
    std::vector<Colour> map;
    for (int i = 0; i < 256; ++i) map.push_back(makeColour(255 - i, i, (7 * i) & 255));
    return map;
}

const std::vector<Colour> kGlobal4 = {makeColour(10, 11, 12), makeColour(20, 21, 22),
                                      makeColour(30, 31, 32), makeColour(40, 41, 42)};
const Colour kBlack = 0;

struct ReadCase {
    std::string name;
    Gif gif;
    std::vector<Colour> colours;  // width × height, rows from the top
    int width = 0;                // of the picture; 0: the screen's
    int height = 0;
    // Applied to the written file (e.g. to take a colour map out).
    std::function<void(GifBytes&)> patch{};
};

// The screen descriptor's flags are byte 10, its map follows at byte 13.
void removeGlobalMap(GifBytes& g) {
    const std::size_t entries = std::size_t{2} << (g.bytes[10] & 7);
    g.bytes[10] = static_cast<std::uint8_t>(g.bytes[10] & ~0x87);
    g.bytes.erase(g.bytes.begin() + 13, g.bytes.begin() + 13 + static_cast<long>(3 * entries));
}

// Keeps the first 4 entries of the first frame's 256-entry local map; its codes stay 8
// bits wide, so its indices reach past the map.
void shrinkLocalMap(GifBytes& g) {
    const std::size_t flags = g.frameStarts[0] + 9;
    g.bytes[flags] = static_cast<std::uint8_t>((g.bytes[flags] & ~7) | 1);
    const auto map = g.bytes.begin() + static_cast<long>(flags + 1);
    g.bytes.erase(map + 12, map + 3 * 256);
}

std::vector<ReadCase> readCases() {
    const std::vector<Colour> full = fullMap();
    std::vector<Colour> local(256);  // none of them is kGlobal4[1]
    for (int i = 0; i < 256; ++i) local[static_cast<std::size_t>(i)] = makeColour(i, 100, 200);
    std::vector<Colour> localWithBackground = local;
    localWithBackground[77] = kGlobal4[1];
    const Colour bg = kGlobal4[2];
    return {
        {"palette edges of a 256-entry global map",
         {.width = 6,
          .globalMap = full,
          .frames = {{.width = 6, .rows = {0, 1, 127, 128, 254, 255}}}},
         {full[0], full[1], full[127], full[128], full[254], full[255]}},
        {"local map over the global one",
         {.width = 4,
          .globalMap = kGlobal4,
          .frames = {{.width = 4,
                      .localMap = {makeColour(200, 1, 2), makeColour(201, 3, 4),
                                   makeColour(202, 5, 6), makeColour(203, 7, 8)},
                      .rows = {3, 2, 1, 0}}}},
         {makeColour(203, 7, 8), makeColour(202, 5, 6), makeColour(201, 3, 4),
          makeColour(200, 1, 2)}},
        // Row r holds index r; the file stores every 8th row from 0, from 4, every 4th
        // from 2, every 2nd from 1.
        {"interlaced rows put back in order",
         {.width = 1,
          .height = 10,
          .globalMap = full,
          .frames = {{.height = 10, .interlace = true, .rows = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}}},
         {full[0], full[1], full[2], full[3], full[4], full[5], full[6], full[7], full[8],
          full[9]}},
        {"the transparent index keeps its colour",
         {.width = 3,
          .globalMap = kGlobal4,
          .frames = {{.width = 3, .transparent = 1, .rows = {1, 0, 1}}}},
         {kGlobal4[1], kGlobal4[0], kGlobal4[1]}},
        {"a frame at an offset, the background around it",
         {.width = 4,
          .height = 3,
          .globalMap = kGlobal4,
          .background = 2,
          .frames = {{.left = 1, .top = 1, .width = 2, .rows = {0, 3}}}},
         {bg, bg, bg, bg,                    //
          bg, kGlobal4[0], kGlobal4[3], bg,  //
          bg, bg, bg, bg}},
        {"a frame reaching beyond the screen is clipped",
         {.width = 3,
          .height = 2,
          .globalMap = kGlobal4,
          .background = 2,
          .frames = {{.left = 2, .top = 1, .width = 2, .height = 2, .rows = {1, 0, 3, 3}}}},
         {bg, bg, bg,  //
          bg, bg, kGlobal4[1]}},
        {"a frame larger than the screen is the picture, its offset ignored",
         {.width = 2,
          .height = 1,
          .globalMap = kGlobal4,
          .background = 2,
          .frames = {{.left = 5, .top = 5, .width = 3, .height = 2, .rows = {0, 1, 3, 3, 1, 0}}}},
         {kGlobal4[0], kGlobal4[1], kGlobal4[3], kGlobal4[3], kGlobal4[1], kGlobal4[0]},
         3,
         2},
        {"a background index beyond the global map is black",
         {.width = 2,
          .globalMap = {kGlobal4[0], kGlobal4[1]},
          .background = 7,
          .frames = {{.left = 1, .rows = {1}}}},
         {kBlack, kGlobal4[1]}},
        // Codes are at least 2 bits wide: indices 2 and 3 of a 2-entry map.
        {"indices beyond a 2-entry map are black",
         {.width = 4,
          .globalMap = {kGlobal4[0], kGlobal4[1]},
          .frames = {{.width = 4, .rows = {0, 1, 2, 3}}}},
         {kGlobal4[0], kGlobal4[1], kBlack, kBlack}},
        {"indices beyond a local map are black, index 255 beside the background",
         {.width = 5,
          .globalMap = kGlobal4,
          .background = 2,
          .frames = {{.width = 4, .localMap = local, .rows = {0, 3, 4, 255}}}},
         {local[0], local[3], kBlack, kBlack, bg},
         0,
         0,
         shrinkLocalMap},
        {"a full local map without the background colour",
         {.width = 3,
          .globalMap = kGlobal4,
          .background = 1,
          .frames = {{.width = 2, .localMap = local, .rows = {0, 255}}}},
         {local[0], local[255], kGlobal4[1]}},
        {"a full local map holding the background colour",
         {.width = 3,
          .globalMap = kGlobal4,
          .background = 1,
          .frames = {{.left = 1, .width = 2, .localMap = localWithBackground, .rows = {255, 76}}}},
         {kGlobal4[1], localWithBackground[255], localWithBackground[76]}},
        {"no colour map at all: black",
         {.width = 2, .globalMap = kGlobal4, .background = 1, .frames = {{.rows = {3}}}},
         {kBlack, kBlack},
         0,
         0,
         removeGlobalMap},
        {"the first of two frames",
         {.width = 2,
          .globalMap = kGlobal4,
          .frames = {{.width = 2, .rows = {2, 1}},
                     {.width = 2, .localMap = local, .rows = {3, 3}}}},
         {kGlobal4[2], kGlobal4[1]}},
    };
}

TEST(GifReader, ReadsTheFirstFrameOnTheScreen) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        GifBytes g = writeGif(c.gif);
        if (c.patch) c.patch(g);
        test::keepAsSeed("gif", c.name, g.bytes);
        const Picture picture = readBytes(g.bytes);
        EXPECT_EQ(picture.width(), c.width ? c.width : c.gif.width);
        EXPECT_EQ(picture.height(), c.height ? c.height : c.gif.height);
        EXPECT_EQ(allColours(picture), c.colours);
    }
}

// Two frames, the first interlaced with a local map and a graphic control extension.
Gif twoFrames() {
    GifFrame first{.left = 1,
                   .top = 1,
                   .width = 4,
                   .height = 9,
                   .interlace = true,
                   .localMap = fullMap(),
                   .transparent = 3};
    for (int i = 0; i < 36; ++i) first.rows.push_back(static_cast<std::uint8_t>(i * 7));
    GifFrame second{.width = 6, .height = 10, .rows = std::vector<std::uint8_t>(60, 1)};
    return {.width = 6,
            .height = 10,
            .globalMap = kGlobal4,
            .background = 3,
            .frames = {first, second}};
}

TEST(GifReader, EveryCutBeforeTheFirstFrameEndsIsRefused) {
    const GifBytes g = writeGif(twoFrames());
    test::keepAsSeed("gif", "two-frames", g.bytes);
    const std::vector<Colour> whole = allColours(readBytes(g.bytes));
    ASSERT_EQ(whole.size(), 60u);
    EXPECT_EQ(whole[0], kGlobal4[3]);
    EXPECT_EQ(whole[1 * 6 + 1], fullMap()[0]);
    for (std::size_t size = 0; size < g.bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(g.bytes.begin(),
                                            g.bytes.begin() + static_cast<long>(size));
        if (size < g.frameEnds[0]) {
            const test::Thrown thrown = test::errorOf([&] { readBytes(cut); });
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << thrown.message;
        } else {
            EXPECT_EQ(allColours(readBytes(cut)), whole);
        }
    }
}

// A cut inside the first frame's data names the row of the picture it ends in,
// counted from 1 at the top of the screen, in the order the file stores the rows;
// a row of the frame below the screen is no row of the picture. (giflib reads a
// sub-block of data at a time, so not every row is named by some cut.)
TEST(GifReader, ACutNamesThePicturesRowItEndsIn) {
    std::vector<std::uint8_t> noise;  // rows that LZW cannot shrink much
    for (int i = 0; i < 64 * 16; ++i) noise.push_back(static_cast<std::uint8_t>((i * 151 + i / 7) & 255));
    const auto rowsNamed = [](const std::vector<int>& rows, int height) {
        std::vector<std::string> named;
        for (const int row : rows)
            named.push_back(row <= height ? concat("inside row ", row, " of ", height)
                                          : std::string("inside its first picture, below the last row"));
        return named;
    };
    const struct {
        const char* name;
        Gif gif;
        std::vector<std::string> order;  // what cuts may name, in the file's order
    } cases[] = {
        {"interlaced, 2 rows down",
         {.width = 64,
          .height = 20,
          .globalMap = fullMap(),
          .frames = {{.top = 2, .width = 64, .height = 16, .interlace = true, .rows = noise}}},
         rowsNamed({3, 11, 7, 15, 5, 9, 13, 17, 4, 6, 8, 10, 12, 14, 16, 18}, 20)},
        {"reaching below the screen",
         {.width = 64,
          .height = 10,
          .globalMap = fullMap(),
          .frames = {{.top = 4, .width = 64, .height = 8, .rows = {noise.begin(), noise.begin() + 64 * 8}}}},
         rowsNamed({5, 6, 7, 8, 9, 10, 11, 12}, 10)},
    };
    const std::string prefix = "a.gif: truncated: the file ends ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GifBytes g = writeGif(c.gif);
        std::vector<std::string> named;  // each change of place as the cut moves on
        for (std::size_t size = g.frameStarts[0]; size < g.frameEnds[0]; size += 5) {
            const std::string message = errorMessageOf([&] {
                readBytes({g.bytes.begin(), g.bytes.begin() + static_cast<long>(size)});
            });
            ASSERT_TRUE(message.starts_with(prefix)) << size << " bytes: " << message;
            const std::string place = message.substr(prefix.size());
            if (place.starts_with("inside ") && (named.empty() || named.back() != place))
                named.push_back(place);
        }
        ASSERT_FALSE(named.empty());
        EXPECT_EQ(named.front(), c.order.front());
        EXPECT_EQ(named.back(), c.order.back());
        // Each place named comes later in the file's order than the one before.
        auto at = c.order.begin();
        for (const std::string& place : named) {
            at = std::find(at, c.order.end(), place);
            ASSERT_NE(at, c.order.end()) << place << " out of order or unknown";
        }
    }
}

// A 2 × 1 screen with a 2-entry global map, then `rest`.
std::vector<std::uint8_t> handGif(std::vector<std::uint8_t> rest) {
    std::vector<std::uint8_t> bytes = {'G',  'I', 'F', '8', '9', 'a', 2,   0,   1,  0,
                                       0x80, 0,   0,   0,   0,   0,   255, 255, 255};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// An image descriptor of a 2 × 1 frame at 0, 0 and LZW codes of 2 bits: `data` are
// its sub-blocks.
std::vector<std::uint8_t> handFrame(std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes = {',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

struct RefusalCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string message;
};

std::vector<RefusalCase> refusalCases() {
    // Sides patched into a written file: the screen's at 6 and 8, the frame's at 5 and 7
    // past its descriptor's start.
    const GifBytes small =
        writeGif({.width = 2, .height = 2, .globalMap = kGlobal4, .frames = {{.rows = {1}}}});
    const auto patched = [&small](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = small.bytes;
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return bytes;
    };
    const std::size_t frame = small.frameStarts[0];
    // Codes 3 bits wide: clear (4), 0, then the end code (5) one pixel early.
    const std::vector<std::uint8_t> endTooSoon = {2, 0x44, 0x01, 0};
    return {
        {"a screen wider than 32767", patched(6, 40000),
         "a.gif: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        {"a frame taller than 32767", patched(frame + 7, 40000),
         "a.gif: overflow: picture height 40000 does not fit in 16 bits (at most 32767)"},
        {"not a GIF", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "a.gif: not a GIF file"},
        {"no frame", handGif({';'}), "a.gif: damaged GIF file: it holds no picture"},
        {"an unknown record", handGif({'x'}),
         "a.gif: damaged GIF file: Wrong record type detected"},
        {"an end code before the last pixel", handGif(handFrame(endTooSoon)),
         "a.gif: damaged GIF file: Image EOF detected before image complete"},
        {"no data blocks", handGif(handFrame({0})),
         "a.gif: damaged GIF file: Image is defective, decoding aborted"},
        {"an empty screen and frame",
         {'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0, 0, 0,
          ',', 0,   0,   0,   0,   0,   0, 0, 0, 0, 2, 0, ';'},
         "a.gif: damaged GIF file: a picture of 0 × 0 pixels"},
    };
}

TEST(GifReader, RefusesDamagedFilesAndHugeClaims) {
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.name);
        test::keepAsSeed("gif", c.name, c.bytes);
        EXPECT_EQ(errorMessageOf([&] { readBytes(c.bytes); }), c.message);
    }
}

// A screen with a 2-entry global map (background index 1, white), or none; then a
// comment of `padding` bytes, and a frame whose map (a full local one whose colours
// are (1, i, 2), or none) and LZW data (`codeSize`, then `data` cut into sub-blocks,
// the terminator and the trailer unless `cut`) follow.
struct ScreenGif {
    int width = 1;
    int height = 1;
    bool global = true;
    std::size_t padding = 0;
    int left = 0;
    int top = 0;
    int frameWidth = 1;
    int frameHeight = 1;
    bool local = false;
    int codeSize = 8;
    std::vector<std::uint8_t> data{};
    bool cut = false;
};

std::vector<std::uint8_t> screenGif(const ScreenGif& g) {
    std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    const auto le16 = [&b](int v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto blocks = [&b](const std::vector<std::uint8_t>& data) {
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            b.push_back(static_cast<std::uint8_t>(n));
            b.insert(b.end(), data.begin() + static_cast<long>(at),
                     data.begin() + static_cast<long>(at + n));
        }
    };
    le16(g.width);
    le16(g.height);
    if (g.global)
        b.insert(b.end(), {0x80, 1, 0, 0, 0, 0, 255, 255, 255});
    else
        b.insert(b.end(), {0, 0, 0});
    if (g.padding > 0) {
        b.insert(b.end(), {0x21, 0xfe});
        blocks(std::vector<std::uint8_t>(g.padding, 'x'));
        b.push_back(0);
    }
    b.push_back(',');
    le16(g.left);
    le16(g.top);
    le16(g.frameWidth);
    le16(g.frameHeight);
    b.push_back(g.local ? 0x87 : 0);
    for (int i = 0; g.local && i < 256; ++i)
        b.insert(b.end(), {1, static_cast<std::uint8_t>(i), 2});
    b.push_back(static_cast<std::uint8_t>(g.codeSize));
    blocks(g.data);
    if (!g.cut) b.insert(b.end(), {0, ';'});
    return b;
}

// LZW codes of `pixels` pixels of `index` (0 ... 3) at codes of 2 bits, made to
// expand as far as LZW can: each code after the first is the one the table is about to
// take, a string one pixel longer than the one before, and once the table is full the
// longest one (4091 pixels in 12 bits) again and again. Widths follow giflib's decoder.
std::vector<std::uint8_t> flatLzw(std::uint64_t pixels, int index) {
    constexpr int kClear = 4, kEnd = 5, kFirst = 6, kLast = 4095;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int held = 0;
    int next = kEnd + 1, width = 3, limit = 8;  // giflib's RunningCode, RunningBits, MaxCode1
    const auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            out.push_back(static_cast<std::uint8_t>(bits));
        if (next < kLast + 2 && ++next > limit && width < 12) limit <<= 1, ++width;
        if (code == kClear) next = kEnd + 1, width = 3, limit = 8;
    };
    const auto length = [](int code) { return code < kFirst ? 1 : code - kFirst + 2; };
    put(kClear);
    put(index);
    std::uint64_t left = pixels - 1;
    while (left > 0) {
        int code = std::min(next - 1, kLast);
        if (static_cast<std::uint64_t>(length(code)) > left)
            code = left >= 2 ? kFirst + static_cast<int>(left) - 2 : index;
        put(code);
        left -= static_cast<std::uint64_t>(length(code));
    }
    put(kEnd);
    if (held > 0) out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

TEST(GifReader, TheScreenAroundTheFrameTakesNoMemory) {
    constexpr int kSide = 32767;
    const std::vector<std::uint8_t> one = {0x00, 0x01, 0x04, 0x04};  // clear, 0, end (9 bits)
    const Colour white = makeColour(255, 255, 255);
    const struct {
        const char* name;
        ScreenGif gif;
        Colour frame;  // the frame's one pixel
        Colour background;
    } cases[] = {
        {"a local map, no global one",
         {.width = kSide, .height = kSide, .global = false, .left = 7, .top = 5, .local = true,
          .data = one},
         makeColour(1, 0, 2), kBlack},
        {"a global map",
         {.width = kSide, .height = kSide, .left = 7, .top = 5, .data = one}, kBlack, white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::resetLargestAllocation();
        const Picture picture = readBytes(screenGif(c.gif));
        EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
        ASSERT_EQ(picture.width(), kSide);
        ASSERT_EQ(picture.height(), kSide);
        EXPECT_EQ(picture.pixel(7, 5), c.frame);
        for (const auto& [x, y] :
             {std::pair{0, 0}, {6, 5}, {8, 5}, {7, 4}, {7, 6}, {kSide - 1, kSide - 1}})
            EXPECT_EQ(picture.pixel(x, y), c.background) << x << ", " << y;
        // Parts of a row: the frame's pixel with the background on either side.
        std::vector<Colour> part(3);
        picture.readRow(5, 6, 3, part.data());
        EXPECT_EQ(part, (std::vector<Colour>{c.background, c.frame, c.background}));
        picture.readRow(5, 7, 1, part.data());
        EXPECT_EQ(part[0], c.frame);
    }
}

// Damaged files are refused in bounded memory, whatever they claim: the frame's rows
// take memory as they are decoded, and a frame that its data cannot give is refused
// before it is decoded.
TEST(GifReader, ADamagedFrameFailsBeforeItsMemoryGrows) {
    constexpr int kSide = 32767;
    const std::vector<std::uint8_t> clearOnly = {0x00, 0x01};  // 9 bits: clear
    // A 12000 × 12000 frame (over 64 Mi pixels) of the densest LZW, cut in half.
    const std::vector<std::uint8_t> flat = flatLzw(12000ull * 12000, 0);
    const std::vector<std::uint8_t> half(flat.begin(),
                                         flat.begin() + static_cast<long>(flat.size() / 2));
    // A 4000 × 4000 frame (within 64 Mi pixels) cut after some of its rows.
    std::vector<std::uint8_t> noise(4000 * 4000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 151 % 251);
    GifBytes written = writeGif({.width = 4000,
                                 .height = 4000,
                                 .globalMap = fullMap(),
                                 .frames = {{.width = 4000, .height = 4000, .rows = noise}}});
    written.bytes.resize(written.frameEnds[0] / 3);
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string message;
    } cases[] = {
        {"a 1 × 1 frame cut short on a padded screen, a local map",
         screenGif({.width = kSide, .height = kSide, .global = false, .padding = 263'000,
                    .local = true, .data = clearOnly, .cut = true}),
         "a.gif: truncated: the file ends inside row 1 of 32767"},
        {"a 1 × 1 frame cut short on a padded screen, a global map",
         screenGif({.width = kSide, .height = kSide, .padding = 263'000, .data = clearOnly,
                    .cut = true}),
         "a.gif: truncated: the file ends inside row 1 of 32767"},
        {"a frame covering the screen, cut short",
         screenGif({.width = kSide, .height = kSide, .frameWidth = kSide, .frameHeight = kSide,
                    .data = clearOnly}),
         "a.gif: picture too large: 32767 × 32767 from 2 bytes of data"},
        {"a frame on the screen whose data cannot fill it, comments do not count",
         screenGif({.width = kSide, .height = kSide, .padding = 500'000, .left = 1,
                    .frameWidth = 12000, .frameHeight = 12000, .codeSize = 2, .data = half}),
         "a.gif: frame too large: 12000 × 12000 from " + std::to_string(half.size()) +
             " bytes of data"},
        {"a frame cut after some of its rows", written.bytes,
         "a.gif: truncated: the file ends inside row "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::keepAsSeed("gif", c.name, c.file);
        test::resetLargestAllocation();
        const std::string message = errorMessageOf([&] { readBytes(c.file); });
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        // Little beyond the file itself (which the test holds) and a row or two.
        EXPECT_LT(test::largestAllocation(), c.file.size() + (std::size_t{1} << 20));
    }
}

// The bound on what LZW can give is not below what it really gives: a frame of
// 12000 × 12000 from about as few bytes as LZW allows (2600 pixels a byte; the bound
// of 8 · 4096 / 12 a byte refuses fewer than 52,735 bytes) is a picture.
TEST(GifReader, AFrameOfTheDensestLzwIsRead) {
    constexpr int kSide = 12000;
    const std::vector<std::uint8_t> flat = flatLzw(std::uint64_t{kSide} * kSide, 1);
    EXPECT_LT(flat.size(), 56'000u);
    test::resetLargestAllocation();
    const Picture picture = readBytes(screenGif({.width = kSide, .height = kSide,
                                                 .frameWidth = kSide, .frameHeight = kSide,
                                                 .codeSize = 2, .data = flat}));
    // Row by row: no allocation near the picture's size.
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
    ASSERT_EQ(picture.width(), kSide);
    ASSERT_EQ(picture.height(), kSide);
    for (const int y : {0, kSide / 2, kSide - 1}) {
        std::vector<Colour> row(kSide, -1);
        picture.readRow(y, 0, kSide, row.data());
        EXPECT_EQ(std::count(row.begin(), row.end(), makeColour(255, 255, 255)), kSide) << y;
    }
}

TEST(GifReader, AFailedReadIsReported) {
    test::TempDir dir;
    const test::UnreadableFile unreadable(dir);
    ASSERT_GE(unreadable.fd(), 0);
    EXPECT_EQ(errorMessageOf([&] { readGif(unreadable.fd(), "a.gif"); }),
              "a.gif: cannot read: " + unreadable.reason());
}

TEST(GifReader, LooksLikeGif) {
    const auto looks = [](std::string head) {
        return looksLikeGif(
            std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    };
    EXPECT_TRUE(looks("GIF87a"));
    EXPECT_TRUE(looks("GIF89a\x01\x00"));
    EXPECT_FALSE(looks("GIF89"));
    EXPECT_FALSE(looks("GIF88a"));
    EXPECT_FALSE(looks("gif89a"));
}

}  // namespace
}  // namespace morvane
