/*
 * Builds the text of the array in one growing buffer, where the bytes before m_used are finished
 * lines and those from m_used to m_rowEnd are the row in progress. A row starts with beginRow(),
 * grows through sample calls that move only m_rowEnd, and counts as finished when endRow() moves
 * m_used past it. That split lets flush() run in the middle of a row without sending half a line.
 */
#include "conversion/include_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "conversion/sample_text.h"

namespace morvane {
namespace {

constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

IncludeWriter::IncludeWriter(OutputSink& sink) : m_sink(sink), m_buffer(kFlushSize + 4096) {}

void IncludeWriter::reserve(std::size_t size) {
    if (size > m_buffer.size()) m_buffer.resize(std::max(size, 2 * m_buffer.size()));
}

// Appends at m_used and not at m_rowEnd, so a call during a row would overwrite that row.
void IncludeWriter::put(const char* data, std::size_t size) {
    reserve(m_used + size);
    std::memcpy(m_buffer.data() + m_used, data, size);
    m_used += size;
    m_rowEnd = m_used;
    if (m_used >= kFlushSize) flush();
}

void IncludeWriter::writeHeader(int width, int height) {
    std::string header = "#declare dimx=" + std::to_string(width) + ";\r\n#declare dimy=" +
                         std::to_string(height) + ";\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    put(header.data(), header.size());
}

void IncludeWriter::beginRow() {
    reserve(m_used + 4096);
    std::memcpy(m_buffer.data() + m_used, "  {", 3);
    m_rowEnd = m_used + 3;
}

char* IncludeWriter::reserveSamples(int count) {
    // The row's end ("},\r\n") needs room too.
    reserve(m_rowEnd + kSampleRoom * static_cast<std::size_t>(count) + 8);
    return m_buffer.data() + m_rowEnd;
}

void IncludeWriter::addSamples(const std::int32_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putRowSample(out, samples[i]);
    commitSamples(out);
}

void IncludeWriter::endRow(int y) {
    // The comma after the last sample goes; a row without samples keeps its brace.
    if (m_rowEnd > m_used + 3) --m_rowEnd;
    // The comma depends on y counting down to 0: for samples 1 and 2, y = 1 gives "  {1,2},\r\n"
    // and y = 0 gives "  {1,2}\r\n".
    const char* end = y > 0 ? "},\r\n" : "}\r\n";
    const std::size_t endSize = y > 0 ? 4 : 3;
    reserve(m_rowEnd + endSize);
    std::memcpy(m_buffer.data() + m_rowEnd, end, endSize);
    m_used = m_rowEnd + endSize;
    m_rowEnd = m_used;
    if (m_used >= kFlushSize) flush();
}

void IncludeWriter::writeClosing() { put(" }\r\n", 4); }

void IncludeWriter::flush() {
    if (m_used == 0) return;
    const std::size_t used = m_used;
    // What a failed write may have written in part is never handed over again; a row
    // line in progress moves to the front.
    const std::size_t partial = m_rowEnd - m_used;
    m_used = 0;
    m_rowEnd = partial;
    // Must run after the write, since it overwrites the front of the buffer that the sink is
    // reading. With 100 finished bytes and a row of 30, bytes 100 to 129 move to 0 to 29.
    const auto keepPartial = [&] {
        if (partial > 0) std::memmove(m_buffer.data(), m_buffer.data() + used, partial);
    };
    try {
        m_sink.write(m_buffer.data(), used);
    } catch (...) {
        keepPartial();
        throw;
    }
    keepPartial();
}

}  // namespace morvane
