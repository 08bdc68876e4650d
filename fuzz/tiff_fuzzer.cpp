// libFuzzer harness for the TIFF reader: the input, as a file, is decoded (never to
// the null picture) or refused with an Error that names the file; a decoded picture
// is read in full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/error.h"
#include "core/pictures/readers/tiff_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const int fd = fuzz::fileWith(data, size);
    Picture picture;
    try {
        picture = decodeTiff(fd, std::string("fuzz.tif"));
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.tif: ") || e.message().find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (picture.isNull()) std::abort();
    fuzz::readEveryRow(picture);
    return 0;
}
