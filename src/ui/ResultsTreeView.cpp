/*
 * Shows the results tree as a flat list: an owner-data list view holds only a row count, and rows_
 * maps each row number to a node of the model. Expanding, closing or sorting changes the model or
 * expanded_, then rebuilds rows_ and puts the selection back, since the control remembers
 * selection by row number and not by node. Notifications from the list fetch cell contents through
 * rows_ and report selection changes, while quiet_ mutes those the code causes itself. Two window
 * subclasses add column width reports and tree-style keys and glyph clicks. After the model
 * replaces its nodes, Rebuilt must run before rows_ is read again, as the old pointers are stale.
 */
#include "ui/ResultsTreeView.h"

#include <commctrl.h>

#include <algorithm>

#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "ui/Controls.h"
#include "ui/TreeListParts.h"

namespace {
// The header sends its notifications to its parent, the list, so they can be caught here. The list
// handles the message first, so the callback runs when the list has already dealt with the change.
LRESULT CALLBACK WidthWatchProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    auto* onResized = reinterpret_cast<std::function<void()>*>(data);
    // Both the W and A codes are accepted because the header may send either form. The last test
    // skips the call while no callback is assigned.
    if (header->hwndFrom == ListView_GetHeader(list) &&
        (header->code == HDN_ITEMCHANGEDW || header->code == HDN_ITEMCHANGEDA) && *onResized)
      (*onResized)();
    return result;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(list, &WidthWatchProc, 1);
  return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

// The window starts with zero size, so the caller has to place it. Failure to create it raises the
// system error; null is not returned.
HWND CreateVirtualList(HWND parent, int id, const std::vector<TListColumn>& columns, bool gridLines) {
  HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                                  LVS_SHOWSELALWAYS,
                              0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (list == nullptr) RaiseLastOSError();
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | (gridLines ? LVS_EX_GRIDLINES : 0);
  ListView_SetExtendedListViewStyle(list, extended);
  for (size_t i = 0; i < columns.size(); ++i) {
    std::wstring caption = ToWide(columns[i].Caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = columns[i].Format;
    column.cx = columns[i].Width;
    column.pszText = caption.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  return list;
}

// The address of the function object is stored, not a copy. A callback assigned later is therefore
// picked up, but the object must stay at its address as long as the list can send header
// notifications.
void WatchColumnWidths(HWND list, std::function<void()>* onColumnsResized) {
  SetWindowSubclass(list, &WidthWatchProc, 1, reinterpret_cast<DWORD_PTR>(onColumnsResized));
}

int SelectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

void SelectRow(HWND list, int row) {
  // Index -1 addresses all rows, so the old selection and focus go first. Clearing and setting can
  // each notify the parent, which is why the tree view wraps this call in quiet_.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row < 0) return;
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list, row, FALSE);
}

TResultsTreeView::TResultsTreeView(HWND parent, int id, TResultsTree& tree) : tree_(tree) {
  list_ = CreateVirtualList(parent, id,
                            {{"Entity", 330, LVCFMT_LEFT},
                             {"Samples", 80, LVCFMT_RIGHT},
                             {"Local Ratio", 80, LVCFMT_RIGHT},
                             {"Global Ratio", 80, LVCFMT_RIGHT}},
                            true);
  ListView_SetImageList(list_, MakeExpandGlyphs(), LVSIL_SMALL);
  WatchColumnWidths(list_, &OnColumnsResized);
  // Id 2 keeps this subclass apart from the width watcher's id 1; removal must name the same
  // procedure and id.
  SetWindowSubclass(list_, &ListProc, 2, reinterpret_cast<DWORD_PTR>(this));
}

TResultsTreeView::~TResultsTreeView() {
  // The list destroys its image list with itself (no LVS_SHAREIMAGELISTS).
  if (IsWindow(list_)) RemoveWindowSubclass(list_, &ListProc, 2);
}

// Clearing lastSelected_ matters because a new node could get an old one's address and pass for
// already reported. The row is deselected before Flatten, else the same row number would select an
// unrelated new node. OnSelectionChanged is not called.
void TResultsTreeView::Rebuilt() {
  expanded_.clear();
  lastSelected_ = nullptr;
  quiet_ = true;
  SelectRow(list_, -1);
  quiet_ = false;
  Flatten();
}

TResultsNode* TResultsTreeView::NodeAt(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return rows_[static_cast<size_t>(row)];
}

// A linear search that gives -1 for null and for a node inside a closed branch; SelectRow then
// clears the selection.
int TResultsTreeView::RowOf(const TResultsNode* node) const {
  auto at = std::find(rows_.begin(), rows_.end(), node);
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

TResultsNode* TResultsTreeView::Selected() const { return NodeAt(SelectedRow(list_)); }

// The list's own notifications are muted, so the callback comes once, after lastSelected_ is up to
// date. It comes even when the node was selected before.
void TResultsTreeView::Select(TResultsNode* node) {
  SetSelectionQuietly(node);
  lastSelected_ = node;
  if (OnSelectionChanged) OnSelectionChanged();
}

void TResultsTreeView::SetSelectionQuietly(const TResultsNode* node) {
  quiet_ = true;
  SelectRow(list_, RowOf(node));
  quiet_ = false;
}

void TResultsTreeView::SetExpanded(TResultsNode& node, bool expanded) {
  if (expanded == IsExpanded(node)) return;
  if (expanded) {
    // The model has to fill the node before its children are counted. A node that turns out to
    // have none never enters expanded_.
    tree_.Expand(node);
    if (node.ChildCount() == 0) return;
    expanded_.insert(&node);
    Refresh();
    return;
  }
  // Open nodes further down stay in expanded_, so reopening this one shows its branch as it was.
  expanded_.erase(&node);
  // A selection inside the closed branch moves up to the node closed.
  const TResultsNode* selected = Selected();
  // With a grandchild selected, the first step finds the child as parent and the second finds
  // node, so the selection moves. With node itself selected nothing matches, and Refresh keeps it.
  for (const TResultsNode* up = selected; up != nullptr; up = up->Parent())
    if (up->Parent() == &node) {
      Flatten();
      Select(&node);
      return;
    }
  Refresh();
}

void TResultsTreeView::SortBy(int column) {
  TColumnSort sort = tree_.CurrentSort();
  if (sort.Column == column)
    sort.Direction = sort.Direction == TSortDirection::Ascending ? TSortDirection::Descending : TSortDirection::Ascending;
  else
    sort = {column, TResultsTree::DefaultDirection(column)};
  tree_.Sort(sort);
  // rows_ still has the old order until this rebuild, which also moves the selection to the node's
  // new row.
  Refresh();
}

void TResultsTreeView::SetShowBars(bool shown) {
  if (shown == showBars_) return;
  showBars_ = shown;
  InvalidateRect(list_, nullptr, TRUE);
}

void TResultsTreeView::Refresh() {
  // Must be read before Flatten, because the selected row number is looked up in the old rows_.
  const TResultsNode* selected = Selected();
  Flatten();
  SetSelectionQuietly(selected);
}

void TResultsTreeView::Flatten() {
  rows_.clear();
  for (const auto& top : tree_.TopNodes()) AddVisible(*top);
  ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), 0);
  InvalidateRect(list_, nullptr, TRUE);
}

// Adds nodes depth first, parent before children: with A open over B and C, and D beside A, the
// rows are A, B, C, D.
void TResultsTreeView::AddVisible(const TResultsNode& node) {
  rows_.push_back(const_cast<TResultsNode*>(&node));
  if (!IsExpanded(node)) return;
  for (int i = 0; i < node.ChildCount(); ++i) AddVisible(*node.Child(i));
}

LRESULT TResultsTreeView::Notify(NMHDR* header, bool& handled) {
  handled = true;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      GetDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
      return 0;
    case LVN_ITEMCHANGED: {
      auto& change = *reinterpret_cast<NMLISTVIEW*>(header);
      // Changes of focus alone are dropped: the XOR leaves LVIS_SELECTED set only where that bit
      // differs between the old and new state.
      if (quiet_ || !(change.uChanged & LVIF_STATE) || !((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) return 0;
      TResultsNode* selected = Selected();
      if (selected == lastSelected_) return 0;
      lastSelected_ = selected;
      if (OnSelectionChanged) OnSelectionChanged();
      return 0;
    }
    case LVN_COLUMNCLICK:
      SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    case NM_DBLCLK:
      // A double click below the last row carries item -1, for which NodeAt gives null.
      if (TResultsNode* node = NodeAt(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem)) Toggle(*node);
      return 0;
    case NM_CUSTOMDRAW:
      return CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  }
  handled = false;
  return 0;
}

void TResultsTreeView::GetDispInfo(NMLVDISPINFOW& info) {
  const TResultsNode* node = NodeAt(info.item.iItem);
  if (node == nullptr) return;
  if (info.item.mask & LVIF_TEXT) CopyDispText(info, tree_.Text(*node, info.item.iSubItem));
  if (info.item.iSubItem != 0) return;
  // The list view counts indent in image widths, so depth 2 moves the glyph and text two glyphs to
  // the right.
  if (info.item.mask & LVIF_INDENT) info.item.iIndent = node->Depth();
  if (info.item.mask & LVIF_IMAGE)
    info.item.iImage = ExpandGlyph(node->HasChildren(), IsExpanded(*node));
}

// Each stage's return value asks for the next finer one: control, row, then cell. Without the
// first two answers the ratio cells would never be offered for drawing.
LRESULT TResultsTreeView::CustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      if (draw.iSubItem != kLocalRatioColumn && draw.iSubItem != kGlobalRatioColumn) return CDRF_DODEFAULT;
      DrawRatioCell(draw.nmcd.hdc, static_cast<int>(draw.nmcd.dwItemSpec), draw.iSubItem);
      return CDRF_SKIPDEFAULT;
  }
  return CDRF_DODEFAULT;
}

// The call inside needs its leading :: because this member hides the shared function of the same
// name.
void TResultsTreeView::DrawRatioCell(HDC dc, int row, int column) {
  const TResultsNode* node = NodeAt(row);
  if (node == nullptr) return;
  ::DrawRatioCell(list_, dc, row, column, tree_.Ratio(*node, column), node->Depth(), tree_.Text(*node, column),
                  showBars_);
}

bool TResultsTreeView::OnGlyph(LPARAM point, int& row) const { return OnExpandGlyph(list_, point, row); }

// Right opens a closed node, and on an open one goes to its first child; left closes an open node,
// and on a closed one goes to its parent. Plus and minus only open and close.
LRESULT TResultsTreeView::HandleKey(WPARAM key) {
  TResultsNode* node = Selected();
  if (node == nullptr) return 0;
  bool opens = key == VK_RIGHT || key == VK_ADD || key == VK_OEM_PLUS;
  if (opens) {
    if (!IsExpanded(*node))
      SetExpanded(*node, true);
    else if (key == VK_RIGHT && node->ChildCount() > 0)
      Select(node->Child(0));
    return 0;
  }
  if (IsExpanded(*node))
    SetExpanded(*node, false);
  else if (key == VK_LEFT && node->Parent() != nullptr)
    Select(node->Parent());
  return 0;
}

LRESULT CALLBACK TResultsTreeView::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR data) {
  auto* view = reinterpret_cast<TResultsTreeView*>(data);
  switch (message) {
    case WM_KEYDOWN:
      // Left and right would scroll sideways; here they close and open as in a tree view.
      if (wParam == VK_RIGHT || wParam == VK_LEFT || wParam == VK_ADD || wParam == VK_SUBTRACT ||
          wParam == VK_OEM_PLUS || wParam == VK_OEM_MINUS)
        return view->HandleKey(wParam);
      break;
    // WM_CHAR is posted separately from WM_KEYDOWN, so handling the key above does not hold it
    // back.
    case WM_CHAR:
      // Else "+" and "-" would start an incremental search.
      if (wParam == L'+' || wParam == L'-') return 0;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int row = -1;
      // A single press is still passed on after the toggle, so the list also handles it as an
      // ordinary click on the row.
      if (view->OnGlyph(lParam, row)) {
        view->Toggle(*view->NodeAt(row));
        // A double click on the glyph is two toggles, not three.
        if (message == WM_LBUTTONDBLCLK) return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, &ListProc, 2);
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}
