// libFuzzer harness for the netpbm reader (fuzz/harness.h): the input, as a file, is decoded
// or refused. A decoded picture's first bytes are also ones the loader takes as
// netpbm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/pictures/readers/pnm_reader.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const fuzz::Outcome o = fuzz::fromFile(data, size, "fuzz.pnm", readPnm);
    if (o.error.empty() && !looksLikePnm(std::span(data, std::min<std::size_t>(size, 32))))
        std::abort();
    return 0;
}
