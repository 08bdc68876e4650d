/*
 * Hands out stored rows by address, from a vector or from a file through one reused buffer. The
 * file store reads a single row on a first or scattered request and a block once requests move to
 * a neighbouring row, upwards or downwards. Its pointers last only until the next load, so a row
 * must be used before another is asked for. Detaching loads every row into that buffer and closes
 * the descriptor, after which no request reaches the file.
 */
#include "core/pictures/readers/bmp_rows.h"

#include <algorithm>
#include <cerrno>

#include "core/base/error.h"
#include "core/base/names.h"
#include "core/files/file_read.h"
#include "core/platform/platform.h"

namespace morvane {
namespace {

// Row numbers are not checked here: offset and stride must already be known to fit the bytes. The
// last row may lack its padding, so only its pixels may be read.
class MemoryRows final : public BmpRows {
public:
    MemoryRows(std::vector<std::uint8_t> bytes, std::size_t offset, std::size_t stride)
        : m_bytes(std::move(bytes)), m_offset(offset), m_stride(stride) {}
    const std::uint8_t* storedRow(std::size_t r) override {
        return m_bytes.data() + m_offset + r * m_stride;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_offset;
    std::size_t m_stride;
};

class FileRows final : public BmpRows {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    // Takes ownership of `fd`. The stride must not be 0, as it divides the block size: stride 3000
    // gives 349 rows a block, and a stride above 1 MiB gives 1.
    FileRows(int fd, const std::string& name, std::uint64_t offset, std::size_t stride,
             std::size_t rowBytes, std::size_t rows)
        : m_fd(fd),
          m_name(name),
          m_offset(offset),
          m_stride(stride),
          m_rowBytes(rowBytes),
          m_rows(rows),
          m_block(std::max<std::size_t>(1, kBlockBytes / stride)) {}
    ~FileRows() override {
        if (m_fd >= 0) platform::closeFile(m_fd);
    }
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;

    // With 1000 rows and blocks of 349, reading downwards from row 999 loads 999 alone, then 650
    // to 998, 301 to 649 and 0 to 300.
    const std::uint8_t* storedRow(std::size_t r) override {
        if (r < m_first || r >= m_first + m_count) {
            if (m_count > 0 && r == m_first + m_count)
                load(r, std::min(m_block, m_rows - r));
            else if (m_count > 0 && r + 1 == m_first)
                load(r + 1 - std::min(m_block, r + 1), std::min(m_block, r + 1));
            else
                load(r, 1);
        }
        return m_buffer.get() + (r - m_first) * m_stride;
    }

    void detachFrom(const std::string& name) override {
        if (m_fd < 0 || !isFileNamed(m_fd, name)) return;
        // Loading comes before closing: if it throws, the descriptor is still open and later rows
        // can be read.
        load(0, m_rows);
        platform::closeFile(m_fd);
        m_fd = -1;
    }

private:
    void load(std::size_t first, std::size_t count) {
        // No rows count as held until the read succeeds, so a failed load cannot leave stale rows
        // to be served.
        m_count = 0;
        const std::size_t want = count * m_stride;
        if (want > m_capacity) {
            // The old buffer is freed first so that both are never held at once; the capacity of 0
            // stays true if the allocation throws.
            m_buffer.reset();
            m_capacity = 0;
            m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(want);
            m_capacity = want;
        }
        const std::size_t got =
            readAt(m_fd, m_offset + first * m_stride, m_buffer.get(), want, m_name);
        // The last row may end without padding: 3 rows of stride 12 and rowBytes 9 need 33 bytes,
        // not 36.
        if (got < (count - 1) * m_stride + m_rowBytes)
            throw fileError(m_name, "truncated: the file became shorter while it was read");
        m_first = first;
        m_count = count;
    }

    int m_fd;
    std::string m_name;
    std::uint64_t m_offset;
    std::size_t m_stride;
    std::size_t m_rowBytes;
    std::size_t m_rows;
    std::size_t m_block;  // rows per block
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_first = 0;  // the stored rows m_first ... m_first + m_count - 1 are held
    std::size_t m_count = 0;
};

}  // namespace

std::unique_ptr<BmpRows> bmpRowsInMemory(std::vector<std::uint8_t> bytes, std::size_t offset,
                                         std::size_t stride) {
    return std::make_unique<MemoryRows>(std::move(bytes), offset, stride);
}

std::unique_ptr<BmpRows> bmpRowsFromFile(int fd, const std::string& name, std::uint64_t offset,
                                         std::size_t stride, std::size_t rowBytes,
                                         std::size_t rows) {
    const int own = platform::duplicate(fd);
    if (own < 0) throw fileError(name, "cannot read: " + systemReason(errno));
    try {
        return std::make_unique<FileRows>(own, name, offset, stride, rowBytes, rows);
    } catch (...) {
        // A constructor that throws never runs the destructor, so the duplicate is closed here.
        platform::closeFile(own);
        throw;
    }
}

}  // namespace morvane
