// bench_baseline: the lean reference writer the benchmark measures morvane against.
//
//   bench_baseline [--buffer-kib N] <in.bmp> <out.csv> <out.inc>
//
// Reads an uncompressed 24-bit or 8-bit palette BMP a block of rows at a time and
// writes the same value list and include file as morvane: the red component of every
// pixel, bottom row first, each row left to right. Each sample's text comes from
// 256-entry tables, both files are built in 4 MiB buffers (or N KiB ones) and handed to
// write(2).
// No Qt, no picture held in memory: this is the cost of the work itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::size_t g_bufferBytes = std::size_t{4} << 20;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_baseline: %s\n", message.c_str());
    std::exit(1);
}

std::string errnoText() { return std::strerror(errno); }

std::uint32_t u16At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t u32At(const std::uint8_t* p) { return u16At(p) | u16At(p + 2) << 16; }

// One sample's text, padded to 8 bytes so that it is copied with one fixed-size memcpy.
struct Text {
    char bytes[8];
    std::size_t size;
};

struct Tables {
    Text csv[256];  // " 153 \r\n"
    Text inc[256];  // "153,"
};

Tables makeTables() {
    Tables tables{};
    for (int v = 0; v < 256; ++v) {
        char digits[4];
        const int n = std::snprintf(digits, sizeof digits, "%d", v);
        Text& csv = tables.csv[v];
        csv.bytes[0] = ' ';
        std::memcpy(csv.bytes + 1, digits, static_cast<std::size_t>(n));
        std::memcpy(csv.bytes + 1 + n, " \r\n", 3);
        csv.size = static_cast<std::size_t>(n) + 4u;
        Text& inc = tables.inc[v];
        std::memcpy(inc.bytes, digits, static_cast<std::size_t>(n));
        inc.bytes[n] = ',';
        inc.size = static_cast<std::size_t>(n) + 1u;
    }
    return tables;
}

// An output file fed from one large buffer. The buffer keeps 8 spare bytes so that a
// padded Text may be copied whole at the end of the used part.
class Output {
public:
    Output(const char* name, std::size_t capacity)
        : m_name(name), m_buffer(capacity + 8), m_capacity(capacity) {
        m_fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) fail(std::string("cannot create ") + name + ": " + errnoText());
        m_end = m_buffer.data();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Makes room for `bytes` more bytes, writing out what is buffered if needed.
    void reserve(std::size_t bytes) {
        if (static_cast<std::size_t>(m_end - m_buffer.data()) + bytes > m_capacity) flush();
    }
    char*& end() { return m_end; }
    void put(const char* data, std::size_t size) {
        std::memcpy(m_end, data, size);
        m_end += size;
    }
    void flush() {
        const char* p = m_buffer.data();
        while (p < m_end) {
            const ssize_t n = ::write(m_fd, p, static_cast<std::size_t>(m_end - p));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("cannot write " + m_name + ": " + errnoText());
            }
            p += n;
        }
        m_end = m_buffer.data();
    }
    void close() {
        flush();
        if (::close(m_fd) != 0) fail("cannot close " + m_name + ": " + errnoText());
        m_fd = -1;
    }

private:
    std::string m_name;
    std::vector<char> m_buffer;
    std::size_t m_capacity;
    char* m_end = nullptr;
    int m_fd = -1;
};

struct Bmp {
    int fd = -1;
    std::int64_t width = 0;
    std::int64_t height = 0;  // always positive
    bool topDown = false;
    int bits = 0;
    std::int64_t stride = 0;
    std::int64_t pixelOffset = 0;
    std::uint8_t paletteRed[256] = {};
};

void readAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset, const char* name) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::string("cannot read ") + name + ": " + errnoText());
        }
        if (n == 0) fail(std::string(name) + ": truncated");
        done += static_cast<std::size_t>(n);
    }
}

Bmp openBmp(const char* name) {
    Bmp bmp;
    bmp.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (bmp.fd < 0) fail(std::string("cannot open ") + name + ": " + errnoText());
    struct stat info {};
    if (::fstat(bmp.fd, &info) != 0) fail(std::string("cannot stat ") + name + ": " + errnoText());
    const std::int64_t fileBytes = info.st_size;

    std::uint8_t head[54];
    if (fileBytes < 54) fail(std::string(name) + ": not an uncompressed BMP");
    readAt(bmp.fd, head, sizeof head, 0, name);
    const std::uint32_t headerBytes = u32At(head + 14);
    const auto width = static_cast<std::int32_t>(u32At(head + 18));
    const auto height = static_cast<std::int32_t>(u32At(head + 22));
    bmp.bits = static_cast<int>(u16At(head + 28));
    const std::uint32_t compression = u32At(head + 30);
    std::uint32_t colours = u32At(head + 46);
    if (head[0] != 'B' || head[1] != 'M' || headerBytes < 40 || headerBytes > 1024 ||
        u16At(head + 26) != 1 || compression != 0 || (bmp.bits != 24 && bmp.bits != 8))
        fail(std::string(name) + ": only uncompressed 24-bit and 8-bit BMP files are read");
    if (width < 1 || width > 32767 || height == 0 || height < -32767 || height > 32767)
        fail(std::string(name) + ": sides must be 1 ... 32767");
    bmp.width = width;
    bmp.topDown = height < 0;
    bmp.height = height < 0 ? -std::int64_t{height} : height;
    bmp.stride = ((bmp.width * bmp.bits + 31) / 32) * 4;
    bmp.pixelOffset = u32At(head + 10);
    if (bmp.pixelOffset + bmp.stride * bmp.height > fileBytes)
        fail(std::string(name) + ": truncated pixel data");

    if (bmp.bits == 8) {
        if (colours == 0) colours = 256;
        if (colours > 256) fail(std::string(name) + ": palette of more than 256 colours");
        const std::int64_t paletteOffset = 14 + std::int64_t{headerBytes};
        if (paletteOffset + 4 * std::int64_t{colours} > bmp.pixelOffset)
            fail(std::string(name) + ": palette overlaps the pixel data");
        std::uint8_t palette[1024];
        readAt(bmp.fd, palette, 4u * colours, paletteOffset, name);
        // Entries are blue, green, red, reserved; indices past the palette read as black.
        for (std::uint32_t i = 0; i < colours; ++i) bmp.paletteRed[i] = palette[4 * i + 2];
    }
    return bmp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--buffer-kib") == 0) {
        g_bufferBytes = std::size_t{1024} * std::strtoul(argv[2], nullptr, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc != 4 || g_bufferBytes == 0) {
        std::fprintf(stderr,
                     "usage: bench_baseline [--buffer-kib N] <in.bmp> <out.csv> <out.inc>\n");
        return 2;
    }
    const Bmp bmp = openBmp(argv[1]);
    const Tables tables = makeTables();
    const auto width = static_cast<std::size_t>(bmp.width);
    const auto stride = static_cast<std::size_t>(bmp.stride);

    // A row is at most 7 bytes a sample in the value list, 4 in the include file.
    const std::size_t csvRowMax = 7 * width;
    const std::size_t incRowMax = 4 * width + 8;
    Output csv(argv[2], std::max(g_bufferBytes, 2 * csvRowMax));
    Output inc(argv[3], std::max(g_bufferBytes, 2 * incRowMax));

    char line[64];
    int n = std::snprintf(line, sizeof line, "%lld,%lld\r\n", static_cast<long long>(bmp.width),
                          static_cast<long long>(bmp.height));
    csv.put(line, static_cast<std::size_t>(n));
    n = std::snprintf(line, sizeof line, "#declare dimx=%lld;\r\n#declare dimy=%lld;\r\n",
                      static_cast<long long>(bmp.width), static_cast<long long>(bmp.height));
    inc.put(line, static_cast<std::size_t>(n));
    static constexpr char Declaration[] = "#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    inc.put(Declaration, sizeof Declaration - 1);

    // Scan row s is picture row y = height - 1 - s. Whole rows are read in blocks; in a
    // bottom-up file scan rows follow the file's order, in a top-down file they run
    // backwards through each block.
    const std::size_t blockRows = std::max<std::size_t>(1, g_bufferBytes / stride);
    std::vector<std::uint8_t> block(blockRows * stride);
    const auto height = static_cast<std::size_t>(bmp.height);
    for (std::size_t s = 0; s < height; s += blockRows) {
        const std::size_t rows = std::min(blockRows, height - s);
        const std::size_t firstFileRow = bmp.topDown ? height - s - rows : s;
        readAt(bmp.fd, block.data(), rows * stride,
               bmp.pixelOffset + static_cast<std::int64_t>(firstFileRow * stride), argv[1]);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* pixels = block.data() + (bmp.topDown ? rows - 1 - r : r) * stride;
            csv.reserve(csvRowMax);
            inc.reserve(incRowMax);
            char* c = csv.end();
            char* i = inc.end();
            std::memcpy(i, "  {", 3);
            i += 3;
            if (bmp.bits == 24) {
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t v = pixels[3 * x + 2];
                    std::memcpy(c, tables.csv[v].bytes, 8);
                    c += tables.csv[v].size;
                    std::memcpy(i, tables.inc[v].bytes, 8);
                    i += tables.inc[v].size;
                }
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t v = bmp.paletteRed[pixels[x]];
                    std::memcpy(c, tables.csv[v].bytes, 8);
                    c += tables.csv[v].size;
                    std::memcpy(i, tables.inc[v].bytes, 8);
                    i += tables.inc[v].size;
                }
            }
            // Replace the last "," by "}"; every row but the top one (the last) keeps a ",".
            const bool lastRow = s + r + 1 == height;
            std::memcpy(i - 1, lastRow ? "}\r\n" : "},\r\n", lastRow ? 3 : 4);
            i += lastRow ? 2 : 3;
            csv.end() = c;
            inc.end() = i;
        }
    }
    inc.put(" }\r\n", 4);
    csv.close();
    inc.close();
    ::close(bmp.fd);
    return 0;
}
