// The paths dialog: a window over TPathListEditor that edits a ";"-separated list of
// source search directories.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TFileDialogs;

// The controls' ids, so tests can drive an open dialog.
enum : int {
  kPathsList = 101,      // LBPaths
  kPathsUp = 102,        // BBUp
  kPathsDown = 103,      // BBDown
  kPathsEdit = 104,      // EDPath
  kPathsBrowse = 105,    // "..."
  kPathsReplace = 106,
  kPathsAdd = 107,
  kPathsRemove = 108,
  kPathsSortAsc = 109,   // the list's pop-up menu only
  kPathsSortDesc = 110,
  kPathsOk = IDOK,
  kPathsCancel = IDCANCEL,
};

struct TPathsDialogOptions {
  // Expands the lines' macros before they are checked on disk; the process's block when unset.
  std::optional<std::vector<std::string>> Environment;
  // Called once the dialog is shown, before its message loop; tests drive it from here and
  // must end it with IDOK or IDCANCEL.
  std::function<void(HWND dialog)> OnShown;
};

// Shows the dialog modally over owner; the edited path text on OK, nothing on Cancel.
std::optional<std::string> EditPathsModal(HWND owner, std::string_view pathText, const std::string& rootDir,
                                          TFileDialogs& dialogs, const TPathsDialogOptions& options = {});
