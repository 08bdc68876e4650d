#pragma once

// The signatures of picture formats the core recognises but does not read, so that a
// file of one is refused by its format's name (reader_table.h) rather than as no
// picture at all.

#include <cstdint>
#include <span>

namespace morvane {

// An SVG document: after a byte-order mark, white space, an XML declaration, comments
// and a document type declaration, an <svg> element (or its DOCTYPE says svg).
bool looksLikeSvg(std::span<const std::uint8_t> head);
// "%PDF-".
bool looksLikePdf(std::span<const std::uint8_t> head);
// "%!PS" (PostScript and EPS), or the binary header of a DOS EPS file, C5 D0 D3 C6.
bool looksLikePostScript(std::span<const std::uint8_t> head);
// An ISO base media file whose file-type box names AVIF ("avif", "avis") among its
// brands.
bool looksLikeAvif(std::span<const std::uint8_t> head);
// An ISO base media file whose file-type box names HEIF or HEIC ("heic", "heix",
// "hevc", "hevx", "heim", "heis", "mif1", "msf1") among its brands.
bool looksLikeHeif(std::span<const std::uint8_t> head);
// A JP2 signature box, or a JPEG 2000 codestream (FF 4F FF 51).
bool looksLikeJpeg2000(std::span<const std::uint8_t> head);
// A JPEG XL container's signature box, or a JPEG XL codestream (FF 0A).
bool looksLikeJpegXl(std::span<const std::uint8_t> head);
// "8BPS" and version 1 (PSD) or 2 (PSB).
bool looksLikePsd(std::span<const std::uint8_t> head);
// The OpenEXR magic number, 76 2F 31 01.
bool looksLikeOpenExr(std::span<const std::uint8_t> head);

}  // namespace morvane
