/*
 * Builds the include file's text in one output buffer: a header, then for each row beginRow(),
 * samples and endRow(), and writeClosing() last. Methods that end a line call finish() on the
 * buffer, so flush() hands over whole lines only. A row stays unfinished until endRow(), which can
 * therefore still take back its last comma.
 */
#include "core/conversion/include_writer.h"

#include <string>

#include "core/conversion/sample_text.h"

namespace morvane {

IncludeWriter::IncludeWriter(OutputSink& sink, std::size_t expectedSize)
    : m_buffer(sink, expectedSize) {}

std::size_t IncludeWriter::expectedSize(int width, int height, bool deep) {
    // Up to four bytes a sample (six at full depth) and six a row line, around the
    // header and closing.
    const std::size_t perSample = deep ? 6 : 4;
    // The factors are widened before multiplying, since 4 * 32767 * 32767 exceeds a 32-bit int. A
    // 3 × 2 picture gives 4 * 3 * 2 + 6 * 2 + 96 = 132.
    return perSample * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
           6 * static_cast<std::size_t>(height) + 96;
}

namespace {

std::string sizeLines(int width, int height) {
    return "#declare dimx=" + std::to_string(width) +
           ";\r\n#declare dimy=" + std::to_string(height) + ";\r\n";
}

constexpr char kArrayLines[] = "#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n";

}  // namespace

void IncludeWriter::writeHeader(int width, int height) {
    const std::string header = sizeLines(width, height) + kArrayLines;
    m_buffer.append(header.data(), header.size());
    m_buffer.finish();
}

void IncludeWriter::writeHeader(int width, int height, const SampleScale& scale) {
    const std::string header = sizeLines(width, height) + "#declare hf_min=" + scale.least +
                               ";\r\n#declare hf_max=" + scale.greatest + ";\r\n" + kArrayLines;
    m_buffer.append(header.data(), header.size());
    m_buffer.finish();
}

void IncludeWriter::beginRow() { m_buffer.append("  {", 3); }

char* IncludeWriter::reserveSamples(int count) {
    // The row's end ("},\r\n") needs room too.
    return m_buffer.reserve(kSampleRoom * static_cast<std::size_t>(count) + 8);
}

void IncludeWriter::addSamples(const std::int32_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putRowSample(out, samples[i]);
    commitSamples(out);
}

// putRowDeep() copies eight bytes whatever the number's length; the next sample overwrites the
// surplus, and the commit leaves the last surplus out.
void IncludeWriter::addDeepSamples(const std::uint16_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putRowDeep(out, samples[i]);
    commitSamples(out);
}

// "  {" alone is three bytes, hence the test against 3: "  {1,2,3," holds nine and loses its last.
void IncludeWriter::endRow(int y) {
    // The comma after the last sample goes; a row without samples keeps its brace.
    if (m_buffer.unfinished() > 3) m_buffer.dropLast();
    // Rows arrive bottom first, so y = 0 is the array's last line and takes no comma.
    if (y > 0)
        m_buffer.append("},\r\n", 4);
    else
        m_buffer.append("}\r\n", 3);
    m_buffer.finish();
}

void IncludeWriter::writeClosing() {
    m_buffer.append(" }\r\n", 4);
    m_buffer.finish();
}

}  // namespace morvane
