// bench_genbmp: writes a deterministic, uncompressed, bottom-up BMP for the benchmark.
//
//   bench_genbmp <kind> <width> <height> <out.bmp> [seed]
//
// kind: 24      24-bit pixels, every channel pseudo-random
//       8grey   8-bit indices into a 256-entry grey palette (red = index)
//       8colour 8-bit indices into a 256-entry colour palette (red is a permutation of
//               the index, green and blue differ from red)
//
// Pixel values are uniform pseudo-random, so each red sample has 2.57 decimal digits on
// average and the two text files together take about 10.1 bytes per pixel. The same
// arguments always give the same file.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Kind { Rgb24, Grey8, Colour8 };

// xorshift64*: fast, deterministic, good enough to spread the byte values.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull | 1u) {}
    std::uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }

private:
    std::uint64_t m_state;
};

void putU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putU16(out, value & 0xFFFFu);
    putU16(out, value >> 16);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_genbmp: %s\n", message.c_str());
    std::exit(1);
}

long parseSide(const char* text, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 32767)
        fail(std::string(what) + " must be 1 ... 32767, got \"" + text + "\"");
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr,
                     "usage: bench_genbmp <24|8grey|8colour> <width> <height> <out.bmp> [seed]\n");
        return 2;
    }
    const std::string_view kindName = argv[1];
    Kind kind = Kind::Rgb24;
    if (kindName == "24")
        kind = Kind::Rgb24;
    else if (kindName == "8grey")
        kind = Kind::Grey8;
    else if (kindName == "8colour")
        kind = Kind::Colour8;
    else
        fail("unknown kind \"" + std::string(kindName) + "\" (24, 8grey or 8colour)");
    const auto width = static_cast<std::uint32_t>(parseSide(argv[2], "width"));
    const auto height = static_cast<std::uint32_t>(parseSide(argv[3], "height"));
    const char* outName = argv[4];
    std::uint64_t seed = 1;
    if (argc == 6) seed = std::strtoull(argv[5], nullptr, 10);

    const std::uint32_t bits = kind == Kind::Rgb24 ? 24u : 8u;
    const std::uint32_t bytesPerPixel = bits / 8u;
    const std::uint32_t rowBytes = width * bytesPerPixel;
    const std::uint32_t stride = (rowBytes + 3u) & ~3u;
    const std::uint32_t paletteBytes = bits == 8u ? 256u * 4u : 0u;
    const std::uint32_t pixelOffset = 14u + 40u + paletteBytes;
    const std::uint64_t imageBytes = std::uint64_t{stride} * height;
    const std::uint64_t fileBytes = pixelOffset + imageBytes;

    std::vector<std::uint8_t> head;
    head.reserve(pixelOffset);
    head.push_back('B');
    head.push_back('M');
    putU32(head, fileBytes > 0xFFFFFFFFull ? 0u : static_cast<std::uint32_t>(fileBytes));
    putU32(head, 0);  // reserved
    putU32(head, pixelOffset);
    putU32(head, 40);  // BITMAPINFOHEADER
    putU32(head, width);
    putU32(head, height);  // positive: bottom row first
    putU16(head, 1);       // planes
    putU16(head, bits);
    putU32(head, 0);  // BI_RGB
    putU32(head, imageBytes > 0xFFFFFFFFull ? 0u : static_cast<std::uint32_t>(imageBytes));
    putU32(head, 2835);  // 72 dpi
    putU32(head, 2835);
    putU32(head, bits == 8u ? 256u : 0u);  // colours used
    putU32(head, 0);                       // colours important
    if (bits == 8u) {
        for (std::uint32_t i = 0; i < 256u; ++i) {
            // Palette entries are blue, green, red, reserved.
            if (kind == Kind::Grey8) {
                const auto v = static_cast<std::uint8_t>(i);
                head.insert(head.end(), {v, v, v, 0});
            } else {
                // 167 is odd, so i * 167 + 13 runs through every value once.
                const auto red = static_cast<std::uint8_t>((i * 167u + 13u) & 0xFFu);
                const auto green = static_cast<std::uint8_t>(i);
                const auto blue = static_cast<std::uint8_t>(255u - i);
                head.insert(head.end(), {blue, green, red, 0});
            }
        }
    }

    std::FILE* out = std::fopen(outName, "wb");
    if (out == nullptr) fail(std::string("cannot create ") + outName + ": " + std::strerror(errno));
    static char ioBuffer[1 << 22];
    std::setvbuf(out, ioBuffer, _IOFBF, sizeof ioBuffer);
    std::fwrite(head.data(), 1, head.size(), out);

    Random random(seed);
    // Whole 8-byte words per row; the bytes past the row are the zero padding.
    std::vector<std::uint8_t> row((stride + 7u) & ~7u, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t i = 0; i < rowBytes; i += 8u) {
            const std::uint64_t word = random.next();
            std::memcpy(row.data() + i, &word, 8);
        }
        std::memset(row.data() + rowBytes, 0, row.size() - rowBytes);
        std::fwrite(row.data(), 1, stride, out);
    }
    if (std::ferror(out) != 0 || std::fclose(out) != 0)
        fail(std::string("cannot write ") + outName + ": " + std::strerror(errno));
    return 0;
}
