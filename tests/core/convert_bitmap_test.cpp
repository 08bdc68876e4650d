#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "core/base/error.h"
#include "core/conversion/convert_bitmap.h"
#include "core/pictures/readers/picture_loader.h"
#include "tests/support/test_support.h"

namespace {

using morvane::Colour;
using morvane::PictureAreaModel;

using morvane::test::expectedFiles;
using morvane::test::fileExists;
using morvane::test::readFile;
using morvane::test::samplesOf;
using morvane::test::writeBmp24;
using morvane::test::writeFile;

// Writes a one-strip TIFF with libtiff: `samples` holds w × h pixels of `spp` samples of
// `bits` bits each (16-bit samples in the machine's order); a fourth sample is alpha of
// the given kind.
bool writeTiff(const std::string& path, int w, int h, int spp, int bits, int photometric, const void* samples,
               std::uint16_t alphaKind = EXTRASAMPLE_UNASSALPHA) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(spp));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(h));
    if (spp == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), &alphaKind);
    const auto size = static_cast<tmsize_t>(w) * h * spp * bits / 8;
    const bool ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<void*>(samples), size) == size;
    TIFFClose(tiff);
    return ok;
}

// A strip area that records the width of every segment the run copies into it.
class RecordingStrip : public PictureAreaModel {
public:
    RecordingStrip() : PictureAreaModel(221, 221, 0, true) {}
    void setWidth(float pixels) override {
        widths.push_back(static_cast<int>(pixels));
        PictureAreaModel::setWidth(pixels);
    }
    std::vector<int> widths;
};

// A strip area that never grows back from nothing: every point lies outside it, where
// an area has no colour.
class ColourlessStrip : public PictureAreaModel {
public:
    ColourlessStrip() : PictureAreaModel(0, 0, 0, true) {}
    void setWidth(float) override { PictureAreaModel::setWidth(0); }
};

class ConvertBitmapTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.file(name); }

    // A picture whose red, green and blue all differ, so a wrong channel shows.
    std::string savePicture(int w, int h, std::vector<std::vector<int>>* reds) {
        const auto red = [](int x, int y) { return static_cast<std::uint32_t>((x * 3 + y * 5) % 256); };
        *reds = samplesOf(w, h, [&red](int x, int y) { return static_cast<int>(red(x, y)); });
        const std::string name = path("in.bmp");
        EXPECT_TRUE(writeFile(name, morvane::test::bmp24Colours(w, h, [&red](int x, int y) {
                                  const std::uint32_t r = red(x, y);
                                  return r | (r + 85) % 256 << 8 | (r + 170) % 256 << 16;
                              })));
        return name;
    }

    void convert(const std::string& image, morvane::PictureArea& strip) {
        morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), preview, clip, strip);
    }

    morvane::test::TempDir dir;
    PictureAreaModel preview{221, 221, 2, false};
    morvane::PictureClip clip;
};

TEST_F(ConvertBitmapTest, WritesEveryRowBottomFirstWhateverTheSegments) {
    struct Case {
        int w, h;
        std::vector<int> segments;  // widths of one row's segments
    };
    const Case cases[] = {
        {1, 1, {1}},         {99, 2, {99}},        {100, 2, {100}},         {101, 3, {100, 1}},
        {199, 1, {100, 99}}, {200, 2, {100, 100}}, {201, 2, {100, 100, 1}}, {250, 3, {100, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<std::vector<int>> reds;
        const std::string image = savePicture(c.w, c.h, &reds);
        RecordingStrip strip;
        convert(image, strip);
        const auto [inc, csv] = expectedFiles(reds);
        EXPECT_EQ(readFile(path("out.inc")), inc);
        EXPECT_EQ(readFile(path("out.csv")), csv);
        std::vector<int> all;
        for (int y = 0; y < c.h; ++y) all.insert(all.end(), c.segments.begin(), c.segments.end());
        EXPECT_EQ(strip.widths, all);
        EXPECT_EQ(strip.innerWidth(), c.segments.back());
        EXPECT_EQ(strip.innerHeight(), 1);
    }
}

TEST_F(ConvertBitmapTest, ColourlessPointsGiveMinusOne) {
    std::vector<std::vector<int>> reds;
    const std::string image = savePicture(3, 2, &reds);
    ColourlessStrip strip;
    convert(image, strip);
    EXPECT_EQ(readFile(path("out.inc")),
              "#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n"
              " {\r\n  {-1,-1,-1},\r\n  {-1,-1,-1}\r\n }\r\n");
    EXPECT_EQ(readFile(path("out.csv")), "3,2\r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n");
}

TEST_F(ConvertBitmapTest, SampleIsTheRedComponent) {
    // Alpha never changes a sample, associated or not; grey gives its level; 16-bit
    // channels round to 8 bits; a palette picture gives its entry's red.
    const std::uint8_t rgba[] = {153, 102, 51, 255, 200, 200, 200, 0, 77, 1, 2, 128, 255, 0, 0, 1};
    ASSERT_TRUE(writeTiff(path("rgba.tif"), 4, 1, 4, 8, PHOTOMETRIC_RGB, rgba));
    ASSERT_TRUE(writeTiff(path("premultiplied.tif"), 4, 1, 4, 8, PHOTOMETRIC_RGB, rgba, EXTRASAMPLE_ASSOCALPHA));
    const std::uint16_t grey16[] = {65535, 257 * 17, 32895};  // 127.996 of 255
    ASSERT_TRUE(writeTiff(path("grey16.tif"), 3, 1, 1, 16, PHOTOMETRIC_MINISBLACK, grey16));
    const std::uint8_t grey8[] = {200, 3};
    ASSERT_TRUE(writeTiff(path("grey8.tif"), 2, 1, 1, 8, PHOTOMETRIC_MINISBLACK, grey8));
    ASSERT_TRUE(writeFile(path("palette.bmp"),
                          morvane::test::bmp8(3, 1, {0x0000ff, 0x112233, 0xabcdef}, [](int x, int) { return 2 - x; })));

    const struct {
        const char* file;
        const char* row;
    } cases[] = {{"rgba.tif", "  {153,200,77,255}\r\n"},
                 {"premultiplied.tif", "  {153,200,77,255}\r\n"},
                 {"grey16.tif", "  {255,17,128}\r\n"},
                 {"grey8.tif", "  {200,3}\r\n"},
                 {"palette.bmp", "  {239,51,255}\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingStrip strip;
        convert(path(c.file), strip);
        EXPECT_NE(readFile(path("out.inc")).find(c.row), std::string::npos) << readFile(path("out.inc"));
    }
}

// A picture that no reader of the core takes (a WBMP) is left to the window module,
// before either output is created.
TEST_F(ConvertBitmapTest, APictureTheCoreDoesNotReadCreatesNoOutput) {
    ASSERT_TRUE(writeFile(path("in.wbmp"), std::string("\0\0\2\1\x80", 5)));
    RecordingStrip strip;
    EXPECT_THROW(convert(path("in.wbmp"), strip), morvane::ForeignFormat);
    EXPECT_FALSE(fileExists(path("out.inc")));
    EXPECT_FALSE(fileExists(path("out.csv")));
}

TEST_F(ConvertBitmapTest, ProgressLinesClimbThePreview) {
    std::vector<std::vector<int>> reds;
    const std::string image = savePicture(5, 3, &reds);
    RecordingStrip strip;
    convert(image, strip);
    // Inner 217 x 217: rows 2, 1, 0 of 3 give lines at 144.67, 72.33 and 0.
    ASSERT_EQ(preview.lines().size(), 3u);
    const int expected[] = {144, 72, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& line = preview.lines()[i];
        EXPECT_EQ(line.y1, expected[i]);
        EXPECT_EQ(line.y2, expected[i]);
        EXPECT_EQ(line.x1, 1);
        EXPECT_EQ(line.x2, 216);
        EXPECT_EQ(line.colour, 0x10000);
    }
    // The preview holds the whole picture stretched to the inner size.
    EXPECT_EQ(preview.picture().width(), 217);
    EXPECT_EQ(preview.picture().height(), 217);
}

TEST_F(ConvertBitmapTest, ReplacesExistingFiles) {
    std::ofstream(path("out.inc")) << std::string(100000, 'x');
    std::ofstream(path("out.csv")) << std::string(100000, 'y');
    std::vector<std::vector<int>> reds;
    const std::string image = savePicture(2, 1, &reds);
    RecordingStrip strip;
    convert(image, strip);
    const auto [inc, csv] = expectedFiles(reds);
    EXPECT_EQ(readFile(path("out.csv")), csv);
    EXPECT_EQ(readFile(path("out.inc")), inc);
}

// An output named like the image replaces it, after the image has been read in full.
TEST_F(ConvertBitmapTest, OutputOverTheImageStillGetsEveryPixel) {
    const auto red = [](int x, int y) { return (x * 7 + y * 31) % 256; };
    const auto [inc, csv] = expectedFiles(samplesOf(300, 900, red));
    for (const bool asValueList : {true, false}) {
        SCOPED_TRACE(asValueList ? "value list over the image" : "include file over the image");
        const std::string image = path("in.bmp");
        writeBmp24(image, 300, 900, red);
        const std::string other = path("other");
        RecordingStrip strip;
        morvane::ConvertBitmap(image, asValueList ? image : other, asValueList ? other : image, preview, clip, strip);
        EXPECT_EQ(readFile(image), asValueList ? csv : inc);
        EXPECT_EQ(readFile(other), asValueList ? inc : csv);
    }
}

// A run that no window shows loads the picture without its colours: the samples stay,
// at either depth.
TEST_F(ConvertBitmapTest, WithoutColoursTheSamplesStay) {
    std::vector<std::vector<int>> reds;
    const std::string image = savePicture(103, 2, &reds);
    const auto [inc, csv] = expectedFiles(reds);
    RecordingStrip strip;
    morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), preview, clip, strip,
                           morvane::LoadOptions{.colours = false});
    EXPECT_EQ(readFile(path("out.inc")), inc);
    EXPECT_EQ(readFile(path("out.csv")), csv);

    morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), preview, clip, strip,
                           morvane::LoadOptions{.deep = true, .colours = false});
    std::string deepCsv = "103,2\r\n";
    for (int y = 1; y >= 0; --y)
        for (int x = 0; x < 103; ++x) deepCsv += " " + std::to_string(reds[y][x] * 257) + " \r\n";
    EXPECT_EQ(readFile(path("out.csv")), deepCsv);
}

// A picture deeper than its colours: red bytes one way, full-depth samples another, and
// an elevation model's scale, so that a run that takes the wrong one shows.
class DeepSource final : public morvane::PixelSource {
public:
    static constexpr int kWidth = 203, kHeight = 3;  // segments of 100, 100 and 3
    static Colour colour(int x, int y) { return morvane::makeColour((x + 2 * y) % 256, 85, 170); }
    static std::uint16_t sample(int x, int y) { return static_cast<std::uint16_t>((x * 613 + y * 9973 + 7) % 65536); }
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        for (int k = 0; k < n; ++k) out[k] = colour(x0 + k, y);
    }
    void readDeepRow(int y, int x0, int n, std::uint16_t* out) const override {
        for (int k = 0; k < n; ++k) out[k] = sample(x0 + k, y);
    }
    morvane::SampleScale deepScale() const override { return {"-12.5", "2440"}; }
};

// The foreign reader stands in for a reader of the core: LoadPicture hands it the file.
morvane::Picture readDeepSource(int, const std::string&) {
    return morvane::Picture(std::make_shared<DeepSource>());
}

TEST_F(ConvertBitmapTest, FullDepthTakesTheDeepSamplesAndDeclaresTheScale) {
    ASSERT_TRUE(writeFile(path("deep.bin"), "not a picture of the core's"));
    morvane::setForeignReader(readDeepSource);
    struct Reset {
        ~Reset() { morvane::setForeignReader(nullptr); }
    } reset;
    for (const bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "--depth=16" : "default");
        RecordingStrip strip;
        morvane::ConvertBitmap(path("deep.bin"), path("out.csv"), path("out.inc"), preview, clip, strip,
                               morvane::LoadOptions{.deep = deep});
        std::string inc = "#declare dimx=203;\r\n#declare dimy=3;\r\n";
        if (deep) inc += "#declare hf_min=-12.5;\r\n#declare hf_max=2440;\r\n";
        inc += "#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
        std::string csv = "203,3\r\n";
        for (int y = DeepSource::kHeight - 1; y >= 0; --y) {
            inc += "  {";
            for (int x = 0; x < DeepSource::kWidth; ++x) {
                const int s = deep ? DeepSource::sample(x, y) : DeepSource::colour(x, y) & 0xff;
                inc += std::to_string(s) + (x + 1 < DeepSource::kWidth ? "," : "");
                csv += " " + std::to_string(s) + " \r\n";
            }
            inc += y > 0 ? "},\r\n" : "}\r\n";
        }
        EXPECT_EQ(readFile(path("out.inc")), inc + " }\r\n");
        EXPECT_EQ(readFile(path("out.csv")), csv);
        // The strip shows the colours of every segment, the last one (row 0, from
        // column 200) still in it.
        EXPECT_EQ(strip.widths, (std::vector<int>{100, 100, 3, 100, 100, 3, 100, 100, 3}));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(strip.Point(static_cast<float>(k), 0), DeepSource::colour(200 + k, 0));
    }
}

}  // namespace
