// The X pixmap reader on small files written out in the test: codes of 1 to 3
// characters, every form of colour and the order of the keys, XPM2 lines, comments and
// extensions, and every refusal with its message, before anything large is allocated: a
// damaged file never gives invented pixels. The colour names against the X server's own
// database, where it is installed.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/readers/x11_colours.h"
#include "core/pictures/readers/xpm_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Reads `text` from a file, as the loader hands one over.
Picture readText(const std::string& text) {
    return test::readAsFile(bytesOf(text), "t.xpm", readXpm);
}

constexpr Colour rgb(int r, int g, int b) { return makeColour(r, g, b); }
constexpr Colour kBlack = rgb(0, 0, 0);
constexpr Colour kWhite = rgb(255, 255, 255);

const std::string kHead = "/* XPM */\nstatic char *t[] = {\n";

struct DecodeCase {
    const char* what;
    std::string text;
    int width;
    int height;
    std::vector<Colour> colours;  // rows from the top
};

class XpmDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(XpmDecode, EveryPixelHasItsCodesColour) {
    const DecodeCase& c = GetParam();
    test::keepAsSeed("xpm", c.what, bytesOf(c.text));
    EXPECT_TRUE(looksLikeXpm(bytesOf(c.text)));
    const Picture picture = readText(c.text);
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    EXPECT_EQ(allColours(picture), c.colours);
}

INSTANTIATE_TEST_SUITE_P(
    Xpm, XpmDecode,
    ::testing::Values(
        // A space is a code like any other; None has no colour and gives black.
        DecodeCase{"one_character",
                   kHead + "\"3 2 3 1\",\n\"  c None\",\n\". c #FF0000\",\n\"x c blue\",\n"
                           "\" .x\",\n\"xx.\"\n};\n",
                   3,
                   2,
                   {kBlack, rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 0, 255), rgb(0, 0, 255),
                    rgb(255, 0, 0)}},
        // Channels of 4, 8, 12 and 16 bits scaled to nearest: #00F00F00F (15) gives 1, not
        // the 0 of its top 8 bits; #00FF00FF00FF gives 1 too.
        DecodeCase{
            "hex_forms",
            kHead + "\"4 1 4 1\",\n\"a c #1aF\",\n\"b c #12aB3c\",\n\"c c #00F0FF800\",\n"
                    "\"d c #00FF7FFF8000\",\n\"abcd\"};",
            4,
            1,
            {rgb(0x11, 0xaa, 0xff), rgb(0x12, 0xab, 0x3c), rgb(1, 16, 128), rgb(1, 127, 128)}},
        // Names of the X11 database: either case, spaces ignored, grey and gray alike.
        DecodeCase{
            "names",
            kHead + "\"5 1 5 1\",\n\"a c Light Slate Grey\",\n\"b c gray50\",\n\"c c GREY100\",\n"
                    "\"d c DarkOliveGreen3\",\n\"e c black\",\n\"abcde\"};",
            5,
            1,
            {rgb(119, 136, 153), rgb(127, 127, 127), kWhite, rgb(162, 205, 90), kBlack}},
        // The c key's colour, else g, g4 and m in that order, wherever each stands in the
        // line; a symbolic name is no colour.
        DecodeCase{
            "key_order",
            kHead + "\"4 1 4 1\",\n\"a m white s fg c #010203\",\n\"b g4 #111 g #222\",\n"
                    "\"c s bg\tm #333 g4 #444\",\n\"d m  #555\",\n\"abcd\"};",
            4,
            1,
            {rgb(1, 2, 3), rgb(0x22, 0x22, 0x22), rgb(0x44, 0x44, 0x44), rgb(0x55, 0x55, 0x55)}},
        // Codes of two characters, comments between the strings and in the declaration, a
        // sized const array, a hot spot and a comma after the last string.
        DecodeCase{
            "two_characters",
            "/* XPM */\n/* made by hand */ static const char* const t [2] = /* here */ {\n"
            "/* columns rows colors chars-per-pixel */\n\"2 2 2 2 1 0\", // values\n"
            "\"a. c #000\" /* one */ ,\n\".a c #fff\",\n/* pixels */\n\"a..a\",\n\".aa.\",\n};",
            2,
            2,
            {kBlack, kWhite, kWhite, kBlack}},
        // The older declaration, a name that is not a C name, and strings without commas
        // between them, as the X pixmap library reads them.
        DecodeCase{"old_declaration",
                   "/* XPM */\nstatic char* mini-t.1 = {\n\"2 2 2 1\",\n\"a c #000\"\n\"b c "
                   "#fff\",\n\"ab\"\n\"ba\"};",
                   2,
                   2,
                   {kBlack, kWhite, kWhite, kBlack}},
        // Codes of three characters, looked up by their bytes.
        DecodeCase{"three_characters",
                   kHead +
                       "\"3 1 3 3\",\n\"zz1 c #030303\",\n\"a b c #010101\",\n\"zz0 c #020202\",\n"
                       "\"zz0a bzz1\"};",
                   3,
                   1,
                   {rgb(2, 2, 2), rgb(1, 1, 1), rgb(3, 3, 3)}},
        // Extensions after the rows are passed over.
        DecodeCase{
            "extensions",
            kHead +
                "\"1 1 1 1 XPMEXT\",\n\"a c red\",\n\"a\",\n\"XPMEXT one data\",\n\"XPMEXT two\",\n"
                "\"lines of two\",\n\"XPMENDEXT\"\n};",
            1,
            1,
            {rgb(255, 0, 0)}},
        // XPM2: lines for strings, CR LF line ends, '!' a comment before the values line and
        // a code after it.
        DecodeCase{"xpm2",
                   "! XPM2\r\n! made by hand\n2 2 2 1 0 1\r\n! c #000000\n  c #FFFFFF\n !\n! \n\n",
                   2,
                   2,
                   {kWhite, kBlack, kBlack, kWhite}}),
    [](const auto& param) { return std::string(param.param.what); });

// More than 256 colours are held as colours, not indices.
TEST(XpmDecodeMany, ThreeHundredColours) {
    std::string text = kHead + "\"300 1 300 2\",\n";
    std::string row;
    std::vector<Colour> colours;
    for (int i = 0; i < 300; ++i) {
        const std::string code{static_cast<char>('A' + i / 20), static_cast<char>('a' + i % 20)};
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", i % 256, i / 256, 7);
        text += "\"" + code + " c #" + hex + "\",\n";
        // The pixels in the reverse order of the colours.
        const int j = 299 - i;
        row += std::string{static_cast<char>('A' + j / 20), static_cast<char>('a' + j % 20)};
        colours.push_back(rgb(j % 256, j / 256, 7));
    }
    text += "\"" + row + "\"};";
    test::keepAsSeed("xpm", "many_colours", bytesOf(text));
    EXPECT_EQ(allColours(readText(text)), colours);
}

struct RefusalCase {
    const char* what;
    std::string text;
    std::string message;
};

class XpmRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(XpmRefusal, NamesTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    test::keepAsSeed("xpm", c.what, bytesOf(c.text));
    test::resetLargestAllocation();
    const test::Thrown thrown = test::errorOf([&] { readText(c.text); });
    EXPECT_EQ(thrown.message, c.message);
    // Every refusal says which kind it is.
    EXPECT_NE(thrown.kind, ErrorKind::plain);
    // Nothing near the picture's size was allocated.
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
}

// A 2 × 2 picture of two colours, before and after its values line. A comment after the
// array makes the file large enough for the pixels it claims, so that each fixture shows
// its own fault.
const std::string kColours = "\"a c #000\",\n\"b c #fff\",\n";
std::string twoByTwo(const std::string& values, const std::string& rest) {
    return kHead + "\"" + values + "\",\n" + rest + "\n/*" + std::string(64, ' ') + "*/\n";
}
const std::string kRows = "\"ab\",\n\"ba\"\n};";
const std::string kDamaged = "t.xpm: damaged XPM file: ";

INSTANTIATE_TEST_SUITE_P(
    Values, XpmRefusal,
    ::testing::Values(
        RefusalCase{"no_colour_count", twoByTwo("2 2", kColours + kRows),
                    kDamaged + "the values line gives no number of colours"},
        RefusalCase{"word_width", twoByTwo("two 2 2 1", kColours + kRows),
                    kDamaged + "the width in the values line is not a number"},
        RefusalCase{
            "signed_cpp", twoByTwo("2 2 2 +1", kColours + kRows),
            kDamaged + "the number of characters a pixel in the values line is not a number"},
        RefusalCase{"no_hot_y", twoByTwo("2 2 2 1 0", kColours + kRows),
                    kDamaged + "the hot spot in the values line has no y"},
        RefusalCase{"hot_outside", twoByTwo("2 2 2 1 0 2", kColours + kRows),
                    kDamaged + "the hot spot (0, 2) lies outside the 2 × 2 picture"},
        RefusalCase{"junk_word", twoByTwo("2 2 2 1 XPMEXTRA", kColours + kRows),
                    kDamaged + "'XPMEXTRA' in the values line is neither a hot spot nor XPMEXT"},
        RefusalCase{"height_0", twoByTwo("2 0 2 1", kColours + "};"),
                    kDamaged + "picture size 2 × 0"},
        RefusalCase{"no_colours", twoByTwo("2 2 0 1", kRows), kDamaged + "no colours"},
        RefusalCase{"cpp_0", twoByTwo("2 2 2 0", kColours + kRows),
                    kDamaged + "0 characters a pixel"},
        RefusalCase{"width_40000", twoByTwo("40000 1 1 1", "\"a c red\",\n\"a\"};"),
                    "t.xpm: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        // A 66-byte claim of a 32767 × 32767 picture, and one of a billion colours: refused
        // before anything is allocated.
        RefusalCase{"huge", kHead + "\"32767 32767 1 1\",\n\"a c red\",\n\"a\"};",
                    "t.xpm: truncated: 18 bytes of text cannot hold 1 colours and 32767 × 32767 "
                    "pixels of 1 "
                    "characters"},
        RefusalCase{"many_colours", kHead + "\"1 1 1000000000 1\",\n\"a c red\",\n\"a\"};",
                    "t.xpm: truncated: 18 bytes of text cannot hold 1000000000 colours and 1 × 1 "
                    "pixels of 1 "
                    "characters"}),
    [](const auto& param) { return std::string(param.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Colours, XpmRefusal,
    ::testing::Values(
        RefusalCase{"short_code", twoByTwo("2 2 2 2", "\"a\",\n"),
                    kDamaged + "colour 1 is shorter than its code"},
        RefusalCase{"no_space", twoByTwo("2 2 2 1", "\"a c #000\",\n\"bc #fff\",\n" + kRows),
                    kDamaged + "colour 2: no space after its code"},
        RefusalCase{"no_key", twoByTwo("2 2 2 1", "\"a #000\",\n" + kRows),
                    kDamaged + "colour 1: '#000' is not a key (c, m, g4, g, s)"},
        RefusalCase{"only_code", twoByTwo("2 2 2 1", "\"a \",\n" + kRows),
                    kDamaged + "colour 1 gives no colour"},
        RefusalCase{"key_no_value", twoByTwo("2 2 2 1", "\"a c m #000\",\n" + kRows),
                    kDamaged + "colour 1: key 'c' has no value"},
        RefusalCase{"last_key_no_value", twoByTwo("2 2 2 1", "\"a c #000 m\",\n" + kRows),
                    kDamaged + "colour 1: key 'm' has no value"},
        RefusalCase{"key_twice",
                    twoByTwo("2 2 2 1", "\"a c #000\",\n\"b c #fff c #000\",\n" + kRows),
                    kDamaged + "colour 2: key 'c' is given twice"},
        RefusalCase{"symbol_only", twoByTwo("2 2 2 1", "\"a s background\",\n" + kRows),
                    kDamaged + "colour 1 has only a symbolic name"},
        RefusalCase{"hex_5_digits", twoByTwo("2 2 2 1", "\"a c #00000\",\n" + kRows),
                    kDamaged + "colour 1: '#00000' is not a colour"},
        RefusalCase{"hex_8_digits", twoByTwo("2 2 2 1", "\"a c #FF000000\",\n" + kRows),
                    kDamaged + "colour 1: '#FF000000' is not a colour"},
        RefusalCase{"not_hex", twoByTwo("2 2 2 1", "\"a c #00g\",\n" + kRows),
                    kDamaged + "colour 1: '#00g' is not a colour"},
        // Colours that are not used are checked too.
        RefusalCase{"unknown_name", twoByTwo("2 2 2 1", "\"a c #000 m dark  whyte\",\n" + kRows),
                    kDamaged + "colour 1: unknown colour name 'dark whyte'"},
        RefusalCase{"same_code", twoByTwo("2 2 2 1", "\"a c #000\",\n\"a c #fff\",\n" + kRows),
                    kDamaged + "colours 1 and 2 have the same code 'a'"},
        RefusalCase{"same_long_code",
                    twoByTwo("1 1 3 3",
                             "\"abc c #000\",\n\"x\x01y c #fff\",\n\"x\x01y c red\",\n\"abc\"};"),
                    kDamaged + "colours 2 and 3 have the same code 'x\\x01y'"}),
    [](const auto& param) { return std::string(param.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Rows, XpmRefusal,
    ::testing::Values(
        RefusalCase{"short_row", twoByTwo("2 2 2 1", kColours + "\"ab\",\n\"b\"};"),
                    kDamaged + "row 2 holds 1 characters, not 2"},
        RefusalCase{"long_row", twoByTwo("2 2 2 1", kColours + "\"abb\",\n\"ba\"};"),
                    kDamaged + "row 1 holds 3 characters, not 2"},
        RefusalCase{"unknown_code", twoByTwo("2 2 2 1", kColours + "\"ab\",\n\"b\x7f\"};"),
                    kDamaged + "row 2, pixel 2: no colour has the code '\\x7f'"},
        RefusalCase{"few_rows", twoByTwo("2 2 2 1", kColours + "\"ab\"};"),
                    "t.xpm: truncated: 1 of 2 rows before '}'"},
        RefusalCase{"few_colours", twoByTwo("2 1 3 1", kColours + "};"),
                    "t.xpm: truncated: 2 of 3 colours before '}'"},
        RefusalCase{"extra_row", twoByTwo("2 1 2 1", kColours + kRows),
                    kDamaged + "more strings than the values line calls for"},
        RefusalCase{"extension_unflagged",
                    twoByTwo("2 2 2 1", kColours + "\"ab\",\n\"ba\",\n\"XPMENDEXT\"};"),
                    kDamaged + "more strings than the values line calls for"},
        RefusalCase{"no_extension_end",
                    twoByTwo("2 2 2 1 XPMEXT", kColours + "\"ab\",\n\"ba\",\n\"XPMEXT a\"};"),
                    "t.xpm: truncated: no XPMENDEXT before '}'"},
        RefusalCase{"extension_unnamed",
                    twoByTwo("2 2 2 1 XPMEXT", kColours + "\"ab\",\n\"ba\",\n\"XPMEXTa\"};"),
                    kDamaged + "the extensions do not start with XPMEXT"},
        RefusalCase{"xpm2_extra_line", "! XPM2\n1 1 1 1\na c red\na\na\n",
                    kDamaged + "more strings than the values line calls for"},
        RefusalCase{"xpm2_cut_row", "! XPM2\n2 2 1 1\na c red\naa\na",
                    "t.xpm: truncated: the file ends in row 2"}),
    [](const auto& param) { return std::string(param.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Syntax, XpmRefusal,
    ::testing::Values(RefusalCase{"no_signature", "/* XPMX*/\nstatic char *t[] = {};",
                                  kDamaged + "the file does not start with /* XPM */ or ! XPM2"},
                      RefusalCase{"xpm2_line_goes_on", "! XPM2 x\n1 1 1 1\na c red\na\n",
                                  kDamaged + "the line \"! XPM2\" goes on"},
                      RefusalCase{"not_strings", "/* XPM */\nstatic char t[] = {\"1 1 1 1\"};",
                                  kDamaged + "the array is not one of strings (char *)"},
                      RefusalCase{"no_array", "/* XPM */\n\"1 1 1 1\"",
                                  kDamaged + "no string array after /* XPM */"},
                      RefusalCase{"no_equals", "/* XPM */\nstatic char *t[] {\"1 1 1 1\"};",
                                  kDamaged + "'=' expected after the array declaration"},
                      RefusalCase{"no_brace", "/* XPM */\nstatic char *t[] = \"1 1 1 1\";",
                                  kDamaged + "'{' expected before the strings of the array"},
                      RefusalCase{"two_commas",
                                  twoByTwo("2 2 2 1", "\"a c #000\",,\n\"b c #fff\",\n" + kRows),
                                  kDamaged + "'\"' or '}' expected before string 3"},
                      RefusalCase{"junk_after_string",
                                  twoByTwo("2 2 2 1", "\"a c #000\" x\n\"b c #fff\",\n" + kRows),
                                  kDamaged + "',' or '}' expected after string 2"},
                      RefusalCase{"not_a_string", twoByTwo("2 2 2 1", kColours + "ab,\n\"ba\"};"),
                                  kDamaged + "'\"' or '}' expected before string 4"},
                      RefusalCase{"string_over_lines",
                                  twoByTwo("2 2 2 1", kColours + "\"a\nb\",\n\"ba\"};"),
                                  kDamaged + "string 4 does not end on its line"}),
    [](const auto& param) { return std::string(param.param.what); });

// Every cut of a complete file is refused as truncated: never a picture with pixels
// the file does not give.
TEST(XpmTruncation, EveryCutIsRefused) {
    for (const std::string& file :
         {kHead + "/* values */\n\"3 2 3 2\",\n\"   c None\",\n\".  c #FF0000\",\n\"x  c blue\",\n"
                  "\"  . x \",\n\"x x . \"\n};\n",
          kHead + "\"1 1 1 1 XPMEXT\",\n\"a c red\",\n\"a\",\n\"XPMEXT one\",\n\"XPMENDEXT\"\n};",
          std::string("! XPM2\n2 2 2 1\na c red\nb c blue\nab\nba\n")}) {
        ASSERT_NO_THROW(readText(file));
        // An XPM2 file may end without its last line end.
        const std::size_t end = file.starts_with("!") ? file.size() - 1 : file.find("};") + 1;
        for (std::size_t size = 0; size < end; ++size) {
            const test::Thrown thrown = test::errorOf([&] { readText(file.substr(0, size)); });
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << size << " bytes: " << thrown.message;
        }
    }
}

// Every name of the X server's own colour database, as it writes them ("alice blue",
// "AliceBlue", "grey50"), gives its colour.
TEST(XpmColourNames, TheX11DatabaseWhereInstalled) {
    std::ifstream database("/usr/share/X11/rgb.txt");
    if (!database) GTEST_SKIP() << "/usr/share/X11/rgb.txt is not installed";
    int names = 0;
    for (std::string line; std::getline(database, line);) {
        if (line.empty() || line[0] == '!') continue;
        std::istringstream fields(line);
        int r = 0, g = 0, b = 0;
        fields >> r >> g >> b >> std::ws;
        std::string name;
        std::getline(fields, name);
        EXPECT_EQ(x11Colour(name), rgb(r, g, b)) << name;
        ++names;
    }
    EXPECT_GT(names, 700);
    for (const char* unknown : {"", "gray101", "greyish", "blu", "#000", "red red"})
        EXPECT_EQ(x11Colour(unknown), -1) << unknown;
}

TEST(XpmRecognition, TheFileStartsWithTheSignature) {
    // Damaged forms of the signature are the reader's to refuse, not another reader's to
    // take.
    for (const char* head : {"/* XPM */", "/* XPM */\nstatic char", "/* XPM", "/* XPMX */",
                             "! XPM2", "! XPM2\n16 16", "! XPM2\r\n"})
        EXPECT_TRUE(looksLikeXpm(bytesOf(head))) << head;
    for (const char* head :
         {" /* XPM */", "/*XPM*/", "/* XP", "/* xpm */", "! XPM2x", "!XPM2\n", "static char", ""})
        EXPECT_FALSE(looksLikeXpm(bytesOf(head))) << head;
}

}  // namespace
}  // namespace morvane
