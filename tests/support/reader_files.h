#pragma once

// Pictures read from files as the loader hands them over: an open descriptor that the
// reader must leave as it found it (pread only, the offset where it was, still open).
// Header-only: the checks are GoogleTest's.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <unistd.h>  // lseek; <io.h> on Windows

#include <gtest/gtest.h>

#include "core/pictures/readers/load_options.h"
#include "core/platform/platform.h"
#include "tests/support/test_support.h"

namespace morvane::test {

// Opens `path`, moves the descriptor's offset to 3, and returns read(fd, name, options);
// the offset must be 3 afterwards, whether read returns or throws.
template <class Read>
auto readOpenFile(const std::string& path, const std::string& name, Read&& read,
                  const LoadOptions& options = {}) {
    const int fd = platform::openForReading(path);
    EXPECT_GE(fd, 0) << path;
    ::lseek(fd, 3, SEEK_SET);
    struct Closer {
        int fd;
        ~Closer() {
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << "the reader moved the descriptor's offset";
            platform::closeFile(fd);
        }
    } closer{fd};
    return std::forward<Read>(read)(fd, name, options);
}

// `bytes` written to a file called `name` in a new folder, then read as readOpenFile
// reads it.
template <class Read>
auto readAsFile(const std::vector<std::uint8_t>& bytes, const std::string& name, Read&& read,
                const LoadOptions& options = {}) {
    const TempDir dir;
    EXPECT_TRUE(writeFile(dir.file(name), bytes));
    return readOpenFile(dir.file(name), name, std::forward<Read>(read), options);
}

}  // namespace morvane::test
