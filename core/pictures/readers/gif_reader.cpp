#include "core/pictures/readers/gif_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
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

Picture Decoder::decode() {
    const std::uint64_t size = fileSize(m_input.fd, m_name);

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
    refuseUnbacked(m_name,
                   std::uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height),
                   size, "picture", width, height);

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

    // The background needs an index of its own in the palette: the last one when the
    // frame's map leaves it free (the frame's index 255, beyond its map, is then stored
    // as another black index), else one of the map's that has its colour. Without one,
    // the picture is held as RGB.
    const bool covered = left == 0 && top == 0 && frame.Width >= width && frame.Height >= height;
    std::array<std::uint8_t, 256> stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i);
    bool remap = false;
    bool rgb = false;
    std::uint8_t backgroundIndex = 0;
    if (!covered) {
        if (count < 255) {
            backgroundIndex = 255;
            stored[255] = static_cast<std::uint8_t>(count);
            colours[255] = background;
            remap = true;
        } else {
            const auto found = std::find(colours.begin(), colours.end(), background);
            if (found != colours.end())
                backgroundIndex = static_cast<std::uint8_t>(found - colours.begin());
            else
                rgb = true;
        }
    }

    StoredPixels pixels(m_name, width, height, rgb ? StoredPixels::Rgb : StoredPixels::Indexed);
    if (!covered) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.row(y);
            if (rgb) {
                for (int x = 0; x < width; ++x, row += 3) putRgb(row, background);
            } else {
                std::memset(row, backgroundIndex, pixels.rowBytes());
            }
        }
    }

    if (frame.Width == 0 || frame.Height == 0) {
        skipFrameData();
        return std::move(pixels).toPicture(colours);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    const int visible = left < width ? std::min(frame.Width, width - left) : 0;
    for (int i = 0; i < frame.Height; ++i) {
        const int y = top + (frame.Interlace ? interlacedRow(i, frame.Height) : i);
        // The picture's own rows are named; a row of the frame below them is not one.
        if (DGifGetLine(m_gif, line.data(), frame.Width) == GIF_ERROR)
            failed(m_gif->Error, y < height
                                     ? concat("inside row ", y + 1, " of ", height)
                                     : std::string("inside its first picture, below the last row"));
        if (y >= height || visible == 0) continue;
        std::uint8_t* out = pixels.row(y) + pixels.bytesPerPixel() * static_cast<std::size_t>(left);
        if (rgb) {
            for (int x = 0; x < visible; ++x, out += 3)
                putRgb(out, colours[line[static_cast<std::size_t>(x)]]);
        } else if (remap) {
            for (int x = 0; x < visible; ++x) out[x] = stored[line[static_cast<std::size_t>(x)]];
        } else {
            std::memcpy(out, line.data(), static_cast<std::size_t>(visible));
        }
    }
    return std::move(pixels).toPicture(colours);
}

}  // namespace

bool looksLikeGif(std::span<const std::uint8_t> head) {
    if (head.size() < 6) return false;
    return std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0;
}

Picture readGif(int fd, const std::string& name) {
    gif_library::load(name);
    return Decoder(fd, name).decode();
}

}  // namespace morvane
