// The byte stream the readers of text and packet formats share, on data longer than
// its buffer: look-ahead, single bytes and long reads across the buffer's ends, the
// offsets they leave, the end of the data, and a read that fails.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/files/byte_stream.h"
#include "tests/support/picture_colours.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

constexpr std::size_t kBlock = ByteStream::kBlockBytes;

// Bytes that differ from their neighbours and from the bytes a block away.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Takes `data` from `in` by single bytes, look-ahead and reads of every length that
// crosses the buffer's ends, checking each byte and offset against `data`.
void expectStreamOf(ByteStream& in, const std::vector<std::uint8_t>& data) {
    const std::size_t steps[] = {1, kBlock - 3, 1, 2, kBlock, 5, 2 * kBlock + 1, 17};
    std::size_t at = 0;
    for (std::size_t k = 0; at < data.size(); ++k) {
        const std::size_t n = std::min(steps[k % std::size(steps)], data.size() - at);
        ASSERT_EQ(in.offset(), at);
        ASSERT_EQ(in.peek(), data[at]) << "at " << at;
        if (at + 1 < data.size()) {
            ASSERT_EQ(in.peek(1), data[at + 1]) << "at " << at;
        }
        if (n == 1) {
            ASSERT_EQ(in.get(), data[at]) << "at " << at;
        } else {
            std::vector<std::uint8_t> part(n);
            ASSERT_TRUE(in.read(part.data(), n)) << n << " at " << at;
            ASSERT_TRUE(std::equal(part.begin(), part.end(), data.begin() + static_cast<long>(at)))
                << n << " at " << at;
        }
        at += n;
    }
    EXPECT_EQ(in.offset(), data.size());
    EXPECT_EQ(in.peek(), -1);
    EXPECT_EQ(in.get(), -1);
    std::uint8_t byte = 0;
    EXPECT_FALSE(in.read(&byte, 1));
}

TEST(ByteStream, FileAndMemoryGiveEveryByteInOrder) {
    const std::vector<std::uint8_t> data = pattern(3 * kBlock + 5);
    const test::MemoryFile file(data);
    {
        SCOPED_TRACE("file");
        ByteStream in(file.fd(), "t.bin");
        expectStreamOf(in, data);
    }
    {
        SCOPED_TRACE("memory");
        ByteStream in(data);
        expectStreamOf(in, data);
    }
    {
        SCOPED_TRACE("file from an offset");
        ByteStream in(file.fd(), "t.bin", kBlock + 1);
        std::vector<std::uint8_t> rest(2 * kBlock + 4);
        ASSERT_TRUE(in.read(rest.data(), rest.size()));
        EXPECT_TRUE(
            std::equal(rest.begin(), rest.end(), data.begin() + static_cast<long>(kBlock + 1)));
        EXPECT_EQ(in.offset(), data.size());
    }
}

// A read past the end copies and takes what there is, short or long.
TEST(ByteStream, AReadPastTheEndTakesWhatThereIs) {
    const std::vector<std::uint8_t> data = pattern(kBlock + 10);
    const test::MemoryFile file(data);
    for (const std::size_t skip : {std::size_t{0}, std::size_t{7}}) {
        for (const std::size_t n : {data.size() + 1, 4 * kBlock}) {
            SCOPED_TRACE(testing::Message() << "skip " << skip << ", read " << n);
            ByteStream fromFile(file.fd(), "t.bin");
            ByteStream fromMemory(data);
            for (ByteStream* in : {&fromFile, &fromMemory}) {
                for (std::size_t i = 0; i < skip; ++i) in->get();
                std::vector<std::uint8_t> out(n, 0xee);
                EXPECT_FALSE(in->read(out.data(), n));
                EXPECT_EQ(in->offset(), data.size());
                EXPECT_TRUE(
                    std::equal(data.begin() + static_cast<long>(skip), data.end(), out.begin()));
                EXPECT_EQ(out[data.size() - skip], 0xee);
            }
        }
    }
}

TEST(ByteStream, AFailedReadThrowsOrIsKept) {
    test::TempDir dir;
    const test::UnreadableFile unreadable(dir);
    ASSERT_GE(unreadable.fd(), 0);
    ByteStream throwing(unreadable.fd(), "d.pgm");
    EXPECT_EQ(test::errorMessageOf([&] { throwing.peek(); }),
              "d.pgm: cannot read: " + unreadable.reason());
    ByteStream keeping(unreadable.fd(), "d.pgm", 0, ByteStream::OnError::Keep);
    std::uint8_t byte = 0;
    EXPECT_EQ(keeping.peek(), -1);
    EXPECT_FALSE(keeping.read(&byte, 1));
    EXPECT_EQ(keeping.error(), unreadable.error());
}

}  // namespace
}  // namespace morvane
