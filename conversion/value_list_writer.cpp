#include "conversion/value_list_writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace morvane {
namespace {

constexpr std::size_t kFlushSize = 1 << 20;

// " 0 \r\n" ... " 255 \r\n" as (text, length).
struct SampleLines {
    std::array<std::array<char, 8>, 256> text{};
    std::array<unsigned char, 256> size{};
    SampleLines() {
        for (int v = 0; v < 256; ++v) {
            char* p = text[v].data();
            *p++ = ' ';
            p = std::to_chars(p, text[v].data() + 8, v).ptr;
            *p++ = ' ';
            *p++ = '\r';
            *p++ = '\n';
            size[v] = static_cast<unsigned char>(p - text[v].data());
        }
    }
};
const SampleLines kLines;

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

void ValueListWriter::writeSample(std::int32_t sample) {
    // Invariant: at least 64 bytes are free whenever m_used < kFlushSize.
    char* out = m_buffer.data() + m_used;
    if (static_cast<std::uint32_t>(sample) < 256u) {
        const auto v = static_cast<std::size_t>(sample);
        std::memcpy(out, kLines.text[v].data(), 8);  // fixed size: one move, no loop
        m_used += kLines.size[v];
    } else {
        // Print form: a space before a value of 0 or more, the sign before a negative one.
        char* p = out;
        if (sample >= 0) *p++ = ' ';
        p = std::to_chars(p, out + 48, sample).ptr;
        *p++ = ' ';
        *p++ = '\r';
        *p++ = '\n';
        m_used += static_cast<std::size_t>(p - out);
    }
    if (m_used >= kFlushSize) flush();
}

void ValueListWriter::flush() {
    if (m_used == 0) return;
    const std::size_t used = m_used;
    m_used = 0;
    m_sink.write(m_buffer.data(), used);
}

}  // namespace morvane
