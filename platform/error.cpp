/*
 * Builds the program's exceptions and the pieces of text that go into their messages.
 */
#include "platform/error.h"

#include <cstring>

namespace morvane {

// m_message is declared first, so it already holds the text when m_utf8 is made from it.
Error::Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString displayName(const QString& name) { return name.isEmpty() ? QStringLiteral("''") : name; }

void throwInt16Overflow(long long value, const char* what) {
    throw Error(QStringLiteral("overflow: %1 %2 does not fit in 16 bits (at most 32767)")
                    .arg(QLatin1String(what))
                    .arg(value));
}

}  // namespace morvane
