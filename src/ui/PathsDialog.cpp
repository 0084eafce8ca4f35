/*
 * Lets the user edit a list of directories in a modal window whose state lives in a
 * TPathListEditor, not in the controls. EditPathsModal builds a TPathsDialog, shows it and reads
 * the text back from the editor after OK. Button, menu and accelerator commands arrive as
 * WM_COMMAND and change the editor; the list and edit are then refilled from it and the buttons
 * enabled to match. Typing, or clicking a line, goes from the control to the editor first. One
 * image list serves both button and menu glyphs, so it is made before them and destroyed after the
 * window.
 */
#include "ui/PathsDialog.h"

#include <shlwapi.h>
#include <windowsx.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"
#include "project/Environment.h"
#include "project/PathListEditor.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"
#include "ui/Images.h"
#include "ui/WindowObject.h"

namespace {

constexpr wchar_t kClassName[] = L"TarvixPathsDialog";
constexpr int kLineHeight96 = 14;
constexpr UINT_PTR kEditSubclassId = 1;

struct TPathsLayout {
  TBounds List, Up, Down, Edit, Browse, Replace, Add, Remove, Ok, Cancel;
};

// Positions at 96 dpi in a client area of width x height (also at 96 dpi): the list takes what
// the rows under it leave, the arrows sit beside it, OK and Cancel keep to the bottom right.
TPathsLayout LayoutPaths(int width, int height) {
  // Worked out from the bottom up, because only the list stretches. For 440 x 320: okTop 287,
  // rowTop 250, editTop 221, so the list is 394 x 207 and the arrow column starts at 408, ending
  // at 432, one margin short of the edge. Nothing is clamped, so the area must be large enough for
  // the fixed rows.
  constexpr int margin = 8, gap = 6, buttonWidth = 75, buttonHeight = 25, editHeight = 23, arrow = 24;
  TPathsLayout l;
  int okTop = height - margin - buttonHeight;
  int rowTop = okTop - 2 * gap - buttonHeight;
  int editTop = rowTop - gap - editHeight;
  int listWidth = width - 2 * margin - gap - arrow;
  int listHeight = editTop - gap - margin;
  int besideList = margin + listWidth + gap;
  // The arrows straddle the list's middle with 4 units between them: with the middle at 111, Up
  // covers 85 to 109 and Down starts at 113.
  int middle = margin + listHeight / 2;
  l.List = {margin, margin, listWidth, listHeight};
  l.Up = {besideList, middle - arrow - 2, arrow, arrow};
  l.Down = {besideList, middle + 2, arrow, arrow};
  l.Edit = {margin, editTop, listWidth, editHeight};
  l.Browse = {besideList, editTop, arrow, editHeight};
  l.Replace = {margin, rowTop, buttonWidth, buttonHeight};
  l.Add = {margin + buttonWidth + gap, rowTop, buttonWidth, buttonHeight};
  l.Remove = {margin + 2 * (buttonWidth + gap), rowTop, buttonWidth, buttonHeight};
  l.Cancel = {width - margin - buttonWidth, okTop, buttonWidth, buttonHeight};
  l.Ok = {l.Cancel.Left - gap - buttonWidth, okTop, buttonWidth, buttonHeight};
  return l;
}

// The inverse of Scaled, up to rounding: if Scaled(96) is 144, then 675 pixels give 450.
// CreateControls needs it because GetClientRect answers in pixels while LayoutPaths works in 96
// dpi units.
int Unscaled(int pixels) { return MulDiv(pixels, 96, Scaled(96)); }

// The image of each action, on its button and its menu item.
int GlyphOf(int command) {
  switch (command) {
    case kPathsUp: return static_cast<int>(TImage::ArrowUp);
    case kPathsDown: return static_cast<int>(TImage::ArrowDown);
    case kPathsReplace: return static_cast<int>(TImage::Modify);
    case kPathsAdd: return static_cast<int>(TImage::Add);
    case kPathsRemove: return static_cast<int>(TImage::Remove);
    case kPathsSortAsc: return static_cast<int>(TImage::SortAsc);
    case kPathsSortDesc: return static_cast<int>(TImage::SortDesc);
    case kPathsOk: return static_cast<int>(TImage::Ok);
    case kPathsCancel: return static_cast<int>(TImage::Cancel);
    // -1 means "no image"; CreateMenu and DrawMenuGlyph rely on it to pass over items without a
    // glyph.
    default: return -1;
  }
}

// The glyph in grey at half strength, as a 32-bit bitmap with alpha; null when the icon's
// pixels cannot be read.
HBITMAP FadedGlyph(HICON icon, int width, int height) {
  ICONINFO parts{};
  // GetIconInfo hands out copies of the icon's two bitmaps, which the caller must delete; that is
  // done below before the first return that follows.
  if (!GetIconInfo(icon, &parts)) return nullptr;
  BITMAPINFO format{};
  // The negative height asks for rows from the top down. At 32 bits a row needs no padding, so the
  // vector is exactly width x height pixels.
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  HDC screen = GetDC(nullptr);
  // A monochrome icon has no colour bitmap and counts as unreadable. GetDIBits returns the number
  // of rows copied, so anything short of the full height is a failure too.
  bool read = parts.hbmColor != nullptr &&
              GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS) ==
                  height;
  ReleaseDC(nullptr, screen);
  if (parts.hbmColor != nullptr) DeleteObject(parts.hbmColor);
  if (parts.hbmMask != nullptr) DeleteObject(parts.hbmMask);
  if (!read) return nullptr;
  for (uint32_t& p : pixels) {
    // Weighted brightness in whole numbers; the weights add up to 100, so the result stays within
    // 0 to 255.
    uint32_t grey = ((p >> 16 & 0xFF) * 30 + (p >> 8 & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
    // Shifting by 25 rather than 24 halves the alpha. Opaque red 0xFFFF0000 has grey 7650 / 100 =
    // 76 (0x4C) and alpha 127 (0x7F), giving 0x7F4C4C4C.
    p = (p >> 25) << 24 | grey << 16 | grey << 8 | grey;
  }
  void* bits = nullptr;
  // Made with the same header as the pixels were read with, so they can be copied in one block.
  HBITMAP faded = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (faded != nullptr) std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
  return faded;
}

// A button's image list holds one image per state (normal, hot, pressed, disabled, default,
// stylus hot): the glyph in each, faded for disabled.
HIMAGELIST ButtonStateImages(HICON icon, int width, int height) {
  // Zero-based positions in the state order above; the button picks its image by position, so the
  // images must be added in exactly that order.
  constexpr int kStates = 6, kDisabled = 3;
  HIMAGELIST states = ImageList_Create(width, height, ILC_COLOR32, kStates, 0);
  if (states == nullptr) return nullptr;
  HBITMAP faded = FadedGlyph(icon, width, height);
  bool filled = true;
  // Stops at the first image that cannot be added. Without a faded bitmap the disabled state gets
  // the ordinary icon, so a failure in FadedGlyph costs only the grey look.
  for (int state = 0; state < kStates && filled; ++state)
    filled = state == kDisabled && faded != nullptr ? ImageList_Add(states, faded, nullptr) >= 0
                                                     : ImageList_ReplaceIcon(states, -1, icon) >= 0;
  // ImageList_Add copies the bitmap, so it can go whether or not the list was filled.
  if (faded != nullptr) DeleteObject(faded);
  if (filled) return states;
  // A partly filled list would show wrong states, so the caller gets null instead and falls back.
  ImageList_Destroy(states);
  return nullptr;
}

// Turns a window on or off; off only for as long as this lives.
class TPathsDialog {
 public:
  TPathsDialog(HWND owner, std::string_view pathText, const std::string& rootDir, TFileDialogs& dialogs,
               const TPathsDialogOptions& options);
  ~TPathsDialog();
  TPathsDialog(const TPathsDialog&) = delete;
  TPathsDialog& operator=(const TPathsDialog&) = delete;

  // True on OK, false on Cancel (and when the application quits meanwhile).
  bool ShowModal();
  std::string PathText() const { return editor_.PathText(); }

 private:
  void Build();
  void Release();
  friend LRESULT CALLBACK ::WindowProcOf<TPathsDialog>(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  void CreateMenu();
  void SetButtonGlyph(HWND button, int command);

  void OnCommand(int id, int code);
  void OnContextMenu(HWND clicked, LPARAM position);
  void OnInitMenuPopup(HMENU menu);
  void OnMeasureItem(MEASUREITEMSTRUCT& item);
  void OnDrawItem(const DRAWITEMSTRUCT& item);
  void DrawLine(const DRAWITEMSTRUCT& item);
  void DrawMenuGlyph(const DRAWITEMSTRUCT& item);
  void RunAction(int id);
  void Browse();
  void EnterInEdit();
  void ShowModel();
  void ShowEdit();
  void UpdateActions();

  HWND owner_;
  // Kept by reference: the object passed in must outlive the dialog.
  TFileDialogs& dialogs_;
  TPathsDialogOptions options_;
  TPathListEditor editor_;
  // Build never stores the result of CreateWindowExW here; the field is already filled in while
  // the window is being created, and CreateControls depends on that.
  HWND handle_ = nullptr;
  HWND list_ = nullptr, up_ = nullptr, down_ = nullptr, edit_ = nullptr, browse_ = nullptr;
  HWND replace_ = nullptr, add_ = nullptr, remove_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
  HIMAGELIST images_ = nullptr;
  HMENU menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  std::unique_ptr<THints> hints_;
  // Buttons do not own the image lists or icons set on them, so these two vectors keep them alive
  // until Release has destroyed the window.
  std::vector<HIMAGELIST> buttonImages_;
  std::vector<HICON> buttonIcons_;
  // Empty while the dialog is open; gaining a value is what ends the modal loop. It is never
  // cleared, so one object serves one showing.
  std::optional<bool> closedWithOk_;
};

// The owner is raised to its top-level window, since a pop-up is owned by a top-level window and
// not by a child control. The editor is complete before Build runs, because filling the controls
// reads from it.
TPathsDialog::TPathsDialog(HWND owner, std::string_view pathText, const std::string& rootDir,
                           TFileDialogs& dialogs, const TPathsDialogOptions& options)
    : owner_(owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr),
      dialogs_(dialogs),
      options_(options),
      editor_(pathText, rootDir, options.Environment ? *options.Environment : EnvironmentBlock()) {
  RegisterWindowClassOnce(kClassName, &WindowProcOf<TPathsDialog>);
  // A constructor that throws runs no destructor: free by hand what was made so far.
  try {
    Build();
  } catch (...) {
    Release();
    throw;
  }
}

void TPathsDialog::Build() {
  // Comes first because the button glyphs in CreateControls are cut from this list.
  images_ = CreateImageList(Scaled(16));
  int width = Scaled(450), height = Scaled(350);
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // The dialog travels with its window (attached at WM_NCCREATE); the procedure only dispatches.
  if (CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, L"Paths Dialog",
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, left, top, width, height, owner_,
                      nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
  CreateControls();
  CreateMenu();
  // The keys carry the same ids as the buttons and menu items, so all three end up in RunAction.
  ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'U', kPathsUp}, {FCONTROL | FVIRTKEY, 'D', kPathsDown}};
  accelerators_ = CreateAcceleratorTableW(keys, 2);
  ShowModel();
  UpdateActions();
}

TPathsDialog::~TPathsDialog() { Release(); }

// Runs either from the constructor's catch or from the destructor, never both, so the handles need
// not be reset. Each is tested because Build may have stopped halfway. The window goes first,
// while the images its buttons show still exist; destroying menu_ also destroys its Sort submenu.
void TPathsDialog::Release() {
  if (handle_ != nullptr) DestroyWindow(handle_);
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  if (images_ != nullptr) ImageList_Destroy(images_);
  for (HIMAGELIST images : buttonImages_) ImageList_Destroy(images);
  for (HICON icon : buttonIcons_) DestroyIcon(icon);
}

void TPathsDialog::CreateControls() {
  RECT client{};
  GetClientRect(handle_, &client);
  // The window has no sizing border, so the layout is computed once and there is no WM_SIZE
  // handling.
  TPathsLayout at = LayoutPaths(Unscaled(client.right), Unscaled(client.bottom));

  TBounds list = Scaled(at.List);
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", nullptr,
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                              LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                          list.Left, list.Top, list.Width, list.Height, handle_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPathsList)), GetModuleHandleW(nullptr),
                          nullptr);
  if (list_ == nullptr) RaiseLastOSError();
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  // The list asks for its item height while it is being created, but OnMeasureItem answers for
  // menus only, so the height is set here.
  SendMessageW(list_, LB_SETITEMHEIGHT, 0, Scaled(kLineHeight96));

  up_ = CreateButton(handle_, kPathsUp, at.Up, "Move Up");
  down_ = CreateButton(handle_, kPathsDown, at.Down, "Move Down");
  edit_ = CreateEdit(handle_, kPathsEdit, at.Edit);
  browse_ = CreateButton(handle_, kPathsBrowse, at.Browse, "...");
  replace_ = CreateButton(handle_, kPathsReplace, at.Replace, "Replace");
  add_ = CreateButton(handle_, kPathsAdd, at.Add, "Add");
  remove_ = CreateButton(handle_, kPathsRemove, at.Remove, "Remove");
  ok_ = CreateButton(handle_, kPathsOk, at.Ok, "Ok");
  cancel_ = CreateButton(handle_, kPathsCancel, at.Cancel, "Cancel");

  // Runs after all the buttons exist, as SetButtonGlyph recognises the arrows by comparing with
  // up_ and down_. Browse is left out and keeps its "..." caption.
  for (HWND button : {up_, down_, replace_, add_, remove_, ok_, cancel_})
    SetButtonGlyph(button, GetDlgCtrlID(button));

  // EditProc is static, so the dialog's address travels as the subclass's reference data.
  SetWindowSubclass(edit_, &TPathsDialog::EditProc, kEditSubclassId, reinterpret_cast<DWORD_PTR>(this));
  // Fails quietly where COM is not initialised; the edit then simply does not complete.
  SHAutoComplete(edit_, SHACF_FILESYS_DIRS);

  hints_ = std::make_unique<THints>(handle_);
  hints_->Set(browse_, "Select Directory");
}

// The glyph beside the caption; the arrows show the glyph alone.
void TPathsDialog::SetButtonGlyph(HWND button, int command) {
  bool glyphOnly = button == up_ || button == down_;
  HICON icon = ImageList_GetIcon(images_, GlyphOf(command), ILD_NORMAL);
  if (icon == nullptr) return;
  int width = 0, height = 0;
  ImageList_GetIconSize(images_, &width, &height);
  // Each button gets a list of its own, because a button reads the images as states, whereas
  // images_ holds a different action at each index.
  HIMAGELIST own = ButtonStateImages(icon, width, height);
  if (own != nullptr) {
    BUTTON_IMAGELIST glyph{own, {2, 0, 2, 0},
                           static_cast<UINT>(glyphOnly ? BUTTON_IMAGELIST_ALIGN_CENTER : BUTTON_IMAGELIST_ALIGN_LEFT)};
    // Zero means the button did not accept the list, and the code below takes over. On success the
    // list is kept for Release, and the icon is no longer needed since its image was copied.
    if (SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&glyph))) {
      if (glyphOnly) SetControlText(button, "");
      buttonImages_.push_back(own);
      DestroyIcon(icon);
      return;
    }
  }
  if (own != nullptr) ImageList_Destroy(own);
  // Common controls before version 6 know no button image lists: the arrows take an icon face
  // (their captions stay for accessibility), captioned buttons stay plain.
  if (glyphOnly) {
    SetWindowLongPtrW(button, GWL_STYLE, GetWindowLongPtrW(button, GWL_STYLE) | BS_ICON);
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    // The button shows this very icon, so it must live as long as the window.
    buttonIcons_.push_back(icon);
  } else {
    DestroyIcon(icon);
  }
}

void TPathsDialog::CreateMenu() {
  HMENU sort = CreatePopupMenu();
  AppendMenuW(sort, MF_STRING, kPathsSortAsc, L"Sort Ascending");
  AppendMenuW(sort, MF_STRING, kPathsSortDesc, L"Sort Descending");
  menu_ = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING, kPathsUp, L"Move Up\tCtrl+U");
  AppendMenuW(menu_, MF_STRING, kPathsDown, L"Move Down\tCtrl+D");
  // From here on the submenu belongs to menu_ and must not be destroyed separately.
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sort), L"Sort");
  AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu_, MF_STRING, kPathsRemove, L"Remove");
  for (HMENU owner : {menu_, sort}) {
    for (int i = 0, count = GetMenuItemCount(owner); i < count; ++i) {
      UINT id = GetMenuItemID(owner, i);
      // A submenu entry reports -1 as its id, and the separator has id 0, for which GlyphOf
      // returns -1; both stay without a glyph.
      if (id == static_cast<UINT>(-1) || GlyphOf(static_cast<int>(id)) < 0) continue;
      // Drawn at WM_DRAWITEM from the dialog's image list.
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_BITMAP;
      // With this value only the bitmap is left to the dialog; the system still draws the text and
      // the shortcut.
      item.hbmpItem = HBMMENU_CALLBACK;
      SetMenuItemInfoW(owner, i, TRUE, &item);
    }
  }
}

bool TPathsDialog::ShowModal() {
  ShowWindow(handle_, SW_SHOW);
  SetFocus(list_);
  if (options_.OnShown) options_.OnShown(handle_);
  // The loop ends when a handler sets closedWithOk_. Accelerators are offered each message first,
  // which turns Ctrl+U and Ctrl+D into WM_COMMAND whichever control has the focus.
  RunModalLoop(handle_, owner_, [this] { return closedWithOk_.has_value(); },
               [this](MSG& msg) { return TranslateAcceleratorW(handle_, accelerators_, &msg) != 0; });
  // Only hidden here; the destructor destroys the window. With no answer recorded, the result
  // counts as Cancel.
  ShowWindow(handle_, SW_HIDE);
  return closedWithOk_.value_or(false);
}

LRESULT TPathsDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(reinterpret_cast<HWND>(wParam), lParam);
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_MEASUREITEM:
      OnMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      // Closing the window is a Cancel. Not passing the message on keeps DefWindowProcW from
      // destroying the window while the loop still uses it.
      closedWithOk_ = false;
      return 0;
    default:
      return DefWindowProcW(handle_, message, wParam, lParam);
  }
}

// Enter belongs to EDPath (it adds or replaces), so the dialog must not take it as OK.
LRESULT CALLBACK TPathsDialog::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR self) {
  switch (message) {
    case WM_GETDLGCODE: {
      auto* pending = reinterpret_cast<const MSG*>(lParam);
      LRESULT code = DefSubclassProc(edit, message, wParam, lParam);
      // Claims the message only when Enter is the key being asked about; lParam may be null when
      // the query concerns no particular message. For other keys, such as Tab, the edit's usual
      // answer stands.
      if (pending != nullptr && (pending->message == WM_KEYDOWN || pending->message == WM_CHAR) &&
          pending->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_KEYDOWN:
      if (wParam != VK_RETURN) break;
      reinterpret_cast<TPathsDialog*>(self)->EnterInEdit();
      return 0;
    case WM_CHAR:
      // The key was handled when it went down; a single-line edit would only beep.
      if (wParam == '\r') return 0;
      break;
    case WM_NCDESTROY:
      // A subclass must be removed before its window is gone; the message still goes on to the
      // edit's own procedure below.
      RemoveWindowSubclass(edit, &TPathsDialog::EditProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

void TPathsDialog::OnCommand(int id, int code) {
  switch (id) {
    case kPathsList:
      // The list sends other notifications under the same id; only a changed selection matters.
      if (code != LBN_SELCHANGE) return;
      // The list already shows the new selection; rebuilding it under the mouse would upset it.
      editor_.ClickLine(static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
      ShowEdit();
      break;
    case kPathsEdit:
      if (code != EN_CHANGE) return;
      // ShowEdit can bring control back here, because setting a single-line edit's text also
      // raises EN_CHANGE. It writes only when the texts differ, which keeps the two from calling
      // each other endlessly.
      editor_.SetEditText(ControlText(edit_));
      break;
    case kPathsBrowse:
      Browse();
      break;
    case kPathsOk:
    case kPathsCancel:
      closedWithOk_ = id == kPathsOk;
      // Skips UpdateActions, as the dialog is about to close.
      return;
    default:
      RunAction(id);
      break;
  }
  UpdateActions();
}

void TPathsDialog::RunAction(int id) {
  // The model refuses what is not enabled, so a key or message arriving early does no harm.
  switch (id) {
    case kPathsUp: editor_.MoveUp(); break;
    case kPathsDown: editor_.MoveDown(); break;
    case kPathsReplace: editor_.Replace(); break;
    case kPathsAdd: editor_.Add(); break;
    case kPathsRemove: editor_.Remove(); break;
    case kPathsSortAsc: editor_.SortAscending(); break;
    case kPathsSortDesc: editor_.SortDescending(); break;
    // An unknown id leaves the list as it is, without a rebuild.
    default: return;
  }
  ShowModel();
}

void TPathsDialog::Browse() {
  std::optional<std::string> chosen = dialogs_.BrowseFolder(handle_, "Select a Directory", ControlText(edit_));
  // Cancelling the folder dialog leaves the editor and the edit unchanged.
  if (!chosen) return;
  editor_.SetEditText(*chosen);
  ShowEdit();
  // With the focus in the edit, Enter can be pressed straight away to take the chosen folder.
  SetFocus(edit_);
}

// Called from EditProc and not through OnCommand, so it has to refresh the buttons itself.
void TPathsDialog::EnterInEdit() {
  editor_.Enter();
  ShowModel();
  UpdateActions();
}

void TPathsDialog::OnContextMenu(HWND clicked, LPARAM position) {
  if (clicked != list_) return;
  // The macros keep the sign, which matters for screens left of or above the primary one, where
  // coordinates are negative.
  POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  // From the keyboard (Shift+F10, the menu key) there is no mouse position.
  if (position == -1) {
    RECT bounds{};
    GetWindowRect(list_, &bounds);
    at = {bounds.left + Scaled(8), bounds.top + Scaled(8)};
  }
  // Blocks until the menu closes. No return of the chosen id is requested, so the choice arrives
  // as WM_COMMAND like a button click.
  TrackPopupMenu(menu_, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, handle_, nullptr);
}

// Sets the states each time the menu opens, so they need no upkeep in between. The message also
// comes for the Sort submenu, whose items stay enabled.
void TPathsDialog::OnInitMenuPopup(HMENU menu) {
  if (menu != menu_) return;
  EnableMenuItem(menu_, kPathsUp, MF_BYCOMMAND | (editor_.CanMoveUp() ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu_, kPathsDown, MF_BYCOMMAND | (editor_.CanMoveDown() ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu_, kPathsRemove, MF_BYCOMMAND | (editor_.CanRemove() ? MF_ENABLED : MF_GRAYED));
}

void TPathsDialog::OnMeasureItem(MEASUREITEMSTRUCT& item) {
  if (item.CtlType != ODT_MENU) return;
  int width = 0, height = 0;
  ImageList_GetIconSize(images_, &width, &height);
  item.itemWidth = static_cast<UINT>(width);
  item.itemHeight = static_cast<UINT>(height);
}

void TPathsDialog::OnDrawItem(const DRAWITEMSTRUCT& item) {
  // The type is tested first because CtlID has no meaning for a menu item.
  if (item.CtlType == ODT_MENU)
    DrawMenuGlyph(item);
  else if (item.CtlID == kPathsList)
    DrawLine(item);
}

void TPathsDialog::DrawLine(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT line = item.rcItem;
  int index = static_cast<int>(item.itemID);
  // An empty list with the focus asks for item -1; then no text is drawn, only the focus
  // rectangle. The upper bound protects the access to Lines().
  if (index >= 0 && index < static_cast<int>(editor_.Lines().size())) {
    bool selected = (item.itemState & ODS_SELECTED) != 0;
    // The list's background under the line is the highlight while the line is selected.
    FillRect(dc, &line, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // A missing directory is red even on the selected line; only lines that are not missing switch
    // to the highlight text colour.
    COLORREF color = editor_.IsLineMissing(index) ? RGB(255, 0, 0)
                                                  : GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    std::wstring text = ToWide(editor_.Lines()[static_cast<size_t>(index)]);
    HGDIOBJ oldFont = SelectObject(dc, WindowFont());
    COLORREF oldColor = SetTextColor(dc, color);
    // Otherwise the text would paint its own background box over the highlight. Mode, colour and
    // font are put back afterwards because the device context belongs to the list.
    int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, line.left + 1, line.top, text.c_str(), static_cast<int>(text.size()));
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
    SelectObject(dc, oldFont);
  }
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &line);
}

void TPathsDialog::DrawMenuGlyph(const DRAWITEMSTRUCT& item) {
  int index = GlyphOf(static_cast<int>(item.itemID));
  if (index < 0) return;
  UINT style = (item.itemState & ODS_GRAYED) != 0 ? ILD_TRANSPARENT | ILD_BLEND50 : ILD_TRANSPARENT;
  ImageList_Draw(images_, index, item.hDC, item.rcItem.left, item.rcItem.top, style);
}

// The model is the truth; the list, its selection and EDPath are redrawn from it after each change.
void TPathsDialog::ShowModel() {
  // Emptying the list loses the scroll position, so it is remembered and restored after the
  // refill.
  auto top = SendMessageW(list_, LB_GETTOPINDEX, 0, 0);
  // Painting is off during the refill to avoid flicker. Turning it on again repaints nothing by
  // itself, hence the InvalidateRect at the end.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : editor_.Lines())
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(line).c_str()));
  SendMessageW(list_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  // Comes after the scroll position, since it scrolls further if the selected line would be out of
  // view. Selecting by message sends no LBN_SELCHANGE, so this does not come back as a click.
  SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(editor_.Selected()), 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
  ShowEdit();
}

void TPathsDialog::ShowEdit() {
  // Only a real change, so the caret stays where the user left it.
  if (ControlText(edit_) != editor_.EditText()) SetControlText(edit_, editor_.EditText());
}

void TPathsDialog::UpdateActions() {
  // Taken before any button changes, so the check at the end concerns the control that had the
  // focus on entry.
  HWND focus = GetFocus();
  EnableWindow(up_, editor_.CanMoveUp());
  EnableWindow(down_, editor_.CanMoveDown());
  EnableWindow(replace_, editor_.CanReplace());
  EnableWindow(add_, editor_.CanAdd());
  EnableWindow(remove_, editor_.CanRemove());
  // A button that just turned itself off must not keep the keyboard stranded on it.
  if (focus != nullptr && IsChild(handle_, focus) && !IsWindowEnabled(focus))
    SetFocus(GetNextDlgTabItem(handle_, focus, FALSE));
}

}  // namespace

// The window exists only within this call. The text is copied out before the dialog is destroyed,
// and an exception from building the window reaches the caller.
std::optional<std::string> EditPathsModal(HWND owner, std::string_view pathText, const std::string& rootDir,
                                          TFileDialogs& dialogs, const TPathsDialogOptions& options) {
  TPathsDialog dialog(owner, pathText, rootDir, dialogs, options);
  if (!dialog.ShowModal()) return std::nullopt;
  return dialog.PathText();
}
