#pragma once

// The include file: a scene-description include that declares the picture's samples
// as the array hf_arr, one row line per picture row, in the order the run reads them
// (bottom row first). Every line ends with CR LF:
//
//   #declare dimx=3;
//   #declare dimy=2;
//   #declare hf_arr =
//    array[dimy][dimx]
//    {
//     {1,2,3},
//     {4,5,6}
//    }
//
// A full-depth run (samples 0 ... 65535) declares after dimy what its samples 0 and
// 65535 stand for: "#declare hf_min=<least>;" and "#declare hf_max=<greatest>;".
//
// The writer buffers; bytes reach the sink in large chunks and at flush(). A row line
// is built in place in the buffer and reaches the sink only once it is finished.

#include <cstddef>
#include <cstdint>

#include "core/files/output_buffer.h"
#include "core/pictures/picture.h"

namespace morvane {

class IncludeWriter {
public:
    // `sink` must outlive the writer. `expectedSize`: about how many bytes the file
    // will take (the buffer is sized to it).
    explicit IncludeWriter(OutputSink& sink, std::size_t expectedSize = OutputBuffer::kFlushSize);

    // Lines 1 to 5: the two sizes, the declaration and the opening brace. This and
    // writeClosing() come outside row lines.
    void writeHeader(int width, int height);
    // The header of a full-depth run: the same, with hf_min and hf_max after dimy.
    void writeHeader(int width, int height, const SampleScale& scale);
    // Starts the row line "  {".
    void beginRow();
    // Adds samples[0 ... count - 1] to the row line, each followed by ",".
    void addSamples(const std::int32_t* samples, int count);
    void addSample(std::int32_t sample) { addSamples(&sample, 1); }
    // The same for full-depth samples 0 ... 65535.
    void addDeepSamples(const std::uint16_t* samples, int count);
    // For callers that format samples themselves (core/conversion/sample_text.h): room
    // for `count` samples of kSampleRoom bytes in the row line, to be filled from the
    // returned pointer and handed back to commitSamples() with the end, with no other
    // call on the writer in between.
    char* reserveSamples(int count);
    void commitSamples(const char* end) { m_buffer.setEnd(end); }
    // Finishes the row line (drops the last ",", adds "}", and "," when y > 0) and
    // writes it.
    void endRow(int y);
    // The closing line " }".
    void writeClosing();
    // Hands all buffered lines to the sink (a row line not yet finished stays).
    // Throws what the sink throws.
    void flush() { m_buffer.flush(); }

    // About how many bytes the include file of a width × height picture takes, at full
    // depth when `deep`.
    static std::size_t expectedSize(int width, int height, bool deep = false);

private:
    OutputBuffer m_buffer;
};

}  // namespace morvane
