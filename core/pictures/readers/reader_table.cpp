#include "core/pictures/readers/reader_table.h"

#include <algorithm>

#include "core/pictures/readers/bmp_reader.h"
#include "core/pictures/readers/gif_reader.h"
#include "core/pictures/readers/ico_reader.h"
#include "core/pictures/readers/jpeg_reader.h"
#include "core/pictures/readers/png_reader.h"
#include "core/pictures/readers/pnm_reader.h"
#include "core/pictures/readers/tga_reader.h"
#include "core/pictures/readers/tiff_reader.h"
#include "core/pictures/readers/unread_formats.h"
#include "core/pictures/readers/webp_reader.h"
#include "core/pictures/readers/xbm_reader.h"
#include "core/pictures/readers/xpm_reader.h"

namespace morvane {
namespace {

using namespace std::string_view_literals;

// The BMP reader keeps the bytes it is given as the picture's storage.
Picture decodeBmpBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                       const LoadOptions& options) {
    return decodeBmp({bytes.begin(), bytes.end()}, name, options);
}

// Each row starts with its format, library and display name, which the build reads
// (cmake/Formats.cmake); no semicolon stands in the table but in comments.
constexpr ReaderRow kRows[] = {
    {.format = "bmp",
     .library = "",
     .display = "BMP",
     .looksLike = looksLikeBmp,
     .read = readBmp,
     .decode = decodeBmpBytes},
    {.format = "png",
     .library = "png",
     .display = "PNG",
     .looksLike = looksLikePng,
     .read = readPng,
     .decode = decodePng},
    {.format = "jpeg",
     .library = "jpeg",
     .display = "JPEG",
     .looksLike = looksLikeJpeg,
     .read = readJpeg},
    {.format = "tiff",
     .library = "tiff",
     .display = "TIFF",
     .looksLike = looksLikeTiff,
     .cut = {{{"II*\0"sv, 3}, {"MM\0*"sv, 3}}},
     .read = readTiff},
    {.format = "gif",
     .library = "gif",
     .display = "GIF",
     .looksLike = looksLikeGif,
     .cut = {{{"GIF87a"sv, 4}, {"GIF89a"sv, 4}}},
     .read = readGif,
     // giflib reads any version after "GIF".
     .givenAllItReads = false},
    {.format = "webp",
     .library = "webp",
     .display = "WebP",
     .looksLike = looksLikeWebp,
     .cut = {{{"RIFF....WEBP"sv, 4}}},
     .read = readWebp},
    {.format = "pnm", .library = "", .display = "PNM", .looksLike = looksLikePnm, .read = readPnm},
    // Words may stand before an X bitmap's first definition; an X pixmap whose first
    // comment is followed by a #define is taken for a bitmap.
    {.format = "xbm",
     .library = "",
     .display = "XBM",
     .looksLike = looksLikeXbm,
     .read = readXbm,
     .givenAllItReads = false},
    {.format = "xpm",
     .library = "",
     .display = "XPM",
     .looksLike = looksLikeXpm,
     .read = readXpm,
     .givenAllItReads = false},
    // TGA has no signature: a plausible header in a file named so, here, before icons,
    // whose signature is weak, and any file named so that nothing else takes.
    {.format = "tga",
     .library = "",
     .display = "TGA",
     .looksLike = looksLikeTga,
     .named = hasTgaExtension,
     .read = readTga},
    // Icons hold bitmaps or PNG files.
    {.format = "ico",
     .library = "png",
     .display = "ICO",
     .looksLike = looksLikeIco,
     .read = readIco,
     .decode = decodeIco},

    // Formats recognised, not read.
    {.format = "svg",
     .library = "",
     .display = "SVG",
     .looksLike = looksLikeSvg,
     .headBytes = 1024},
    {.format = "pdf", .library = "", .display = "PDF", .looksLike = looksLikePdf},
    {.format = "ps", .library = "", .display = "PostScript", .looksLike = looksLikePostScript},
    {.format = "avif", .library = "", .display = "AVIF", .looksLike = looksLikeAvif},
    {.format = "heif", .library = "", .display = "HEIF", .looksLike = looksLikeHeif},
    {.format = "jp2", .library = "", .display = "JPEG 2000", .looksLike = looksLikeJpeg2000},
    {.format = "jxl", .library = "", .display = "JPEG XL", .looksLike = looksLikeJpegXl},
    {.format = "psd", .library = "", .display = "PSD", .looksLike = looksLikePsd},
    {.format = "exr", .library = "", .display = "OpenEXR", .looksLike = looksLikeOpenExr},
};

// True when the whole file `seen` is shorter than the cut signature and begins as it
// does for at least its distinctive bytes.
bool cutInside(std::span<const std::uint8_t> seen, const CutSignature& cut) {
    const std::string_view signature = cut.bytes;
    if (signature.empty() || seen.size() < cut.distinctive || seen.size() >= signature.size())
        return false;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (signature[i] != '.' && seen[i] != static_cast<std::uint8_t>(signature[i])) return false;
    return true;
}

bool takesContent(const ReaderRow& row, std::span<const std::uint8_t> head) {
    if (row.looksLike(head.first(std::min(head.size(), row.headBytes)))) return true;
    return std::any_of(row.cut.begin(), row.cut.end(),
                       [head](const CutSignature& cut) { return cutInside(head, cut); });
}

}  // namespace

std::span<const ReaderRow> readerTable() { return kRows; }

std::size_t readerHeadBytes() {
    std::size_t most = 0;
    for (const ReaderRow& row : kRows) most = std::max(most, row.headBytes);
    return most;
}

const ReaderRow* readerFor(std::span<const std::uint8_t> head, const std::string& name) {
    for (const ReaderRow& row : kRows)
        if (takesContent(row, head) && (!row.named || row.named(name))) return &row;
    for (const ReaderRow& row : kRows)
        if (row.named && row.named(name)) return &row;
    return nullptr;
}

const ReaderRow* readerOf(std::string_view format) {
    for (const ReaderRow& row : kRows)
        if (format == row.format) return &row;
    return nullptr;
}

}  // namespace morvane
