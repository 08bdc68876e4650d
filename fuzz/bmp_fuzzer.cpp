// libFuzzer harness for the BMP reader: any input is decoded or refused with an Error
// that names the file; a decoded picture is read in full. The same bytes read from an
// open file (rows taken from it as they are asked for) give the same outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <QString>

#include "fuzz/read_every_row.h"
#include "platform/bmp_reader.h"
#include "platform/error.h"

namespace {

// One in-memory file for the whole fuzzing session, refilled for each input.
int fileWith(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz.bmp", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const QString name = QStringLiteral("fuzz.bmp");
    Picture picture;
    QString error;
    try {
        picture = decodeBmp(std::vector<std::uint8_t>(data, data + size), name);
    } catch (const Error& e) {
        if (!e.message().startsWith(QStringLiteral("fuzz.bmp: "))) std::abort();
        error = e.message();
    }
    Picture fromFile;
    try {
        fromFile = openBmp(fileWith(data, size), name);
    } catch (const Error& e) {
        if (e.message() != error) std::abort();
        return 0;
    }
    if (!error.isEmpty()) std::abort();
    fuzz::readEveryRow(picture);
    fuzz::expectSameRows(picture, fromFile);
    return 0;
}
