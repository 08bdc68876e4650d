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
// The writer buffers; bytes reach the sink in large chunks and at flush().

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/sample_text.h"
#include "platform/text_file.h"

namespace morvane {

class IncludeWriter {
public:
    // `sink` must outlive the writer.
    explicit IncludeWriter(OutputSink& sink);
    IncludeWriter(const IncludeWriter&) = delete;
    IncludeWriter& operator=(const IncludeWriter&) = delete;

    // Lines 1 to 5: the two sizes, the declaration and the opening brace.
    void writeHeader(int width, int height);
    // Starts the row line "  {".
    void beginRow();
    // Adds one sample and a "," to the row line.
    void addSample(std::int32_t sample) {
        // Room for the longest sample text ("-2147483648,") and the row's end.
        if (m_rowUsed + 32 > m_row.size()) growRow();
        if (static_cast<std::uint32_t>(sample) < 256u) {
            const auto v = static_cast<std::size_t>(sample);
            std::memcpy(m_row.data() + m_rowUsed, kRowSampleTexts.text[v].data(), 8);
            m_rowUsed += kRowSampleTexts.size[v];
        } else {
            addOtherSample(sample);
        }
    }
    // Finishes the row line (drops the last ",", adds "}", and "," when y > 0) and
    // writes it.
    void endRow(int y);
    // The closing line " }".
    void writeClosing();
    // Hands all buffered bytes to the sink. Throws what the sink throws.
    void flush();

private:
    void put(const char* data, std::size_t size);
    void growRow();
    void addOtherSample(std::int32_t sample);

    OutputSink& m_sink;
    std::vector<char> m_row;  // the row line being built: m_rowUsed bytes
    std::size_t m_rowUsed = 0;
    std::string m_buffer;
};

}  // namespace morvane
