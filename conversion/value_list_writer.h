#pragma once

// The value list: the picture's size as "W,H", then one line per sample in the run's
// order, each in print form: a space (or "-" for a negative value), the digits, a
// space. Every line ends with CR LF; a sample of 153 gives " 153 \r\n", -1 gives "-1 \r\n".
//
// The writer buffers; bytes reach the sink in large chunks and at flush().

#include <cstdint>
#include <cstring>
#include <vector>

#include "conversion/sample_text.h"
#include "platform/text_file.h"

namespace morvane {

class ValueListWriter {
public:
    // `sink` must outlive the writer.
    explicit ValueListWriter(OutputSink& sink);
    ValueListWriter(const ValueListWriter&) = delete;
    ValueListWriter& operator=(const ValueListWriter&) = delete;

    void writeHeader(int width, int height);
    void writeSample(std::int32_t sample) {
        // Invariant: at least 64 bytes are free whenever m_used < the flush size.
        if (static_cast<std::uint32_t>(sample) < 256u) {
            const auto v = static_cast<std::size_t>(sample);
            std::memcpy(m_buffer.data() + m_used, kValueLineTexts.text[v].data(), 8);
            m_used += kValueLineTexts.size[v];
        } else {
            writeOtherSample(sample);
        }
        if (m_used >= kFlushSize) flush();
    }
    // Hands all buffered bytes to the sink. Throws what the sink throws.
    void flush();

private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    void grow(std::size_t extra);
    void writeOtherSample(std::int32_t sample);

    OutputSink& m_sink;
    std::vector<char> m_buffer;  // m_used bytes wait for the sink
    std::size_t m_used = 0;
};

}  // namespace morvane
