/*
 * Shows a grid's rows in a virtual list: the control knows only how many there are, and a cell's
 * text is taken from the grid when the list asks for it. The list's WM_NOTIFY has to be passed on
 * to Notify, or the cells stay empty.
 */
#include "ui/StackLinksView.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "foundation/Win32Text.h"
#include "ui/ResultsTreeView.h"
#include "ui/TreeListParts.h"

TStackLinksView::TStackLinksView(HWND parent, int id, TStackLinksGrid& grid) : grid_(grid) {
  list_ = CreateVirtualList(parent, id,
                            {{"Procedure", 200, LVCFMT_LEFT}, {"Samples", 70, LVCFMT_RIGHT}, {"Ratio", 70, LVCFMT_RIGHT}},
                            false);
}

void TStackLinksView::Reload() {
  // The row is deselected before the count changes, so no index of the old rows carries over to
  // the new ones.
  quiet_ = true;
  SelectRow(list_, -1);
  ListView_SetItemCountEx(list_, grid_.RowCount(), 0);
  quiet_ = false;
  InvalidateRect(list_, nullptr, TRUE);
}

int TStackLinksView::Selected() const { return SelectedRow(list_); }

void TStackLinksView::Select(int row) {
  // The list sends LVN_ITEMCHANGED while SelectRow runs; muting it and calling the handler below
  // reports the row once, even when it was selected already.
  quiet_ = true;
  SelectRow(list_, row);
  quiet_ = false;
  if (row >= 0 && OnRowSelected) OnRowSelected(row);
}

LRESULT TStackLinksView::Notify(NMHDR* header, bool& handled) {
  handled = true;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto& info = *reinterpret_cast<NMLVDISPINFOW*>(header);
      const int row = info.item.iItem;
      if (row >= 0 && row < grid_.RowCount() && (info.item.mask & LVIF_TEXT))
        CopyDispText(info, grid_.Text(row, info.item.iSubItem));
      return 0;
    }
    case LVN_ITEMCHANGED: {
      const int row = NewlySelectedRow(*reinterpret_cast<NMLISTVIEW*>(header));
      if (!quiet_ && row >= 0 && OnRowSelected) OnRowSelected(row);
      return 0;
    }
    case NM_DBLCLK:
    case NM_RETURN: {
      const int row = Selected();
      if (row >= 0 && OnRowOpened) OnRowOpened(row);
      return 0;
    }
  }
  handled = false;
  return 0;
}
