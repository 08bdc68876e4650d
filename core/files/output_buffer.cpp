/*
 * Keeps text in one growing array and passes its finished front part to a sink. reserve and append
 * work at m_end; flush writes the first m_done bytes and slides the rest to the front. Growth at
 * least doubles the array, so repeated small appends seldom copy.
 */
#include "core/files/output_buffer.h"

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

// Room beyond the flush size for the text that crosses it (a row line, a segment).
constexpr std::size_t kSlack = 64 * 1024;

}  // namespace

OutputBuffer::OutputBuffer(OutputSink& sink, std::size_t expectedSize)
    : m_sink(sink), m_capacity(std::min(expectedSize, kFlushSize + kSlack) + 64) {
    m_data = std::make_unique_for_overwrite<char[]>(m_capacity);
}

char* OutputBuffer::reserve(std::size_t size) {
    if (m_end + size > m_capacity) {
        const std::size_t capacity = std::max(m_end + size, 2 * m_capacity);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(data.get(), m_data.get(), m_end);
        m_data = std::move(data);
        m_capacity = capacity;
    }
    return m_data.get() + m_end;
}

void OutputBuffer::append(const char* data, std::size_t size) {
    std::memcpy(reserve(size), data, size);
    m_end += size;
}

void OutputBuffer::flush() {
    if (m_done == 0) return;
    const std::size_t done = m_done;
    const std::size_t unfinished = m_end - done;
    // Both marks change before the write, so a throwing sink leaves them already correct: with 100
    // bytes finished of 130, m_end becomes 30.
    m_done = 0;
    m_end = unfinished;
    const auto keepUnfinished = [&] {
        if (unfinished > 0) std::memmove(m_data.get(), m_data.get() + done, unfinished);
    };
    try {
        m_sink.write(m_data.get(), done);
    } catch (...) {
        keepUnfinished();
        throw;
    }
    keepUnfinished();
}

}  // namespace morvane
