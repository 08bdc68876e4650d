// libFuzzer harness for the X pixmap reader (fuzz/harness.h): the input, as a file, is decoded
// or refused.

#include <cstddef>
#include <cstdint>

#include "core/pictures/readers/xpm_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    morvane::fuzz::fromFile(data, size, "fuzz.xpm", morvane::readXpm);
    return 0;
}
