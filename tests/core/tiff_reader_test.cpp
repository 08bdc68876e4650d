// The TIFF reader on small files written with libtiff itself: every sample depth,
// photometric reading, plane layout, strip and tile arrangement and compression it
// reads exactly, and the layouts it refuses with their messages; on files assembled by
// hand: old-style JPEG, damaged files, and every cut of a file.
// With MORVANE_FIXTURE_DIR set, each fixture is also kept as a seed of the fuzzer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include "core/base/error.h"
#include "core/pictures/readers/tiff_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;
using test::putLe16;
using test::putLe32;

// A TIFF file for libtiff to write.
struct Tiff {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;                     // per pixel, extra samples included
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the kind of every extra sample
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint32_t tileWidth = 0;  // 0: strips
    std::uint32_t tileLength = 0;
    std::uint32_t rowsPerStrip = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t inkSet = INKSET_CMYK;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool bigEndian = false;
    std::vector<std::uint16_t> colourMap{};  // red, then green, then blue entries
    const char* nodata = nullptr;            // GDAL's nodata tag
    std::vector<std::uint32_t> pixels{};     // samples of each pixel, rows from the top
};

std::uint16_t colourSamples(const Tiff& t) {
    switch (t.photometric) {
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
            return 3;
        case PHOTOMETRIC_SEPARATED:
            return 4;
        default:
            return 1;
    }
}

std::uint32_t sampleAt(const Tiff& t, std::uint32_t x, std::uint32_t y, std::uint32_t s) {
    if (x >= t.width || y >= t.height) return 0;
    return t.pixels.at((std::size_t{y} * t.width + x) * t.samples + s);
}

// Pixels x0 ... x0 + n - 1 of row y as libtiff takes them: every sample, or those of
// one plane; 8-, 16- and 32-bit samples in native order, others packed from the most
// significant bit. Pixels outside the picture are 0.
std::vector<std::uint8_t> packRow(const Tiff& t, std::uint32_t y, std::uint32_t x0, std::uint32_t n,
                                  int plane) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t x = x0; x < x0 + n; ++x)
        for (std::uint32_t s = 0; s < t.samples; ++s)
            if (plane < 0 || s == static_cast<std::uint32_t>(plane))
                values.push_back(sampleAt(t, x, y, s));
    std::vector<std::uint8_t> row((values.size() * t.bits + 7) / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t v = values[i];
        if (t.bits == 8) {
            row[i] = static_cast<std::uint8_t>(v);
        } else if (t.bits == 16) {
            const auto w = static_cast<std::uint16_t>(v);
            std::memcpy(row.data() + 2 * i, &w, 2);
        } else if (t.bits == 32) {
            std::memcpy(row.data() + 4 * i, &v, 4);
        } else {
            for (unsigned b = 0; b < t.bits; ++b)
                if ((v >> (t.bits - 1 - b)) & 1) {
                    const std::size_t bit = i * t.bits + b;
                    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (0x80 >> (bit % 8)));
                }
        }
    }
    return row;
}

// Writes one directory; false when libtiff refuses the layout or the data.
bool writeDirectory(TIFF* tif, const Tiff& t) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.sampleFormat);
    if (t.orientation != ORIENTATION_TOPLEFT) TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    if (t.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
    if (t.samples > colourSamples(t)) {
        const std::vector<std::uint16_t> kinds(t.samples - colourSamples(t), t.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()),
                     kinds.data());
    }
    if (!t.colourMap.empty()) {
        const std::size_t n = t.colourMap.size() / 3;
        std::vector<std::uint16_t> map = t.colourMap;
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if (t.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
        // libtiff turns the RGB it is given into YCbCr.
        if (t.compression == COMPRESSION_JPEG)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (t.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, t.inkSet);
    if (t.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    if (t.nodata) {
        // The tag is GDAL's, which libtiff knows only as GDAL describes it.
        static const TIFFFieldInfo info = {
            TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII,
            FIELD_CUSTOM,        1,  0,  const_cast<char*>("GDALNoDataValue")};
        if (!TIFFFindField(tif, TIFFTAG_GDAL_NODATA, TIFF_ANY)) TIFFMergeFieldInfo(tif, &info, 1);
        TIFFSetField(tif, TIFFTAG_GDAL_NODATA, t.nodata);
    }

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
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) <=
                        0)
                        return false;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
        for (int p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < t.height; ++y) {
                auto row = packRow(t, y, 0, t.width, planes > 1 ? p : -1);
                if (TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) != 1)
                    return false;
            }
    }
    return true;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    const std::string text = test::readFile(path);
    return {text.begin(), text.end()};
}

// A file name for a case's name, kept as a fuzzing seed too.
std::string fileNameOf(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == ' ' || c == ','; }, '-');
    return name + ".tif";
}

// Writes the pages, the first one first; the file is kept as a seed.
void writeTiff(const std::string& path, const std::vector<Tiff>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), pages.front().bigEndian ? "wb" : "wl");
    ASSERT_NE(tif, nullptr) << path;
    for (const Tiff& t : pages) {
        const bool written = writeDirectory(tif, t);
        if (!written) TIFFClose(tif);
        ASSERT_TRUE(written) << "libtiff cannot write " << path;
        if (pages.size() > 1) TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    test::keepAsSeed("tiff", name, bytesOf(path));
}
void writeTiff(const std::string& path, const Tiff& t) { writeTiff(path, std::vector<Tiff>{t}); }

Picture decodeFile(const std::string& path, const std::string& name = "a.tif",
                   const LoadOptions& options = {}) {
    return test::readOpenFile(path, name, readTiff, options);
}

// The runs that read a picture as its rows are asked for: one that shows no picture,
// and full-depth runs with and without one.
const LoadOptions kStreamedRuns[] = {
    {.deep = false, .colours = false}, {.deep = true, .colours = false}, {.deep = true}};

std::vector<std::uint16_t> allDeepSamples(const Picture& picture) {
    const auto w = static_cast<std::size_t>(picture.width());
    std::vector<std::uint16_t> samples(w * static_cast<std::size_t>(picture.height()));
    for (int y = picture.height() - 1; y >= 0; --y)
        picture.readDeepRow(y, 0, picture.width(),
                            samples.data() + static_cast<std::size_t>(y) * w);
    return samples;
}

// A run that shows no picture needs only the red of each pixel.
std::vector<int> redsOf(const std::vector<Colour>& colours) {
    std::vector<int> reds;
    for (const Colour c : colours) reds.push_back(c & 0xff);
    return reds;
}

// An n-bit value at full depth, worked out apart from the reader.
std::uint16_t deepOf(std::uint32_t v, unsigned bits) {
    return static_cast<std::uint16_t>(std::lround(v * 65535.0 / ((1u << bits) - 1)));
}

Colour grey(int v) { return makeColour(v, v, v); }

// An n-bit channel value as 8 bits, worked out apart from the reader.
int scaled(std::uint32_t v, unsigned bits) {
    return static_cast<int>(std::lround(v * 255.0 / ((1u << bits) - 1)));
}

// The colour of CMYK inks (8 bits each, 0 = no ink), worked out apart from the reader.
Colour cmyk(int c, int m, int y, int k) {
    const auto left = [k](int ink) {
        return static_cast<int>(std::lround((255 - ink) * (255 - k) / 255.0));
    };
    return makeColour(left(c), left(m), left(y));
}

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
// or scaling fault shows. Samples of fewer bits take the pattern's low bits.
DecodeCase patterned(std::string name, Tiff t) {
    DecodeCase c{std::move(name), t, {}};
    const std::uint32_t colours = colourSamples(t);
    const bool white = t.photometric == PHOTOMETRIC_MINISWHITE;
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x) {
            int v8[4] = {};  // the colour samples as 8 bits
            for (std::uint32_t s = 0; s < t.samples; ++s) {
                const int v =
                    s < colours ? patternValue(x, y, s) : static_cast<int>((x * y * 29) & 255);
                if (t.bits == 16) {
                    const int moved = v * 257 + static_cast<int>((x * 5 + y * 3 + s) % 257) - 128;
                    c.tiff.pixels.push_back(
                        static_cast<std::uint32_t>(std::clamp(moved, 0, 65535)));
                    if (s < colours) v8[s] = v;
                } else if (t.bits == 8) {
                    c.tiff.pixels.push_back(static_cast<std::uint32_t>(v));
                    if (s < colours) v8[s] = v;
                } else if (t.bits > 8) {
                    // Spread over the whole range: 0 stays 0, 255 becomes the greatest.
                    const auto spread =
                        static_cast<std::uint32_t>(v << (t.bits - 8) | v >> (16 - t.bits));
                    c.tiff.pixels.push_back(spread);
                    if (s < colours) v8[s] = scaled(spread, t.bits);
                } else {
                    const std::uint32_t low = static_cast<std::uint32_t>(v) & ((1u << t.bits) - 1);
                    c.tiff.pixels.push_back(low);
                    if (s < colours) v8[s] = scaled(low, t.bits);
                }
            }
            if (white) v8[0] = 255 - v8[0];
            c.colours.push_back(colours == 4   ? cmyk(v8[0], v8[1], v8[2], v8[3])
                                : colours == 3 ? makeColour(v8[0], v8[1], v8[2])
                                               : grey(v8[0]));
        }
    return c;
}

// Entry i of a 2^bits-entry colour map is (i × step, 0, 65535 - i × step) with the
// entries spread over the whole 16-bit range: (i × 255 / (n - 1), 0, the rest) once
// their high bytes are taken.
std::vector<std::uint16_t> spreadMap(unsigned bits) {
    const std::size_t n = std::size_t{1} << bits;
    const unsigned step = 65535u / static_cast<unsigned>(n - 1);
    std::vector<std::uint16_t> map;
    for (std::size_t i = 0; i < n; ++i) map.push_back(static_cast<std::uint16_t>(i * step));
    map.resize(2 * n, 0);
    for (std::size_t i = 0; i < n; ++i) map.push_back(static_cast<std::uint16_t>(65535 - i * step));
    return map;
}

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases = {
        // libtiff's RGBA interface premultiplies these and loses red where alpha is small.
        {"RGBA 8-bit, unassociated alpha 0, 1, 128, 255",
         {.width = 4,
          .samples = 4,
          .pixels = {200, 10, 50, 0, 201, 20, 60, 1, 202, 30, 70, 128, 203, 40, 80, 255}},
         {makeColour(200, 10, 50), makeColour(201, 20, 60), makeColour(202, 30, 70),
          makeColour(203, 40, 80)}},
        // Associated alpha: the stored colour is kept, never divided by alpha.
        {"RGBA 8-bit, associated alpha",
         {.width = 4,
          .samples = 4,
          .extra = EXTRASAMPLE_ASSOCALPHA,
          .pixels = {0, 0, 0, 0, 1, 1, 0, 1, 100, 64, 2, 128, 203, 40, 80, 255}},
         {0, makeColour(1, 1, 0), makeColour(100, 64, 2), makeColour(203, 40, 80)}},
        {"RGB 16-bit rounds to nearest",
         {.width = 5,
          .bits = 16,
          .pixels = {0, 65535, 257, 128, 65407, 256, 129, 65406, 0, 32767, 385, 0, 32768, 386, 0}},
         {makeColour(0, 255, 1), makeColour(0, 255, 1), makeColour(1, 254, 0),
          makeColour(127, 1, 0), makeColour(128, 2, 0)}},
        {"grey 8-bit, white is zero",
         {.width = 3, .photometric = PHOTOMETRIC_MINISWHITE, .samples = 1, .pixels = {0, 100, 255}},
         {grey(255), grey(155), grey(0)}},
        {"grey 16-bit, white is zero, big-endian",
         {.width = 4,
          .photometric = PHOTOMETRIC_MINISWHITE,
          .bits = 16,
          .samples = 1,
          .bigEndian = true,
          .pixels = {0, 65535, 65407, 65406}},
         {grey(255), grey(0), grey(0), grey(1)}},
        // n-bit grey: round(v · 255 / (2ⁿ − 1)); 4 bits: 17 v, 2 bits: 85 v.
        {"grey 4-bit, odd width",
         {.width = 5,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 4,
          .samples = 1,
          .pixels = {0, 1, 7, 8, 15}},
         {grey(0), grey(17), grey(119), grey(136), grey(255)}},
        {"grey 2-bit, white is zero",
         {.width = 5,
          .photometric = PHOTOMETRIC_MINISWHITE,
          .bits = 2,
          .samples = 1,
          .pixels = {0, 1, 2, 3, 0}},
         {grey(255), grey(170), grey(85), grey(0), grey(255)}},
        {"grey 1-bit across a byte",
         {.width = 10,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 1,
          .samples = 1,
          .pixels = {1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
         {grey(255), 0, 0, grey(255), 0, 0, 0, grey(255), grey(255), 0}},
        {"CMYK 8-bit, the ink rule",
         {.width = 4,
          .photometric = PHOTOMETRIC_SEPARATED,
          .samples = 4,
          .pixels = {0, 0, 0, 0, 255, 255, 255, 255, 0, 128, 255, 64, 100, 50, 25, 0}},
         {grey(255), 0, makeColour(191, 95, 0), makeColour(155, 205, 230)}},
        {"CMYK 16-bit, inks rounded to 8 bits first",
         {.width = 2,
          .photometric = PHOTOMETRIC_SEPARATED,
          .bits = 16,
          .samples = 4,
          .pixels = {0, 32896, 65535, 16448, 25700, 12850, 6425, 0}},
         {makeColour(191, 95, 0), makeColour(155, 205, 230)}},
        // The orientation tag is not applied: the stored grid is the height map.
        {"grey 8-bit, stored bottom-left, read as stored",
         {.width = 2,
          .height = 2,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .samples = 1,
          .orientation = ORIENTATION_BOTRIGHT,
          .pixels = {1, 2, 3, 4}},
         {grey(1), grey(2), grey(3), grey(4)}},
    };
    const std::size_t bitPalettes = cases.size();
    cases.push_back({"palette 4-bit, odd width",
                     {.width = 5,
                      .height = 2,
                      .photometric = PHOTOMETRIC_PALETTE,
                      .bits = 4,
                      .samples = 1,
                      .pixels = {0, 1, 2, 3, 4, 15, 14, 13, 12, 11}},
                     {}});
    cases.push_back({"palette 2-bit",
                     {.width = 5,
                      .photometric = PHOTOMETRIC_PALETTE,
                      .bits = 2,
                      .samples = 1,
                      .pixels = {3, 2, 1, 0, 3}},
                     {}});
    cases.push_back({"palette 1-bit across a byte",
                     {.width = 10,
                      .photometric = PHOTOMETRIC_PALETTE,
                      .bits = 1,
                      .samples = 1,
                      .pixels = {1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
                     {}});
    for (std::size_t k = bitPalettes; k < cases.size(); ++k) {
        DecodeCase& c = cases[k];
        const std::size_t n = std::size_t{1} << c.tiff.bits;
        c.tiff.colourMap = spreadMap(c.tiff.bits);
        for (std::uint32_t index : c.tiff.pixels) {
            const int red = static_cast<int>(index * (255 / (n - 1)));
            c.colours.push_back(makeColour(red, 0, 255 - red));
        }
    }

    // Storage layouts, on a picture of 37 × 21 that no tile or strip size divides.
    const Tiff rgb{.width = 37, .height = 21};
    const Tiff rgba{.width = 37, .height = 21, .samples = 4};
    const Tiff greyPicture{
        .width = 37, .height = 21, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1};
    const Tiff cmykPicture{
        .width = 37, .height = 21, .photometric = PHOTOMETRIC_SEPARATED, .samples = 4};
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
    cases.push_back(patterned("RGB 4-bit, 3 rows per strip",
                              with(rgb, [](Tiff& t) { t.bits = 4, t.rowsPerStrip = 3; })));
    cases.push_back(patterned("grey 8-bit", greyPicture));
    cases.push_back(patterned("grey 12-bit, 5 rows per strip",
                              with(greyPicture, [](Tiff& t) { t.bits = 12, t.rowsPerStrip = 5; })));
    cases.push_back(patterned("grey 3-bit, white is zero", with(greyPicture, [](Tiff& t) {
                                  t.bits = 3, t.photometric = PHOTOMETRIC_MINISWHITE;
                              })));
    cases.push_back(patterned("grey and alpha 10-bit, LZW", with(greyPicture, [](Tiff& t) {
                                  t.bits = 10, t.samples = 2, t.compression = COMPRESSION_LZW,
                                  t.rowsPerStrip = 6;
                              })));
    cases.push_back(patterned("RGB 6-bit", with(rgb, [](Tiff& t) { t.bits = 6; })));
    cases.push_back(patterned("RGB 10-bit separate planes", with(rgb, [](Tiff& t) {
                                  t.bits = 10, t.planar = PLANARCONFIG_SEPARATE, t.rowsPerStrip = 4;
                              })));
    cases.push_back(patterned("RGB 14-bit tiles of 16 × 16, big-endian", with(rgb, [](Tiff& t) {
                                  t.bits = 14, t.tileWidth = 16, t.tileLength = 16,
                                  t.bigEndian = true;
                              })));
    cases.push_back(patterned("CMYK 12-bit", with(cmykPicture, [](Tiff& t) { t.bits = 12; })));
    cases.push_back(patterned("grey and alpha 16-bit, big-endian", with(greyPicture, [](Tiff& t) {
                                  t.bits = 16, t.samples = 2, t.bigEndian = true;
                              })));
    cases.push_back(patterned("grey and alpha 2-bit, white is zero", with(greyPicture, [](Tiff& t) {
                                  t.bits = 2, t.samples = 2, t.photometric = PHOTOMETRIC_MINISWHITE;
                              })));
    cases.push_back(patterned("grey 4-bit tiles of 16 × 16", with(greyPicture, [](Tiff& t) {
                                  t.bits = 4, t.tileWidth = 16, t.tileLength = 16;
                              })));
    cases.push_back(patterned("RGB 8-bit separate planes, 5 rows per strip", with(rgb, [](Tiff& t) {
                                  t.planar = PLANARCONFIG_SEPARATE, t.rowsPerStrip = 5;
                              })));
    cases.push_back(patterned("RGBA 16-bit separate planes", with(rgba, [](Tiff& t) {
                                  t.bits = 16, t.planar = PLANARCONFIG_SEPARATE;
                              })));
    cases.push_back(patterned("RGB 8-bit tiles of 16 × 16",
                              with(rgb, [](Tiff& t) { t.tileWidth = 16, t.tileLength = 16; })));
    cases.push_back(
        patterned("RGBA 8-bit tiles of 32 × 16, separate planes", with(rgba, [](Tiff& t) {
                      t.tileWidth = 32, t.tileLength = 16, t.planar = PLANARCONFIG_SEPARATE;
                  })));
    cases.push_back(patterned("grey 16-bit tiles, big-endian", with(greyPicture, [](Tiff& t) {
                                  t.bits = 16, t.tileWidth = 16, t.tileLength = 32,
                                  t.bigEndian = true;
                              })));
    cases.push_back(patterned("CMYK 8-bit, 3 rows per strip",
                              with(cmykPicture, [](Tiff& t) { t.rowsPerStrip = 3; })));
    cases.push_back(patterned("CMYK and alpha 16-bit, big-endian", with(cmykPicture, [](Tiff& t) {
                                  t.bits = 16, t.samples = 5, t.bigEndian = true;
                              })));
    cases.push_back(patterned("CMYK 8-bit separate planes, LZW", with(cmykPicture, [](Tiff& t) {
                                  t.planar = PLANARCONFIG_SEPARATE, t.compression = COMPRESSION_LZW,
                                  t.rowsPerStrip = 8;
                              })));
    cases.push_back(
        patterned("CMYK and alpha 16-bit tiles, separate planes", with(cmykPicture, [](Tiff& t) {
                      t.bits = 16, t.samples = 5, t.planar = PLANARCONFIG_SEPARATE,
                      t.tileWidth = 16, t.tileLength = 16;
                  })));
    cases.push_back(patterned(
        "RGB 8-bit LZW with predictor, 4 rows per strip", with(rgb, [](Tiff& t) {
            t.compression = COMPRESSION_LZW, t.predictor = PREDICTOR_HORIZONTAL, t.rowsPerStrip = 4;
        })));
    cases.push_back(patterned("RGBA 16-bit LZW, one strip", with(rgba, [](Tiff& t) {
                                  t.bits = 16, t.compression = COMPRESSION_LZW, t.rowsPerStrip = 21;
                              })));
    cases.push_back(patterned("grey 8-bit LZW tiles", with(greyPicture, [](Tiff& t) {
                                  t.compression = COMPRESSION_LZW, t.tileWidth = 16,
                                  t.tileLength = 16;
                              })));
    cases.push_back(patterned("RGB 8-bit PackBits, separate planes", with(rgb, [](Tiff& t) {
                                  t.compression = COMPRESSION_PACKBITS,
                                  t.planar = PLANARCONFIG_SEPARATE, t.rowsPerStrip = 8;
                              })));
    // Bilevel pictures, often fax-compressed, white being zero.
    for (const std::uint16_t fax :
         {std::uint16_t{COMPRESSION_CCITTFAX3}, std::uint16_t{COMPRESSION_CCITTFAX4}})
        cases.push_back(patterned(
            fax == COMPRESSION_CCITTFAX3 ? "grey 1-bit fax group 3" : "grey 1-bit fax group 4",
            with(greyPicture, [fax](Tiff& t) {
                t.bits = 1, t.photometric = PHOTOMETRIC_MINISWHITE, t.compression = fax,
                t.rowsPerStrip = 8;
            })));
    // A single uncompressed strip of 24 KiB, which libtiff cuts up into strips of its own.
    cases.push_back(patterned(
        "RGB 8-bit, one uncompressed strip of 24 KiB",
        Tiff{.width = 128, .height = 64, .photometric = PHOTOMETRIC_RGB, .rowsPerStrip = 64}));
    // Held at 1 bit a pixel: tiles whose last column and row lie past the picture.
    cases.push_back(patterned("grey 1-bit fax group 4 tiles", with(greyPicture, [](Tiff& t) {
                                  t.bits = 1, t.photometric = PHOTOMETRIC_MINISWHITE,
                                  t.compression = COMPRESSION_CCITTFAX4, t.tileWidth = 16,
                                  t.tileLength = 16;
                              })));
    cases.push_back(patterned("grey 1-bit tiles, LZW", with(greyPicture, [](Tiff& t) {
                                  t.bits = 1, t.compression = COMPRESSION_LZW, t.tileWidth = 32,
                                  t.tileLength = 16;
                              })));
    if (TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE))
        cases.push_back(
            patterned("grey and alpha 8-bit Deflate with predictor", with(greyPicture, [](Tiff& t) {
                          t.samples = 2, t.compression = COMPRESSION_ADOBE_DEFLATE,
                          t.predictor = PREDICTOR_HORIZONTAL, t.rowsPerStrip = 7;
                      })));
    return cases;
}

class TiffReader : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir.file(fileNameOf(name)); }
    // Writes the bytes, kept as a seed too.
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string p = path(name);
        EXPECT_TRUE(test::writeFile(p, bytes)) << p;
        test::keepAsSeed("tiff", fileNameOf(name), bytes);
        return p;
    }

    test::TempDir m_dir;
};

// Every pixel, read as whole rows, one at a time, and as the tail of each row (as a
// clip reads them), is the expected colour.
void expectColours(const Picture& picture, std::uint32_t width, std::uint32_t height,
                   const std::vector<Colour>& colours) {
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.width(), static_cast<int>(width));
    ASSERT_EQ(picture.height(), static_cast<int>(height));
    EXPECT_EQ(allColours(picture), colours);
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const auto at = [&](int x) { return colours[static_cast<std::size_t>(y * w + x)]; };
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(picture.pixel(x, y), at(x)) << "at " << x << ", " << y;
        std::vector<Colour> tail(static_cast<std::size_t>(w - w / 2));
        picture.readRow(y, w / 2, w - w / 2, tail.data());
        for (int x = w / 2; x < w; ++x)
            EXPECT_EQ(tail[static_cast<std::size_t>(x - w / 2)], at(x)) << "at " << x << ", " << y;
    }
}

// Full depth: grey and RGB samples as stored, scaled from their depth; palette
// entries, CMYK and YCbCr results from their 8 bits.
std::vector<std::uint16_t> deepSamples(const DecodeCase& c) {
    std::vector<std::uint16_t> deep;
    const Tiff& t = c.tiff;
    const bool stored = t.photometric == PHOTOMETRIC_MINISBLACK ||
                        t.photometric == PHOTOMETRIC_MINISWHITE || t.photometric == PHOTOMETRIC_RGB;
    for (std::size_t i = 0; i < c.colours.size(); ++i) {
        if (!stored) {
            deep.push_back(static_cast<std::uint16_t>((c.colours[i] & 0xff) * 257));
            continue;
        }
        std::uint32_t v = t.pixels[i * t.samples];
        if (t.photometric == PHOTOMETRIC_MINISWHITE) v = (1u << t.bits) - 1 - v;
        deep.push_back(deepOf(v, t.bits));
    }
    return deep;
}

TEST_F(TiffReader, DecodesEveryLayoutExactly) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.colours.size(), std::size_t{c.tiff.width} * c.tiff.height);
        const std::string file = path(c.name);
        writeTiff(file, c.tiff);
        Picture picture;
        try {
            picture = decodeFile(file);
        } catch (const Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        expectColours(picture, c.tiff.width, c.tiff.height, c.colours);
        // The same colours when the rows are decoded as they are asked for, and the
        // samples at full depth.
        for (const LoadOptions& options : kStreamedRuns) {
            SCOPED_TRACE(concat("deep ", options.deep, ", colours ", options.colours));
            try {
                picture = decodeFile(file, "a.tif", options);
            } catch (const Error& e) {
                ADD_FAILURE() << "refused: " << e.what();
                continue;
            }
            if (options.colours)
                expectColours(picture, c.tiff.width, c.tiff.height, c.colours);
            else
                EXPECT_EQ(test::allReds(picture), redsOf(c.colours));
            EXPECT_EQ(allDeepSamples(picture), deepSamples(c));
            EXPECT_EQ(picture.deepScale().least, "0");
            EXPECT_EQ(picture.deepScale().greatest, "65535");
        }
    }
}

// Colour maps are read as libtiff's RGBA interface reads them: each 16-bit entry keeps
// its high byte, unless every entry fits in 8 bits (a map of 8-bit values as they are).
TEST_F(TiffReader, ReadsColourMapsByTheirHighByteOrAsEightBitValues) {
    // A map whose entries 0 ... 3 are (red, full - red, blue); the others are 0.
    const auto mapOf = [](const std::vector<unsigned>& reds, const std::vector<unsigned>& blues,
                          unsigned full) {
        std::vector<std::uint16_t> map(3 * 256, 0);
        for (std::size_t i = 0; i < reds.size(); ++i) {
            map[i] = static_cast<std::uint16_t>(reds[i]);
            map[256 + i] = static_cast<std::uint16_t>(full - reds[i]);
            map[512 + i] = static_cast<std::uint16_t>(blues[i]);
        }
        return map;
    };
    const struct {
        const char* name;
        std::vector<std::uint16_t> map;
        std::vector<Colour> colours;  // of indices 0, 1, 2, 3
    } cases[] = {
        // As common writers store 8-bit maps: 255 << 8 is 255, not 254.
        {"8-bit values shifted up",
         mapOf({0, 1 << 8, 128 << 8, 255 << 8}, {0, 0, 0, 3 << 8}, 65535),
         {makeColour(0, 255, 0), makeColour(1, 254, 0), makeColour(128, 127, 0),
          makeColour(255, 0, 3)}},
        {"full 16-bit values",
         mapOf({0, 257, 65407, 65535}, {0, 0, 0, 65535}, 65535),
         {makeColour(0, 255, 0), makeColour(1, 254, 0), makeColour(255, 0, 0),
          makeColour(255, 0, 255)}},
        {"8-bit values as they are",
         mapOf({0, 1, 128, 255}, {0, 0, 0, 3}, 255),
         {makeColour(0, 255, 0), makeColour(1, 254, 0), makeColour(128, 127, 0),
          makeColour(255, 0, 3)}},
        // One entry above 255 makes the whole map 16-bit.
        {"8-bit values but one",
         mapOf({0, 1, 128, 255}, {0, 0, 0, 256}, 255),
         {0, 0, 0, makeColour(0, 0, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tiff t{.width = 4,
                     .photometric = PHOTOMETRIC_PALETTE,
                     .samples = 1,
                     .colourMap = c.map,
                     .pixels = {0, 1, 2, 3}};
        const std::string file = path(std::string("palette ") + c.name);
        writeTiff(file, t);
        EXPECT_EQ(allColours(decodeFile(file)), c.colours);
    }
}

TEST_F(TiffReader, ReadsTheFirstPageOfSeveral) {
    const std::string file = path("two pages");
    writeTiff(
        file,
        {Tiff{.width = 2, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .pixels = {10, 20}},
         Tiff{.width = 3,
              .photometric = PHOTOMETRIC_MINISBLACK,
              .samples = 1,
              .pixels = {7, 8, 9}}});
    expectColours(decodeFile(file), 2, 1, {grey(10), grey(20)});
}

// The colours libtiff's RGBA interface gives (in the stored order): for YCbCr, whose
// conversion the reader leaves to libtiff, the reference.
std::vector<Colour> libtiffColours(const std::string& path) {
    TIFFSetWarningHandler(nullptr);
    std::vector<Colour> colours;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return colours;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t{w} * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
        for (std::uint32_t abgr : raster) colours.push_back(static_cast<Colour>(abgr & 0xffffff));
    TIFFClose(tif);
    return colours;
}

// An uncompressed YCbCr picture, subsampled horizontally by `h` and vertically by `v`:
// Y of pixel (x, y) is luma(x, y); Cb and Cr of each block are cb(bx, by), cr(bx, by).
struct YCbCr {
    std::uint32_t width, height;
    std::uint16_t h, v;
    std::uint32_t rowsPerStrip;
    std::uint32_t tileSide = 0;  // 0: strips
    std::function<int(std::uint32_t, std::uint32_t)> luma, cb, cr;
    std::vector<float> coefficients{};  // YCbCrCoefficients; empty: the default
    std::vector<float> reference{};     // ReferenceBlackWhite; empty: the default
};

void writeYCbCr(const std::string& path, const YCbCr& p) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.h, p.v);
    std::vector<float> coefficients = p.coefficients, reference = p.reference;
    if (!coefficients.empty()) TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients.data());
    if (!reference.empty()) TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, reference.data());
    // Data units of h × v luma samples, then Cb and Cr, block after block; blocks
    // past the right or bottom edge are padded.
    const auto blocks = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                            std::uint32_t rows) {
        std::vector<std::uint8_t> data;
        for (std::uint32_t by = y0; by < y0 + rows; by += p.v)
            for (std::uint32_t bx = x0; bx < x0 + w; bx += p.h) {
                for (std::uint32_t y = by; y < by + p.v; ++y)
                    for (std::uint32_t x = bx; x < bx + p.h; ++x)
                        data.push_back(static_cast<std::uint8_t>(
                            x < p.width && y < p.height ? p.luma(x, y) : 0));
                data.push_back(static_cast<std::uint8_t>(p.cb(bx / p.h, by / p.v)));
                data.push_back(static_cast<std::uint8_t>(p.cr(bx / p.h, by / p.v)));
            }
        return data;
    };
    if (p.tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileSide);
        for (std::uint32_t ty = 0; ty < p.height; ty += p.tileSide)
            for (std::uint32_t tx = 0; tx < p.width; tx += p.tileSide) {
                auto data = blocks(tx, ty, p.tileSide, p.tileSide);
                ASSERT_GT(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), data.data(),
                                               static_cast<tmsize_t>(data.size())),
                          0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        for (std::uint32_t y = 0, strip = 0; y < p.height; y += p.rowsPerStrip, ++strip) {
            auto data = blocks(0, y, p.width, std::min(p.rowsPerStrip, p.height - y));
            ASSERT_GT(
                TIFFWriteEncodedStrip(tif, strip, data.data(), static_cast<tmsize_t>(data.size())),
                0);
        }
    }
    TIFFClose(tif);
    test::keepAsSeed("tiff", path.substr(path.find_last_of('/') + 1), bytesOf(path));
}

TEST_F(TiffReader, ConvertsYCbCrAsLibtiffDoes) {
    const auto luma = [](std::uint32_t x, std::uint32_t y) {
        return static_cast<int>((x * 29 + y * 13) % 256);
    };
    const auto neutral = [](std::uint32_t, std::uint32_t) { return 128; };
    const auto chroma = [](std::uint32_t x, std::uint32_t y) {
        return static_cast<int>(64 + (x * 40 + y * 70) % 128);
    };
    const auto red = [](std::uint32_t x, std::uint32_t y) {
        return static_cast<int>(200 - (x * 9 + y * 31) % 128);
    };
    const struct {
        const char* name;
        YCbCr picture;
        bool grey;  // Cb = Cr = 128: red is luma exactly
    } cases[] = {
        {"YCbCr 2 × 2, grey", {37, 21, 2, 2, 4, 0, luma, neutral, neutral}, true},
        {"YCbCr 4 × 2, grey, one strip", {37, 21, 4, 2, 22, 0, luma, neutral, neutral}, true},
        {"YCbCr 2 × 1, coloured", {37, 21, 2, 1, 5, 0, luma, chroma, red}, false},
        {"YCbCr 1 × 1, coloured", {37, 21, 1, 1, 3, 0, luma, chroma, red}, false},
        {"YCbCr 2 × 2 tiles, coloured", {37, 21, 2, 2, 0, 16, luma, chroma, red}, false},
        // Other coefficients and references: studio range, a narrow chroma range, a
        // reference whose black is above its white, one whose white is its
        // black, and coefficients that take the weights past 0 ... 2.
        {"YCbCr 1 × 1, studio range, Rec. 709",
         {37,
          21,
          1,
          1,
          3,
          0,
          luma,
          chroma,
          red,
          {0.2126f, 0.7152f, 0.0722f},
          {16, 235, 128, 240, 128, 240}},
         false},
        {"YCbCr 2 × 1, narrow chroma",
         {37, 21, 2, 1, 5, 0, luma, chroma, red, {}, {0, 255, 100.5f, 150.25f, 90, 170}},
         false},
        {"YCbCr 1 × 1, reversed and empty references",
         {37, 21, 1, 1, 3, 0, luma, chroma, red, {}, {255, 0, 128, 128, 200.75f, 10}},
         false},
        // Codes scaled past ±4096 are kept at ±4096 before they are weighted.
        {"YCbCr 1 × 1, references that scale far",
         {37, 21, 1, 1, 3, 0, luma, chroma, red, {}, {0, 5, 128, 130, 128, 130}},
         false},
        {"YCbCr 1 × 1, weights past their range",
         {37, 21, 1, 1, 3, 0, luma, chroma, red, {-0.75f, 0.125f, 1.5f}, {}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeYCbCr(file, c.picture);
        const std::vector<Colour> expected = libtiffColours(file);
        ASSERT_EQ(expected.size(), std::size_t{c.picture.width} * c.picture.height);
        if (c.grey)
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const int y = luma(static_cast<std::uint32_t>(i % c.picture.width),
                                   static_cast<std::uint32_t>(i / c.picture.width));
                ASSERT_EQ(expected[i], grey(y)) << "libtiff's own conversion, pixel " << i;
            }
        expectColours(decodeFile(file), c.picture.width, c.picture.height, expected);
    }

    // Unsubsampled YCbCr with alpha in separate planes, which libtiff's RGBA interface
    // does not read: as it reads the same samples without alpha.
    Tiff plain{.width = 37, .height = 21, .photometric = PHOTOMETRIC_YCBCR, .rowsPerStrip = 5};
    Tiff withAlpha = plain;
    withAlpha.samples = 4, withAlpha.planar = PLANARCONFIG_SEPARATE, withAlpha.tileWidth = 16,
    withAlpha.tileLength = 16;
    for (std::uint32_t y = 0; y < plain.height; ++y)
        for (std::uint32_t x = 0; x < plain.width; ++x) {
            const std::uint32_t samples[] = {
                static_cast<std::uint32_t>(luma(x, y)), static_cast<std::uint32_t>(chroma(x, y)),
                static_cast<std::uint32_t>(chroma(y, x)), (x * y) & 255};
            plain.pixels.insert(plain.pixels.end(), samples, samples + 3);
            withAlpha.pixels.insert(withAlpha.pixels.end(), samples, samples + 4);
        }
    const std::string plainFile = path("YCbCr 1 × 1");
    const std::string alphaFile = path("YCbCr 1 × 1 and alpha, separate planes, tiles");
    writeTiff(plainFile, plain);
    writeTiff(alphaFile, withAlpha);
    const std::vector<Colour> plainColours = libtiffColours(plainFile);
    ASSERT_EQ(plainColours.size(), std::size_t{plain.width} * plain.height);
    expectColours(decodeFile(alphaFile), plain.width, plain.height, plainColours);

    // JPEG-compressed YCbCr, converted to RGB by libjpeg: as libtiff's RGBA interface
    // gives it, and near the RGB it was made from.
    const Tiff rgb{.width = 37,
                   .height = 21,
                   .photometric = PHOTOMETRIC_YCBCR,
                   .rowsPerStrip = 16,
                   .compression = COMPRESSION_JPEG};
    const Tiff jpegCases[] = {
        rgb,
        [&] {
            Tiff t = rgb;
            t.tileWidth = 16, t.tileLength = 16, t.orientation = ORIENTATION_BOTLEFT;
            return t;
        }(),
    };
    for (const Tiff& t : jpegCases) {
        SCOPED_TRACE(t.tileWidth ? "JPEG YCbCr tiles, stored bottom-left" : "JPEG YCbCr strips");
        Tiff smooth = t;
        for (std::uint32_t y = 0; y < t.height; ++y)
            for (std::uint32_t x = 0; x < t.width; ++x)
                for (std::uint32_t s = 0; s < 3; ++s)
                    smooth.pixels.push_back(40 + x * 2 + y * 3 + s * 30);
        const std::string file = path(t.tileWidth ? "JPEG YCbCr tiles" : "JPEG YCbCr strips");
        writeTiff(file, smooth);
        // libtiff's RGBA interface turns a bottom-left picture over; the reader does not.
        Tiff upright = smooth;
        upright.orientation = ORIENTATION_TOPLEFT;
        const std::string uprightFile = path("JPEG YCbCr upright");
        writeTiff(uprightFile, upright);
        const std::vector<Colour> expected = libtiffColours(uprightFile);
        ASSERT_EQ(expected.size(), std::size_t{t.width} * t.height);
        // Unconverted YCbCr would be far from the RGB in green and blue.
        double error = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (int s = 0; s < 3; ++s)
                error += std::abs(((expected[i] >> (8 * s)) & 0xff) -
                                  static_cast<int>(smooth.pixels[3 * i + s]));
        EXPECT_LT(error / static_cast<double>(3 * expected.size()), 4.0);
        expectColours(decodeFile(file), t.width, t.height, expected);
    }
}

// Old-style JPEG (compression 6), as scanners wrote it: the directory points at a whole
// JPEG stream and the strip at its entropy-coded data. libtiff gives subsampled YCbCr.
bool setEntryValue(std::vector<std::uint8_t>& f, std::uint16_t tag, std::uint32_t index,
                   std::uint32_t value);

TEST_F(TiffReader, ReadsOldStyleJpegAsLibtiffDoes) {
    const int w = 37, h = 21;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(static_cast<std::uint8_t>(10 + 2 * x + 3 * y + 40 * c));
    // Stored as libjpeg writes RGB: YCbCr, subsampled 2 × 2.
    const std::vector<std::uint8_t> jpeg = test::jpegOf(w, h, 3, rgb, 95);
    std::size_t scan = 0;  // just after the start-of-scan header
    for (std::size_t i = 0; i + 3 < jpeg.size() && scan == 0; ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            scan = i + 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    ASSERT_GT(scan, 0u);

    constexpr std::uint32_t kEntries = 14;
    constexpr std::uint32_t kBits = 8 + 2 + kEntries * 12 + 4;  // the three BitsPerSample values
    constexpr std::uint32_t kJpeg = kBits + 6;
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
    putLe32(f, 8);
    putLe16(f, kEntries);
    const auto entry = [&f](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                            std::uint32_t value) {
        putLe16(f, tag);
        putLe16(f, type);
        putLe32(f, count);
        putLe32(f, value);  // SHORTs sit in the low half, first one first
    };
    constexpr std::uint32_t kShort = 3, kLong = 4;
    const auto jpegSize = static_cast<std::uint32_t>(jpeg.size());
    entry(TIFFTAG_IMAGEWIDTH, kLong, 1, w);
    entry(TIFFTAG_IMAGELENGTH, kLong, 1, h);
    entry(TIFFTAG_BITSPERSAMPLE, kShort, 3, kBits);
    entry(TIFFTAG_COMPRESSION, kShort, 1, COMPRESSION_OJPEG);
    entry(TIFFTAG_PHOTOMETRIC, kShort, 1, PHOTOMETRIC_YCBCR);
    entry(TIFFTAG_STRIPOFFSETS, kLong, 1, kJpeg + static_cast<std::uint32_t>(scan));
    entry(TIFFTAG_SAMPLESPERPIXEL, kShort, 1, 3);
    entry(TIFFTAG_ROWSPERSTRIP, kLong, 1, h);
    entry(TIFFTAG_STRIPBYTECOUNTS, kLong, 1, jpegSize - static_cast<std::uint32_t>(scan));
    entry(TIFFTAG_PLANARCONFIG, kShort, 1, PLANARCONFIG_CONTIG);
    entry(TIFFTAG_JPEGPROC, kShort, 1, JPEGPROC_BASELINE);
    entry(TIFFTAG_JPEGIFOFFSET, kLong, 1, kJpeg);
    entry(TIFFTAG_JPEGIFBYTECOUNT, kLong, 1, jpegSize);
    entry(TIFFTAG_YCBCRSUBSAMPLING, kShort, 2, 2 | 2 << 16);
    putLe32(f, 0);
    for (int i = 0; i < 3; ++i) putLe16(f, 8);
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    const std::string file = writeFile("old-style JPEG", f);

    const std::vector<Colour> expected = libtiffColours(file);
    ASSERT_EQ(expected.size(), std::size_t{w} * h);
    double error = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < 3; ++c)
            error += std::abs(((expected[i] >> (8 * c)) & 0xff) -
                              rgb[3 * i + static_cast<std::size_t>(c)]);
    EXPECT_LT(error / static_cast<double>(3 * expected.size()), 4.0) << "libtiff's own reading";
    expectColours(decodeFile(file), w, h, expected);

    // Scanners often called such data RGB: libtiff reads them as YCbCr all the same.
    std::vector<std::uint8_t> calledRgb = f;
    ASSERT_TRUE(setEntryValue(calledRgb, TIFFTAG_PHOTOMETRIC, 0, PHOTOMETRIC_RGB));
    expectColours(decodeFile(writeFile("old-style JPEG called RGB", calledRgb)), w, h, expected);
}

TEST_F(TiffReader, RefusesWhatIsNoPictureOfColoursNamingWhatItHolds) {
    const struct {
        const char* name;
        Tiff tiff;
        const char* message;
    } cases[] = {
        // A DEM: -1 must not become 255.
        {"signed 16-bit grey",
         {.width = 2,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 16,
          .samples = 1,
          .sampleFormat = SAMPLEFORMAT_INT,
          .pixels = {65535, 12}},
         "a.tif: 16-bit signed integer samples: an elevation model, read with --depth=16"},
        {"signed 32-bit grey",
         {.photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 32,
          .samples = 1,
          .sampleFormat = SAMPLEFORMAT_INT,
          .pixels = {5}},
         "a.tif: 32-bit signed integer samples: an elevation model, read with --depth=16"},
        {"signed 8-bit grey",
         {.photometric = PHOTOMETRIC_MINISBLACK,
          .samples = 1,
          .sampleFormat = SAMPLEFORMAT_INT,
          .pixels = {5}},
         "a.tif: 8-bit signed integer samples: not a picture of colours 0-255"},
        {"32-bit floating-point grey",
         {.photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 32,
          .samples = 1,
          .sampleFormat = SAMPLEFORMAT_IEEEFP,
          .pixels = {0x3f800000}},
         "a.tif: 32-bit floating-point samples: an elevation model, read with --depth=16"},
        {"32-bit floating-point RGB",
         {.bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP, .pixels = {0x3f800000, 0, 0x3f000000}},
         "a.tif: 32-bit floating-point samples: not a picture of colours 0-255"},
        {"32-bit RGB",
         {.bits = 32, .pixels = {1, 2, 3}},
         "a.tif: 32-bit integer samples: not a picture of colours 0-255"},
        {"signed 16-bit grey and alpha",
         {.photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 16,
          .samples = 2,
          .sampleFormat = SAMPLEFORMAT_INT,
          .pixels = {5, 6}},
         "a.tif: 16-bit signed integer samples: not a picture of colours 0-255"},
        {"16-bit palette",
         {.photometric = PHOTOMETRIC_PALETTE,
          .bits = 16,
          .samples = 1,
          .colourMap = std::vector<std::uint16_t>(3 * 65536, 0),
          .pixels = {5}},
         "a.tif: unsupported TIFF layout: 16-bit palette"},
        {"CIELab",
         {.photometric = PHOTOMETRIC_CIELAB, .pixels = {50, 0, 0}},
         "a.tif: unsupported TIFF layout: CIELab"},
        {"inks other than CMYK",
         {.photometric = PHOTOMETRIC_SEPARATED,
          .samples = 4,
          .inkSet = INKSET_MULTIINK,
          .pixels = {1, 2, 3, 4}},
         "a.tif: unsupported TIFF layout: separated inks other than CMYK"},
        {"YCbCr with alpha",
         {.photometric = PHOTOMETRIC_YCBCR, .samples = 4, .pixels = {1, 2, 3, 4}},
         "a.tif: unsupported TIFF layout: YCbCr with other than 3 samples a pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeTiff(file, c.tiff);
        EXPECT_EQ(errorMessageOf([&] { decodeFile(file); }), c.message);
    }
}

// A little-endian 8-bit grey TIFF of one strip, assembled by hand with the strip last,
// so that cutting the file cuts the strip. `count` is the strip's byte count as the
// directory gives it; the file holds `data`. A `secondLength` gives the directory a
// second ImageLength entry; `withCounts` false leaves the byte count out; `harmless`
// adds entries that do not touch the pixels: a DocumentName whose text lies past the
// end of the file, and a tag no one defined.
struct Assembled {
    std::uint32_t secondLength = 0;
    bool withCounts = true;
    bool harmless = false;
};
std::vector<std::uint8_t> assemble(std::uint32_t width, std::uint32_t height,
                                   std::uint16_t compression, const std::vector<std::uint8_t>& data,
                                   std::uint32_t count, std::uint16_t samples = 1,
                                   Assembled how = {}) {
    const std::uint32_t entries =
        8 + (how.secondLength ? 1 : 0) + (how.withCounts ? 1 : 0) + (how.harmless ? 2 : 0);
    const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
    putLe32(f, 8);
    putLe16(f, static_cast<std::uint16_t>(entries));
    const auto entry = [&f](std::uint32_t tag, std::uint32_t type, std::uint32_t value,
                            std::uint32_t values = 1) {
        putLe16(f, tag);
        putLe16(f, type);
        putLe32(f, values);
        putLe32(f, value);  // a SHORT sits in the low half
    };
    constexpr std::uint32_t kShort = 3, kLong = 4;
    entry(TIFFTAG_IMAGEWIDTH, kLong, width);
    entry(TIFFTAG_IMAGELENGTH, kLong, height);
    if (how.secondLength) entry(TIFFTAG_IMAGELENGTH, kLong, how.secondLength);
    entry(TIFFTAG_BITSPERSAMPLE, kShort, 8);
    entry(TIFFTAG_COMPRESSION, kShort, compression);
    entry(TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISBLACK);
    if (how.harmless) entry(TIFFTAG_DOCUMENTNAME, 2, 0x7fff'0000, 64);  // ASCII
    entry(TIFFTAG_STRIPOFFSETS, kLong, dataOffset);
    entry(TIFFTAG_SAMPLESPERPIXEL, kShort, samples);
    entry(TIFFTAG_ROWSPERSTRIP, kLong, height);
    if (how.withCounts) entry(TIFFTAG_STRIPBYTECOUNTS, kLong, count);
    if (how.harmless) entry(65000, kLong, 12345);
    putLe32(f, 0);  // no next directory
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Sets value `index` of the entry `tag` (SHORT or LONG values) of the first directory
// of a little-endian file; false when there is no such entry.
bool setEntryValue(std::vector<std::uint8_t>& f, std::uint16_t tag, std::uint32_t index,
                   std::uint32_t value) {
    const auto le16 = [&f](std::size_t at) {
        return static_cast<std::uint32_t>(f.at(at) | f.at(at + 1) << 8);
    };
    const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    const std::size_t ifd = le32(4);
    for (std::uint32_t i = 0, n = le16(ifd); i < n; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        const std::uint32_t type = le16(entry + 2), count = le32(entry + 4);
        if (le16(entry) != tag || (type != 3 && type != 4) || index >= count) continue;
        const std::size_t size = type == 3 ? 2 : 4;
        const std::size_t at = (count * size <= 4 ? entry + 8 : le32(entry + 8)) + size * index;
        for (std::size_t b = 0; b < size; ++b)
            f.at(at + b) = static_cast<std::uint8_t>(value >> (8 * b));
        return true;
    }
    return false;
}

// Sets the count of the entry `tag` of the first directory of a little-endian file to
// `count`, whose values must still fit in the entry; false when there is no such entry.
bool setEntryCount(std::vector<std::uint8_t>& f, std::uint16_t tag, std::uint32_t count) {
    const auto le16 = [&f](std::size_t at) {
        return static_cast<std::uint32_t>(f.at(at) | f.at(at + 1) << 8);
    };
    const std::size_t ifd = le16(4) | le16(6) << 16;
    for (std::uint32_t i = 0, n = le16(ifd); i < n; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (le16(entry) != tag) continue;
        for (std::size_t b = 0; b < 4; ++b)
            f.at(entry + 4 + b) = static_cast<std::uint8_t>(count >> (8 * b));
        return true;
    }
    return false;
}

// The messages a damaged or cut file may give: one line naming the file, in words a
// user can act on, never libtiff's internals ("scanline", "IFD", byte counts, ...).
const std::regex& damageMessage() {
    static const std::regex message(
        "a\\.tif: (truncated: (the header ends early|the data ends inside (row|tile) [0-9]+ of "
        "[0-9]+"
        "|the values of its directory end early)"
        "|damaged TIFF file: (its header is not a TIFF header|its directory is empty or cut"
        "|its directory cannot be read|its directory has no [A-Za-z]+ field|its [A-Za-z]+ field is "
        "invalid"
        "|(row|tile) [0-9]+ of [0-9]+ has no data|the data of (row|tile) [0-9]+ of [0-9]+ (ends "
        "early"
        "|cannot be decoded)))");
    return message;
}

void expectDamageMessage(const std::string& message) {
    EXPECT_TRUE(std::regex_match(message, damageMessage())) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_F(TiffReader, RefusesDamagedFilesNamingThem) {
    // The one strip of a 64 × 64 grey LZW picture, as libtiff compresses it.
    std::vector<std::uint32_t> noise(64 * 64);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint32_t>((i * 7919) % 251);
    const std::string lzwFile = path("lzw source");
    writeTiff(lzwFile, Tiff{.width = 64,
                            .height = 64,
                            .photometric = PHOTOMETRIC_MINISBLACK,
                            .samples = 1,
                            .rowsPerStrip = 64,
                            .compression = COMPRESSION_LZW,
                            .pixels = noise});
    std::vector<std::uint8_t> lzw;
    if (TIFF* tif = TIFFOpen(lzwFile.c_str(), "r")) {
        lzw.resize(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
        TIFFReadRawStrip(tif, 0, lzw.data(), static_cast<tmsize_t>(lzw.size()));
        TIFFClose(tif);
    }
    ASSERT_GT(lzw.size(), 100u);
    const std::vector<std::uint8_t> halfLzw(
        lzw.begin(), lzw.begin() + static_cast<std::ptrdiff_t>(lzw.size() / 2));
    const auto cut = [](std::vector<std::uint8_t> f, std::size_t size) {
        f.resize(size);
        return f;
    };
    std::vector<std::uint8_t> garbled = lzw;
    std::fill(garbled.begin() + 40, garbled.begin() + 60, std::uint8_t{0xff});
    // A tiled picture whose second tile's byte count is 0.
    const std::string tiledFile = path("two tiles");
    writeTiff(tiledFile, Tiff{.width = 32,
                              .height = 16,
                              .photometric = PHOTOMETRIC_MINISBLACK,
                              .samples = 1,
                              .tileWidth = 16,
                              .tileLength = 16,
                              .pixels = std::vector<std::uint32_t>(32 * 16, 7)});
    std::vector<std::uint8_t> tileWithoutData = bytesOf(tiledFile);
    ASSERT_TRUE(setEntryValue(tileWithoutData, TIFFTAG_TILEBYTECOUNTS, 1, 0));
    // A palette picture whose colour map (written after the directory) is cut: libtiff
    // would go on with the picture taken as grey.
    const std::string palette = path("palette to cut");
    writeTiff(palette, Tiff{.width = 2,
                            .photometric = PHOTOMETRIC_PALETTE,
                            .samples = 1,
                            .colourMap = spreadMap(8),
                            .pixels = {1, 2}});
    const std::vector<std::uint8_t> paletteFile = bytesOf(palette);
    // Entries libtiff ignores with a warning, and so gives other pixels: a Predictor of
    // two values (rows 0 15 31 come back un-differenced, 0 15 16), a
    // PhotometricInterpretation of two values (the picture taken as black is zero).
    const std::string predicted = path("predictor to damage");
    writeTiff(predicted, Tiff{.width = 3,
                              .photometric = PHOTOMETRIC_MINISWHITE,
                              .samples = 1,
                              .compression = COMPRESSION_LZW,
                              .predictor = PREDICTOR_HORIZONTAL,
                              .pixels = {0, 15, 31}});
    ASSERT_EQ(allColours(decodeFile(predicted)),
              (std::vector<Colour>{grey(255), grey(240), grey(224)}));
    std::vector<std::uint8_t> twoPredictors = bytesOf(predicted);
    ASSERT_TRUE(setEntryCount(twoPredictors, TIFFTAG_PREDICTOR, 2));
    std::vector<std::uint8_t> twoPhotometrics = bytesOf(predicted);
    ASSERT_TRUE(setEntryCount(twoPhotometrics, TIFFTAG_PHOTOMETRIC, 2));
    // A JPEG strip of 16 × 16 pixels in a picture 32767 wide: libtiff gives the columns
    // past the 16th as zeros.
    std::vector<std::uint32_t> ramp(16 * 16);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint32_t>(i);
    const std::string jpegStrip = path("jpeg to widen");
    writeTiff(jpegStrip, Tiff{.width = 16,
                              .height = 16,
                              .photometric = PHOTOMETRIC_MINISBLACK,
                              .samples = 1,
                              .rowsPerStrip = 16,
                              .compression = COMPRESSION_JPEG,
                              .pixels = ramp});
    ASSERT_FALSE(decodeFile(jpegStrip).isNull());
    std::vector<std::uint8_t> wideJpeg = bytesOf(jpegStrip);
    ASSERT_TRUE(setEntryValue(wideJpeg, TIFFTAG_IMAGEWIDTH, 0, 32767));
    // The assembled files are sound before they are damaged.
    ASSERT_FALSE(
        decodeFile(writeFile("sound lzw", assemble(64, 64, COMPRESSION_LZW, lzw,
                                                   static_cast<std::uint32_t>(lzw.size()))))
            .isNull());
    ASSERT_FALSE(decodeFile(writeFile("sound raw", assemble(8, 4, COMPRESSION_NONE,
                                                            std::vector<std::uint8_t>(32, 9), 32)))
                     .isNull());
    // What libtiff warns of without a change to the pixels is no damage.
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        allColours(decodeFile(writeFile(
            "harmless tags", assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 32,
                                      1, {.harmless = true})))),
        std::vector<Colour>(32, grey(9)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
    } cases[] = {
        {"header only", {'I', 'I', 42, 0}, "a.tif: truncated: the header ends early"},
        {"directory past the end",
         {'M', 'M', 0, 42, 0, 0, 0x10, 0},
         "a.tif: damaged TIFF file: its directory is empty or cut"},
        {"directory cut short",
         cut(assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 32), 60),
         "a.tif: damaged TIFF file: its directory is empty or cut"},
        // Rows stored as they are: 2 whole rows of 8 bytes, then 4 bytes of the third.
        {"uncompressed strip cut short",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(20, 9), 32),
         "a.tif: truncated: the data ends inside row 3 of 4"},
        {"uncompressed strip cut at a row's end",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(24, 9), 32),
         "a.tif: truncated: the data ends inside row 4 of 4"},
        {"LZW strip cut short",
         assemble(64, 64, COMPRESSION_LZW, halfLzw, static_cast<std::uint32_t>(halfLzw.size())),
         "a.tif: damaged TIFF file: the data of row 21 of 64 ends early"},
        // Compressed rows do not say where they end: the strip's first is named.
        {"LZW file cut short",
         assemble(64, 64, COMPRESSION_LZW, halfLzw, static_cast<std::uint32_t>(lzw.size())),
         "a.tif: truncated: the data ends inside row 1 of 64"},
        // libtiff takes a byte count of 0 for what the strip would hold uncompressed.
        {"strip without data", assemble(8, 4, COMPRESSION_NONE, {}, 0),
         "a.tif: truncated: the data ends inside row 1 of 4"},
        {"LZW strip garbled",
         assemble(64, 64, COMPRESSION_LZW, garbled, static_cast<std::uint32_t>(lzw.size())),
         "a.tif: damaged TIFF file: the data of row 1 of 64 cannot be decoded"},
        {"tile without data", tileWithoutData, "a.tif: damaged TIFF file: tile 2 of 2 has no data"},
        {"palette whose colour map is cut", cut(paletteFile, paletteFile.size() - 100),
         "a.tif: truncated: the values of its directory end early"},
        {"Predictor of two values", twoPredictors,
         "a.tif: damaged TIFF file: its Predictor field is invalid"},
        {"PhotometricInterpretation of two values", twoPhotometrics,
         "a.tif: damaged TIFF file: its PhotometricInterpretation field is invalid"},
        {"JPEG data narrower than the picture", wideJpeg,
         "a.tif: damaged TIFF file: the JPEG data of row 1 of 16 hold 16 × 16 pixels, not 32767 × "
         "16"},
        {"ImageLength given twice",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 32, 1,
                  {.secondLength = 2}),
         "a.tif: damaged TIFF file: its ImageLength field is given twice"},
        // libtiff takes the count of a single strip that is too small for the
        // picture's rows as wrong, and reads the bytes past it.
        {"StripByteCounts short of the rows",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 16),
         "a.tif: damaged TIFF file: its StripByteCounts field is invalid"},
        // libtiff works out a byte count from the picture's size.
        {"no StripByteCounts",
         assemble(8, 4, COMPRESSION_NONE, std::vector<std::uint8_t>(32, 9), 32, 1,
                  {.withCounts = false}),
         "a.tif: damaged TIFF file: its directory has no StripByteCounts field"},
        {"picture too large", assemble(1'000'001, 1, COMPRESSION_NONE, {}, 1'000'001),
         "a.tif: overflow: picture width 1000001 does not fit in 16 bits (at most 32767)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeFile(c.name, c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(errorMessageOf([&] { decodeFile(file); }), c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Found by the fuzzer: a tile of 16 × 51722 pixels with many extra samples, claimed
    // by a file of 240 bytes, was allocated before anything was read. Its directory,
    // whose strip byte counts lie past its end, is refused first.
    const std::vector<std::uint8_t> hugeTile{
        0x49, 0x49, 0x2a, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x78, 0xda, 0x63, 0x60, 0x40, 0x06, 0x82,
        0x60, 0x22, 0xa0, 0x08, 0xa4, 0xa8, 0x28, 0x24, 0x24, 0xa0, 0x04, 0x06, 0x0a, 0xca, 0xc6,
        0xca, 0xca, 0xc6, 0x46, 0x06, 0xc6, 0x60, 0x42, 0x00, 0x60, 0x00, 0xcc, 0x04, 0x9f, 0x10,
        0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x01,
        0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x0a, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        0x3a, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x16, 0x01,
        0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x01, 0x03, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x16, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x07, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x20, 0x00, 0x24, 0x00, 0x00,
        0x00, 0x43, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0a, 0xca, 0xc6, 0xca, 0xca, 0xc6,
        0x46, 0x06, 0xc6, 0x60, 0x42, 0x00, 0x60, 0x00, 0xcc, 0x04, 0x9f, 0x10, 0x00, 0x00, 0x01,
        0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x08, 0x00, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x15, 0x20, 0x00,
    };
    const std::string hugeTileMessage =
        errorMessageOf([&] { decodeFile(writeFile("huge tile", hugeTile)); });
    EXPECT_EQ(hugeTileMessage, "a.tif: truncated: the values of its directory end early");

    // Found by the fuzzer: a picture of a few hundred kilobytes whose every pixel claims
    // 65535 samples; its row buffer alone would take 2.6 GB.
    const std::string wideRow =
        writeFile("wide row", assemble(30000, 7, COMPRESSION_LZW, halfLzw,
                                       static_cast<std::uint32_t>(halfLzw.size()), 65535));
    EXPECT_EQ(errorMessageOf([&] { decodeFile(wideRow); }),
              concat("a.tif: row too large: 30000 × 1 from ", halfLzw.size(), " bytes of data"));

    // Found by the fuzzer: a huge claim over a few compressed bytes was allocated first.
    const std::string huge =
        writeFile("huge", assemble(32262, 32287, COMPRESSION_LZW, halfLzw,
                                   static_cast<std::uint32_t>(halfLzw.size())));
    EXPECT_EQ(
        errorMessageOf([&] { decodeFile(huge); }),
        concat("a.tif: picture too large: 32262 × 32287 from ", halfLzw.size(), " bytes of data"));
}

// Every cut of small files written by libtiff (which puts the directory last) is
// refused with one of the damage messages, and nothing reaches standard error.
TEST_F(TiffReader, RefusesEveryCutOfAFileClearly) {
    std::vector<std::uint32_t> noise(23 * 11 * 3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint32_t>((i * 7919) % 251);
    std::vector<std::uint32_t> greyNoise(noise.begin(), noise.begin() + 23 * 11);
    const struct {
        const char* name;
        Tiff tiff;
    } cases[] = {
        {"cut strips",
         {.width = 23,
          .height = 11,
          .rowsPerStrip = 4,
          .compression = COMPRESSION_LZW,
          .pixels = noise}},
        {"cut tiles",
         {.width = 23,
          .height = 11,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .bits = 16,
          .samples = 1,
          .tileWidth = 16,
          .tileLength = 16,
          .bigEndian = true,
          .pixels = greyNoise}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = path(c.name);
        writeTiff(source, c.tiff);
        const std::vector<std::uint8_t> whole = bytesOf(source);
        ASSERT_FALSE(decodeFile(source).isNull());
        std::set<std::string> messages;
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const std::string file = path("cut");
            ASSERT_TRUE(test::writeFile(
                file, std::vector<std::uint8_t>(
                          whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))));
            testing::internal::CaptureStderr();
            const std::string message = errorMessageOf([&] { decodeFile(file); });
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "cut to " << size;
            SCOPED_TRACE(concat("cut to ", size, " of ", whole.size(), " bytes"));
            expectDamageMessage(message);
            messages.insert(message);
        }
        // Cuts in the data and in the directory are told apart.
        EXPECT_GE(messages.size(), 3u);
    }
}

// CCITT's codes have no useful bound on their expansion: a white row under a white row
// is one bit. A legal page of 32767 × 32767 from a few kilobytes is read (held at 1 bit
// a pixel); a damaged strip is refused, though libtiff's fax decoder goes on past it.
TEST_F(TiffReader, ReadsFaxPagesOfAnySizeAndRefusesDamagedOnes) {
    constexpr std::uint32_t kSide = 32767;
    // White but for a black mark in row 100 and the last pixel of the last row.
    const std::string page = path("white fax page");
    {
        TIFF* tif = TIFFOpen(page.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 256);
        std::vector<std::uint8_t> row((kSide + 7) / 8);
        for (std::uint32_t y = 0; y < kSide; ++y) {
            std::fill(row.begin(), row.end(), std::uint8_t{0});
            if (y == 100) row[125] = 0xff;  // pixels 1000 ... 1007
            if (y == kSide - 1) row.back() = 0x02;
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        TIFFClose(tif);
    }
    const std::vector<std::uint8_t> bytes = bytesOf(page);
    ASSERT_LT(bytes.size(), std::size_t{kSide} * kSide / 4096);  // past the usual ratio
    const Picture picture = decodeFile(page);
    ASSERT_EQ(picture.width(), static_cast<int>(kSide));
    ASSERT_EQ(picture.height(), static_cast<int>(kSide));
    const Colour white = grey(255);
    std::vector<Colour> colours(kSide);
    for (const int y : {0, 99, 100, 101, 20000, static_cast<int>(kSide) - 1}) {
        SCOPED_TRACE(concat("row ", y));
        picture.readRow(y, 0, static_cast<int>(kSide), colours.data());
        std::vector<Colour> expected(kSide, white);
        if (y == 100) std::fill(expected.begin() + 1000, expected.begin() + 1008, Colour{0});
        if (y == static_cast<int>(kSide) - 1) expected.back() = 0;
        EXPECT_EQ(colours, expected);
    }
    picture.readRow(100, 999, 3, colours.data());  // a row's middle, across a byte
    EXPECT_EQ(std::vector<Colour>(colours.begin(), colours.begin() + 3),
              (std::vector<Colour>{white, 0, 0}));

    // A small page of 8-row strips, its third strip damaged in the middle.
    std::vector<std::uint32_t> pixels(64 * 32);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 64 + i % 64) % 5 == 0;
    const std::string small = path("fax strips");
    writeTiff(small, Tiff{.width = 64,
                          .height = 32,
                          .photometric = PHOTOMETRIC_MINISWHITE,
                          .bits = 1,
                          .samples = 1,
                          .rowsPerStrip = 8,
                          .compression = COMPRESSION_CCITTFAX4,
                          .pixels = pixels});
    ASSERT_FALSE(decodeFile(small).isNull());
    std::vector<std::uint64_t> offsets, counts;
    if (TIFF* tif = TIFFOpen(small.c_str(), "r")) {
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            offsets.push_back(TIFFGetStrileOffset(tif, s));
            counts.push_back(TIFFGetStrileByteCount(tif, s));
        }
        TIFFClose(tif);
    }
    ASSERT_EQ(offsets.size(), 4u);
    std::vector<std::uint8_t> badCode = bytesOf(small);
    // 0000001: an extension code, which the decoder does not read.
    std::fill_n(badCode.begin() + static_cast<std::ptrdiff_t>(offsets[2] + counts[2] / 2 - 1), 2,
                std::uint8_t{0x02});
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorMessageOf([&] { decodeFile(writeFile("fax bad code", badCode)); }),
              "a.tif: damaged TIFF file: the data of row 17 of 32 cannot be decoded");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::uint8_t> cutStrip = bytesOf(small);
    ASSERT_TRUE(setEntryValue(cutStrip, TIFFTAG_STRIPBYTECOUNTS, 2,
                              static_cast<std::uint32_t>(counts[2] / 2)));
    EXPECT_EQ(errorMessageOf([&] { decodeFile(writeFile("fax strip cut", cutStrip)); }),
              "a.tif: damaged TIFF file: the data of row 17 of 32 ends early");

    // Small strips are decoded again as their rows are asked for: a strip damaged
    // meanwhile fails then, unless the picture was detached from the file first.
    std::vector<Colour> expected;
    for (const std::uint32_t v : pixels) expected.push_back(v ? 0 : white);
    const std::vector<std::uint8_t> sound = bytesOf(small);
    const std::string changed = writeFile("fax changed", sound);
    const Picture later = decodeFile(changed);
    expectColours(later, 64, 32, expected);
    ASSERT_TRUE(test::writeFile(changed, badCode));
    EXPECT_EQ(errorMessageOf([&] { allColours(later); }),
              "a.tif: damaged TIFF file: the data of row 17 of 32 cannot be decoded (the file "
              "changed)");
    const std::string replaced = writeFile("fax replaced", sound);
    const Picture detached = decodeFile(replaced);
    detached.detachFrom(replaced);
    ASSERT_TRUE(test::writeFile(replaced, badCode));
    expectColours(detached, 64, 32, expected);
}

// A progressive grey JPEG of w × h: a scan of the DC coefficients, then scans of all AC
// coefficients at full precision, the same one again and again, `scans` scans in all.
// Each scan walks the whole picture, and libjpeg takes each as a sound one.
std::vector<std::uint8_t> progressiveJpeg(int w, int h, int scans) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_scan_info script[2] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    c.scan_info = script;
    c.num_scans = 2;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            row[static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(x * 7 + c.next_scanline * 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> jpeg(data, data + size);
    std::free(data);
    // In entropy-coded data 0xff is followed by 0 or a restart marker: every 0xff 0xda
    // starts a scan.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) starts.push_back(i);
    if (starts.size() != 2 || scans < 2) return {};
    const std::vector<std::uint8_t> last(jpeg.begin() + static_cast<std::ptrdiff_t>(starts.back()),
                                         jpeg.end() - 2);
    jpeg.resize(jpeg.size() - 2);  // the end-of-image marker, put back last
    for (int n = 2; n < scans; ++n) jpeg.insert(jpeg.end(), last.begin(), last.end());
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

// Progressive JPEG data of many scans take time, not memory: as libtiff and libjpeg's
// tools, the reader stops at 100 scans, in one line that says so.
TEST_F(TiffReader, RefusesJpegDataOfManyScans) {
    const struct {
        int scans;
        const char* message;  // nullptr: read
    } cases[] = {
        {2, nullptr},
        {99, nullptr},
        {100, "a.tif: damaged TIFF file: the JPEG data of row 1 of 64 have 100 scans or more"},
        {5000, "a.tif: damaged TIFF file: the JPEG data of row 1 of 64 have 100 scans or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(concat(c.scans, " scans"));
        const std::vector<std::uint8_t> jpeg = progressiveJpeg(64, 64, c.scans);
        ASSERT_FALSE(jpeg.empty());
        const std::string file = writeFile(
            concat("jpeg of ", c.scans, " scans"),
            assemble(64, 64, COMPRESSION_JPEG, jpeg, static_cast<std::uint32_t>(jpeg.size())));
        testing::internal::CaptureStderr();
        const std::string message = errorMessageOf([&] {
            const Picture picture = decodeFile(file);
            EXPECT_EQ(picture.width(), 64);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(message, c.message ? c.message : "<no error>");
    }
}

// The samples of a file as libtiff decodes them, apart from the reader: every sample
// of every pixel, rows from the top, strips or tiles, contiguous or separate planes;
// unsigned integers of 1 to 16 bits, signed integers of 16 and 32, floats of 32 and 64.
std::vector<double> storedSamples(const std::string& file, std::uint32_t* width,
                                  std::uint32_t* height, std::uint16_t* samples) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    EXPECT_NE(tif, nullptr) << file;
    if (!tif) return {};
    std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const std::uint32_t w = *width, h = *height, spp = *samples;
    const std::uint32_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const std::uint32_t perPixel = planes == 1 ? spp : 1;
    // One decoded row of a plane, sample by sample.
    const auto valueAt = [&](const std::vector<std::uint8_t>& row, std::size_t i) -> double {
        if (format == SAMPLEFORMAT_INT && bits == 16) {
            std::int16_t v;
            std::memcpy(&v, row.data() + 2 * i, 2);
            return v;
        }
        if (format == SAMPLEFORMAT_INT && bits == 32) {
            std::int32_t v;
            std::memcpy(&v, row.data() + 4 * i, 4);
            return v;
        }
        if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
            float v;
            std::memcpy(&v, row.data() + 4 * i, 4);
            return v;
        }
        if (format == SAMPLEFORMAT_IEEEFP && bits == 64) {
            double v;
            std::memcpy(&v, row.data() + 8 * i, 8);
            return v;
        }
        if (bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, row.data() + 2 * i, 2);
            return v;
        }
        std::uint32_t v = 0;
        for (unsigned b = 0; b < bits; ++b) {
            const std::size_t bit = i * bits + b;
            v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return v;
    };
    std::vector<double> values(std::size_t{w} * h * spp);
    const std::size_t rowBytes = (std::size_t{w} * perPixel * bits + 7) / 8;
    for (std::uint32_t p = 0; p < planes; ++p) {
        for (std::uint32_t y = 0; y < h; ++y) {
            std::vector<std::uint8_t> row(rowBytes + 16);
            if (TIFFIsTiled(tif)) {
                std::uint32_t tw = 0, tl = 0;
                TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
                TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
                std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
                const auto tileRow = static_cast<std::size_t>(TIFFTileRowSize(tif));
                for (std::uint32_t tx = 0; tx < w; tx += tw) {
                    EXPECT_GE(
                        TIFFReadTile(tif, tile.data(), tx, y, 0, static_cast<std::uint16_t>(p)), 0);
                    const std::size_t at = std::size_t{tx} * perPixel * bits / 8;
                    std::memcpy(row.data() + at, tile.data() + (y % tl) * tileRow,
                                std::min(tileRow, rowBytes - at));
                }
            } else {
                EXPECT_GE(TIFFReadScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)), 0);
            }
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t s = 0; s < perPixel; ++s)
                    values[(std::size_t{y} * w + x) * spp + p + s] =
                        valueAt(row, std::size_t{x} * perPixel + s);
        }
    }
    TIFFClose(tif);
    return values;
}

std::string fixture(const std::string& name) {
    return std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/tiff/" + name;
}

// Pictures of n-bit samples as GDAL (NBITS) and ImageMagick write them: each channel
// round(v · 255 / (2ⁿ − 1)), and round(v · 65535 / (2ⁿ − 1)) at full depth.
TEST(TiffReaderWriters, ReadsNBitPicturesOfGdalAndImageMagick) {
    const struct {
        const char* file;
        unsigned bits;
    } cases[] = {{"grey12_gdal.tif", 12},
                 {"rgb6_gdal.tif", 6},
                 {"rgb10_gdal.tif", 10},
                 {"rgb14_gdal.tif", 14},
                 {"grey12_magick.tif", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::uint32_t w = 0, h = 0;
        std::uint16_t spp = 0;
        const std::vector<double> stored = storedSamples(fixture(c.file), &w, &h, &spp);
        ASSERT_FALSE(stored.empty());
        std::vector<Colour> colours;
        std::vector<std::uint16_t> deep;
        std::set<double> levels;
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            const auto v = [&](std::size_t s) {
                return static_cast<std::uint32_t>(stored[i * spp + (spp == 3 ? s : 0)]);
            };
            colours.push_back(
                makeColour(scaled(v(0), c.bits), scaled(v(1), c.bits), scaled(v(2), c.bits)));
            deep.push_back(deepOf(v(0), c.bits));
            levels.insert(v(0));
        }
        // The files use the whole range of their depth, beyond what 8 bits hold.
        EXPECT_GT(levels.size(), std::size_t{c.bits > 8 ? 256 : 40});
        EXPECT_EQ(*levels.rbegin(), (1u << c.bits) - 1);
        const Picture picture = decodeFile(fixture(c.file));
        EXPECT_EQ(allColours(picture), colours);
        for (const LoadOptions& options : kStreamedRuns) {
            const Picture streamed = decodeFile(fixture(c.file), "a.tif", options);
            if (options.colours)
                EXPECT_EQ(allColours(streamed), colours);
            else
                EXPECT_EQ(test::allReds(streamed), redsOf(colours));
            EXPECT_EQ(allDeepSamples(streamed), deep);
        }
    }
}

// Pillow's 16-bit height map: the samples as stored.
TEST(TiffReaderWriters, ReadsASixteenBitHeightMapAsStored) {
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0;
    const std::vector<double> stored =
        storedSamples(fixture("heightmap16_pillow.tif"), &w, &h, &spp);
    ASSERT_EQ(spp, 1);
    const std::vector<std::uint16_t> expected(stored.begin(), stored.end());
    EXPECT_GT(std::set<std::uint16_t>(expected.begin(), expected.end()).size(), 1000u);
    const Picture picture = decodeFile(fixture("heightmap16_pillow.tif"), "a.tif", {.deep = true});
    EXPECT_EQ(allDeepSamples(picture), expected);
    EXPECT_EQ(picture.deepScale().least, "0");
    EXPECT_EQ(picture.deepScale().greatest, "65535");
}

// Elevation models as GDAL writes them: the valid samples mapped linearly from the
// least to the greatest onto 0 ... 65535, nodata and NaN giving 0, and the least and
// greatest written exactly.
TEST(TiffReaderWriters, ReadsElevationModelsOfGdalAtFullDepth) {
    const struct {
        const char* file;
        const char* samples;  // the refusal without full depth
        std::optional<double> nodata;
        const char* least;
        const char* greatest;
        int invalid;  // how many samples are nodata or NaN
    } cases[] = {
        {"dem_int16_nodata.tif", "16-bit signed integer", -32768, "-120", "2440", 24},
        {"dem_float32_nan_nodata.tif", "32-bit floating-point", -9999, "-12.25", "2440.5", 19},
        {"dem_float64.tif", "64-bit floating-point", std::nullopt, "999.9000000000001",
         "2234.5678901234", 0},
        {"dem_int32_tiled.tif", "32-bit signed integer", std::nullopt, "-100000", "3000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(
            errorMessageOf([&] { decodeFile(fixture(c.file), "dem.tif"); }),
            concat("dem.tif: ", c.samples, " samples: an elevation model, read with --depth=16"));
        std::uint32_t w = 0, h = 0;
        std::uint16_t spp = 0;
        const std::vector<double> stored = storedSamples(fixture(c.file), &w, &h, &spp);
        ASSERT_EQ(spp, 1);
        const auto valid = [&c](double v) { return !std::isnan(v) && v != c.nodata; };
        const double least = std::strtod(c.least, nullptr);
        const double greatest = std::strtod(c.greatest, nullptr);
        std::vector<std::uint16_t> expected;
        int invalid = 0;
        for (const double v : stored) {
            if (!valid(v)) {
                ++invalid;
                expected.push_back(0);
                continue;
            }
            const long double t = (static_cast<long double>(v) - least) / (greatest - least);
            expected.push_back(static_cast<std::uint16_t>(std::floor(t * 65535 + 0.5L)));
        }
        EXPECT_EQ(invalid, c.invalid);
        for (const LoadOptions& options :
             {LoadOptions{.deep = true}, LoadOptions{.deep = true, .colours = false}}) {
            const Picture picture = decodeFile(fixture(c.file), "dem.tif", options);
            EXPECT_EQ(picture.deepScale().least, c.least);
            EXPECT_EQ(picture.deepScale().greatest, c.greatest);
            const std::vector<std::uint16_t> deep = allDeepSamples(picture);
            EXPECT_EQ(deep, expected);
            EXPECT_EQ(*std::min_element(deep.begin(), deep.end()), 0);
            EXPECT_EQ(*std::max_element(deep.begin(), deep.end()), 65535);
            // Its colours are its full-depth samples as 8-bit grey.
            const std::vector<Colour> colours = allColours(picture);
            for (std::size_t i = 0; i < deep.size(); ++i)
                ASSERT_EQ(colours[i], grey(round16to8(deep[i]))) << "sample " << i;
        }
    }
}

// Elevation models written with libtiff: a flat one, one whose every sample is nodata,
// and layouts that are not elevation models at any depth.
TEST_F(TiffReader, ReadsFlatElevationModelsAndRefusesEmptyOnes) {
    const Tiff flat{.width = 3,
                    .height = 2,
                    .photometric = PHOTOMETRIC_MINISBLACK,
                    .bits = 16,
                    .samples = 1,
                    .sampleFormat = SAMPLEFORMAT_INT,
                    .nodata = "-5",
                    .pixels = {7, 7, 65531, 7, 7, 7}};  // 65531 is -5
    writeTiff(path("flat"), flat);
    const Picture picture = decodeFile(path("flat"), "a.tif", {.deep = true});
    EXPECT_EQ(allDeepSamples(picture), std::vector<std::uint16_t>(6, 0));
    EXPECT_EQ(picture.deepScale().least, "7");
    EXPECT_EQ(picture.deepScale().greatest, "7");

    Tiff empty = flat;
    empty.nodata = "7";
    empty.pixels = {7, 7, 7, 7, 7, 7};
    writeTiff(path("empty"), empty);
    EXPECT_EQ(
        errorMessageOf([&] { decodeFile(path("empty"), "a.tif", {.deep = true}); }),
        "a.tif: an elevation model with no valid samples: every one is nodata or not a number");

    Tiff text = flat;
    text.nodata = "none";
    writeTiff(path("text"), text);
    EXPECT_EQ(errorMessageOf([&] { decodeFile(path("text"), "a.tif", {.deep = true}); }),
              "a.tif: damaged TIFF file: its nodata value \"none\" is not a number");

    const Tiff signedRgb{.bits = 16, .sampleFormat = SAMPLEFORMAT_INT, .pixels = {1, 2, 3}};
    writeTiff(path("signed RGB"), signedRgb);
    EXPECT_EQ(errorMessageOf([&] { decodeFile(path("signed RGB"), "a.tif", {.deep = true}); }),
              "a.tif: 16-bit signed integer samples: not a picture of colours 0-255");
}

// Rows decoded as they are asked for come from the file; once it is to be replaced,
// from its bytes in memory.
TEST_F(TiffReader, ReadsStreamedRowsFromMemoryOnceDetached) {
    const DecodeCase c =
        patterned("RGB 8-bit deflate", Tiff{.width = 37,
                                            .height = 21,
                                            .rowsPerStrip = 4,
                                            .compression = COMPRESSION_ADOBE_DEFLATE});
    const std::string file = path(c.name);
    writeTiff(file, c.tiff);
    const Picture picture = decodeFile(file, "a.tif", {.deep = true});
    picture.detachFrom(file);
    const std::vector<std::uint8_t> stored = bytesOf(file);
    ASSERT_TRUE(test::writeFile(file, std::vector<std::uint8_t>(100, 0)));
    expectColours(picture, c.tiff.width, c.tiff.height, c.colours);

    // Not detached, a file that changed is refused when a row of it is read (one of a
    // strip the check before did not end on: libtiff may still hold the last one's data).
    ASSERT_TRUE(test::writeFile(file, stored));
    const Picture reading = decodeFile(file, "a.tif", {.colours = false});
    ASSERT_TRUE(test::writeFile(file, std::vector<std::uint8_t>(100, 0)));
    std::vector<Colour> row(c.tiff.width);
    EXPECT_EQ(errorMessageOf([&] { reading.readRow(0, 0, 37, row.data()); }),
              "a.tif: damaged TIFF file: the data of row 1 of 21 cannot be decoded (the file "
              "changed)");
}

// A large compressed picture is checked on threads before it is returned: the same
// colours, and of two damaged strips the first is named, as reading in order names it.
TEST_F(TiffReader, ChecksLargePicturesOnThreadsAsReadingInOrderDoes) {
    const DecodeCase c =
        patterned("grey 8-bit LZW, 1024 × 1024", Tiff{.width = 1024,
                                                      .height = 1024,
                                                      .photometric = PHOTOMETRIC_MINISBLACK,
                                                      .samples = 1,
                                                      .rowsPerStrip = 8,
                                                      .compression = COMPRESSION_LZW});
    const std::string file = path(c.name);
    writeTiff(file, c.tiff);
    // Rows read from the top, and from the bottom, as bands are decoded ahead.
    EXPECT_EQ(test::allReds(decodeFile(file, "a.tif", {.colours = false})), redsOf(c.colours));
    EXPECT_EQ(allDeepSamples(decodeFile(file, "a.tif", {.deep = true, .colours = false})),
              deepSamples(c));

    std::vector<std::uint8_t> bytes = bytesOf(file);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (const std::uint32_t strip : {90u, 40u}) {
        const auto offset = static_cast<std::size_t>(TIFFGetStrileOffset(tif, strip));
        const auto count = static_cast<std::size_t>(TIFFGetStrileByteCount(tif, strip));
        ASSERT_LE(offset + count, bytes.size());
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, 0xff);
    }
    TIFFClose(tif);
    const std::string damaged = writeFile("damaged large LZW", bytes);
    const std::string inOrder = errorMessageOf([&] { decodeFile(damaged); });
    EXPECT_NE(inOrder.find("row 321 of 1024"), std::string::npos) << inOrder;
    for (const LoadOptions& options : kStreamedRuns)
        EXPECT_EQ(errorMessageOf([&] { decodeFile(damaged, "a.tif", options); }), inOrder);
}

TEST(TiffReaderSignature, LooksLikeTiffForBothByteOrders) {
    const struct {
        std::vector<std::uint8_t> head;
        bool tiff;
    } cases[] = {
        {{'I', 'I', 42, 0}, true},  {{'M', 'M', 0, 42}, true},  {{'I', 'I', 43, 0, 8}, true},
        {{'M', 'M', 0, 43}, true},  {{'I', 'I', 0, 42}, false}, {{'M', 'M', 42, 0}, false},
        {{'I', 'M', 42, 0}, false}, {{'B', 'M', 0, 0}, false},  {{'I', 'I', 42}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeTiff(c.head), c.tiff) << std::string(c.head.begin(), c.head.end());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Deflate strips whose data inflate to more than a strip holds (a 2-sample picture's
// data under a directory of 1 sample, from the fuzzer): each row is its strip's data's
// first bytes, undone by the horizontal predictor, the same whether the picture is
// read whole, row by row as it is shown, or as its rows are asked for.
TEST(TiffReaderWriters, DeflateDataLongerThanTheirStripsGiveTheirFirstBytesInEveryRun) {
    const std::string file = fixture("deflate_longer_than_strips.tif");
    const std::vector<std::uint8_t> bytes = bytesOf(file);
    const std::uint32_t w = 37, h = 21, rowsPerStrip = 7;
    const std::uint32_t offsets[] = {8, 84, 161}, counts[] = {76, 77, 78};
    std::vector<Colour> colours;
    for (std::size_t s = 0; s < 3; ++s) {
        std::vector<std::uint8_t> inflated(2 * w * rowsPerStrip);
        uLongf size = static_cast<uLongf>(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &size, bytes.data() + offsets[s], counts[s]), Z_OK);
        ASSERT_GT(size, w * rowsPerStrip);
        for (std::uint32_t r = 0; r < rowsPerStrip; ++r) {
            std::uint8_t v = 0;
            for (std::uint32_t x = 0; x < w; ++x) {
                v = static_cast<std::uint8_t>((x == 0 ? 0 : v) + inflated[r * w + x]);
                colours.push_back(grey(v));
            }
        }
    }
    ASSERT_EQ(colours.size(), std::size_t{w} * h);
    EXPECT_EQ(allColours(decodeFile(file)), colours);
    for (const LoadOptions& options : kStreamedRuns) {
        const Picture streamed = decodeFile(file, "a.tif", options);
        if (options.colours)
            EXPECT_EQ(allColours(streamed), colours);
        else
            EXPECT_EQ(test::allReds(streamed), redsOf(colours));
    }
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// PackBits runs that go on past the end of a row (from the fuzzer; separate planes of
// RGB): rows read as they are asked for are the rows of the picture read whole.
TEST(TiffReaderWriters, PackBitsRunsPastTheirRowsReadAlikeInEveryRun) {
    const std::string file = fixture("packbits_runs_past_rows.tif");
    const std::vector<Colour> colours = allColours(decodeFile(file));
    ASSERT_EQ(colours.size(), std::size_t{37} * 21);
    for (const LoadOptions& options : kStreamedRuns) {
        const Picture streamed = decodeFile(file, "a.tif", options);
        if (options.colours)
            EXPECT_EQ(allColours(streamed), colours);
        else
            EXPECT_EQ(test::allReds(streamed), redsOf(colours));
    }
}

}  // namespace
}  // namespace morvane
