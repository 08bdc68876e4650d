// bench_bombs: writes small hostile picture files into a folder, for bench/bombs.sh:
// headers that claim pictures far larger than the program converts or than their data
// holds, and files that hold no picture at all. Each must be refused with one line, no
// output created, in bounded memory.
//
//   bench_bombs <folder>
//
// Prints one line a file: its name and what it claims.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}

void save(const std::string& folder, const char* name, const Bytes& bytes, const char* claim) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::printf("%s\t%zu bytes\t%s\n", name, bytes.size(), claim);
}

// A PNG-style chunk: length, type, data, CRC of type and data (MNG uses the same).
void chunk(Bytes& b, const char* type, const Bytes& data) {
    be32(b, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = b.size();
    put(b, type);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, static_cast<std::uint32_t>(
                crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
}

// `row` repeated `count` times, deflated (zlib format).
Bytes deflateRepeated(const Bytes& row, std::uint64_t count) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out(1 << 20);
    Bytes result;
    for (std::uint64_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        z.next_in = last ? nullptr : const_cast<Bytes::value_type*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return result;
}

Bytes mng(std::uint32_t side) {
    Bytes b{0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    be32(header, side);
    be32(header, side);
    for (int i = 0; i < 5; ++i) be32(header, 0);  // ticks, layers, frames, play time, simplicity
    chunk(b, "MHDR", header);
    chunk(b, "MEND", {});
    return b;
}

Bytes png(std::uint32_t w, std::uint32_t h) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    be32(header, w);
    be32(header, h);
    header.insert(header.end(),
                  {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no filter method, no interlace
    chunk(b, "IHDR", header);
    chunk(b, "IDAT", deflateRepeated(Bytes(w + 1, 0), h));
    chunk(b, "IEND", {});
    return b;
}

// A little-endian TIFF of one 8-bit grey strip of deflated zeros.
Bytes tiff(std::uint32_t w, std::uint32_t h) {
    const Bytes data = deflateRepeated(Bytes(w, 0), h);
    Bytes b{'I', 'I', 42, 0};
    le32(b, 8);
    const std::uint16_t entries = 9;
    const std::uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    le16(b, entries);
    const auto entry = [&b](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                            std::uint32_t value) {
        le16(b, tag);
        le16(b, type);
        le32(b, count);
        le32(b, value);
    };
    entry(256, 4, 1, w);       // width
    entry(257, 4, 1, h);       // height
    entry(258, 3, 1, 8);       // bits per sample
    entry(259, 3, 1, 8);       // deflate
    entry(262, 3, 1, 1);       // black is zero
    entry(273, 4, 1, dataAt);  // strip offset
    entry(277, 3, 1, 1);       // one sample a pixel
    entry(278, 4, 1, h);       // one strip
    entry(279, 4, 1, static_cast<std::uint32_t>(data.size()));
    le32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An RLE8 BMP of end-of-line codes only.
Bytes rleBmp(std::uint32_t w, std::uint32_t h) {
    Bytes codes;
    for (std::uint32_t y = 0; y < h; ++y) codes.insert(codes.end(), {0, 0});
    codes.insert(codes.end(), {0, 1});
    Bytes b{'B', 'M'};
    const std::uint32_t offset = 14 + 40 + 8;
    le32(b, offset + static_cast<std::uint32_t>(codes.size()));
    le32(b, 0);
    le32(b, offset);
    le32(b, 40);
    le32(b, w);
    le32(b, h);
    le16(b, 1);
    le16(b, 8);
    le32(b, 1);  // RLE8
    le32(b, static_cast<std::uint32_t>(codes.size()));
    le32(b, 0);
    le32(b, 0);
    le32(b, 2);  // two palette entries
    le32(b, 0);
    le32(b, 0x000000);
    le32(b, 0xffffff);
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A small baseline JPEG whose frame header then claims w × h.
Bytes jpeg(std::uint16_t w, std::uint16_t h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::uint8_t row[16] = {};
    JSAMPROW rows[1] = {row};
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    Bytes b(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xff && b[i + 1] == 0xc0) {  // SOF0: length, precision, height, width
            b[i + 5] = static_cast<std::uint8_t>(h >> 8);
            b[i + 6] = static_cast<std::uint8_t>(h);
            b[i + 7] = static_cast<std::uint8_t>(w >> 8);
            b[i + 8] = static_cast<std::uint8_t>(w);
            break;
        }
    }
    return b;
}

// A GIF of a w x h screen (with a 2-entry global map, or none) whose only frame, 1 x 1
// at 0, 0 (with a 256-entry local map, or none), is cut short after its clear code;
// comment blocks of `padding` bytes come first, so that the file is as large as the
// screen's pixels are many.
Bytes cutGif(std::uint16_t w, std::uint16_t h, bool global, bool local, std::size_t padding) {
    Bytes b;
    put(b, "GIF89a");
    le16(b, w);
    le16(b, h);
    if (global) {
        b.insert(b.end(), {0x80, 0, 0});
        b.insert(b.end(), {0, 0, 0, 255, 255, 255});
    } else {
        b.insert(b.end(), {0, 0, 0});
    }
    b.insert(b.end(), {0x21, 0xfe});  // a comment
    for (std::size_t left = padding; left > 0;) {
        const std::size_t block = left < 255 ? left : 255;
        b.push_back(static_cast<std::uint8_t>(block));
        b.insert(b.end(), block, 'x');
        left -= block;
    }
    b.push_back(0);
    b.push_back(0x2c);
    le16(b, 0);
    le16(b, 0);
    le16(b, 1);
    le16(b, 1);
    b.push_back(local ? 0x87 : 0);
    for (int i = 0; local && i < 256; ++i) b.insert(b.end(), {1, static_cast<std::uint8_t>(i), 2});
    b.insert(b.end(), {8, 2, 0x00, 0x01});  // 9-bit codes: clear, then the file ends
    return b;
}

// An animated WebP of a w x h canvas with an unknown chunk of `padding` bytes, whose
// first frame, 1 x 1 lossless, is damaged.
Bytes damagedWebpAnimation(std::uint32_t w, std::uint32_t h, std::size_t padding) {
    const auto riffChunk = [](Bytes& b, const char* type, const Bytes& data) {
        put(b, type);
        le32(b, static_cast<std::uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        if (data.size() % 2) b.push_back(0);
    };
    const auto le24 = [](Bytes& b, std::uint32_t v) {
        le16(b, v & 0xffff);
        b.push_back(static_cast<std::uint8_t>(v >> 16));
    };
    Bytes header{0x02, 0, 0, 0};  // animation
    le24(header, w - 1);
    le24(header, h - 1);
    Bytes anim;
    le32(anim, 0xff336699);  // the background
    le16(anim, 0);
    // VP8L, 1 x 1: the signature, 14 bits each of width - 1 and height - 1, then bits
    // that no decoder takes: a colour-indexing transform of 256 colours whose own
    // picture's codes are all ones.
    Bytes lossless{0x2f, 0, 0, 0, 0};
    lossless.insert(lossless.end(), 24, 0xff);
    Bytes frame;
    le24(frame, 0);
    le24(frame, 0);
    le24(frame, 0);
    le24(frame, 0);
    le24(frame, 100);
    frame.push_back(0x02);  // no blending
    riffChunk(frame, "VP8L", lossless);
    Bytes body;
    put(body, "WEBP");
    riffChunk(body, "VP8X", header);
    riffChunk(body, "ANIM", anim);
    riffChunk(body, "PADD", Bytes(padding, 0));
    riffChunk(body, "ANMF", frame);
    Bytes b;
    put(b, "RIFF");
    le32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A GIF whose w x h frame covers its screen, its data the first half of the densest LZW
// codes of a flat picture (2-bit codes; each code the string the table is about to
// take, then the longest one again and again), after comment blocks of `padding` bytes.
Bytes halfDenseGif(std::uint16_t w, std::uint16_t h, std::size_t padding) {
    Bytes lzw;
    std::uint32_t bits = 0;
    int held = 0;
    int next = 6, width = 3, limit = 8;  // the decoder's next code, code width and its limit
    const auto code = [&](int c) {
        bits |= static_cast<std::uint32_t>(c) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            lzw.push_back(static_cast<std::uint8_t>(bits));
        if (next < 4097 && ++next > limit && width < 12) limit <<= 1, ++width;
        if (c == 4) next = 6, width = 3, limit = 8;
    };
    code(4);  // clear
    code(0);
    std::uint64_t left = std::uint64_t{w} * h - 1;
    while (left > 0) {
        int c = next - 1 < 4095 ? next - 1 : 4095;
        if (static_cast<std::uint64_t>(c - 4) > left) c = left >= 2 ? static_cast<int>(left) + 4 : 0;
        code(c);
        left -= c < 6 ? 1 : static_cast<std::uint64_t>(c - 4);
    }
    lzw.resize(lzw.size() / 2);
    Bytes b;
    put(b, "GIF89a");
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {0x81, 0, 0});  // a global map of four entries
    b.insert(b.end(), 12, 0);
    const auto blocks = [&b](const Bytes& data) {
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = data.size() - at < 255 ? data.size() - at : 255;
            b.push_back(static_cast<std::uint8_t>(n));
            b.insert(b.end(), data.begin() + static_cast<long>(at),
                     data.begin() + static_cast<long>(at + n));
        }
    };
    b.insert(b.end(), {0x21, 0xfe});  // a comment
    blocks(Bytes(padding, 'x'));
    b.push_back(0);
    b.push_back(0x2c);
    le16(b, 0);
    le16(b, 0);
    le16(b, w);
    le16(b, h);
    b.push_back(0);
    b.push_back(2);
    blocks(lzw);
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `count` zero bytes, deflated (zlib format), the stream then cut before its last
// `cut` bytes.
Bytes deflatedZerosCut(std::uint64_t count, std::size_t cut) {
    const std::uint64_t block = std::uint64_t{1} << 20;
    Bytes z = deflateRepeated(Bytes(block, 0), count / block);
    z.resize(z.size() > cut ? z.size() - cut : 0);
    return z;
}

// A PNG of w × h (colour type 0 grey or 2 RGB, 8 bits, Adam7 or not) whose one IDAT
// chunk holds a deflate stream of `zeros` zero bytes cut short: all the data the file
// holds, far less than its picture needs.
Bytes pngCutStream(std::uint32_t w, std::uint32_t h, std::uint8_t colourType, bool adam7,
                   std::uint64_t zeros) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    be32(header, w);
    be32(header, h);
    header.insert(header.end(), {8, colourType, 0, 0, static_cast<std::uint8_t>(adam7 ? 1 : 0)});
    chunk(b, "IHDR", header);
    chunk(b, "IDAT", deflatedZerosCut(zeros, 8));
    chunk(b, "IEND", {});
    return b;
}

// The segment of JPEG marker FF `marker` with `data`.
void jpegSegment(Bytes& b, std::uint8_t marker, const Bytes& data) {
    b.insert(b.end(), {0xff, marker, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                       static_cast<std::uint8_t>(data.size() + 2)});
    b.insert(b.end(), data.begin(), data.end());
}

// Entropy-coded data, most significant bit first, 0xff stuffed, the last byte padded
// with ones.
struct JpegBits {
    Bytes out;
    std::uint32_t bits = 0;
    int held = 0;
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++held == 8) flush();
        }
    }
    void flush() {
        out.push_back(static_cast<std::uint8_t>(bits));
        if (out.back() == 0xff) out.push_back(0);
        bits = 0;
        held = 0;
    }
    Bytes done() {
        if (held > 0) put(0xff, 8 - held);
        return out;
    }
};

// A progressive grey JPEG of side × side: its DC scan (every difference 0, one bit a
// block), then `acScans` identical scans of coefficients 1 ... 63 made of end-of-band
// runs, and EOI when `ended`.
Bytes progressiveGrey(std::uint16_t side, int acScans, bool ended) {
    Bytes b{0xff, 0xd8};
    Bytes quant{0};
    quant.resize(65, 1);
    jpegSegment(b, 0xdb, quant);
    jpegSegment(
        b, 0xc2,
        {8, static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side),
         static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side), 1, 1, 0x11, 0});
    // DC: one code of one bit, category 0. AC: EOB0 ... EOB14 (a run of 2^n blocks
    // plus n bits), code n of four bits.
    Bytes dc{0x00, 1};
    dc.resize(17, 0);
    dc.push_back(0);
    jpegSegment(b, 0xc4, dc);
    Bytes ac{0x10, 0, 0, 0, 15};
    ac.resize(17, 0);
    for (std::uint8_t n = 0; n <= 14; ++n) ac.push_back(static_cast<std::uint8_t>(n << 4));
    jpegSegment(b, 0xc4, ac);
    const std::uint64_t blocks = std::uint64_t{(side + 7u) / 8u} * ((side + 7u) / 8u);
    jpegSegment(b, 0xda, {1, 1, 0x00, 0, 0, 0});
    b.insert(b.end(), blocks / 8, 0);
    if (blocks % 8) b.push_back(static_cast<std::uint8_t>(0xff >> (blocks % 8)));
    JpegBits runs;
    for (std::uint64_t left = blocks; left > 0;) {
        const auto run = static_cast<std::uint32_t>(left < 32767 ? left : 32767);
        int n = 0;
        while (run >> (n + 1)) ++n;
        runs.put(static_cast<std::uint32_t>(n), 4);
        runs.put(run - (1u << n), n);
        left -= run;
    }
    const Bytes acData = runs.done();
    for (int i = 0; i < acScans; ++i) {
        jpegSegment(b, 0xda, {1, 1, 0x00, 1, 63, 0});
        b.insert(b.end(), acData.begin(), acData.end());
    }
    if (ended) b.insert(b.end(), {0xff, 0xd9});
    return b;
}

// A little-endian CCITT Group 4 TIFF of `side` × `side` white pixels in strips of 64
// rows, each strip padded to `padded` bytes: in Group 4 a white row under a white row
// is one bit (vertical mode, no offset), and a strip ends with two end-of-line codes.
// The last strip is damaged: it starts with an extension code, which the decoder does
// not read.
Bytes ccittWhiteDamaged(std::uint32_t side, std::uint32_t padded) {
    constexpr std::uint32_t kRows = 64;
    const std::uint32_t strips = (side + kRows - 1) / kRows;
    const std::uint16_t entries = 10;
    const std::uint32_t arrays = 8 + 2 + entries * 12 + 4;  // offsets, then byte counts
    const std::uint32_t dataAt = arrays + 8 * strips;
    Bytes b{'I', 'I', 42, 0};
    le32(b, 8);
    le16(b, entries);
    const auto entry = [&b](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                            std::uint32_t value) {
        le16(b, tag);
        le16(b, type);
        le32(b, count);
        le32(b, value);
    };
    entry(256, 4, 1, side);                      // width
    entry(257, 4, 1, side);                      // height
    entry(258, 3, 1, 1);                         // bits per sample
    entry(259, 3, 1, 4);                         // CCITT Group 4
    entry(262, 3, 1, 0);                         // white is zero
    entry(273, 4, strips, arrays);               // strip offsets
    entry(277, 3, 1, 1);                         // one sample a pixel
    entry(278, 4, 1, kRows);                     // rows per strip
    entry(279, 4, strips, arrays + 4 * strips);  // strip byte counts
    entry(293, 4, 1, 0);                         // Group 4 options
    le32(b, 0);
    for (std::uint32_t i = 0; i < strips; ++i) le32(b, dataAt + i * padded);
    for (std::uint32_t i = 0; i < strips; ++i) le32(b, padded);
    for (std::uint32_t i = 0; i < strips; ++i) {
        Bytes strip;
        const std::uint32_t rows = std::min(kRows, side - i * kRows);
        if (i + 1 < strips) {
            strip.assign((rows + 7) / 8, 0xff);  // a 1 bit a row; the last byte's spare bits
            if (rows % 8) strip.back() = static_cast<std::uint8_t>(0xff << (8 - rows % 8));
            strip.insert(strip.end(), {0x00, 0x10, 0x01});  // end of facsimile block
        } else {
            strip.assign(8, 0x02);  // 0000001: an extension code, again and again
        }
        strip.resize(padded, 0);
        b.insert(b.end(), strip.begin(), strip.end());
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bombs <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    save(dir, "no-frame-65535.mng", mng(65535), "MNG header 65535 x 65535, no frame");
    save(dir, "no-frame-30000.mng", mng(30000), "MNG header 30000 x 30000, no frame");
    save(dir, "no-frame-100.mng", mng(100), "MNG header 100 x 100, no frame");
    save(dir, "wide-deflate.tif", tiff(1'000'000, 1000), "TIFF 1,000,000 x 1000 of deflated zeros");
    save(dir, "tall-deflate.tif", tiff(1000, 1'000'000), "TIFF 1000 x 1,000,000 of deflated zeros");
    save(dir, "rle-eol.bmp", rleBmp(32767, 1'000'000),
         "RLE BMP 32767 x 1,000,000 of end-of-line codes");
    save(dir, "wide.png", png(40000, 10000), "PNG 40000 x 10000 of deflated zeros");
    save(dir, "claims-32767.jpg", jpeg(32767, 32767),
         "JPEG frame header 32767 x 32767 over 16 x 16 data");
    save(dir, "claims-32767.xbm",
         text("#define b_width 32767\n#define b_height 32767\nstatic char b_bits[] = {\n0x00 };\n"),
         "XBM 32767 x 32767 with one byte of bits");
    save(dir, "claims-32767.pgm", text("P5 32767 32767 255\n\x01\x02"),
         "PGM 32767 x 32767 with two samples");
    save(dir, "cut-rgb-32767.gif", cutGif(32767, 32767, false, true, 263'000),
         "GIF screen 32767 x 32767, a 256-colour local map, a 1 x 1 frame cut short, padded");
    save(dir, "cut-global-32767.gif", cutGif(32767, 32767, true, false, 263'000),
         "GIF screen 32767 x 32767, a global map, a 1 x 1 frame cut short, padded");
    save(dir, "damaged-frame-16383.webp", damagedWebpAnimation(16383, 16383, 197'000),
         "animated WebP canvas 16383 x 16383, a padding chunk, a damaged 1 x 1 frame");
    save(dir, "half-dense-32767.gif", halfDenseGif(32767, 32767, 100'000),
         "GIF frame 32767 x 32767, half of its densest LZW data, padded");
    save(dir, "cut-stream-32767.png", pngCutStream(32767, 32767, 2, false, 810'000'000),
         "PNG 32767 x 32767 RGB, its deflate stream cut");
    save(dir, "cut-adam7-32767.png", pngCutStream(32767, 32767, 0, true, 271'000'000),
         "PNG 32767 x 32767 grey Adam7, its deflate stream cut");
    save(dir, "cut-adam7-16383.png", pngCutStream(16383, 16383, 2, true, 204'000'000),
         "PNG 16383 x 16383 RGB Adam7, its deflate stream cut");
    save(dir, "dc-scan-only-32767.jpg", progressiveGrey(32767, 0, false),
         "progressive JPEG 32767 x 32767 grey: a DC scan of every block, then the file ends");
    save(dir, "eob-scans-4000.jpg", progressiveGrey(4000, 7000, true),
         "progressive JPEG 4000 x 4000 grey: 7000 identical AC scans of end-of-band runs");
    save(dir, "soi-only.jpg", Bytes{0xff, 0xd8}, "the JPEG start-of-image marker alone");
    save(dir, "ccitt-damaged-32767.tif", ccittWhiteDamaged(32767, 740),
         "CCITT G4 TIFF 32767 x 32767, padded, one strip damaged");
    return 0;
}
