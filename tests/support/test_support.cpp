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
    std::string file(54 + stride * static_cast<std::size_t>(h), '\0');
    auto put32 = [&](std::size_t at, std::size_t v) {
        for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, file.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::size_t>(w));
    put32(22, static_cast<std::size_t>(h));
    file[26] = 1;
    file[28] = 24;
    put32(34, stride * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row) {
        char* line = file.data() + 54 + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < w; ++x) {
            line[3 * x] = 9;
            line[3 * x + 1] = 99;
            line[3 * x + 2] = static_cast<char>(red(x, h - 1 - row));
        }
    }
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << file;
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
