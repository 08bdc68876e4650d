// The netpbm reader on small files written out in the test: each of P1 ... P6, the
// scaling of samples at the edges of maxval, comments and the single white-space
// character before raw data, and every refusal with its message, before anything large
// is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/readers/pnm_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::allReds;
using test::errorMessageOf;

// Builds small PNM files as bytes, passes them to the reader through a file, and compares the
// resulting colours or the error with values worked out beforehand. Text formats are written as
// plain strings, raw ones as a header joined to a list of bytes. Tables drive the grey pictures
// and the refusals, while colour order, truncation and recognition have tests of their own. The
// table and colour tests also hand their files to keepAsSeed under "pnm". Refusals are measured
// too: the allocation record is reset just before the read and checked after it.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A header followed by raw bytes.
std::vector<std::uint8_t> raw(const std::string& header, std::vector<std::uint8_t> data) {
    // Raw samples are kept apart from the header because they may be zero, and a string made from
    // a literal ends at the first zero byte. The header has to bring its own closing white space.
    std::vector<std::uint8_t> bytes = bytesOf(header);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Reads `bytes` from a file, as the loader hands one over.
Picture readBytes(const std::vector<std::uint8_t>& bytes) {
    // The name stays t.pgm for all six formats, so the format comes from the magic number alone.
    // The expected messages start with this name.
    return test::readAsFile(bytes, "t.pgm", readPnm);
}

// One picture and what it must decode to. `what` serves as test name and seed name, so it has to
// be unique and made of letters, digits and underscores.
struct GreyCase {
    const char* what;
    std::vector<std::uint8_t> file;
    int width;
    int height;
    // One value for each pixel, without row padding. In "p4" a row of 10 pixels takes two bytes:
    // 0x80 0x7f is 1, seven 0s, then 0 1 and six padding bits, which gives 0, eight times 255, and
    // 0. In "comments_in_header" maxval is 9, so 1 and 2 become 28.33 and 56.67, hence 28 and 57.
    std::vector<int> reds;  // rows from the top
};

class PnmGrey : public ::testing::TestWithParam<GreyCase> {};

TEST_P(PnmGrey, GivesTheScaledSamples) {
    const GreyCase& c = GetParam();
    // Stands before the checks, so a case that fails them is handed over as well.
    test::keepAsSeed("pnm", c.what, c.file);
    EXPECT_TRUE(looksLikePnm(c.file));
    const Picture picture = readBytes(c.file);
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    // Only red is held against the table; the loop after it ties the other channels to red, so 128
    // has to come out as 0x808080.
    EXPECT_EQ(allReds(picture), c.reds);
    // Grey pictures are grey.
    for (const Colour colour : allColours(picture)) EXPECT_EQ(colour, (colour & 0xff) * 0x010101);
}

// Expected values are round(v · 255 / maxval), halves up, worked out by hand.
INSTANTIATE_TEST_SUITE_P(
    Pnm, PnmGrey,
    ::testing::Values(
        // Bitmaps: 1 is black. Plain bits need no white space between them.
        GreyCase{"p1", bytesOf("P1\n# a comment\n3 2\n1 0 1\n010"), 3, 2, {0, 255, 0, 255, 0, 255}},
        // Raw bits from the most significant; each row padded to a byte (the padding set here).
        GreyCase{
            "p4", raw("P4 10 2\n", {0x80, 0x7f, 0x7f, 0x80}), 10, 2, {0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255,
                                                                      0, 0,   0,   0,   0,   0,   0,   0,   255}},
        GreyCase{"p2_maxval_1", bytesOf("P2 2 1 1\n0 1"), 2, 1, {0, 255}},
        GreyCase{"p2_maxval_255", bytesOf("P2 3 1 255\n0 128 255"), 3, 1, {0, 128, 255}},
        // 1 -> 0.996, 128 -> 127.5, 255 -> 254.004.
        GreyCase{"p2_maxval_256", bytesOf("P2 4 1 256\n1 128 255 256"), 4, 1, {1, 128, 254, 255}},
        // 1 -> 0.255, 2 -> 0.51, 500 -> 127.5.
        GreyCase{"p2_maxval_1000", bytesOf("P2 4 1 1000\n1 2 500 1000"), 4, 1, {0, 1, 128, 255}},
        // 128 -> 0.498, 129 -> 0.502, 32767 -> 127.498, 32896 -> 128.
        GreyCase{"p2_maxval_65535", bytesOf("P2 5 1 65535\n128 129 32767 32896 65535"), 5, 1, {0, 1, 127, 128, 255}},
        GreyCase{"p5_maxval_255", raw("P5 3 1 255\n", {0, 128, 255}), 3, 1, {0, 128, 255}},
        // Two bytes a sample, most significant first: 500, 32767, 32896.
        GreyCase{"p5_maxval_1000", raw("P5 2 1 1000\n", {0x01, 0xf4, 0x03, 0xe8}), 2, 1, {128, 255}},
        GreyCase{"p5_maxval_65535", raw("P5 2 1 65535\n", {0x7f, 0xff, 0x80, 0x80}), 2, 1, {127, 128}},
        // Raw data that starts with white-space bytes after the one that ends the header.
        GreyCase{"p5_white_data", raw("P5 3 1 255\n", {'\n', ' ', '#'}), 3, 1, {10, 32, 35}},
        GreyCase{"p5_comment_after_maxval", raw("P5 2 1 255# comment\n", {'\n', ' '}), 2, 1, {10, 32}},
        GreyCase{"comments_in_header", bytesOf("P2#a\n#b\n2#c\n 1 #d\n#e\n9\n1#f\n 2"), 2, 1, {28, 57}},
        // Only the first picture of a file.
        GreyCase{"two_pictures", raw("P5 1 1 255\n", {7, 'P', '5', ' ', '1', ' ', '1', ' ', '9', '\n', 1}), 1, 1, {7}}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(PnmColour, ChannelsInOrder) {
    const std::vector<std::uint8_t> p6 = raw("P6 2 1 255\n", {10, 20, 30, 255, 128, 0});
    // Big-endian pairs: 0x01f4 is 500, 0x0002 is 2 and 0x03e8 is 1000. Out of 1000 they scale to
    // 127.5, 0.51 and 255, so the pixel is 128, 1, 255. Three different values make a swapped
    // channel or byte show.
    const std::vector<std::uint8_t> p6wide = raw("P6 1 1 1000\n", {0x01, 0xf4, 0x00, 0x02, 0x03, 0xe8});
    const std::vector<std::uint8_t> p3 = bytesOf("P3 2 1 1000 500 2 1000\n 0 1 999");
    test::keepAsSeed("pnm", "p6", p6);
    test::keepAsSeed("pnm", "p6_wide", p6wide);
    test::keepAsSeed("pnm", "p3", p3);
    EXPECT_EQ(allColours(readBytes(p6)), (std::vector<Colour>{makeColour(10, 20, 30), makeColour(255, 128, 0)}));
    EXPECT_EQ(allColours(readBytes(p6wide)), (std::vector<Colour>{makeColour(128, 1, 255)}));
    // 999 -> 254.745.
    EXPECT_EQ(allColours(readBytes(p3)), (std::vector<Colour>{makeColour(128, 1, 255), makeColour(0, 0, 255)}));
}

struct RefusalCase {
    const char* what;
    std::vector<std::uint8_t> file;
    // Compared as a whole, file name included, so any change to the reader's wording has to be
    // repeated here.
    std::string message;
};

class PnmRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PnmRefusal, NamesTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    test::keepAsSeed("pnm", c.what, c.file);
    // Reset after keepAsSeed and right before the read, so that earlier allocations don't count.
    // The limit of 1 << 20 is 1048576 bytes, far below the 3221028867 that "huge_p6" declares.
    test::resetLargestAllocation();
    EXPECT_EQ(errorMessageOf([&] { readBytes(c.file); }), c.message);
    // Nothing near the picture's size was allocated.
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
}

// The numbers in the messages follow from the headers. "raw_short" needs 2 pixels × 3 channels × 2
// bytes = 12. "huge_p4" pads 32767 bits to 4096 bytes a row, times 32767 rows = 134213632.
// "huge_p3" counts samples, not pixels: 3 × 32767 × 32767 = 3221028867. "height_huge" shows that a
// number too long for 64 bits is held at 9223372036854775807 rather than wrapping into a size that
// might pass. Samples are numbered from 1 across channels, so the bad blue of the first pixel in
// "plain_tail" is sample 3.
INSTANTIATE_TEST_SUITE_P(
    Pnm, PnmRefusal,
    ::testing::Values(
        RefusalCase{"p7", bytesOf("P7 1 1 255\n"), "t.pgm: not a PNM file"},
        RefusalCase{"no_space", bytesOf("P51 1 255\n"), "t.pgm: not a PNM file"},
        RefusalCase{"width_word", bytesOf("P2 one 1 255\n1"),
                    "t.pgm: damaged PNM file: the picture width is not a number"},
        RefusalCase{"height_sign", bytesOf("P2 1 -1 255\n1"),
                    "t.pgm: damaged PNM file: the picture height is not a number"},
        RefusalCase{"maxval_tail", bytesOf("P2 1 1 25x\n1"), "t.pgm: damaged PNM file: the maxval is not a number"},
        RefusalCase{"width_0", bytesOf("P2 0 1 255\n1"), "t.pgm: damaged PNM file: picture size 0 × 1"},
        RefusalCase{"maxval_0", bytesOf("P2 1 1 0\n0"), "t.pgm: damaged PNM file: maxval 0 (must be 1 ... 65535)"},
        RefusalCase{"maxval_65536", bytesOf("P5 1 1 65536\n\1\1"),
                    "t.pgm: damaged PNM file: maxval 65536 (must be 1 ... 65535)"},
        RefusalCase{"width_40000", bytesOf("P5 40000 1 255\n"),
                    "t.pgm: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        RefusalCase{"height_huge", bytesOf("P4 1 99999999999999999999999999\n"),
                    "t.pgm: overflow: picture height 9223372036854775807 does not fit in 16 bits "
                    "(at most 32767)"},
        RefusalCase{"plain_above_maxval", bytesOf("P2 1 1 255\n300"),
                    "t.pgm: damaged PNM file: sample 300 above maxval 255"},
        RefusalCase{"raw_above_maxval", raw("P5 2 1 100\n", {100, 200}),
                    "t.pgm: damaged PNM file: sample 200 above maxval 100"},
        RefusalCase{"raw16_above_maxval", raw("P6 1 1 1000\n", {0, 0, 0x03, 0xe9, 0, 0}),
                    "t.pgm: damaged PNM file: sample 1001 above maxval 1000"},
        RefusalCase{"plain_word", bytesOf("P2 2 1 255\n1 x"), "t.pgm: damaged PNM file: sample 2 is not a number"},
        RefusalCase{"plain_tail", bytesOf("P3 1 1 255\n1 2 3x"), "t.pgm: damaged PNM file: sample 3 is not a number"},
        RefusalCase{"plain_bit_2", bytesOf("P1 2 1\n1 2"), "t.pgm: damaged PNM file: sample 2 is not 0 or 1"},
        RefusalCase{"plain_short", bytesOf("P2 2 2 255\n1 2  \n\n 3    "),
                    "t.pgm: truncated: the text ends after 3 of 4 samples"},
        RefusalCase{"raw_short", raw("P6 2 1 65535\n", {1, 2, 3}), "t.pgm: truncated: 3 of 12 bytes of pixel data"},
        // Sides the file cannot hold are refused before anything is allocated.
        RefusalCase{"huge_p6", raw("P6 32767 32767 255\n", {1, 2, 3}),
                    "t.pgm: truncated: 3 of 3221028867 bytes of pixel data"},
        RefusalCase{"huge_p4", raw("P4 32767 32767\n", {1}), "t.pgm: truncated: 1 of 134213632 bytes of pixel data"},
        RefusalCase{"huge_p3", bytesOf("P3 32767 32767 65535\n1 2 3"),
                    "t.pgm: truncated: 5 bytes of text cannot hold 3221028867 samples"},
        RefusalCase{"huge_p1", bytesOf("P1 32767 32767\n0101"),
                    "t.pgm: truncated: 4 bytes of text cannot hold 1073676289 samples"}),
    [](const auto& param) { return std::string(param.param.what); });

// Every cut of a complete file is refused as truncated, in the header and in the data.
TEST(PnmTruncation, EveryCutIsRefused) {
    // The plain files must end in a one-digit sample with nothing after it. Were the last sample
    // 16, the cut after its 1 would still be a complete picture, and so would a cut that took only
    // a final newline. The raw files hold exactly the bytes they need: 3 × 2 samples of two bytes
    // make 12, and two rows of 3 bits make one byte each.
    const std::vector<std::vector<std::uint8_t>> files{
        raw("P5 # grey\n3 2 65535\n", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}),
        bytesOf("P3 2 1\n# plain\n255 1 2 3\n4 5 6"),
        bytesOf("P1 3 2 1 0 1\n0 1 0"),
        raw("P4 3 2\n", {0xa0, 0x40}),
    };
    for (const auto& file : files) {
        // The whole file has to decode first, or the refusal of its parts would prove nothing
        // about the cuts.
        ASSERT_NO_THROW(readBytes(file));
        // Runs from the empty file to one byte short of the whole. Even the cuts of 0, 1 and 2
        // bytes, which lack a full magic number, must count as truncated and not as some other
        // format.
        for (std::size_t size = 0; size < file.size(); ++size) {
            const std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            // Only the kind is checked, because the message depends on where the cut falls.
            const test::Thrown thrown = test::errorOf([&] { readBytes(part); });
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << size << " bytes: " << thrown.message;
        }
    }
}

TEST(PnmRecognition, MagicNumberAndWhiteSpace) {
    // A digit from 1 to 6 must be followed by white space or by the # of a comment.
    for (const char* head : {"P1 ", "P2\n", "P3\t", "P4\r", "P5#", "P6 1 1 255"})
        EXPECT_TRUE(looksLikePnm(bytesOf(head))) << head;
    // "P6" alone is not recognised, since the byte after the digit is needed to decide, although
    // the reader itself calls a file cut at that point truncated. Case matters, and no space may
    // come before the P.
    for (const char* head : {"P0 ", "P7 ", "P6", "P61", "p6 ", " P6 ", ""})
        EXPECT_FALSE(looksLikePnm(bytesOf(head))) << head;
}

}  // namespace
}  // namespace morvane
