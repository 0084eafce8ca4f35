// The "Attach to Process" dialog: a window over TProcessChoices that lists the processes
// Tarvix may attach to, narrowed as a filter is typed, and gives back the one chosen.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

#include "engine/ProcessList.h"

inline constexpr const wchar_t* kAttachDialogClass = L"TarvixAttachDialog";

// The controls' ids, so tests can drive an open dialog.
enum : int {
  kAttachFilter = 101,
  kAttachList = 102,  // a report list view: "Process", "Id", "Width", "Window Title"
  kAttachRefresh = 103,
  kAttachOk = IDOK,  // "Attach", the default button
  kAttachCancel = IDCANCEL,
};

struct TAttachDialogOptions {
  // The processes listed at opening, on Refresh and once more on Attach; AttachableProcesses
  // when unset.
  std::function<std::vector<TProcessEntry>()> ListProcesses;
  // Called once the dialog is shown, before its message loop; tests drive it from here and
  // must end it with IDOK or IDCANCEL.
  std::function<void(HWND dialog)> OnShown;
};

// Shows the dialog modally over owner: the process chosen on Attach (Enter, or a double click
// on its row), nothing on Cancel. A process that has ended meanwhile, or is of the other
// width, is refused in an error box and the dialog stays open.
std::optional<TProcessEntry> ChooseProcessToAttach(HWND owner, const TAttachDialogOptions& options = {});
