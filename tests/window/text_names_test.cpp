/*
 * Checks that file names survive the trip from bytes to QString and back: a byte outside valid
 * UTF-8 travels as the lone surrogate 0xDC00 plus its value, and other lone surrogates turn into
 * U+FFFD.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include <QString>

#include "window/text_names.h"

using morvane::nameFromBytes;
using morvane::nameToBytes;

namespace {

// Text from UTF-16 code units, lone surrogates included.
QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (char16_t c : codes) text.append(QChar(c));
    return text;
}

TEST(TextNames, EveryByteStringComesBackUnchanged) {
    // A rejected sequence is escaped byte by byte: the overlong C0 AF gives 0xDCC0 and 0xDCAF, not
    // a slash.
    const struct {
        const char* name;
        std::string bytes;
        QString text;  // as shown in the name fields
    } cases[] = {
        {"ASCII", "a.bmp", QStringLiteral("a.bmp")},
        {"UTF-8", "\xc3\xbc.bmp", QStringLiteral(u"ü.bmp")},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"a byte that is not UTF-8", "p\xff.bmp", QStringLiteral("p") + units({0xdcff}) + QStringLiteral(".bmp")},
        {"a cut sequence", "\xc3", units({0xdcc3})},
        {"an overlong slash", "\xc0\xaf", units({0xdcc0, 0xdcaf})},
        {"an encoded surrogate", "\xed\xa0\x80", units({0xdced, 0xdca0, 0xdc80})},
        {"past U+10FFFF", "\xf4\x90\x80\x80", units({0xdcf4, 0xdc90, 0xdc80, 0xdc80})},
        {"empty", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameFromBytes(c.bytes), c.text);
        EXPECT_EQ(nameToBytes(nameFromBytes(c.bytes)), c.bytes);
    }
}

TEST(TextNames, OtherLoneSurrogatesBecomeReplacementCharacters) {
    // The literal is split because the hex escape before it would take the b as another digit.
    EXPECT_EQ(nameToBytes(units({u'a', 0xd800, u'b'})), std::string("a\xef\xbf\xbd"
                                                                    "b"));
    // 0xDC41 would mean byte 0x41, but that is ASCII and decodes as a plain A, so it is no escape.
    EXPECT_EQ(nameToBytes(units({0xdc41})), std::string("\xef\xbf\xbd"));
}

}  // namespace
