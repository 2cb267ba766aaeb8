/*
 * Does the integer arithmetic that fits the font and the window's figures to a screen.
 */
#include "ScreenScaling.h"

#include <cstdint>

int ScaledRounded(int value, int numerator, int denominator) {
    const int64_t product = int64_t{value} * numerator;
    const int64_t half = denominator / 2;
    // Integer division truncates, so half goes on away from zero: -11 * 120 / 96 becomes (-1320 -
    // 48) / 96 = -14.
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

int FontHeightFor(int pixelsPerInch) {
    return ScaledRounded(kDesignFontHeight, pixelsPerInch, kDesignPixelsPerInch);
}

int ScaledToLineHeight(int value, int lineHeight) {
    if (lineHeight == kDesignLineHeight) return value;
    return ScaledRounded(value, lineHeight, kDesignLineHeight);
}
