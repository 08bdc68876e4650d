/*
 * Reads through a descriptor at explicit offsets and turns failures into errors that carry the
 * file's name. readAtMost loops over partial reads and reports an errno; readAt wraps it and
 * throws; readWholeFile calls readAt until one read comes back short. The two size queries share
 * the throwing local statusOf, while readWholeFile asks the platform directly.
 */
#include "core/files/file_read.h"

#include <algorithm>
#include <cerrno>

#include "core/base/error.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

[[noreturn]] void cannotRead(const std::string& name, const std::string& reason) {
    throw fileError(name, "cannot read: " + reason);
}

platform::FileStatus statusOf(int fd, const std::string& name) {
    platform::FileStatus status;
    if (!platform::statusOf(fd, &status)) cannotRead(name, systemReason(errno));
    return status;
}

}  // namespace

std::size_t readAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                       int* error) {
    *error = 0;
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::readAt(fd, data + done, size - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            break;
        }
        // Zero bytes mean the end of the file; without this stop the loop would never finish.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                   const std::string& name) {
    int error = 0;
    const std::size_t done = readAtMost(fd, offset, data, size, &error);
    if (error != 0) cannotRead(name, systemReason(error));
    return done;
}

std::uint64_t fileSize(int fd, const std::string& name) { return statusOf(fd, name).size; }

std::uint64_t regularFileSize(int fd, const std::string& name) {
    const platform::FileStatus status = statusOf(fd, name);
    if (status.kind != platform::FileKind::Regular) cannotRead(name, "not a regular file");
    return status.size;
}

std::vector<std::uint8_t> readWholeFile(int fd, const std::string& name) {
    platform::FileStatus status;
    // A failed status query counts as size 0 instead of throwing, since the size only picks the
    // first buffer and the reads find the true end.
    const std::size_t expected =
        platform::statusOf(fd, &status) ? static_cast<std::size_t>(status.size) : 0;
    // The buffer starts one byte larger than the file, so that the end is seen
    // without growing it.
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            // With size 0 reported, a 5000-byte file fills 4096 bytes, doubles the buffer to 8192,
            // then gets 904 of the 4096 wanted and stops.
            const std::size_t next =
                bytes.empty() ? std::max<std::size_t>(expected + 1, 4096) : 2 * bytes.size();
            bytes.reserve(next);
            // Comes before resize, which zero-fills the new bytes and so touches their pages.
            platform::adviseHugePages(bytes.data(), next);
            bytes.resize(next);
        }
        const std::size_t want = bytes.size() - used;
        const std::size_t n = readAt(fd, used, bytes.data() + used, want, name);
        used += n;
        if (n < want) break;  // the end of the file
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace morvane
