/*
 * Draws antialiased shapes into a float buffer of premultiplied colour. A drawing call scales its
 * unit coordinates to pixels, then hands Fill a bounding box and a test that tells whether a point
 * lies in the shape; Fill turns sample hits into coverage and Blend lays the colour over what is
 * there. FillRect skips the sampling, as its snapped edges cover whole pixels. Later calls paint
 * on top of earlier ones, and At converts a pixel back to straight colour.
 */
#include "ui/PixelCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// 4 x 4 sample points per pixel: 17 levels of coverage are plenty at icon sizes.
constexpr int kSamples = 4;

double Sq(double v) { return v * v; }

double SegmentDistanceSq(TPointF p, TPointF a, TPointF b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double lengthSq = dx * dx + dy * dy;
  // Clamping t to 0..1 measures to the nearer end once p lies past it: for a (0,0), b (10,0) and p
  // (13,4), t is 1.3, becomes 1, and the result is 9 + 16 = 25. A zero-length segment takes t = 0
  // and so acts as a point.
  double t = lengthSq == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq, 0.0, 1.0);
  return Sq(p.x - (a.x + t * dx)) + Sq(p.y - (a.y + t * dy));
}

// Whether the direction of (dx, dy) lies on the clockwise sweep from `from` to `to` degrees.
bool WithinSweep(double dx, double dy, double from, double to) {
  double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
  double offset = std::fmod(angle - from, 360.0);
  // fmod keeps the sign of its first argument. For a sweep from 300 to 390, the direction 0 gives
  // -300, which becomes 60 and lies within the 90 degrees.
  if (offset < 0) offset += 360;
  return offset <= to - from;
}

TPointF OnCircle(TPointF centre, double radius, double degrees) {
  double a = degrees * std::numbers::pi / 180;
  return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

// Shoelace sum; with y pointing down, a positive result means the points run clockwise on screen.
// InsetPolygon needs just the sign.
double SignedArea(const std::vector<TPointF>& points) {
  double sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const TPointF& p = points[i];
    const TPointF& q = points[(i + 1) % points.size()];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2;
}
}  // namespace

TPixelCanvas::TPixelCanvas(int pixels)
    : pixels_(pixels), scale_(pixels / kUnits), premultiplied_(static_cast<size_t>(pixels) * pixels * 4, 0.0f) {}

TRgba TPixelCanvas::At(int x, int y) const {
  const float* p = &premultiplied_[(static_cast<size_t>(y) * pixels_ + x) * 4];
  // A pixel without alpha holds no colour, and dividing by it would fail.
  if (p[3] <= 0) return {0, 0, 0, 0};
  auto channel = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return {channel(p[0] / p[3]), channel(p[1] / p[3]), channel(p[2] / p[3]), channel(p[3])};
}

void TPixelCanvas::Blend(int x, int y, double coverage, TRgba color) {
  if (coverage <= 0) return;
  float* p = &premultiplied_[(static_cast<size_t>(y) * pixels_ + x) * 4];
  double alpha = color.a / 255.0 * coverage;
  p[0] = static_cast<float>(color.r / 255.0 * alpha + p[0] * (1 - alpha));
  p[1] = static_cast<float>(color.g / 255.0 * alpha + p[1] * (1 - alpha));
  p[2] = static_cast<float>(color.b / 255.0 * alpha + p[2] * (1 - alpha));
  p[3] = static_cast<float>(alpha + p[3] * (1 - alpha));
}

template <class Inside>
void TPixelCanvas::Fill(TBounds bounds, const Inside& inside, TRgba color) {
  // The bounds must enclose the whole shape, since nothing outside them is sampled; clipping to
  // the canvas also keeps Blend's index in range.
  int x0 = std::max(0, static_cast<int>(std::floor(bounds.left)));
  int y0 = std::max(0, static_cast<int>(std::floor(bounds.top)));
  int x1 = std::min(pixels_, static_cast<int>(std::ceil(bounds.right)));
  int y1 = std::min(pixels_, static_cast<int>(std::ceil(bounds.bottom)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          if (inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples)) ++hits;
      // One blend per pixel, after counting: 8 hits of 16 give coverage 0.5.
      Blend(x, y, static_cast<double>(hits) / (kSamples * kSamples), color);
    }
}

void TPixelCanvas::FillRect(double left, double top, double right, double bottom, TRgba color) {
  // Rounding the edges, not the width, lets neighbours that share an edge meet without gap or
  // overlap. At 24 pixels (scale 1.5), 1..3 units becomes 1.5..4.5 and fills pixels 2 to 4.
  int x0 = std::max(0, static_cast<int>(std::lround(left * scale_)));
  int y0 = std::max(0, static_cast<int>(std::lround(top * scale_)));
  int x1 = std::min(pixels_, static_cast<int>(std::lround(right * scale_)));
  int y1 = std::min(pixels_, static_cast<int>(std::lround(bottom * scale_)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Blend(x, y, 1, color);
}

void TPixelCanvas::FillRoundRect(double left, double top, double right, double bottom, double radius,
                                 TRgba color) {
  // Snapped like FillRect, so a rounded box lines up with square ones beside it.
  double l = std::lround(left * scale_), t = std::lround(top * scale_);
  double r = std::lround(right * scale_), b = std::lround(bottom * scale_);
  // Half the shorter side is the largest radius that fits; a larger one would put the clamp limits
  // below in the wrong order.
  double rad = std::min({radius * scale_, (r - l) / 2, (b - t) / 2});
  Fill({l, t, r, b},
       [&](double x, double y) {
         if (x < l || x >= r || y < t || y >= b) return false;
         // (cx, cy) is the nearest point of the box shrunk by rad, so just the corner areas are
         // really rounded.
         double cx = std::clamp(x, l + rad, r - rad), cy = std::clamp(y, t + rad, b - rad);
         return Sq(x - cx) + Sq(y - cy) <= rad * rad;
       },
       color);
}

void TPixelCanvas::FillEllipse(TPointF centre, double rx, double ry, TRgba color) {
  TPointF c = ToPixels(centre);
  double a = rx * scale_, b = ry * scale_;
  Fill({c.x - a, c.y - b, c.x + a, c.y + b},
       [&](double x, double y) { return Sq((x - c.x) / a) + Sq((y - c.y) / b) <= 1; }, color);
}

void TPixelCanvas::FillPie(TPointF centre, double radius, double from, double to, TRgba color) {
  TPointF c = ToPixels(centre);
  double r = radius * scale_;
  Fill({c.x - r, c.y - r, c.x + r, c.y + r},
       [&](double x, double y) {
         return Sq(x - c.x) + Sq(y - c.y) <= r * r && WithinSweep(x - c.x, y - c.y, from, to);
       },
       color);
}

// At 24 pixels, 5 units becomes 7.5 and snaps to 8, while 5.5 units stays at 8.25. The tolerance
// lets coordinates with a small rounding error still count as whole.
double TPixelCanvas::SnapWhole(double units) const {
  double whole = std::round(units);
  return std::abs(units - whole) < 1e-6 ? std::round(whole * scale_) : units * scale_;
}

void TPixelCanvas::FillPolygon(const std::vector<TPointF>& points, TRgba color) {
  if (points.size() < 3) return;
  std::vector<TPointF> p;
  TBounds bounds{1e9, 1e9, -1e9, -1e9};
  for (TPointF q : points) {
    p.push_back({SnapWhole(q.x), SnapWhole(q.y)});
    bounds = {std::min(bounds.left, p.back().x), std::min(bounds.top, p.back().y),
              std::max(bounds.right, p.back().x), std::max(bounds.bottom, p.back().y)};
  }
  // Non-zero winding, so shapes given in either direction fill alike.
  Fill(bounds,
       [&](double x, double y) {
         int winding = 0;
         for (size_t i = 0; i < p.size(); ++i) {
           TPointF a = p[i], b = p[(i + 1) % p.size()];
           double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
           // One end of the edge is included and the other not, so a vertex exactly on the
           // sample's row is not counted twice.
           if (a.y <= y && b.y > y && side > 0) ++winding;
           if (a.y > y && b.y <= y && side < 0) --winding;
         }
         return winding != 0;
       },
       color);
}

void TPixelCanvas::StrokeLine(const std::vector<TPointF>& points, double width, TRgba color) {
  if (points.empty()) return;
  double half = width * scale_ / 2;
  std::vector<TPointF> p;
  TBounds bounds{1e9, 1e9, -1e9, -1e9};
  for (TPointF q : points) {
    p.push_back(ToPixels(q));
    bounds = {std::min(bounds.left, p.back().x - half), std::min(bounds.top, p.back().y - half),
              std::max(bounds.right, p.back().x + half), std::max(bounds.bottom, p.back().y + half)};
  }
  // The repeated point gives the loop below one zero-length segment to measure against.
  if (p.size() == 1) p.push_back(p[0]);  // a dot
  Fill(bounds,
       [&](double x, double y) {
         for (size_t i = 0; i + 1 < p.size(); ++i)
           if (SegmentDistanceSq({x, y}, p[i], p[i + 1]) <= half * half) return true;
         return false;
       },
       color);
}

void TPixelCanvas::StrokeArc(TPointF centre, double radius, double from, double to, double width, TRgba color) {
  TPointF c = ToPixels(centre);
  double r = radius * scale_, half = width * scale_ / 2;
  TPointF start = OnCircle(c, r, from), end = OnCircle(c, r, to);
  Fill({c.x - r - half, c.y - r - half, c.x + r + half, c.y + r + half},
       [&](double x, double y) {
         // Inside the sweep the stroke is a ring of half width to either side of r; elsewhere just
         // the caps can still cover the sample.
         if (WithinSweep(x - c.x, y - c.y, from, to)) return std::abs(std::hypot(x - c.x, y - c.y) - r) <= half;
         // Round caps at both ends.
         return Sq(x - start.x) + Sq(y - start.y) <= half * half || Sq(x - end.x) + Sq(y - end.y) <= half * half;
       },
       color);
}

// Each vertex moves along the sum of its two edge normals. At corner (0,0) of a clockwise square
// with distance 1, the normals are (1,0) and (0,1), k is 1, and the corner moves to (1,1). The
// order and number of points stay as given.
std::vector<TPointF> InsetPolygon(const std::vector<TPointF>& points, double distance) {
  size_t n = points.size();
  // The raw normals point inwards for clockwise points, so the sign flips them for the other
  // winding.
  double sign = SignedArea(points) >= 0 ? 1 : -1;
  auto inwardNormal = [&](TPointF a, TPointF b) {
    double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (length == 0) return TPointF{0, 0};
    return TPointF{-dy / length * sign, dx / length * sign};
  };
  std::vector<TPointF> result;
  for (size_t i = 0; i < n; ++i) {
    TPointF n1 = inwardNormal(points[(i + n - 1) % n], points[i]);
    TPointF n2 = inwardNormal(points[i], points[(i + 1) % n]);
    // The mitre vector m meets both offset edges: m.n1 == m.n2 == 1.
    double k = distance / std::max(1 + n1.x * n2.x + n1.y * n2.y, 1e-6);
    result.push_back({points[i].x + (n1.x + n2.x) * k, points[i].y + (n1.y + n2.y) * k});
  }
  return result;
}
