// libFuzzer harness for the PNG reader: any input is decoded or refused with an Error
// that names the file; a decoded picture is read in full. The same bytes read from an
// open file and from memory give the same outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/base/error.h"
#include "core/pictures/readers/png_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_every_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const std::string name = "fuzz.png";
    Picture fromFile;
    std::string error;
    try {
        fromFile = readPng(fuzz::fileWith(data, size), name);
    } catch (const Error& e) {
        if (!e.message().starts_with("fuzz.png: ")) std::abort();
        error = e.message();
    }
    Picture fromMemory;
    try {
        fromMemory = decodePng(std::span<const std::uint8_t>(data, size), name);
    } catch (const Error& e) {
        if (e.message() != error) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    fuzz::readEveryRow(fromFile);
    fuzz::expectSameRows(fromFile, fromMemory);
    return 0;
}
