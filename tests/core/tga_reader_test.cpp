// The TGA reader on small files assembled byte by byte: each image type, depth, colour
// map form and origin with known colours, run-length packets across row ends, the
// image-ID field and the footer, and every refusal with its message, before anything
// large is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/readers/tga_reader.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/picture_colours.h"
#include "tests/support/reader_files.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using test::allColours;
using test::errorMessageOf;
using test::putLe16;

// The multiplication copies v into each of the three low bytes, so 0x40 gives 0x404040. It holds
// for 0 to 255; a larger v would carry into the next byte.
constexpr Colour grey(int v) { return v * 0x010101; }

// A TGA file to assemble; by default one 24-bit pixel stored from the top-left corner.
struct Tga {
    // The fields follow the file's header, and the cases set them with designated initialisers,
    // which must keep the order of declaration: a field added or moved here has to suit every case
    // below. The codes the cases use are 1 (colour-mapped), 2 (true colour) and 3 (grey), and 9,
    // 10 and 11 for the same three with run-length packets.
    int type = 2;
    // 1 announces a colour map. It is written whatever `map` holds, so a case can announce a map
    // that is not there.
    int mapType = 0;
    // The index that the first stored entry stands for: with 2 here and a length of 2, the map
    // covers indices 2 and 3 only.
    int mapFirst = 0;
    int mapLength = 0;
    // Bits in one map entry; an entry of 15 bits takes two bytes, as one of 16 does.
    int mapEntryBits = 0;
    int width = 1;
    int height = 1;
    // Bits in one stored pixel; in a colour-mapped picture these are the bits of the index, not of
    // the colour.
    int depth = 24;
    // Bit 0x20 puts the first row at the top, bit 0x10 stores rows right to left, the low four
    // bits count the alpha bits and the top two announce interleaved rows.
    int descriptor = 0x20;
    // Its length goes into a single header byte, so it must not exceed 255 characters.
    std::string id{};
    std::vector<std::uint8_t> map{};   // the colour map as stored
    std::vector<std::uint8_t> data{};  // the pixel data, raw or run-length packets
    // The area's offset is written in the footer alone, so this needs `footer` as well for the
    // file to point at the area.
    bool extension = false;            // an extension area before the footer
    bool footer = false;
};

// Writes the 18-byte header, then the image ID, the map, the pixel data and the optional tail.
// Only the ID's length and the extension offset are worked out here; every other header value is
// taken from the case unchecked, which lets a refusal case declare sizes that its bytes do not
// bear out.
std::vector<std::uint8_t> build(const Tga& t) {
    std::vector<std::uint8_t> b{static_cast<std::uint8_t>(t.id.size()), static_cast<std::uint8_t>(t.mapType),
                                static_cast<std::uint8_t>(t.type)};
    putLe16(b, static_cast<std::uint32_t>(t.mapFirst));
    putLe16(b, static_cast<std::uint32_t>(t.mapLength));
    b.push_back(static_cast<std::uint8_t>(t.mapEntryBits));
    putLe16(b, 0);  // x origin
    putLe16(b, 0);  // y origin
    putLe16(b, static_cast<std::uint32_t>(t.width));
    putLe16(b, static_cast<std::uint32_t>(t.height));
    b.push_back(static_cast<std::uint8_t>(t.depth));
    b.push_back(static_cast<std::uint8_t>(t.descriptor));
    b.insert(b.end(), t.id.begin(), t.id.end());
    b.insert(b.end(), t.map.begin(), t.map.end());
    b.insert(b.end(), t.data.begin(), t.data.end());
    // An offset of 0 in the footer says that there is no extension area.
    std::uint32_t extension = 0;
    if (t.extension) {
        // Taken before the area is appended, so it is the offset of the area's first byte: 21 for
        // a file with an 18-byte header, no ID or map, and 3 bytes of pixels.
        extension = static_cast<std::uint32_t>(b.size());
        putLe16(b, 495);  // the area's size
        // With the two bytes of the size itself, these zeros make up the 495 bytes it declares.
        b.insert(b.end(), 493, 0);
    }
    if (t.footer) {
        // The footer is the last 26 bytes of the file: two offsets of 4 bytes, the 17 characters
        // of the signature and a closing zero. Nothing may be appended after it.
        test::putLe32(b, extension);
        test::putLe32(b, 0);  // no developer area
        const std::string signature = "TRUEVISION-XFILE.";
        b.insert(b.end(), signature.begin(), signature.end());
        // The string's range leaves out its terminator, so the zero that ends the signature is
        // added by hand.
        b.push_back(0);
    }
    return b;
}

// Reads `bytes` from a file, as the loader hands one over.
Picture readBytes(const std::vector<std::uint8_t>& bytes) {
    // The name given here is the one that opens every message expected in the refusal cases.
    return test::readAsFile(bytes, "t.tga", readTga);
}

struct DecodeCase {
    // Also the test's name in the suite, so it must be unique there and hold only letters, digits
    // and underscores.
    const char* what;
    Tga file;
    std::vector<Colour> colours;  // rows from the top
};

class TgaDecode : public ::testing::TestWithParam<DecodeCase> {};

// Builds the case's file, checks that the header is recognised as well as read, then compares
// every pixel. A new case therefore has to satisfy both looksLikeTga and readTga.
TEST_P(TgaDecode, GivesTheStoredColours) {
    const DecodeCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = build(c.file);
    test::keepAsSeed("tga", c.what, bytes);
    EXPECT_TRUE(looksLikeTga(bytes));
    const Picture picture = readBytes(bytes);
    // The size is settled first because the colours are one flat list: a 2 × 3 picture could
    // otherwise match the list of a 3 × 2 one.
    ASSERT_EQ(picture.width(), c.file.width);
    ASSERT_EQ(picture.height(), c.file.height);
    EXPECT_EQ(allColours(picture), c.colours);
}

// Entries of 24-bit colour maps and pixels: B, G, R.
const std::vector<std::uint8_t> kTwoBgr{30, 20, 10, 60, 50, 40};

// Expected colours run from the top left whatever the origin, so stored bytes have to be reordered
// by hand. In rle_grey, 0x83 yields 9 9 9 9 and 0x01 yields 7 8; the first three fill the bottom
// row, leaving 9 7 8 for the top. Two-byte values are little-endian: 0x01, 0xfe is 0xfe01, whose
// fields below the top bit are 31, 16 and 1, hence 255, 132 and 8. In mapped_index16 the indices
// are 301, 300, 0 and 302, the last one past the map's end.
INSTANTIATE_TEST_SUITE_P(
    Tga, TgaDecode,
    ::testing::Values(
        // Orientation: grey bytes 1 ... 6 stored in the file's order, 3 × 2.
        DecodeCase{"bottom_left",
                   {.type = 3, .width = 3, .height = 2, .depth = 8, .descriptor = 0, .data = {1, 2, 3, 4, 5, 6}},
                   {grey(4), grey(5), grey(6), grey(1), grey(2), grey(3)}},
        DecodeCase{"top_left",
                   {.type = 3, .width = 3, .height = 2, .depth = 8, .descriptor = 0x20, .data = {1, 2, 3, 4, 5, 6}},
                   {grey(1), grey(2), grey(3), grey(4), grey(5), grey(6)}},
        DecodeCase{"bottom_right",
                   {.type = 3, .width = 3, .height = 2, .depth = 8, .descriptor = 0x10, .data = {1, 2, 3, 4, 5, 6}},
                   {grey(6), grey(5), grey(4), grey(3), grey(2), grey(1)}},
        DecodeCase{"top_right",
                   {.type = 3, .width = 3, .height = 2, .depth = 8, .descriptor = 0x30, .data = {1, 2, 3, 4, 5, 6}},
                   {grey(3), grey(2), grey(1), grey(6), grey(5), grey(4)}},
        // Grey and alpha: the grey; alpha never changes it.
        DecodeCase{
            "grey16", {.type = 3, .width = 2, .depth = 16, .data = {0x40, 0xff, 0x80, 0x00}}, {grey(0x40), grey(0x80)}},
        // True colour: B, G, R (and alpha, ignored).
        DecodeCase{"rgb24",
                   {.width = 2, .data = {1, 2, 3, 0xff, 0x80, 0x00}},
                   {makeColour(3, 2, 1), makeColour(0, 0x80, 0xff)}},
        DecodeCase{"rgb32",
                   {.width = 2, .depth = 32, .descriptor = 0x28, .data = {1, 2, 3, 0, 0xff, 0x80, 0x00, 0x7f}},
                   {makeColour(3, 2, 1), makeColour(0, 0x80, 0xff)}},
        // 5-5-5: 31 -> 255, 16 -> round(16 · 255 / 31) = 132, 1 -> 8; the top bit is no colour.
        DecodeCase{"rgb16",
                   {.width = 2, .depth = 16, .descriptor = 0x21, .data = {0x01, 0xfe, 0xe0, 0x03}},
                   {makeColour(255, 132, 8), makeColour(0, 255, 0)}},
        DecodeCase{"rgb15",
                   {.width = 2, .depth = 15, .data = {0x01, 0xfe, 0xe0, 0x03}},
                   {makeColour(255, 132, 8), makeColour(0, 255, 0)}},
        // Colour maps whose first entry stands for index 2: indices 0, 1 and 4 are black.
        DecodeCase{"mapped_24",
                   {.type = 1,
                    .mapType = 1,
                    .mapFirst = 2,
                    .mapLength = 2,
                    .mapEntryBits = 24,
                    .width = 5,
                    .depth = 8,
                    .map = kTwoBgr,
                    .data = {2, 3, 0, 1, 4}},
                   {makeColour(10, 20, 30), makeColour(40, 50, 60), 0, 0, 0}},
        DecodeCase{"mapped_32",
                   {.type = 1,
                    .mapType = 1,
                    .mapFirst = 2,
                    .mapLength = 2,
                    .mapEntryBits = 32,
                    .width = 3,
                    .depth = 8,
                    .map = {30, 20, 10, 0, 60, 50, 40, 0xff},
                    .data = {3, 2, 0}},
                   {makeColour(40, 50, 60), makeColour(10, 20, 30), 0}},
        DecodeCase{"mapped_16",
                   {.type = 1,
                    .mapType = 1,
                    .mapLength = 2,
                    .mapEntryBits = 16,
                    .width = 2,
                    .depth = 8,
                    .map = {0x00, 0xfc, 0x10, 0x00},
                    .data = {1, 0}},
                   {makeColour(0, 0, 132), makeColour(255, 0, 0)}},
        DecodeCase{"mapped_15",
                   {.type = 1,
                    .mapType = 1,
                    .mapLength = 1,
                    .mapEntryBits = 15,
                    .width = 1,
                    .depth = 8,
                    .map = {0xe0, 0x03},
                    .data = {0}},
                   {makeColour(0, 255, 0)}},
        // 16-bit indices, the map starting at 300.
        DecodeCase{"mapped_index16",
                   {.type = 1,
                    .mapType = 1,
                    .mapFirst = 300,
                    .mapLength = 2,
                    .mapEntryBits = 24,
                    .width = 4,
                    .depth = 16,
                    .map = kTwoBgr,
                    .data = {0x2d, 0x01, 0x2c, 0x01, 0x00, 0x00, 0x2e, 0x01}},
                   {makeColour(40, 50, 60), makeColour(10, 20, 30), 0, 0}},
        // A map beside true-colour pixels is skipped, as is the image-ID field.
        DecodeCase{"unused_map_and_id",
                   {.mapType = 1,
                    .mapLength = 2,
                    .mapEntryBits = 24,
                    .width = 1,
                    .id = "hello",
                    .map = kTwoBgr,
                    .data = {7, 8, 9}},
                   {makeColour(9, 8, 7)}},
        DecodeCase{"footer", {.width = 1, .id = "x", .data = {7, 8, 9}, .footer = true}, {makeColour(9, 8, 7)}},
        DecodeCase{"extension_area",
                   {.width = 1, .data = {7, 8, 9}, .extension = true, .footer = true},
                   {makeColour(9, 8, 7)}},
        // Runs: 0x83 repeats the next pixel 4 times, 0x01 copies 2 pixels; both cross a row's end.
        DecodeCase{"rle_grey",
                   {.type = 11, .width = 3, .height = 2, .depth = 8, .descriptor = 0, .data = {0x83, 9, 0x01, 7, 8}},
                   {grey(9), grey(7), grey(8), grey(9), grey(9), grey(9)}},
        DecodeCase{"rle_raw_across_rows",
                   {.type = 11, .width = 3, .height = 2, .depth = 8, .data = {0x04, 1, 2, 3, 4, 5, 0x80, 6}},
                   {grey(1), grey(2), grey(3), grey(4), grey(5), grey(6)}},
        DecodeCase{"rle_rgb24",
                   {.type = 10, .width = 2, .height = 2, .data = {0x82, 1, 2, 3, 0x00, 4, 5, 6}, .footer = true},
                   {makeColour(3, 2, 1), makeColour(3, 2, 1), makeColour(3, 2, 1), makeColour(6, 5, 4)}},
        DecodeCase{"rle_rgb32_mirrored",
                   {.type = 10, .width = 2, .depth = 32, .descriptor = 0x30, .data = {0x01, 1, 2, 3, 4, 5, 6, 7, 8}},
                   {makeColour(7, 6, 5), makeColour(3, 2, 1)}},
        DecodeCase{"rle_rgb16",
                   {.type = 10, .width = 2, .depth = 16, .data = {0x81, 0x01, 0xfe}},
                   {makeColour(255, 132, 8), makeColour(255, 132, 8)}},
        DecodeCase{"rle_mapped",
                   {.type = 9,
                    .mapType = 1,
                    .mapFirst = 2,
                    .mapLength = 2,
                    .mapEntryBits = 24,
                    .width = 3,
                    .depth = 8,
                    .map = kTwoBgr,
                    .data = {0x81, 3, 0x00, 2}},
                   {makeColour(40, 50, 60), makeColour(40, 50, 60), makeColour(10, 20, 30)}}),
    [](const auto& param) { return std::string(param.param.what); });

struct RefusalCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // The whole message, so the byte counts and offsets in it are checked too.
    std::string message;
};

class TgaRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TgaRefusal, NamesTheFileAndTheReason) {
    const RefusalCase& c = GetParam();
    test::keepAsSeed("tga", c.what, c.bytes);
    // Reset just before the read, so that the seed's handling is not counted. The limit below is 1
    // MiB, while the pixels declared by huge_rgb32 would need 32767 · 32767 · 4 = 4294705156
    // bytes: its refusal has to come from comparing sizes, before a buffer is made.
    test::resetLargestAllocation();
    EXPECT_EQ(errorMessageOf([&] { readBytes(c.bytes); }), c.message);
    // Nothing near the picture's size was allocated.
    EXPECT_LT(test::largestAllocation(), std::size_t{1} << 20);
}

// Takes the file by value, so the caller's copy stays whole for the next cut. A size beyond the
// end lengthens the file with zeros instead, which short_map relies on: its 20 bytes become 25.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Offsets in the messages count from the start of the file, so the first packet is at byte 18. In
// short_map, 7 bytes follow the header where 2 + 300 · 4 = 1202 are declared. In huge_rle, 4096
// bytes hold at most 1024 four-byte packets of 128 pixels, 131072 in all, so the size alone rules
// it out. In rle_short, three packets could reach 384 pixels but give 128 + 2 + 6 = 136 of 300,
// which shows only on decoding. In rle_last_run_past_the_picture, three raw pixels take 10 bytes,
// and the run of two at byte 28 has one pixel left to fill.
INSTANTIATE_TEST_SUITE_P(
    Tga, TgaRefusal,
    ::testing::Values(
        RefusalCase{"empty", {}, "t.tga: truncated: 0 of 18 bytes of TGA header"},
        RefusalCase{"no_image", build({.type = 0}), "t.tga: no picture in the TGA file (image type 0)"},
        RefusalCase{"type_32", build({.type = 32}), "t.tga: unsupported TGA image type 32"},
        RefusalCase{"map_type_2", build({.mapType = 2}), "t.tga: damaged TGA file: colour map type 2"},
        RefusalCase{"mapped_without_map", build({.type = 1, .depth = 8, .data = {0}}),
                    "t.tga: damaged TGA file: a colour-mapped picture without a colour map"},
        RefusalCase{"map_entry_8", build({.type = 1, .mapType = 1, .mapLength = 1, .mapEntryBits = 8, .depth = 8}),
                    "t.tga: unsupported TGA colour map entry size 8 bits"},
        RefusalCase{"rgb8", build({.depth = 8}), "t.tga: unsupported depth 8 bits for a true-colour TGA picture"},
        RefusalCase{"grey24", build({.type = 3}), "t.tga: unsupported depth 24 bits for a grey TGA picture"},
        RefusalCase{"width_0", build({.width = 0}), "t.tga: damaged TGA file: picture size 0 × 1"},
        RefusalCase{"interleaved", build({.descriptor = 0x40}), "t.tga: unsupported TGA file: interleaved rows"},
        RefusalCase{"width_40000", build({.width = 40000}),
                    "t.tga: overflow: picture width 40000 does not fit in 16 bits (at most 32767)"},
        RefusalCase{
            "short_map",
            cut(build({.type = 1, .mapType = 1, .mapLength = 300, .mapEntryBits = 32, .depth = 8, .id = "ab"}), 25),
            "t.tga: truncated: 7 of 1202 bytes of image ID and colour map"},
        RefusalCase{"short_pixels", build({.width = 2, .height = 2, .data = {1, 2, 3}}),
                    "t.tga: truncated: 3 of 12 bytes of pixel data"},
        // The footer and the extension area are not pixel data.
        RefusalCase{"short_before_footer", build({.width = 2, .data = {1, 2, 3}, .footer = true}),
                    "t.tga: truncated: 3 of 6 bytes of pixel data"},
        RefusalCase{"short_before_extension", build({.width = 2, .data = {1, 2, 3}, .extension = true, .footer = true}),
                    "t.tga: truncated: 3 of 6 bytes of pixel data"},
        RefusalCase{"huge_rgb32", build({.width = 32767, .height = 32767, .depth = 32}),
                    "t.tga: truncated: 0 of 4294705156 bytes of pixel data"},
        RefusalCase{"huge_rle",
                    build({.type = 10, .width = 32767, .height = 32767, .data = std::vector<std::uint8_t>(4096, 0xff)}),
                    "t.tga: truncated: 4096 bytes of RLE data cannot describe 32767 × 32767 pixels"},
        RefusalCase{"rle_short", build({.type = 11, .width = 300, .depth = 8, .data = {0xff, 1, 0x81, 2, 0x85, 3}}),
                    "t.tga: truncated: RLE data ends at byte 24 before the end of the picture"},
        RefusalCase{"rle_raw_short", build({.type = 11, .width = 4, .depth = 8, .data = {0x03, 1, 2}}),
                    "t.tga: truncated: RLE data ends at byte 21 before the end of the picture"},
        // Packets may cross the end of a row, never the end of the picture.
        RefusalCase{"rle_run_past_the_picture", build({.type = 11, .width = 3, .depth = 8, .data = {0x83, 9}}),
                    "t.tga: damaged TGA file: the RLE packet at byte 18 runs past the end of the picture"},
        RefusalCase{"rle_raw_past_the_picture",
                    build({.type = 11, .width = 3, .depth = 8, .data = {0x03, 1, 2, 3, 4}, .footer = true}),
                    "t.tga: damaged TGA file: the RLE packet at byte 18 runs past the end of the picture"},
        RefusalCase{"rle_last_run_past_the_picture",
                    build({.type = 10, .width = 2, .height = 2, .data = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x81, 0, 0, 0}}),
                    "t.tga: damaged TGA file: the RLE packet at byte 28 runs past the end of the picture"}),
    [](const auto& param) { return std::string(param.param.what); });

// Every cut of a complete file is refused as truncated: header, image ID, colour map,
// raw pixels and run-length packets.
TEST(TgaTruncation, EveryCutIsRefused) {
    // Both files end exactly with their last pixel, so any shorter prefix lacks something the
    // picture needs. A footer would spoil this, since a cut within it would leave the picture
    // complete. The packets of the second file give 4 + 2 = 6 pixels, just its 3 × 2.
    const std::vector<std::vector<std::uint8_t>> files{
        build({.type = 1,
               .mapType = 1,
               .mapFirst = 2,
               .mapLength = 2,
               .mapEntryBits = 24,
               .width = 3,
               .height = 2,
               .depth = 8,
               .id = "id",
               .map = kTwoBgr,
               .data = {2, 3, 2, 3, 2, 3}}),
        build({.type = 10, .width = 3, .height = 2, .descriptor = 0, .data = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}}),
    };
    for (const auto& file : files) {
        // The uncut file must read, or the cuts below could be refused for some fault unrelated to
        // their length.
        ASSERT_NO_THROW(readBytes(file));
        // Starts with the empty file and stops one byte short of the whole one.
        for (std::size_t size = 0; size < file.size(); ++size) {
            const test::Thrown thrown = test::errorOf([&] { readBytes(cut(file, size)); });
            // The kind is compared and not the message, which changes with the part that the cut
            // falls in.
            EXPECT_EQ(thrown.kind, ErrorKind::truncated) << size << " bytes: " << thrown.message;
        }
    }
}

TEST(TgaRecognition, ExtensionsInAnyCase) {
    // A name that is nothing but the extension counts as well.
    for (const char* name : {"a.tga", "A.TGA", "dir/x.Icb", "y.vda", "z.VST", ".tga"})
        EXPECT_TRUE(hasTgaExtension(name)) << name;
    // Only the end of the last path component decides: the dot is required, nothing may follow the
    // extension, and a directory's extension does not count.
    for (const char* name : {"a.tga.png", "tga", "a.targa", "a.tg", "dir.tga/x", "a_tga", ""})
        EXPECT_FALSE(hasTgaExtension(name)) << name;
}

TEST(TgaRecognition, HeadersThatAreNotPlausible) {
    // Leaves the header alone, so the verdict cannot rest on the ID, map or pixels after it.
    const auto head = [](const Tga& t) { return cut(build(t), 18); };
    EXPECT_TRUE(looksLikeTga(head({})));
    // One byte short of a full header is not enough to recognise a file.
    EXPECT_FALSE(looksLikeTga(cut(build({}), 17)));
    // The default header has just been accepted, so the fields changed in each entry account for
    // its rejection. Several are faults of combination: type 1 without a map, a map of no entries,
    // and depths of 8 for true colour or 24 for grey, each of which is valid with another type.
    for (const Tga& t : {Tga{.type = 0}, Tga{.type = 4}, Tga{.mapType = 2}, Tga{.type = 1, .depth = 8},
                         Tga{.type = 1, .mapType = 1, .mapLength = 0, .mapEntryBits = 24, .depth = 8},
                         Tga{.mapType = 1, .mapLength = 1, .mapEntryBits = 12}, Tga{.depth = 8}, Tga{.type = 3},
                         Tga{.width = 0}, Tga{.height = 0}, Tga{.descriptor = 0x80}})
        EXPECT_FALSE(looksLikeTga(head(t))) << "type " << t.type << ", depth " << t.depth;
}

}  // namespace
}  // namespace morvane
