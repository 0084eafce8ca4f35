/*
 * Runs a modal window in which the user filters, sorts and picks a process. Typing, column clicks
 * and Refresh change choices_, and ShowRows then brings the list view into line with it; a
 * selection made in the list goes the other way, through OnNotify into choices_. The list view
 * stores no text and asks for each cell when it draws it. Attach lists the processes again before
 * accepting the choice, and closing only sets closed_, which ends the loop in ShowModal.
 */
#include "ui/AttachDialog.h"

#include <commctrl.h>

#include <string>

#include "foundation/Messages.h"
#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "project/ProcessChoices.h"
#include "ui/Controls.h"
#include "ui/WindowObject.h"

namespace {

constexpr int kClientWidth = 560, kClientHeight = 380;
// The columns' widths at 96 dpi; the window title takes the rest.
constexpr int kColumnWidths[] = {160, 64, 64};

struct TAttachLayout {
  TBounds FilterLabel, Filter, List, Refresh, Ok, Cancel;
};

// Positions at 96 dpi: the filter on top, the list under it, Refresh at the bottom left and
// Attach and Cancel at the bottom right.
TAttachLayout LayoutAttach(int width, int height) {
  // With the client area of 560 by 380, the buttons start at 380 - 8 - 25 = 347 and the list at 8
  // + 23 + 6 = 37, which leaves it 347 - 6 - 37 = 304 high. Cancel starts at 477 and Attach at 477
  // - 6 - 75 = 396.
  constexpr int margin = 8, gap = 6, buttonWidth = 75, buttonHeight = 25, editHeight = 23, labelWidth = 40;
  TAttachLayout l;
  const int buttonTop = height - margin - buttonHeight;
  const int listTop = margin + editHeight + gap;
  l.FilterLabel = {margin, margin + 4, labelWidth, 16};
  l.Filter = {margin + labelWidth, margin, width - 2 * margin - labelWidth, editHeight};
  l.List = {margin, listTop, width - 2 * margin, buttonTop - gap - listTop};
  l.Refresh = {margin, buttonTop, buttonWidth, buttonHeight};
  l.Cancel = {width - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight};
  l.Ok = {l.Cancel.Left - gap - buttonWidth, buttonTop, buttonWidth, buttonHeight};
  return l;
}

class TAttachDialog {
 public:
  TAttachDialog(HWND owner, const TAttachDialogOptions& options);
  ~TAttachDialog() {
    if (handle_ != nullptr) DestroyWindow(handle_);
  }
  TAttachDialog(const TAttachDialog&) = delete;
  TAttachDialog& operator=(const TAttachDialog&) = delete;

  std::optional<TProcessEntry> ShowModal();

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TAttachDialog>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void CreateColumns(int listWidth);
  std::vector<TProcessEntry> List() const;

  void OnCommand(int id, int code);
  LRESULT OnNotify(const NMHDR& header);
  // Down in the filter goes on to the list, as in a search box.
  bool TakeKey(const MSG& msg);
  void Attach();
  void Refresh();
  // The model is the truth: the list's rows, selection and sort arrow are set from it.
  void ShowRows();
  void ShowSortArrow();
  void UpdateActions();

  HWND owner_;
  TAttachDialogOptions options_;
  TProcessChoices choices_;
  HWND handle_ = nullptr;
  HWND filter_ = nullptr, list_ = nullptr, ok_ = nullptr;
  // Set while ShowRows sets the list's selection, whose notifications are then no user's.
  bool showing_ = false;
  bool closed_ = false;
  // Set only by an accepted Attach, so every other way of closing returns nothing.
  std::optional<TProcessEntry> chosen_;
  std::wstring cell_;  // the text last handed to the list view
};

// GA_ROOT turns an owner that is a child control into the top-level window it belongs to.
TAttachDialog::TAttachDialog(HWND owner, const TAttachDialogOptions& options)
    : owner_(owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr), options_(options) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterWindowClassOnce(kAttachDialogClass, &WindowProcOf<TAttachDialog>);
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The layout needs the whole client size, so the frame and caption are added around it before
  // the window is created.
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The result is only compared with null. The object is passed as the creation parameter, and
  // handle_ has to be set from it during this call, because CreateControls uses it next.
  if (CreateWindowExW(exStyle, kAttachDialogClass, L"Attach to Process", style,
                      (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
                      height, owner_, nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  // A constructor that throws runs no destructor: the window must not outlive this object.
  try {
    CreateControls();
  } catch (...) {
    DestroyWindow(handle_);
    throw;
  }
  // The processes are listed only after the controls exist, since ShowRows sends messages to list_
  // and ok_.
  choices_.SetProcesses(List());
  ShowRows();
}

std::vector<TProcessEntry> TAttachDialog::List() const {
  return options_.ListProcesses ? options_.ListProcesses() : AttachableProcesses();
}

void TAttachDialog::CreateControls() {
  const TAttachLayout at = LayoutAttach(kClientWidth, kClientHeight);
  CreateLabel(handle_, at.FilterLabel, "Filter:");
  filter_ = CreateEdit(handle_, kAttachFilter, at.Filter);
  const TBounds list = Scaled(at.List);
  // With LVS_OWNERDATA the list knows only its row count and requests texts through
  // LVN_GETDISPINFOW. LVS_SHOWSELALWAYS keeps the chosen row visible while the user types in the
  // filter.
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                              LVS_SHOWSELALWAYS,
                          list.Left, list.Top, list.Width, list.Height, handle_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kAttachList)), GetModuleHandleW(nullptr),
                          nullptr);
  if (list_ == nullptr) RaiseLastOSError();
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  CreateColumns(list.Width);
  CreateButton(handle_, kAttachRefresh, at.Refresh, "Refresh");
  ok_ = CreateButton(handle_, kAttachOk, at.Ok, "Attach", BS_DEFPUSHBUTTON);
  CreateButton(handle_, kAttachCancel, at.Cancel, "Cancel");
}

void TAttachDialog::CreateColumns(int listWidth) {
  // Room for a vertical scroll bar is left out from the start, so that a long list does not also
  // need a horizontal one. With a bar 17 wide at 96 dpi, 544 - 17 - 4 = 523 remain, and the fixed
  // columns leave 523 - 288 = 235 for the title.
  int rest = listWidth - GetSystemMetrics(SM_CXVSCROLL) - Scaled(4);
  for (int column = 0; column < TProcessChoices::kColumnCount; ++column) {
    // Each column before kTitle needs an entry in kColumnWidths.
    int width = column < TProcessChoices::kTitle ? Scaled(kColumnWidths[column]) : rest;
    rest -= width;
    std::wstring caption = ToWide(TProcessChoices::ColumnCaption(column));
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    item.fmt = column == TProcessChoices::kId ? LVCFMT_RIGHT : LVCFMT_LEFT;
    item.cx = width;
    item.pszText = caption.data();
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  }
}

std::optional<TProcessEntry> TAttachDialog::ShowModal() {
  ShowWindow(handle_, SW_SHOW);
  SetFocus(filter_);
  if (options_.OnShown) options_.OnShown(handle_);
  // Returns once closed_ is set, by a button, by WM_CLOSE or by an accepted Attach. The window is
  // then hidden, and the destructor destroys it.
  RunModalLoop(handle_, owner_, [this] { return closed_; }, [this](MSG& msg) { return TakeKey(msg); });
  ShowWindow(handle_, SW_HIDE);
  return chosen_;
}

LRESULT TAttachDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    // Dialog keyboard handling sends this to learn which button Enter presses. The window has its
    // own class and not the system's dialog procedure, so it must answer itself.
    case DM_GETDEFID:
      return MAKELRESULT(kAttachOk, DC_HASDEFID);
    // DefWindowProcW would destroy the window here, while the loop and the destructor still use
    // handle_.
    case WM_CLOSE:
      closed_ = true;
      return 0;
    default:
      return DefWindowProcW(handle_, message, wParam, lParam);
  }
}

void TAttachDialog::OnCommand(int id, int code) {
  switch (id) {
    case kAttachFilter:
      // An edit control also reports focus and scrolling through WM_COMMAND; only a changed text
      // needs a new filter.
      if (code != EN_CHANGE) return;
      choices_.SetFilter(ControlText(filter_));
      ShowRows();
      break;
    case kAttachRefresh:
      Refresh();
      break;
    case kAttachOk:
      Attach();
      break;
    case kAttachCancel:
      closed_ = true;
      break;
    default:
      break;
  }
}

LRESULT TAttachDialog::OnNotify(const NMHDR& header) {
  if (header.idFrom != kAttachList) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
      // The model may have fewer rows than the list last heard of, so the row is checked before
      // its text is fetched.
      if ((item.mask & LVIF_TEXT) == 0 || item.iItem < 0 || item.iItem >= choices_.RowCount()) return 0;
      cell_ = ToWide(choices_.Text(item.iItem, item.iSubItem));
      // Copies into the buffer the list view supplies, cutting the text to cchTextMax with its
      // terminating zero.
      lstrcpynW(item.pszText, cell_.c_str(), item.cchTextMax);
      return 0;
    }
    case LVN_ITEMCHANGED:
      if (showing_) return 0;
      // Asks the list for its current selection instead of reading the notification, as one click
      // can report the old row's loss and the new row's gain separately. No selected row gives -1.
      choices_.Select(static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
      UpdateActions();
      return 0;
    case LVN_COLUMNCLICK:
      choices_.SortBy(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
      ShowRows();
      return 0;
    case NM_DBLCLK:
      // A double click below the last row reports item -1 and must not attach the row selected
      // earlier.
      if (reinterpret_cast<const NMITEMACTIVATE&>(header).iItem >= 0) Attach();
      return 0;
    default:
      return 0;
  }
}

bool TAttachDialog::TakeKey(const MSG& msg) {
  if (msg.hwnd != filter_ || msg.message != WM_KEYDOWN || msg.wParam != VK_DOWN || choices_.RowCount() == 0)
    return false;
  SetFocus(list_);
  // Entering the list without a selection picks the first row, so that the arrow keys and Enter
  // have something to act on; an existing selection is kept.
  if (choices_.Selected() < 0) {
    choices_.Select(0);
    ShowRows();
  }
  return true;
}

void TAttachDialog::Attach() {
  const TProcessEntry* chosen = choices_.Chosen();
  if (chosen == nullptr) return;
  const TProcessEntry wanted = *chosen;
  // The list may be old by now: the process must still be running.
  std::vector<TProcessEntry> running = List();
  std::optional<std::string> refusal = AttachRefusal(wanted, running);
  if (refusal) {
    // The fresh list replaces the old one before the error box opens, so the user sees the current
    // processes behind it. The refusal has been worked out by now, so running can be moved from.
    choices_.SetProcesses(std::move(running));
    ShowRows();
    ShowErrorMessage(*refusal);
    return;
  }
  chosen_ = wanted;
  closed_ = true;
}

void TAttachDialog::Refresh() {
  choices_.SetProcesses(List());
  ShowRows();
}

// Must follow each change of choices_ that affects rows, order or selection. The row count is set
// first, because the selected row has to exist in the list before it can be marked.
void TAttachDialog::ShowRows() {
  showing_ = true;
  SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(choices_.RowCount()), LVSICF_NOSCROLL);
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Item -1 addresses all rows: with state still zero this clears every selection and focus mark
  // before the model's row is marked.
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
  if (int row = choices_.Selected(); row >= 0) {
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
  // The same row count can stand for other processes after a filter or sort, so the visible cells
  // must be drawn anew.
  InvalidateRect(list_, nullptr, TRUE);
  showing_ = false;
  ShowSortArrow();
  UpdateActions();
}

void TAttachDialog::ShowSortArrow() {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  for (int column = 0; column < TProcessChoices::kColumnCount; ++column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) continue;
    // Both arrow bits go first, which removes the arrow from the previous sort column; the other
    // format bits, such as the alignment, are kept as read.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (column == choices_.SortColumn()) item.fmt |= choices_.Descending() ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  }
}

void TAttachDialog::UpdateActions() {
  // Read before EnableWindow, since disabling the button can take the focus from it.
  HWND focus = GetFocus();
  EnableWindow(ok_, choices_.CanAttach());
  // A button that just turned itself off must not keep the keyboard stranded on it.
  if (focus == ok_ && !IsWindowEnabled(ok_)) SetFocus(list_);
}

}  // namespace

std::optional<TProcessEntry> ChooseProcessToAttach(HWND owner, const TAttachDialogOptions& options) {
  TAttachDialog dialog(owner, options);
  return dialog.ShowModal();
}
