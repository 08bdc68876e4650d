#include "conversion/include_writer.h"

#include "conversion/sample_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace morvane {
namespace {

constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

IncludeWriter::IncludeWriter(OutputSink& sink) : m_sink(sink) { m_buffer.reserve(kFlushSize + 4096); }

void IncludeWriter::put(const char* data, std::size_t size) {
    m_buffer.append(data, size);
    if (m_buffer.size() >= kFlushSize) flush();
}

void IncludeWriter::writeHeader(int width, int height) {
    std::string header = "#declare dimx=" + std::to_string(width) + ";\r\n#declare dimy=" +
                         std::to_string(height) + ";\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";
    put(header.data(), header.size());
}

void IncludeWriter::beginRow() {
    if (m_row.size() < 4096) m_row.resize(4096);
    std::memcpy(m_row.data(), "  {", 3);
    m_rowUsed = 3;
}

char* IncludeWriter::reserveSamples(int count) {
    // The row's end ("},\r\n") needs room too.
    const std::size_t need = m_rowUsed + kSampleRoom * static_cast<std::size_t>(count) + 8;
    if (need > m_row.size()) m_row.resize(std::max(need, 2 * m_row.size()));
    return m_row.data() + m_rowUsed;
}

void IncludeWriter::addSamples(const std::int32_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putRowSample(out, samples[i]);
    commitSamples(out);
}

void IncludeWriter::endRow(int y) {
    // The comma after the last sample goes; a row without samples keeps its brace.
    if (m_rowUsed > 3) --m_rowUsed;
    const char* end = y > 0 ? "},\r\n" : "}\r\n";
    const std::size_t endSize = y > 0 ? 4 : 3;
    std::memcpy(m_row.data() + m_rowUsed, end, endSize);
    put(m_row.data(), m_rowUsed + endSize);
}

void IncludeWriter::writeClosing() { put(" }\r\n", 4); }

void IncludeWriter::flush() {
    if (m_buffer.empty()) return;
    // What a failed write may have written in part is never handed over again.
    try {
        m_sink.write(m_buffer.data(), m_buffer.size());
    } catch (...) {
        m_buffer.clear();
        throw;
    }
    m_buffer.clear();
}

}  // namespace morvane
