// libFuzzer harness for the BMP reader (fuzz/harness.h): the input is decoded or
// refused alike from memory and from an open file (rows taken from it as they are
// asked for).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/pictures/readers/bmp_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const auto fromMemory = [](std::span<const std::uint8_t> bytes, const std::string& name,
                               const LoadOptions& options) {
        return decodeBmp({bytes.begin(), bytes.end()}, name, options);
    };
    fuzz::fromMemoryAndFile(data, size, "fuzz.bmp", fromMemory, readBmp);
    return 0;
}
