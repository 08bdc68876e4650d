// What the load options change in each reader, and what they must not: a run that
// shows no window (colours off) and a full-depth run read the same red bytes as the
// default run, from every format and layout (pictures held whole, kept as the red
// alone, or read from the file as their rows are asked for); and rows still to be read
// from a file survive that file being replaced.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "core/pictures/readers/picture_loader.h"
#include "core/pictures/readers/png_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/suite.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

int redAt(int x, int y) { return (x * 37 + y * 101 + x * y) & 0xff; }
std::uint32_t colourAt(int x, int y) {
    return static_cast<std::uint32_t>(redAt(x, y)) |
           static_cast<std::uint32_t>((x * 5) & 0xff) << 8 |
           static_cast<std::uint32_t>((y * 3) & 0xff) << 16;
}
int noAlpha(int, int) { return 255; }

constexpr int kW = 37;  // not a multiple of 4, 8 or 128
constexpr int kH = 23;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A PNM file: the header, then each sample of `channels` a pixel from value(x, y, k), in
// one byte, or two (most significant first) above maxval 255.
Bytes pnm(int format, int channels, unsigned maxval, unsigned (*value)(int, int, int)) {
    std::string header = "P";
    header += std::to_string(format);
    header += "\n# made by a test\n";
    header += std::to_string(kW) + ' ' + std::to_string(kH) + '\n' + std::to_string(maxval) + '\n';
    Bytes b = bytesOf(header);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < channels; ++k) {
                const unsigned v = value(x, y, k);
                if (maxval > 255) b.push_back(static_cast<std::uint8_t>(v >> 8));
                b.push_back(static_cast<std::uint8_t>(v));
            }
    return b;
}

// A 24-bit TGA of colourAt: uncompressed or as run-length packets (runs of two equal
// pixels, raw packets that cross the ends of rows); origin bottom or top left, or
// (descriptor bit 4) stored right to left.
Bytes tga24(bool rle, int descriptor) {
    Bytes b{0, 0, static_cast<std::uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    test::putLe16(b, kW);
    test::putLe16(b, kH);
    b.push_back(24);
    b.push_back(static_cast<std::uint8_t>(descriptor));
    std::vector<std::uint32_t> pixels;
    const bool top = (descriptor & 0x20) != 0;
    const bool mirror = (descriptor & 0x10) != 0;
    for (int r = 0; r < kH; ++r)
        for (int i = 0; i < kW; ++i)
            pixels.push_back(colourAt(mirror ? kW - 1 - i : i, top ? r : kH - 1 - r));
    const auto put = [&b](std::uint32_t c) {
        b.push_back(static_cast<std::uint8_t>(c >> 16));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c));
    };
    for (std::size_t i = 0; i < pixels.size();) {
        if (!rle) {
            put(pixels[i++]);
        } else if (i + 1 < pixels.size() && pixels[i] == pixels[i + 1]) {
            b.push_back(0x81);
            put(pixels[i]);
            i += 2;
        } else {
            const std::size_t n = std::min<std::size_t>(50, pixels.size() - i);
            b.push_back(static_cast<std::uint8_t>(n - 1));
            for (std::size_t k = 0; k < n; ++k) put(pixels[i + k]);
            i += n;
        }
    }
    return b;
}

// A 16-bit RGB PNG of 16-bit samples from value(x, y, k), in stored deflate blocks.
Bytes png16(unsigned (*value)(int, int, int)) {
    Bytes rows;
    for (int y = 0; y < kH; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k) {
                rows.push_back(static_cast<std::uint8_t>(value(x, y, k) >> 8));
                rows.push_back(static_cast<std::uint8_t>(value(x, y, k)));
            }
    }
    return test::pngFile(kW, kH, 16, 2, test::zlibStored(rows));
}

unsigned rgb8(int x, int y, int k) { return (colourAt(x, y) >> (8 * k)) & 0xff; }
unsigned grey100(int x, int y, int) { return static_cast<unsigned>(redAt(x, y)) * 100 / 255; }
unsigned wide1000(int x, int y, int k) {
    return (static_cast<unsigned>(redAt(x, y)) * 1000 / 255 + k) % 1001;
}
unsigned wide16(int x, int y, int k) {
    return (static_cast<unsigned>(x) * 1777 + y * 313 + k * 7) & 0xffff;
}

struct Case {
    const char* name;  // the file's name, which tells TGA by its extension
    Bytes bytes;
};

std::vector<Case> cases() {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> grey;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<std::uint8_t>(rgb8(x, y, k)));
            grey.push_back(static_cast<std::uint8_t>(redAt(x, y)));
        }
    std::vector<std::uint32_t> palette;
    for (unsigned i = 0; i < 256; ++i) palette.push_back((255 - i) | i << 8 | 77u << 16);
    return {
        {"rgb8.png", test::pngRgb8(kW, kH, redAt)},
        {"rgb16.png", png16(wide16)},
        {"rgb.jpg", test::jpegOf(kW, kH, 3, rgb, 90)},
        {"grey.jpg", test::jpegOf(kW, kH, 1, grey, 90)},
        {"a.gif", test::gif(kW, kH, palette, redAt)},
        {"a.webp", test::webpLossless(kW, kH, colourAt, noAlpha)},
        {"bottom.tga", tga24(false, 0x00)},
        {"top.tga", tga24(false, 0x20)},
        {"mirrored.tga", tga24(false, 0x10)},
        {"rle-bottom.tga", tga24(true, 0x00)},
        {"rle-top.tga", tga24(true, 0x20)},
        {"alpha.tga", test::tga32(kW, kH, colourAt, noAlpha)},
        {"p6-255.ppm", pnm(6, 3, 255, rgb8)},
        {"p6-1000.ppm", pnm(6, 3, 1000, wide1000)},
        {"p6-65535.ppm", pnm(6, 3, 65535, wide16)},
        {"p5-100.pgm", pnm(5, 1, 100, grey100)},
        {"p3-1000.ppm",
         [] {
             std::string header = "P3 ";
             header += std::to_string(kW) + ' ' + std::to_string(kH) + " 1000\n";
             Bytes b = bytesOf(header);
             for (int y = 0; y < kH; ++y)
                 for (int x = 0; x < kW; ++x)
                     for (int k = 0; k < 3; ++k) {
                         const std::string v = std::to_string(wide1000(x, y, k)) + " ";
                         b.insert(b.end(), v.begin(), v.end());
                     }
             return b;
         }()},
    };
}

TEST(ReaderOptions, EveryRunReadsTheSameRedsAsTheDefaultRun) {
    const test::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        const Picture whole = LoadPicture(path);
        ASSERT_EQ(whole.width(), kW);
        ASSERT_EQ(whole.height(), kH);
        const std::vector<int> reds = test::allReds(whole);
        for (const LoadOptions options :
             {LoadOptions{false, false}, LoadOptions{true, false}, LoadOptions{true, true}}) {
            SCOPED_TRACE(testing::Message()
                         << "deep " << options.deep << ", colours " << options.colours);
            const Picture picture = LoadPicture(path, options);
            EXPECT_EQ(test::allReds(picture), reds);
            if (options.colours) {
                EXPECT_EQ(test::allColours(picture), test::allColours(whole));
            }
        }
    }
}

TEST(ReaderOptions, TheFirstPixelOfEachLayoutIsWhereTheFileSays) {
    // The table above compares runs with each other; these pin the default run to the
    // file, for the layouts read from the file row by row.
    const test::TempDir dir;
    for (const Case& c : cases()) {
        const std::string name = c.name;
        if (name.find(".tga") == std::string::npos && name != "p6-255.ppm") continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::writeFile(dir.file(name), c.bytes));
        const std::vector<Colour> colours =
            test::allColours(LoadPicture(dir.file(name), {false, false}));
        for (int y : {0, kH - 1})
            for (int x : {0, 1, kW - 1})
                EXPECT_EQ(colours[static_cast<std::size_t>(y * kW + x)] & 0xff, redAt(x, y))
                    << x << ", " << y;
    }
}

// A progressive JPEG (4:4:4 colour, or grey) written by libjpeg.
Bytes progressiveJpeg(int w, int h, int components) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w * components));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k)
                row[static_cast<std::size_t>(x * components + k)] =
                    static_cast<std::uint8_t>(rgb8(x / 3, y, k));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(ReaderOptions, ProgressiveJpegRowsComeInAnyOrderAsTheWholeDecodeGivesThem) {
    // Without colours the rows are made from libjpeg's coefficients a band at a time
    // (of 128 rows at this width): read bottom first, top first and jumping about.
    constexpr int w = 8192;
    constexpr int h = 300;
    const test::TempDir dir;
    for (const int components : {3, 1}) {
        SCOPED_TRACE(components);
        const std::string path = dir.file("p.jpg");
        ASSERT_TRUE(test::writeFile(path, progressiveJpeg(w, h, components)));
        const std::vector<Colour> whole = test::allColours(LoadPicture(path));
        const Picture picture = LoadPicture(path, {false, false});
        std::vector<Colour> row(w);
        std::vector<int> order;
        for (int y = h - 1; y >= 0; --y) order.push_back(y);
        for (int y = 0; y < h; ++y) order.push_back(y);
        for (int y : {5, 290, 130, 129, 0, 299, 200}) order.push_back(y);
        for (const int y : order) {
            picture.readRow(y, 100, w - 100, row.data());
            for (int x = 100; x < w; x += 97) {
                const Colour expected =
                    whole[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
                ASSERT_EQ(row[static_cast<std::size_t>(x - 100)],
                          components == 1 ? expected : (expected & 0xff))
                    << x << ", " << y;
            }
        }
    }
}

TEST(ReaderOptions, EveryPngSuitePictureReadsTheSameRedsOrTheSameRefusal) {
    // Every colour type, bit depth and interlacing, and the suite's damaged files.
    const test::Suite suite("PngSuite", MORVANE_PNGSUITE_DIR, MORVANE_PNGSUITE_REQUIRED,
                            "MORVANE_PNGSUITE_DIR");
    MORVANE_SKIP_OR_FAIL_WITHOUT(suite);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite.dir() + "/png")) {
        if (entry.path().extension() != ".png") continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const auto read = [&path](const LoadOptions& options) {
            return test::outcomeOf(
                [&] { return test::readOpenFile(path, "t.png", readPng, options); });
        };
        const test::Outcome whole = read({});
        for (const LoadOptions options :
             {LoadOptions{false, false}, LoadOptions{true, false}, LoadOptions{true, true}}) {
            const test::Outcome outcome = read(options);
            ASSERT_EQ(outcome.error, whole.error);
            ASSERT_EQ(outcome.colours.size(), whole.colours.size());
            for (std::size_t i = 0; i < whole.colours.size(); ++i)
                ASSERT_EQ(outcome.colours[i] & 0xff, whole.colours[i] & 0xff) << i;
        }
    }
    EXPECT_GT(files, 100);
}

TEST(ReaderOptions, RowsStillToBeReadFromAFileSurviveItsReplacement) {
    const test::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        const std::vector<int> reds = test::allReds(LoadPicture(path));
        const Picture picture = LoadPicture(path, {false, false});
        picture.detachFrom(path);
        ASSERT_TRUE(test::writeFile(path, Bytes(c.bytes.size(), 0)));
        EXPECT_EQ(test::allReds(picture), reds);
    }
}

}  // namespace
}  // namespace morvane
