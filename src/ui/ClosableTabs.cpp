#include "ui/ClosableTabs.h"

#include <commctrl.h>
#include <windowsx.h>

#include <string>
#include <utility>

#include "ui/Controls.h"

namespace {

constexpr UINT_PTR kSubclassId = 1;
// In pixels at 96 dpi: the cross, the room it keeps from the tab's edge, and the slack
// around it that still counts as a click on it.
constexpr int kCrossSize = 7;
constexpr int kCrossMargin = 6;
constexpr int kCrossSlack = 3;

}  // namespace

TClosableTabs::TClosableTabs(HWND tabs, int firstClosable, std::function<void(int index)> close)
    : tabs_(tabs), firstClosable_(firstClosable), close_(std::move(close)) {
  // Every tab grows by the cross's room on both sides; the text is drawn to leave it free.
  SendMessageW(tabs_, TCM_SETPADDING, 0, MAKELPARAM(Scaled(kCrossMargin + (kCrossSize + kCrossMargin) / 2), Scaled(3)));
  SetWindowSubclass(tabs_, &TClosableTabs::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

TClosableTabs::~TClosableTabs() { RemoveWindowSubclass(tabs_, &TClosableTabs::SubclassProc, kSubclassId); }

RECT TClosableTabs::CloseButtonRect(int index) const {
  RECT tab{};
  if (index < firstClosable_ || !TabCtrl_GetItemRect(tabs_, index, &tab)) return {};
  int size = Scaled(kCrossSize);
  int right = tab.right - Scaled(kCrossMargin);
  int top = (tab.top + tab.bottom - size) / 2;
  return {right - size, top, right, top + size};
}

int TClosableTabs::ClosableTabAt(POINT point, bool onTheCrossOnly) const {
  TCHITTESTINFO hit{point, 0};
  int index = TabCtrl_HitTest(tabs_, &hit);
  if (index < firstClosable_) return -1;
  if (!onTheCrossOnly) return index;
  RECT cross = CloseButtonRect(index);
  InflateRect(&cross, Scaled(kCrossSlack), Scaled(kCrossSlack));
  return PtInRect(&cross, point) ? index : -1;
}

void TClosableTabs::DrawItem(const DRAWITEMSTRUCT& item) const {
  int index = static_cast<int>(item.itemID);
  wchar_t text[260] = {};
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = text;
  tab.cchTextMax = static_cast<int>(std::size(text));
  TabCtrl_GetItem(tabs_, index, &tab);

  HDC dc = item.hDC;
  int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT textArea = item.rcItem;
  RECT cross = CloseButtonRect(index);
  bool closable = index >= firstClosable_;
  // The text keeps clear of the cross.
  if (closable) textArea.right = cross.left - Scaled(3);
  DrawTextW(dc, text, -1, &textArea, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
  if (closable) {
    HPEN pen = CreatePen(PS_SOLID, Scaled(1) > 1 ? Scaled(1) + 1 : 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ before = SelectObject(dc, pen);
    // Both strokes end one pixel past the box: LineTo leaves out its last point.
    MoveToEx(dc, cross.left, cross.top, nullptr);
    LineTo(dc, cross.right, cross.bottom);
    MoveToEx(dc, cross.left, cross.bottom - 1, nullptr);
    LineTo(dc, cross.right, cross.top - 1);
    SelectObject(dc, before);
    DeleteObject(pen);
  }
  RestoreDC(dc, saved);
}

LRESULT CALLBACK TClosableTabs::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR selfValue) {
  auto* self = reinterpret_cast<TClosableTabs*>(selfValue);
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_LBUTTONDOWN:
      self->pressed_ = self->ClosableTabAt(point, true);
      // A press on the cross does not select the tab it is about to close.
      if (self->pressed_ >= 0) return 0;
      break;
    case WM_LBUTTONUP: {
      int pressed = std::exchange(self->pressed_, -1);
      if (pressed >= 0) {
        if (self->ClosableTabAt(point, true) == pressed) self->close_(pressed);
        return 0;
      }
      break;
    }
    case WM_MBUTTONUP: {
      int index = self->ClosableTabAt(point, false);
      if (index >= 0) {
        self->close_(index);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}
