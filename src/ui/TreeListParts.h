// What the list views drawn as trees share: the expand glyphs at the start of a row, the
// text a virtual list is given for a cell, and a cell holding a ratio bar with its text.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>

// The small image list of a boxed "+" and "-", as a tree view draws them.
HIMAGELIST MakeExpandGlyphs();
// The image of a row: none for a leaf, else "+" closed or "-" open.
int ExpandGlyph(bool hasChildren, bool expanded);

// Copies a cell's text into the buffer of LVN_GETDISPINFO, cut to its size.
void CopyDispText(NMLVDISPINFOW& info, const std::string& text);
// The row a list view's change notice selects, -1 when it selects none.
int NewlySelectedRow(const NMLISTVIEW& change);

// Whether a point (WM_LBUTTONDOWN's lParam) lies on a row's expand glyph, and the row hit.
bool OnExpandGlyph(HWND list, LPARAM point, int& row);

// Paints a cell in full: its background, the bar of the ratio (when shown and there is
// one) coloured for the depth, and the text right-aligned.
void DrawRatioCell(HWND list, HDC dc, int row, int column, std::optional<float> ratio, int depth,
                   const std::string& text, bool showBar);
