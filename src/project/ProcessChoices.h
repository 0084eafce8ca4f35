// The processes the window may attach to, as the attach dialog lists them: rows of name, id,
// width and window title, narrowed by a filter and sorted by a column, the chosen process kept
// chosen across refreshes; what refuses an attach before it is tried; and the settings of an
// attached run, from the dialog or from a project that attaches to its running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ProcessList.h"
#include "engine/RunSettings.h"
#include "project/ProjectSettings.h"

class TProcessChoices {
 public:
  enum TColumn : int { kName, kId, kWidth, kTitle, kColumnCount };
  // "Process", "Id", "Width", "Window Title".
  static const char* ColumnCaption(int column);

  // A new listing (a refresh): the chosen process stays chosen while it is listed and shown.
  void SetProcesses(std::vector<TProcessEntry> processes);
  // Shows the rows whose name, window title or id holds the text, in any letter case; blanks
  // around it do not count. When the chosen process is not shown, a filter chooses the first
  // row shown instead (none when it shows none), so that typing a name and pressing Enter
  // attaches to it.
  void SetFilter(std::string_view text);
  const std::string& Filter() const { return filter_; }
  // By name, then id, at first. Sorting by the column already sorted reverses its order.
  void SortBy(int column);
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const TProcessEntry& Row(int row) const { return processes_[rows_[static_cast<size_t>(row)]]; }
  // The cell's text: the width as "32-bit" or "64-bit".
  std::string Text(int row, int column) const;

  // The chosen process's row; -1 when none is chosen.
  int Selected() const;
  // -1, or a row outside the list, chooses none.
  void Select(int row);
  // Attach is enabled while a process is chosen.
  bool CanAttach() const { return Selected() >= 0; }
  const TProcessEntry* Chosen() const;

 private:
  void Arrange();

  std::vector<TProcessEntry> processes_;
  std::vector<size_t> rows_;  // indices into processes_, in the order shown
  std::string filter_;
  int sortColumn_ = kName;
  bool descending_ = false;
  std::optional<uint32_t> chosenId_;
};

// Why an attach to chosen cannot be tried, in the error box's words; nothing when it can.
// running is a listing made just now: the process may have ended since the dialog listed it.
// A process of the other width names the Tarvix to use, in the words of the engine's refusal.
std::optional<std::string> AttachRefusal(const TProcessEntry& chosen, const std::vector<TProcessEntry>& running);

// The process a project with "Attach to the running program" attaches to: the one whose
// executable has the file name of the project's application. Throws Exception when no
// application is named, or when none or several processes run it (naming them).
TProcessEntry RunningProgramOf(std::string_view application, const std::vector<TProcessEntry>& processes);

// The page's run settings for an attach to the process: its id, and its executable's path
// (its name when the system does not tell), whose debug information the run reads. A running
// program takes no parameters.
TRunSettings AttachRunSettingsOf(const TProjectSettings& page, const TProcessEntry& process,
                                 TCPUUsageAvailability available = {});
