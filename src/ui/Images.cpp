/*
 * Draws small pictures as shapes on a canvas whose coordinates run from about 0 to 16 whatever its
 * pixel size, then turns them into Windows bitmaps. DrawImage picks a drawing from kDrawings by
 * the image's number, and DrawAppIcon paints the stopwatch by itself. The drawings share a few
 * colour sets and helpers, and since later shapes cover earlier ones, the order of calls inside a
 * drawing matters. CreateImageList and CreateAppIcon pass the finished canvases through the DIB
 * and mask functions and hand the caller a handle to free.
 */
#include "ui/Images.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/SystemError.h"

namespace {
// An outline colour, a face colour and a lighter one for the part nearest the viewer.
struct TTones {
  // Box, RoundBox and BorderedLine read only edge and fill, so callers may leave light as {}.
  TRgba edge, fill, light;
};

constexpr TTones kYellow{{170, 118, 10}, {244, 192, 54}, {255, 226, 128}};
constexpr TTones kBlue{{24, 70, 150}, {70, 136, 220}, {156, 198, 246}};
constexpr TTones kSlate{{50, 56, 68}, {96, 106, 124}, {200, 205, 214}};
constexpr TTones kGreen{{24, 110, 34}, {62, 178, 66}, {150, 222, 140}};
constexpr TTones kRed{{150, 22, 22}, {226, 56, 48}, {250, 150, 140}};
constexpr TTones kBrown{{112, 70, 26}, {200, 144, 72}, {236, 198, 140}};
constexpr TTones kPaper{{118, 122, 132}, {255, 255, 255}, {255, 255, 255}};
constexpr TTones kSilver{{70, 74, 84}, {196, 200, 208}, {232, 234, 240}};
constexpr TRgba kInk{60, 64, 74};
constexpr TRgba kTextLine{150, 156, 168};
constexpr TRgba kWhite{255, 255, 255};

// A box with a one-unit outline.
void Box(TPixelCanvas& c, double l, double t, double r, double b, const TTones& tones) {
  // The outline comes from painting twice: the whole box in the edge colour, then a box one unit
  // smaller on each side. A box from 3 to 6 keeps a fill one unit wide, from 4 to 5; one only two
  // units wide would be all outline.
  c.FillRect(l, t, r, b, tones.edge);
  c.FillRect(l + 1, t + 1, r - 1, b - 1, tones.fill);
}

void RoundBox(TPixelCanvas& c, double l, double t, double r, double b, double radius, const TTones& tones) {
  // The inner radius is one less so that both corners share a centre and the border stays even
  // round them. The radius must therefore be at least 1; the smallest used here, 1.5, leaves 0.5.
  c.FillRoundRect(l, t, r, b, radius, tones.edge);
  c.FillRoundRect(l + 1, t + 1, r - 1, b - 1, radius - 1, tones.fill);
}

void Outlined(TPixelCanvas& c, const std::vector<TPointF>& points, TRgba fill, TRgba edge) {
  // The inset polygon goes over the full one and leaves a border one unit wide. InsetPolygon has
  // to cope with both directions of travel, because FlipVertically reverses the order in which
  // DrawArrowDown's points go round.
  c.FillPolygon(points, edge);
  c.FillPolygon(InsetPolygon(points, 1), fill);
}

// A line with a darker border, so it stands out on light and dark toolbars alike.
void BorderedLine(TPixelCanvas& c, const std::vector<TPointF>& points, double width, const TTones& tones) {
  c.StrokeLine(points, width + 1.6, tones.edge);
  c.StrokeLine(points, width, tones.fill);
}

// A sheet of paper with lines of text.
void Page(TPixelCanvas& c, double l, double t, double r, double b) {
  Box(c, l, t, r, b, kPaper);
  // Lines one unit high alternate with gaps of one unit, and the test keeps the last line off the
  // bottom outline. A page from 0 to 7 gets lines at 2 and 4; one at 6 would need 8 < 7.
  for (double y = t + 2; y + 2 < b; y += 2) c.FillRect(l + 2, y, r - 2, y + 1, kTextLine);
}

std::vector<TPointF> FlipVertically(std::vector<TPointF> points) {
  // The points came in by value, so mirroring them leaves the caller's list, such as kUpArrow, as
  // it was.
  for (TPointF& p : points) p.y = TPixelCanvas::kUnits - p.y;
  return points;
}

void Folder(TPixelCanvas& c, const TTones& tones) {
  Outlined(c, {{1, 2}, {6, 2}, {7, 4}, {14, 4}, {14, 14}, {1, 14}}, tones.fill, tones.edge);
  // The front flap, open and leaning right.
  Outlined(c, {{4, 7}, {15.5, 7}, {12.5, 14}, {1, 14}}, tones.light, tones.edge);
}

void Floppy(TPixelCanvas& c, const TTones& tones) {
  Outlined(c, {{1, 1}, {13, 1}, {15, 3}, {15, 15}, {1, 15}}, tones.fill, tones.edge);
  // The shutter and the label below start or end on the disk's own outline, so the two outlines
  // merge into one instead of doubling.
  Box(c, 4, 1, 12, 6, {tones.edge, kSilver.fill, {}});
  c.FillRect(9, 2, 11, 5, tones.edge);
  Box(c, 3, 8, 13, 15, {tones.edge, kWhite, {}});
  c.FillRect(5, 10, 11, 11, kTextLine);
  c.FillRect(5, 12, 11, 13, kTextLine);
}

void DrawOpen(TPixelCanvas& c) { Folder(c, kYellow); }
void DrawSave(TPixelCanvas& c) { Floppy(c, kSlate); }
void DrawOpenBlue(TPixelCanvas& c) { Folder(c, kBlue); }
void DrawSaveBlue(TPixelCanvas& c) { Floppy(c, kBlue); }

void DrawPlay(TPixelCanvas& c) { Outlined(c, {{4, 1.5}, {14.5, 8}, {4, 14.5}}, kGreen.fill, kGreen.edge); }

void DrawStop(TPixelCanvas& c) { RoundBox(c, 2, 2, 14, 14, 2, kRed); }

void DrawPause(TPixelCanvas& c) {
  RoundBox(c, 3, 2, 7, 14, 1.5, kBlue);
  RoundBox(c, 9, 2, 13, 14, 1.5, kBlue);
}

void DrawBarChart(TPixelCanvas& c) {
  Box(c, 3, 8, 6, 14, kBlue);
  Box(c, 7, 3, 10, 14, kRed);
  Box(c, 11, 6, 14, 14, kGreen);
  c.FillRect(1, 1, 2, 15, kInk);
  c.FillRect(1, 14, 15, 15, kInk);
}

void DrawTree(TPixelCanvas& c) {
  c.FillRect(3, 5, 4, 13, kInk);
  c.FillRect(4, 6, 9, 7, kInk);
  c.FillRect(4, 12, 9, 13, kInk);
  Box(c, 1, 1, 6, 5, kYellow);
  Box(c, 9, 4, 15, 9, kBlue);
  Box(c, 9, 10, 15, 15, kBlue);
}

void DrawLineHighlight(TPixelCanvas& c) {
  Box(c, 2, 0, 14, 15, kPaper);
  c.FillRect(4, 2, 12, 3, kTextLine);
  c.FillRect(4, 4, 10, 5, kTextLine);
  c.FillRect(3, 6, 13, 9, kYellow.fill);
  c.FillRect(4, 7, 12, 8, kInk);
  c.FillRect(4, 10, 11, 11, kTextLine);
  c.FillRect(4, 12, 9, 13, kTextLine);
}

void DrawCalculator(TPixelCanvas& c) {
  Box(c, 2, 0, 14, 16, kSlate);
  Box(c, 4, 2, 12, 5, {kSlate.edge, {186, 214, 170}, {}});
  // Nine keys of two units with gaps of one, the last column ending at 12 and the last row at 14.
  for (double y : {6, 9, 12})
    for (double x : {4, 7, 10}) c.FillRect(x, y, x + 2, y + 2, kSlate.light);
  // Paints over the bottom right key, so it has to follow the loop.
  c.FillRect(10, 12, 12, 14, {250, 150, 40});
}

void DrawHelpHint(TPixelCanvas& c) {
  c.FillEllipse({8, 8}, 7.5, 7.5, kBlue.edge);
  c.FillEllipse({8, 8}, 6.5, 6.5, kBlue.fill);
  // Angles are in degrees, start at the right and grow clockwise on the screen. The arc ends at
  // 400, that is 40 degrees, at about (9.84, 7.54), which is where the next line starts to form
  // the stem of the question mark.
  c.StrokeArc({8, 6}, 2.4, 190, 400, 2, kWhite);
  c.StrokeLine({{9.8, 7.6}, {8, 9}, {8, 9.6}}, 2, kWhite);
  c.FillEllipse({8, 12.3}, 1.2, 1.2, kWhite);
}

// A page whose contents go into a box: compile and embed.
void DrawCompile2(TPixelCanvas& c) {
  Page(c, 1, 0, 9, 11);
  // The box covers the page's last unit, from 10 to 11, so the page seems to stand in it.
  Box(c, 3, 10, 15, 16, kBrown);
  c.FillRect(3, 12, 15, 13, kBrown.edge);
  Outlined(c, {{10, 1}, {14, 1}, {14, 6}, {16, 6}, {12, 11}, {8, 6}, {10, 6}}, kGreen.fill, kGreen.edge);
}

void DrawCancel(TPixelCanvas& c) {
  // Both borders are drawn before both fills. Calling BorderedLine for one stroke after the other
  // would lay the second one's border across the first one's fill.
  const std::vector<TPointF> down{{4, 4}, {12, 12}}, up{{12, 4}, {4, 12}};
  c.StrokeLine(down, 4.4, kRed.edge);
  c.StrokeLine(up, 4.4, kRed.edge);
  c.StrokeLine(down, 2.6, kRed.fill);
  c.StrokeLine(up, 2.6, kRed.fill);
}

// Two pages flowing into one: merge.
void DrawCompile1(TPixelCanvas& c) {
  Page(c, 0, 0, 6, 7);
  Page(c, 0, 9, 6, 16);
  Page(c, 10, 3, 16, 13);
  BorderedLine(c, {{6.5, 3.5}, {8.5, 8}, {6.5, 12.5}}, 1.2, kGreen);
}

void DrawCut(TPixelCanvas& c) {
  c.StrokeLine({{5.5, 10}, {11, 1}}, 1.5, kSilver.edge);
  c.StrokeLine({{10.5, 10}, {5, 1}}, 1.5, kSilver.edge);
  c.StrokeArc({4.5, 12.5}, 2.2, 0, 360, 1.6, kRed.fill);
  c.StrokeArc({11.5, 12.5}, 2.2, 0, 360, 1.6, kRed.fill);
  c.FillEllipse({8, 6.5}, 0.9, 0.9, kSilver.light);
}

void DrawCopy(TPixelCanvas& c) {
  Page(c, 1, 0, 10, 11);
  Page(c, 6, 5, 15, 16);
}

void DrawPaste(TPixelCanvas& c) {
  Box(c, 2, 2, 14, 16, kBrown);
  Page(c, 4, 5, 12, 15);
  Box(c, 5, 0, 11, 4, kSilver);
}

void DrawUndo(TPixelCanvas& c) {
  // Shaft, arc and tail are first drawn wide in the edge colour, then the head, then all three
  // again narrower in the fill colour. The last pass runs through the head's outline at x = 5.5 to
  // 6.5, so that head and shaft look like one piece.
  const std::vector<TPointF> shaft{{5.5, 5}, {9.5, 5}};
  const TPointF centre{9.5, 9};
  c.StrokeLine(shaft, 3.8, kBlue.edge);
  // From 270 (top) over 360 (right) to 450 (bottom): with a radius of 4 round (9.5, 9) it joins
  // the shaft at (9.5, 5) to the tail at (9.5, 13).
  c.StrokeArc(centre, 4, 270, 450, 3.8, kBlue.edge);
  c.StrokeLine({{9.5, 13}, {5, 13}}, 3.8, kBlue.edge);
  Outlined(c, {{0.5, 5}, {6.5, 0.5}, {6.5, 9.5}}, kBlue.fill, kBlue.edge);
  c.StrokeLine(shaft, 2.2, kBlue.fill);
  c.StrokeArc(centre, 4, 270, 450, 2.2, kBlue.fill);
  c.StrokeLine({{9.5, 13}, {5, 13}}, 2.2, kBlue.fill);
}

void DrawHome(TPixelCanvas& c) {
  Box(c, 11, 1, 14, 6, kBrown);
  Box(c, 3, 7, 13, 16, {kBrown.edge, {246, 230, 190}, {}});
  Box(c, 5, 10, 8, 16, kBrown);
  Box(c, 9, 9, 12, 12, kBlue);
  // The roof comes last to cover the tops of the walls and the foot of the chimney.
  Outlined(c, {{8, 0}, {16, 8}, {14, 9}, {8, 3}, {2, 9}, {0, 8}}, kRed.fill, kRed.edge);
}

// Built when the program starts, so the two arrows must not be drawn from another file's static
// initialiser, which may run earlier.
const std::vector<TPointF> kUpArrow{{8, 0.5}, {15.5, 8}, {11, 8}, {11, 15}, {5, 15}, {5, 8}, {0.5, 8}};

void DrawArrowUp(TPixelCanvas& c) { Outlined(c, kUpArrow, kBlue.fill, kBlue.edge); }
void DrawArrowDown(TPixelCanvas& c) { Outlined(c, FlipVertically(kUpArrow), kBlue.fill, kBlue.edge); }

// A pencil lying from the lower left (its point) to the upper right.
void DrawModify(TPixelCanvas& c) {
  const TPointF tip{1, 15};
  // The factor turns distances along and across the pencil into x and y at 45 degrees. A negative
  // "across" lies on the upper left side: at(4, -2.4) is 1 + 1.6 * 0.707 = 2.13 and 15 - 6.4 *
  // 0.707 = 10.47.
  const double k = 1 / std::numbers::sqrt2, half = 2.4;
  auto at = [&](double along, double across) {
    return TPointF{tip.x + (along + across) * k, tip.y + (-along + across) * k};
  };
  auto band = [&](double from, double to, double width, TRgba color) {
    c.FillPolygon({at(from, -width), at(to, -width), at(to, width), at(from, width)}, color);
  };
  Outlined(c, {tip, at(4, -half), at(19, -half), at(19, half), at(4, half)}, {236, 206, 150}, kInk);
  // One unit less than the half width, so the bands leave the pencil's outline uncovered.
  const double inner = half - 1;
  band(4.5, 13, inner, {250, 190, 40});
  band(13, 15, inner, kSilver.fill);
  band(15, 18, inner, {240, 130, 150});
  c.FillPolygon({tip, at(1.8, -0.8), at(1.8, 0.8)}, kInk);
}

void DrawAdd(TPixelCanvas& c) {
  Outlined(c, {{6, 2}, {10, 2}, {10, 6}, {14, 6}, {14, 10}, {10, 10}, {10, 14}, {6, 14}, {6, 10}, {2, 10}, {2, 6}, {6, 6}},
           kGreen.fill, kGreen.edge);
}

void DrawRemove(TPixelCanvas& c) { Box(c, 2, 6, 14, 10, kRed); }

void DrawOk(TPixelCanvas& c) { BorderedLine(c, {{3, 8.5}, {6.5, 12}, {13, 4}}, 2.6, kGreen); }

// Bars ordered by length and an arrow pointing towards the longer ones.
void SortBars(TPixelCanvas& c, bool ascending) {
  const double lengths[] = {3, 5, 7};
  for (int i = 0; i < 3; ++i) {
    double y = 2 + 5 * i;
    // The rows start at 2, 7 and 12. Ascending gives them the lengths 3, 5 and 7 from the top,
    // descending 7, 5 and 3.
    double length = lengths[ascending ? i : 2 - i];
    c.FillRect(8, y, 8 + length, y + 3, kSlate.fill);
  }
  // The shaft is a rectangle so it stays sharp at every size.
  c.FillRect(3, ascending ? 1 : 6, 5, ascending ? 10 : 15, kBlue.fill);
  // The head is given pointing down, to the longest bar of the ascending order, and is flipped for
  // the descending one. Head and shaft overlap by half a unit so that no seam shows between them.
  std::vector<TPointF> head{{0.5, 9.5}, {7.5, 9.5}, {4, 15}};
  c.FillPolygon(ascending ? head : FlipVertically(head), kBlue.fill);
}

void DrawSortAsc(TPixelCanvas& c) { SortBars(c, true); }
void DrawSortDesc(TPixelCanvas& c) { SortBars(c, false); }

// In TImage order.
constexpr void (*kDrawings[])(TPixelCanvas&) = {
    DrawOpen,       DrawSave,       DrawOpenBlue,      DrawSaveBlue,   DrawPlay,     DrawStop,
    DrawPause,      DrawBarChart,   DrawTree,          DrawLineHighlight,
    DrawCalculator, DrawHelpHint,   DrawCompile2,      DrawCancel,     DrawCompile1, DrawCut,
    DrawCopy,       DrawPaste,      DrawUndo,          DrawHome,
    DrawArrowUp,    DrawArrowDown,  DrawModify,        DrawAdd,        DrawRemove,   DrawOk,
    DrawSortAsc,    DrawSortDesc,
};
// This checks the number of drawings only. Two swapped entries would still compile and show the
// wrong pictures.
static_assert(std::size(kDrawings) == static_cast<size_t>(TImage::Count), "one drawing per image");

struct TGdiObjectDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using TBitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, TGdiObjectDeleter>;

// A 32-bit DIB with straight alpha: image lists and icons premultiply it themselves when drawing.
TBitmapPtr CreateColorBitmap(const TPixelCanvas& canvas) {
  const int n = canvas.Pixels();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = n;
  info.bmiHeader.biHeight = -n;  // rows top-down, as the canvas keeps them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The pixels belong to the DIB section and go with the bitmap, so they are not freed separately.
  void* bits = nullptr;
  TBitmapPtr bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (bitmap == nullptr) RaiseLastOSError();
  auto* out = static_cast<uint32_t*>(bits);
  // Rows of 32-bit pixels need no padding, which is why y * n + x finds a pixel without a separate
  // stride.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      TRgba p = canvas.At(x, y);
      // Alpha goes in the top byte, so opaque {255, 140, 0} becomes 0xFFFF8C00. It is widened
      // before the shift because an alpha of 128 or more would run into the sign bit of an int.
      out[y * n + x] = static_cast<uint32_t>(p.a) << 24 | p.r << 16 | p.g << 8 | p.b;
    }
  return bitmap;
}

// Set bits where the canvas is fully transparent: used by whatever draws the icon without alpha.
TBitmapPtr CreateMaskBitmap(const TPixelCanvas& canvas) {
  const int n = canvas.Pixels();
  // Rounds the row up to 16 bits and counts it in bytes: 16 pixels take 2 bytes, 20 take 4 and 32
  // take 4.
  const int stride = (n + 15) / 16 * 2;  // monochrome rows are word-aligned
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * n, 0);
  // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. Partly
  // transparent pixels keep a clear bit and count as opaque.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (canvas.At(x, y).a == 0) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  TBitmapPtr mask(CreateBitmap(n, n, 1, 1, bits.data()));
  if (mask == nullptr) RaiseLastOSError();
  return mask;
}
}  // namespace

TPixelCanvas DrawImage(TImage image, int pixels) {
  TPixelCanvas canvas(pixels);
  // The number is not checked, so image must be a real one, below TImage::Count.
  kDrawings[static_cast<size_t>(image)](canvas);
  return canvas;
}

// A stopwatch whose elapsed time shows as a wedge.
TPixelCanvas DrawAppIcon(int pixels) {
  TPixelCanvas c(pixels);
  const TPointF centre{8, 9.2};
  c.FillRect(6, 0, 10, 2, kBlue.edge);
  c.FillRect(7, 1, 9, 4, kBlue.edge);
  c.StrokeLine({{12.4, 3.4}, {13.6, 2.2}}, 2, kBlue.edge);
  // Three discs, one on the other, leave a dark ring of 1.2 units and a blue one of 1 unit round
  // the white face.
  c.FillEllipse(centre, 6.8, 6.8, kBlue.edge);
  c.FillEllipse(centre, 5.6, 5.6, kBlue.fill);
  c.FillEllipse(centre, 4.6, 4.6, kWhite);
  // The wedge runs from twelve o'clock (270) through 120 degrees to four o'clock (390), a third of
  // the dial.
  c.FillPie(centre, 4.6, 270, 390, {255, 140, 0});
  // The hand lies on the wedge's end: 390 degrees is 30, or pi / 6, which puts its tip at about
  // (12.3 - 1.2, 11), that is (11.1, 11).
  c.StrokeLine({centre, {centre.x + 3.6 * std::cos(std::numbers::pi / 6), centre.y + 3.6 * std::sin(std::numbers::pi / 6)}},
               1.2, kInk);
  c.FillEllipse(centre, 1, 1, kInk);
  return c;
}

HIMAGELIST CreateImageList(int pixels) {
  const int count = static_cast<int>(TImage::Count);
  HIMAGELIST list = ImageList_Create(pixels, pixels, ILC_COLOR32, count, 0);
  if (list == nullptr) RaiseLastOSError();
  try {
    for (int i = 0; i < count; ++i) {
      // The list copies the pixels, so each bitmap can be deleted at the end of its pass.
      TBitmapPtr bitmap = CreateColorBitmap(DrawImage(static_cast<TImage>(i), pixels));
      if (ImageList_Add(list, bitmap.get(), nullptr) < 0) RaiseLastOSError();
    }
  } catch (...) {
    // The list is a bare handle that nothing else would free when a drawing, a bitmap or the
    // adding fails.
    ImageList_Destroy(list);
    throw;
  }
  return list;
}

HICON CreateAppIcon(int pixels) {
  // Colours and mask are taken from one canvas, so their transparent pixels agree.
  TPixelCanvas canvas = DrawAppIcon(pixels);
  TBitmapPtr color = CreateColorBitmap(canvas);
  TBitmapPtr mask = CreateMaskBitmap(canvas);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  HICON icon = CreateIconIndirect(&info);  // copies both bitmaps
  if (icon == nullptr) RaiseLastOSError();
  return icon;
}
