/*
 * Shows the rows of a TCallTreeRows in a virtual list and turns keys, clicks and the context menu
 * into changes of that model. Input arrives by two ways: notifications the parent hands to Notify,
 * and messages ListProc takes before the list sees them. Toggling and SelectRow change the model
 * first and then make the list match it; a click selects in the list first and is copied to the
 * model. quiet_ is up while the list is being matched, so that the notifications this causes are
 * not written back to the model.
 */
#include "ui/CallTreeView.h"

#include <windowsx.h>

#include "ui/ResultsTreeView.h"
#include "ui/TreeListParts.h"

namespace {
constexpr UINT_PTR kSubclassId = 3;
// Must not be 0, which TrackPopupMenu returns when the menu is closed without a choice.
constexpr UINT kShowInvertedCommand = 1;
}  // namespace

TCallTreeView::TCallTreeView(HWND parent, int id, TCallTreeRows& rows) : rows_(rows) {
  list_ = CreateVirtualList(parent, id,
                            {{"Entity", 330, LVCFMT_LEFT}, {"Total", 100, LVCFMT_RIGHT}, {"Self", 80, LVCFMT_RIGHT}},
                            true);
  ListView_SetImageList(list_, MakeExpandGlyphs(), LVSIL_SMALL);
  WatchColumnWidths(list_, &OnColumnsResized);
  // The list keeps this raw pointer for ListProc, so the view must stay at its address while the
  // subclass is set.
  SetWindowSubclass(list_, &ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  Rebuilt();
}

TCallTreeView::~TCallTreeView() {
  // The list may have been destroyed before the view, as a child of its parent; ListProc has then
  // already removed the subclass on WM_NCDESTROY.
  if (IsWindow(list_)) RemoveWindowSubclass(list_, &ListProc, kSubclassId);
}

void TCallTreeView::Rebuilt() {
  // Taken before the list is refreshed, so that the next real move is measured against the new
  // tree's node and not one from the old tree.
  lastSelected_ = rows_.SelectedNode();
  Refresh();
}

void TCallTreeView::SelectRow(int row) {
  rows_.Select(row);
  ShowSelectionQuietly();
  TellIfSelectionMoved();
}

void TCallTreeView::Refresh() {
  // The list keeps selecting the same row numbers while rows come and go above them: its
  // selection follows the model's, not the other way round.
  quiet_ = true;
  ListView_SetItemCountEx(list_, rows_.RowCount(), 0);
  InvalidateRect(list_, nullptr, TRUE);
  quiet_ = false;
  // OnSelectionChanged is left to the caller: Toggle checks for a move afterwards, Rebuilt stays
  // silent.
  ShowSelectionQuietly();
}

void TCallTreeView::ShowSelectionQuietly() {
  // quiet_ is a plain flag, not a count: it is down when this method returns, so a caller that
  // still needs silence must raise it again.
  quiet_ = true;
  ::SelectRow(list_, rows_.Selected());
  quiet_ = false;
}

// Compares nodes, not row numbers. If a branch above the selection opens and moves it from row 5
// to row 8, the node is the same and nobody is told. lastSelected_ is set before the callback, so
// a handler that comes back into the view does not set off the same news twice.
void TCallTreeView::TellIfSelectionMoved() {
  if (rows_.SelectedNode() == lastSelected_) return;
  lastSelected_ = rows_.SelectedNode();
  if (OnSelectionChanged) OnSelectionChanged();
}

void TCallTreeView::Toggle(int row) {
  if (!rows_.Toggle(row)) return;
  Refresh();
  // Closing a branch can hide the selected row, and the model may then select another node.
  TellIfSelectionMoved();
}

void TCallTreeView::ShowSource() {
  if (std::optional<uint32_t> node = rows_.SelectedNode(); node && OnShowSource) OnShowSource(*node);
}

LRESULT TCallTreeView::Notify(NMHDR* header, bool& handled) {
  // 0 is a proper result for several codes, so handled, not the return value, tells the parent
  // whether to go on.
  handled = true;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      GetDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
      return 0;
    case LVN_ITEMCHANGED: {
      auto& change = *reinterpret_cast<NMLISTVIEW*>(header);
      // The exclusive or leaves the bits that changed: a row that merely gains the focus has no
      // LVIS_SELECTED among them and is passed over.
      if (quiet_ || !(change.uChanged & LVIF_STATE) || !((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) return 0;
      // Asks the list for its selection instead of using the item in the notification, which may
      // be a row just deselected, or -1 for all rows.
      rows_.Select(::SelectedRow(list_));
      TellIfSelectionMoved();
      return 0;
    }
    case NM_DBLCLK:
      // The item is -1 when the double click fell on the empty space below the rows.
      if (reinterpret_cast<NMITEMACTIVATE*>(header)->iItem >= 0) ShowSource();
      return 0;
    case NM_CUSTOMDRAW:
      return CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  }
  handled = false;
  return 0;
}

void TCallTreeView::GetDispInfo(NMLVDISPINFOW& info) {
  const int row = info.item.iItem;
  if (row < 0 || row >= rows_.RowCount()) return;
  if (info.item.mask & LVIF_TEXT) CopyDispText(info, rows_.Text(row, info.item.iSubItem));
  // Indent and glyph belong to the first column; the other cells have text alone.
  if (info.item.iSubItem != TCallTreeRows::kEntity) return;
  if (info.item.mask & LVIF_INDENT) info.item.iIndent = rows_.Depth(row);
  if (info.item.mask & LVIF_IMAGE) info.item.iImage = ExpandGlyph(rows_.HasChildren(row), rows_.IsExpanded(row));
}

// The list descends from control to row to cell only if each stage asks for the next, hence the
// two notify results before a cell can be drawn. Total is painted here and the list told to skip
// it; the other columns are left to the list.
LRESULT TCallTreeView::CustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw.nmcd.dwItemSpec);
      if (draw.iSubItem != TCallTreeRows::kTotal || row >= rows_.RowCount()) return CDRF_DODEFAULT;
      DrawRatioCell(list_, draw.nmcd.hdc, row, draw.iSubItem, rows_.TotalRatio(row), rows_.Depth(row),
                    rows_.Text(row, draw.iSubItem), true);
      return CDRF_SKIPDEFAULT;
    }
  }
  return CDRF_DODEFAULT;
}

// Called with the six keys ListProc lets through: three open, and whatever gets past the first
// block closes. Right on a closed row opens it and a second Right steps to its first child; Left
// on an open row closes it and a second Left goes to its parent.
void TCallTreeView::HandleKey(WPARAM key) {
  const int row = rows_.Selected();
  if (row < 0) return;
  if (key == VK_RIGHT || key == VK_ADD || key == VK_OEM_PLUS) {
    if (!rows_.IsExpanded(row))
      Toggle(row);
    else if (key == VK_RIGHT)
      SelectRow(row + 1);  // the first child
    return;
  }
  if (rows_.IsExpanded(row))
    Toggle(row);
  else if (key == VK_LEFT && rows_.ParentRow(row) >= 0)
    SelectRow(rows_.ParentRow(row));
}

void TCallTreeView::ContextMenu(LPARAM position) {
  POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  // From the keyboard (Shift+F10, the menu key) there is no mouse position: the menu opens
  // at the selected row, or at the list's corner.
  if (position == -1) {
    RECT place{};
    if (rows_.Selected() < 0 || !ListView_GetItemRect(list_, rows_.Selected(), &place, LVIR_LABEL))
      GetClientRect(list_, &place);
    // Below the label, so that the menu does not cover the row it was opened for.
    at = {place.left, place.bottom};
    // TrackPopupMenu wants screen coordinates, which a mouse position in WM_CONTEXTMENU already
    // has.
    ClientToScreen(list_, &at);
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (inverted_ ? MF_CHECKED : MF_UNCHECKED), kShowInvertedCommand, L"Show as Inverted");
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, list_, nullptr);
  DestroyMenu(menu);
  if (chosen != kShowInvertedCommand) return;
  // Flipped before the callback, so a handler that asks Inverted() gets the new state.
  inverted_ = !inverted_;
  if (OnInvertedChanged) OnInvertedChanged(inverted_);
}

LRESULT CALLBACK TCallTreeView::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR data) {
  auto* view = reinterpret_cast<TCallTreeView*>(data);
  switch (message) {
    case WM_KEYDOWN:
      // Left and right would scroll sideways; here they close and open as in a tree view.
      if (wParam == VK_RIGHT || wParam == VK_LEFT || wParam == VK_ADD || wParam == VK_SUBTRACT ||
          wParam == VK_OEM_PLUS || wParam == VK_OEM_MINUS) {
        view->HandleKey(wParam);
        return 0;
      }
      if (wParam == VK_RETURN) {
        view->ShowSource();
        return 0;
      }
      break;
    case WM_CHAR:
      // Else "+" and "-" would start an incremental search, and Enter beep.
      if (wParam == L'+' || wParam == L'-' || wParam == L'\r') return 0;
      break;
    case WM_GETDLGCODE: {
      // Enter reaches the list even inside a dialog; Tab and Escape still go to the dialog.
      LRESULT code = DefSubclassProc(list, message, wParam, lParam);
      // lParam is null when the dialog manager asks in general, and points to the message when it
      // asks about one key.
      auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int row = -1;
      if (OnExpandGlyph(list, lParam, row)) {
        // After a single press the message still goes on to the list, which selects the row as
        // usual. Its number holds, since children come and go below it.
        view->Toggle(row);
        // A double click on the glyph is two toggles, not three, and shows no source.
        if (message == WM_LBUTTONDBLCLK) return 0;
      }
      break;
    }
    case WM_CONTEXTMENU:
      view->ContextMenu(lParam);
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, &ListProc, kSubclassId);
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}
