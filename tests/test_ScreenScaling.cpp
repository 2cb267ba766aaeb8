// The resolution rule: the font follows the screen's pixels per inch, the window's figures the
// scaled font's line height.
#include "ScreenScaling.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// One expected font height, negative in every case here, for a screen's pixels per inch.
struct ResolutionCase {
    const char* name;
    int pixelsPerInch;
    int fontHeight;
};

class FontHeight : public testing::TestWithParam<ResolutionCase> {};

TEST_P(FontHeight, FollowsThePixelsPerInchRoundedAwayFromZero) {
    EXPECT_EQ(FontHeightFor(GetParam().pixelsPerInch), GetParam().fontHeight);
}

// The expected heights are -11 * pixelsPerInch / 96, rounded. Only 144 gives a tie: -11 * 144 / 96
// = -16.5 must become -17, where rounding to even or towards zero would give -16.
INSTANTIATE_TEST_SUITE_P(Cases, FontHeight,
                         testing::Values(ResolutionCase{"at_96", 96, -11},
                                         ResolutionCase{"at_120", 120, -14},  // -13.75
                                         ResolutionCase{"at_144", 144, -17},  // -16.5
                                         ResolutionCase{"at_192", 192, -22},
                                         ResolutionCase{"at_72", 72, -8}),  // -8.25
                         CaseName);

// A figure meant for a line height of 13, and what it becomes at another line height.
struct LineHeightCase {
    const char* name;
    int value;
    int lineHeight;
    int scaled;
};

class FiguresScaled : public testing::TestWithParam<LineHeightCase> {};

TEST_P(FiguresScaled, ByTheLineHeightToTheNearestPixel) {
    EXPECT_EQ(ScaledToLineHeight(GetParam().value, GetParam().lineHeight), GetParam().scaled);
}

// Each result is value * lineHeight / 13, so 13 changes nothing, 26 doubles and 12 shrinks. A
// division by 13 never ends in exactly one half, so ties are left to the ScaledRounded test.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiguresScaled,
    testing::Values(LineHeightCase{"unchanged_at_13", 505, 13, 505},
                    LineHeightCase{"client_width_at_16", 640, 16, 788},   // 787.69
                    LineHeightCase{"client_height_at_16", 480, 16, 591},  // 590.77
                    LineHeightCase{"a_gap_at_16", 3, 16, 4},              // 3.69
                    LineHeightCase{"run_button_at_16", 23, 16, 28},       // 28.31
                    LineHeightCase{"client_width_at_26", 640, 26, 1280},
                    LineHeightCase{"client_width_at_12", 640, 12, 591},  // 590.77
                    LineHeightCase{"zero", 0, 16, 0}),
    CaseName);

// The result is the first argument times the second over the third. The negative cases matter
// because adding half the divisor before a truncating division would turn -1/2 into 0.
TEST(ScaledRounded, HalvesGoAwayFromZero) {
    EXPECT_EQ(ScaledRounded(1, 1, 2), 1);
    EXPECT_EQ(ScaledRounded(-1, 1, 2), -1);
    EXPECT_EQ(ScaledRounded(3, 1, 4), 1);
    EXPECT_EQ(ScaledRounded(-3, 1, 4), -1);
    EXPECT_EQ(ScaledRounded(1, 1, 4), 0);
    // No overflow on the way: the product is wider than an int.
    EXPECT_EQ(ScaledRounded(2'000'000'000, 3, 4), 1'500'000'000);
}

}  // namespace
