// The BMP reader against a public conformance suite that lives beside the project:
// every file is decoded or refused as expected.tsv says, and every decoded pixel is
// compared with the suite's reference renderings. When the suite is absent the tests
// skip, saying so, unless the build requires the suite (MORVANE_BMPSUITE_REQUIRED=1).

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/base/error.h"
#include "core/pictures/readers/bmp_reader.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/suite.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

const test::Suite kSuite("BMP suite", MORVANE_BMPSUITE_DIR, MORVANE_BMPSUITE_REQUIRED, "MORVANE_BMPSUITE_DIR");
const std::string& kSuiteDir = kSuite.dir();

struct SuiteRow {
    std::string file;                     // relative to the suite, e.g. "g/pal8.bmp"
    std::string expected;                 // decode, decode-or-error, error
    std::vector<std::string> references;  // empty for "-"
};

// Test names and failures show the file, not the bytes of the row.
void PrintTo(const SuiteRow& row, std::ostream* out) { *out << row.file; }

std::vector<SuiteRow> readRows() {
    return test::parseTable<SuiteRow>(kSuite, [](const std::vector<std::string>& fields, SuiteRow* row) {
        if (fields.size() < 4) return false;
        *row = {fields[0], fields[2], {}};
        if (fields[3] != "-") row->references = test::Suite::split(fields[3], ',');
        return true;
    });
}

// The file of the suite, or nothing when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::string& relative) {
    const std::string bytes = test::readFile(kSuiteDir + "/" + relative);
    return {bytes.begin(), bytes.end()};
}

// Short segments at every start give the same colours as whole rows.
void expectSegmentsMatchRows(const Picture& picture, const std::vector<Colour>& colours) {
    const int w = picture.width();
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x0 = 0; x0 < w; ++x0) {
            Colour segment[7];
            const int n = std::min(7, w - x0);
            picture.readRow(y, x0, n, segment);
            for (int i = 0; i < n; ++i)
                if (segment[i] != colours[static_cast<std::size_t>(y * w + x0 + i)]) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << "segments of rows differ from whole rows";
}

int round16to8(int v) { return (v * 255 + 32767) / 65535; }

// A reference rendering as 8-bit R, G, B, A a pixel, rows from the top; 16-bit channels
// are rounded to 8 bits. No gamma or colour conversion: the values the file holds.
struct Rendering {
    int width = 0;
    int height = 0;
    std::vector<int> rgba;
};

// Reads the PNG file at `path`; false when it cannot be read.
bool readPng(const std::string& path, Rendering* out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Declared before setjmp, so that an error of libpng skips no destructor.
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
    bool read = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_expand(png);  // palettes and grey below 8 bits to 8 bits, tRNS to alpha
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info);
        const png_uint_32 h = png_get_image_height(png, info);
        const bool deep = png_get_bit_depth(png, info) == 16;
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        bytes.resize(rowBytes * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = bytes.data() + y * rowBytes;
        png_read_image(png, rows.data());
        out->width = static_cast<int>(w);
        out->height = static_cast<int>(h);
        out->rgba.resize(std::size_t{4} * w * h);
        for (std::size_t i = 0; i < out->rgba.size(); ++i)
            out->rgba[i] = deep ? round16to8(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
        read = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return read;
}

// How far a channel may stray from a reference that is not the rendering of the file's
// own values. rgb32-111110 is listed against the 8-bit rgb24.png, but its 11-bit values
// 357 and 1690 lie at 44.47 and 210.53, which round to 44 and 211 where the reference
// has 45 and 210; every other file is compared exactly.
int tolerance(const std::string& file, const std::string& reference) {
    return file == "q/rgb32-111110.bmp" && reference == "rgb24.png" ? 1 : 0;
}

// Empty when the picture equals the reference (pixels it leaves fully transparent
// aside), else what differs.
std::string compareWithReference(const Picture& picture, const std::vector<Colour>& colours,
                                 const std::string& reference, int slack) {
    Rendering ref;
    if (!readPng(kSuiteDir + "/reference/" + reference, &ref)) return reference + ": cannot be read";
    if (ref.width != picture.width() || ref.height != picture.height())
        return reference + ": size " + std::to_string(ref.width) + "x" + std::to_string(ref.height) + " but decoded " +
               std::to_string(picture.width()) + "x" + std::to_string(picture.height());
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * ref.width + x);
            const int r = ref.rgba[4 * at], g = ref.rgba[4 * at + 1], b = ref.rgba[4 * at + 2];
            if (ref.rgba[4 * at + 3] == 0) continue;
            const Colour c = colours[at];
            const auto off = [slack](int got, int want) { return std::abs(got - want) > slack; };
            if (off(c & 0xff, r) || off((c >> 8) & 0xff, g) || off((c >> 16) & 0xff, b)) {
                char text[160];
                std::snprintf(text, sizeof text, ": pixel (%d, %d) is %d,%d,%d, reference %d,%d,%d", x, y, c & 0xff,
                              (c >> 8) & 0xff, (c >> 16) & 0xff, r, g, b);
                return reference + text;
            }
        }
    return {};
}

class BmpSuite : public ::testing::TestWithParam<SuiteRow> {};

TEST_P(BmpSuite, DecodesOrRefusesAsExpected) {
    MORVANE_SKIP_OR_FAIL_WITHOUT(kSuite);
    const SuiteRow& row = GetParam();
    const std::string& name = row.file;
    const std::vector<std::uint8_t> bytes = readBytes(row.file);
    ASSERT_FALSE(bytes.empty()) << row.file << ": cannot be read";

    // Read from disk as the program reads it: rows taken from the file as they are asked for.
    const test::Outcome fromFile =
        test::outcomeOf([&] { return test::readOpenFile(kSuiteDir + "/" + row.file, name, readBmp); });
    const std::string& fileError = fromFile.error;
    Picture picture;
    try {
        picture = decodeBmp(bytes, name);
    } catch (const Error& e) {
        EXPECT_EQ(fileError, e.message()) << row.file << ": refused otherwise when read from the file";
        EXPECT_NE(row.expected, "decode") << row.file << ": refused: " << e.what();
        EXPECT_TRUE(e.message().starts_with(name + ": "))
            << row.file << ": message does not name the file: " << e.what();
        return;
    }
    ASSERT_NE(row.expected, "error") << row.file << ": decoded but must be refused";

    const std::vector<Colour> colours = allColours(picture);
    EXPECT_TRUE(fileError.empty() && fromFile.colours == colours)
        << row.file << ": differs when read from the file " << fileError;
    expectSegmentsMatchRows(picture, colours);
    if (row.references.empty()) {
        // No fixed rendering: the same file must give the same pixels every time.
        EXPECT_EQ(allColours(decodeBmp(bytes, name)), colours) << row.file << ": differs between runs";
        return;
    }
    std::string mismatches;
    for (const std::string& reference : row.references) {
        const std::string diff = compareWithReference(picture, colours, reference, tolerance(row.file, reference));
        if (diff.empty()) return;
        mismatches += "\n  " + diff;
    }
    ADD_FAILURE() << row.file << ": matches no reference:" << mismatches;
}

std::string rowName(const ::testing::TestParamInfo<SuiteRow>& info) { return test::identifier(info.param.file); }

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(test::orPlaceholder(readRows(), {"missing", "", {}})),
                         rowName);

// Every BMP file of the suite has a row, so none goes unchecked.
TEST(BmpSuiteTable, ListsEveryFile) {
    MORVANE_SKIP_OR_FAIL_WITHOUT(kSuite);
    std::set<std::string> listed;
    for (const SuiteRow& row : readRows()) listed.insert(row.file);
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuiteDir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
        const std::string file = entry.path().lexically_relative(kSuiteDir).generic_string();
        ++files;
        EXPECT_TRUE(listed.count(file)) << file << " has no row in expected.tsv";
    }
    EXPECT_EQ(files, static_cast<int>(listed.size()));
}

// The suite's one non-"BM" file is a related container that the loader does not hand
// to this reader; given to it anyway, it is refused as not a picture.
TEST(BmpSuiteTable, BitmapArrayIsNotTakenForABmp) {
    MORVANE_SKIP_OR_FAIL_WITHOUT(kSuite);
    const std::vector<std::uint8_t> bytes = readBytes("x/ba-bm.bmp");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_FALSE(looksLikeBmp(bytes));
    EXPECT_EQ(errorMessageOf([&] { decodeBmp(bytes, "ba-bm.bmp"); }), "ba-bm.bmp: not a picture");
}

}  // namespace
}  // namespace morvane
