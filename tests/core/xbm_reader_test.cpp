// The X bitmap reader on small files written out in the test: 8-bit and 16-bit values,
// bit order and row padding, the forms the definitions and the declaration take, and
// every refusal with its message, before anything large is allocated: a damaged file
// never gives invented pixels.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/readers/xbm_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::allReds;
using test::errorMessageOf;

// Gives the characters as bytes, with no zero added after the last one, so where the string stops
// is where the reader finds the end of its input. Cuts made with substr rely on this.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Reads `text` from a file, as the loader hands one over.
Picture readText(const std::string& text) {
    // The name given here is the "t.xbm: " that opens the expected messages of the refusal cases;
    // changing it means changing those as well.
    return test::readAsFile(bytesOf(text), "t.xbm", readXbm);
}

// Pixels are compared through their red channel, so these two are channel values and not bits: a
// bit of 1 in the file is expected as 0, a bit of 0 as 255. The short names let the expected rows
// be read as small pictures.
constexpr int B = 0;    // a set bit
constexpr int W = 255;  // a clear bit

// One text and the picture it has to give. The sides are repeated as plain numbers because the
// text may write them otherwise, such as 012 for 10 columns.
struct DecodeCase {
    // Serves both as the seed's name and as the suffix of the test's name. GoogleTest takes only
    // letters, digits and underscores there, and no name twice within the suite.
    const char* what;
    std::string text;
    int width;
    int height;
    // Holds width × height entries: padding bits at the end of a row have none. A 10 × 2 picture
    // lists 20 values although its four bytes carry 32 bits.
    std::vector<int> reds;  // rows from the top
};

// Adds nothing to the fixture; it ties the parameter type to a suite name that the test body and
// the list of cases share.
class XbmDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(XbmDecode, SetBitsAreBlack) {
    const DecodeCase& c = GetParam();
    test::keepAsSeed("xbm", c.what, bytesOf(c.text));
    // Recognition is tried on the same bytes that are then read, so a form the reader accepts
    // cannot go unrecognised by the check that comes before reading.
    EXPECT_TRUE(looksLikeXbm(bytesOf(c.text)));
    const Picture picture = readText(c.text);
    // The sides are asserted, not just expected: with a wrong width the list of pixels would be
    // split into rows differently, and comparing it would only bury the real failure.
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    EXPECT_EQ(allReds(picture), c.reds);
    // The reds alone would let a tinted pixel pass. Multiplying the low byte by 0x010101 copies it
    // into all three channels, 0xff to 0xffffff and 0 to 0, so equality holds only for a grey with
    // nothing set above the 24 colour bits.
    for (const Colour colour : allColours(picture)) EXPECT_EQ(colour, (colour & 0xff) * 0x010101);
}

// In "x11", 0x01 sets bit 0, so pixel 0 is black; in the next byte, 0xfe, bit 0 is pixel 8 and
// white, bit 1 is pixel 9 and black, and bits 2 to 7 are padding. In "x10" the words 0xfe01 and
// 0x0201 both set bits 0 and 9 and differ only in padding, so their rows are equal. "variants"
// declares 4 elements but gives the 2 that 9 columns need. In "after_the_array" a reader that took
// the second array, 0x03, would give two black pixels instead of white, black.
INSTANTIATE_TEST_SUITE_P(
    Xbm, XbmDecode,
    ::testing::Values(
        // Least significant bit first; rows of 10 pixels take two bytes, the padding bits set.
        DecodeCase{"x11",
                   "#define t_width 10\n#define t_height 2\nstatic unsigned char t_bits[] = {\n"
                   "   0x01, 0xfe, 0xfe, 0x01 };\n",
                   10,
                   2,
                   {B, W, W, W, W, W, W, W, W, B, W, B, B, B, B, B, B, B, B, W}},
        // 16-bit words: one per row of 10 pixels.
        DecodeCase{"x10",
                   "#define t_width 10\n#define t_height 2\nstatic short t_bits[] = {\n"
                   "   0xfe01, 0x0201};\n",
                   10,
                   2,
                   {B, W, W, W, W, W, W, W, W, B, B, W, W, W, W, W, W, W, W, B}},
        // The height first, hot spots, comments, "static char", decimal and 0X values, a
        // trailing comma and a sized array.
        DecodeCase{"variants",
                   "/* a picture */\n#define t_height 1 /* rows */\n#define t_x_hot 0\n#define t_y_hot 0\n"
                   "#define t_width 9\n// bits follow\nstatic char t_bits [4] = /* here */ { 5 , 0X1,\n};",
                   9,
                   1,
                   {B, W, B, W, W, W, W, W, B}},
        // Numbers as C reads them: 010 is octal 8, 0x1 hexadecimal, 10 decimal; the sides
        // too (012 = 10 columns, 02 rows).
        DecodeCase{"c_numbers",
                   "#define t_width 012\n#define t_height 02\nstatic char t_bits[] = { 010, 02, 10, 0x1 };",
                   10,
                   2,
                   {W, W, W, B, W, W, W, W, W, B, W, B, W, B, W, W, W, W, B, W}},
        DecodeCase{"c_numbers_16_bits",
                   "# define t_width 16\n#define t_height 3\nstatic short t_bits[] = { 0177777, 00, 0X8000 };",
                   16,
                   3,
                   {B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B,
                    W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,
                    W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, B}},
        // Names as writers keep them from file names: with dots (Ghostscript's icons),
        // with a hyphen.
        DecodeCase{"dotted_names",
                   "#define gs.t.bm_width 10\n#define gs.t.bm_height 2\n#define gs.t.bm_x_hot 1\n"
                   "static char gs.t.bm_bits[] = {\n   0x01, 0xfe, 0xfe, 0x01};\n",
                   10,
                   2,
                   {B, W, W, W, W, W, W, W, W, B, W, B, B, B, B, B, B, B, B, W}},
        DecodeCase{"hyphened_names",
                   "#define my-icon_width 3\n#define my-icon_height 1\n"
                   "static unsigned char my-icon_bits[] = { 0x05 };\n",
                   3,
                   1,
                   {B, W, B}},
        // Anything may follow the declaration.
        DecodeCase{"after_the_array",
                   "#define t_width 2\n#define t_height 1\nstatic char t_bits[] = {0x02} ;\n"
                   "static char t_mask_bits[] = {0x03};\n",
                   2,
                   1,
                   {W, B}}),
    [](const auto& param) { return std::string(param.param.what); });

// One text that must not be read, with the error it has to cause.
struct RefusalCase {
    // Follows the same naming rule as in the decoding cases, since it too becomes part of a test
    // name.
    const char* what;
    std::string text;
    // The whole message, compared for equality, so the counts, positions and quoted words in it
    // are checked too. Values are counted from 1.
    std::string message;
};

// A suite separate from the decoding one, because its parameter is of another type and its body
// expects an error where the other expects a picture.
class XbmRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(XbmRefusal, NamesTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    test::keepAsSeed("xbm", c.what, bytesOf(c.text));
    // The reset comes after the seed is kept and directly before the read, so that the limit below
    // measures reading and not the preparation of the case. The small copy of the text made by
    // readText is still counted.
    test::resetLargestAllocation();
    // Message and kind are taken from a single read, so both checks below concern the same error.
    const test::Thrown thrown = test::errorOf([&] { readText(c.text); });
    EXPECT_EQ(thrown.message, c.message);
    // Every refusal says which kind it is.
    EXPECT_NE(thrown.kind, ErrorKind::plain);
    // Nothing near the picture's size was allocated.
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
}

// 16 columns are two bytes, so these sides call for 4 values in a char array and 2 in a short one.
// The counts in the messages below rest on that.
const std::string kSides = "#define t_width 16\n#define t_height 2\n";

// Too few values count as truncated, too many as damaged. The cases also fix which fault is
// reported first: "width_40000" has far too few values but is refused for its width, and
// "octal_width_9" has no array but is refused for its side. In "text_after_the_values" the fourth
// value is 0 and the brace closes the list, so the 04 stands where ';' belongs. In "huge" a row
// takes (32767 + 7) / 8 = 4096 bytes, and 4096 × 32767 rows make 134213632 values; the 7 bytes are
// the text after '{', line end included.
INSTANTIATE_TEST_SUITE_P(
    Xbm, XbmRefusal,
    ::testing::Values(RefusalCase{"few_values", kSides + "static char t_bits[] = { 0x01, 0x02, 0x03 };",
                                  "t.xbm: truncated: 3 of 4 values before '}'"},
                      RefusalCase{"few_values_comma", kSides + "static char t_bits[] = { 0x01, 0x02, 0x03, };",
                                  "t.xbm: truncated: 3 of 4 values before '}'"},
                      RefusalCase{"no_closing_brace", kSides + "static char t_bits[] = { 0x01, 0x02, 0x03, 0x04 ",
                                  "t.xbm: truncated: no '}' after the values"},
                      RefusalCase{"ends_in_values", kSides + "static char t_bits[] = { 0x01, 0x02,       ",
                                  "t.xbm: truncated: the file ends after 2 of 4 values"},
                      RefusalCase{"no_opening_brace", kSides + "static char t_bits[] = 0x01, 0x02, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: '{' expected before the values of the bits array"},
                      RefusalCase{"word_value", kSides + "static char t_bits[] = { 0x01, zero, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: value 2 is not a number"},
                      RefusalCase{"bad_hex", kSides + "static char t_bits[] = { 0x01, 0x02, 0xg3, 0x04 };",
                                  "t.xbm: damaged XBM file: value 3 is not a number"},
                      RefusalCase{"no_hex_digits", kSides + "static char t_bits[] = { 0x, 0x02, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: value 1 is not a number"},
                      RefusalCase{"octal_9", kSides + "static char t_bits[] = { 0x01, 09, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: value 2 is not a number"},
                      RefusalCase{"octal_8_in_a_number", kSides + "static char t_bits[] = { 0, 1, 0178, 4 };",
                                  "t.xbm: damaged XBM file: value 3 is not a number"},
                      RefusalCase{"octal_too_wide", kSides + "static char t_bits[] = { 0400, 1, 2, 3 };",
                                  "t.xbm: damaged XBM file: value 1 (256) does not fit in 8 bits"},
                      RefusalCase{"octal_width_9", "#define t_width 019\n#define t_height 2\n",
                                  "t.xbm: damaged XBM file: the value of t_width is not a number"},
                      RefusalCase{"extra_values", kSides + "static char t_bits[] = { 1, 2, 3, 4, 5 };",
                                  "t.xbm: damaged XBM file: more values than a 16 × 2 picture needs (4)"},
                      RefusalCase{"text_after_the_values", kSides + "static char t_bits[] = { 1, 2, 3, 0}04 };",
                                  "t.xbm: damaged XBM file: ';' expected after the values of the bits array"},
                      RefusalCase{"text_after_a_side", "#define t_width 16,\n#define t_height 2\n",
                                  "t.xbm: damaged XBM file: the value of t_width is not a number"},
                      RefusalCase{"no_comma", kSides + "static char t_bits[] = { 0x01 0x02, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: ',' or '}' expected after value 1"},
                      RefusalCase{"wide_char", kSides + "static char t_bits[] = { 0x01, 0x100, 0x03, 0x04 };",
                                  "t.xbm: damaged XBM file: value 2 (256) does not fit in 8 bits"},
                      RefusalCase{"wide_short", kSides + "static short t_bits[] = { 0x10000, 0x0002 };",
                                  "t.xbm: damaged XBM file: value 1 (65536) does not fit in 16 bits"},
                      RefusalCase{"int_array", kSides + "static int t_bits[] = { 0x01, 0x02 };",
                                  "t.xbm: damaged XBM file: the bits array is neither char nor short"},
                      RefusalCase{"no_width", "#define t_height 2\nstatic char t_bits[] = { 0x01, 0x02 };",
                                  "t.xbm: damaged XBM file: no width defined"},
                      RefusalCase{"width_word", "#define t_width sixteen\n",
                                  "t.xbm: damaged XBM file: the value of t_width is not a number"},
                      RefusalCase{"height_0", "#define t_width 8\n#define t_height 0\nstatic char t_bits[] = { };",
                                  "t.xbm: damaged XBM file: picture size 8 × 0"},
                      RefusalCase{"width_40000",
                                  "#define t_width 40000\n#define t_height 1\nstatic char t_bits[] = { 0 };",
                                  "t.xbm: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
                      // A damaged definition: the file is still an X bitmap, and refused.
                      RefusalCase{"define_changed", "#defXne t_width 11\n#define t_height 4\n",
                                  "t.xbm: damaged XBM file: '#defXne' where a #define is expected"},
                      RefusalCase{"define_cut", "#define t_width 11\n#defin t_height 4\n",
                                  "t.xbm: damaged XBM file: '#defin' where a #define is expected"},
                      RefusalCase{"define_without_hash",
                                  "Xdefine t_width 11\n#define t_height 4\nstatic char t_bits[] = { 0 };",
                                  "t.xbm: damaged XBM file: no bits array after the definitions"},
                      RefusalCase{"side_name_changed",
                                  "#define t_widtX 11\n#define t_height 4\nstatic char t_bits[] = { 0 };",
                                  "t.xbm: damaged XBM file: no width defined"},
                      RefusalCase{"no_array", kSides, "t.xbm: truncated: the file ends before the bits array"},
                      RefusalCase{"pointer", kSides + "static char *t_bits = {0};",
                                  "t.xbm: damaged XBM file: no bits array after the definitions"},
                      // A 76-byte claim of a 32767 × 32767 picture: refused before anything is allocated.
                      RefusalCase{"huge",
                                  "#define a_width 32767\n#define a_height 32767\nstatic char a_bits[] = {0x00};\n",
                                  "t.xbm: truncated: 7 bytes of text cannot hold 134213632 values"}),
    [](const auto& param) { return std::string(param.param.what); });

// Every cut of a complete file is refused as truncated: never a picture with pixels
// the file does not give.
TEST(XbmTruncation, EveryCutIsRefused) {
    // The two texts cover both value widths, and the second has no line end after its ';'. The
    // list holds plain literals, so the loop variable is a string built from each of them.
    for (const std::string file :
         {"#define t_width 10\n#define t_height 2\nstatic unsigned char t_bits[] = {\n   0x01, "
          "0xfe, 0xfe, 0x01 };\n",
          "#define t_width 4\n#define t_height 2\nstatic short t_bits[] = { 0x0001, 0x0002};"}) {
        // The uncut text has to be readable first; otherwise its cuts could be refused for some
        // fault of the text itself and the loop would prove nothing.
        ASSERT_NO_THROW(readText(file));
        // One past the ';' that closes the declaration. The file is complete there, so losing the
        // line end after it is no truncation and is not tried. A text added here needs both '}'
        // and a ';' after it: without them find gives npos, adding 1 wraps to 0, and no cut is
        // tested.
        const std::size_t end = file.find(';', file.find('}')) + 1;
        // Runs from the empty file to the one lacking only its ';', which must be refused although
        // its values are all present.
        for (std::size_t size = 0; size < end; ++size) {
            // Some cuts leave a shorter but valid number, such as a width of 1 from 10 or a value
            // 0x0 from 0x01. These must be refused as well, not read as what they seem to say.
            const test::Thrown thrown = test::errorOf([&] { readText(file.substr(0, size)); });
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << size << " bytes: " << thrown.message;
        }
    }
}

// An X bitmap is known by its first definition, even a damaged one, so that it is read
// or refused by the core's reader; other text formats are not taken for one.
TEST(XbmRecognition, DefineAfterSpaceAndComments) {
    // Besides plain forms, these hold "#define" with one character replaced, dropped or doubled,
    // the '#' and the space after the word included. The last literal is split in two because 'e'
    // is a hexadecimal digit: unsplit, the escape \x01 would run on into the letters after it.
    for (const char* head : {"#define a_width 1", " \n\t#define", "/* x */#define", "/**/ /* y */\n#define a",
                             "# define a_width", "#defXne a_width 11", "#efine a_height 4", "#ddefine a 1",
                             "Xdefine a_width 11", "#define\ta", "#defineXa_width 11", "#\x01" "efine\ta_width"})
        EXPECT_TRUE(looksLikeXbm(bytesOf(head))) << head;
    for (const char* head : {"#defin", "/* #define", "/*/#define", "static char", "", "#include <x.h>",
                             "#!/bin/sh\nx_width=1", "/* XPM */\nstatic char *a_width[] = {", "P1\n# a_width",
                             "#def a 1", "! XPM2\n", "#declare dimx=3;\r\n"})
        EXPECT_FALSE(looksLikeXbm(bytesOf(head))) << head;
}

}  // namespace
}  // namespace morvane
