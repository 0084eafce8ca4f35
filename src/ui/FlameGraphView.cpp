/*
 * Shows a call tree as a flame graph in a child window and lets the mouse and Escape zoom it. The
 * graph object does the layout, hit testing and colours; this class feeds it the current viewport,
 * paints the rectangles it returns and turns messages into hover and zoom changes. Hovered and
 * pressed frames are kept as node numbers, which mean something only for the present tree. Changes
 * just invalidate the window, and the next WM_PAINT draws them. OnHover and OnZoomed tell the
 * owner what the user did.
 */
#include "ui/FlameGraphView.h"

#include <windowsx.h>

#include <utility>

#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "ui/Controls.h"

namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kHoverFrame = RGB(0, 0, 0);
// In pixels: where the label starts within its rectangle, as FrameLabel leaves room for.
constexpr int kTextIndent = 3;

}  // namespace

// The handle is used right after creation without being assigned here: it has to be set while the
// window is being created, through the "this" passed as the last parameter.
TFlameGraphView::TFlameGraphView(HWND parent, int id) {
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TFlameGraphView>, {nullptr, 0, nullptr});
  if (CreateWindowExW(0, kClassName, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  HDC dc = GetDC(handle_);
  HGDIOBJ before = SelectObject(dc, WindowFont());
  TEXTMETRICW metrics{};
  // Measured in the font that Paint uses, since the viewport passes this width on to the graph; if
  // it cannot be measured, the member keeps its initial value.
  if (GetTextMetricsW(dc, &metrics) && metrics.tmAveCharWidth > 0) charWidth_ = metrics.tmAveCharWidth;
  SelectObject(dc, before);
  ReleaseDC(handle_, dc);
}

TFlameGraphView::~TFlameGraphView() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

// Built afresh for each use, so painting and hit testing work from the same size and orientation.
TFlameViewport TFlameGraphView::Viewport() const {
  RECT client{};
  GetClientRect(handle_, &client);
  return {client.right, client.bottom, Scaled(kRowHeight), rootAtTop_, charWidth_};
}

void TFlameGraphView::SetTree(TCallTree tree, TFrameKinds kinds) {
  graph_ = TFlameGraph(std::move(tree), std::move(kinds));
  // Both remembered nodes belong to the old tree. The explicit Redraw is needed because SetHovered
  // does nothing when no frame was hovered.
  pressed_.reset();
  SetHovered(std::nullopt);
  Redraw();
}

const TFlameHighlight& TFlameGraphView::SetHighlight(const std::string& text) {
  const TFlameHighlight& highlight = graph_.Highlight(text);
  Redraw();
  return highlight;
}

void TFlameGraphView::SetRootAtTop(bool rootAtTop) {
  rootAtTop_ = rootAtTop;
  // The rows change places, so the hovered frame is forgotten until the mouse moves again.
  SetHovered(std::nullopt);
  Redraw();
}

// Does not call OnZoomed; only a click or Escape does, so an owner that zooms from code is not
// called back.
void TFlameGraphView::Zoom(uint32_t node) {
  graph_.Zoom(node);
  Redraw();
}

void TFlameGraphView::ResetZoom() {
  graph_.ResetZoom();
  SetHovered(std::nullopt);
  Redraw();
}

void TFlameGraphView::Redraw() { InvalidateRect(handle_, nullptr, FALSE); }

// Returns early for the same node, so OnHover runs only on a change and not on every mouse move;
// it gets an empty text when no frame is hovered.
void TFlameGraphView::SetHovered(std::optional<uint32_t> node) {
  if (node == hovered_) return;
  hovered_ = node;
  Redraw();
  if (OnHover) OnHover(node ? graph_.HoverText(*node) : std::string());
}

void TFlameGraphView::OnMouseMove(int x, int y) {
  // A leave request is good for one WM_MOUSELEAVE only, after which the next move must ask again.
  // If the request fails, the flag stays false and the next move retries.
  if (!trackingLeave_) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, handle_, 0};
    trackingLeave_ = TrackMouseEvent(&track) != FALSE;
  }
  SetHovered(graph_.HitTest(Viewport(), x, y));
}

void TFlameGraphView::OnMouseLeave() {
  trackingLeave_ = false;
  SetHovered(std::nullopt);
}

// A click counts only when the button goes down and up on the same frame: down on node 5 and up on
// node 7 does nothing. The pressed node is cleared in either case, and testing for no node first
// keeps two misses from passing as a match.
void TFlameGraphView::OnButtonUp(int x, int y) {
  const std::optional<uint32_t> pressed = std::exchange(pressed_, std::nullopt);
  const std::optional<uint32_t> node = graph_.HitTest(Viewport(), x, y);
  if (!node || node != pressed) return;
  Zoom(*node);
  // The frame under the mouse has moved.
  SetHovered(graph_.HitTest(Viewport(), x, y));
  if (OnZoomed) OnZoomed(*node);
}

void TFlameGraphView::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(handle_, &paint);
  const RECT area = paint.rcPaint;
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (dc != nullptr && width > 0 && height > 0) {
    // Painted off screen and copied in one go, so that nothing flickers.
    HDC buffer = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    if (buffer != nullptr && bitmap != nullptr) {
      HGDIOBJ before = SelectObject(buffer, bitmap);
      // Shifts the origin so that Paint can go on using client coordinates: with the area starting
      // at x = 100, a point at 130 lands at 30 in the bitmap. It is set back before the copy,
      // which reads from 0, 0.
      SetViewportOrgEx(buffer, -area.left, -area.top, nullptr);
      Paint(buffer, area);
      SetViewportOrgEx(buffer, 0, 0, nullptr);
      BitBlt(dc, area.left, area.top, width, height, buffer, 0, 0, SRCCOPY);
      // A bitmap cannot be deleted while it is selected into a device context.
      SelectObject(buffer, before);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (buffer != nullptr) DeleteDC(buffer);
  }
  EndPaint(handle_, &paint);
}

void TFlameGraphView::Paint(HDC dc, const RECT& area) {
  // The stock DC brush takes a new colour for each frame, which saves creating and deleting a
  // brush for every rectangle.
  HGDIOBJ brushBefore = SelectObject(dc, GetStockObject(DC_BRUSH));
  HGDIOBJ fontBefore = SelectObject(dc, WindowFont());
  SetDCBrushColor(dc, kBackground);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const TFlameViewport viewport = Viewport();
  for (const TFlameRect& rect : graph_.Visible(viewport)) {
    RECT cell{rect.Left, rect.Top, rect.Right, rect.Bottom};
    RECT shown;
    if (!IntersectRect(&shown, &cell, &area)) continue;
    // A pixel of background between neighbours, where there are pixels to spare.
    RECT fill = cell;
    // A cell from 10 to 20 is filled up to 19, while one of 2 pixels or less keeps its full width
    // and stays visible.
    if (fill.right - fill.left > 2) --fill.right;
    if (fill.bottom - fill.top > 2) --fill.bottom;
    const TRgb colour = graph_.Fill(rect);
    SetDCBrushColor(dc, RGB(colour.R, colour.G, colour.B));
    FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    if (hovered_ == rect.Node) {
      HBRUSH frame = CreateSolidBrush(kHoverFrame);
      FrameRect(dc, &fill, frame);
      DeleteObject(frame);
    }
    if (rect.Label.empty()) continue;
    const std::wstring label = ToWide(rect.Label);
    // Centred in the filled part: top 40, bottom 59 and a text height of 15 give 40 + (19 - 15) /
    // 2 = 42. Clipping to the same rectangle keeps a long label out of its neighbour.
    const int y = fill.top + (fill.bottom - fill.top - metrics.tmHeight) / 2;
    ExtTextOutW(dc, fill.left + kTextIndent, y, ETO_CLIPPED, &fill, label.c_str(), static_cast<UINT>(label.size()),
                nullptr);
  }
  SelectObject(dc, fontBefore);
  SelectObject(dc, brushBefore);
}

LRESULT TFlameGraphView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // WM_PAINT covers every pixel.
      return 1;
    case WM_SIZE:
      Redraw();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      // Without the focus, Escape would not reach this window.
      SetFocus(handle_);
      pressed_ = graph_.HitTest(Viewport(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        ResetZoom();
        // Node 0 stands for the unzoomed graph, as in the WM_GETDLGCODE test below.
        if (OnZoomed) OnZoomed(0);
        return 0;
      }
      break;
    case WM_GETDLGCODE: {
      // Escape is ours while zoomed; otherwise it closes a dialog as ever.
      const MSG* msg = reinterpret_cast<const MSG*>(lParam);
      // A dialog passes the message it is about to handle, or null when it asks in general.
      // Claiming Escape here makes it arrive as WM_KEYDOWN above.
      if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && graph_.Zoomed() != 0)
        return DLGC_WANTMESSAGE;
      return 0;
    }
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}
