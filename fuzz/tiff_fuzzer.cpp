// libFuzzer harness for the TIFF reader: the input, as a file, is decoded, refused
// with an Error that names the file, or left to Qt (a null picture); a decoded
// picture is read in full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string>

#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"
#include "core/base/error.h"
#include "core/pictures/readers/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const int fd = fuzz::fileWith(data, size);
    Picture picture;
    try {
        picture = decodeTiff(fd, std::string("fuzz.tif"));
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.tif: ")) std::abort();
    }
    if (!picture.isNull()) fuzz::readEveryRow(picture);
    return 0;
}
