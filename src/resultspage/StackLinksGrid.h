// The callers and callees grids of a results page with call stacks: one procedure's
// butterfly as rows of procedure, samples and share of the procedure's samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/StackViews.h"
#include "resultspage/SourcePosition.h"

inline constexpr int kLinkNameColumn = 0;
inline constexpr int kLinkSamplesColumn = 1;
inline constexpr int kLinkRatioColumn = 2;
inline constexpr int kLinkColumnCount = 3;

class TStackLinksGrid {
 public:
  enum class TSide { Callers, Callees };
  explicit TStackLinksGrid(TSide side) : side_(side) {}

  // The procedure's callers or callees, by samples; an empty butterfly (no procedure, or
  // none with samples) empties the grid.
  void Show(const TButterfly& butterfly);
  void Clear();

  // " Callers of X (N samples)" or " Callees of X"; empty when nothing is shown.
  const std::string& Label() const { return label_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& Name(int row) const { return rows_.at(static_cast<size_t>(row)).Name; }
  // The percentage of the procedure's samples; none for a procedure without samples.
  std::optional<float> Ratio(int row) const;
  std::string Text(int row, int column) const;

 private:
  TSide side_;
  std::string label_;
  int64_t total_ = 0;
  std::vector<TButterfly::TLink> rows_;
};

// Where the source view goes for a procedure of the stacks, named as StackFrameName names it
// without lines: its frame with the lowest known line. None for a name no frame with debug
// information has ("(waiting)", addresses).
std::optional<TSourcePosition> StackProcedureSource(const TCallStacks& stacks, std::string_view name);
