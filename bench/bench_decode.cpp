// bench_decode: a format's library decoding a file alone, row by row into one reused row
// buffer, as the least a reader on that library can do; the bound of bench/formats.sh.
//
//   bench_decode png|jpeg|gif|webp|tiff <file>
//
// Prints the sum of the red samples (so that nothing is optimised away). Exit status 1
// when the library refuses the file.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace {

// Like its siblings, returns 0 for a file that is not decoded and the sum plus one otherwise. An
// image whose summed bytes are all 0 thus returns 1, not 0, and main prints 0 for it.
std::uint64_t decodePng(FILE* f) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 0;
    png_init_io(png, f);
    png_read_info(png, info);
    // 7 for an Adam7 interlaced file, 1 for any other. libpng wants every row asked for in each
    // pass, so 100 interlaced rows take 700 calls.
    const int passes = png_set_interlace_handling(png);
    const std::uint32_t h = png_get_image_height(png, info);
    // No format conversion is requested, so row[0] is the first byte as stored: a red sample in
    // 8-bit RGB, an index in an 8-bit palette image.
    std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
    std::uint64_t sum = 0;
    for (int p = 0; p < passes; ++p)
        for (std::uint32_t y = 0; y < h; ++y) {
            png_read_row(png, row.data(), nullptr);
            sum += row[0];
        }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return sum + 1;
}

std::uint64_t decodeJpeg(FILE* f) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be in place before the decompressor is created, since creation
    // already reports through it. The standard one prints its message and exits with a failure
    // status, so a fatal error never comes back as 0.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must be set after the header is read and before decompression starts. Grey stays at one byte
    // a pixel, sparing a widening to RGB.
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<std::uint8_t> row(std::size_t{cinfo.output_width} *
                                  static_cast<std::size_t>(cinfo.output_components));
    std::uint64_t sum = 0;
    // jpeg_read_scanlines advances output_scanline itself. All rows must be read before
    // jpeg_finish_decompress, which treats an early stop as an error.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        sum += row[0];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return sum + 1;
}

std::uint64_t decodeGif(const char* name) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(name, &error);
    if (!gif) return 0;
    GifRecordType type;
    std::uint64_t sum = 0;
    // Walks the records up to the first image and stops there, so later frames of an animation are
    // not decoded.
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return 0;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return 0;
            // The frame's own width, known only once its descriptor is read; it may be smaller
            // than the screen's.
            std::vector<GifPixelType> line(static_cast<std::size_t>(gif->Image.Width));
            for (int y = 0; y < gif->Image.Height; ++y) {
                if (DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_ERROR) return 0;
                sum += line[0];
            }
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return 0;
            // An extension's sub-blocks must be drained before the next record can be read; ext
            // becomes null at the end of the chain.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return 0;
        }
    } while (type != TERMINATE_RECORD_TYPE);
    DGifCloseFile(gif, &error);
    return sum + 1;
}

std::uint64_t decodeWebp(FILE* f) {
    // The file in one buffer of its size, as a reader holds it.
    std::fseek(f, 0, SEEK_END);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) return 0;
    int w = 0;
    int h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(data.data(), data.size(), &w, &h);
    if (!rgb) return 0;
    // The whole picture is already decoded by now, so one red sample is enough to use the result.
    const std::uint64_t sum = rgb[0] + 1u;
    WebPFree(rgb);
    return sum;
}

// Strip by strip (or tile by tile) into one buffer: all a reader must have libtiff do.
std::uint64_t decodeTiff(const char* path) {
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif) return 0;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    const auto size = static_cast<tmsize_t>(buffer.size());
    // Starts at the one that marks success; a failed read resets it to 0.
    std::uint64_t sum = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, buffer.data(), size)
                                   : TIFFReadEncodedStrip(tif, i, buffer.data(), size);
        if (got < 0) {
            sum = 0;
            break;
        }
        // Samples one byte in 4096 to keep the summing cheap: 10000 decoded bytes add those at 0,
        // 4096 and 8192. The bound is got, as the last strip may be short.
        for (tmsize_t k = 0; k < got; k += 4096) sum += buffer[static_cast<std::size_t>(k)];
    }
    TIFFClose(tif);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_decode png|jpeg|gif|webp|tiff <file>\n");
        return 2;
    }
    const std::string kind = argv[1];
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    // Stays 0 for an unknown kind, which then ends as "not decoded" with status 1.
    std::uint64_t sum = 0;
    if (kind == "png")
        sum = decodePng(f);
    else if (kind == "jpeg")
        sum = decodeJpeg(f);
    else if (kind == "gif")
        sum = decodeGif(argv[2]);
    else if (kind == "webp")
        sum = decodeWebp(f);
    else if (kind == "tiff")
        sum = decodeTiff(argv[2]);
    std::fclose(f);
    if (sum == 0) {
        std::fprintf(stderr, "bench_decode: %s: not decoded\n", argv[2]);
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sum - 1));
    return 0;
}
