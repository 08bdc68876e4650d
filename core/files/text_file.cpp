#include "core/files/text_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/error.h"
#include "core/base/names.h"

namespace morvane {

TextFile::TextFile(const std::string& name) : m_name(name) {
    do {
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) throw Error("cannot create " + displayName(name) + ": " + systemReason(errno));
}

TextFile::~TextFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void TextFile::write(const char* data, std::size_t size) {
    if (m_fd < 0) throw Error("cannot write " + displayName(m_name) + ": file is closed");
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("cannot write " + displayName(m_name) + ": " + systemReason(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TextFile::close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw Error("cannot close " + displayName(m_name) + ": " + systemReason(errno));
}

bool TextFile::isSameFileAs(const std::string& other) const {
    return m_fd >= 0 && isFileNamed(m_fd, other);
}

}  // namespace morvane
