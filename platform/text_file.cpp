/*
 * Writes a file through a raw descriptor, which is -1 once closed. The constructor, write() and
 * close() report failures as Error, but the destructor drops them, so a caller that must learn of
 * a failure on closing calls close() itself.
 */
#include "platform/text_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_name.h"

namespace morvane {

TextFile::TextFile(const QString& name) : m_name(name) {
    const QByteArray path = nameToBytes(name);
    do {
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw Error(QStringLiteral("cannot create %1: %2").arg(displayName(name), systemReason(errno)));
}

TextFile::~TextFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void TextFile::write(const char* data, std::size_t size) {
    if (m_fd < 0)
        throw Error(QStringLiteral("cannot write %1: file is closed").arg(displayName(m_name)));
    // The system may take fewer bytes than asked, so the loop advances by what was accepted and
    // goes on with the rest.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(QStringLiteral("cannot write %1: %2").arg(displayName(m_name), systemReason(errno)));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TextFile::close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Given up before the call, so that neither the destructor nor a second close() can close a
    // number the system has reused.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw Error(QStringLiteral("cannot close %1: %2").arg(displayName(m_name), systemReason(errno)));
}

bool TextFile::isSameFileAs(const QString& other) const {
    return m_fd >= 0 && isFileNamed(m_fd, other);
}

}  // namespace morvane
