#include "core/files/text_file.h"

#include <cerrno>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/base/names.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

// How long a write to a pipe waits for room once a signal is noted: what a reader
// that still reads takes, not what one that stopped would.
constexpr int kDrainWaitMs = 250;

// The open, retried when a signal the run does not stop for cuts it short.
int openRetrying(const std::string& name, bool mustCreate) {
    for (;;) {
        const int fd = platform::openForWriting(name, mustCreate);
        if (fd >= 0 || errno != EINTR) return fd;
        if (const int signal = pendingSignal()) throw Interrupted(signal, false);
    }
}

}  // namespace

TextFile::TextFile(const std::string& name) : m_name(name) {
    // Created here only when it did not exist, so that discard() knows what it may remove.
    m_fd = openRetrying(name, true);
    m_created = m_fd >= 0;
    if (m_fd < 0 && errno == EEXIST) m_fd = openRetrying(name, false);
    if (m_fd < 0)
        throw Error("cannot create " + displayName(name) + ": " + systemReason(errno),
                    ErrorKind::inputOutput);
    platform::FileStatus status;
    m_regular = platform::statusOf(m_fd, &status) && status.kind == platform::FileKind::Regular;
    // Only regular files are locked: a terminal or a pipe is not emptied, and two runs
    // may well share one. A file system without locks does not stop the run.
    if (m_regular && platform::lockForWriting(m_fd) == 1) {
        platform::closeFile(m_fd);
        m_fd = -1;
        throw Error("cannot create " + displayName(name) + ": another conversion is writing it",
                    ErrorKind::inputOutput);
    }
}

TextFile::~TextFile() {
    if (m_fd >= 0) platform::closeFile(m_fd);
}

void TextFile::empty() {
    if (m_fd < 0 || !m_regular) return;
    if (!platform::emptyFile(m_fd))
        throw Error("cannot create " + displayName(m_name) + ": " + systemReason(errno),
                    ErrorKind::inputOutput);
    m_emptied = true;
}

void TextFile::write(const char* data, std::size_t size) {
    if (m_fd < 0)
        throw Error("cannot write " + displayName(m_name) + ": file is closed",
                    ErrorKind::inputOutput);
    while (size > 0) {
        if (!m_regular && (m_interrupted || pendingSignal())) {
            // The run is stopping: what the reader does not take soon is not waited for.
            if (m_interrupted || !platform::waitForRoom(m_fd, kDrainWaitMs)) {
                m_interrupted = true;
                throw Interrupted(pendingSignal());
            }
        }
        const std::int64_t n = platform::writeSome(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                if (!m_regular && pendingSignal()) {
                    m_interrupted = true;
                    throw Interrupted(pendingSignal());
                }
                continue;
            }
            throw Error("cannot write " + displayName(m_name) + ": " + systemReason(errno),
                        ErrorKind::inputOutput);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TextFile::close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    if (platform::closeFile(fd) != 0 && errno != EINTR)
        throw Error("cannot close " + displayName(m_name) + ": " + systemReason(errno),
                    ErrorKind::inputOutput);
}

void TextFile::discard() noexcept {
    // Removed while still open and locked, so that no other run has begun to write it.
    if (m_fd >= 0 && m_created && !m_emptied && isSameFileAs(m_name)) platform::removeFile(m_name);
    if (m_fd >= 0) platform::closeFile(m_fd);
    m_fd = -1;
}

bool TextFile::isSameFileAs(const std::string& other) const {
    return m_fd >= 0 && isFileNamed(m_fd, other);
}

}  // namespace morvane
