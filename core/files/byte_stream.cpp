/*
 * Serves bytes from a window, m_at to m_end, over either a file buffer or the caller's memory.
 * fill() slides and refills the window for a file, while a memory stream has no descriptor and
 * ends with its data. Each step keeps m_base + m_at equal to the next byte's offset.
 */
#include "core/files/byte_stream.h"

#include <algorithm>
#include <cstring>

#include "core/files/file_read.h"

namespace morvane {

ByteStream::ByteStream(int fd, const std::string& name, std::uint64_t offset, OnError onError)
    : m_fd(fd),
      m_name(name),
      m_onError(onError),
      m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes)),
      m_data(m_buffer.get()),
      m_base(offset) {}

ByteStream::ByteStream(std::span<const std::uint8_t> data)
    : m_data(data.data()), m_end(data.size()) {}

std::size_t ByteStream::readFile(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // A kept error is final: later reads return 0, so the first errno stays.
    if (m_fd < 0 || m_error != 0) return 0;
    if (m_onError == OnError::Throw) return readAt(m_fd, offset, out, size, m_name);
    return readAtMost(m_fd, offset, out, size, &m_error);
}

// With 10 bytes left at 65526, they move to the front, m_base grows by 65526, and up to 65526 new
// bytes follow them.
bool ByteStream::fill(std::size_t want) {
    if (m_fd < 0) return false;
    const std::size_t kept = m_end - m_at;
    if (kept > 0 && m_at > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_at, kept);
    m_base += m_at;
    m_at = 0;
    m_end = kept + readFile(m_base + kept, m_buffer.get() + kept, kBlockBytes - kept);
    return m_end >= want;
}

bool ByteStream::read(std::uint8_t* out, std::size_t n) {
    for (;;) {
        const std::size_t part = std::min(n, m_end - m_at);
        if (part > 0) std::memcpy(out, m_data + m_at, part);
        m_at += part;
        out += part;
        n -= part;
        if (n == 0) return true;
        if (m_fd >= 0 && n >= kBlockBytes) {
            // The buffer is empty: a long read goes straight to its place.
            m_base += m_at;
            m_at = 0;
            m_end = 0;
            const std::size_t got = readFile(m_base, out, n);
            m_base += got;
            return got == n;
        }
        // Asking for one byte, not n, lets a short tail still be copied before false is returned.
        if (!fill(1)) return false;
    }
}

}  // namespace morvane
