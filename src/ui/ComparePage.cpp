/*
 * Compares two runs and shows the differences in a virtual list, with the source of the selected
 * row below it and a strip of options above. A change of depth or of the inclusive box goes
 * through Compare, which has TCompareRows work out the rows anew, brings the controls into line
 * with its options and reloads the list. Row numbers do not survive a comparison or a sort, so the
 * selection is carried over by the row's name. quiet_ is up while the page moves the selection
 * itself, so that the source is not loaded for the steps between. The source pane's height is kept
 * in sourcePane_; whatever changes it must call Layout afterwards.
 */
#include "ui/ComparePage.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/Messages.h"
#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "resultspage/SourceHeat.h"
#include "ui/Controls.h"
#include "ui/ResultsTreeView.h"
#include "ui/TreeListParts.h"

namespace {
constexpr int kListId = 1;
constexpr int kSourceId = 2;
constexpr int kDepthId = 3;
constexpr int kInclusiveId = 4;
// At 96 dpi: the strip above the list with its boxes and the summary.
constexpr int kStripHeight = 28;
constexpr int kDepthWidth = 100;
constexpr int kInclusiveWidth = 80;
constexpr int kGap = 8;
// The list keeps at least this much when the splitter is dragged.
constexpr int kMinListHeight = 20;
// In the order of TCompareDepth.
constexpr const char* kDepthItems[] = {"Units", "Procedures", "Lines"};
constexpr int kColumnWidths[kCompareColumnCount] = {320, 110, 110, 80, 100};
}  // namespace

TComparePage::TComparePage(HWND parent, std::unique_ptr<TRunResults> base, std::unique_ptr<TRunResults> next,
                           std::string caption)
    : base_(std::move(base)), next_(std::move(next)), caption_(std::move(caption)), rows_(*base_, *next_) {
  // Runs before the controls are made, because their captions, states and summary are read from
  // its result.
  rows_.Compare(TCompareOptions{});
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TComparePage>);
  // Created without WS_VISIBLE and with no size: it stays unseen until it is given bounds and
  // shown from outside.
  if (CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                      nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  std::vector<std::string> depths(std::begin(kDepthItems), std::end(kDepthItems));
  depthBox_ = CreateDropDownList(handle_, kDepthId, {0, 0, kDepthWidth, 21}, depths);
  // The depth's value serves as the index in the box, hence the fixed order of kDepthItems.
  // Setting the choice by message sends no CBN_SELCHANGE, so this starts no second comparison.
  SendMessageW(depthBox_, CB_SETCURSEL, static_cast<WPARAM>(rows_.Options().Depth), 0);
  inclusiveBox_ = CreateCheckBox(handle_, kInclusiveId, {0, 0, kInclusiveWidth, 20}, "Inclusive");
  // Inclusive shares need call stacks in both runs; without them the box would only fail.
  if (!rows_.CanCompareInclusive()) ShowWindow(inclusiveBox_, SW_HIDE);
  summary_ = CreateLabel(handle_, {0, 0, 0, 16}, rows_.Summary(), SS_ENDELLIPSIS);

  // Owns the texts the columns point to, so it must live until the list has been created.
  std::string captions[kCompareColumnCount];
  std::vector<TListColumn> columns;
  for (int column = 0; column < kCompareColumnCount; ++column) {
    captions[column] = CompareColumnCaption(column, rows_.Options().Depth);
    columns.push_back({captions[column].c_str(), kColumnWidths[column],
                       column == kCompareNameColumn ? LVCFMT_LEFT : LVCFMT_RIGHT});
  }
  list_ = CreateVirtualList(handle_, kListId, columns, true);
  // Made last of the child windows: HandleMessage takes a non-null source_ as the sign that the
  // page is complete.
  source_ = std::make_unique<TSourceView>(handle_, kSourceId);
  source_->SetLineNumbers(false);
  ShowSortArrow();
  Reload({});
  // Needed here because WM_SIZE was ignored as long as source_ was null.
  Layout();
}

TComparePage::~TComparePage() {
  // Destroys the child controls too. Members are destroyed after this body, so source_ goes when
  // its window is already gone.
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void TComparePage::SetBounds(const RECT& bounds) {
  MoveWindow(handle_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

void TComparePage::SetDepth(TCompareDepth depth) {
  // Starts from the options in force, so that changing one leaves the other as it was.
  TCompareOptions options = rows_.Options();
  options.Depth = depth;
  Compare(options);
}

void TComparePage::SetInclusive(bool inclusive) {
  TCompareOptions options = rows_.Options();
  options.Inclusive = inclusive;
  Compare(options);
}

void TComparePage::Compare(const TCompareOptions& options) {
  const int selected = Selected();
  // A copy, because the comparison replaces the rows the name is read from.
  const std::string name = selected >= 0 ? rows_.Row(selected).Name : std::string();
  try {
    rows_.Compare(options);
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
  }
  // The boxes show what is compared, also after a failure.
  SendMessageW(depthBox_, CB_SETCURSEL, static_cast<WPARAM>(rows_.Options().Depth), 0);
  SetChecked(inclusiveBox_, rows_.Options().Inclusive);
  // A named, writable string: pszText is not const, and the buffer must last until the message has
  // been handled.
  std::wstring caption = ToWide(CompareColumnCaption(kCompareNameColumn, rows_.Options().Depth));
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = caption.data();
  SendMessageW(list_, LVM_SETCOLUMNW, kCompareNameColumn, reinterpret_cast<LPARAM>(&column));
  SetControlText(summary_, rows_.Summary());
  Reload(name);
}

// Selects the row of the given name in the new rows, or the first row if the name is gone, or none
// if there are no rows. The selection is cleared before the count changes and all of it happens
// quietly; the source is then loaded once, for the row that was settled on.
void TComparePage::Reload(const std::string& selectedName) {
  quiet_ = true;
  SelectRow(list_, -1);
  ListView_SetItemCountEx(list_, rows_.RowCount(), 0);
  int row = rows_.RowNamed(selectedName);
  if (row < 0 && rows_.RowCount() > 0) row = 0;
  SelectRow(list_, row);
  quiet_ = false;
  InvalidateRect(list_, nullptr, TRUE);
  ShowSelectionSource();
}

// A click on the column already sorted by turns the direction round; another column starts with
// its own default. The name is fetched before sorting, while the selected number still points to
// its row.
void TComparePage::SortBy(int column) {
  TColumnSort sort = rows_.CurrentSort();
  if (sort.Column == column)
    sort.Direction =
        sort.Direction == TSortDirection::Ascending ? TSortDirection::Descending : TSortDirection::Ascending;
  else
    sort = {column, TCompareRows::DefaultDirection(column)};
  const int selected = Selected();
  const std::string name = selected >= 0 ? rows_.Row(selected).Name : std::string();
  rows_.Sort(sort);
  ShowSortArrow();
  // The selection stays on its row, whose source is shown already.
  quiet_ = true;
  SelectRow(list_, rows_.RowNamed(name));
  quiet_ = false;
  InvalidateRect(list_, nullptr, TRUE);
}

// Reads each header item's format before changing it, so that the bits for alignment and text are
// kept. Both arrows are cleared on every column and one is set on the sorted column, which also
// removes the arrow from the column sorted before.
void TComparePage::ShowSortArrow() {
  HWND header = ListView_GetHeader(list_);
  const TColumnSort sort = rows_.CurrentSort();
  for (int column = 0; column < kCompareColumnCount; ++column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, column, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (column == sort.Column) item.fmt |= sort.Direction == TSortDirection::Ascending ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, column, &item);
  }
}

int TComparePage::Selected() const { return SelectedRow(list_); }

void TComparePage::Select(int row) {
  quiet_ = true;
  // A row past the end selects none instead of failing.
  SelectRow(list_, row < rows_.RowCount() ? row : -1);
  quiet_ = false;
  ShowSelectionSource();
}

// showSource_ must be set before ShowSelectionSource, which leaves the source view alone while it
// is false. For the same reason the selection is shown again here: it may have moved while the
// pane was folded.
void TComparePage::SetOptions(bool showSource, bool showBars) {
  showSource_ = showSource;
  if (showSource)
    sourcePane_.Unfold();
  else
    sourcePane_.Fold();
  ShowSelectionSource();
  // Only the list's cells depend on the bars, so the list is repainted just when that setting
  // really changes.
  if (showBars != showBars_) {
    showBars_ = showBars;
    InvalidateRect(list_, nullptr, TRUE);
  }
  Layout();
}

void TComparePage::SetLineNumbers(bool shown) { source_->SetLineNumbers(shown); }

void TComparePage::SetFindSource(std::function<std::string(const TSourcePosition&)> findSource) {
  findSource_ = std::move(findSource);
  // The constructor has already shown a selection, at a time when there was no way to find its
  // file.
  ShowSelectionSource();
}

void TComparePage::ShowSelectionSource() {
  const int row = Selected();
  std::optional<TCompareRows::TRowSource> found = row >= 0 ? rows_.SourceOf(row) : std::nullopt;
  if (found)
    ShowSourceAt(found->Position, found->Run);
  else
    ShowSourceAt(std::nullopt, nullptr);
}

// Without a position or a finder the file stays empty, and without a position the line is 0. The
// heat is handed over as a function that captures the arguments by reference, so it may run only
// during the call to ShowLocated.
void TComparePage::ShowSourceAt(const std::optional<TSourcePosition>& position, const TRunResults* run) {
  std::string file;
  if (position && findSource_) file = findSource_(*position);
  if (!showSource_) return;
  // The heat of the run the row's code was found in: the new one where it is in both.
  source_->ShowLocated(file, position ? position->Line : 0,
                       [&] { return SourceHeatOf(*run, *position, TStackFilter{}); });
}

// Shares out the height from the bottom: the source pane takes its own, the splitter lies above
// it, and the list gets what remains below the strip.
void TComparePage::Layout() {
  RECT client{};
  GetClientRect(handle_, &client);
  const int width = client.right;
  const int height = client.bottom;
  const int strip = Scaled(kStripHeight);
  const int source = sourcePane_.Height();
  // Held at the strip's lower edge in a low window, so that the list's height cannot become
  // negative.
  const int listBottom = std::max(strip, height - source - kSplitterHeight);
  RECT box{};
  GetWindowRect(depthBox_, &box);
  // The combo box's window holds its list; its closed height is the edit's.
  const int boxHeight = static_cast<int>(SendMessageW(depthBox_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
  // x runs along the strip. At 96 dpi the depth box starts at 8 and is 100 wide, the inclusive box
  // follows at 116 with 80, and the summary at 204. Without the inclusive box the summary moves up
  // to 116.
  int x = Scaled(kGap);
  // Five is the number of windows to move. Each DeferWindowPos may return a different handle, so
  // the result has to replace moves every time.
  HDWP moves = BeginDeferWindowPos(5);
  moves = DeferWindowPos(moves, depthBox_, nullptr, x, (strip - boxHeight) / 2, Scaled(kDepthWidth),
                         box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
  x += Scaled(kDepthWidth + kGap);
  if (rows_.CanCompareInclusive()) {
    moves = DeferWindowPos(moves, inclusiveBox_, nullptr, x, (strip - Scaled(20)) / 2, Scaled(kInclusiveWidth),
                           Scaled(20), SWP_NOZORDER | SWP_NOACTIVATE);
    x += Scaled(kInclusiveWidth + kGap);
  }
  moves = DeferWindowPos(moves, summary_, nullptr, x, (strip - Scaled(16)) / 2, std::max(0, width - x - Scaled(kGap)),
                         Scaled(16), SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, list_, nullptr, 0, strip, width, listBottom - strip, SWP_NOZORDER | SWP_NOACTIVATE);
  moves = DeferWindowPos(moves, source_->Handle(), nullptr, 0, listBottom + kSplitterHeight, width, source,
                         SWP_NOZORDER | SWP_NOACTIVATE);
  EndDeferWindowPos(moves);
}

// The splitter is no window of its own but the bare band of the page right above the source. With
// a client height of 500 and a source of 200 it ends at y 299 and begins kSplitterHeight pixels
// higher.
bool TComparePage::OnSplitter(int y) const {
  const int sourceTop = ClientHeight(handle_) - sourcePane_.Height();
  return y >= sourceTop - kSplitterHeight && y < sourceTop;
}

void TComparePage::OnMouseDown(int y) {
  if (!OnSplitter(y)) return;
  dragging_ = true;
  dragStartY_ = y;
  dragStartHeight_ = sourcePane_.Height();
  // Keeps the mouse moves coming while the pointer is over the list, the source or outside the
  // window.
  SetCapture(handle_);
}

// Works from the height and position at the start of the drag, so clamping on the way adds up no
// error. A drag that began at y 300 with a height of 200 gives 240 at y 260: upwards makes the
// source taller.
void TComparePage::OnMouseMove(int y) {
  if (!dragging_ || GetCapture() != handle_) return;
  const int room = ClientHeight(handle_) - Scaled(kStripHeight) - kSplitterHeight - kMinListHeight;
  // The inner max keeps the upper bound from falling below 0 in a low window; std::clamp requires
  // its bounds in order.
  sourcePane_.SetHeight(std::clamp(dragStartHeight_ - (y - dragStartY_), 0, std::max(0, room)));
  Layout();
}

bool TComparePage::OnSetCursor() {
  // WM_SETCURSOR carries no coordinates, so the position is asked for and turned into the page's
  // own.
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(handle_, &at);
  if (!dragging_ && !OnSplitter(at.y)) return false;
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
  return true;
}

LRESULT TComparePage::CustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw.nmcd.dwItemSpec);
      if (row < 0 || row >= rows_.RowCount()) return CDRF_DODEFAULT;
      // These two cells are drawn whole, text and bar, with depth 0 because the rows form no tree.
      // The other cells just get a text colour and are left to the list.
      if (draw.iSubItem == kCompareBaseColumn || draw.iSubItem == kCompareNewColumn) {
        DrawRatioCell(list_, draw.nmcd.hdc, row, draw.iSubItem, rows_.Ratio(row, draw.iSubItem), 0,
                      rows_.Text(row, draw.iSubItem), showBars_);
        return CDRF_SKIPDEFAULT;
      }
      // The colour stays for the cells after this one: each cell sets its own.
      const bool selected = ListView_GetItemState(list_, row, LVIS_SELECTED) != 0;
      // The selection comes first: a change colour could be hard to read on the highlight.
      if (selected)
        draw.clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
      else if (draw.iSubItem == kCompareChangeColumn)
        draw.clrText = ColorRefOf(ChangeColour(rows_.Kind(row)));
      else
        draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
      // Tells the list that the drawing attributes, here the colour, were changed and must be
      // used.
      return CDRF_NEWFONT;
    }
  }
  return CDRF_DODEFAULT;
}

LRESULT TComparePage::OnNotify(NMHDR* header) {
  if (header->hwndFrom != list_) return DefWindowProcW(handle_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(header));
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto& info = *reinterpret_cast<NMLVDISPINFOW*>(header);
      const int row = info.item.iItem;
      if (row >= 0 && row < rows_.RowCount() && (info.item.mask & LVIF_TEXT))
        CopyDispText(info, rows_.Text(row, info.item.iSubItem));
      return 0;
    }
    case LVN_ITEMCHANGED: {
      // When no row was newly selected, as when one is merely deselected, the source shown stays.
      if (!quiet_ && NewlySelectedRow(*reinterpret_cast<NMLISTVIEW*>(header)) >= 0) ShowSelectionSource();
      return 0;
    }
    case LVN_COLUMNCLICK:
      SortBy(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return 0;
    case NM_CUSTOMDRAW:
      return CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  }
  return 0;
}

LRESULT TComparePage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // Creating the window and its controls can send messages here before source_ exists, and
      // Layout would use it.
      if (source_) Layout();
      return 0;
    case WM_NOTIFY:
      if (source_) return OnNotify(reinterpret_cast<NMHDR*>(lParam));
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kDepthId && HIWORD(wParam) == CBN_SELCHANGE) {
        const auto depth = SendMessageW(depthBox_, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is chosen, which is no depth.
        if (depth >= 0) SetDepth(static_cast<TCompareDepth>(depth));
        return 0;
      }
      if (LOWORD(wParam) == kInclusiveId && HIWORD(wParam) == BN_CLICKED) {
        SetInclusive(IsChecked(inclusiveBox_));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      OnMouseDown(GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      // ReleaseCapture sends WM_CAPTURECHANGED at once, so this case is entered again while
      // dragging_ is still true; the test of the message keeps it from releasing twice. Losing the
      // capture to another window ends the drag as well.
      if (dragging_ && message == WM_LBUTTONUP) ReleaseCapture();
      dragging_ = false;
      return 0;
    case WM_SETCURSOR:
      // wParam is the window under the pointer. Messages passed up from the child controls are
      // left alone, so these keep their own cursors.
      if (reinterpret_cast<HWND>(wParam) == handle_ && OnSetCursor()) return TRUE;
      break;
    case WM_ERASEBKGND: {
      // Painted as the strip's controls paint themselves, whatever the class's brush gives.
      RECT client{};
      GetClientRect(handle_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The colour fills behind the text and the returned brush fills the rest of the control, so
      // both must be the same. A system colour brush is not to be deleted.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}
