// libFuzzer harness for the TGA reader (fuzz/harness.h): the input, as a file, is decoded
// or refused. A decoded picture's first bytes are also ones the loader takes as
// TGA.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/pictures/readers/tga_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const fuzz::Outcome o = fuzz::fromFile(data, size, "fuzz.tga", readTga);
    if (o.error.empty() && !looksLikeTga(std::span(data, std::min<std::size_t>(size, 32))))
        std::abort();
    return 0;
}
