/*
 * Turns a WebP file into an RGB picture. Both libraries are loaded first; then the file is read
 * into one buffer, its features are parsed and its sides checked, and a still picture or an
 * animation's first frame is decoded straight into the rows of the result. Both paths end in the
 * same decoding routine, which gives libwebp those rows to write to. The buffer is filled once and
 * only read afterwards; the demuxer points into it, so it must outlive the demuxer.
 */
#include "core/pictures/readers/webp_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/base/byte_order.h"
#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/frame_canvas.h"
#include "core/pictures/readers/webp_library.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

constexpr std::size_t kHeaderSize = 12;  // "RIFF", the size of what follows, "WEBP"

class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_fd(fd), m_name(name) {}
    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    // libwebp refused the data with `status`.
    [[noreturn]] void failed(VP8StatusCode status) const;
    [[noreturn]] void truncated() const;
    void readFile();
    // Decodes `data` (a picture's bitstream, its chunks or a whole file) into the RGB
    // rows at `out`, `stride` bytes apart, `width` × `height` pixels.
    void decodeInto(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                    int height, std::size_t stride) const;
    Picture decodeStill(int width, int height) const;
    Picture decodeAnimation(int width, int height) const;

    int m_fd;
    // A reference, not a copy: the string must outlive the decoder.
    const std::string& m_name;
    std::unique_ptr<std::uint8_t[]> m_data;
    // Bytes really read; fewer than m_claimed when the file is cut short, which is how truncated()
    // tells its two cases apart.
    std::size_t m_size = 0;
    std::uint64_t m_claimed = 0;  // the size its RIFF header gives the file
};

void Decoder::failed(VP8StatusCode status) const {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            // Throws, as fail() does, so no case runs into the next.
            truncated();
        case VP8_STATUS_OUT_OF_MEMORY:
            fail("not enough memory to decode the picture");
        case VP8_STATUS_BITSTREAM_ERROR:
            fail("damaged WebP file: invalid bitstream");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            fail("damaged WebP file: a feature libwebp does not decode");
        case VP8_STATUS_INVALID_PARAM:
            fail("damaged WebP file: invalid parameters");
        default:
            fail(concat("damaged WebP file: decoding stopped (status ", static_cast<int>(status),
                        ")"));
    }
}

void Decoder::truncated() const {
    if (m_size < m_claimed) fail(concat("truncated: ", m_size, " of ", m_claimed, " bytes"));
    fail("truncated: its chunks run past the end of its RIFF data");
}

// Reads what the RIFF header says the file holds (trailing bytes are not read).
void Decoder::readFile() {
    const std::uint64_t size = fileSize(m_fd, m_name);

    std::uint8_t head[kHeaderSize] = {};
    const std::size_t got = readAt(m_fd, 0, head, kHeaderSize, m_name);
    // Only the bytes that were read are compared, so a file holding just "RIF", or nothing, passes
    // both tests and is reported as truncated, not as another format.
    const bool riff = std::memcmp(head, "RIFF", std::min<std::size_t>(got, 4)) == 0;
    const bool webp = got <= 8 || std::memcmp(head + 8, "WEBP", got - 8) == 0;
    if (!riff || !webp) fail("not a WebP file");
    if (got < kHeaderSize) fail(concat("truncated: ", got, " of the 12 bytes of its header"));

    // The RIFF size leaves out its own 8-byte start: a field of 92 means a file of 100 bytes. The
    // sum is made in 64 bits because a field near 4 GiB would wrap in 32.
    m_claimed = std::uint64_t{le32(head + 4)} + 8;
    // Taking the smaller size keeps a header that claims too much from causing an allocation
    // larger than the file.
    const std::uint64_t total = std::min(size, m_claimed);
    try {
        m_data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        fail(concat("not enough memory to read its ", total, " bytes"));
    }
    m_size = readAt(m_fd, 0, m_data.get(), static_cast<std::size_t>(total), m_name);
}

void Decoder::decodeInto(const std::uint8_t* data, std::size_t size, std::uint8_t* out, int width,
                         int height, std::size_t stride) const {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) fail("damaged WebP file: libwebp cannot be set up");
    config.output.colorspace = MODE_RGB;
    // libwebp writes into the caller's rows and does not own them, so WebPFreeDecBuffer leaves
    // them alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    // The last row needs no padding: 5 × 3 pixels with a stride of 16 take 16 * 2 + 15 = 47 bytes.
    // The height must be at least 1.
    config.output.u.RGBA.size =
        stride * static_cast<std::size_t>(height - 1) + 3 * static_cast<std::size_t>(width);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    // Comes before the status test, since failed() throws.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) failed(status);
}

Picture Decoder::decodeStill(int width, int height) const {
    StoredPixels pixels(m_name, width, height, StoredPixels::Rgb);
    decodeInto(m_data.get(), m_size, pixels.row(0), width, height, pixels.rowBytes());
    return std::move(pixels).toPicture();
}

Picture Decoder::decodeAnimation(int width, int height) const {
    const WebPData data{m_data.get(), m_size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(
        WebPDemuxPartial(&data, &state), WebPDemuxDelete);
    // Tested before the null check: a parse error also gives a null demuxer, and would otherwise
    // be reported as truncation.
    if (state == WEBP_DEMUX_PARSE_ERROR) fail("damaged WebP file: invalid chunks");
    if (!demux || state != WEBP_DEMUX_DONE) truncated();
    // The canvas (width × height) is the one WebPGetFeatures gave, from the same header.
    WebPIterator frame;
    // Frames are numbered from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) fail("damaged WebP file: it holds no picture");
    // Made only once the frame was obtained, and declared after the demuxer so that it is released
    // first.
    const std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&frame,
                                                                         WebPDemuxReleaseIterator);
    // The frame's size is that of its own bitstream.
    WebPBitstreamFeatures features;
    const VP8StatusCode status =
        WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
    if (status != VP8_STATUS_OK) failed(status);
    // 64-bit values keep the sums below from overflowing.
    const std::int64_t x = frame.x_offset;
    const std::int64_t y = frame.y_offset;
    const std::int64_t w = features.width;
    const std::int64_t h = features.height;
    // A frame 60 wide at x = 50 on a canvas 100 wide reaches 110 and is refused, before any
    // storage is made for it.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > width || y + h > height)
        fail(concat("damaged WebP file: a ", w, " × ", h, " frame at ", x, ", ", y,
                    " does not fit its ", width, " × ", height, " canvas"));

    // Only the frame is held, decoded straight into its storage (which the system
    // commits as libwebp writes its rows); the rest of the canvas is the background.
    const std::uint32_t background = WebPDemuxGetI(demux.get(), WEBP_FF_BACKGROUND_COLOR);
    // Stored as blue, green, red, alpha: read as a number, 0xAARRGGBB.
    const Colour colour =
        makeColour(static_cast<int>((background >> 16) & 255),
                   static_cast<int>((background >> 8) & 255), static_cast<int>(background & 255));
    StoredPixels pixels(m_name, static_cast<int>(w), static_cast<int>(h), StoredPixels::Rgb);
    decodeInto(frame.fragment.bytes, frame.fragment.size, pixels.row(0), static_cast<int>(w),
               static_cast<int>(h), pixels.rowBytes());
    return frameOnBackground(
        width, height, colour,
        {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)},
        std::move(pixels).toPicture());
}

Picture Decoder::decode() {
    readFile();
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(m_data.get(), m_size, &features);
    if (status != VP8_STATUS_OK) failed(status);
    // Runs before either path allocates pixels.
    checkSides(m_name, features.width, features.height);
    if (features.width < 1 || features.height < 1)
        fail(concat("damaged WebP file: a picture of ", features.width, " × ", features.height,
                    " pixels"));
    return features.has_animation ? decodeAnimation(features.width, features.height)
                                  : decodeStill(features.width, features.height);
}

}  // namespace

bool looksLikeWebp(std::span<const std::uint8_t> head) {
    // The length test comes first so that neither comparison reads past the end of the span; bytes
    // 4 to 7, the size, are not looked at.
    return head.size() >= kHeaderSize && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

Picture readWebp(int fd, const std::string& name, const LoadOptions& /*options*/) {
    // Both loads precede decoding, whose libwebp calls go through these libraries; the demuxer is
    // loaded for still pictures too.
    webp_library::load(name);
    webp_demux_library::load(name);
    return Decoder(fd, name).decode();
}

}  // namespace morvane
