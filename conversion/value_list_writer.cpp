/*
 * Collects the lines in one buffer and passes it to the sink once kFlushSize is reached or flush()
 * is called. The 64 bytes beyond that size are what lets writeSample() copy a fixed 8 bytes
 * without a bounds check. The buffer is only ever enlarged, so this margin stays.
 */
#include "conversion/value_list_writer.h"

#include <cstring>
#include <string>

#include "conversion/sample_text.h"

namespace morvane {
namespace {
constexpr std::size_t kFlushSize = 1 << 20;
}  // namespace

ValueListWriter::ValueListWriter(OutputSink& sink) : m_sink(sink), m_buffer(kFlushSize + 64) {}

void ValueListWriter::grow(std::size_t extra) {
    if (m_used + extra > m_buffer.size()) m_buffer.resize(m_used + extra);
}

void ValueListWriter::writeHeader(int width, int height) {
    const std::string header = std::to_string(width) + "," + std::to_string(height) + "\r\n";
    grow(header.size());
    std::memcpy(m_buffer.data() + m_used, header.data(), header.size());
    m_used += header.size();
}

char* ValueListWriter::reserveSamples(int count) {
    const std::size_t need = kSampleRoom * static_cast<std::size_t>(count);
    if (m_used + need > m_buffer.size()) {
        // Flushing first sets m_used to 0, so the next test needs to compare only the new block
        // with the buffer.
        flush();
        if (need > m_buffer.size()) m_buffer.resize(need);
    }
    return m_buffer.data() + m_used;
}

void ValueListWriter::commitSamples(const char* end) {
    m_used = static_cast<std::size_t>(end - m_buffer.data());
    if (m_used >= kFlushSize) flush();
}

void ValueListWriter::writeSamples(const std::int32_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putValueLine(out, samples[i]);
    commitSamples(out);
}

void ValueListWriter::flush() {
    if (m_used == 0) return;
    const std::size_t used = m_used;
    // Cleared before the write, so that a flush after a failed one does not send the same bytes
    // twice.
    m_used = 0;
    m_sink.write(m_buffer.data(), used);
}

}  // namespace morvane
