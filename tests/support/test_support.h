#pragma once

// Helpers shared by the tests: files read back whole, small BMP fixtures, and the two
// output files a picture must give, written out plainly as the reference.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

namespace morvane::test {

// Appends x as 2 (4) little-endian bytes, as file headers store it.
void putLe16(std::vector<std::uint8_t>& bytes, std::uint32_t x);
void putLe32(std::vector<std::uint8_t>& bytes, std::uint32_t x);

// The whole file, or "" when it cannot be read.
std::string readFile(const QString& path);

// Red of pixel (x, y), y = 0 being the top row.
using RedFunction = std::function<int(int x, int y)>;

// Writes a 24-bit BMP of w × h pixels (rows stored bottom first) whose red is
// red(x, y), green 99 and blue 9, so that a wrong channel shows.
void writeBmp24(const QString& path, int w, int h, const RedFunction& red);

// samples[y][x] = red(x, y).
std::vector<std::vector<int>> samplesOf(int w, int h, const RedFunction& red);

// The include file and the value list for samples[y][x] (y = 0 the top row).
std::pair<std::string, std::string> expectedFiles(const std::vector<std::vector<int>>& samples);

}  // namespace morvane::test
