// The window's images: drawn at the size asked for, told apart, and handed to Windows intact.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/Images.h"

namespace {

constexpr int kImageCount = static_cast<int>(TImage::Count);
constexpr TRgba kWhite{255, 255, 255, 255};
constexpr TRgba kBlack{0, 0, 0, 255};

// A 32-bit screen-like bitmap filled with one colour, to draw on and read back.
class TSurface {
 public:
  TSurface(int pixels, TRgba background) : pixels_(pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels;
    info.bmiHeader.biHeight = -pixels;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < pixels * pixels; ++i) bits_[i] = background.r << 16 | background.g << 8 | background.b;
  }
  ~TSurface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  bool Ready() const { return bits_ != nullptr; }
  HDC Dc() const { return dc_; }
  TRgba At(int x, int y) const {
    GdiFlush();
    uint32_t v = bits_[y * pixels_ + x];
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
  }

 private:
  int pixels_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// The canvas pixel blended over the background by hand: what Windows should show.
TRgba Over(TRgba p, TRgba background) {
  auto mix = [&](uint8_t front, uint8_t back) {
    return static_cast<uint8_t>((front * p.a + back * (255 - p.a) + 127) / 255);
  };
  return {mix(p.r, background.r), mix(p.g, background.g), mix(p.b, background.b), 255};
}

std::string Describe(TRgba c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Empty when the surface shows the canvas over the background, else the first pixel that differs.
// A small tolerance absorbs the rounding of the system's blending; premultiplying twice,
// swapping channels or flipping rows all miss by far more.
std::string Mismatch(const TSurface& surface, const TPixelCanvas& canvas, TRgba background) {
  for (int y = 0; y < canvas.Pixels(); ++y)
    for (int x = 0; x < canvas.Pixels(); ++x) {
      TRgba want = Over(canvas.At(x, y), background), got = surface.At(x, y);
      if (std::abs(want.r - got.r) > 3 || std::abs(want.g - got.g) > 3 || std::abs(want.b - got.b) > 3)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + Describe(got) + ", want " +
               Describe(want);
    }
  return {};
}

bool HasOpaqueAndTransparentPixels(const TPixelCanvas& canvas) {
  bool opaque = false, transparent = false;
  for (int y = 0; y < canvas.Pixels(); ++y)
    for (int x = 0; x < canvas.Pixels(); ++x) {
      opaque |= canvas.At(x, y).a == 255;
      transparent |= canvas.At(x, y).a == 0;
    }
  return opaque && transparent;
}

TEST(Images, ListDrawsEveryImageAsDrawnOnTheCanvas) {
  for (int pixels : {16, 24}) {
    HIMAGELIST list = CreateImageList(pixels);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, pixels);
    EXPECT_EQ(cy, pixels);
    EXPECT_EQ(ImageList_GetImageCount(list), kImageCount);
    // Over black and over white, so both the colours and the alpha must be right.
    for (TRgba background : {kBlack, kWhite})
      for (int i = 0; i < kImageCount; ++i) {
        TSurface surface(pixels, background);
        ASSERT_TRUE(surface.Ready());
        ASSERT_TRUE(ImageList_Draw(list, i, surface.Dc(), 0, 0, ILD_NORMAL));
        EXPECT_EQ(Mismatch(surface, DrawImage(static_cast<TImage>(i), pixels), background), "")
            << "image " << i << " at " << pixels << " pixels over " << Describe(background);
      }
    ImageList_Destroy(list);
  }
}

TEST(Images, EveryImageIsAShapeOnATransparentGround) {
  for (int pixels : {16, 20, 24, 32})
    for (int i = 0; i < kImageCount; ++i)
      EXPECT_TRUE(HasOpaqueAndTransparentPixels(DrawImage(static_cast<TImage>(i), pixels)))
          << "image " << i << " at " << pixels << " pixels";
}

// Each pair must differ in a fair number of pixels, not in a stray one.
TEST(Images, NoTwoImagesLookAlike) {
  const int pixels = 16;
  std::vector<TPixelCanvas> drawn;
  for (int i = 0; i < kImageCount; ++i) drawn.push_back(DrawImage(static_cast<TImage>(i), pixels));
  for (int i = 0; i < kImageCount; ++i)
    for (int j = i + 1; j < kImageCount; ++j) {
      int differing = 0;
      for (int y = 0; y < pixels; ++y)
        for (int x = 0; x < pixels; ++x) differing += !(drawn[i].At(x, y) == drawn[j].At(x, y));
      EXPECT_GE(differing, pixels) << "images " << i << " and " << j;
    }
}

TEST(Images, AppIconHasTheSizeAskedAndDrawsAsDrawnOnTheCanvas) {
  for (int pixels : {16, 32, 48}) {
    TPixelCanvas canvas = DrawAppIcon(pixels);
    EXPECT_TRUE(HasOpaqueAndTransparentPixels(canvas)) << pixels << " pixels";
    HICON icon = CreateAppIcon(pixels);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP color{};
    GetObjectW(info.hbmColor, sizeof color, &color);
    EXPECT_EQ(color.bmWidth, pixels);
    EXPECT_EQ(color.bmHeight, pixels);
    EXPECT_EQ(color.bmBitsPixel, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (TRgba background : {kBlack, kWhite}) {
      TSurface surface(pixels, background);
      ASSERT_TRUE(DrawIconEx(surface.Dc(), 0, 0, icon, pixels, pixels, 0, nullptr, DI_NORMAL));
      EXPECT_EQ(Mismatch(surface, canvas, background), "") << pixels << " pixels over " << Describe(background);
    }
    DestroyIcon(icon);
  }
}

// Rectangles, and polygons with corners on whole units, keep hard edges at sizes that are not
// multiples of 16: no half-covered pixels along them.
TEST(PixelCanvas, StraightEdgesStaySharpAtEverySize) {
  const std::vector<TPointF> ell{{1, 1}, {9, 1}, {9, 7}, {15, 7}, {15, 15}, {1, 15}};
  for (int pixels : {16, 20, 24, 32, 40}) {
    TPixelCanvas rect(pixels), polygon(pixels);
    rect.FillRect(3, 2, 13, 11, kWhite);
    polygon.FillPolygon(ell, kWhite);
    for (int y = 0; y < pixels; ++y)
      for (int x = 0; x < pixels; ++x) {
        uint8_t a = rect.At(x, y).a, b = polygon.At(x, y).a;
        ASSERT_TRUE(a == 0 || a == 255) << "rectangle at " << pixels << " pixels: " << x << "," << y;
        ASSERT_TRUE(b == 0 || b == 255) << "polygon at " << pixels << " pixels: " << x << "," << y;
      }
  }
}

// The inner face of an outline lies inside whichever way the corners are listed.
TEST(PixelCanvas, InsetMovesEveryCornerInwards) {
  struct TCase {
    std::vector<TPointF> shape, inset;
  };
  const TCase cases[] = {
      {{{2, 2}, {14, 2}, {14, 10}, {2, 10}}, {{3, 3}, {13, 3}, {13, 9}, {3, 9}}},
      {{{2, 2}, {2, 10}, {14, 10}, {14, 2}}, {{3, 3}, {3, 9}, {13, 9}, {13, 3}}},
      // A right-angled triangle: the slanted side moves by one unit too, so its corners
      // move by 1 + sqrt(2) along the legs.
      {{{0, 0}, {10, 0}, {0, 10}}, {{1, 1}, {7.585786, 1}, {1, 7.585786}}},
  };
  for (const TCase& c : cases) {
    std::vector<TPointF> got = InsetPolygon(c.shape, 1);
    ASSERT_EQ(got.size(), c.inset.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.inset[i].x, 1e-5) << "corner " << i;
      EXPECT_NEAR(got[i].y, c.inset[i].y, 1e-5) << "corner " << i;
    }
  }
}

}  // namespace
