// libFuzzer harness for the TIFF reader: the input, as a file, is decoded, refused
// with an Error that names the file, or left to Qt (a null picture); a decoded
// picture is read in full.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include <QString>

#include "fuzz/read_every_row.h"
#include "platform/error.h"
#include "platform/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const int fd = ::memfd_create("fuzz.tif", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    Picture picture;
    try {
        picture = decodeTiff(fd, QStringLiteral("fuzz.tif"));
    } catch (const Error& e) {
        if (!e.message().startsWith(QStringLiteral("fuzz.tif: "))) std::abort();
    }
    ::close(fd);
    if (!picture.isNull()) fuzz::readEveryRow(picture);
    return 0;
}
