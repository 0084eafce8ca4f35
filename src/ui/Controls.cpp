/*
 * Builds child controls from bounds given at 96 dpi and wraps the messages that read and change
 * them. The plain creators all go through CreateChild, which scales the bounds once, raises the
 * system's error when creation fails and sets the shared font; the up-down and the tooltip are
 * created directly. The screen's dpi and the font are worked out on first use and then kept, so
 * later changes to either setting are not seen. TSpinEdit keeps an edit and its up-down in step,
 * and THints finds a hint again by its owner and control.
 */
#include "ui/Controls.h"

#include <commctrl.h>

#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"

namespace {

// Read once from the screen's device context; 96, which leaves sizes unscaled, stands in when the
// context or the value cannot be had.
int ScreenDpi() {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
  }();
  return dpi;
}

// Runs only when a font matches, so being called at all is the answer; returning 0 ends the
// enumeration at the first match.
int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontInstalled(const wchar_t* face) {
  HDC screen = GetDC(nullptr);
  LOGFONTW wanted{};
  // DEFAULT_CHARSET matches the face in whatever character set it comes, so only the name decides.
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Takes unscaled bounds: a caller that scales them first would have them scaled twice. For a child
// window the menu parameter carries the control's id.
HWND CreateChild(const wchar_t* className, HWND parent, int id, const TBounds& bounds96, std::string_view text,
                 DWORD style, DWORD exStyle = 0) {
  TBounds b = Scaled(bounds96);
  HWND control = CreateWindowExW(exStyle, className, ToWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, b.Left,
                                 b.Top, b.Width, b.Height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                 nullptr);
  if (control == nullptr) RaiseLastOSError();
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  return control;
}

}  // namespace

int ClientHeight(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.bottom;
}

// MulDiv rounds to the nearest pixel and keeps a 64-bit product: 12 pixels on a 144 dpi screen
// become 12 * 144 / 96 = 18.
int Scaled(int pixels96) { return MulDiv(pixels96, ScreenDpi(), 96); }

TBounds Scaled(const TBounds& b) { return {Scaled(b.Left), Scaled(b.Top), Scaled(b.Width), Scaled(b.Height)}; }

// Every control made by CreateChild holds this one handle, so nobody may delete it.
HFONT WindowFont() {
  static const HFONT font = [] {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    // The system's height is already in screen pixels and is used as it is; only the fallback, for
    // when the metrics were not filled in, is scaled. Its negative sign asks for a character
    // height rather than a cell height.
    if (face.lfHeight == 0) face.lfHeight = -Scaled(12);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    // The later systems' face where it exists; Wine and older systems get Arial.
    const wchar_t* name = version.dwMajorVersion >= 6 && FontInstalled(L"Segoe UI") ? L"Segoe UI" : L"Arial";
    lstrcpynW(face.lfFaceName, name, LF_FACESIZE);
    return CreateFontIndirectW(&face);
  }();
  return font;
}

// The reported length may exceed the real one, so the text is cut to the number of characters
// copied. The extra element is room for the closing NUL; a failed or empty read gives an empty
// string.
std::string ControlText(HWND control) {
  int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return FromWide(text);
}

void SetControlText(HWND control, std::string_view text) { SetWindowTextW(control, ToWide(text).c_str()); }

bool IsChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// BM_SETCHECK sends the parent no click notification, so a caller that depends on the new state
// must act on it itself.
void SetChecked(HWND button, bool checked) {
  SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// SS_NOPREFIX shows an "&" in the caption as it is instead of underlining the next letter.
HWND CreateLabel(HWND parent, const TBounds& bounds96, std::string_view caption, DWORD extraStyle) {
  return CreateChild(L"STATIC", parent, -1, bounds96, caption, SS_LEFT | SS_NOPREFIX | extraStyle);
}

HWND CreateButton(HWND parent, int id, const TBounds& bounds96, std::string_view caption, DWORD extraStyle) {
  return CreateChild(L"BUTTON", parent, id, bounds96, caption, WS_TABSTOP | BS_PUSHBUTTON | extraStyle);
}

HWND CreateCheckBox(HWND parent, int id, const TBounds& bounds96, std::string_view caption) {
  return CreateChild(L"BUTTON", parent, id, bounds96, caption, WS_TABSTOP | BS_AUTOCHECKBOX);
}

// Checking an automatic radio button clears the others of its group, which runs from one WS_GROUP
// to the next; without it on the first button, two neighbouring groups would act as one.
HWND CreateRadioButton(HWND parent, int id, const TBounds& bounds96, std::string_view caption, bool firstOfGroup) {
  return CreateChild(L"BUTTON", parent, id, bounds96, caption,
                     BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0));
}

HWND CreateEdit(HWND parent, int id, const TBounds& bounds96, DWORD extraStyle) {
  return CreateChild(L"EDIT", parent, id, bounds96, "", WS_TABSTOP | ES_AUTOHSCROLL | extraStyle, WS_EX_CLIENTEDGE);
}

HWND CreateDropDownList(HWND parent, int id, const TBounds& bounds96, const std::vector<std::string>& items) {
  // A combo box's height includes its open list.
  TBounds withList = bounds96;
  // Room for up to 16 items of 16 pixels each, still at 96 dpi because CreateChild scales the sum:
  // a box 21 high with 3 items gets 21 + 48 + 8 = 77. Longer lists scroll.
  withList.Height = bounds96.Height + 16 * static_cast<int>(items.size() < 16 ? items.size() : 16) + 8;
  HWND combo = CreateChild(WC_COMBOBOXW, parent, id, withList, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
  for (const std::string& item : items)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(item).c_str()));
  return combo;
}

HWND CreateBevel(HWND parent, const TBounds& bounds96) {
  HWND bevel = CreateChild(L"STATIC", parent, -1, bounds96, "", SS_ETCHEDFRAME);
  // Behind the group's controls, so it never paints over them.
  SetWindowPos(bevel, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return bevel;
}

// The edit must exist before the up-down can take it as its buddy. UDS_ALIGNRIGHT then places the
// up-down at the edit's right end, which is why it is created without a size, and UDS_NOTHOUSANDS
// keeps separators out of the text.
TSpinEdit::TSpinEdit(HWND parent, int id, const TBounds& bounds96, const TSpinLimits& limits, int32_t value)
    : limits_(limits) {
  edit_ = CreateEdit(parent, id, bounds96, ES_NUMBER | ES_RIGHT);
  upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                            WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                            0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (upDown_ == nullptr) RaiseLastOSError();
  SendMessageW(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
  SendMessageW(upDown_, UDM_SETRANGE32, static_cast<WPARAM>(limits.Min), static_cast<LPARAM>(limits.Max));
  // A single entry from second 0 on: the step stays the same however long an arrow is held.
  UDACCEL step{0, static_cast<UINT>(limits.Step)};
  SendMessageW(upDown_, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
  // ES_NUMBER refuses a minus sign; no spin edit here goes below 0.
  SetValue(value);
}

// What is typed counts first. Text the parser rejects falls back to the up-down's position, and a
// position reported as failed to the lower limit, so a caller always gets a number.
int32_t TSpinEdit::Value() const {
  std::optional<int32_t> typed = ParseSpinValue(ControlText(edit_), limits_);
  if (typed) return *typed;
  BOOL failed = FALSE;
  auto position = static_cast<int32_t>(SendMessageW(upDown_, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
  return failed ? limits_.Min : position;
}

// Brings the value into range first, so with limits 1 to 50 a value of 80 sets 50. Position and
// text are both written, so they agree whatever the edit held before.
void TSpinEdit::SetValue(int32_t value) {
  if (value < limits_.Min) value = limits_.Min;
  if (value > limits_.Max) value = limits_.Max;
  SendMessageW(upDown_, UDM_SETPOS32, 0, value);
  SetControlText(edit_, std::to_string(value));
}

void TSpinEdit::Enable(bool enabled) {
  EnableWindow(edit_, enabled);
  EnableWindow(upDown_, enabled);
}

// The tooltip is a popup owned by the window and is destroyed along with it, so the class needs no
// destructor.
THints::THints(HWND owner) : owner_(owner) {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tooltip_ == nullptr) RaiseLastOSError();
  // Hints of several lines ("\r\n" in the text) need a width to wrap at.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(600));
}

namespace {
// The owner and the control's handle together identify a hint, so Set and Get must both build the
// key here. TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, without the
// owner passing them on.
TTTOOLINFOW ToolOf(HWND owner, HWND control) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  return tool;
}
}  // namespace

void THints::Set(HWND control, std::string_view text) {
  TTTOOLINFOW tool = ToolOf(owner_, control);
  // Removed first in every case: an empty text then needs nothing more, and a new one replaces the
  // old instead of being added beside it.
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  // The tooltip keeps its own copy of the text, so this string only has to last until the message
  // returns.
  std::wstring wide = ToWide(text);
  tool.lpszText = wide.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string THints::Get(HWND control) const {
  TTTOOLINFOW tool = ToolOf(owner_, control);
  wchar_t text[1024] = {};
  tool.lpszText = text;
  if (!SendMessageW(tooltip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  // TTM_GETTOOLINFO copies the text where lpszText points.
  return FromWide(text);
}
