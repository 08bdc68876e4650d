// libFuzzer harness for the netpbm reader: the input, as a file, is decoded or refused
// with an Error that names the file. A decoded picture is read in full, and its first
// bytes are ones the loader takes as netpbm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/base/error.h"
#include "core/pictures/readers/pnm_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    Picture picture;
    try {
        picture = readPnm(fuzz::fileWith(data, size), std::string("fuzz.pnm"));
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.pnm: ")) std::abort();
        return 0;
    }
    if (!looksLikePnm(std::span(data, std::min<std::size_t>(size, 32)))) std::abort();
    fuzz::readEveryRow(picture);
    return 0;
}
