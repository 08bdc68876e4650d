#include "platform/picture_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "platform/bmp_reader.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "platform/file_read.h"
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

}  // namespace

Picture LoadPicture(const QString& name) {
    const auto cannot = [&name](const char* what) {
        return Error(QStringLiteral("%1: cannot %2: %3")
                         .arg(displayName(name), QLatin1String(what), systemReason(errno)));
    };
    FileHandle file(::open(nameToBytes(name).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) throw cannot("open");
    // Our readers read at offsets of their own and Qt's from the descriptor's offset,
    // which stays at the start: a file that cannot be read so (a pipe) is refused.
    if (::lseek(file.fd(), 0, SEEK_SET) != 0) throw cannot("read");
    std::uint8_t head[4] = {0, 0, 0, 0};
    int error = 0;  // a file that cannot be read at all is left to Qt's reader to refuse
    const std::span<const std::uint8_t> seen(head, readAtMost(file.fd(), 0, head, 4, &error));
    if (looksLikeBmp(seen)) return openBmp(file.fd(), name);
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
