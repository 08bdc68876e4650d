#include "window/text_names.h"

namespace morvane {
namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
int sequenceLength(const unsigned char* s, qsizetype i, qsizetype size, char32_t* code) {
    const unsigned char b = s[i];
    int length;
    char32_t c;
    char32_t least;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xc2 && b <= 0xdf) {
        length = 2, c = b & 0x1f, least = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3, c = b & 0x0f, least = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (size - i < length) return 0;
    for (int k = 1; k < length; ++k) {
        if ((s[i + k] & 0xc0) != 0x80) return 0;
        c = (c << 6) | (s[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
    if (c < least || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
    *code = c;
    return length;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

}  // namespace

QString nameFromBytes(const std::string& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<qsizetype>(bytes.size());
    QString name;
    name.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t c = 0;
        const int length = sequenceLength(s, i, size, &c);
        if (length == 0) {
            name.append(QChar(static_cast<char16_t>(0xdc00 + s[i])));
            ++i;
        } else {
            name.append(QString::fromUcs4(&c, 1));
            i += length;
        }
    }
    return name;
}

std::string nameToBytes(const QString& name) {
    std::string out;
    out.reserve(static_cast<std::size_t>(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, name[i + 1].unicode()));
            ++i;
        } else if (u >= 0xdc80 && u <= 0xdcff) {
            out.push_back(static_cast<char>(u - 0xdc00));  // a byte kept by nameFromBytes
        } else if (QChar::isSurrogate(u)) {
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace morvane
