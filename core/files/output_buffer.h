#pragma once

// The buffer in front of each output file. Text is built in place at the buffer's end:
// first as unfinished text (a row line still being read), then marked finished; only
// finished text reaches the sink, in chunks of about kFlushSize bytes and at flush().
// Storage starts sized to the job (a small output never fills megabytes) and grows
// when a caller reserves more; it is never zero-filled.

#include <cstddef>
#include <memory>

#include "core/files/text_file.h"

namespace morvane {

class OutputBuffer {
public:
    static constexpr std::size_t kFlushSize = std::size_t{1} << 20;

    // `sink` must outlive the buffer. `expectedSize` is about how many bytes the whole
    // output takes.
    OutputBuffer(OutputSink& sink, std::size_t expectedSize);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Room for `size` more bytes after the text; returns where they go. Valid until the
    // next call that reserves, appends or flushes.
    char* reserve(std::size_t size);
    // The text now ends at `end`, a point inside the room last reserved.
    void setEnd(const char* end) { m_end = static_cast<std::size_t>(end - m_data.get()); }
    void append(const char* data, std::size_t size);
    // Drops the last byte of the unfinished text (there must be one).
    void dropLast() { --m_end; }
    // Bytes of text not yet finished.
    std::size_t unfinished() const { return m_end - m_done; }

    // Marks all text finished; hands it to the sink once kFlushSize bytes are waiting.
    // Throws what the sink throws.
    void finish() {
        m_done = m_end;
        if (m_done >= kFlushSize) flush();
    }
    // Hands all finished text to the sink; unfinished text stays. What a failed write
    // may have written in part is never handed over again. Throws what the sink throws.
    void flush();

private:
    OutputSink& m_sink;
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity;
    std::size_t m_done = 0;  // finished text: 0 ... m_done; unfinished: m_done ... m_end
    std::size_t m_end = 0;
};

}  // namespace morvane
