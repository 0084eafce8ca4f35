/*
 * Keeps a process listing in the order it came and shows it through rows_, a filtered and sorted
 * list of indices that Arrange rebuilds whenever the listing, the filter or the sort order
 * changes. The choice is kept as a process id instead of a row, so it survives the rebuilding, and
 * Selected looks its row up anew. The free functions check a chosen process against a newer
 * listing, find a project's running program by name, and turn a process into run settings.
 */
#include "project/ProcessChoices.h"

#include <algorithm>

#include "engine/DebugProcess.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/RunState.h"

namespace {

const char* WidthText(TAddressWidth width) { return width == TAddressWidth::Bits64 ? "64-bit" : "32-bit"; }

// Only text is lowered here; lowerPart must be in lower case already, or its capitals would match
// nothing.
bool Holds(std::string_view text, std::string_view lowerPart) {
  return LowerCase(text).find(lowerPart) != std::string::npos;
}

// Ascending order of a column; the name, then the id, settle what the column leaves equal.
bool Precedes(const TProcessEntry& a, const TProcessEntry& b, int column) {
  // Ending on the id gives processes of the same name a fixed order, so rows do not swap places
  // from one refresh to the next.
  auto byName = [&] {
    int order = CompareText(a.Name, b.Name);
    return order != 0 ? order < 0 : a.Id < b.Id;
  };
  switch (column) {
    case TProcessChoices::kId:
      return a.Id < b.Id;
    case TProcessChoices::kWidth:
      if (a.Width != b.Width) return a.Width == TAddressWidth::Bits32;
      return byName();
    case TProcessChoices::kTitle:
      // Processes without a window come after those with one.
      if (a.Title.empty() != b.Title.empty()) return b.Title.empty();
      if (int order = CompareText(a.Title, b.Title); order != 0) return order < 0;
      return byName();
    default:
      return byName();
  }
}

// The pointer leads into the caller's vector and holds only as long as that vector is unchanged.
const TProcessEntry* FindProcess(const std::vector<TProcessEntry>& processes, uint32_t id) {
  for (const TProcessEntry& process : processes)
    if (process.Id == id) return &process;
  return nullptr;
}

}  // namespace

const char* TProcessChoices::ColumnCaption(int column) {
  static const char* const kCaptions[kColumnCount] = {"Process", "Id", "Width", "Window Title"};
  return column >= 0 && column < kColumnCount ? kCaptions[column] : "";
}

void TProcessChoices::SetProcesses(std::vector<TProcessEntry> processes) {
  processes_ = std::move(processes);
  Arrange();
  // Must follow Arrange, since Selected searches the rows shown. Forgetting the id matters: if it
  // stayed, a later process given the same id would turn up as chosen without a click.
  if (Selected() < 0) chosenId_.reset();
}

void TProcessChoices::SetFilter(std::string_view text) {
  filter_ = Trim(text);
  Arrange();
  // Select(0) chooses none when the filter leaves no rows, because 0 is then not below RowCount().
  if (Selected() < 0) Select(filter_.empty() ? -1 : 0);
}

void TProcessChoices::SortBy(int column) {
  if (column < 0 || column >= kColumnCount) return;
  // Compares with the column sorted so far, so it has to come before sortColumn_ is set. A
  // different column starts ascending; the same one changes direction each time.
  descending_ = column == sortColumn_ && !descending_;
  sortColumn_ = column;
  Arrange();
}

std::string TProcessChoices::Text(int row, int column) const {
  // The row is not checked and must lie in 0 to RowCount() - 1; an unknown column, though, gives
  // an empty text.
  const TProcessEntry& process = Row(row);
  switch (column) {
    case kName: return process.Name;
    case kId: return std::to_string(process.Id);
    case kWidth: return WidthText(process.Width);
    case kTitle: return process.Title;
    default: return {};
  }
}

int TProcessChoices::Selected() const {
  if (!chosenId_) return -1;
  for (size_t row = 0; row < rows_.size(); ++row)
    if (processes_[rows_[row]].Id == *chosenId_) return static_cast<int>(row);
  return -1;
}

void TProcessChoices::Select(int row) {
  if (row >= 0 && row < RowCount())
    chosenId_ = Row(row).Id;
  else
    chosenId_.reset();
}

// The entry lies in processes_, so the pointer outlasts sorting and filtering, which rearrange
// only indices, but not the next SetProcesses.
const TProcessEntry* TProcessChoices::Chosen() const {
  int row = Selected();
  return row >= 0 ? &Row(row) : nullptr;
}

void TProcessChoices::Arrange() {
  const std::string part = LowerCase(filter_);
  rows_.clear();
  for (size_t i = 0; i < processes_.size(); ++i) {
    const TProcessEntry& process = processes_[i];
    // The id is matched as text: "12" shows the processes 12, 312 and 1200.
    if (part.empty() || Holds(process.Name, part) || Holds(process.Title, part) ||
        std::to_string(process.Id).find(part) != std::string::npos)
      rows_.push_back(i);
  }
  std::stable_sort(rows_.begin(), rows_.end(), [&](size_t a, size_t b) {
    // Descending swaps the arguments instead of negating the result. Negation would put equal
    // entries each before the other, which std::stable_sort does not allow.
    return descending_ ? Precedes(processes_[b], processes_[a], sortColumn_)
                       : Precedes(processes_[a], processes_[b], sortColumn_);
  });
}

std::optional<std::string> AttachRefusal(const TProcessEntry& chosen, const std::vector<TProcessEntry>& running) {
  const TProcessEntry* now = FindProcess(running, chosen.Id);
  // The system may give the id of an ended process to another program, so the name has to match as
  // well.
  if (now == nullptr || !SameText(now->Name, chosen.Name))
    return Format("\"%s\" (process %u) is no longer running.", chosen.Name.c_str(), static_cast<unsigned>(chosen.Id));
  // Judges the entry listed now, not the one chosen earlier; an empty message means the widths
  // agree.
  std::string mismatch = WidthMismatchMessage(now->Path.empty() ? now->Name : now->Path, now->Width);
  if (!mismatch.empty()) return mismatch;
  return std::nullopt;
}

TProcessEntry RunningProgramOf(std::string_view application, const std::vector<TProcessEntry>& processes) {
  if (std::optional<std::string> refusal = StartRefusal(application, true)) throw Exception(*refusal);
  const std::string name = ExtractFileName(application);
  uint32_t id = FindAttachTarget(processes, name, "Profiler > Attach to Process...");
  // A name of digits alone reads as an id: only a process of that name will do.
  const TProcessEntry* process = FindProcess(processes, id);
  // The application may be named without its extension: "Tool" also accepts the process
  // "Tool.exe".
  if (process != nullptr && (SameText(process->Name, name) || SameText(process->Name, name + ".exe"))) return *process;
  throw Exception("No running process is named \"" + name + "\" (Profiler > Attach to Process... lists them)");
}

TRunSettings AttachRunSettingsOf(const TProjectSettings& page, const TProcessEntry& process,
                                 TCPUUsageAvailability available) {
  // Starts from the settings the page gives for a run, then replaces what describes the program
  // with the process's own data, so the page's application does not matter here.
  TRunSettings settings = RunSettingsOf(page, available);
  settings.AttachProcessId = process.Id;
  settings.FileName = process.Path.empty() ? process.Name : process.Path;
  settings.Parameters.clear();
  return settings;
}
