#include "tests/support/test_support.h"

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

std::vector<std::uint8_t> bmp24(int w, int h, const RedFunction& red) {
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    const auto pixelBytes = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h));
    std::vector<std::uint8_t> file{'B', 'M'};
    putLe32(file, 54 + pixelBytes);  // file size
    putLe32(file, 0);                // reserved
    putLe32(file, 54);               // pixel data offset
    putLe32(file, 40);               // the 40-byte info header
    putLe32(file, static_cast<std::uint32_t>(w));
    putLe32(file, static_cast<std::uint32_t>(h));
    putLe16(file, 1);   // planes
    putLe16(file, 24);  // bits per pixel
    putLe32(file, 0);   // no compression
    putLe32(file, pixelBytes);
    for (int i = 0; i < 4; ++i) putLe32(file, 0);  // resolution, palette counts
    for (int row = 0; row < h; ++row) {
        const std::size_t start = file.size();
        for (int x = 0; x < w; ++x) {
            file.push_back(9);
            file.push_back(99);
            file.push_back(static_cast<std::uint8_t>(red(x, h - 1 - row)));
        }
        file.resize(start + stride, 0);
    }
    return file;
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
    inc << "#declare dimx=" << w << ";\r\n#declare dimy=" << h << ";\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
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
