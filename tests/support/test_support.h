#pragma once

// Helpers shared by the tests, without the window toolkit: temporary folders, files
// read and written whole, small fixtures of each picture format, the two output files a
// picture must give written out plainly as the reference, and fixtures kept as fuzzing
// seeds.

#include <cstdint>
#include <functional>
#include <set>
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

// A file held in memory behind a descriptor, which the system takes for a regular file:
// `bytes` at offset 0, the descriptor's own offset at the end (on Windows a temporary
// file, removed when closed). Throws
// std::runtime_error when it cannot be made.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<std::uint8_t>& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return m_fd; }
    // A name that opens the same file.
    std::string name() const;
    // Cuts the file to `size` bytes; false on failure.
    bool truncate(std::size_t size) const;

private:
    int m_fd;
#ifdef _WIN32
    std::string m_name;  // a real file there, removed when closed
#endif
};

// A descriptor every read of which fails, and that read's errno: a folder on POSIX
// systems (EISDIR), a file opened for writing only on Windows (EACCES), made in `dir`.
// Throws std::runtime_error when it cannot be made.
class UnreadableFile {
public:
    explicit UnreadableFile(const TempDir& dir);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;
    int fd() const { return m_fd; }
    int error() const;
    // The system's text for error() ("Is a directory").
    std::string reason() const;

private:
    int m_fd;
};

// `text` with every character but ASCII letters and digits made '_': a name for a
// fixture or a test case.
std::string identifier(std::string_view text);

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
// Pixel rows given top first (`rows`), stored as BMP and icon bitmaps store them:
// bottom first (or top first), each row padded to 4 bytes. Pixels of fewer than 8
// `bits` are packed from the most significant bit; wider ones are stored least
// significant byte first (palette indices, 16- and 32-bit words, 0xRRGGBB for 24).
std::vector<std::uint8_t> bmpRows(std::uint32_t bits, const std::vector<std::vector<std::uint32_t>>& rows,
                                  bool topDown = false);
// An 8-bit palette BMP: pixel (x, y) is palette entry index(x, y); entries are
// 0x00BBGGRR colours (at most 256).
std::vector<std::uint8_t> bmp8(int w, int h, const std::vector<std::uint32_t>& palette, const RedFunction& index);
// An uncompressed little-endian TIFF, 8-bit RGB in one strip, whose red is red(x, y),
// green 99 and blue 9.
std::vector<std::uint8_t> tiffRgb8(int w, int h, const RedFunction& red);

// A PNG, 8-bit RGB, its data stored without compression, whose red is red(x, y), green
// 99 and blue 9 (a format the core leaves to the window module).
std::vector<std::uint8_t> pngRgb8(int w, int h, const RedFunction& red);

// Appends x as 4 big-endian bytes, as PNG and MNG store it.
void putBe32(std::vector<std::uint8_t>& bytes, std::uint32_t x);
// Appends a chunk as PNG and MNG files hold them: the data's length, the 4-letter type,
// the data, then the CRC of type and data.
void putPngChunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data);
// A zlib stream holding `data` in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& data);
// A PNG file of w × h pixels (not interlaced): the signature, IHDR, the chunks `before`
// (type, data), one IDAT holding `zlibStream` (the filtered rows, compressed), IEND;
// every CRC right. The sides are written as given, however large.
using PngChunks = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
std::vector<std::uint8_t> pngFile(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType,
                                  const std::vector<std::uint8_t>& zlibStream, const PngChunks& before = {});

// Alpha of pixel (x, y), 0 ... 255, y = 0 being the top row.
using AlphaFunction = std::function<int(int x, int y)>;

// An uncompressed little-endian TIFF, 8-bit RGB and unassociated alpha in one strip.
std::vector<std::uint8_t> tiffRgba8(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha);
// A GIF89a file whose logical screen is its one frame of w × h pixels, pixel (x, y)
// being entry index(x, y) of the global colour map `palette` (0x00BBGGRR, at most 256
// entries). With transparentIndex >= 0, a graphic control extension makes that index
// transparent. The LZW data codes every pixel on its own.
std::vector<std::uint8_t> gif(int w, int h, const std::vector<std::uint32_t>& palette, const RedFunction& index,
                              int transparentIndex = -1);
// An uncompressed 32-bit TGA (B, G, R, alpha; rows stored bottom first).
std::vector<std::uint8_t> tga32(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha);
// An icon file of one image (w, h at most 256): a 32-bit bitmap (B, G, R, alpha) with
// an AND mask of zeros.
std::vector<std::uint8_t> ico32(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha);
// A baseline JPEG written by libjpeg at `quality` (1 ... 100) with its defaults (RGB is
// stored as YCbCr, subsampled 2 × 2): `samples` holds `components` (1: grey, 3: R, G, B)
// 8-bit samples a pixel, rows from the top.
std::vector<std::uint8_t> jpegOf(int w, int h, int components, const std::vector<std::uint8_t>& samples,
                                 int quality);
// A grey baseline JPEG written by libjpeg at `quality` (1 ... 100).
std::vector<std::uint8_t> jpegGrey(int w, int h, const RedFunction& grey, int quality);
// A lossless WebP written by libwebp, keeping the colour of fully transparent pixels.
std::vector<std::uint8_t> webpLossless(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha);

// An X pixmap (XPM, a text format) whose red is red(x, y), green 99 and blue 9: 256
// colours, codes of 2 characters.
std::string xpm(int w, int h, const RedFunction& red);

struct RunOptions;
struct RunResult;
// Runs argv with `options` and LD_DEBUG=files, the dynamic loader reporting into files
// of its own (never the program's standard error); sets *result to what happened and
// returns the file names of the libraries the loader opened (empty when it reported
// nothing).
std::set<std::string> librariesLoaded(const std::vector<std::string>& argv, const RunOptions& options,
                                      RunResult* result);

// True when one of `names` holds `part` (a library's name, say).
bool anyContains(const std::set<std::string>& names, std::string_view part);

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
