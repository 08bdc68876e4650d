#pragma once

// Reading picture files through an open descriptor. Interrupted system calls are
// retried; errors become Error("<name>: cannot read: <reason>").

#include <cstddef>
#include <cstdint>
#include <vector>

#include <string>

namespace morvane {

// Reads up to `size` bytes at `offset` without moving the descriptor's offset; fewer
// only where the file ends or a read fails. Returns how many were read; *error is 0,
// or the errno of the read that failed.
std::size_t readAtMost(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                       int* error);

// As readAtMost, but a failed read throws.
std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                   const std::string& name);

// The size of the file open as `fd` (0 for one that has none, a pipe say). Throws
// Error("<name>: cannot read: <reason>") when the system cannot tell.
std::uint64_t fileSize(int fd, const std::string& name);
// As fileSize, for a reader that needs a regular file: any other kind throws
// Error("<name>: cannot read: not a regular file").
std::uint64_t regularFileSize(int fd, const std::string& name);

// Reads the whole file (one that can be read at any offset, not a pipe) into one
// buffer, whatever the descriptor's offset (a file that grows
// meanwhile is read to its new end). Large buffers are backed by 2 MiB pages where
// the system allows it.
std::vector<std::uint8_t> readWholeFile(int fd, const std::string& name);

}  // namespace morvane
