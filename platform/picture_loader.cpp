#include "platform/picture_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "platform/bmp_reader.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "platform/tiff_reader.h"

namespace morvane {
namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A hint that a large buffer be backed by 2 MiB pages: a picture of hundreds of
// megabytes then costs hundreds of page faults instead of hundreds of thousands.
void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = (start + kHuge - 1) & ~(kHuge - 1);
    const auto end = (start + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

ssize_t readSome(int fd, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Reads the whole file straight into one buffer; the BMP reader keeps these bytes as
// the picture's pixels. The buffer starts one byte larger than the file, so that the
// end is seen without growing it; a file that grows meanwhile is read to its new end.
std::vector<std::uint8_t> readAll(int fd, const QString& name) {
    struct stat st {};
    const std::size_t expected =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            const std::size_t next = bytes.empty() ? std::max<std::size_t>(expected + 1, 4096)
                                                   : 2 * bytes.size();
            bytes.reserve(next);
            adviseHugePages(bytes.data(), next);
            bytes.resize(next);
        }
        const ssize_t n = readSome(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0)
            throw Error(QStringLiteral("%1: cannot read: %2").arg(displayName(name), systemReason(errno)));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

Picture LoadPicture(const QString& name) {
    const auto cannot = [&name](const char* what) {
        return Error(QStringLiteral("%1: cannot %2: %3")
                         .arg(displayName(name), QLatin1String(what), systemReason(errno)));
    };
    FileHandle file(::open(nameToBytes(name).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) throw cannot("open");
    std::uint8_t head[4] = {0, 0, 0, 0};
    const ssize_t got = readSome(file.fd(), head, 4);
    if (::lseek(file.fd(), 0, SEEK_SET) != 0) throw cannot("read");
    const std::span<const std::uint8_t> seen(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (looksLikeBmp(seen)) return decodeBmp(readAll(file.fd(), name), name);
    // Qt's TIFF reader premultiplies alpha, which changes the colours: ours reads the
    // layouts it knows exactly and leaves the others to Qt.
    if (looksLikeTiff(seen)) {
        Picture picture = decodeTiff(file.fd(), name);
        if (!picture.isNull()) return picture;
    }

    // Qt reads from the open file, and the content decides the format: Qt's own name
    // handling would change names that are not UTF-8, and takes a leading ':' for one
    // of its resources.
    QFile device;
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) throw cannot("read");
    QImageReader reader(&device);
    reader.setAllocationLimit(0);  // any side up to 32767, as memory allows
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            throw Error(QStringLiteral("%1: not a picture").arg(displayName(name)));
        throw Error(QStringLiteral("%1: %2").arg(displayName(name), reader.errorString()));
    }
    return Picture::fromImage(std::move(image));
}

}  // namespace morvane
