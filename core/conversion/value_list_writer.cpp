/*
 * Writes the size line, then one line per sample, with no mark between rows. Each commit finishes
 * its lines at once, so no line stays open between calls; the header must come first, and samples
 * in the order the file should have.
 */
#include "core/conversion/value_list_writer.h"

#include <string>

#include "core/conversion/sample_text.h"

namespace morvane {

ValueListWriter::ValueListWriter(OutputSink& sink, std::size_t expectedSize)
    : m_buffer(sink, expectedSize) {}

std::size_t ValueListWriter::expectedSize(int width, int height, bool deep) {
    // At most seven bytes a sample (" 255 \r\n"), nine at full depth (" 65535 \r\n"),
    // after the size line.
    const std::size_t perSample = deep ? 9 : 7;
    // The 16 covers the size line, "32767,32767\r\n" being 13 bytes; a 3 × 2 picture gives 7 * 6 +
    // 16 = 58.
    return perSample * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 16;
}

void ValueListWriter::writeHeader(int width, int height) {
    const std::string header = std::to_string(width) + "," + std::to_string(height) + "\r\n";
    m_buffer.append(header.data(), header.size());
    m_buffer.finish();
}

char* ValueListWriter::reserveSamples(int count) {
    // The longest line, "-2147483648 \r\n", takes 14 of a sample's 16 bytes.
    return m_buffer.reserve(kSampleRoom * static_cast<std::size_t>(count));
}

void ValueListWriter::writeSamples(const std::int32_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putValueLine(out, samples[i]);
    commitSamples(out);
}

void ValueListWriter::writeDeepSamples(const std::uint16_t* samples, int count) {
    char* out = reserveSamples(count);
    for (int i = 0; i < count; ++i) out = putValueDeep(out, samples[i]);
    commitSamples(out);
}

}  // namespace morvane
