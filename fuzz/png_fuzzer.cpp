// libFuzzer harness for the PNG reader (fuzz/harness.h): the input is decoded or
// refused alike from memory and from an open file.

#include <cstddef>
#include <cstdint>

#include "core/pictures/readers/png_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    fuzz::fromMemoryAndFile(data, size, "fuzz.png", decodePng, readPng);
    return 0;
}
