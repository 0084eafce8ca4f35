// The sort of a column of the results tree or the callers grid: a column sorts by its text
// or by the row's tag, in a direction.
#pragma once

enum class TSortDirection { Ascending, Descending };

struct TColumnSort {
  int Column = 0;
  TSortDirection Direction = TSortDirection::Ascending;

  bool operator==(const TColumnSort&) const = default;
};
