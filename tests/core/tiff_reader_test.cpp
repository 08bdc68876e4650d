// The TIFF reader on small files written with libtiff itself: every sample depth,
// photometric reading, plane layout, strip and tile arrangement and compression it
// reads exactly, the layouts it leaves to Qt, and damaged files assembled by hand.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "platform/error.h"
#include "platform/tiff_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

// A TIFF file for libtiff to write.
struct Tiff {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;                   // per pixel, extra samples included
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the kind of every extra sample
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint32_t tileWidth = 0;  // 0: strips
    std::uint32_t tileLength = 0;
    std::uint32_t rowsPerStrip = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    bool bigEndian = false;
    std::vector<std::uint16_t> colourMap{};  // red, then green, then blue entries
    std::vector<std::uint32_t> pixels{};     // samples of each pixel, rows from the top
};

std::uint16_t colourSamples(const Tiff& t) {
    switch (t.photometric) {
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        default: return 1;
    }
}

std::uint32_t sampleAt(const Tiff& t, std::uint32_t x, std::uint32_t y, std::uint32_t s) {
    if (x >= t.width || y >= t.height) return 0;
    return t.pixels.at((std::size_t{y} * t.width + x) * t.samples + s);
}

// Pixels x0 ... x0 + n - 1 of row y as libtiff takes them: every sample, or those of
// one plane; 16- and 32-bit samples in native order, narrower ones packed from the
// most significant bit. Pixels outside the picture are 0.
std::vector<std::uint8_t> packRow(const Tiff& t, std::uint32_t y, std::uint32_t x0, std::uint32_t n,
                                  int plane) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t x = x0; x < x0 + n; ++x)
        for (std::uint32_t s = 0; s < t.samples; ++s)
            if (plane < 0 || s == static_cast<std::uint32_t>(plane)) values.push_back(sampleAt(t, x, y, s));
    std::vector<std::uint8_t> row((values.size() * t.bits + 7) / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t v = values[i];
        if (t.bits >= 8) {
            const std::size_t size = t.bits / 8;
            if (size == 1) row[i] = static_cast<std::uint8_t>(v);
            if (size == 2) {
                const auto w = static_cast<std::uint16_t>(v);
                std::memcpy(row.data() + 2 * i, &w, 2);
            }
            if (size == 4) std::memcpy(row.data() + 4 * i, &v, 4);
        } else {
            const std::size_t bit = i * t.bits;
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - t.bits - bit % 8)));
        }
    }
    return row;
}

void writeTiff(const QString& path, const Tiff& t) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), t.bigEndian ? "wb" : "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.sampleFormat);
    if (t.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
    if (t.samples > colourSamples(t)) {
        const std::vector<std::uint16_t> kinds(t.samples - colourSamples(t), t.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()), kinds.data());
    }
    if (!t.colourMap.empty()) {
        const std::size_t n = t.colourMap.size() / 3;
        std::vector<std::uint16_t> map = t.colourMap;
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if (t.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (t.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);

    const int planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    if (t.tileWidth != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tileLength);
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t ty = 0; ty < t.height; ty += t.tileLength)
                for (std::uint32_t tx = 0; tx < t.width; tx += t.tileWidth) {
                    std::vector<std::uint8_t> tile;
                    for (std::uint32_t r = 0; r < t.tileLength; ++r) {
                        const auto row = packRow(t, ty + r, tx, t.tileWidth, planes > 1 ? p : -1);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    ASSERT_GT(TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < t.height; ++y) {
                auto row = packRow(t, y, 0, t.width, planes > 1 ? p : -1);
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)), 1);
            }
    }
    TIFFClose(tif);
}

// Decodes the file through a descriptor whose offset must be left where it was.
Picture decodeFile(const QString& path, const QString& name = QStringLiteral("a.tif")) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path.toStdString();
    ::lseek(fd, 3, SEEK_SET);
    struct Closer {
        int fd;
        ~Closer() {
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << "offset moved";
            ::close(fd);
        }
    } closer{fd};
    return decodeTiff(fd, name);
}

Colour grey(int v) { return makeColour(v, v, v); }

struct DecodeCase {
    std::string name;
    Tiff tiff;
    std::vector<Colour> colours;  // rows from the top
};

// 8-bit channel values that differ from pixel to pixel and from channel to channel.
int patternValue(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return static_cast<int>((x * 37 + y * 11 + c * 85 + (x * y) % 7) & 255);
}

// Fills the picture with the pattern, extra samples with varied alpha (0 included).
// 16-bit samples are v × 257 moved by up to ±128, which still rounds to v: a byte-order
// or scaling fault shows.
DecodeCase patterned(std::string name, Tiff t) {
    DecodeCase c{std::move(name), t, {}};
    const std::uint32_t colours = colourSamples(t);
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x) {
            for (std::uint32_t s = 0; s < t.samples; ++s) {
                const int v = s < colours ? patternValue(x, y, s) : static_cast<int>((x * y * 29) & 255);
                if (t.bits == 16) {
                    const int moved = v * 257 + static_cast<int>((x * 5 + y * 3 + s) % 257) - 128;
                    c.tiff.pixels.push_back(static_cast<std::uint32_t>(std::clamp(moved, 0, 65535)));
                } else {
                    c.tiff.pixels.push_back(static_cast<std::uint32_t>(v));
                }
            }
            c.colours.push_back(colours == 3 ? makeColour(patternValue(x, y, 0), patternValue(x, y, 1),
                                                          patternValue(x, y, 2))
                                             : grey(patternValue(x, y, 0)));
        }
    return c;
}

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases = {
        // Qt's reader premultiplies these and loses red where alpha is small.
        {"RGBA 8-bit, unassociated alpha 0, 1, 128, 255",
         {.width = 4, .samples = 4,
          .pixels = {200, 10, 50, 0, 201, 20, 60, 1, 202, 30, 70, 128, 203, 40, 80, 255}},
         {makeColour(200, 10, 50), makeColour(201, 20, 60), makeColour(202, 30, 70),
          makeColour(203, 40, 80)}},
        // Associated alpha: the stored colour is kept, never divided by alpha.
        {"RGBA 8-bit, associated alpha",
         {.width = 4, .samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA,
          .pixels = {0, 0, 0, 0, 1, 1, 0, 1, 100, 64, 2, 128, 203, 40, 80, 255}},
         {0, makeColour(1, 1, 0), makeColour(100, 64, 2), makeColour(203, 40, 80)}},
        {"RGB 16-bit rounds to nearest",
         {.width = 5, .bits = 16,
          .pixels = {0, 65535, 257, 128, 65407, 256, 129, 65406, 0, 32767, 385, 0, 32768, 386, 0}},
         {makeColour(0, 255, 1), makeColour(0, 255, 1), makeColour(1, 254, 0), makeColour(127, 1, 0),
          makeColour(128, 2, 0)}},
        {"grey 8-bit, white is zero",
         {.width = 3, .photometric = PHOTOMETRIC_MINISWHITE, .samples = 1, .pixels = {0, 100, 255}},
         {grey(255), grey(155), grey(0)}},
        {"grey 16-bit, white is zero, big-endian",
         {.width = 4, .photometric = PHOTOMETRIC_MINISWHITE, .bits = 16, .samples = 1, .bigEndian = true,
          .pixels = {0, 65535, 65407, 65406}},
         {grey(255), grey(0), grey(0), grey(1)}},
        {"palette 8-bit, 16-bit colour map rounded",
         {.width = 3, .photometric = PHOTOMETRIC_PALETTE, .samples = 1, .pixels = {0, 1, 255}},
         {makeColour(0, 255, 1), makeColour(1, 0, 254), makeColour(128, 127, 0)}},
        {"palette 4-bit, odd width",
         {.width = 5, .height = 2, .photometric = PHOTOMETRIC_PALETTE, .bits = 4, .samples = 1,
          .pixels = {0, 1, 2, 3, 4, 15, 14, 13, 12, 11}},
         {}},
        {"palette 2-bit",
         {.width = 5, .photometric = PHOTOMETRIC_PALETTE, .bits = 2, .samples = 1, .pixels = {3, 2, 1, 0, 3}},
         {}},
        {"palette 1-bit across a byte",
         {.width = 10, .photometric = PHOTOMETRIC_PALETTE, .bits = 1, .samples = 1,
          .pixels = {1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
         {}},
    };
    // The 8-bit map: entry 0 (0, 65535, 257), 1 (129, 128, 65406), 255 (32768, 32767, 0).
    std::vector<std::uint16_t>& map8 = cases[5].tiff.colourMap;
    map8.assign(3 * 256, 0);
    map8[0] = 0, map8[256] = 65535, map8[512] = 257;
    map8[1] = 129, map8[257] = 128, map8[513] = 65406;
    map8[255] = 32768, map8[511] = 32767, map8[767] = 0;
    // Narrower maps: entry i is (i × 0x1111, 0, 65535 - i × 0x1111), i.e. (17 i, 0, 255 - 17 i)
    // at 4 bits; at 2 and 1 bits the entries are spread the same way over the range.
    for (std::size_t k = 6; k <= 8; ++k) {
        DecodeCase& c = cases[k];
        const std::size_t n = std::size_t{1} << c.tiff.bits;
        const unsigned step = 65535u / static_cast<unsigned>(n - 1);
        for (std::size_t i = 0; i < n; ++i) c.tiff.colourMap.push_back(static_cast<std::uint16_t>(i * step));
        c.tiff.colourMap.resize(2 * n, 0);
        for (std::size_t i = 0; i < n; ++i) c.tiff.colourMap.push_back(static_cast<std::uint16_t>(65535 - i * step));
        for (std::uint32_t index : c.tiff.pixels) {
            const int red = static_cast<int>(index * (255 / (n - 1)));
            c.colours.push_back(makeColour(red, 0, 255 - red));
        }
    }

    // Storage layouts, on a picture of 37 × 21 that no tile or strip size divides.
    const Tiff rgb{.width = 37, .height = 21};
    const Tiff rgba{.width = 37, .height = 21, .samples = 4};
    const Tiff greyPicture{.width = 37, .height = 21, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1};
    const auto with = [](Tiff t, const std::function<void(Tiff&)>& change) {
        change(t);
        return t;
    };
    cases.push_back(patterned("RGB 8-bit, a strip per row", rgb));
    cases.push_back(patterned("RGB 16-bit big-endian, 4 rows per strip", with(rgb, [](Tiff& t) {
        t.bits = 16, t.bigEndian = true, t.rowsPerStrip = 4;
    })));
    cases.push_back(patterned("RGBA 16-bit associated alpha", with(rgba, [](Tiff& t) {
        t.bits = 16, t.extra = EXTRASAMPLE_ASSOCALPHA;
    })));
    cases.push_back(patterned("grey 8-bit", greyPicture));
    cases.push_back(patterned("grey and alpha 16-bit, big-endian", with(greyPicture, [](Tiff& t) {
        t.bits = 16, t.samples = 2, t.bigEndian = true;
    })));
    cases.push_back(patterned("RGB 8-bit separate planes, 5 rows per strip", with(rgb, [](Tiff& t) {
        t.planar = PLANARCONFIG_SEPARATE, t.rowsPerStrip = 5;
    })));
    cases.push_back(patterned("RGBA 16-bit separate planes", with(rgba, [](Tiff& t) {
        t.bits = 16, t.planar = PLANARCONFIG_SEPARATE;
    })));
    cases.push_back(patterned("RGB 8-bit tiles of 16 × 16", with(rgb, [](Tiff& t) {
        t.tileWidth = 16, t.tileLength = 16;
    })));
    cases.push_back(patterned("RGBA 8-bit tiles of 32 × 16, separate planes", with(rgba, [](Tiff& t) {
        t.tileWidth = 32, t.tileLength = 16, t.planar = PLANARCONFIG_SEPARATE;
    })));
    cases.push_back(patterned("grey 16-bit tiles, big-endian", with(greyPicture, [](Tiff& t) {
        t.bits = 16, t.tileWidth = 16, t.tileLength = 32, t.bigEndian = true;
    })));
    cases.push_back(patterned("RGB 8-bit LZW with predictor, 4 rows per strip", with(rgb, [](Tiff& t) {
        t.compression = COMPRESSION_LZW, t.predictor = PREDICTOR_HORIZONTAL, t.rowsPerStrip = 4;
    })));
    cases.push_back(patterned("RGBA 16-bit LZW, one strip", with(rgba, [](Tiff& t) {
        t.bits = 16, t.compression = COMPRESSION_LZW, t.rowsPerStrip = 21;
    })));
    cases.push_back(patterned("grey 8-bit LZW tiles", with(greyPicture, [](Tiff& t) {
        t.compression = COMPRESSION_LZW, t.tileWidth = 16, t.tileLength = 16;
    })));
    cases.push_back(patterned("RGB 8-bit PackBits, separate planes", with(rgb, [](Tiff& t) {
        t.compression = COMPRESSION_PACKBITS, t.planar = PLANARCONFIG_SEPARATE, t.rowsPerStrip = 8;
    })));
    if (TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE))
        cases.push_back(patterned("grey and alpha 8-bit Deflate with predictor", with(greyPicture, [](Tiff& t) {
            t.samples = 2, t.compression = COMPRESSION_ADOBE_DEFLATE, t.predictor = PREDICTOR_HORIZONTAL,
            t.rowsPerStrip = 7;
        })));
    return cases;
}

class TiffReader : public ::testing::Test {
protected:
    QString path(const std::string& name) const {
        return m_dir.filePath(QString::fromStdString(name).replace(QLatin1Char('/'), QLatin1Char('-')) +
                              QStringLiteral(".tif"));
    }
    QString writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const QString p = path(name);
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return p;
    }

    QTemporaryDir m_dir;
};

TEST_F(TiffReader, DecodesEveryLayoutExactly) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.colours.size(), std::size_t{c.tiff.width} * c.tiff.height);
        const QString file = path(c.name);
        writeTiff(file, c.tiff);
        Picture picture;
        try {
            picture = decodeFile(file);
        } catch (const Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        ASSERT_FALSE(picture.isNull()) << "left to Qt";
        ASSERT_EQ(picture.width(), static_cast<int>(c.tiff.width));
        ASSERT_EQ(picture.height(), static_cast<int>(c.tiff.height));
        EXPECT_EQ(allColours(picture), c.colours);
        // Single pixels and the tail of a row (as a clip reads them) agree with whole rows.
        const int w = picture.width();
        for (int y = 0; y < picture.height(); ++y) {
            const auto at = [&](int x) { return c.colours[static_cast<std::size_t>(y * w + x)]; };
            for (int x = 0; x < w; ++x) EXPECT_EQ(picture.pixel(x, y), at(x)) << "at " << x << ", " << y;
            std::vector<Colour> tail(static_cast<std::size_t>(w - w / 2));
            picture.readRow(y, w / 2, w - w / 2, tail.data());
            for (int x = w / 2; x < w; ++x)
                EXPECT_EQ(tail[static_cast<std::size_t>(x - w / 2)], at(x)) << "at " << x << ", " << y;
        }
    }
}

TEST_F(TiffReader, LeavesOtherLayoutsToQt) {
    const struct {
        const char* name;
        Tiff tiff;
    } cases[] = {
        {"CMYK", {.photometric = PHOTOMETRIC_SEPARATED, .samples = 4, .pixels = {1, 2, 3, 4}}},
        {"YCbCr", {.photometric = PHOTOMETRIC_YCBCR, .pixels = {1, 2, 3}}},
        {"1-bit grey", {.width = 9, .photometric = PHOTOMETRIC_MINISBLACK, .bits = 1, .samples = 1,
                        .pixels = {1, 0, 1, 0, 1, 0, 1, 0, 1}}},
        {"4-bit grey", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 4, .samples = 1, .pixels = {7}}},
        {"32-bit RGB", {.bits = 32, .pixels = {1, 2, 3}}},
        {"32-bit floating-point RGB", {.bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP,
                                       .pixels = {0x3f800000, 0, 0x3f000000}}},
        {"signed 8-bit grey", {.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1,
                               .sampleFormat = SAMPLEFORMAT_INT, .pixels = {5}}},
        {"16-bit palette", {.photometric = PHOTOMETRIC_PALETTE, .bits = 16, .samples = 1,
                            .colourMap = std::vector<std::uint16_t>(3 * 65536, 0), .pixels = {5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        writeTiff(file, c.tiff);
        try {
            EXPECT_TRUE(decodeFile(file).isNull());
        } catch (const Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

using test::putLe16;
using test::putLe32;

// A little-endian 8-bit grey TIFF of one strip, assembled by hand with the strip last,
// so that cutting the file cuts the strip. `count` is the strip's byte count as the
// directory gives it; the file holds `data`.
std::vector<std::uint8_t> assemble(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                   const std::vector<std::uint8_t>& data, std::uint32_t count,
                                   std::uint16_t samples = 1) {
    constexpr std::uint32_t kEntries = 9;
    constexpr std::uint32_t kDataOffset = 8 + 2 + kEntries * 12 + 4;
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
    putLe32(f, 8);
    putLe16(f, kEntries);
    const auto entry = [&f](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
        putLe16(f, tag);
        putLe16(f, type);
        putLe32(f, 1);
        putLe32(f, value);  // a SHORT sits in the low half
    };
    constexpr std::uint32_t kShort = 3, kLong = 4;
    entry(TIFFTAG_IMAGEWIDTH, kLong, width);
    entry(TIFFTAG_IMAGELENGTH, kLong, height);
    entry(TIFFTAG_BITSPERSAMPLE, kShort, 8);
    entry(TIFFTAG_COMPRESSION, kShort, compression);
    entry(TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, kLong, kDataOffset);
    entry(TIFFTAG_SAMPLESPERPIXEL, kShort, samples);
    entry(TIFFTAG_ROWSPERSTRIP, kLong, height);
    entry(TIFFTAG_STRIPBYTECOUNTS, kLong, count);
    putLe32(f, 0);  // no next directory
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST_F(TiffReader, RefusesDamagedFilesNamingThem) {
    // The one strip of a 64 × 64 grey LZW picture, as libtiff compresses it.
    std::vector<std::uint32_t> noise(64 * 64);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint32_t>((i * 7919) % 251);
    const QString lzwFile = path("lzw source");
    writeTiff(lzwFile, {.width = 64, .height = 64, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1,
                        .rowsPerStrip = 64, .compression = COMPRESSION_LZW, .pixels = noise});
    std::vector<std::uint8_t> lzw;
    if (TIFF* tif = TIFFOpen(QFile::encodeName(lzwFile).constData(), "r")) {
        lzw.resize(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
        TIFFReadRawStrip(tif, 0, lzw.data(), static_cast<tmsize_t>(lzw.size()));
        TIFFClose(tif);
    }
    ASSERT_GT(lzw.size(), 100u);
    const std::vector<std::uint8_t> halfLzw(lzw.begin(), lzw.begin() + static_cast<std::ptrdiff_t>(lzw.size() / 2));
    const auto cut = [](std::vector<std::uint8_t> f, std::size_t size) {
        f.resize(size);
        return f;
    };
    // The assembled files are sound before they are damaged.
    ASSERT_FALSE(decodeFile(writeFile("sound lzw", assemble(64, 64, COMPRESSION_LZW, lzw,
                                                             static_cast<std::uint32_t>(lzw.size()))))
                     .isNull());
    ASSERT_FALSE(decodeFile(writeFile("sound raw", assemble(8, 4, COMPRESSION_NONE,
                                                             std::vector<std::uint8_t>(32, 9), 32)))
                     .isNull());

    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;  // the whole message, or "" for libtiff's reason after the prefix
    } cases[] = {
        {"header only", {'I', 'I', 42, 0}, ""},
        {"directory past the end", {'M', 'M', 0, 42, 0, 0, 0x10, 0}, ""},
        {"directory cut short", cut(assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 32), 60),
         ""},
        {"uncompressed strip cut short",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(20, 9), 32), ""},
        {"LZW strip cut short", assemble(64, 64, COMPRESSION_LZW, halfLzw,
                                         static_cast<std::uint32_t>(halfLzw.size())),
         ""},
        {"LZW file cut short", assemble(64, 64, COMPRESSION_LZW, halfLzw, static_cast<std::uint32_t>(lzw.size())),
         ""},
        {"picture too large", assemble(1'000'001, 1, COMPRESSION_NONE, {}, 1'000'001),
         "a.tif: picture too large: 1000001 × 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(c.name, c.file);
        testing::internal::CaptureStderr();
        const QString message = errorMessageOf([&] { decodeFile(file); });
        if (*c.message) {
            EXPECT_EQ(message, QString::fromUtf8(c.message));
        } else {
            const QString prefix = QStringLiteral("a.tif: damaged TIFF file: ");
            EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
            // libtiff's reason, without the name it echoes.
            const QString reason = message.mid(prefix.size());
            EXPECT_GT(reason.size(), 10) << message.toStdString();
            EXPECT_FALSE(reason.contains(QStringLiteral("a.tif"))) << message.toStdString();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Found by the fuzzer: a tile of 16 × 51722 pixels with many extra samples, claimed
    // by a file of 240 bytes, was allocated before anything was read.
    const std::vector<std::uint8_t> hugeTile{
    0x49, 0x49, 0x2a, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x78, 0xda, 0x63, 0x60, 0x40, 0x06, 0x82, 0x60,
    0x22, 0xa0, 0x08, 0xa4, 0xa8, 0x28, 0x24, 0x24, 0xa0, 0x04, 0x06, 0x0a, 0xca, 0xc6, 0xca, 0xca,
    0xc6, 0x46, 0x06, 0xc6, 0x60, 0x42, 0x00, 0x60, 0x00, 0xcc, 0x04, 0x9f, 0x10, 0x00, 0x00, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0a, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x3a, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x16, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x16, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00,
    0x20, 0x00, 0x24, 0x00, 0x00, 0x00, 0x43, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0a, 0xca,
    0xc6, 0xca, 0xca, 0xc6, 0x46, 0x06, 0xc6, 0x60, 0x42, 0x00, 0x60, 0x00, 0xcc, 0x04, 0x9f, 0x10,
    0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x15, 0x20, 0x00,
    };
    const QString hugeTileMessage = errorMessageOf([&] { decodeFile(writeFile("huge tile", hugeTile)); });
    EXPECT_TRUE(hugeTileMessage.startsWith(QStringLiteral("a.tif: tile too large: 16 × 51722 from ")))
        << hugeTileMessage.toStdString();

    // Found by the fuzzer: a picture of a few hundred kilobytes whose every pixel claims
    // 65535 samples; its row buffer alone would take 2.6 GB.
    const QString wideRow = writeFile("wide row", assemble(40000, 7, COMPRESSION_LZW, halfLzw,
                                                           static_cast<std::uint32_t>(halfLzw.size()), 65535));
    EXPECT_EQ(errorMessageOf([&] { decodeFile(wideRow); }).toStdString(),
              QStringLiteral("a.tif: row too large: 40000 × 1 from %1 bytes of data").arg(halfLzw.size()).toStdString());

    // Found by the fuzzer: a huge claim over a few compressed bytes was allocated first.
    const QString huge = writeFile("huge", assemble(32262, 65287, COMPRESSION_LZW, halfLzw,
                                                    static_cast<std::uint32_t>(halfLzw.size())));
    EXPECT_EQ(errorMessageOf([&] { decodeFile(huge); }),
              QStringLiteral("a.tif: picture too large: 32262 × 65287 from %1 bytes of data").arg(halfLzw.size()));
}

TEST(TiffReaderSignature, LooksLikeTiffForBothByteOrders) {
    const struct {
        std::vector<std::uint8_t> head;
        bool tiff;
    } cases[] = {
        {{'I', 'I', 42, 0}, true},    {{'M', 'M', 0, 42}, true},  {{'I', 'I', 43, 0, 8}, true},
        {{'M', 'M', 0, 43}, true},    {{'I', 'I', 0, 42}, false}, {{'M', 'M', 42, 0}, false},
        {{'I', 'M', 42, 0}, false},   {{'B', 'M', 0, 0}, false},  {{'I', 'I', 42}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeTiff(c.head), c.tiff) << std::string(c.head.begin(), c.head.end());
}

}  // namespace
}  // namespace morvane
