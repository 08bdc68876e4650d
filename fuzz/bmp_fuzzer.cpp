// libFuzzer harness for the BMP reader: any input is decoded or refused with an Error;
// a decoded picture is read in full (whole rows, and short segments that must agree
// with them), so that every pixel the reader returns comes from memory it owns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QString>

#include "platform/bmp_reader.h"
#include "platform/error.h"

namespace {

// Larger pictures are decoded but not read, to keep each run fast.
constexpr long long kMaxReadPixels = 4 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    Picture picture;
    try {
        picture = decodeBmp(std::vector<std::uint8_t>(data, data + size), QStringLiteral("fuzz.bmp"));
    } catch (const Error& e) {
        if (!e.message().startsWith(QStringLiteral("fuzz.bmp: "))) std::abort();
        return 0;
    }
    const int w = picture.width();
    const int h = picture.height();
    if (w < 1 || h < 1) std::abort();
    if (static_cast<long long>(w) * h > kMaxReadPixels) return 0;
    std::vector<Colour> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        picture.readRow(y, 0, w, row.data());
        for (int x0 = y % 7; x0 < w; x0 += 97) {
            Colour segment[13];
            const int n = w - x0 < 13 ? w - x0 : 13;
            picture.readRow(y, x0, n, segment);
            for (int i = 0; i < n; ++i)
                if (segment[i] != row[static_cast<std::size_t>(x0 + i)] || (segment[i] >> 24) != 0)
                    std::abort();
        }
    }
    return 0;
}
