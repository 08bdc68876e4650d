// The JPEG reader on small files written by libjpeg itself: grey, colour, progressive,
// arithmetic-coded and CMYK/YCCK pictures decode as libjpeg decodes them (CMYK by the
// ink rule, with and without the Adobe marker), flat pictures to their exact values,
// and the refusals: every cut of a file, corrupt data libjpeg would paper over, huge
// claims in the frame header, colour spaces it cannot show.

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "core/base/error.h"
#include "core/pictures/readers/jpeg_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG for libjpeg to write: `components` samples a pixel, rows from the top.
struct JpegFile {
    int width = 16;
    int height = 16;
    J_COLOR_SPACE input = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB, JCS_CMYK or JCS_UNKNOWN
    int components = 3;
    std::optional<J_COLOR_SPACE> stored{};  // the file's colour space; libjpeg's default
    std::optional<bool> adobeMarker{};      // libjpeg's choice when unset
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    bool exifOrientation = false;  // an APP1 Exif marker saying "rotate 90°"
    Bytes samples{};
};

struct TestErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void testErrorExit(j_common_ptr cinfo) {
    std::longjmp(static_cast<TestErrors*>(cinfo->client_data)->jump, 1);
}

// EXIF with one tag: orientation 6.
const Bytes kExifOrientation6 = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                 0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};

// libjpeg jumps back here on an error: nothing with a destructor lives in this frame.
bool writeWithLibjpeg(const JpegFile& f, unsigned char** out, unsigned long* size) {
    TestErrors errors;
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = testErrorExit;
    cinfo.client_data = &errors;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = static_cast<JDIMENSION>(f.width);
    cinfo.image_height = static_cast<JDIMENSION>(f.height);
    cinfo.input_components = f.components;
    cinfo.in_color_space = f.input;
    jpeg_set_defaults(&cinfo);
    if (f.stored) jpeg_set_colorspace(&cinfo, *f.stored);
    if (f.adobeMarker) cinfo.write_Adobe_marker = *f.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, f.quality, TRUE);
    if (f.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = f.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = f.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    if (f.exifOrientation)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, kExifOrientation6.data(),
                          static_cast<unsigned>(kExifOrientation6.size()));
    const std::size_t stride =
        static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(f.samples.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

Bytes writeJpeg(const JpegFile& f) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool written = writeWithLibjpeg(f, &out, &size);
    EXPECT_TRUE(written) << "libjpeg did not write the fixture";
    Bytes bytes;
    if (written) bytes.assign(out, out + size);
    std::free(out);
    return bytes;
}

// What libjpeg itself decodes from the bytes, as `space` (1, 3 or 4 samples a pixel).
struct Decoded {
    int width = 0;
    int height = 0;
    bool adobe = false;
    Bytes samples;
};

bool decodeWithLibjpeg(const Bytes& bytes, J_COLOR_SPACE space, Decoded* d) {
    TestErrors errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = testErrorExit;
    cinfo.client_data = &errors;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    d->width = static_cast<int>(cinfo.output_width);
    d->height = static_cast<int>(cinfo.output_height);
    d->adobe = cinfo.saw_Adobe_marker != 0;
    const std::size_t stride =
        std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
    d->samples.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d->samples.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// --- Reading.

using test::Outcome;

Outcome readBytes(const Bytes& bytes, const std::string& name = "t.jpg") {
    return test::outcomeOf([&] { return test::readAsFile(bytes, name, readJpeg); });
}

Colour grey(int v) { return makeColour(v, v, v); }

// The colour of inks C, M, Y, K, worked out in floating point: what cyan and black
// leave of full red, and likewise.
Colour inkColour(int c, int m, int y, int k) {
    const auto left = [k](int ink) {
        return static_cast<int>(std::lround((255.0 - ink) * (255.0 - k) / 255.0));
    };
    return makeColour(left(c), left(m), left(y));
}

// Samples that change across the picture in every channel.
Bytes gradient(int w, int h, int components) {
    Bytes samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k)
                samples.push_back(static_cast<std::uint8_t>(
                    (x * 255 / std::max(1, w - 1) + y * 37 + k * 80) % 256));
    return samples;
}

JpegFile picture(int w, int h, J_COLOR_SPACE input, int components) {
    JpegFile f;
    f.width = w;
    f.height = h;
    f.input = input;
    f.components = components;
    f.samples = gradient(w, h, components);
    return f;
}

// --- Pictures decoded as libjpeg decodes them.

struct KindCase {
    const char* name;
    JpegFile file;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

JpegFile progressive(JpegFile f) {
    f.progressive = true;
    return f;
}
JpegFile arithmetic(JpegFile f) {
    f.arithmetic = true;
    return f;
}
JpegFile storedAs(JpegFile f, J_COLOR_SPACE space) {
    f.stored = space;
    return f;
}
JpegFile withRestarts(JpegFile f) {
    f.restartRows = 1;
    return f;
}
JpegFile withExif(JpegFile f) {
    f.exifOrientation = true;
    return f;
}

const KindCase kKindCases[] = {
    {"GreyBaseline", picture(16, 16, JCS_GRAYSCALE, 1)},
    {"GreyProgressive", progressive(picture(17, 9, JCS_GRAYSCALE, 1))},
    {"ColourBaseline", picture(33, 17, JCS_RGB, 3)},
    {"ColourProgressive", progressive(picture(33, 17, JCS_RGB, 3))},
    {"ColourArithmetic", arithmetic(picture(20, 12, JCS_RGB, 3))},
    {"ColourProgressiveArithmetic", arithmetic(progressive(picture(20, 12, JCS_RGB, 3)))},
    {"ColourWithRestartMarkers", withRestarts(picture(40, 24, JCS_RGB, 3))},
    {"ColourOnePixel", picture(1, 1, JCS_RGB, 3)},
    {"StoredAsRgb", storedAs(picture(16, 16, JCS_RGB, 3), JCS_RGB)},
    // The stored grid is the picture, whatever the EXIF orientation says.
    {"ExifOrientationIgnored", withExif(picture(24, 8, JCS_RGB, 3))},
    {"Cmyk", picture(19, 11, JCS_CMYK, 4)},
    {"CmykProgressive", progressive(picture(19, 11, JCS_CMYK, 4))},
    {"Ycck", storedAs(picture(19, 11, JCS_CMYK, 4), JCS_YCCK)},
};

class JpegKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(JpegKinds, DecodeAsLibjpegDecodes) {
    const KindCase& c = GetParam();
    const Bytes bytes = writeJpeg(c.file);
    test::keepAsSeed("jpeg", std::string(c.name) + ".jpg", bytes);
    const J_COLOR_SPACE space = c.file.components == 1   ? JCS_GRAYSCALE
                                : c.file.components == 3 ? JCS_RGB
                                                         : JCS_CMYK;
    Decoded d;
    ASSERT_TRUE(decodeWithLibjpeg(bytes, space, &d));
    std::vector<Colour> expected;
    for (std::size_t i = 0; i < d.samples.size();
         i += static_cast<std::size_t>(c.file.components)) {
        const std::uint8_t* s = &d.samples[i];
        if (space == JCS_GRAYSCALE) {
            expected.push_back(grey(s[0]));
        } else if (space == JCS_RGB) {
            expected.push_back(makeColour(s[0], s[1], s[2]));
        } else {
            const auto ink = [&](int k) { return d.adobe ? 255 - s[k] : s[k]; };
            expected.push_back(inkColour(ink(0), ink(1), ink(2), ink(3)));
        }
    }
    const Outcome o = readBytes(bytes);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.width, c.file.width);
    EXPECT_EQ(o.height, c.file.height);
    EXPECT_EQ(o.colours, expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegKinds, ::testing::ValuesIn(kKindCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Flat pictures, which libjpeg stores exactly at quality 100.

// Two 8 × 8 blocks side by side, each of one colour given as `components` samples.
JpegFile twoBlocks(J_COLOR_SPACE input, const Bytes& left, const Bytes& right) {
    JpegFile f;
    f.width = 16;
    f.height = 8;
    f.input = input;
    f.components = static_cast<int>(left.size());
    f.quality = 100;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const Bytes& colour = x < 8 ? left : right;
            f.samples.insert(f.samples.end(), colour.begin(), colour.end());
        }
    return f;
}

std::vector<Colour> twoBlockColours(Colour left, Colour right) {
    std::vector<Colour> colours;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) colours.push_back(x < 8 ? left : right);
    return colours;
}

TEST(JpegValues, FlatGreyAndCmykBlocksGiveTheirExactColours) {
    // Inks (C, M, Y, K) of the two blocks: (0, 128, 255, 51) and (255, 0, 10, 0).
    const Bytes inksA{0, 128, 255, 51}, inksB{255, 0, 10, 0};
    const auto inverted = [](const Bytes& inks) {
        Bytes stored;
        for (const std::uint8_t ink : inks) stored.push_back(static_cast<std::uint8_t>(255 - ink));
        return stored;
    };
    const std::vector<Colour> cmykColours =
        twoBlockColours(makeColour(204, 102, 0), makeColour(0, 255, 245));
    JpegFile adobe = twoBlocks(JCS_CMYK, inverted(inksA), inverted(inksB));
    adobe.adobeMarker = true;
    JpegFile plain = twoBlocks(JCS_CMYK, inksA, inksB);
    plain.adobeMarker = false;
    const struct {
        const char* name;
        JpegFile file;
        std::vector<Colour> expected;
    } cases[] = {
        {"grey", twoBlocks(JCS_GRAYSCALE, {37}, {200}), twoBlockColours(grey(37), grey(200))},
        // Adobe files store 255 - ink.
        {"cmyk-adobe", adobe, cmykColours},
        {"cmyk-plain", plain, cmykColours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = writeJpeg(c.file);
        test::keepAsSeed("jpeg", std::string("flat-") + c.name + ".jpg", bytes);
        const Outcome o = readBytes(bytes);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.colours, c.expected);
    }
}

// --- Cut and corrupt files.

// The offset just past the marker FF `code`, or 0 when the file has none.
std::size_t afterMarker(const Bytes& jpeg, std::uint8_t code) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == code) return i + 2;
    return 0;
}

TEST(JpegTruncated, EveryCutOfAFileIsRefused) {
    const JpegFile files[] = {picture(16, 16, JCS_RGB, 3),
                              progressive(picture(9, 9, JCS_GRAYSCALE, 1))};
    for (const JpegFile& f : files) {
        const Bytes whole = writeJpeg(f);
        test::keepAsSeed("jpeg", f.progressive ? "cut-progressive.jpg" : "cut.jpg", whole);
        ASSERT_EQ(readBytes(whole).error, "");
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE((f.progressive ? "progressive, " : "") + std::to_string(size) + " bytes");
            const std::string error =
                readBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)))
                    .error;
            EXPECT_EQ(error, size == 0
                                 ? "t.jpg: not a JPEG file"
                                 : "t.jpg: truncated: the data ends before the end of the picture");
        }
    }
}

// --- Progressive files assembled marker by marker.

void putSegment(Bytes& b, std::uint8_t marker, const Bytes& data) {
    b.insert(b.end(), {0xff, marker, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                       static_cast<std::uint8_t>(data.size() + 2)});
    b.insert(b.end(), data.begin(), data.end());
}

// A progressive grey JPEG of side × side whose coefficients are all 0 (every sample
// 128): its DC scan (one bit a block), then `acScans` identical scans of coefficients
// 1 ... 63, each one end-of-band run over the whole picture (side at most 1448, a run
// of at most 32767 blocks), then the end of image when `ended`.
Bytes progressiveZeros(int side, int acScans, bool ended) {
    Bytes b{0xff, 0xd8};
    Bytes quantisation(65, 1);
    quantisation[0] = 0;
    putSegment(b, 0xdb, quantisation);
    const auto s = static_cast<std::uint8_t>(side);
    const auto s8 = static_cast<std::uint8_t>(side >> 8);
    putSegment(b, 0xc2, {8, s8, s, s8, s, 1, 1, 0x11, 0});
    // DC: category 0 the one code, of one bit. AC: EOBn (n = 0 ... 14: a run of 2^n
    // blocks and n bits more), code n of four bits.
    Bytes dc(17, 0);
    dc[1] = 1;
    dc.push_back(0);
    putSegment(b, 0xc4, dc);
    Bytes ac(17, 0);
    ac[0] = 0x10;
    ac[4] = 15;
    for (int n = 0; n <= 14; ++n) ac.push_back(static_cast<std::uint8_t>(n << 4));
    putSegment(b, 0xc4, ac);

    const std::size_t blocks = std::size_t((side + 7) / 8) * std::size_t((side + 7) / 8);
    putSegment(b, 0xda, {1, 1, 0x00, 0, 0, 0});
    b.insert(b.end(), blocks / 8, 0);
    if (blocks % 8) b.push_back(static_cast<std::uint8_t>(0xff >> (blocks % 8)));
    // One end-of-band run, its bits padded with ones, 0xff stuffed.
    int n = 0;
    while (blocks >> (n + 1)) ++n;
    const std::uint32_t bits = static_cast<std::uint32_t>(n) << n |
                               static_cast<std::uint32_t>(blocks - (std::size_t{1} << n));
    const int length = 4 + n;
    const int padded = (length + 7) / 8 * 8;
    const std::uint32_t run = bits << (padded - length) | ((1u << (padded - length)) - 1);
    Bytes runBytes;
    for (int at = padded - 8; at >= 0; at -= 8) {
        runBytes.push_back(static_cast<std::uint8_t>(run >> at));
        if (runBytes.back() == 0xff) runBytes.push_back(0);
    }
    for (int i = 0; i < acScans; ++i) {
        putSegment(b, 0xda, {1, 1, 0x00, 1, 63, 0});
        b.insert(b.end(), runBytes.begin(), runBytes.end());
    }
    if (ended) b.insert(b.end(), {0xff, 0xd9});
    return b;
}

TEST(JpegScans, AFileOfMoreThan100ScansIsRefused) {
    // Identical scans pass libjpeg's checks, and each walks the whole picture.
    const Outcome hundred = readBytes(progressiveZeros(40, 99, true));
    EXPECT_EQ(hundred.error, "");
    EXPECT_EQ(hundred.colours, std::vector<Colour>(40 * 40, grey(128)));
    EXPECT_EQ(readBytes(progressiveZeros(40, 100, true)).error,
              "t.jpg: unsupported JPEG file: more than 100 scans");
}

TEST(JpegTruncated, AProgressiveFileCutAfterItsFirstScanIsRefusedBeforeItsMemory) {
    // 8192 × 8192: the picture, and libjpeg's coefficients (128 MiB), far past what is
    // allocated whatever the file holds; the DC scan (128 KiB) is more than 1/4096 of it.
    const Bytes cut = progressiveZeros(8192, 0, false);
    test::resetLargestAllocation();
    EXPECT_EQ(readBytes(cut).error,
              "t.jpg: truncated: the data ends before the end of the picture");
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
}

TEST(JpegDamaged, CorruptDataIsAnErrorNotAWarning) {
    const Bytes good = writeJpeg(picture(32, 32, JCS_RGB, 3));
    const Bytes goodProgressive = writeJpeg(progressive(picture(32, 32, JCS_RGB, 3)));
    ASSERT_EQ(readBytes(good).error, "");
    const std::size_t data = afterMarker(good, 0xda);  // SOS
    ASSERT_GT(data, 0u);
    // The scan cut short, the file ended properly.
    Bytes shortScan(good.begin(),
                    good.begin() + static_cast<std::ptrdiff_t>(data + (good.size() - data) / 2));
    shortScan.insert(shortScan.end(), {0xff, 0xd9});
    Bytes shortProgressive(goodProgressive.begin(), goodProgressive.end() - 40);
    shortProgressive.insert(shortProgressive.end(), {0xff, 0xd9});
    // Stray bytes between two markers of the header.
    Bytes stray = good;
    const std::size_t sof = afterMarker(good, 0xc0) - 2;
    stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(sof), {0x12, 0x34, 0x56});
    const struct {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"a short scan", shortScan,
         "t.jpg: damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
        {"a short progressive scan", shortProgressive,
         "t.jpg: damaged JPEG file: Corrupt JPEG data: premature end of data segment"},
        {"stray bytes", stray,
         "t.jpg: damaged JPEG file: Corrupt JPEG data: 3 extraneous bytes before marker 0xc0"},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::keepAsSeed("jpeg", std::string("damaged-") + std::to_string(&c - cases) + ".jpg",
                         c.file);
        EXPECT_EQ(readBytes(c.file).error, c.expected);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
        << "libjpeg's messages reached standard error";
}

// --- What the frame header claims.

// The file with the sides of its frame header (SOF0 or SOF2) replaced.
Bytes claiming(Bytes jpeg, std::uint16_t w, std::uint16_t h) {
    std::size_t sof = afterMarker(jpeg, 0xc0);
    if (sof == 0) sof = afterMarker(jpeg, 0xc2);
    EXPECT_GT(sof, 0u);
    // length (2), precision (1), height (2), width (2)
    jpeg[sof + 3] = static_cast<std::uint8_t>(h >> 8);
    jpeg[sof + 4] = static_cast<std::uint8_t>(h);
    jpeg[sof + 5] = static_cast<std::uint8_t>(w >> 8);
    jpeg[sof + 6] = static_cast<std::uint8_t>(w);
    return jpeg;
}

TEST(JpegHeader, SidesAndSizesTheFileCannotBackAreRefusedFromTheHeader) {
    const Bytes small = writeJpeg(picture(8, 8, JCS_RGB, 3));
    const Bytes smallProgressive = writeJpeg(progressive(picture(8, 8, JCS_GRAYSCALE, 1)));
    const std::string tooLarge = "t.jpg: picture too large: 32767 × 32767 from ";
    const struct {
        Bytes file;
        std::string expected;
    } cases[] = {
        {claiming(small, 32767, 32767), tooLarge + std::to_string(small.size()) + " bytes of data"},
        {claiming(smallProgressive, 32767, 32767),
         tooLarge + std::to_string(smallProgressive.size()) + " bytes of data"},
        {claiming(small, 40000, 8),
         "t.jpg: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        {claiming(small, 8, 40000),
         "t.jpg: overflow: picture height 40000 does not fit in 16 bits (at most 32767)"},
        // Past libjpeg's own limit (65500), the same message.
        {claiming(small, 65535, 8),
         "t.jpg: overflow: picture width 65535 does not fit in 16 bits (at most 32767)"},
        {claiming(small, 8, 65535),
         "t.jpg: overflow: picture height 65535 does not fit in 16 bits (at most 32767)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        test::keepAsSeed("jpeg", "claim-" + std::to_string(&c - cases) + ".jpg", c.file);
        EXPECT_EQ(readBytes(c.file).error, c.expected);
    }
}

TEST(JpegHeader, KindsItCannotShowAreRefused) {
    const Bytes twoComponents = writeJpeg(picture(8, 8, JCS_UNKNOWN, 2));
    EXPECT_EQ(readBytes(twoComponents).error,
              "t.jpg: unsupported JPEG file: 2 components in an unknown colour space");
    // A lossless frame (SOF3), which libjpeg does not decode.
    Bytes lossless = writeJpeg(picture(8, 8, JCS_GRAYSCALE, 1));
    lossless[afterMarker(lossless, 0xc0) - 1] = 0xc3;
    EXPECT_EQ(readBytes(lossless).error,
              "t.jpg: unsupported JPEG file: Unsupported JPEG process: SOF type 0xc3");
}

TEST(JpegHeader, OtherFilesAreNotTakenForJpeg) {
    EXPECT_EQ(readBytes(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}).error,
              "t.jpg: not a JPEG file");
    EXPECT_EQ(readBytes(Bytes{0xff, 0xd9, 0xff, 0xd8}, "a b.jpg").error,
              "a b.jpg: not a JPEG file");

    // A start of image is enough: the rest is this reader's to refuse.
    EXPECT_TRUE(looksLikeJpeg(Bytes{0xff, 0xd8, 0xff, 0xe0}));
    EXPECT_TRUE(looksLikeJpeg(Bytes{0xff, 0xd8}));
    EXPECT_TRUE(looksLikeJpeg(Bytes{0xff, 0xd8, 0x00, 0xe0}));
    EXPECT_FALSE(looksLikeJpeg(Bytes{0xff}));
    EXPECT_FALSE(looksLikeJpeg(Bytes{0xff, 0xd9, 0xff, 0xd8}));
    EXPECT_FALSE(looksLikeJpeg(Bytes{0x89, 'P', 'N', 'G'}));
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// A header that claims far more pixels than its data can give (from the fuzzer) is
// refused whether a window shows the picture or not: the refusal does not depend on
// how much of each pixel a run keeps.
TEST(JpegReader, APictureTooLargeForItsDataIsRefusedInEveryRun) {
    const std::string file = MORVANE_SOURCE_DIR "/tests/fixtures/jpeg/too_large_for_its_data.jpg";
    for (const LoadOptions& options : {LoadOptions{}, LoadOptions{.colours = false},
                                       LoadOptions{.deep = true, .colours = false}}) {
        SCOPED_TRACE(options.colours ? "with colours" : "without colours");
        EXPECT_EQ(
            test::errorMessageOf([&] { test::readOpenFile(file, "x.jpg", readJpeg, options); }),
            "x.jpg: picture too large: 2580 × 9199 from 312 bytes of data");
    }
}

}  // namespace
}  // namespace morvane
