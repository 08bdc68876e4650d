// libFuzzer harness for the JPEG reader: any input, as a file, is decoded or refused
// with an Error that names the file; a decoded picture is read in full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/error.h"
#include "core/pictures/readers/jpeg_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    Picture picture;
    try {
        picture = readJpeg(fuzz::fileWith(data, size), std::string("fuzz.jpg"));
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.jpg: ")) std::abort();
        return 0;
    }
    fuzz::readEveryRow(picture);
    return 0;
}
