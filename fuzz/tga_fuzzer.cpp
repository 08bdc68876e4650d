// libFuzzer harness for the TGA reader: the input, as a file, is decoded or refused with
// an Error that names the file. A decoded picture is read in full, and its header is
// one the loader takes as TGA.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/base/error.h"
#include "core/pictures/readers/tga_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    Picture picture;
    try {
        picture = readTga(fuzz::fileWith(data, size), std::string("fuzz.tga"));
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.tga: ")) std::abort();
        return 0;
    }
    if (!looksLikeTga(std::span(data, std::min<std::size_t>(size, 32)))) std::abort();
    fuzz::readEveryRow(picture);
    return 0;
}
