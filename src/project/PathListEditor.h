// The paths dialog without its window: the list of paths, the selected line, the edit line
// and the actions on them. The dialog asks the Can* functions when idle to enable its
// buttons and menu items, and IsLineMissing when it draws a line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a path text: split at every ";", empty pieces skipped, blanks kept.
std::vector<std::string> SplitPathText(std::string_view text);
// The non-empty lines joined with ";", without a trailing separator.
std::string JoinPathLines(const std::vector<std::string>& lines);

class TPathListEditor {
 public:
  using TDirectoryExists = std::function<bool(const std::string&)>;

  // rootDir and environment expand the macros of a line before it is checked on disk;
  // directoryExists defaults to the file system's.
  TPathListEditor(std::string_view pathText, std::string rootDir, std::vector<std::string> environment,
                  TDirectoryExists directoryExists = nullptr);

  const std::vector<std::string>& Lines() const { return lines_; }
  // The path text to return on OK.
  std::string PathText() const { return JoinPathLines(lines_); }
  // -1 when no line is selected.
  int Selected() const { return selected_; }
  const std::string& EditText() const { return editText_; }
  void SetEditText(std::string text) { editText_ = std::move(text); }

  // A click on a line selects it and copies it into the edit line; elsewhere it does nothing.
  void ClickLine(int index);

  bool CanMoveUp() const;
  void MoveUp();
  bool CanMoveDown() const;
  void MoveDown();
  bool CanReplace() const;
  void Replace();
  bool CanAdd() const;
  void Add();
  bool CanRemove() const;
  void Remove();
  // Without regard to case; the selection stays on its line.
  void SortAscending();
  // Sorted ascending, then reversed.
  void SortDescending();
  // Enter in the edit line: Add, or else Replace, whichever is enabled first.
  void Enter();

  // A line that, with its macros expanded, names no existing directory; drawn red.
  bool IsLineMissing(int index) const;

 private:
  bool HasSelection() const { return selected_ >= 0 && selected_ < static_cast<int>(lines_.size()); }
  void MoveSelected(int step);
  void Sort(bool descending);

  std::vector<std::string> lines_;
  int selected_ = -1;
  std::string editText_;
  std::string rootDir_;
  std::vector<std::string> environment_;
  TDirectoryExists directoryExists_;
};
