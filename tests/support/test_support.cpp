/*
 * Makes what the picture tests feed to readers and compare with their output: files built byte by
 * byte for BMP, TIFF, PNG, GIF, TGA, ICO and XPM, and JPEG and WebP files encoded by their
 * libraries. A picture is mostly described by functions of (x, y) with y = 0 at the top, and each
 * builder calls them in the order its format stores rows. A packed colour has red in its low byte,
 * then green, then blue. Temporary folders and descriptors belong to small classes that release
 * them in their destructors. The remaining helpers read and write files, trace loaded libraries
 * and produce the expected text output.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <jpeglib.h>
#include <webp/encode.h>

#include "tests/support/process.h"

namespace morvane::test {

// Appends the low 16 bits of x, low byte first; higher bits are dropped without notice, so a
// picture side above 65535 would wrap in the formats with 16-bit sizes.
void putLe16(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    bytes.push_back(static_cast<std::uint8_t>(x));
    bytes.push_back(static_cast<std::uint8_t>(x >> 8));
}

// Built from two putLe16 calls, low half first: 0x12345678 becomes 78 56 34 12.
void putLe32(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    putLe16(bytes, x & 0xffff);
    putLe16(bytes, x >> 16);
}

namespace {

// A UTF-8 name as the file system's path (wide on Windows).
std::filesystem::path pathOf(const std::string& name) {
    // Going through u8string makes the path constructor read the bytes as UTF-8 whatever the
    // system's code page; a plain std::string would be taken in the native narrow encoding.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

#ifdef _WIN32

// Windows has no mkdtemp or memfd: a folder of a unique name under %TEMP%, and a file
// there removed when its descriptor is closed.
TempDir::TempDir() {
    static unsigned counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // CreateDirectoryW fails when the name exists, so a folder left by an earlier process with the
    // same id just moves the loop to the next counter value. Any other failure is retried the same
    // way, and the limit of 1000 keeps a folder that can't be written from looping for ever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path folder =
            base / ("morvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++counter));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            const std::u8string name = folder.u8string();
            m_path.assign(name.begin(), name.end());
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// Unlike the in-memory version below, this one has a real name on disk, which other code can open
// while the object lives. The write leaves the descriptor's offset after the last byte, so a
// reader that wants the start must seek or read at a position.
MemoryFile::MemoryFile(const std::vector<std::uint8_t>& bytes) : m_fd(-1) {
    static unsigned counter = 0;
    const std::filesystem::path name =
        std::filesystem::temp_directory_path() /
        ("morvane-memory-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter));
    // Sharing for deletion matters: with FILE_FLAG_DELETE_ON_CLOSE, later opens of the name fail
    // unless sharing for deletion is allowed. CREATE_NEW refuses a name already in use rather than
    // overwriting that file.
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make an in-memory file");
    DWORD done = 0;
    // Empty input skips the write. Comparing `done` with the full size also catches a size that
    // doesn't fit in a DWORD, as the cast would then have shortened the request.
    if (!bytes.empty() && (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
                           done != bytes.size())) {
        ::CloseHandle(handle);
        throw std::runtime_error("cannot fill an in-memory file");
    }
    // On success the descriptor owns the handle, so _close alone releases both and the file is
    // deleted. Until then each error path must close the handle itself, because the destructor
    // doesn't run when a constructor throws.
    m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (m_fd < 0) {
        ::CloseHandle(handle);
        throw std::runtime_error("cannot make an in-memory file");
    }
    const std::u8string utf8 = name.u8string();
    m_name.assign(utf8.begin(), utf8.end());
}

MemoryFile::~MemoryFile() { ::_close(m_fd); }

std::string MemoryFile::name() const { return m_name; }

// Sets the end of the file through the handle behind the descriptor, so the descriptor's offset
// stays where it is, even past the new end. It is const because the file changes and the object
// doesn't.
bool MemoryFile::truncate(std::size_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd)), FileEndOfFileInfo,
                                        &end, sizeof end) != 0;
}

#else

// An empty TMPDIR counts as unset, which keeps the folder from landing in the root. mkdtemp
// creates the folder and writes the chosen name over the six X's in place, so `pattern` must be a
// writable string and holds the real path only after the call.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

#endif

// The error_code form keeps a failed removal from throwing out of a destructor; what can't be
// removed stays on disk. Anything that uses a file of the folder should be destroyed before this
// object.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(pathOf(m_path), ignored);
}

// Only joins the names: nothing is created, and any subfolder in `name` must be made by the
// caller.
std::string TempDir::file(std::string_view name) const { return m_path + "/" + std::string(name); }

#ifndef _WIN32

// The memory is freed once the last descriptor or mapping of it goes. As after any sequential
// write, the offset ends after the last byte.
MemoryFile::MemoryFile(const std::vector<std::uint8_t>& bytes) : m_fd(::memfd_create("morvane-test", MFD_CLOEXEC)) {
    if (m_fd < 0) throw std::runtime_error("cannot make an in-memory file");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done` until all are in;
    // empty input never enters it. On failure the descriptor is closed here, since a throwing
    // constructor gets no destructor call.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(m_fd);
            throw std::runtime_error("cannot fill an in-memory file");
        }
        done += static_cast<std::size_t>(n);
    }
}

MemoryFile::~MemoryFile() { ::close(m_fd); }

// Opening this name gives a new descriptor with its own offset, starting at 0. It refers to the
// calling process's descriptor table, so it is good only in this process and while the object
// lives.
std::string MemoryFile::name() const { return "/proc/self/fd/" + std::to_string(m_fd); }

// Lets a test shorten the file under a reader that has already opened or mapped it; a larger size
// extends it with zero bytes.
bool MemoryFile::truncate(std::size_t size) const { return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0; }

#endif

#ifdef _WIN32
// Creates a real file opened for writing only. Sharing mode 0 blocks other opens and deletion
// while the descriptor is open, so this object must go before `dir` does, and CREATE_NEW allows
// one such file in a folder.
UnreadableFile::UnreadableFile(const TempDir& dir) : m_fd(-1) {
    const HANDLE handle = ::CreateFileW(pathOf(dir.file("write-only")).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
    if (m_fd < 0) throw std::runtime_error("cannot make an unreadable file");
}
UnreadableFile::~UnreadableFile() { ::_close(m_fd); }
int UnreadableFile::error() const { return EACCES; }
#else
// A folder can be opened for reading, but read on it fails with EISDIR, even for root, which a
// file without read permission would not guarantee. The folder must exist at this point; the
// object then holds its own descriptor.
UnreadableFile::UnreadableFile(const TempDir& dir)
    : m_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd < 0) throw std::runtime_error("cannot open a folder");
}
UnreadableFile::~UnreadableFile() { ::close(m_fd); }
int UnreadableFile::error() const { return EISDIR; }
#endif

// The system's text for the code that error() gives, so a test can look for it in a message
// without spelling it out for each platform.
std::string UnreadableFile::reason() const { return std::strerror(error()); }

// Replaces each byte that isn't a letter or digit, so "a-b.png" becomes "a_b_png". The result has
// the input's length in bytes, and different texts can give the same name: "a-b" and "a.b" do.
std::string identifier(std::string_view text) {
    std::string name(text);
    // The cast is needed because isalnum is undefined for negative values other than EOF, and
    // bytes of UTF-8 text are negative where char is signed.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Returns the bytes unchanged, line ends included, thanks to binary mode. A file that can't be
// opened gives "", the same as an empty one; use fileExists to tell them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. Nothing is checked until the end because stream errors stick: a failed
// open makes write do nothing and leaves flush returning a failed stream, so one test covers all
// three steps. The folder must already exist.
bool writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Looks at the name itself without following a link, so a dangling symbolic link counts as
// existing. Errors such as a missing parent folder give false rather than an exception.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(path), error));
}

namespace {

// The 14-byte file header and the 40-byte info header of an uncompressed BMP.
std::vector<std::uint8_t> bmpHeaders(int w, int h, int bits, std::uint32_t paletteBytes, std::uint32_t pixelBytes) {
    std::vector<std::uint8_t> file{'B', 'M'};
    // 54 is 14 + 40, the two headers. Callers append the palette, then the pixels, and must append
    // exactly the byte counts they passed, or the sizes and the offset written here are wrong.
    putLe32(file, 54 + paletteBytes + pixelBytes);  // file size
    putLe32(file, 0);                               // reserved
    putLe32(file, 54 + paletteBytes);               // pixel data offset
    putLe32(file, 40);                              // the 40-byte info header
    putLe32(file, static_cast<std::uint32_t>(w));
    // A positive height tells the reader that the bottom row comes first, which is why the callers
    // ask for y = h - 1 - row.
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

// Each row is padded to a multiple of 4 bytes: w = 5 needs 15 bytes and gets a stride of (15 + 3)
// / 4 * 4 = 16. `colour` is called once for each pixel, bottom row first.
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
        // Measuring from `start` pads the row alone; the headers' 54 bytes are not a multiple of
        // 4, so rounding the whole file's size would misplace the rows.
        file.resize(start + stride, 0);
    }
    return file;
}

// Green is fixed at 99 and blue at 9, as in tiffRgb8, pngRgb8 and xpm, so one `red` function
// describes the same picture in all four formats. Red is cut to its low 8 bits.
std::vector<std::uint8_t> bmp24(int w, int h, const RedFunction& red) {
    return bmp24Colours(w, h,
                        [&red](int x, int y) { return 9u << 16 | 99u << 8 | static_cast<std::uint8_t>(red(x, y)); });
}

// Gives pixel data alone, without headers, for tests that write their own. `rows` is given top row
// first and the order is reversed unless topDown. Rows may differ in length, each being padded by
// itself. Below 8 bits, `bits` must divide 8 and each value must fit in `bits`, or it spills into
// its neighbour.
std::vector<std::uint8_t> bmpRows(std::uint32_t bits, const std::vector<std::vector<std::uint32_t>>& rows,
                                  bool topDown) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::vector<std::uint32_t>& row = rows[topDown ? k : rows.size() - 1 - k];
        std::vector<std::uint8_t> bytes;
        if (bits < 8) {
            bytes.resize((row.size() * bits + 7) / 8, 0);
            for (std::size_t x = 0; x < row.size(); ++x) {
                const std::size_t bit = x * bits;
                // The leftmost pixel takes the highest bits. With 4 bits, x = 0 shifts by 8 - 4 -
                // 0 = 4 and x = 1 by 8 - 4 - 4 = 0, so the values 0xA and 0x3 share the byte 0xA3.
                bytes[bit / 8] = static_cast<std::uint8_t>(bytes[bit / 8] | (row[x] << (8 - bits - bit % 8)));
            }
        } else {
            // Whole-byte pixels are stored low byte first: at 16 bits, 0x7C1F becomes 1F 7C.
            for (const std::uint32_t v : row)
                for (std::uint32_t i = 0; i < bits / 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// `index` gives each pixel's place in `palette`, cut to a byte and not checked against the
// palette's size, so a test can also make a picture that points past its palette.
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

namespace {

// An uncompressed little-endian TIFF of 8-bit samples, `samples` a pixel, in one
// strip; with 4 samples the last is unassociated alpha.
std::vector<std::uint8_t> tiff8(int w, int h, std::uint32_t samples, std::uint32_t photometric,
                                const std::function<std::uint8_t(int x, int y, std::uint32_t sample)>& value) {
    // The header, one directory, the bits-per-sample values, then the pixels.
    const std::uint32_t entries = samples == 4 ? 11 : 10, ifd = 8, bitsAt = ifd + 2 + 12 * entries + 4,
                        pixelsAt = bitsAt + 2 * samples;
    // Rows are not padded, so the strip is exactly samples * w * h bytes.
    const auto pixelBytes =
        static_cast<std::uint32_t>(samples * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::vector<std::uint8_t> file{'I', 'I', 42, 0};
    putLe32(file, ifd);
    // This count must equal the number of entry calls below, since bitsAt and pixelsAt are
    // computed from it. For 3 samples: 8 + 2 + 12 * 10 + 4 = 134 for the bit depths, and 134 + 6 =
    // 140 for the pixels.
    putLe16(file, entries);
    // Appends one 12-byte directory entry: tag, type, count and a 4-byte field. The field holds
    // the value when it fits and otherwise its offset in the file; this lambda writes whatever it
    // is given, so the caller decides which.
    const auto entry = [&file](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t v) {
        putLe16(file, tag);
        putLe16(file, type);
        putLe32(file, count);
        if (type == 3 && count == 1) {
            putLe16(file, v);  // a short sits in the field's first two bytes
            putLe16(file, 0);
        } else {
            putLe32(file, v);
        }
    };
    constexpr std::uint32_t kShort = 3, kLong = 4;
    // TIFF wants entries in ascending order of tag, so a new one goes in its place by number, not
    // at the end.
    entry(256, kLong, 1, static_cast<std::uint32_t>(w));  // width
    entry(257, kLong, 1, static_cast<std::uint32_t>(h));  // length
    // Three or four shorts don't fit in the 4-byte field, hence an offset. One or two would have
    // to be stored in the field itself, so tiff8 as written serves 3 or 4 samples.
    entry(258, kShort, samples, bitsAt);                  // bits per sample, at bitsAt
    entry(259, kShort, 1, 1);                             // no compression
    entry(262, kShort, 1, photometric);
    entry(273, kLong, 1, pixelsAt);                       // the strip's offset
    entry(277, kShort, 1, samples);                       // samples per pixel
    entry(278, kLong, 1, static_cast<std::uint32_t>(h));  // rows per strip
    entry(279, kLong, 1, pixelBytes);                     // the strip's size
    entry(284, kShort, 1, 1);                             // contiguous planes
    if (samples == 4) entry(338, kShort, 1, 2);           // the extra sample is unassociated alpha
    putLe32(file, 0);                                     // no next directory
    // These shorts are the bit depths that bitsAt points to, and the pixels must follow at once,
    // at pixelsAt.
    for (std::uint32_t i = 0; i < samples; ++i) putLe16(file, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (std::uint32_t i = 0; i < samples; ++i) file.push_back(value(x, y, i));
    return file;
}

// Picks one byte of a packed colour: shift 0 is red, 8 green and 16 blue.
std::uint8_t channel(std::uint32_t colour, int shift) { return static_cast<std::uint8_t>(colour >> shift); }

}  // namespace

std::vector<std::uint8_t> tiffRgb8(int w, int h, const RedFunction& red) {
    return tiff8(w, h, 3, 2, [&red](int x, int y, std::uint32_t sample) {
        return sample == 0 ? static_cast<std::uint8_t>(red(x, y)) : sample == 1 ? std::uint8_t{99} : std::uint8_t{9};
    });
}

// Samples 0, 1 and 2 map to shifts 0, 8 and 16. `colour` is called three times for each pixel, so
// it must give the same answer each time.
std::vector<std::uint8_t> tiffRgba8(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha) {
    return tiff8(w, h, 4, 2, [&](int x, int y, std::uint32_t sample) {
        return sample == 3 ? static_cast<std::uint8_t>(alpha(x, y))
                           : channel(colour(x, y), 8 * static_cast<int>(sample));
    });
}

// Most significant byte first, the order PNG and the zlib checksum use: 0x12345678 becomes 12 34
// 56 78.
void putBe32(std::vector<std::uint8_t>& bytes, std::uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(x >> shift));
}

namespace {

// The CRC that PNG chunks carry, worked out bit by bit without a table, which is fast enough for
// small fixtures.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

// `type` must be four characters. The checksum covers the type and the data but not the length, so
// `start` is taken after the length is written.
void putPngChunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data) {
    putBe32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    putBe32(file, crc32(file.data() + start, file.size() - start));
}

// Wraps data as a valid zlib stream without compressing it, so the output is predictable byte for
// byte. 70000 bytes become a block of 65535 marked as not last, then one of 4465 marked as last.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& data) {
    // Stored deflate blocks of at most 65535 bytes, then the Adler-32 of the data.
    std::vector<std::uint8_t> z{0x78, 0x01};
    // The `at == 0` test lets empty data through once, as a stream needs at least one block; that
    // pass writes an empty last block and leaves by the break, since `at` would stay 0.
    for (std::size_t at = 0; at < data.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        // Bit 0 marks the last block and the next two bits, 0, mean "stored". The rest of the byte
        // is padding, because a stored block's length starts on a byte boundary.
        z.push_back(at + n == data.size() ? 1 : 0);
        putLe16(z, static_cast<std::uint32_t>(n));
        // The length is followed by its complement, which decoders check.
        putLe16(z, static_cast<std::uint32_t>(~n & 0xffff));
        z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (n == 0) break;
    }
    // `a` is 1 plus the sum of the bytes and `b` the sum of the successive values of `a`, both
    // modulo 65521. For the single byte 1, a = 2 and b = 2, giving 00 02 00 02.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(z, b << 16 | a);
    return z;
}

// Writes the parts as given, checking neither the depth and colour type nor the stream against the
// size, so tests can build damaged or odd files too. The chunks of `before` go between IHDR and
// IDAT, where PNG wants a palette or transparency.
std::vector<std::uint8_t> pngFile(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType,
                                  const std::vector<std::uint8_t>& zlibStream, const PngChunks& before) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, w);
    putBe32(header, h);
    // deflate, no filter, no interlace
    header.insert(header.end(), {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
    putPngChunk(png, "IHDR", header);
    for (const auto& [type, data] : before) putPngChunk(png, type, data);
    putPngChunk(png, "IDAT", zlibStream);
    putPngChunk(png, "IEND", {});
    return png;
}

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
    return pngFile(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 8, 2, zlibStored(raw));  // RGB
}

// Palette places past the end of `palette` are black, and entries past 256 are ignored. A negative
// transparentIndex means no transparency. `index` must give 0 to 255: it isn't cut to a byte, and
// 256 or 257 would be read as the clear or end code.
std::vector<std::uint8_t> gif(int w, int h, const std::vector<std::uint32_t>& palette, const RedFunction& index,
                              int transparentIndex) {
    std::vector<std::uint8_t> file{'G', 'I', 'F', '8', '9', 'a'};
    putLe16(file, static_cast<std::uint32_t>(w));
    putLe16(file, static_cast<std::uint32_t>(h));
    file.insert(file.end(), {0xf7, 0, 0});  // a global map of 256 entries; background 0; no aspect ratio
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t c = i < palette.size() ? palette[i] : 0;
        file.insert(file.end(), {channel(c, 0), channel(c, 8), channel(c, 16)});
    }
    // This extension applies to the frame after it, so it must come first. The 1 is the flag that
    // makes the transparent index count; the two zeros after it are the delay.
    if (transparentIndex >= 0)
        file.insert(file.end(), {0x21, 0xf9, 4, 1, 0, 0, static_cast<std::uint8_t>(transparentIndex), 0});
    file.push_back(0x2c);  // the frame: at 0, 0, w × h, no local map, not interlaced
    putLe16(file, 0);
    putLe16(file, 0);
    putLe16(file, static_cast<std::uint32_t>(w));
    putLe16(file, static_cast<std::uint32_t>(h));
    file.push_back(0);
    file.push_back(8);  // LZW minimum code size
    // 9-bit codes, least significant bit first: a clear code (256) often enough that the
    // decoder's table never needs 10 bits, every pixel a literal, the end code (257).
    std::vector<std::uint8_t> codes;
    std::uint32_t pending = 0;
    int bits = 0;
    // Adds a code above the bits still waiting, then emits whole bytes. At most 7 bits wait
    // between calls, so `pending` never holds more than 16. put(256) emits 00 and keeps one bit,
    // 1; put(5) then makes 1 | 5 << 1 = 11 and emits 0B.
    const auto put = [&](std::uint32_t code) {
        pending |= code << bits;
        for (bits += 9; bits >= 8; bits -= 8, pending >>= 8) codes.push_back(static_cast<std::uint8_t>(pending));
    };
    put(256);
    int sinceClear = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The test sees how many literals followed the last clear code. After 250 of them the
            // decoder has added 249 entries, 258 to 506, still below the 512 at which codes would
            // widen. The counter restarts at 1 because the literal written next belongs to the new
            // run.
            if (sinceClear++ == 250) {
                put(256);
                sinceClear = 1;
            }
            put(static_cast<std::uint32_t>(index(x, y)));
        }
    put(257);
    // The last code seldom ends on a byte boundary; the bits left over go out in a final byte
    // padded with zeros.
    if (bits > 0) codes.push_back(static_cast<std::uint8_t>(pending));
    for (std::size_t at = 0; at < codes.size(); at += 255) {  // sub-blocks of at most 255 bytes
        const std::size_t n = std::min<std::size_t>(codes.size() - at, 255);
        file.push_back(static_cast<std::uint8_t>(n));
        file.insert(file.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                    codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    file.push_back(0);     // block terminator
    file.push_back(0x3b);  // trailer
    return file;
}

// The header is 18 bytes and the pixels follow at once, as blue, green, red, alpha, with no
// padding between rows.
std::vector<std::uint8_t> tga32(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha) {
    std::vector<std::uint8_t> file{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // true colour, no map, origin 0, 0
    putLe16(file, static_cast<std::uint32_t>(w));
    putLe16(file, static_cast<std::uint32_t>(h));
    file.push_back(32);
    file.push_back(8);  // 8 bits of alpha; rows bottom first, left to right
    for (int y = h; y-- > 0;)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            const auto a = static_cast<std::uint8_t>(alpha(x, y));
            file.insert(file.end(), {channel(c, 16), channel(c, 8), channel(c, 0), a});
        }
    return file;
}

// The mask has one bit for each pixel, its rows padded to 4 bytes: w = 16 gives 4 bytes and w = 33
// gives 8. A 16 × 16 icon thus has 40 + (64 + 4) * 16 = 1128 image bytes.
std::vector<std::uint8_t> ico32(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha) {
    const std::size_t maskStride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    const auto imageBytes =
        static_cast<std::uint32_t>(40 + (4 * static_cast<std::size_t>(w) + maskStride) * static_cast<std::size_t>(h));
    std::vector<std::uint8_t> file;
    putLe16(file, 0);
    putLe16(file, 1);  // an icon
    putLe16(file, 1);  // of one image, w × h
    // A side of 256 becomes 0 in the byte, which is how the format writes 256; larger sides can't
    // be expressed here.
    for (const int side : {w, h}) file.push_back(static_cast<std::uint8_t>(side));
    putLe16(file, 0);   // no palette
    putLe16(file, 1);   // planes
    putLe16(file, 32);  // bits per pixel
    putLe32(file, imageBytes);
    // 22 is the 6-byte file header plus one 16-byte directory entry.
    putLe32(file, 22);  // the image's offset
    putLe32(file, 40);  // the bitmap's info header: the height counts the mask's rows too
    putLe32(file, static_cast<std::uint32_t>(w));
    putLe32(file, static_cast<std::uint32_t>(2 * h));
    putLe16(file, 1);
    putLe16(file, 32);
    for (int i = 0; i < 6; ++i) putLe32(file, 0);  // no compression, sizes, resolution, palette
    for (int y = h; y-- > 0;)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            const auto a = static_cast<std::uint8_t>(alpha(x, y));
            file.insert(file.end(), {channel(c, 16), channel(c, 8), channel(c, 0), a});
        }
    // A mask of zeros hides no pixel, leaving transparency to the alpha bytes.
    file.resize(file.size() + maskStride * static_cast<std::size_t>(h), 0);
    return file;
}

// `samples` holds w * h * components bytes, top row first and without padding; its size isn't
// checked. One component means grey, and otherwise the data is taken as RGB, so pass 3. With
// libjpeg's standard error handler, a fatal error ends the whole test program rather than
// throwing.
std::vector<std::uint8_t> jpegOf(int w, int h, int components, const std::vector<std::uint8_t>& samples,
                                 int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output with malloc and enlarges it as
    // needed.
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so this call follows it, and it would overwrite a
    // quality set earlier.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(components);
    // jpeg_write_scanlines advances next_scanline, which is both the loop's counter and the index
    // of the row to send.
    while (c.next_scanline < c.image_height) {
        // libjpeg reads the rows, though it asks for them writable.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + stride * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // `data` and `size` are final only after this call. Destroying the compressor doesn't free the
    // buffer, so it is copied and then freed here.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> file(data, data + size);
    std::free(data);
    return file;
}

// JPEG is lossy, so decoded values may differ a little from what `grey` gave; compare with a
// tolerance.
std::vector<std::uint8_t> jpegGrey(int w, int h, const RedFunction& grey, int quality) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.push_back(static_cast<std::uint8_t>(grey(x, y)));
    return jpegOf(w, h, 1, samples, quality);
}

std::vector<std::uint8_t> webpLossless(int w, int h, const ColourFunction& colour, const AlphaFunction& alpha) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            const auto a = static_cast<std::uint8_t>(alpha(x, y));
            rgba.insert(rgba.end(), {channel(c, 0), channel(c, 8), channel(c, 16), a});
        }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp: wrong version");
    // `exact` keeps the colours of fully transparent pixels, which the encoder may otherwise
    // change to compress better; a test can then compare all four channels.
    config.lossless = 1;
    config.exact = 1;
    // Must be set before the import, which otherwise converts the pixels to YUV and loses
    // precision.
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // A failed import skips the encoding. The outcome is kept rather than thrown at once, so that
    // the writer and the picture are released on both paths.
    const bool done = WebPPictureImportRGBA(&picture, rgba.data(), 4 * w) && WebPEncode(&config, &picture);
    std::vector<std::uint8_t> file(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    if (!done) throw std::runtime_error("libwebp cannot write the fixture");
    return file;
}

// `red` must give 0 to 255: the value isn't cut to a byte, and one outside would produce a code
// that the colour table doesn't define.
std::string xpm(int w, int h, const RedFunction& red) {
    // Two characters a pixel, one colour for each red 0 ... 255.
    const auto code = [](int r) {
        // Each hexadecimal digit becomes a letter from 'a' to 'p', so no code can contain a quote
        // or a backslash. Red 58 is 3 * 16 + 10, hence "dk".
        return std::string{static_cast<char>('a' + r / 16), static_cast<char>('a' + r % 16)};
    };
    std::ostringstream text;
    text << "/* XPM */\nstatic const char* picture[] = {\n\"" << w << " " << h << " 256 2\",\n";
    static const char kHex[] = "0123456789ABCDEF";
    // 6309 is green 99 and blue 9 in hexadecimal, so red 58 has the line "dk c #3A6309".
    for (int r = 0; r < 256; ++r) text << "\"" << code(r) << " c #" << kHex[r / 16] << kHex[r % 16] << "6309\",\n";
    for (int y = 0; y < h; ++y) {
        text << "\"";
        for (int x = 0; x < w; ++x) text << code(red(x, y));
        text << (y + 1 < h ? "\",\n" : "\"\n");
    }
    text << "};\n";
    return text.str();
}

#ifndef _WIN32

// Asks the dynamic loader, through its own environment variables, to log the files it handles,
// then collects the names from the log. The trace goes to files, so the program's own output in
// *result stays free of it.
std::set<std::string> librariesLoaded(const std::vector<std::string>& argv, const RunOptions& options,
                                      RunResult* result) {
    TempDir log;
    RunOptions traced = options;
    traced.set.emplace_back("LD_DEBUG", "files");
    traced.set.emplace_back("LD_DEBUG_OUTPUT", log.file("ld"));
    *result = runProgram(argv, traced);
    std::set<std::string> libraries;
    // The loader adds the process id to the name it is given, so a program that starts others
    // leaves several files; all are read.
    for (const auto& entry : std::filesystem::directory_iterator(log.path())) {
        const std::string text = readFile(entry.path().string());
        // Each name runs from after "file=" (5 characters) to a blank, a line end or '['. If none
        // follows, the rest of the text is taken. The set merges repeated mentions.
        for (std::size_t at = text.find("file="); at != std::string::npos; at = text.find("file=", at + 1)) {
            const std::size_t end = text.find_first_of(" \t\n[", at + 5);
            libraries.insert(text.substr(at + 5, end - at - 5));
        }
    }
    return libraries;
}

#endif  // the loader's trace is Linux's

// Matches anywhere in a name, so a bare library name also finds a full path or a versioned file.
bool anyContains(const std::set<std::string>& names, std::string_view part) {
    for (const std::string& name : names)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

std::size_t countOf(std::string_view text, char c) {
    std::size_t n = 0;
    for (const char t : text) n += t == c;
    return n;
}

void writeBmp24(const std::string& path, int w, int h, const RedFunction& red) { writeFile(path, bmp24(w, h, red)); }

// Indexed samples[y][x] with the top row first, the form expectedFiles takes. Values stay ints and
// aren't cut to a byte.
std::vector<std::vector<int>> samplesOf(int w, int h, const RedFunction& red) {
    std::vector<std::vector<int>> samples(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = red(x, y);
    return samples;
}

// Returns the include text first, then the CSV text. The width is that of the first row, and the
// others must be at least as long. For {{1, 2}, {3, -4}} the include has {3,-4}, then {1,2}, and
// the CSV has "2,2" and then 3, -4, 1 and 2, each on its own line. No rows gives sizes of 0 and no
// values.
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
            // A value that isn't negative gets a space where the minus sign would stand, and each
            // value is followed by a space: " 3 " but "-4 ".
            csv << (s >= 0 ? " " : "") << s << " \r\n";
        }
        // Rows run down to y = 0, so that one is written last and takes no comma.
        inc << "}" << (y > 0 ? "," : "") << "\r\n";
    }
    inc << " }\r\n";
    return {inc.str(), csv.str()};
}

// Does nothing unless MORVANE_FIXTURE_DIR is set and not empty, so tests can call it for every
// fixture. Files go into a subfolder for each format, and one of the same name is replaced.
// Failures are ignored on purpose of the test's own result: keeping a copy doesn't affect it.
void keepAsSeed(std::string_view format, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const char* dir = std::getenv("MORVANE_FIXTURE_DIR");
    if (!dir || !*dir) return;
    const std::filesystem::path folder = std::filesystem::path(dir) / format;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    writeFile((folder / name).string(), bytes);
}

}  // namespace morvane::test
