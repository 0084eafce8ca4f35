// The main window's small commands: about box, help, web page, the edit menu.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/Win32Text.h"
#include "ui/MainForm.h"

namespace {

// The buffer holds the longest path Windows allows, 32767 characters and the terminator. The
// returned length leaves the terminator out, so the text is cut to exactly what was written.
std::string ExecutableFileName() {
  std::vector<wchar_t> name(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  return FromWide(std::wstring_view(name.data(), length));
}

// The running executable's file version, "?.?.???" when it has none.
std::string FileVersionText() {
  std::wstring file = ToWide(ExecutableFileName());
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "?.?.???";
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  // The query copies nothing: `fixed` points into `data`, which must stay alive until the numbers
  // are formatted.
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) || fixed == nullptr ||
      fixedLength < sizeof *fixed)
    return "?.?.???";
  char text[64];
  snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  return text;
}

// Swaps the executable's extension for .chm. A dot counts only after the last slash, so
// "C:\a.b\tool" becomes "C:\a.b\tool.chm" and the folder's name stays whole.
std::string HelpFileName() {
  std::string exe = ExecutableFileName();
  size_t dot = exe.find_last_of('.');
  size_t slash = exe.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) exe.resize(dot);
  return exe + ".chm";
}

}  // namespace

void TMainForm::ACAboutExecute() {
  // The fallback text is not empty either, so a failed lookup is also kept and not tried again.
  if (version_.empty()) version_ = FileVersionText();
  ShowInfoMessage("Tarvix " + version_ + "\r\n\r\nExperimental Software, use at your own risks!\r\n" +
                  "See Help for complete credits");
}

void TMainForm::ACHelpExecute() {
  std::string help = HelpFileName();
  if (!FileExists(help)) {
    ShowErrorMessage("Help File not found.");
    // For the rest of the program's life.
    helpFound_ = false;
    UpdateCommandStates();
    return;
  }
  ShellExecuteW(handle_, L"open", ToWide(help).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TMainForm::OpenWebsite() {
  ShellExecuteW(handle_, L"open", ToWide(kWebsite).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {
bool IsEditControl(HWND control) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 32);
  return lstrcmpiW(name, L"Edit") == 0;
}
}  // namespace

// Remembers the control for EditCommand, which runs later, and enables the edit actions by its
// state. Anything but an edit control clears the target and disables all four.
void TMainForm::PrepareEditMenu(HWND control) {
  editMenuTarget_ = control != nullptr && IsEditControl(control) ? control : nullptr;
  bool hasEdit = editMenuTarget_ != nullptr;
  DWORD start = 0, end = 0;
  if (hasEdit)
    SendMessageW(editMenuTarget_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // A bare caret reports equal ends, such as 4 and 4, which leaves nothing to cut or copy.
  bool selection = hasEdit && end > start;
  SetActionEnabled(ACStdCut, selection);
  SetActionEnabled(ACStdCopy, selection);
  // Windows converts between its text formats, so text copied as Unicode passes this test too.
  SetActionEnabled(ACStdPaste, hasEdit && IsClipboardFormatAvailable(CF_TEXT));
  SetActionEnabled(ACStdUndo, hasEdit && SendMessageW(editMenuTarget_, EM_CANUNDO, 0, 0) != 0);
}

void TMainForm::ShowEditMenu(HWND edit, POINT screen) {
  PrepareEditMenu(edit);
  // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND to this window, not as a result here.
  TrackPopupMenu(editMenu_, TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, 0, handle_, nullptr);
}

void TMainForm::EditCommand(int id) {
  // The control may have been destroyed since the menu was prepared.
  if (editMenuTarget_ == nullptr || !IsWindow(editMenuTarget_)) return;
  switch (id) {
    case ACStdCut:
      SendMessageW(editMenuTarget_, WM_CUT, 0, 0);
      break;
    case ACStdCopy:
      SendMessageW(editMenuTarget_, WM_COPY, 0, 0);
      break;
    case ACStdPaste:
      SendMessageW(editMenuTarget_, WM_PASTE, 0, 0);
      break;
    case ACStdUndo:
      SendMessageW(editMenuTarget_, EM_UNDO, 0, 0);
      break;
    default:
      break;
  }
}
