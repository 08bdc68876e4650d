#include "conversion/value_list_writer.h"

#include "conversion/sample_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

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

void ValueListWriter::writeSamples(const std::int32_t* samples, int count) {
    while (count > 0) {
        // A chunk whose longest lines (" -2147483648 \r\n", 16 bytes) fit the free room.
        const auto room = (m_buffer.size() - m_used) / 16;
        const int chunk = static_cast<int>(std::min<std::size_t>(room, static_cast<std::size_t>(count)));
        if (chunk == 0) {
            flush();
            continue;
        }
        char* out = m_buffer.data() + m_used;
        for (int i = 0; i < chunk; ++i) {
            const std::int32_t sample = samples[i];
            if (static_cast<std::uint32_t>(sample) < 256u) {
                const auto v = static_cast<std::size_t>(sample);
                std::memcpy(out, kValueLineTexts.text[v].data(), 8);  // fixed size: one move
                out += kValueLineTexts.size[v];
            } else {
                // Print form: a space before a value of 0 or more, the sign before a negative one.
                if (sample >= 0) *out++ = ' ';
                out = std::to_chars(out, out + 11, sample).ptr;
                std::memcpy(out, " \r\n", 3);
                out += 3;
            }
        }
        m_used = static_cast<std::size_t>(out - m_buffer.data());
        samples += chunk;
        count -= chunk;
        if (m_used >= kFlushSize) flush();
    }
}

void ValueListWriter::flush() {
    if (m_used == 0) return;
    const std::size_t used = m_used;
    m_used = 0;
    m_sink.write(m_buffer.data(), used);
}

}  // namespace morvane
