/*
 * Shows the rows of a TCallersGrid in a virtual list, fetching each cell's text from the grid when
 * the list asks for it. A click on a column header sorts the grid and reloads the list; a selected
 * row is passed to OnRowSelected. quiet_ is up while the view itself changes the selection, so
 * that the list's notifications do not reach the callback.
 */
#include "ui/CallersView.h"

#include <commctrl.h>

#include <algorithm>

#include "foundation/Win32Text.h"
#include "ui/ResultsTreeView.h"
#include "ui/TreeListParts.h"

TCallersView::TCallersView(HWND parent, int id, TCallersGrid& grid) : grid_(grid) {
  list_ = CreateVirtualList(parent, id,
                            {{"Unit", 120, LVCFMT_LEFT},
                             {"Procedure", 210, LVCFMT_LEFT},
                             {"Samples", 80, LVCFMT_RIGHT},
                             {"Local Ratio", 80, LVCFMT_RIGHT},
                             {"Global Ratio", 80, LVCFMT_RIGHT}},
                            false);
  WatchColumnWidths(list_, &OnColumnsResized);
}

void TCallersView::Reload() {
  quiet_ = true;
  // Deselected before the count changes, as the old row number would mean another caller among the
  // new rows. OnRowSelected is not called.
  SelectRow(list_, -1);
  ListView_SetItemCountEx(list_, grid_.RowCount(), 0);
  quiet_ = false;
  InvalidateRect(list_, nullptr, TRUE);
}

int TCallersView::Selected() const { return SelectedRow(list_); }

// Silences the list and calls OnRowSelected itself, so the handler runs once even if the row was
// selected already. With -1 the selection is cleared and nobody is told.
void TCallersView::Select(int row) {
  quiet_ = true;
  SelectRow(list_, row);
  quiet_ = false;
  if (row >= 0 && OnRowSelected) OnRowSelected(row);
}

void TCallersView::SortBy(int column) {
  TColumnSort sort = grid_.CurrentSort();
  if (sort.Column == column)
    sort.Direction = sort.Direction == TSortDirection::Ascending ? TSortDirection::Descending : TSortDirection::Ascending;
  else
    sort = {column, TCallersGrid::DefaultDirection(column)};
  grid_.Sort(sort);
  // Sorting therefore also drops the selection.
  Reload();
}

LRESULT TCallersView::Notify(NMHDR* header, bool& handled) {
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
    case LVN_COLUMNCLICK:
      SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
  }
  handled = false;
  return 0;
}
