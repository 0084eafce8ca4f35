// A small RGBA canvas for drawing the program's images in code. Shapes are given in a
// square of 16 units, so one drawing serves every pixel size.
#pragma once

#include <cstdint>
#include <vector>

struct TRgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const TRgba&) const = default;
};

struct TPointF {
  double x = 0, y = 0;
};

class TPixelCanvas {
 public:
  static constexpr double kUnits = 16;

  // A transparent canvas of pixels x pixels.
  explicit TPixelCanvas(int pixels);

  int Pixels() const { return pixels_; }
  // Straight (not premultiplied) colour, as icons and image lists take it.
  TRgba At(int x, int y) const;

  // Rectangle edges snap to whole pixels, so boxes and outlines stay sharp at every size.
  void FillRect(double left, double top, double right, double bottom, TRgba color);
  void FillRoundRect(double left, double top, double right, double bottom, double radius, TRgba color);
  void FillEllipse(TPointF centre, double rx, double ry, TRgba color);
  // Angles in degrees, 0 pointing right and growing clockwise (y points down).
  void FillPie(TPointF centre, double radius, double from, double to, TRgba color);
  // Vertices on whole units land on whole pixels, like rectangle edges, so that straight
  // outlines stay sharp at sizes that are not multiples of 16.
  void FillPolygon(const std::vector<TPointF>& points, TRgba color);
  // Round-capped segments through the points, drawn as one shape so joints are not painted twice.
  void StrokeLine(const std::vector<TPointF>& points, double width, TRgba color);
  void StrokeArc(TPointF centre, double radius, double from, double to, double width, TRgba color);

 private:
  struct TBounds {
    double left, top, right, bottom;  // in pixels
  };
  // Paints every pixel of the bounds by the share of its sample points that inside(x, y), in
  // pixels, accepts.
  template <class Inside>
  void Fill(TBounds bounds, const Inside& inside, TRgba color);
  void Blend(int x, int y, double coverage, TRgba color);
  TPointF ToPixels(TPointF p) const { return {p.x * scale_, p.y * scale_}; }
  double SnapWhole(double units) const;

  int pixels_;
  double scale_;
  std::vector<float> premultiplied_;  // r, g, b, a per pixel, 0..1, rows top-down
};

// The polygon moved inwards by distance units on every side, with mitred corners: the inner
// face of an outlined shape. Either winding.
std::vector<TPointF> InsetPolygon(const std::vector<TPointF>& points, double distance);
