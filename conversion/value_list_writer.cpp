#include "conversion/value_list_writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace morvane {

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

void ValueListWriter::writeOtherSample(std::int32_t sample) {
    // Print form: a space before a value of 0 or more, the sign before a negative one.
    char* out = m_buffer.data() + m_used;
    char* p = out;
    if (sample >= 0) *p++ = ' ';
    p = std::to_chars(p, out + 48, sample).ptr;
    *p++ = ' ';
    *p++ = '\r';
    *p++ = '\n';
    m_used += static_cast<std::size_t>(p - out);
}

void ValueListWriter::flush() {
    if (m_used == 0) return;
    const std::size_t used = m_used;
    m_used = 0;
    m_sink.write(m_buffer.data(), used);
}

}  // namespace morvane
