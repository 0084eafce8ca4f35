/*
 * Keeps the list of paths, the index of the selected line and the edit text in step as lines are
 * clicked, moved, sorted, added and removed. The actions with a Can* function ask it again
 * themselves, so calling one while it is disabled changes nothing. The edit text is a copy: typing
 * reaches the list only through Replace or Add, while sorting and removing leave the edit text as
 * it is.
 */
#include "project/PathListEditor.h"

#include <algorithm>
#include <numeric>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/SearchPaths.h"

std::vector<std::string> SplitPathText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    // "a;;b;" gives "a" and "b": two separators in a row, or one at the end, make a piece of
    // length zero.
    if (end > start) lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinPathLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!text.empty()) text += ';';
    text += line;
  }
  return text;
}

TPathListEditor::TPathListEditor(std::string_view pathText, std::string rootDir, std::vector<std::string> environment,
                                 TDirectoryExists directoryExists)
    : lines_(SplitPathText(pathText)),
      rootDir_(std::move(rootDir)),
      environment_(std::move(environment)),
      directoryExists_(directoryExists ? std::move(directoryExists) : TDirectoryExists(DirectoryExists)) {}

void TPathListEditor::ClickLine(int index) {
  if (index < 0 || index >= static_cast<int>(lines_.size())) return;
  selected_ = index;
  editText_ = lines_[static_cast<size_t>(index)];
}

bool TPathListEditor::CanMoveUp() const { return HasSelection() && selected_ > 0; }

void TPathListEditor::MoveUp() {
  if (CanMoveUp()) MoveSelected(-1);
}

bool TPathListEditor::CanMoveDown() const { return HasSelection() && selected_ + 1 < static_cast<int>(lines_.size()); }

void TPathListEditor::MoveDown() {
  if (CanMoveDown()) MoveSelected(1);
}

void TPathListEditor::MoveSelected(int step) {
  // The callers have checked that the neighbouring line exists; there is no range test here.
  std::swap(lines_[static_cast<size_t>(selected_)], lines_[static_cast<size_t>(selected_ + step)]);
  selected_ += step;
  // Moving reloads the edit line, so text typed but not stored is lost.
  editText_ = lines_[static_cast<size_t>(selected_)];
}

bool TPathListEditor::CanReplace() const { return HasSelection() && !editText_.empty(); }

void TPathListEditor::Replace() {
  if (!CanReplace()) return;
  lines_[static_cast<size_t>(selected_)] = editText_;
  editText_ = lines_[static_cast<size_t>(selected_)];
}

bool TPathListEditor::CanAdd() const {
  if (editText_.empty()) return false;
  return std::none_of(lines_.begin(), lines_.end(), [&](const std::string& line) { return SameText(line, editText_); });
}

void TPathListEditor::Add() {
  if (!CanAdd()) return;
  lines_.push_back(editText_);
  selected_ = static_cast<int>(lines_.size()) - 1;
}

bool TPathListEditor::CanRemove() const { return HasSelection(); }

void TPathListEditor::Remove() {
  if (!CanRemove()) return;
  lines_.erase(lines_.begin() + selected_);
  // The same index now holds the line that followed. Removing the last of three lines gives min(2,
  // 1) = 1, the new last line; removing the only line gives min(0, -1) = -1, no selection.
  selected_ = std::min(selected_, static_cast<int>(lines_.size()) - 1);
}

void TPathListEditor::SortAscending() { Sort(false); }

void TPathListEditor::SortDescending() { Sort(true); }

void TPathListEditor::Sort(bool descending) {
  // Indices are sorted instead of the lines, so that the selected line can be found again by its
  // old index.
  std::vector<size_t> order(lines_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareText(lines_[a], lines_[b]) < 0; });
  if (descending) std::reverse(order.begin(), order.end());
  std::vector<std::string> sorted;
  sorted.reserve(lines_.size());
  int selected = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    // order[i] is the line's old index. With nothing selected, -1 matches none and the selection
    // stays empty.
    if (static_cast<int>(order[i]) == selected_) selected = static_cast<int>(i);
    // The lines can be moved out because sorting is over and each index occurs once in order.
    sorted.push_back(std::move(lines_[order[i]]));
  }
  lines_ = std::move(sorted);
  selected_ = selected;
}

void TPathListEditor::Enter() {
  // Text that equals no line is added even while a line is selected. Text that is in the list but
  // for its letter case replaces the selected line, so "C:\Lib" can be changed to "c:\lib".
  if (CanAdd())
    Add();
  else if (CanReplace())
    Replace();
}

bool TPathListEditor::IsLineMissing(int index) const {
  // An index outside the list counts as not missing, and the disk is not asked.
  if (index < 0 || index >= static_cast<int>(lines_.size())) return false;
  return !directoryExists_(ExpandPathMacros(lines_[static_cast<size_t>(index)], rootDir_, environment_));
}
