#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "conversion/convert_bitmap.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace {

using morvane::Colour;
using morvane::PictureAreaModel;

using morvane::test::expectedFiles;
using morvane::test::readFile;
using morvane::test::samplesOf;
using morvane::test::writeBmp24;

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
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A picture whose red, green and blue all differ, so a wrong channel shows.
    QString savePicture(int w, int h, std::vector<std::vector<int>>* reds) {
        *reds = samplesOf(w, h, [](int x, int y) { return (x * 3 + y * 5) % 256; });
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int r = (*reds)[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                image.setPixel(x, y, qRgb(r, (r + 85) % 256, (r + 170) % 256));
            }
        const QString name = path("in.png");
        EXPECT_TRUE(image.save(name));
        return name;
    }

    void convert(const QString& image, morvane::PictureArea& strip) {
        morvane::ConvertBitmap(image, path("out.csv"), path("out.inc"), preview, clip, strip);
    }

    QTemporaryDir dir;
    PictureAreaModel preview{221, 221, 2, false};
    morvane::PictureClip clip;
};

TEST_F(ConvertBitmapTest, WritesEveryRowBottomFirstWhateverTheSegments) {
    struct Case {
        int w, h;
        std::vector<int> segments;  // widths of one row's segments
    };
    const Case cases[] = {
        {1, 1, {1}},           {99, 2, {99}},          {100, 2, {100}},
        {101, 3, {100, 1}},    {199, 1, {100, 99}},    {200, 2, {100, 100}},
        {201, 2, {100, 100, 1}}, {250, 3, {100, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<std::vector<int>> reds;
        const QString image = savePicture(c.w, c.h, &reds);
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
    const QString image = savePicture(3, 2, &reds);
    ColourlessStrip strip;
    convert(image, strip);
    EXPECT_EQ(readFile(path("out.inc")),
              "#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n"
              " {\r\n  {-1,-1,-1},\r\n  {-1,-1,-1}\r\n }\r\n");
    EXPECT_EQ(readFile(path("out.csv")), "3,2\r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n-1 \r\n");
}

TEST_F(ConvertBitmapTest, SampleIsTheRedComponent) {
    // Alpha never changes a sample; grey gives its level; 16-bit channels round to 8 bits.
    QImage argb(4, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(153, 102, 51, 255));
    argb.setPixel(1, 0, qRgba(200, 200, 200, 0));
    argb.setPixel(2, 0, qRgba(77, 1, 2, 128));
    argb.setPixel(3, 0, qRgba(255, 0, 0, 1));
    ASSERT_TRUE(argb.save(path("argb.png")));
    ASSERT_TRUE(argb.save(path("argb.tif")));  // Qt's own TIFF reader would premultiply
    QImage grey16(3, 1, QImage::Format_Grayscale16);
    auto* g = reinterpret_cast<quint16*>(grey16.scanLine(0));
    g[0] = 65535;
    g[1] = 257 * 17;
    g[2] = 32895;  // 127.996 of 255
    ASSERT_TRUE(grey16.save(path("grey16.png")));
    QImage grey8(2, 1, QImage::Format_Grayscale8);
    grey8.scanLine(0)[0] = 200;
    grey8.scanLine(0)[1] = 3;
    ASSERT_TRUE(grey8.save(path("grey8.png")));

    const struct {
        const char* file;
        const char* row;
    } cases[] = {{"argb.png", "  {153,200,77,255}\r\n"},
                 {"argb.tif", "  {153,200,77,255}\r\n"},
                 {"grey16.png", "  {255,17,128}\r\n"},
                 {"grey8.png", "  {200,3}\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingStrip strip;
        convert(path(c.file), strip);
        EXPECT_NE(readFile(path("out.inc")).find(c.row), std::string::npos) << readFile(path("out.inc"));
    }
}

TEST_F(ConvertBitmapTest, ProgressLinesClimbThePreview) {
    std::vector<std::vector<int>> reds;
    const QString image = savePicture(5, 3, &reds);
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
    std::ofstream(path("out.inc").toStdString()) << std::string(100000, 'x');
    std::ofstream(path("out.csv").toStdString()) << std::string(100000, 'y');
    std::vector<std::vector<int>> reds;
    const QString image = savePicture(2, 1, &reds);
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
        const QString image = path("in.bmp");
        writeBmp24(image, 300, 900, red);
        const QString other = path("other");
        RecordingStrip strip;
        morvane::ConvertBitmap(image, asValueList ? image : other, asValueList ? other : image,
                               preview, clip, strip);
        EXPECT_EQ(readFile(image), asValueList ? csv : inc);
        EXPECT_EQ(readFile(other), asValueList ? inc : csv);
    }
}

}  // namespace
