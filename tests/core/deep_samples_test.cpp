/*
 * Checks that 16-bit samples come out exact when a source gives only 8-bit colours and the maximum
 * of its stored values. The source turns each stored value into a byte, and the picture built on
 * it must get back from that byte and redMax to the exact 16-bit value. This can work because, for
 * maxima up to 255, no two stored values share a byte.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/pictures/picture.h"

namespace morvane {
namespace {

// One row of stored values v (0 ... max), each shown as the byte scaleToByte gives.
class ScaledRow final : public PixelSource {
public:
    ScaledRow(unsigned max, std::vector<unsigned> values)
        : m_max(max), m_values(std::move(values)) {}
    int width() const override { return static_cast<int>(m_values.size()); }
    int height() const override { return 1; }
    void readRow(int, int x0, int n, Colour* out) const override {
        for (int k = 0; k < n; ++k) {
            const int byte = scaleToByte(m_values[static_cast<std::size_t>(x0 + k)], m_max);
            out[k] = makeColour(byte, 255 - byte, 7);
        }
    }
    // Without this maximum the bytes alone would mislead: value 1 of 7 shows as 36, and 36 · 257
    // is 9252, not the exact 9362.
    unsigned redMax() const override { return m_max; }

private:
    unsigned m_max;
    std::vector<unsigned> m_values;
};

TEST(DeepSamples, EveryStoredValueOfEveryDepthScalesExactlyToSixteenBits) {
    for (unsigned max : {1u, 3u, 7u, 15u, 31u, 63u, 100u, 127u, 200u, 254u, 255u}) {
        std::vector<unsigned> values;
        for (unsigned v = 0; v <= max; ++v) values.push_back(v);
        // Wider than one internal batch, so that the row is read in pieces.
        while (values.size() < 600)
            values.push_back(static_cast<unsigned>(values.size() % (max + 1)));
        const Picture picture(std::make_shared<ScaledRow>(max, values));
        // Three short, since the read starts at column 3; deep[k] therefore belongs to values[k +
        // 3].
        std::vector<std::uint16_t> deep(values.size() - 3);
        picture.readDeepRow(0, 3, static_cast<int>(deep.size()), deep.data());
        for (std::size_t k = 0; k < deep.size(); ++k) {
            const unsigned v = values[k + 3];
            // Rounds to nearest in integers: 1 of 7 gives 131077 / 14 = 9362.
            const auto expected =
                static_cast<std::uint16_t>((2ull * v * 65535 + max) / (2ull * max));
            ASSERT_EQ(deep[k], expected) << "max " << max << ", value " << v;
        }
    }
}

TEST(DeepSamples, APictureStandsForTheWholeSixteenBitRange) {
    const Picture picture(std::make_shared<ScaledRow>(255, std::vector<unsigned>{0, 255}));
    EXPECT_EQ(picture.deepScale().least, "0");
    EXPECT_EQ(picture.deepScale().greatest, "65535");
}

}  // namespace
}  // namespace morvane
