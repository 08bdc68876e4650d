#include "platform/picture_loader.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <QFile>
#include <QImageReader>

#include "platform/bmp_reader.h"
#include "platform/error.h"

namespace morvane {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the whole file; the BMP reader keeps these bytes as the picture's pixels.
std::vector<std::uint8_t> readAll(std::FILE* f, const QString& name) {
    std::vector<std::uint8_t> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::rewind(f);
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    if (std::ferror(f))
        throw Error(QStringLiteral("%1: cannot read: %2").arg(displayName(name), systemReason(errno)));
    return bytes;
}

}  // namespace

Picture LoadPicture(const QString& name) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(QFile::encodeName(name).constData(), "rb"));
    if (!file)
        throw Error(QStringLiteral("%1: cannot open: %2").arg(displayName(name), systemReason(errno)));
    std::uint8_t head[2] = {0, 0};
    const std::size_t got = std::fread(head, 1, 2, file.get());
    if (got == 2 && looksLikeBmp(head)) return decodeBmp(readAll(file.get(), name), name);
    file.reset();

    // Qt takes a name that starts with ':' for one of its resources; ours are files.
    QImageReader reader(name.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + name : name);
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
