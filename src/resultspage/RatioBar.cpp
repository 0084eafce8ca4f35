/*
 * Works out a ratio bar's rectangle and colours as plain values, with no painting. RatioBarOf
 * places the bar, picks its colour from depth and selection, then derives the top and outline
 * colours from that colour. Hue and lightness changes go through HSL and back to bytes, while
 * RatioBarRowColour mixes the bytes of two colours directly.
 */
#include "resultspage/RatioBar.h"

#include <algorithm>
#include <cmath>

namespace {

double Unit(uint8_t channel) { return channel / 255.0; }
uint8_t Channel(double unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

// One wrap either way is enough because HslToRgb passes a hue in [0, 1) moved by at most a third.
double HueChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Halves to the even neighbour, as Delphi's Round gives them.
int RoundHalfEven(double value) {
  double down = std::floor(value);
  double fraction = value - down;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(down, 2.0) != 0)) down += 1;
  return static_cast<int>(down);
}

}  // namespace

THsl RgbToHsl(TRgb rgb) {
  double r = Unit(rgb.R), g = Unit(rgb.G), b = Unit(rgb.B);
  double high = std::max({r, g, b}), low = std::min({r, g, b});
  THsl hsl{0, 0, (high + low) / 2};
  double range = high - low;
  // Greys leave here with hue 0; black and white would otherwise divide 0 by 0 in the saturation.
  if (range == 0) return hsl;
  hsl.S = hsl.L > 0.5 ? range / (2 - high - low) : range / (high + low);
  // Hue is counted in sixths of the circle first. The base colour 185, 185, 235 has blue highest,
  // so it gets 0 + 4, and 4 / 6 is 0.67.
  if (high == r)
    hsl.H = (g - b) / range + (g < b ? 6 : 0);
  else if (high == g)
    hsl.H = (b - r) / range + 2;
  else
    hsl.H = (r - g) / range + 4;
  hsl.H /= 6;
  return hsl;
}

TRgb HslToRgb(THsl hsl) {
  double h = hsl.H - std::floor(hsl.H);
  double s = std::clamp(hsl.S, 0.0, 1.0), l = std::clamp(hsl.L, 0.0, 1.0);
  if (s == 0) return {Channel(l), Channel(l), Channel(l)};
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  return {Channel(HueChannel(p, q, h + 1.0 / 3)), Channel(HueChannel(p, q, h)), Channel(HueChannel(p, q, h - 1.0 / 3))};
}

TRgb ChangeLightness(TRgb rgb, double delta) {
  THsl hsl = RgbToHsl(rgb);
  hsl.L = std::clamp(hsl.L + delta, 0.0, 1.0);
  return HslToRgb(hsl);
}

TRect RatioBarRect(const TRect& cell, float ratio) {
  TRect bar{cell.Left + 3, cell.Top + 2, 0, cell.Bottom - 3};
  // A cell 107 wide has 100 pixels to share: 12.5 percent gives 12.5, which rounds to 12.
  bar.Right = bar.Left + RoundHalfEven(static_cast<double>(ratio) * 0.01 * (cell.Width() - 7));
  // Also covers cells narrower than 7 pixels, where the length comes out negative.
  if (bar.Right <= bar.Left) bar.Right = bar.Left + 1;
  return bar;
}

TRgb RatioBarColour(int depth, bool selected) {
  TRgb base = RgbOfColorRef(kRatioBarColorRef);
  if (depth <= 0 && !selected) return base;
  THsl hsl = RgbToHsl(base);
  // The hue may pass 1 here; HslToRgb keeps only the fraction, so colours repeat every four
  // levels.
  if (depth > 0) hsl.H += depth * 0.25;
  // Takes a fixed 0.5 off: the base's lightness of 0.82 becomes 0.32.
  if (selected) hsl.L = std::max(hsl.L - 0.5, 0.0);
  return HslToRgb(hsl);
}

TRgb RatioBarTopColour(TRgb colour) { return ChangeLightness(colour, 0.1); }

TRgb RatioBarOutlineColour(TRgb colour) { return ChangeLightness(colour, -0.05); }

TRgb RatioBarRowColour(TRgb top, TRgb bottom, int k, int h) {
  // A bar one pixel high has h = 0 and must not reach the division.
  if (h <= 0) return bottom;
  // With h = 4, row 1 has g = 0.5, t = 0.375 and mix = 384; row 0 gives mix 0 and row 4 gives
  // 1024, the pure end colours.
  double g = 1 - 2.0 * k / h;
  double t = g >= 0 ? 0.5 - g * g / 2 : 0.5 + g * g / 2;
  int mix = static_cast<int>(std::lround(t * 1024));
  auto channel = [mix](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (1024 - mix) + b * mix) >> 10); };
  return {channel(top.R, bottom.R), channel(top.G, bottom.G), channel(top.B, bottom.B)};
}

std::optional<TRatioBar> RatioBarOf(const TRect& cell, std::optional<float> ratio, int depth, bool selected) {
  if (!ratio || *ratio < 0) return std::nullopt;
  TRatioBar bar;
  bar.Bar = RatioBarRect(cell, *ratio);
  bar.Colour = RatioBarColour(depth, selected);
  bar.Top = RatioBarTopColour(bar.Colour);
  bar.Outline = RatioBarOutlineColour(bar.Colour);
  return bar;
}

TRect RatioTextRect(const TRect& cell) { return {cell.Left + 3, cell.Top, cell.Right - 3, cell.Bottom}; }
