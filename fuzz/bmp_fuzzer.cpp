// libFuzzer harness for the BMP reader: any input is decoded or refused with an Error
// that names the file; a decoded picture is read in full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QString>

#include "fuzz/read_every_row.h"
#include "platform/bmp_reader.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    Picture picture;
    try {
        picture = decodeBmp(std::vector<std::uint8_t>(data, data + size), QStringLiteral("fuzz.bmp"));
    } catch (const Error& e) {
        if (!e.message().startsWith(QStringLiteral("fuzz.bmp: "))) std::abort();
        return 0;
    }
    fuzz::readEveryRow(picture);
    return 0;
}
