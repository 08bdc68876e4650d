#include "tests/support/test_support.h"

#include <fstream>
#include <sstream>

#include <QFile>

namespace morvane::test {

void putLe16(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    bytes.push_back(static_cast<std::uint8_t>(x));
    bytes.push_back(static_cast<std::uint8_t>(x >> 8));
}

void putLe32(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    putLe16(bytes, x & 0xffff);
    putLe16(bytes, x >> 16);
}

std::string readFile(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBmp24(const QString& path, int w, int h, const RedFunction& red) {
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    const auto pixelBytes = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h));
    std::vector<std::uint8_t> file{'B', 'M'};
    putLe32(file, 54 + pixelBytes);  // file size
    putLe32(file, 0);   // reserved
    putLe32(file, 54);  // pixel data offset
    putLe32(file, 40);  // the 40-byte info header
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
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::vector<std::vector<int>> samplesOf(int w, int h, const RedFunction& red) {
    std::vector<std::vector<int>> samples(static_cast<std::size_t>(h),
                                          std::vector<int>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = red(x, y);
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

}  // namespace morvane::test
