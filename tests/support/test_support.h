#pragma once

// Helpers shared by the tests, without the window toolkit: temporary folders, files
// read and written whole, small BMP fixtures, the two output files a picture must give
// written out plainly as the reference, and fixtures kept as fuzzing seeds.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::test {

// Appends x as 2 (4) little-endian bytes, as file headers store it.
void putLe16(std::vector<std::uint8_t>& bytes, std::uint32_t x);
void putLe32(std::vector<std::uint8_t>& bytes, std::uint32_t x);

// A new empty folder under $TMPDIR (or /tmp), removed with everything in it when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + name.
    std::string file(std::string_view name) const;

private:
    std::string m_path;
};

// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);
// Creates or replaces the file with exactly these bytes; false on failure.
bool writeFile(const std::string& path, std::string_view bytes);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool fileExists(const std::string& path);

// Red of pixel (x, y), y = 0 being the top row.
using RedFunction = std::function<int(int x, int y)>;
// Colour of pixel (x, y) as 0x00BBGGRR (red in the low byte), y = 0 being the top row.
using ColourFunction = std::function<std::uint32_t(int x, int y)>;

// A 24-bit BMP of w × h pixels (rows stored bottom first) whose red is red(x, y), green
// 99 and blue 9, so that a wrong channel shows.
std::vector<std::uint8_t> bmp24(int w, int h, const RedFunction& red);
void writeBmp24(const std::string& path, int w, int h, const RedFunction& red);
// A 24-bit BMP whose pixel (x, y) has colour(x, y).
std::vector<std::uint8_t> bmp24Colours(int w, int h, const ColourFunction& colour);
// An 8-bit palette BMP: pixel (x, y) is palette entry index(x, y); entries are
// 0x00BBGGRR colours (at most 256).
std::vector<std::uint8_t> bmp8(int w, int h, const std::vector<std::uint32_t>& palette, const RedFunction& index);
// An uncompressed little-endian TIFF, 8-bit RGB in one strip, whose red is red(x, y),
// green 99 and blue 9.
std::vector<std::uint8_t> tiffRgb8(int w, int h, const RedFunction& red);

// A PNG, 8-bit RGB, its data stored without compression, whose red is red(x, y), green
// 99 and blue 9 (a format the core leaves to the window module).
std::vector<std::uint8_t> pngRgb8(int w, int h, const RedFunction& red);

// An X pixmap (XPM, a text format only the window toolkit reads) whose red is
// red(x, y), green 99 and blue 9.
std::string xpm(int w, int h, const RedFunction& red);

// How many times `c` occurs in `text`.
std::size_t countOf(std::string_view text, char c);

// samples[y][x] = red(x, y).
std::vector<std::vector<int>> samplesOf(int w, int h, const RedFunction& red);

// The include file and the value list for samples[y][x] (y = 0 the top row).
std::pair<std::string, std::string> expectedFiles(const std::vector<std::vector<int>>& samples);

// With MORVANE_FIXTURE_DIR set (the fuzzers' seed corpus is made so), writes `bytes` to
// $MORVANE_FIXTURE_DIR/<format>/<name>; otherwise does nothing.
void keepAsSeed(std::string_view format, std::string_view name, const std::vector<std::uint8_t>& bytes);

}  // namespace morvane::test
