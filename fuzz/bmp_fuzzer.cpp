// libFuzzer harness for the BMP reader: any input is decoded or refused with an Error
// that names the file; a decoded picture is read in full. The same bytes read from an
// open file (rows taken from it as they are asked for) give the same outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <string>

#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"
#include "core/pictures/readers/bmp_reader.h"
#include "core/base/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const std::string name = "fuzz.bmp";
    Picture picture;
    std::string error;
    try {
        picture = decodeBmp(std::vector<std::uint8_t>(data, data + size), name);
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.bmp: ")) std::abort();
        error = e.message();
    }
    Picture fromFile;
    try {
        fromFile = openBmp(fuzz::fileWith(data, size), name);
    } catch (const Error& e) {
        if (e.message() != error) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    fuzz::readEveryRow(picture);
    fuzz::expectSameRows(picture, fromFile);
    return 0;
}
