#pragma once

// The value list: the picture's size as "W,H", then one line per sample in the run's
// order, each in print form: a space (or "-" for a negative value), the digits, a
// space. Every line ends with CR LF; a sample of 153 gives " 153 \r\n", -1 gives "-1 \r\n".
//
// The writer buffers; bytes reach the sink in large chunks and at flush().

#include <cstddef>
#include <cstdint>

#include "core/files/output_buffer.h"

namespace morvane {

class ValueListWriter {
public:
    // `sink` must outlive the writer. `expectedSize`: about how many bytes the file
    // will take (the buffer is sized to it).
    explicit ValueListWriter(OutputSink& sink, std::size_t expectedSize = OutputBuffer::kFlushSize);

    void writeHeader(int width, int height);
    // One line for each of samples[0 ... count - 1].
    void writeSamples(const std::int32_t* samples, int count);
    void writeSample(std::int32_t sample) { writeSamples(&sample, 1); }
    // The same for full-depth samples 0 ... 65535.
    void writeDeepSamples(const std::uint16_t* samples, int count);
    // For callers that format samples themselves (core/conversion/sample_text.h): room
    // for `count` lines of kSampleRoom bytes, to be filled from the returned pointer and
    // handed back to commitSamples() with the end. Throws what the sink throws.
    char* reserveSamples(int count);
    void commitSamples(const char* end) {
        m_buffer.setEnd(end);
        m_buffer.finish();
    }
    // Hands all buffered bytes to the sink. Throws what the sink throws.
    void flush() { m_buffer.flush(); }

    // About how many bytes the value list of a width × height picture takes, at full
    // depth (samples 0 ... 65535) when `deep`.
    static std::size_t expectedSize(int width, int height, bool deep = false);

private:
    OutputBuffer m_buffer;
};

}  // namespace morvane
