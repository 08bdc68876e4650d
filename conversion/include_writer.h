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
// The writer buffers; bytes reach the sink in large chunks and at flush(). A row line
// is built in place in the buffer and reaches the sink only once it is finished.

#include <cstdint>
#include <vector>

#include "platform/text_file.h"

namespace morvane {

class IncludeWriter {
public:
    // `sink` must outlive the writer.
    explicit IncludeWriter(OutputSink& sink);
    IncludeWriter(const IncludeWriter&) = delete;
    IncludeWriter& operator=(const IncludeWriter&) = delete;

    // Lines 1 to 5: the two sizes, the declaration and the opening brace. This and
    // writeClosing() come outside row lines.
    void writeHeader(int width, int height);
    // Starts the row line "  {".
    void beginRow();
    // Adds samples[0 ... count - 1] to the row line, each followed by ",".
    void addSamples(const std::int32_t* samples, int count);
    void addSample(std::int32_t sample) { addSamples(&sample, 1); }
    // For callers that format samples themselves (conversion/sample_text.h): room for
    // `count` samples of kSampleRoom bytes in the row line, to be filled from the
    // returned pointer and handed back to commitSamples() with the end, with no other
    // call on the writer in between.
    char* reserveSamples(int count);
    void commitSamples(const char* end) { m_rowEnd = static_cast<std::size_t>(end - m_buffer.data()); }
    // Finishes the row line (drops the last ",", adds "}", and "," when y > 0) and
    // writes it.
    void endRow(int y);
    // The closing line " }".
    void writeClosing();
    // Hands all buffered lines to the sink (a row line not yet finished stays).
    // Throws what the sink throws.
    void flush();

private:
    void put(const char* data, std::size_t size);
    // Makes the buffer at least `size` bytes long, keeping its contents.
    void reserve(std::size_t size);

    OutputSink& m_sink;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;     // finished lines, waiting for the sink
    std::size_t m_rowEnd = 0;   // the row line in progress spans m_used ... m_rowEnd
};

}  // namespace morvane
