#include "core/pictures/readers/picture_loader.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/files/file_read.h"
#include "core/pictures/readers/reader_table.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

ForeignReader g_foreignReader = nullptr;

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) platform::closeFile(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

void setForeignReader(ForeignReader reader) { g_foreignReader = reader; }

Picture LoadPicture(const std::string& name, const LoadOptions& options) {
    const auto cannot = [&name](const char* what) {
        return fileError(name, std::string("cannot ") + what + ": " + systemReason(errno));
    };
    FileHandle file(platform::openForReading(name));
    if (file.fd() < 0) throw cannot("open");
    // Readers read at offsets of their own; a file that cannot be read so (a pipe) is
    // refused.
    if (!platform::isSeekable(file.fd())) throw cannot("read");
    std::vector<std::uint8_t> head(readerHeadBytes());
    const std::span<const std::uint8_t> seen(head.data(),
                                             readAt(file.fd(), 0, head.data(), head.size(), name));
    // The format by content (reader_table.h).
    const ReaderRow* row = readerFor(seen, name);
    if (row && row->read) return row->read(file.fd(), name, options);
    if (!g_foreignReader) throw ForeignFormat();
    if (!row) return g_foreignReader(file.fd(), name);
    // A format recognised but not read: the foreign reader's, if it takes it.
    try {
        return g_foreignReader(file.fd(), name);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::notPicture) throw;
        throw fileError(name, concat(row->display, " pictures are not read"),
                        ErrorKind::unsupported);
    }
}

}  // namespace morvane
