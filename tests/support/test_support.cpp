#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::test {

void putLe16(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    bytes.push_back(static_cast<std::uint8_t>(x));
    bytes.push_back(static_cast<std::uint8_t>(x >> 8));
}

void putLe32(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    putLe16(bytes, x & 0xffff);
    putLe16(bytes, x >> 16);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::file(std::string_view name) const { return m_path + "/" + std::string(name); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// The 14-byte file header and the 40-byte info header of an uncompressed BMP.
std::vector<std::uint8_t> bmpHeaders(int w, int h, int bits, std::uint32_t paletteBytes, std::uint32_t pixelBytes) {
    std::vector<std::uint8_t> file{'B', 'M'};
    putLe32(file, 54 + paletteBytes + pixelBytes);  // file size
    putLe32(file, 0);                               // reserved
    putLe32(file, 54 + paletteBytes);               // pixel data offset
    putLe32(file, 40);                              // the 40-byte info header
    putLe32(file, static_cast<std::uint32_t>(w));
    putLe32(file, static_cast<std::uint32_t>(h));
    putLe16(file, 1);  // planes
    putLe16(file, static_cast<std::uint32_t>(bits));
    putLe32(file, 0);  // no compression
    putLe32(file, pixelBytes);
    putLe32(file, 0);  // resolution
    putLe32(file, 0);
    putLe32(file, paletteBytes / 4);  // palette entries used
    putLe32(file, 0);
    return file;
}

}  // namespace

std::vector<std::uint8_t> bmp24Colours(int w, int h, const ColourFunction& colour) {
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    std::vector<std::uint8_t> file =
        bmpHeaders(w, h, 24, 0, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h)));
    file.reserve(file.size() + stride * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row) {
        const std::size_t start = file.size();
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, h - 1 - row);
            file.push_back(static_cast<std::uint8_t>(c >> 16));  // blue, green, red
            file.push_back(static_cast<std::uint8_t>(c >> 8));
            file.push_back(static_cast<std::uint8_t>(c));
        }
        file.resize(start + stride, 0);
    }
    return file;
}

std::vector<std::uint8_t> bmp24(int w, int h, const RedFunction& red) {
    return bmp24Colours(w, h,
                        [&red](int x, int y) { return 9u << 16 | 99u << 8 | static_cast<std::uint8_t>(red(x, y)); });
}

std::vector<std::uint8_t> bmp8(int w, int h, const std::vector<std::uint32_t>& palette, const RedFunction& index) {
    const std::size_t stride = (static_cast<std::size_t>(w) + 3) / 4 * 4;
    std::vector<std::uint8_t> file = bmpHeaders(w, h, 8, static_cast<std::uint32_t>(4 * palette.size()),
                                                static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h)));
    for (const std::uint32_t c : palette) {
        file.push_back(static_cast<std::uint8_t>(c >> 16));  // blue, green, red, 0
        file.push_back(static_cast<std::uint8_t>(c >> 8));
        file.push_back(static_cast<std::uint8_t>(c));
        file.push_back(0);
    }
    for (int row = 0; row < h; ++row) {
        const std::size_t start = file.size();
        for (int x = 0; x < w; ++x) file.push_back(static_cast<std::uint8_t>(index(x, h - 1 - row)));
        file.resize(start + stride, 0);
    }
    return file;
}

std::vector<std::uint8_t> tiffRgb8(int w, int h, const RedFunction& red) {
    // The header, one directory of ten entries, the three bits-per-sample values, then
    // the pixels.
    constexpr std::uint32_t kEntries = 10, kIfd = 8, kBits = kIfd + 2 + 12 * kEntries + 4, kPixels = kBits + 6;
    const auto pixelBytes = static_cast<std::uint32_t>(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::vector<std::uint8_t> file{'I', 'I', 42, 0};
    putLe32(file, kIfd);
    putLe16(file, kEntries);
    const auto entry = [&file](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        putLe16(file, tag);
        putLe16(file, type);
        putLe32(file, count);
        if (type == 3 && count == 1) {
            putLe16(file, value);  // a short sits in the field's first two bytes
            putLe16(file, 0);
        } else {
            putLe32(file, value);
        }
    };
    constexpr std::uint32_t kShort = 3, kLong = 4;
    entry(256, kLong, 1, static_cast<std::uint32_t>(w));  // width
    entry(257, kLong, 1, static_cast<std::uint32_t>(h));  // length
    entry(258, kShort, 3, kBits);                         // bits per sample, at kBits
    entry(259, kShort, 1, 1);                             // no compression
    entry(262, kShort, 1, 2);                             // RGB
    entry(273, kLong, 1, kPixels);                        // the strip's offset
    entry(277, kShort, 1, 3);                             // samples per pixel
    entry(278, kLong, 1, static_cast<std::uint32_t>(h));  // rows per strip
    entry(279, kLong, 1, pixelBytes);                     // the strip's size
    entry(284, kShort, 1, 1);                             // contiguous planes
    putLe32(file, 0);                                     // no next directory
    for (int i = 0; i < 3; ++i) putLe16(file, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            file.push_back(static_cast<std::uint8_t>(red(x, y)));
            file.push_back(99);
            file.push_back(9);
        }
    return file;
}

namespace {

void putBe32(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(x >> shift));
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    putBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBe32(png, crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::vector<std::uint8_t> pngRgb8(int w, int h, const RedFunction& red) {
    std::vector<std::uint8_t> raw;  // each row: filter type 0, then R, G, B per pixel
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            raw.push_back(static_cast<std::uint8_t>(red(x, y)));
            raw.push_back(99);
            raw.push_back(9);
        }
    }
    // A zlib stream of stored deflate blocks, then the Adler-32 of the data.
    std::vector<std::uint8_t> z{0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        putLe16(z, static_cast<std::uint32_t>(n));
        putLe16(z, static_cast<std::uint32_t>(~n & 0xffff));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (n == 0) break;
    }
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, b << 16 | a);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, static_cast<std::uint32_t>(w));
    putBe32(header, static_cast<std::uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", {});
    return png;
}

std::string xpm(int w, int h, const RedFunction& red) {
    // Two characters a pixel, one colour for each red 0 ... 255.
    const auto code = [](int r) {
        return std::string{static_cast<char>('a' + r / 16), static_cast<char>('a' + r % 16)};
    };
    std::ostringstream text;
    text << "/* XPM */\nstatic const char* picture[] = {\n\"" << w << " " << h << " 256 2\",\n";
    static const char kHex[] = "0123456789ABCDEF";
    for (int r = 0; r < 256; ++r) text << "\"" << code(r) << " c #" << kHex[r / 16] << kHex[r % 16] << "6309\",\n";
    for (int y = 0; y < h; ++y) {
        text << "\"";
        for (int x = 0; x < w; ++x) text << code(red(x, y));
        text << (y + 1 < h ? "\",\n" : "\"\n");
    }
    text << "};\n";
    return text.str();
}

std::size_t countOf(std::string_view text, char c) {
    std::size_t n = 0;
    for (const char t : text) n += t == c;
    return n;
}

void writeBmp24(const std::string& path, int w, int h, const RedFunction& red) { writeFile(path, bmp24(w, h, red)); }

std::vector<std::vector<int>> samplesOf(int w, int h, const RedFunction& red) {
    std::vector<std::vector<int>> samples(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = red(x, y);
    return samples;
}

std::pair<std::string, std::string> expectedFiles(const std::vector<std::vector<int>>& samples) {
    const auto h = samples.size();
    const auto w = samples.empty() ? 0 : samples[0].size();
    std::ostringstream inc, csv;
    inc << "#declare dimx=" << w << ";\r\n#declare dimy=" << h
        << ";\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    csv << w << "," << h << "\r\n";
    for (auto y = h; y-- > 0;) {  // bottom row first
        inc << "  {";
        for (std::size_t x = 0; x < w; ++x) {
            const int s = samples[y][x];
            inc << s << (x + 1 < w ? "," : "");
            csv << (s >= 0 ? " " : "") << s << " \r\n";
        }
        inc << "}" << (y > 0 ? "," : "") << "\r\n";
    }
    inc << " }\r\n";
    return {inc.str(), csv.str()};
}

void keepAsSeed(std::string_view format, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const char* dir = std::getenv("MORVANE_FIXTURE_DIR");
    if (!dir || !*dir) return;
    const std::filesystem::path folder = std::filesystem::path(dir) / format;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    writeFile((folder / name).string(), bytes);
}

}  // namespace morvane::test
