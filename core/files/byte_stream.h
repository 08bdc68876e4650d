#pragma once

// The bytes of a file from an offset on, or of bytes in memory, for readers that take
// them a few at a time (text, packets, a decoder's small requests). A file is read
// with pread through a buffer of kBlockBytes (the descriptor's own offset is left
// alone, and the descriptor stays the caller's). A read that fails throws
// Error("<name>: cannot read: <reason>"), unless the stream keeps its errors: for
// readers called back from a C library, which nothing may throw through, the stream
// then ends there as at the end of the file and error() says why. The end of the data
// is no error here: each reader says what it means.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvane {

class ByteStream {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
    enum class OnError { Throw, Keep };

    // The file open as `fd` from `offset` on; `name` is used only in messages.
    ByteStream(int fd, const std::string& name, std::uint64_t offset = 0,
               OnError onError = OnError::Throw);
    // The bytes of `data`, which must outlive the stream (offsets count from its start).
    explicit ByteStream(std::span<const std::uint8_t> data);
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // The byte k places ahead (k < kBlockBytes), or -1 past the end of the data.
    int peek(std::size_t k = 0) {
        if (m_end - m_at > k || fill(k + 1)) return m_data[m_at + k];
        return -1;
    }
    // The next byte, taken; -1 at the end of the data.
    int get() {
        const int c = peek();
        if (c >= 0) ++m_at;
        return c;
    }
    // Copies the next n bytes to `out`; false when the data ends first (the bytes there
    // were are copied and taken).
    bool read(std::uint8_t* out, std::size_t n);
    // The offset of the next byte.
    std::uint64_t offset() const { return m_base + m_at; }
    // The errno of the read that failed when the stream keeps its errors, else 0.
    int error() const { return m_error; }

private:
    // Keeps the bytes not yet taken and reads more after them; false when fewer than
    // `want` are then held.
    bool fill(std::size_t want);
    // Reads up to `size` bytes at `offset` into `out`, as the stream treats errors.
    std::size_t readFile(std::uint64_t offset, std::uint8_t* out, std::size_t size);

    int m_fd = -1;  // -1: the data is in memory
    std::string m_name;
    OnError m_onError = OnError::Throw;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    const std::uint8_t* m_data = nullptr;  // the buffer, or the bytes in memory
    std::uint64_t m_base = 0;              // the offset of m_data[0]
    std::size_t m_at = 0;                  // the next byte in m_data
    std::size_t m_end = 0;                 // the bytes held in m_data
    int m_error = 0;
};

}  // namespace morvane
