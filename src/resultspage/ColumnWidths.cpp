/*
 * Copies a changed width between the two arrays, where a figure column's index in Grid is one
 * higher than in Tree because Entity spans two grid columns; other indices change nothing.
 */
#include "resultspage/ColumnWidths.h"

#include <algorithm>

TColumnWidths AfterTreeColumnResize(TColumnWidths widths, int column) {
  if (column >= 1 && column < static_cast<int>(widths.Tree.size())) {
    widths.Grid[static_cast<size_t>(column) + 1] = widths.Tree[static_cast<size_t>(column)];
  } else if (column == 0) {
    int entity = widths.Tree[0];
    // With Unit at 120, an Entity of 300 leaves Procedure 180, while an Entity of 100 cuts Unit to
    // 100 and Procedure to 0.
    widths.Grid[0] = std::min(widths.Grid[0], entity);
    widths.Grid[1] = entity - widths.Grid[0];
  }
  return widths;
}

TColumnWidths AfterGridColumnResize(TColumnWidths widths, int column) {
  if (column >= 2 && column < static_cast<int>(widths.Grid.size()))
    widths.Tree[static_cast<size_t>(column) - 1] = widths.Grid[static_cast<size_t>(column)];
  else if (column == 0 || column == 1)
    widths.Tree[0] = widths.Grid[0] + widths.Grid[1];
  return widths;
}
