#include "core/pictures/readers/gif_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/frame_canvas.h"
#include "core/pictures/readers/gif_library.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

// giflib's input: the file read at our own offset, remembering why a read fell short.
struct Input {
    int fd = -1;
    std::uint64_t offset = 0;
    bool ended = false;  // a read met the end of the file
    int error = 0;       // the errno of a read that failed
};

int readInput(GifFileType* gif, GifByteType* data, int size) {
    auto* in = static_cast<Input*>(gif->UserData);
    if (size <= 0) return 0;
    int error = 0;
    const std::size_t wanted = static_cast<std::size_t>(size);
    const std::size_t done = readAtMost(in->fd, in->offset, data, wanted, &error);
    in->offset += done;
    if (done < wanted) {
        if (error != 0)
            in->error = error;
        else
            in->ended = true;
    }
    return static_cast<int>(done);
}

// The row of the frame that the i-th row of an interlaced frame of `height` rows is:
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int interlacedRow(int i, int height) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows =
            height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (i < rows) return kStart[pass] + i * kStep[pass];
        i -= rows;
    }
    return height - 1;  // not reached: the passes hold `height` rows
}

// The greatest number of pixels that `bytes` bytes of LZW codes give: a code of w
// bits (w <= 12) stands for at most 2^w pixels, so a bit for at most 4096 / 12.
constexpr std::uint64_t maxLzwPixels(std::uint64_t bytes) { return bytes * 8 * 4096 / 12; }

// A frame's rows of palette indices, each row's storage taken when it is decoded, so
// that memory grows with the pixels the data have given, never ahead of them.
class IndexedRows final : public PixelSource {
public:
    IndexedRows(const std::string& name, int width, int height, const Palette& palette)
        : m_name(name),
          m_width(width),
          m_height(height),
          m_rows(static_cast<std::size_t>(height)),
          m_palette(palette) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readRow(int y, int x0, int n, Colour* out) const override {
        const std::uint8_t* p = m_rows[static_cast<std::size_t>(y)].get() + x0;
        for (int i = 0; i < n; ++i) out[i] = m_palette[p[i]];
    }
    // Row y, taken now if it has no storage yet: width() bytes.
    std::uint8_t* row(int y) {
        auto& row = m_rows[static_cast<std::size_t>(y)];
        if (!row) {
            try {
                row = std::make_unique_for_overwrite<std::uint8_t[]>(
                    static_cast<std::size_t>(m_width));
            } catch (const std::bad_alloc&) {
                throw fileError(m_name, concat("not enough memory for a ", m_width, " × ", m_height,
                                               " picture"));
            }
        }
        return row.get();
    }

private:
    std::string m_name;
    int m_width;
    int m_height;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_rows;
    Palette m_palette;
};

class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_name(name) { m_input.fd = fd; }
    ~Decoder() {
        int ignored = 0;
        if (m_gif) DGifCloseFile(m_gif, &ignored);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    // A call to giflib failed with `gifError`; `where` says where the file would have
    // ended ("in its header").
    [[noreturn]] void failed(int gifError, const std::string& where) const {
        if (m_input.error != 0) fail("cannot read: " + systemReason(m_input.error));
        if (m_input.ended) fail("truncated: the file ends " + where);
        const char* text = GifErrorString(gifError);
        fail(concat("damaged GIF file: ", text ? std::string(text) : concat("error ", gifError)));
    }
    void open();
    void skipToFirstFrame();
    void skipFrameData();
    std::uint64_t frameDataBytes() const;

    const std::string& m_name;
    Input m_input;
    GifFileType* m_gif = nullptr;
};

void Decoder::open() {
    int error = 0;
    m_gif = DGifOpen(&m_input, readInput, &error);
    if (m_gif) return;
    if (error == D_GIF_ERR_NOT_GIF_FILE && m_input.error == 0) fail("not a GIF file");
    failed(error, "in its header");
}

void Decoder::skipToFirstFrame() {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(m_gif, &type) == GIF_ERROR)
            failed(m_gif->Error, "before its first picture");
        if (type == IMAGE_DESC_RECORD_TYPE) return;
        if (type == TERMINATE_RECORD_TYPE) fail("damaged GIF file: it holds no picture");
        if (type != EXTENSION_RECORD_TYPE) fail("damaged GIF file: Wrong record type detected");
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(m_gif, &code, &block) == GIF_ERROR)
            failed(m_gif->Error, "in an extension before its first picture");
        while (block)
            if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR)
                failed(m_gif->Error, "in an extension before its first picture");
    }
}

// A frame without pixels: its data blocks are read to their terminator all the same.
void Decoder::skipFrameData() {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(m_gif, &codeSize, &block) == GIF_ERROR)
        failed(m_gif->Error, "inside its first picture");
    while (block)
        if (DGifGetCodeNext(m_gif, &block) == GIF_ERROR)
            failed(m_gif->Error, "inside its first picture");
}

// The bytes of the data sub-blocks that follow the frame's descriptor, up to their
// terminator or the end of the file, found without moving giflib's input.
std::uint64_t Decoder::frameDataBytes() const {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    std::uint64_t data = 0;
    std::uint64_t at = m_input.offset;  // of the next block's length byte
    for (;;) {
        int error = 0;
        const std::size_t got = readAtMost(m_input.fd, at, buffer.data(), buffer.size(), &error);
        std::size_t i = 0;
        for (; i < got; i += std::size_t{buffer[i]} + 1) {
            if (buffer[i] == 0) return data;
            data += buffer[i];
        }
        // The file ends inside a block: what it holds of it counts.
        if (got < buffer.size()) return data - std::min<std::uint64_t>(data, i - got);
        at += i;
    }
}

Picture Decoder::decode() {
    open();
    const int screenWidth = m_gif->SWidth;
    const int screenHeight = m_gif->SHeight;
    checkSides(m_name, screenWidth, screenHeight);
    skipToFirstFrame();
    if (DGifGetImageDesc(m_gif) == GIF_ERROR)
        failed(m_gif->Error, "in its first picture's descriptor");
    const GifImageDesc& frame = m_gif->Image;
    checkSides(m_name, frame.Width, frame.Height);

    // Where the frame lies on the picture.
    const bool frameAlone = frame.Width > screenWidth || frame.Height > screenHeight;
    const int width = frameAlone ? frame.Width : screenWidth;
    const int height = frameAlone ? frame.Height : screenHeight;
    const int left = frameAlone ? 0 : frame.Left;
    const int top = frameAlone ? 0 : frame.Top;
    if (width == 0 || height == 0)
        fail(concat("damaged GIF file: a picture of ", width, " × ", height, " pixels"));
    // The part of the frame on the picture: only it is held.
    const FrameArea area{left, top, std::max(0, std::min(frame.Width, width - left)),
                         std::max(0, std::min(frame.Height, height - top))};
    const auto frameArea =
        std::uint64_t{static_cast<unsigned>(frame.Width)} * static_cast<unsigned>(frame.Height);
    if (frameArea > kFreeBytes) {
        // Every pixel of the frame is decoded, from its data sub-blocks alone.
        const std::uint64_t data = frameDataBytes();
        if (frameArea > maxLzwPixels(data))
            fail(concat(area.width == width && area.height == height ? "picture" : "frame",
                        " too large: ", frame.Width, " × ", frame.Height, " from ", data,
                        " bytes of data"));
    }

    // The frame's colours; black beyond its map.
    Palette colours{};
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : m_gif->SColorMap;
    const int count = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map->Colors[i];
        colours[static_cast<std::size_t>(i)] = makeColour(c.Red, c.Green, c.Blue);
    }
    Colour background = 0;
    const ColorMapObject* global = m_gif->SColorMap;
    if (global && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < global->ColorCount) {
        const GifColorType& c = global->Colors[m_gif->SBackGroundColor];
        background = makeColour(c.Red, c.Green, c.Blue);
    }

    if (frame.Width == 0 || frame.Height == 0) {
        skipFrameData();
        return frameOnBackground(width, height, background, {}, Picture());
    }
    const bool held = area.width > 0 && area.height > 0;
    auto rows =
        held ? std::make_shared<IndexedRows>(m_name, area.width, area.height, colours) : nullptr;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (int i = 0; i < frame.Height; ++i) {
        const int y = top + (frame.Interlace ? interlacedRow(i, frame.Height) : i);
        // The picture's own rows are named; a row of the frame below them is not one.
        if (DGifGetLine(m_gif, line.data(), frame.Width) == GIF_ERROR)
            failed(m_gif->Error, y < height
                                     ? concat("inside row ", y + 1, " of ", height)
                                     : std::string("inside its first picture, below the last row"));
        if (y >= height || !held) continue;
        std::memcpy(rows->row(y - top), line.data(), static_cast<std::size_t>(area.width));
    }
    return frameOnBackground(width, height, background, area, held ? Picture(rows) : Picture());
}

}  // namespace

bool looksLikeGif(std::span<const std::uint8_t> head) {
    if (head.size() < 6) return false;
    return std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0;
}

Picture readGif(int fd, const std::string& name, const LoadOptions& /*options*/) {
    gif_library::load(name);
    return Decoder(fd, name).decode();
}

}  // namespace morvane
