/*
 * Helps list views that draw themselves as trees. The glyph images, the choice of a row's image
 * and the hit test on it belong together: the image list is filled in the order of the image
 * constants, and a click counts only on the icon of column 0. The ratio cell is painted in layers,
 * from background to bar to text, so each covers the one before.
 */
#include "ui/TreeListParts.h"

#include <algorithm>

#include "foundation/Win32Text.h"
#include "resultspage/RatioBar.h"

namespace {
constexpr int kGlyphSize = 16;
constexpr int kPlusImage = 0;
constexpr int kMinusImage = 1;
// Pixels of exactly this colour become transparent in the image list, so the glyphs themselves
// must not use it.
constexpr COLORREF kMaskColour = RGB(255, 0, 255);
}  // namespace

// A boxed "+" and "-" on a transparent background.
HIMAGELIST MakeExpandGlyphs() {
  HIMAGELIST images = ImageList_Create(kGlyphSize, kGlyphSize, ILC_COLOR24 | ILC_MASK, 2, 0);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The order matters: ImageList_AddMasked appends, so the first bitmap gets index 0 (kPlusImage)
  // and the second index 1 (kMinusImage).
  for (int image : {kPlusImage, kMinusImage}) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kGlyphSize, kGlyphSize);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, kGlyphSize, kGlyphSize};
    HBRUSH mask = CreateSolidBrush(kMaskColour);
    FillRect(dc, &all, mask);
    DeleteObject(mask);
    // Right and bottom are exclusive: the box covers pixels 3 to 11 and its centre is 7, where the
    // bar (row 7, columns 5 to 9) and the upright (column 7, rows 5 to 9) cross.
    RECT box{3, 3, 12, 12};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FrameRect(dc, &box, grey);
    DeleteObject(grey);
    RECT bar{5, 7, 10, 8};
    FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (image == kPlusImage) {
      RECT upright{7, 5, 8, 10};
      FillRect(dc, &upright, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    // The bitmap has to be out of the DC before the image list reads it and before it is deleted.
    SelectObject(dc, old);
    ImageList_AddMasked(images, bitmap, kMaskColour);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return images;
}

int ExpandGlyph(bool hasChildren, bool expanded) {
  return !hasChildren ? I_IMAGENONE : expanded ? kMinusImage : kPlusImage;
}

void CopyDispText(NMLVDISPINFOW& info, const std::string& text) {
  if (info.item.pszText == nullptr || info.item.cchTextMax <= 0) return;
  std::wstring wide = ToWide(text);
  // Leaves room for the null: a buffer of 260 takes at most 259 UTF-16 units.
  size_t n = std::min(wide.size(), static_cast<size_t>(info.item.cchTextMax - 1));
  std::copy_n(wide.data(), n, info.item.pszText);
  info.item.pszText[n] = L'\0';
}

int NewlySelectedRow(const NMLISTVIEW& change) {
  // Only the step from unselected to selected counts, so a focus change on a selected row or a
  // deselection gives -1. So does a notice for all items at once, whose iItem is -1.
  const bool selects =
      (change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED);
  return selects && change.iItem >= 0 ? change.iItem : -1;
}

bool OnExpandGlyph(HWND list, LPARAM point, int& row) {
  LVHITTESTINFO hit{};
  // The casts to short keep the sign of coordinates left of or above the client area, which LOWORD
  // and HIWORD alone would turn into large positive ones.
  hit.pt = {static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
  // row is set even when the result is false, and is -1 when the point is on no row.
  row = ListView_SubItemHitTest(list, &hit);
  if (row < 0 || hit.iSubItem != 0) return false;
  RECT icon{};
  return ListView_GetItemRect(list, row, &icon, LVIR_ICON) && PtInRect(&icon, hit.pt);
}

void DrawRatioCell(HWND list, HDC dc, int row, int column, std::optional<float> ratio, int depth,
                   const std::string& text, bool showBar) {
  RECT cell{};
  if (!ListView_GetSubItemRect(list, row, column, LVIR_BOUNDS, &cell)) return;
  bool selected = ListView_GetItemState(list, row, LVIS_SELECTED) != 0;
  // Leaves the grid line below and right of the cell alone.
  RECT inside{cell.left, cell.top, cell.right - 1, cell.bottom - 1};
  FillRect(dc, &inside, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  TRect at{cell.left, cell.top, cell.right, cell.bottom};
  if (showBar) {
    if (std::optional<TRatioBar> bar = RatioBarOf(at, ratio, depth, selected)) {
      int h = bar->GradientRows();
      // k runs up to h inclusive, so h of 3 paints four lines, each one pixel high. The outline
      // comes afterwards, over the edges of the gradient.
      for (int k = 0; k <= h; ++k) {
        HBRUSH brush = CreateSolidBrush(ColorRefOf(RatioBarRowColour(bar->Top, bar->Colour, k, h)));
        RECT line{bar->Bar.Left, bar->Bar.Top + k, bar->Bar.Right, bar->Bar.Top + k + 1};
        FillRect(dc, &line, brush);
        DeleteObject(brush);
      }
      HBRUSH outline = CreateSolidBrush(ColorRefOf(bar->Outline));
      RECT frame{bar->Bar.Left, bar->Bar.Top, bar->Bar.Right, bar->Bar.Bottom};
      FrameRect(dc, &frame, outline);
      DeleteObject(outline);
    }
  }
  TRect textAt = RatioTextRect(at);
  RECT textRect{textAt.Left, textAt.Top, textAt.Right, textAt.Bottom};
  std::wstring wide = ToWide(text);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &textRect,
            DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
