/*
 * Fills a 320 by 240 RGBA buffer with the quad pattern before each fixture test and reads single
 * pixels back. The pattern is a red ramp that grows with the row, crossed by a white band around x
 * = y and a black band around x + y = width, with black on top. The last test uses a smaller
 * buffer of its own to show that the black band moves with the width.
 */
#include "render/gl_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using pixel = std::array<uint8_t, 4>;

constexpr pixel white{255, 255, 255, 255};
constexpr pixel black{0, 0, 0, 255};

class QuadPattern : public testing::Test {
protected:
    static constexpr uint32_t width = 320;
    static constexpr uint32_t height = 240;

    void SetUp() override
    {
        // Poisoned first, so that a pixel the pattern skips shows up.
        pixels.assign(width * height * 4, 0xAB);
        fill_quad_pattern(pixels.data(), width, height);
    }

    pixel at(uint32_t x, uint32_t y) const
    {
        // Rows are packed without padding, four bytes to a pixel: (10, 120) starts at byte (120 *
        // 320 + 10) * 4 = 153640.
        const uint8_t* p = &pixels[(y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    static pixel ramp(uint8_t red) { return {red, 0, 0, 255}; }

    std::vector<uint8_t> pixels;
};

TEST_F(QuadPattern, KnownPixels)
{
    EXPECT_EQ(at(0, 0), white);
    EXPECT_EQ(at(160, 160), black) << "where the bands cross, black wins";
    EXPECT_EQ(at(220, 100), black);
    EXPECT_EQ(at(10, 120), ramp(127));
    EXPECT_EQ(at(319, 0), ramp(0));
    EXPECT_EQ(at(0, 239), ramp(253));
}

TEST_F(QuadPattern, RedRampsDownTheRowsAwayFromTheBands)
{
    for (uint32_t y = 0; y < height; ++y) {
        // The cast truncates, so row 239 gives 253.9 and then 253, and row 120 gives 127.5 and
        // then 127.
        const auto expected_red = static_cast<uint8_t>(static_cast<double>(static_cast<float>(y) / 240.0f) * 255.0);
        // In rows 0 to 99, column 200 lies between the white band (x up to 101) and the black one
        // (x from 219). From row 100 on, column 5 lies left of both.
        const uint32_t x = y < 100 ? 200 : 5;
        ASSERT_EQ(at(x, y), ramp(expected_red)) << "row " << y;
    }
    for (uint32_t x = 0; x < width; ++x) {
        // In row 239 the white band is centred on x = 239 and the black one on 320 - 239 = 81.
        const bool on_band = (x >= 237 && x <= 241) || (x >= 79 && x <= 83);
        if (!on_band) {
            EXPECT_EQ(at(x, 239), ramp(253)) << "column " << x;
        }
    }
}

TEST_F(QuadPattern, BandsAreFivePixelsWide)
{
    // Row 100: white for |x - 100| < 3, black for |320 - 100 - x| < 3.
    EXPECT_EQ(at(97, 100), ramp(106));
    for (uint32_t x = 98; x <= 102; ++x)
        EXPECT_EQ(at(x, 100), white) << "column " << x;
    EXPECT_EQ(at(103, 100), ramp(106));

    EXPECT_EQ(at(217, 100), ramp(106));
    for (uint32_t x = 218; x <= 222; ++x)
        EXPECT_EQ(at(x, 100), black) << "column " << x;
    EXPECT_EQ(at(223, 100), ramp(106));
}

TEST_F(QuadPattern, EveryPixelIsOpaque)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(at(x, y)[3], 255) << x << "," << y;
}

TEST(QuadPatternSize, TheBlackBandFollowsTheWidth)
{
    constexpr uint32_t width = 64;
    constexpr uint32_t height = 16;
    std::vector<uint8_t> pixels(width * height * 4);
    fill_quad_pattern(pixels.data(), width, height);
    const uint8_t* p = &pixels[(10 * width + 54) * 4];
    EXPECT_EQ((pixel{p[0], p[1], p[2], p[3]}), black);
}

} // namespace
