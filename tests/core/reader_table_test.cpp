// The reader table as the loader uses it: the row a file goes to by its first bytes and
// its name, in the table's order (TGA around icons, cut signatures, formats recognised
// but not read), and the refusal of a format recognised but not read, which the foreign
// reader may still read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/pictures/readers/picture_loader.h"
#include "core/pictures/readers/reader_table.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// An 18-byte TGA header of a 1 × 1 true-colour picture whose first four bytes are also a
// cursor's (00 00 02 00, one image).
const std::string kTgaLikeACursor = "\0\0\2\0\1\0\0\0\0\0\0\0\1\0\1\0\x18\0"s;

struct RowCase {
    const char* what;
    std::string head;
    const char* name;
    const char* format;  // nullptr: no row
};

class ReaderRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ReaderRows, TheFirstBytesAndTheNameChooseTheRow) {
    const RowCase& c = GetParam();
    const ReaderRow* row = readerFor(bytesOf(c.head), c.name);
    if (!c.format) {
        EXPECT_EQ(row, nullptr) << row->format;
    } else {
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->format, c.format);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ReaderRows,
    ::testing::Values(
        RowCase{"bmp", "BM\x36\0\0\0"s, "a.png", "bmp"},
        RowCase{"png", "\x89PNG\r\n\x1a\n", "a", "png"},
        RowCase{"jpeg", "\xFF\xD8\xFF\xE0", "a", "jpeg"},
        // Files shorter than a signature they begin with go to its reader, which says
        // they are cut; two bytes are too few to tell.
        RowCase{"tiff_cut", "II*", "a", "tiff"}, RowCase{"tiff_too_short", "MM", "a", nullptr},
        RowCase{"gif_cut", "GIF8", "a", "gif"},
        RowCase{"webp_cut", "RIFF\x10\0\0\0WE"s, "a", "webp"},
        RowCase{"pnm", "P6 1 1 255\n", "a", "pnm"},
        RowCase{"xbm", "#define a_width 1\n", "a", "xbm"},
        RowCase{"xpm", "/* XPM */\n", "a", "xpm"},
        // TGA: a plausible header in a file named so comes before the icons; the same
        // bytes under another name are a cursor, and any file named so that nothing
        // else takes is TGA's.
        RowCase{"tga_before_icons", kTgaLikeACursor, "a.tga", "tga"},
        RowCase{"cursor", kTgaLikeACursor, "a.cur", "ico"},
        RowCase{"icon_named_tga", "\0\0\1\0\1\0\x10\x10"s, "a.tga", "ico"},
        RowCase{"anything_named_tga", "hello", "a.VDA", "tga"},
        RowCase{"tga_not_named_so",
                kTgaLikeACursor.substr(0, 2) + "\x0a" + kTgaLikeACursor.substr(3), "a.bin",
                nullptr},
        // Recognised, not read.
        RowCase{"svg",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!-- drawn -->\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">",
                "a", "svg"},
        RowCase{"svg_doctype",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\">", "a",
                "svg"},
        RowCase{"svg_bom", "\xEF\xBB\xBF<svg>", "a", "svg"},
        RowCase{"xml_not_svg", "<?xml version=\"1.0\"?>\n<svgs><svg/></svgs>", "a", nullptr},
        RowCase{"xml_cut", "<?xml version=\"1.0\"?>\n<!-- <svg", "a", nullptr},
        RowCase{"pdf", "%PDF-1.7\n", "a", "pdf"},
        RowCase{"postscript", "%!PS-Adobe-3.0 EPSF-3.0\n", "a", "ps"},
        RowCase{"dos_eps", "\xC5\xD0\xD3\xC6\x1E\0\0\0"s, "a", "ps"},
        RowCase{"avif",
                "\0\0\0\x1C"
                "ftypavif\0\0\0\0avifmif1miaf"s,
                "a", "avif"},
        RowCase{"heic",
                "\0\0\0\x18"
                "ftypheic\0\0\0\0mif1heic"s,
                "a", "heif"},
        RowCase{"avif_compatible",
                "\0\0\0\x18"
                "ftypmif1\0\0\0\0mif1avif"s,
                "a", "avif"},
        RowCase{"mp4",
                "\0\0\0\x18"
                "ftypisom\0\0\0\0isomiso2"s,
                "a", nullptr},
        RowCase{"jp2", "\0\0\0\x0CjP  \r\n\x87\n"s, "a", "jp2"},
        RowCase{"j2k", "\xFF\x4F\xFF\x51\0\x2F"s, "a", "jp2"},
        RowCase{"jxl", "\xFF\x0A\xFA", "a", "jxl"},
        RowCase{"jxl_container", "\0\0\0\x0CJXL \r\n\x87\n"s, "a", "jxl"},
        RowCase{"psd", "8BPS\0\1\0\0"s, "a", "psd"}, RowCase{"exr", "v/1\x01\2\0\0\0"s, "a", "exr"},
        RowCase{"text", "hello, world\n", "a.txt", nullptr}),
    [](const auto& param) { return std::string(param.param.what); });

// Foreign readers for LoadPicture: one that has no plugin for the file, one that finds
// it damaged, one that reads it.
Picture noPlugin(int, const std::string& name) { throw fileError(name, "not a picture"); }
Picture damagedFile(int, const std::string& name) {
    throw fileError(name, "damaged or unsupported SVG file");
}
class OnePixel final : public PixelSource {
public:
    int width() const override { return 1; }
    int height() const override { return 1; }
    void readRow(int, int, int, Colour* out) const override { *out = 0x070707; }
};
Picture onePixel(int, const std::string&) { return Picture(std::make_shared<OnePixel>()); }

class ForeignReaderSet {
public:
    explicit ForeignReaderSet(ForeignReader reader) { setForeignReader(reader); }
    ~ForeignReaderSet() { setForeignReader(nullptr); }
};

TEST(ReaderTable, AFormatRecognisedButNotReadIsNamedWhenNoForeignReaderTakesIt) {
    const test::TempDir dir;
    const std::string svg = dir.file("x.svg");
    ASSERT_TRUE(test::writeFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"s));
    // Without a foreign reader the window module may still read it.
    EXPECT_THROW(LoadPicture(svg), ForeignFormat);
    {
        const ForeignReaderSet set(noPlugin);
        const test::Thrown thrown = test::errorOf([&] { LoadPicture(svg); });
        EXPECT_EQ(thrown.message, svg + ": SVG pictures are not read");
        EXPECT_EQ(thrown.kind, ErrorKind::unsupported);
    }
    {
        const ForeignReaderSet set(damagedFile);
        EXPECT_EQ(test::errorOf([&] { LoadPicture(svg); }).message,
                  svg + ": damaged or unsupported SVG file");
    }
    {
        const ForeignReaderSet set(onePixel);
        EXPECT_EQ(test::allReds(LoadPicture(svg)), std::vector<int>{7});
    }
    // A file no row takes is the foreign reader's alone.
    const std::string text = dir.file("t.txt");
    ASSERT_TRUE(test::writeFile(text, "hello\n"s));
    const ForeignReaderSet set(noPlugin);
    EXPECT_EQ(test::errorOf([&] { LoadPicture(text); }).message, text + ": not a picture");
}

}  // namespace
}  // namespace morvane
