#include "window/qt_image_bridge.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"

namespace morvane {
namespace {

Colour fromQRgb(QRgb c) { return makeColour(qRed(c), qGreen(c), qBlue(c)); }

// The pixels of a decoded QImage in a format whose pixels give the exact colour.
class ImageSource final : public PixelSource {
public:
    explicit ImageSource(QImage image) : m_image(std::move(image)) {
        if (m_image.format() == QImage::Format_Indexed8) {
            const QList<QRgb> table = m_image.colorTable();
            for (qsizetype i = 0; i < table.size() && i < 256; ++i)
                m_palette[static_cast<std::size_t>(i)] = fromQRgb(table[i]);
        }
    }
    int width() const override { return m_image.width(); }
    int height() const override { return m_image.height(); }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const uchar* line = m_image.constScanLine(y);
        switch (m_image.format()) {
            case QImage::Format_Indexed8:
                for (int i = 0; i < n; ++i) out[i] = m_palette[line[x0 + i]];
                break;
            case QImage::Format_Grayscale8:
                for (int i = 0; i < n; ++i) out[i] = line[x0 + i] * 0x010101;
                break;
            case QImage::Format_Grayscale16: {
                const auto* p = reinterpret_cast<const quint16*>(line) + x0;
                for (int i = 0; i < n; ++i) out[i] = round16to8(p[i]) * 0x010101;
                break;
            }
            case QImage::Format_RGB888: {
                const uchar* p = line + 3 * x0;
                for (int i = 0; i < n; ++i, p += 3) out[i] = makeColour(p[0], p[1], p[2]);
                break;
            }
            case QImage::Format_RGBX64:
            case QImage::Format_RGBA64: {
                const auto* p = reinterpret_cast<const QRgba64*>(line) + x0;
                for (int i = 0; i < n; ++i)
                    out[i] = makeColour(round16to8(p[i].red()), round16to8(p[i].green()),
                                        round16to8(p[i].blue()));
                break;
            }
            default: {  // RGB32, ARGB32
                const auto* p = reinterpret_cast<const QRgb*>(line) + x0;
                for (int i = 0; i < n; ++i) out[i] = fromQRgb(p[i]);
                break;
            }
        }
    }

private:
    QImage m_image;
    std::array<Colour, 256> m_palette{};
};

bool handled(QImage::Format format) {
    switch (format) {
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
        case QImage::Format_RGB888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64:
            return true;
        default:
            return false;
    }
}

// Converts in place where Qt can, so that a large picture is not held twice. A
// conversion that fails (no memory for the copy) gives a null image.
QImage canonical(QImage image) {
    if (handled(image.format())) return image;
    switch (image.format()) {
        case QImage::Format_RGBA64_Premultiplied:
            image.convertTo(QImage::Format_RGBA64);
            break;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            image.convertTo(QImage::Format_Indexed8);
            break;
        default:
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            break;
    }
    if (!handled(image.format())) return QImage();
    return image;
}

// The bits a pixel takes in what the reader will decode, as far as its header tells;
// 32 when it does not. A handler's answer counts only once its header was read (a
// valid size), and only when it names a format: after a header that failed, some
// handlers answer with a value they never set.
unsigned bitsPerPixel(const QImageReader& reader, bool headerRead) {
    if (!headerRead) return 32;
    const int format = reader.imageFormat();
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats) return 32;
    const unsigned bits = QImage::toPixelFormat(static_cast<QImage::Format>(format)).bitsPerPixel();
    return bits == 0 ? 32 : bits;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// An MNG file is a sequence of chunks; its frames are embedded PNG or JNG pictures. A
// header alone would decode to a blank picture of any size it claims.
bool mngHoldsAFrame(int fd, const std::string& name) {
    std::uint64_t at = 8;  // after the signature
    for (;;) {
        std::uint8_t chunk[8];
        if (readAt(fd, at, chunk, sizeof chunk, name) < sizeof chunk) return false;
        if (std::memcmp(chunk + 4, "IHDR", 4) == 0 || std::memcmp(chunk + 4, "JHDR", 4) == 0)
            return true;
        if (std::memcmp(chunk + 4, "MEND", 4) == 0) return false;
        at += 12 + std::uint64_t{be32(chunk)};
    }
}

}  // namespace

Picture readWithQt(int fd, const std::string& name) {
    QFile device;
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw fileError(name, "cannot read: " + device.errorString().toStdString());
    // The content decides the format: Qt's own name handling would change names that
    // are not UTF-8, and takes a leading ':' for one of its resources.
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    // Empty when no plugin can read the file.
    const QByteArray format = reader.format();
    if (format.isEmpty()) throw fileError(name, "not a picture");
    const std::string what = format.toUpper().toStdString();
    const QSize size = reader.size();
    if (size.isValid()) checkSides(name, size.width(), size.height());
    if (format == "mng" && !mngHoldsAFrame(fd, name))
        throw fileError(name, "damaged MNG file: it holds no frame");
    // No decoded picture larger than the largest one the run converts, at the depth
    // the reader gives.
    const unsigned bits = bitsPerPixel(reader, size.isValid());
    const std::uint64_t bytes = static_cast<std::uint64_t>(kMaxSide) * kMaxSide * (bits + 7) / 8;
    reader.setAllocationLimit(static_cast<int>((bytes >> 20) + 1));
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() < 1 || image.height() < 1)
        throw fileError(name, "damaged or unsupported " + what + " file");
    checkSides(name, image.width(), image.height());
    const int width = image.width(), height = image.height();
    image = canonical(std::move(image));
    if (image.isNull())
        throw fileError(name, concat("not enough memory for a ", width, " × ", height, " picture"));
    return Picture(std::make_shared<ImageSource>(std::move(image)));
}

}  // namespace morvane
