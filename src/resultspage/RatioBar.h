// The ratio bars of the results tree as geometry and colours: the window only paints what
// these give. Colours are converted through HSL with hue, saturation and lightness on a 0
// to 1 scale.
#pragma once

#include <cstdint>
#include <optional>

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;

  bool operator==(const TRgb&) const = default;
};

// A Windows colour value: red in the low byte, then green, then blue.
inline constexpr TRgb RgbOfColorRef(uint32_t colorRef) {
  return {static_cast<uint8_t>(colorRef), static_cast<uint8_t>(colorRef >> 8), static_cast<uint8_t>(colorRef >> 16)};
}
inline constexpr uint32_t ColorRefOf(TRgb rgb) { return rgb.R | static_cast<uint32_t>(rgb.G) << 8 | static_cast<uint32_t>(rgb.B) << 16; }

struct THsl {
  double H = 0, S = 0, L = 0;
};
THsl RgbToHsl(TRgb rgb);
// Hue wraps round: 1.25 is 0.25.
TRgb HslToRgb(THsl hsl);
// Lightness moved by delta and kept within 0 and 1.
TRgb ChangeLightness(TRgb rgb, double delta);

// Red 185, green 185, blue 235.
inline constexpr uint32_t kRatioBarColorRef = 0xEBB9B9;

// The bar inside a cell for a ratio in percent: 3 pixels in from the left, 2 from the top
// and 3 from the bottom, as long as the ratio's share of the cell's width less 7 pixels
// (halves rounded to even), and at least 1 pixel wide.
TRect RatioBarRect(const TRect& cell, float ratio);
// The base colour with its hue turned a quarter circle per level below the top, and half
// as light when the row is selected.
TRgb RatioBarColour(int depth, bool selected);
// The bar is filled from its top row, 0.1 lighter, down to its colour at the bottom.
TRgb RatioBarTopColour(TRgb colour);
// The one-pixel frame round the bar, 0.05 darker.
TRgb RatioBarOutlineColour(TRgb colour);
// The colour of pixel row k of the fill, 0 to h, where h is the bar's height less 1.
// The mix eases in and out: t = 0.5 - g²/2 for g >= 0, else 0.5 + g²/2, with g = 1 - 2k/h,
// in steps of 1/1024.
TRgb RatioBarRowColour(TRgb top, TRgb bottom, int k, int h);

// All a cell needs: none when there is no ratio or it is negative.
struct TRatioBar {
  TRect Bar;
  TRgb Colour, Top, Outline;
  // The last row of the fill, k = 0 to this; at 0 or below nothing is filled.
  int GradientRows() const { return Bar.Height() - 1; }
};
std::optional<TRatioBar> RatioBarOf(const TRect& cell, std::optional<float> ratio, int depth, bool selected);
// Where the ratio's text goes, right-aligned: the cell less 3 pixels on each side.
TRect RatioTextRect(const TRect& cell);
