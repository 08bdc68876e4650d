#include "core/pictures/readers/xbm_reader.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/text_scan.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

// Of a longer name only its end is kept: that is all that is looked at.
constexpr std::size_t kNameTail = 64;

bool isNameStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(int c) { return isNameStart(c) || isDigit(c); }
// Writers name the picture after its file, keeping some of the characters of file names
// that C does not take in names: Ghostscript's icons define gs.t.bm_width and
// gs.t.bm_bits, others my-icon_width for my-icon.xbm.
bool isWrittenNameChar(int c) { return isNameChar(c) || c == '.' || c == '-'; }

// True when `a` becomes `b` by changing, removing or adding one character.
bool oneEditApart(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t front = 0;
    while (front < a.size() && a[front] == b[front]) ++front;
    if (a.size() == b.size()) return front < a.size() && a.substr(front + 1) == b.substr(front + 1);
    return a.substr(front) == b.substr(front + 1);
}

class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_fd(fd), m_name(name), m_in(fd, name) {}
    Picture decode();

private:
    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    [[noreturn]] void damaged(const std::string& reason) const {
        fail("damaged XBM file: " + reason);
    }
    [[noreturn]] void endsEarly() const { fail("truncated: the file ends before the bits array"); }
    // Skips white space and comments.
    void skipSpace();
    // Skips the /* comment */ that starts here.
    void skipComment();
    // Skips spaces and tabs (within a line).
    void skipBlanks();
    void skipLine();
    // A name as writers write them (a C name, or one with isWrittenNameChar's
    // characters); its last kNameTail characters; empty when none starts here.
    std::string readName();
    // A number standing alone, read as C reads it (0x... hexadecimal, 0... octal, else
    // decimal), saturated; false when there is none here.
    bool readNumber(std::uint64_t* value);
    void readDirective();
    void expect(char c, const char* where);
    void readValues(StoredPixels& pixels, bool words);

    int m_fd;
    const std::string& m_name;
    ByteStream m_in;
    std::int64_t m_width = -1;  // -1 until defined
    std::int64_t m_height = -1;
};

void Decoder::skipSpace() {
    for (;;) {
        const int c = m_in.peek();
        if (isSpace(c)) {
            m_in.get();
        } else if (c == '/' && m_in.peek(1) == '*') {
            skipComment();
        } else if (c == '/' && m_in.peek(1) == '/') {
            skipLine();
        } else {
            return;
        }
    }
}

void Decoder::skipComment() {
    m_in.get();
    m_in.get();
    while (m_in.peek() >= 0 && !(m_in.peek() == '*' && m_in.peek(1) == '/')) m_in.get();
    m_in.get();
    m_in.get();
}

void Decoder::skipBlanks() {
    while (m_in.peek() == ' ' || m_in.peek() == '\t') m_in.get();
}

void Decoder::skipLine() {
    while (m_in.peek() >= 0 && m_in.peek() != '\n') m_in.get();
}

std::string Decoder::readName() {
    std::string name;
    if (!isNameStart(m_in.peek())) return name;
    while (isWrittenNameChar(m_in.peek())) {
        name += static_cast<char>(m_in.get());
        if (name.size() > 2 * kNameTail) name.erase(0, kNameTail);
    }
    return name;
}

bool Decoder::readNumber(std::uint64_t* value) {
    std::uint64_t v = 0;
    if (!isDigit(m_in.peek())) return false;
    if (m_in.peek() == '0' && (m_in.peek(1) == 'x' || m_in.peek(1) == 'X')) {
        m_in.get();
        m_in.get();
        if (hexValue(m_in.peek()) < 0) return false;
        while (hexValue(m_in.peek()) >= 0) {
            const auto d = static_cast<std::uint64_t>(hexValue(m_in.get()));
            v = v > (kSaturatedNumber >> 4) ? kSaturatedNumber : v << 4 | d;
        }
    } else if (m_in.peek() == '0') {
        // A leading 0 makes the number octal, as in C: 010 is 8, and 09 no number.
        while (isDigit(m_in.peek())) {
            const int c = m_in.get();
            if (c > '7') return false;
            const auto d = static_cast<std::uint64_t>(c - '0');
            v = v > (kSaturatedNumber >> 3) ? kSaturatedNumber : v << 3 | d;
        }
    } else {
        v = readDecimal(m_in);
    }
    *value = v;
    return !isNameChar(m_in.peek());
}

// A line that starts with '#': the sides are taken from "#define <name>_width W" and
// "#define <name>_height H"; other definitions are passed over. An X bitmap holds no
// other directive: one is a damaged definition.
void Decoder::readDirective() {
    m_in.get();
    skipBlanks();
    const std::string directive = readName();
    if (directive != "define") {
        if (m_in.peek() < 0) endsEarly();
        damaged(concat("'#", directive, "' where a #define is expected"));
    }
    skipBlanks();
    const std::string name = readName();
    const auto endsWith = [&name](const char* side) {
        const std::string suffix = std::string("_") + side;
        return name == side || (name.size() > suffix.size() && name.ends_with(suffix));
    };
    std::int64_t* side = endsWith("width") ? &m_width : endsWith("height") ? &m_height : nullptr;
    if (side) {
        skipBlanks();
        std::uint64_t value = 0;
        if (m_in.peek() < 0) endsEarly();
        if (!readNumber(&value)) damaged(concat("the value of ", name, " is not a number"));
        *side = static_cast<std::int64_t>(value);
        // Only comments may follow the value on its line.
        for (;;) {
            skipBlanks();
            const int c = m_in.peek();
            if (c == '/' && m_in.peek(1) == '*') {
                skipComment();
                continue;
            }
            if (c < 0 || c == '\n' || c == '\r' || (c == '/' && m_in.peek(1) == '/')) break;
            damaged(concat("the value of ", name, " is not a number"));
        }
    }
    skipLine();
}

void Decoder::expect(char c, const char* where) {
    skipSpace();
    const int got = m_in.get();
    if (got < 0) endsEarly();
    if (got != c) damaged(concat("'", std::string(1, c), "' expected ", where));
}

void Decoder::readValues(StoredPixels& pixels, bool words) {
    const int bits = words ? 16 : 8;
    const auto w = static_cast<std::size_t>(pixels.width());
    const std::size_t perRow =
        (w + static_cast<std::size_t>(bits) - 1) / static_cast<std::size_t>(bits);
    const std::uint64_t count = perRow * static_cast<std::uint64_t>(pixels.height());
    const std::uint64_t maximum = words ? 0xffff : 0xff;
    for (std::uint64_t i = 0;; ++i) {
        skipSpace();
        if (m_in.peek() < 0)
            fail(concat("truncated: the file ends after ", std::min(i, count), " of ", count,
                        " values"));
        if (m_in.peek() == '}') {
            // A comma may follow the last value.
            if (i < count) fail(concat("truncated: ", i, " of ", count, " values before '}'"));
            m_in.get();
            return;
        }
        if (i == count)
            damaged(concat("more values than a ", w, " × ", pixels.height(), " picture needs (",
                           count, ")"));
        std::uint64_t v = 0;
        if (!readNumber(&v)) {
            if (m_in.peek() < 0)
                fail(concat("truncated: the file ends after ", std::min(i, count), " of ", count,
                            " values"));
            damaged(concat("value ", i + 1, " is not a number"));
        }
        if (v > maximum)
            damaged(concat("value ", i + 1, " (", v, ") does not fit in ", bits, " bits"));
        std::uint8_t* out = pixels.row(static_cast<int>(i / perRow));
        const std::size_t x0 =
            static_cast<std::size_t>(i % perRow) * static_cast<std::size_t>(bits);
        for (std::size_t k = 0; k < static_cast<std::size_t>(bits) && x0 + k < w; ++k)
            out[x0 + k] = (v >> k) & 1 ? 0 : 255;
        skipSpace();
        const int c = m_in.get();
        if (c == '}') {
            if (i + 1 < count)
                fail(concat("truncated: ", i + 1, " of ", count, " values before '}'"));
            return;
        }
        if (c < 0 && i + 1 >= count) fail("truncated: no '}' after the values");
        if (c < 0) fail(concat("truncated: the file ends after ", i + 1, " of ", count, " values"));
        if (c != ',') damaged(concat("',' or '}' expected after value ", i + 1));
    }
}

Picture Decoder::decode() {
    const std::uint64_t size = regularFileSize(m_fd, m_name);

    // The definitions, then the declaration of the array up to its '['.
    bool isChar = false;
    bool isShort = false;
    for (;;) {
        skipSpace();
        const int c = m_in.peek();
        if (c < 0) endsEarly();
        if (c == '#') {
            readDirective();
            continue;
        }
        if (c == '[') break;
        const std::string word = readName();
        if (word.empty()) damaged("no bits array after the definitions");
        isChar = isChar || word == "char";
        isShort = isShort || word == "short";
    }
    m_in.get();
    if (m_width < 0) damaged("no width defined");
    if (m_height < 0) damaged("no height defined");
    if (m_width == 0 || m_height == 0) damaged(concat("picture size ", m_width, " × ", m_height));
    checkSides(m_name, m_width, m_height);
    if (isChar == isShort) damaged("the bits array is neither char nor short");

    skipSpace();
    std::uint64_t declared = 0;
    if (isDigit(m_in.peek()) && !readNumber(&declared))
        damaged("the size of the bits array is not a number");
    expect(']', "after '[' in the bits array declaration");
    expect('=', "after the bits array declaration");
    expect('{', "before the values of the bits array");

    // Each value takes at least one character, and a ',' or the '}' after it.
    const std::uint64_t bits = isShort ? 16 : 8;
    const std::uint64_t count = (static_cast<std::uint64_t>(m_width) + bits - 1) / bits *
                                static_cast<std::uint64_t>(m_height);
    const std::uint64_t left = size > m_in.offset() ? size - m_in.offset() : 0;
    if (left < 2 * count)
        fail(concat("truncated: ", left, " bytes of text cannot hold ", count, " values"));

    StoredPixels pixels(m_name, static_cast<int>(m_width), static_cast<int>(m_height),
                        StoredPixels::Grey);
    readValues(pixels, isShort);
    // The declaration ends; anything may follow it.
    skipSpace();
    const int end = m_in.get();
    if (end < 0) fail("truncated: no ';' after the values");
    if (end != ';') damaged("';' expected after the values of the bits array");
    return std::move(pixels).toPicture();
}

}  // namespace

bool looksLikeXbm(std::span<const std::uint8_t> head) {
    std::size_t i = 0;
    while (i < head.size()) {
        if (isSpace(head[i])) {
            ++i;
        } else if (head[i] == '/' && i + 1 < head.size() && head[i + 1] == '*') {
            std::size_t end = i + 2;
            while (end + 1 < head.size() && !(head[end] == '*' && head[end + 1] == '/')) ++end;
            if (end + 1 >= head.size()) return false;
            i = end + 2;
        } else {
            break;
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(head.data()) + i, head.size() - i);
    constexpr std::string_view kDefine = "#define";
    if (text.starts_with(kDefine)) return true;
    // A damaged definition: a directive that names a side, or a first word one byte away
    // from "#define" (a byte changed, missing or added) followed by a blank.
    const std::string_view line = text.substr(0, text.find('\n'));
    if (line.starts_with('#') && (line.find("_width") != std::string_view::npos ||
                                  line.find("_height") != std::string_view::npos))
        return true;
    const std::size_t blank = line.find_first_of(" \t");
    return blank != std::string_view::npos && oneEditApart(line.substr(0, blank), kDefine);
}

Picture readXbm(int fd, const std::string& name, const LoadOptions& /*options*/) {
    return Decoder(fd, name).decode();
}

}  // namespace morvane
