#pragma once

// The window's figures are drawn for a screen of 96 pixels per inch, where a line of the
// window's font (the height of the digit 0) is 13 pixels high. On another screen the font's
// height follows the screen's resolution, and when the scaled font's line is no longer 13 pixels
// high every position and size follows the line's height, so that the text still fits its
// controls. The same rule on every platform; each measures its own font's line.

inline constexpr int kDesignPixelsPerInch = 96;
inline constexpr int kDesignLineHeight = 13;
// The window's font at 96 pixels per inch: 8 points, a character height of 11 pixels (negative:
// the height of the characters, not of the cell).
inline constexpr int kDesignFontHeight = -11;

// `value` * `numerator` / `denominator`, rounded to the nearest integer, halves away from zero
// (the system's MulDiv); `denominator` is positive.
int ScaledRounded(int value, int numerator, int denominator);

// The font's height on a screen of `pixelsPerInch`.
int FontHeightFor(int pixelsPerInch);

// A position or size of the window's figures on a screen whose font has lines of `lineHeight`
// pixels: unchanged at 13.
int ScaledToLineHeight(int value, int lineHeight);
