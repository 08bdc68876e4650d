// libFuzzer harness for the TIFF reader (fuzz/harness.h): the input, as a file, is decoded
// or refused.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pictures/readers/tiff_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvane::fuzz::fromFile(data, size, "fuzz.tif", [](int fd, const std::string& name) {
        return morvane::readTiff(fd, name);
    });
    return 0;
}
