#include "core/pictures/picture_loader.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/platform/platform.h"
#include "core/pictures/readers/bmp_reader.h"
#include "core/pictures/readers/gif_reader.h"
#include "core/pictures/readers/ico_reader.h"
#include "core/pictures/readers/jpeg_reader.h"
#include "core/pictures/readers/png_reader.h"
#include "core/pictures/readers/pnm_reader.h"
#include "core/pictures/readers/tga_reader.h"
#include "core/pictures/readers/tiff_reader.h"
#include "core/pictures/readers/webp_reader.h"
#include "core/pictures/readers/xbm_reader.h"
#include "core/pictures/readers/xpm_reader.h"

namespace morvane {
namespace {

ForeignReader g_foreignReader = nullptr;

// True when the whole file `seen` is shorter than `signature` ('.' standing for any
// byte) and begins as it does for at least its `distinctive` bytes: a file cut inside
// the signature, which that format's reader refuses.
bool cutInside(std::span<const std::uint8_t> seen, std::string_view signature,
               std::size_t distinctive) {
    if (seen.size() < distinctive || seen.size() >= signature.size()) return false;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (signature[i] != '.' && seen[i] != static_cast<std::uint8_t>(signature[i])) return false;
    return true;
}

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) platform::closeFile(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

void setForeignReader(ForeignReader reader) { g_foreignReader = reader; }

Picture LoadPicture(const std::string& name, const LoadOptions& /*options*/) {
    const auto cannot = [&name](const char* what) {
        return fileError(name, std::string("cannot ") + what + ": " + systemReason(errno));
    };
    FileHandle file(platform::openForReading(name));
    if (file.fd() < 0) throw cannot("open");
    // Readers read at offsets of their own; a file that cannot be read so (a pipe) is
    // refused.
    if (!platform::isSeekable(file.fd())) throw cannot("read");
    std::uint8_t head[32] = {};
    const std::span<const std::uint8_t> seen(head, readAt(file.fd(), 0, head, sizeof head, name));
    // The format by content first; TGA has no signature, so by its name's extension
    // when nothing else takes the file (and before icons, whose signature is weak).
    const int fd = file.fd();
    if (looksLikeBmp(seen)) return openBmp(fd, name);
    if (looksLikePng(seen)) return readPng(fd, name);
    if (looksLikeJpeg(seen)) return readJpeg(fd, name);
    using namespace std::string_view_literals;
    if (looksLikeTiff(seen) || cutInside(seen, "II*\0"sv, 3) || cutInside(seen, "MM\0*"sv, 3))
        return decodeTiff(fd, name);
    if (looksLikeGif(seen) || cutInside(seen, "GIF87a", 4) || cutInside(seen, "GIF89a", 4))
        return readGif(fd, name);
    if (looksLikeWebp(seen) || cutInside(seen, "RIFF....WEBP", 4)) return readWebp(fd, name);
    if (looksLikePnm(seen)) return readPnm(fd, name);
    if (looksLikeXbm(seen)) return readXbm(fd, name);
    if (looksLikeXpm(seen)) return readXpm(fd, name);
    const bool tgaName = hasTgaExtension(name);
    if (tgaName && looksLikeTga(seen)) return readTga(fd, name);
    if (looksLikeIco(seen)) return readIco(fd, name);
    if (tgaName) return readTga(fd, name);
    if (!g_foreignReader) throw ForeignFormat();
    return g_foreignReader(file.fd(), name);
}

}  // namespace morvane
