// libFuzzer harness for the icon and cursor reader, and through it the bitmaps icons
// hold and the PNG reader (fuzz/harness.h): the input is decoded or refused alike from
// memory and from an open file (the directory, then the first image alone).

#include <cstddef>
#include <cstdint>

#include "core/pictures/readers/ico_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    fuzz::fromMemoryAndFile(data, size, "fuzz.ico", decodeIco, readIco);
    return 0;
}
