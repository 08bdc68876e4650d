#include "core/pictures/readers/xpm_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "core/files/file_read.h"
#include "core/pictures/picture_limits.h"
#include "core/pictures/readers/text_scan.h"
#include "core/pictures/readers/x11_colours.h"
#include "core/pictures/stored_picture.h"

namespace morvane {
namespace {

constexpr char kXpm3[] = "/* XPM */";
constexpr char kXpm2[] = "! XPM2";
constexpr std::size_t kXpm3Length = sizeof kXpm3 - 1;
constexpr std::size_t kXpm2Length = sizeof kXpm2 - 1;
// What every reader of XPM3 looks for: a file that starts so is ours to read or refuse.
constexpr std::size_t kXpm3Recognised = 6;  // "/* XPM"

// The longest values line, and the longest colour line past its code, that is read:
// valid ones are a few dozen characters.
constexpr std::size_t kLongestLine = 4096;

// The keys of a colour line, in the order their colours are taken for the pixels.
constexpr std::array<std::string_view, 5> kKeys = {"c", "g", "g4", "m", "s"};
constexpr std::size_t kSymbolKey = 4;

// Bytes, counted so that no sum or product of claims overflows.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}
std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
               ? std::numeric_limits<std::uint64_t>::max()
               : a * b;
}

// A character of a word of the array's declaration. Names made from file names are not
// always C names ("mini-ball_xpm"): everything but what ends a word counts.
bool isWordChar(int c) { return c >= 0 && !isSpace(c) && std::strchr("*[]={};\"/,", c) == nullptr; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

// Text from the file as a message shows it: printable ASCII as it is, other bytes as
// \xNN, at most 40 characters.
std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string out;
    for (const char c : text.substr(0, kShown)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    if (text.size() > kShown) out += "...";
    return out;
}

// The words of `text` between spaces and tabs.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !isBlank(text[end])) ++end;
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// A number of decimal digits, saturated; false when `word` is not one.
bool parseNumber(std::string_view word, std::uint64_t* value) {
    if (word.empty()) return false;
    std::uint64_t v = 0;
    for (const char c : word) {
        if (!isDigit(c)) return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        v = v > (kSaturatedNumber - d) / 10 ? kSaturatedNumber : v * 10 + d;
    }
    *value = v;
    return true;
}

class Decoder {
public:
    Decoder(int fd, const std::string& name) : m_fd(fd), m_name(name), m_in(fd, name) {}
    Picture decode();

private:
    // What nextString found.
    enum class Next { String, ArrayEnds, FileEnds };

    [[noreturn]] void fail(const std::string& reason) const { throw fileError(m_name, reason); }
    [[noreturn]] void damaged(const std::string& reason) const {
        fail("damaged XPM file: " + reason);
    }
    // Skips white space and C comments (XPM3).
    void skipSpace();
    // A word of the declaration; empty when none starts here.
    std::string readWord();
    void expect(char c, const char* where);
    // The signature, and for XPM3 the declaration of the array up to its '{'.
    void readStart();
    // The next string: its first `keep` characters in m_text, its length in m_length.
    // ArrayEnds at the closing '}' of XPM3, FileEnds where the file ends first (in the
    // middle of a string too).
    Next nextString(std::size_t keep);
    Next nextXpm2Line(std::size_t keep);
    void readValues();
    void checkClaim(std::uint64_t size);
    void readColours();
    Colour colourOf(std::uint64_t index, std::string_view value) const;
    void indexCodes();
    // Where m_byCode holds the colour index of the code at `code`, for codes of 1 or 2
    // characters.
    std::size_t slotOf(const char* code) const;
    // The colour index of the code at `code` (m_cpp characters), or -1.
    std::int64_t indexOf(const char* code) const;
    void readRows(StoredPixels& pixels);
    void readExtensions();
    void readEnd();

    int m_fd;
    const std::string& m_name;
    ByteStream m_in;
    bool m_xpm2 = false;
    bool m_afterString = false;   // XPM3: a string was read, a ',' or '}' comes next
    std::uint64_t m_strings = 0;  // the strings read
    bool m_lineEnded = true;  // XPM2: the last line read ends in '\n', not at the end of the file
    std::string m_text;
    std::uint64_t m_length = 0;

    std::uint64_t m_width = 0;
    std::uint64_t m_height = 0;
    std::uint64_t m_colourCount = 0;
    std::uint64_t m_cpp = 0;  // characters a pixel
    bool m_extensions = false;

    std::string m_codes;  // m_cpp characters a colour, in the order of the colour lines
    std::vector<Colour> m_colours;
    // The colour index of each code: by its bytes for codes of 1 or 2 characters, else
    // the colour indices in the order of their codes.
    std::vector<std::int32_t> m_byCode;
};

void Decoder::skipSpace() {
    for (;;) {
        const int c = m_in.peek();
        if (isSpace(c)) {
            m_in.get();
        } else if (c == '/' && m_in.peek(1) == '*') {
            m_in.get();
            m_in.get();
            while (m_in.peek() >= 0 && !(m_in.peek() == '*' && m_in.peek(1) == '/')) m_in.get();
            m_in.get();
            m_in.get();
        } else if (c == '/' && m_in.peek(1) == '/') {
            while (m_in.peek() >= 0 && m_in.peek() != '\n') m_in.get();
        } else if (c == '/' && m_in.peek(1) < 0) {
            // The file ends where a comment may have begun.
            m_in.get();
        } else {
            return;
        }
    }
}

std::string Decoder::readWord() {
    std::string name;
    // Of a longer name only its start is kept: only "char" is looked for.
    constexpr std::size_t kNameKept = 16;
    while (isWordChar(m_in.peek())) {
        const char c = static_cast<char>(m_in.get());
        if (name.size() < kNameKept) name += c;
    }
    return name;
}

void Decoder::expect(char c, const char* where) {
    skipSpace();
    const int got = m_in.get();
    if (got < 0) fail("truncated: the file ends before the string array");
    if (got != c) damaged(concat("'", std::string(1, c), "' expected ", where));
}

void Decoder::readStart() {
    // A file that ends within a signature is cut short.
    const auto startsWith = [this](const char* text, std::size_t length) {
        for (std::size_t k = 0; k < length; ++k) {
            const int c = m_in.peek(k);
            if (c < 0) fail("truncated: the file ends before the string array");
            if (c != static_cast<unsigned char>(text[k])) return false;
        }
        return true;
    };
    if (startsWith(kXpm2, kXpm2Length)) {
        for (std::size_t k = 0; k < kXpm2Length; ++k) m_in.get();
        m_xpm2 = true;
        if (m_in.peek() == '\r') m_in.get();
        const int c = m_in.get();
        if (c >= 0 && c != '\n') damaged("the line \"! XPM2\" goes on");
        return;
    }
    if (!startsWith(kXpm3, kXpm3Length))
        damaged("the file does not start with /* XPM */ or ! XPM2");
    for (std::size_t k = 0; k < kXpm3Length; ++k) m_in.get();

    // The declaration: "static const char *name[] = {", a form of it, or the older
    // "static char *name = {".
    bool isChar = false;
    bool isPointer = false;
    for (;;) {
        skipSpace();
        const int c = m_in.peek();
        if (c < 0) fail("truncated: the file ends before the string array");
        if (c == '=') break;
        if (c == '{') damaged("'=' expected after the array declaration");
        if (c == '*') {
            m_in.get();
            isPointer = true;
        } else if (c == '[') {
            m_in.get();
            skipSpace();
            while (isDigit(m_in.peek())) m_in.get();
            expect(']', "after '[' in the array declaration");
        } else {
            const std::string word = readWord();
            if (word.empty()) damaged("no string array after /* XPM */");
            isChar = isChar || word == "char";
        }
    }
    m_in.get();
    if (!isChar || !isPointer) damaged("the array is not one of strings (char *)");
    expect('{', "before the strings of the array");
}

Decoder::Next Decoder::nextXpm2Line(std::size_t keep) {
    for (;;) {
        if (m_in.peek() < 0) return Next::FileEnds;
        m_text.clear();
        m_length = 0;
        // Codes may start with '!': comment lines stand only before the values line.
        const bool comment = m_strings == 0 && m_in.peek() == '!';
        int c = m_in.get();
        for (; c >= 0 && c != '\n'; c = m_in.get()) {
            if (m_text.size() < keep) m_text += static_cast<char>(c);
            ++m_length;
        }
        m_lineEnded = c == '\n';
        if (comment) continue;
        ++m_strings;
        // A line may end in CR LF.
        if (m_length > 0 && m_length <= keep && m_text.back() == '\r') {
            m_text.pop_back();
            --m_length;
        }
        return Next::String;
    }
}

Decoder::Next Decoder::nextString(std::size_t keep) {
    if (m_xpm2) return nextXpm2Line(keep);
    skipSpace();
    int c = m_in.peek();
    // Strings are separated by commas, though the X pixmap library and files made for it
    // leave some out.
    if (m_afterString && c == ',') {
        m_in.get();
        skipSpace();
        c = m_in.peek();
    } else if (m_afterString && c >= 0 && c != '}' && c != '"') {
        damaged(concat("',' or '}' expected after string ", m_strings));
    }
    if (c < 0) return Next::FileEnds;
    if (c == '}') return Next::ArrayEnds;
    if (c != '"') damaged(concat("'\"' or '}' expected before string ", m_strings + 1));
    m_in.get();
    m_text.clear();
    m_length = 0;
    for (;;) {
        c = m_in.get();
        if (c < 0) return Next::FileEnds;
        if (c == '"') break;
        if (c == '\n') damaged(concat("string ", m_strings + 1, " does not end on its line"));
        if (m_text.size() < keep) m_text += static_cast<char>(c);
        ++m_length;
    }
    m_afterString = true;
    ++m_strings;
    return Next::String;
}

void Decoder::readValues() {
    const Next next = nextString(kLongestLine);
    if (next == Next::FileEnds) fail("truncated: the file ends before the values line");
    if (next == Next::ArrayEnds) damaged("no values line");
    if (m_length > kLongestLine) damaged("the values line is too long");
    if (!m_lineEnded) fail("truncated: the file ends in the values line");
    const std::vector<std::string_view> words = wordsOf(m_text);
    static constexpr const char* kFields[] = {"width", "height", "number of colours",
                                              "number of characters a pixel"};
    std::uint64_t values[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i >= words.size()) damaged(concat("the values line gives no ", kFields[i]));
        if (!parseNumber(words[i], &values[i]))
            damaged(concat("the ", kFields[i], " in the values line is not a number"));
    }
    m_width = values[0];
    m_height = values[1];
    m_colourCount = values[2];
    std::size_t at = 4;
    std::uint64_t hotX = 0;
    std::uint64_t hotY = 0;
    const bool hotSpot = at < words.size() && parseNumber(words[at], &hotX);
    if (hotSpot) {
        if (at + 1 >= words.size() || !parseNumber(words[at + 1], &hotY))
            damaged("the hot spot in the values line has no y");
        at += 2;
    }
    if (at < words.size() && words[at] == "XPMEXT") {
        m_extensions = true;
        ++at;
    }
    if (at < words.size())
        damaged(
            concat("'", shown(words[at]), "' in the values line is neither a hot spot nor XPMEXT"));

    if (m_width == 0 || m_height == 0) damaged(concat("picture size ", m_width, " × ", m_height));
    checkSides(m_name, static_cast<std::int64_t>(m_width), static_cast<std::int64_t>(m_height));
    if (m_colourCount == 0) damaged("no colours");
    if (values[3] == 0) damaged("0 characters a pixel");
    if (hotSpot && (hotX >= m_width || hotY >= m_height))
        damaged(concat("the hot spot (", hotX, ", ", hotY, ") lies outside the ", m_width, " × ",
                       m_height, " picture"));
    m_cpp = values[3];
}

// Each colour line holds its code, a space, a key, a space and a colour; each row its
// codes: a file too small for them is refused before anything is allocated for them.
void Decoder::checkClaim(std::uint64_t size) {
    const std::uint64_t colourBytes = multiply(m_colourCount, add(m_cpp, 4));
    const std::uint64_t rowBytes = multiply(multiply(m_width, m_height), m_cpp);
    const std::uint64_t left = size > m_in.offset() ? size - m_in.offset() : 0;
    if (left < add(colourBytes, rowBytes))
        fail(concat("truncated: ", left, " bytes of text cannot hold ", m_colourCount,
                    " colours and ", m_width, " × ", m_height, " pixels of ", m_cpp,
                    " characters"));
}

Colour Decoder::colourOf(std::uint64_t index, std::string_view value) const {
    if (equalsIgnoringCase(value, "none")) return makeColour(0, 0, 0);
    if (value[0] == '#') {
        const std::string_view digits = value.substr(1);
        const std::size_t n = digits.size() / 3;
        const bool valid =
            (n == 1 || n == 2 || n == 3 || n == 4) && digits.size() == 3 * n &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return hexValue(c) >= 0; });
        if (!valid) damaged(concat("colour ", index, ": '", shown(value), "' is not a colour"));
        const unsigned max = (1u << (4 * n)) - 1;
        int channels[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            unsigned v = 0;
            for (std::size_t d = 0; d < n; ++d)
                v = v << 4 | static_cast<unsigned>(hexValue(digits[k * n + d]));
            channels[k] = scaleToByte(v, max);
        }
        return makeColour(channels[0], channels[1], channels[2]);
    }
    const Colour named = x11Colour(value);
    if (named < 0) damaged(concat("colour ", index, ": unknown colour name '", shown(value), "'"));
    return named;
}

void Decoder::readColours() {
    const std::uint64_t count = m_colourCount;
    for (std::uint64_t i = 1; i <= count; ++i) {
        const Next next = nextString(m_cpp + kLongestLine);
        if (next == Next::FileEnds)
            fail(concat("truncated: the file ends after ", i - 1, " of ", count, " colours"));
        if (next == Next::ArrayEnds)
            fail(concat("truncated: ", i - 1, " of ", count, " colours before '}'"));
        if (!m_lineEnded) fail(concat("truncated: the file ends in colour ", i));
        if (m_length > m_cpp + kLongestLine) damaged(concat("colour ", i, " is too long"));
        if (m_length < m_cpp) damaged(concat("colour ", i, " is shorter than its code"));
        m_codes.append(m_text, 0, m_cpp);
        const std::string_view rest = std::string_view(m_text).substr(m_cpp);
        if (rest.empty() || !isBlank(rest[0]))
            damaged(concat("colour ", i, ": no space after its code"));

        // Keys and their values; a value may be several words ("light blue").
        std::array<std::string, kKeys.size()> values;
        std::array<bool, kKeys.size()> given = {};
        std::size_t key = kKeys.size();
        for (const std::string_view word : wordsOf(rest)) {
            const auto* found = std::find(kKeys.begin(), kKeys.end(), word);
            if (found != kKeys.end()) {
                if (key < kKeys.size() && values[key].empty())
                    damaged(concat("colour ", i, ": key '", kKeys[key], "' has no value"));
                key = static_cast<std::size_t>(found - kKeys.begin());
                if (given[key]) damaged(concat("colour ", i, ": key '", word, "' is given twice"));
                given[key] = true;
            } else if (key == kKeys.size()) {
                damaged(
                    concat("colour ", i, ": '", shown(word), "' is not a key (c, m, g4, g, s)"));
            } else {
                if (!values[key].empty()) values[key] += ' ';
                values[key] += word;
            }
        }
        if (key == kKeys.size()) damaged(concat("colour ", i, " gives no colour"));
        if (values[key].empty())
            damaged(concat("colour ", i, ": key '", kKeys[key], "' has no value"));

        // Every colour given must be one, though only the first in key order is used.
        Colour colour = -1;
        for (std::size_t k = 0; k < kSymbolKey; ++k) {
            if (!given[k]) continue;
            const Colour c = colourOf(i, values[k]);
            if (colour < 0) colour = c;
        }
        if (colour < 0) damaged(concat("colour ", i, " has only a symbolic name"));
        m_colours.push_back(colour);
    }
}

void Decoder::indexCodes() {
    const auto duplicate = [this](std::size_t a, std::size_t b) {
        damaged(concat("colours ", std::min(a, b) + 1, " and ", std::max(a, b) + 1,
                       " have the same code '",
                       shown(std::string_view(m_codes).substr(a * m_cpp, m_cpp)), "'"));
    };
    const std::size_t count = m_colours.size();
    if (m_cpp <= 2) {
        m_byCode.assign(std::size_t{1} << (8 * m_cpp), -1);
        for (std::size_t i = 0; i < count; ++i) {
            std::int32_t& slot = m_byCode[slotOf(&m_codes[i * m_cpp])];
            if (slot >= 0) duplicate(static_cast<std::size_t>(slot), i);
            slot = static_cast<std::int32_t>(i);
        }
        return;
    }
    m_byCode.resize(count);
    std::iota(m_byCode.begin(), m_byCode.end(), 0);
    const auto codeOf = [this](std::int32_t i) {
        return std::string_view(m_codes).substr(static_cast<std::size_t>(i) * m_cpp, m_cpp);
    };
    std::stable_sort(m_byCode.begin(), m_byCode.end(),
                     [&codeOf](std::int32_t a, std::int32_t b) { return codeOf(a) < codeOf(b); });
    for (std::size_t k = 1; k < count; ++k) {
        if (codeOf(m_byCode[k - 1]) == codeOf(m_byCode[k]))
            duplicate(static_cast<std::size_t>(m_byCode[k - 1]),
                      static_cast<std::size_t>(m_byCode[k]));
    }
}

std::size_t Decoder::slotOf(const char* code) const {
    const auto byte = [code](std::size_t k) {
        return std::size_t{static_cast<unsigned char>(code[k])};
    };
    return m_cpp == 1 ? byte(0) : byte(0) << 8 | byte(1);
}

std::int64_t Decoder::indexOf(const char* code) const {
    if (m_cpp <= 2) return m_byCode[slotOf(code)];
    const std::string_view wanted(code, m_cpp);
    const auto found = std::lower_bound(
        m_byCode.begin(), m_byCode.end(), wanted, [this](std::int32_t i, std::string_view w) {
            return std::string_view(m_codes).substr(static_cast<std::size_t>(i) * m_cpp, m_cpp) < w;
        });
    if (found == m_byCode.end() ||
        std::string_view(m_codes).substr(static_cast<std::size_t>(*found) * m_cpp, m_cpp) != wanted)
        return -1;
    return *found;
}

void Decoder::readRows(StoredPixels& pixels) {
    const std::uint64_t height = m_height;
    const std::size_t width = static_cast<std::size_t>(m_width);
    const std::size_t length = width * m_cpp;
    const bool indexed = pixels.kind() == StoredPixels::Indexed;
    for (std::uint64_t y = 0; y < height; ++y) {
        const Next next = nextString(length + 1);
        if (next == Next::FileEnds)
            fail(concat("truncated: the file ends after ", y, " of ", height, " rows"));
        if (next == Next::ArrayEnds)
            fail(concat("truncated: ", y, " of ", height, " rows before '}'"));
        if (!m_lineEnded && m_length < length)
            fail(concat("truncated: the file ends in row ", y + 1));
        if (m_length != length)
            damaged(concat("row ", y + 1, " holds ", m_length, " characters, not ", length));
        std::uint8_t* out = pixels.row(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x) {
            const char* code = &m_text[x * m_cpp];
            const std::int64_t index = indexOf(code);
            if (index < 0)
                damaged(concat("row ", y + 1, ", pixel ", x + 1, ": no colour has the code '",
                               shown(std::string_view(code, m_cpp)), "'"));
            if (indexed) {
                out[x] = static_cast<std::uint8_t>(index);
            } else {
                putRgb(out + 3 * x, m_colours[static_cast<std::size_t>(index)]);
            }
        }
    }
}

// Extensions are passed over: "XPMEXT <name> [data]" strings, each followed by strings
// of its data, up to "XPMENDEXT".
void Decoder::readExtensions() {
    constexpr std::string_view kExtension = "XPMEXT";
    constexpr std::string_view kEnd = "XPMENDEXT";
    for (bool first = true;; first = false) {
        const Next next = nextString(kEnd.size() + 1);
        if (next == Next::FileEnds) fail("truncated: the file ends before XPMENDEXT");
        if (next == Next::ArrayEnds) fail("truncated: no XPMENDEXT before '}'");
        const std::string_view text(m_text);
        if (text == kEnd) return;
        const bool starts = text.starts_with(kExtension) &&
                            (m_length == kExtension.size() || isBlank(text[kExtension.size()]));
        if (first && !starts) damaged("the extensions do not start with XPMEXT");
    }
}

void Decoder::readEnd() {
    for (;;) {
        const Next next = nextString(1);
        if (next == Next::ArrayEnds) return;
        if (next == Next::FileEnds) {
            if (m_xpm2) return;
            fail("truncated: no '}' after the rows");
        }
        // Empty lines may end an XPM2 file.
        if (!m_xpm2 || m_length > 0) damaged("more strings than the values line calls for");
    }
}

Picture Decoder::decode() {
    const std::uint64_t size = regularFileSize(m_fd, m_name);
    readStart();
    readValues();
    checkClaim(size);
    readColours();
    indexCodes();
    const bool indexed = m_colours.size() <= 256;
    StoredPixels pixels(m_name, static_cast<int>(m_width), static_cast<int>(m_height),
                        indexed ? StoredPixels::Indexed : StoredPixels::Rgb);
    readRows(pixels);
    if (m_extensions) readExtensions();
    readEnd();
    if (!indexed) return std::move(pixels).toPicture();
    Palette palette = {};
    std::copy(m_colours.begin(), m_colours.end(), palette.begin());
    return std::move(pixels).toPicture(palette);
}

}  // namespace

bool looksLikeXpm(std::span<const std::uint8_t> head) {
    const auto startsWith = [head](const char* text, std::size_t length) {
        return head.size() >= length && std::memcmp(head.data(), text, length) == 0;
    };
    if (startsWith(kXpm3, kXpm3Recognised)) return true;
    return startsWith(kXpm2, kXpm2Length) &&
           (head.size() == kXpm2Length || head[kXpm2Length] == '\n' || head[kXpm2Length] == '\r');
}

Picture readXpm(int fd, const std::string& name, const LoadOptions& /*options*/) {
    return Decoder(fd, name).decode();
}

}  // namespace morvane
