// libFuzzer harness for the reader of one row of the reader table, MORVANE_FUZZ_FORMAT
// (fuzz/harness.h): the input, named fuzz.<format>, is decoded or refused from an open
// file, and alike from memory when the row reads bytes too. A decoded input's first
// bytes are ones the loader gives that row (reader_table.h, givenAllItReads).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/pictures/readers/reader_table.h"
#include "fuzz/harness.h"

#ifndef MORVANE_FUZZ_FORMAT
#error "MORVANE_FUZZ_FORMAT names the row of the reader table (fuzz/CMakeLists.txt)"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    static const ReaderRow* const row = readerOf(MORVANE_FUZZ_FORMAT);
    if (!row || !row->read) std::abort();
    const std::string name = std::string("fuzz.") + row->format;
    std::string error;
    if (row->decode)
        error = fuzz::fromMemoryAndFile(data, size, name, row->decode, row->read);
    else
        error = fuzz::fromFile(data, size, name, row->read).error;
    if (!error.empty()) return 0;
    // A row taken by its name alone must still have a plausible header.
    const std::span<const std::uint8_t> head(data, std::min(size, readerHeadBytes()));
    if (row->named && !row->looksLike(head.first(std::min(head.size(), row->headBytes))))
        std::abort();
    if (row->givenAllItReads && readerFor(head, name) != row) std::abort();
    return 0;
}
