// The ratio bars: HSL conversions, the bar's rectangle and its colours.
#include <gtest/gtest.h>

#include <cmath>

#include "resultspage/RatioBar.h"

namespace {

std::string Show(TRgb rgb) { return std::to_string(rgb.R) + "," + std::to_string(rgb.G) + "," + std::to_string(rgb.B); }

TEST(Hsl, KnownColoursBothWays) {
  struct TCase {
    TRgb Rgb;
    THsl Hsl;
  } cases[] = {
      {{255, 0, 0}, {0, 1, 0.5}},
      {{0, 255, 0}, {1.0 / 3, 1, 0.5}},
      {{0, 0, 255}, {2.0 / 3, 1, 0.5}},
      {{255, 255, 255}, {0, 0, 1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{128, 128, 128}, {0, 0, 128 / 255.0}},
      {{185, 185, 235}, {2.0 / 3, 5.0 / 9, 14.0 / 17}},
      {{255, 128, 0}, {128 / 255.0 / 6, 1, 0.5}},
  };
  for (const TCase& c : cases) {
    THsl hsl = RgbToHsl(c.Rgb);
    EXPECT_NEAR(hsl.H, c.Hsl.H, 1e-9) << Show(c.Rgb);
    EXPECT_NEAR(hsl.S, c.Hsl.S, 1e-9) << Show(c.Rgb);
    EXPECT_NEAR(hsl.L, c.Hsl.L, 1e-9) << Show(c.Rgb);
    EXPECT_EQ(HslToRgb(c.Hsl), c.Rgb) << Show(c.Rgb);
  }
  // Hue wraps round.
  EXPECT_EQ(HslToRgb({1 + 1.0 / 3, 1, 0.5}), (TRgb{0, 255, 0}));
  // Lightness stays within 0 and 1.
  EXPECT_EQ(ChangeLightness({250, 250, 250}, 0.1), (TRgb{255, 255, 255}));
  EXPECT_EQ(ChangeLightness({5, 5, 5}, -0.05), (TRgb{0, 0, 0}));
  EXPECT_EQ(ColorRefOf(RgbOfColorRef(kRatioBarColorRef)), kRatioBarColorRef);
}

TEST(RatioBar, RectangleInsideTheCell) {
  struct TCase {
    TRect Cell;
    float Ratio;
    TRect Bar;
  } cases[] = {
      // 107 wide: 100 pixels for 100 %.
      {{0, 0, 107, 20}, 100, {3, 2, 103, 17}},
      {{0, 0, 107, 20}, 50, {3, 2, 53, 17}},
      {{20, 40, 127, 58}, 33.333f, {23, 42, 56, 55}},
      // Too little for a pixel, or nothing: one pixel all the same.
      {{0, 0, 107, 20}, 0.1f, {3, 2, 4, 17}},
      {{0, 0, 107, 20}, 0, {3, 2, 4, 17}},
      // Halves to the even pixel: 1.5 -> 2, 2.5 -> 2.
      {{0, 0, 13, 20}, 25, {3, 2, 5, 17}},
      {{0, 0, 17, 20}, 25, {3, 2, 5, 17}},
      // A cell too narrow for any bar.
      {{0, 0, 5, 20}, 100, {3, 2, 4, 17}},
  };
  for (const TCase& c : cases) EXPECT_EQ(RatioBarRect(c.Cell, c.Ratio), c.Bar) << c.Ratio << " in " << c.Cell.Width();
  EXPECT_EQ(RatioTextRect({10, 0, 90, 20}), (TRect{13, 0, 87, 20}));
}

TEST(RatioBar, ColourTurnsWithDepthAndDarkensWhenSelected) {
  struct TCase {
    int Depth;
    bool Selected;
    TRgb Colour;
  } cases[] = {
      {0, false, {185, 185, 235}},
      {1, false, {235, 185, 210}},
      {2, false, {235, 235, 185}},
      {3, false, {185, 235, 210}},
      {4, false, {185, 185, 235}},  // a full turn
      {0, true, {37, 37, 128}},
      {2, true, {128, 128, 37}},
  };
  for (const TCase& c : cases) EXPECT_EQ(RatioBarColour(c.Depth, c.Selected), c.Colour) << c.Depth << c.Selected;
  TRgb base = RatioBarColour(0, false);
  EXPECT_EQ(RatioBarTopColour(base), (TRgb{225, 225, 246}));
  EXPECT_EQ(RatioBarOutlineColour(base), (TRgb{165, 165, 229}));
}

TEST(RatioBar, GradientFromTopToBottomColour) {
  const TRgb white{255, 255, 255}, black{0, 0, 0};
  struct TCase {
    int K, H;
    TRgb Colour;
  } cases[] = {
      {0, 4, white},
      {1, 4, {159, 159, 159}},  // t = 0.375
      {2, 4, {127, 127, 127}},  // t = 0.5
      {3, 4, {95, 95, 95}},     // t = 0.625
      {4, 4, black},
      {0, 0, black},  // no rows to blend
  };
  for (const TCase& c : cases) EXPECT_EQ(RatioBarRowColour(white, black, c.K, c.H), c.Colour) << c.K << "/" << c.H;

  // The bar of a selected node one level down, in a cell 20 high: 14 rows below the first.
  std::optional<TRatioBar> bar = RatioBarOf({0, 0, 107, 20}, 25.0f, 1, true);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Bar, (TRect{3, 2, 28, 17}));
  EXPECT_EQ(bar->GradientRows(), 14);
  EXPECT_EQ(bar->Colour, RatioBarColour(1, true));
  EXPECT_EQ(RatioBarRowColour(bar->Top, bar->Colour, 0, 14), RatioBarTopColour(bar->Colour));
  EXPECT_EQ(RatioBarRowColour(bar->Top, bar->Colour, 14, 14), bar->Colour);
  EXPECT_FALSE(RatioBarOf({0, 0, 107, 20}, -1.0f, 0, false));
  EXPECT_FALSE(RatioBarOf({0, 0, 107, 20}, std::nullopt, 0, false));
}

}  // namespace
