/*
 * Recognises a format from a file's first bytes alone, keeping no state and copying nothing: the
 * bytes are viewed as text and compared. Fixed signatures go through startsWith, and the two
 * formats told by brand share hasBrand's walk over the file-type box. SVG has no fixed signature,
 * so its test skips the prolog until a DOCTYPE or an element decides. A head too short to decide
 * gives false, not an error.
 */
#include "core/pictures/readers/unread_formats.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace morvane {
namespace {

using namespace std::string_view_literals;

std::string_view textOf(std::span<const std::uint8_t> head) {
    return {reinterpret_cast<const char*>(head.data()), head.size()};
}

bool startsWith(std::span<const std::uint8_t> head, std::string_view bytes) {
    return textOf(head).starts_with(bytes);
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when `text` at `at` holds `word` followed by white space, '>', '/' or ':' (an
// element or DOCTYPE name that is `word` itself, not its start).
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
    // The >= demands a byte after the word, so text that ends right after "<svg" gives false and
    // the read of next stays in range.
    if (at + word.size() >= text.size() || text.substr(at, word.size()) != word) return false;
    const char next = text[at + word.size()];
    return isXmlSpace(next) || next == '>' || next == '/' || next == ':';
}

// An ISO base media file's file-type box ("ftyp") names one of `brands` as its major
// brand or among its compatible ones (within `head`).
bool hasBrand(std::span<const std::uint8_t> head, std::span<const std::string_view> brands) {
    const std::string_view text = textOf(head);
    if (text.size() < 12 || text.substr(4, 4) != "ftyp") return false;
    // The size is big-endian; bytes are widened before the shift because 0x80 << 24 would not fit
    // in a 32-bit int.
    const std::size_t box = std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 |
                            std::size_t{head[2]} << 8 | head[3];
    const std::size_t end = std::min(box, text.size());
    // A 24-byte box has its major brand at 8 and compatible brands at 16 and 20; bytes 12 to 15
    // are no brand and must not be compared.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the version skipped
        for (const std::string_view brand : brands)
            if (text.substr(at, 4) == brand) return true;
    }
    return false;
}

}  // namespace

bool looksLikeSvg(std::span<const std::uint8_t> head) {
    std::string_view text = textOf(head);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && isXmlSpace(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        // The DOCTYPE's name settles the answer; the root element after it is not looked at.
        if (rest.starts_with("<!DOCTYPE")) {
            const std::size_t name = rest.find_first_not_of(" \t\r\n", 9);
            return name != std::string_view::npos && wordAt(rest, name, "svg");
        }
        // A processing instruction (the XML declaration) or a comment is passed over.
        const std::string_view end = rest.starts_with("<?")     ? "?>"
                                     : rest.starts_with("<!--") ? "-->"
                                                                : "";
        // Also ends the loop when the text runs out: rest is then empty and wordAt gives false.
        if (end.empty()) return wordAt(rest, 0, "<svg");
        const std::size_t close = rest.find(end);
        if (close == std::string_view::npos) return false;
        at += close + end.size();
    }
}

bool looksLikePdf(std::span<const std::uint8_t> head) { return startsWith(head, "%PDF-"); }

bool looksLikePostScript(std::span<const std::uint8_t> head) {
    return startsWith(head, "%!PS") || startsWith(head, "\xC5\xD0\xD3\xC6");
}

bool looksLikeAvif(std::span<const std::uint8_t> head) {
    static constexpr std::string_view kBrands[] = {"avif", "avis"};
    return hasBrand(head, kBrands);
}

// Brands listing both "mif1" and "avif" satisfy this test and looksLikeAvif, so the order of
// asking matters.
bool looksLikeHeif(std::span<const std::uint8_t> head) {
    static constexpr std::string_view kBrands[] = {"heic", "heix", "hevc", "hevx",
                                                   "heim", "heis", "mif1", "msf1"};
    return hasBrand(head, kBrands);
}

bool looksLikeJpeg2000(std::span<const std::uint8_t> head) {
    // The sv suffix keeps the literal's full length; read as a C string it would end at the first
    // zero byte, and the empty prefix would match every file.
    return startsWith(head, "\0\0\0\x0CjP  \r\n\x87\n"sv) || startsWith(head, "\xFF\x4F\xFF\x51");
}

bool looksLikeJpegXl(std::span<const std::uint8_t> head) {
    return startsWith(head, "\0\0\0\x0CJXL \r\n\x87\n"sv) || startsWith(head, "\xFF\x0A");
}

bool looksLikePsd(std::span<const std::uint8_t> head) {
    return startsWith(head, "8BPS\0\1"sv) || startsWith(head, "8BPS\0\2"sv);
}

bool looksLikeOpenExr(std::span<const std::uint8_t> head) {
    return startsWith(head, "\x76\x2F\x31\x01");
}

}  // namespace morvane
