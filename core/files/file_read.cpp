#include "core/files/file_read.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/error.h"

namespace morvane {
namespace {

[[noreturn]] void cannotRead(const std::string& name, const std::string& reason) {
    throw fileError(name, "cannot read: " + reason);
}

struct stat statOf(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) cannotRead(name, systemReason(errno));
    return st;
}

// A hint that a large buffer be backed by 2 MiB pages: a picture of hundreds of
// megabytes then costs hundreds of page faults instead of hundreds of thousands.
void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = (start + kHuge - 1) & ~(kHuge - 1);
    const auto end = (start + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::size_t readAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                       int* error) {
    *error = 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            break;
        }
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

std::uint64_t fileSize(int fd, const std::string& name) {
    const struct stat st = statOf(fd, name);
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t regularFileSize(int fd, const std::string& name) {
    const struct stat st = statOf(fd, name);
    if (!S_ISREG(st.st_mode)) cannotRead(name, "not a regular file");
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::vector<std::uint8_t> readWholeFile(int fd, const std::string& name) {
    struct stat st {};
    const std::size_t expected =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The buffer starts one byte larger than the file, so that the end is seen
    // without growing it.
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            const std::size_t next =
                bytes.empty() ? std::max<std::size_t>(expected + 1, 4096) : 2 * bytes.size();
            bytes.reserve(next);
            adviseHugePages(bytes.data(), next);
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
