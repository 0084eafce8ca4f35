/*
 * Shows the system's open, save and folder dialogs and turns their answers into UTF-16-free
 * strings for the caller. Open, Save and OpenMany all end in Ask, which fills the dialog's
 * structure, runs it and splits the returned buffer into full names. Folder browsing takes its own
 * path through the shell and a callback that selects the starting folder. A cancelled dialog and a
 * failed one look the same to the caller: an empty result.
 */
#include "ui/FileDialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "foundation/Win32Text.h"

namespace {

// "A|*.a|B|*.b" as the dialogs want it: pieces ended by NUL, the list by a second NUL.
std::wstring FilterOf(const std::string& filter) {
  std::wstring result = ToWide(filter);
  // "A|*.a" becomes "A", NUL, "*.a"; the two NULs added below end the last piece and the list.
  for (wchar_t& c : result)
    if (c == L'|') c = L'\0';
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

// The chosen files: one full name, or with several a directory then names, each ended by
// NUL and the list by a second NUL.
std::vector<std::string> Ask(HWND owner, const TFileDialogRequest& request, bool save, bool many) {
  // The dialog's structure holds bare pointers, so these strings must stay alive until the call
  // returns.
  std::wstring filter = FilterOf(request.Filter);
  std::wstring title = ToWide(request.Title);
  std::wstring extension = ToWide(request.DefaultExtension);
  std::wstring initialDir = ToWide(request.InitialDir);
  // Both input and output: it carries the proposed name in and the chosen names out, and is large
  // so that many names fit.
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring proposed = ToWide(request.FileName);
  // A proposal that would leave no room for the closing NUL is dropped, not cut short.
  if (proposed.size() < file.size()) std::copy(proposed.begin(), proposed.end(), file.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = request.Filter.empty() ? nullptr : filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                 (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST) |
                 (many ? OFN_ALLOWMULTISELECT : 0);
  BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) return {};
  std::vector<std::string> names;
  const wchar_t* piece = file.data();
  std::wstring first = piece;
  piece += first.size() + 1;
  // A single choice is one full name followed at once by the second NUL, even when several were
  // allowed.
  if (!many || *piece == L'\0') return {FromWide(first)};
  // The directory of a drive's root, such as "C:\", already ends in a backslash; others need one.
  // "C:\dir", "a.txt", "b.txt" thus gives "C:\dir\a.txt" and "C:\dir\b.txt".
  if (!first.empty() && first.back() != L'\\') first.push_back(L'\\');
  for (; *piece != L'\0'; piece += wcslen(piece) + 1) names.push_back(FromWide(first + piece));
  return names;
}

std::optional<std::string> AskOne(HWND owner, const TFileDialogRequest& request, bool save) {
  std::vector<std::string> names = Ask(owner, request, save, false);
  if (names.empty()) return std::nullopt;
  return names.front();
}

// The selection can only be set once the dialog reports that it is initialized. TRUE says that the
// parameter is a path and not an item list.
int CALLBACK SelectInitialFolder(HWND dialog, UINT message, LPARAM, LPARAM initial) {
  if (message == BFFM_INITIALIZED && initial != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, initial);
  return 0;
}

class TSystemFileDialogs : public TFileDialogs {
 public:
  std::optional<std::string> Open(HWND owner, const TFileDialogRequest& request) override {
    return AskOne(owner, request, false);
  }
  std::vector<std::string> OpenMany(HWND owner, const TFileDialogRequest& request) override {
    return Ask(owner, request, false, true);
  }
  std::optional<std::string> Save(HWND owner, const TFileDialogRequest& request) override {
    return AskOne(owner, request, true);
  }
  std::optional<std::string> BrowseFolder(HWND owner, const std::string& title, const std::string& initial) override {
    std::wstring wideTitle = ToWide(title);
    std::wstring wideInitial = ToWide(initial);
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pszDisplayName = display;
    browse.lpszTitle = wideTitle.c_str();
    // The new dialog style needs COM initialized on the calling thread beforehand.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    browse.lpfn = SelectInitialFolder;
    browse.lParam = wideInitial.empty() ? 0 : reinterpret_cast<LPARAM>(wideInitial.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(chosen, path) != FALSE;
    // The item list belongs to the caller and is freed before the result is looked at, so both
    // ways out release it.
    CoTaskMemFree(chosen);
    if (!ok) return std::nullopt;
    return FromWide(path);
  }
};

}  // namespace

// Created on the first call and shared by all callers; it holds no state between dialogs.
TFileDialogs& SystemFileDialogs() {
  static TSystemFileDialogs dialogs;
  return dialogs;
}
