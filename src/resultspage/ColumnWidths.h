// The column widths of the results tree and the callers grid kept in step, so that the
// figures of both line up: the tree's Samples and ratios over the grid's, and the tree's
// Entity over the grid's Unit and Procedure together.
#pragma once

#include <array>

struct TColumnWidths {
  // Entity, Samples, Local Ratio, Global Ratio.
  std::array<int, 4> Tree{330, 80, 80, 80};
  // Unit, Procedure, Samples, Local Ratio, Global Ratio.
  std::array<int, 5> Grid{120, 210, 80, 80, 80};

  bool operator==(const TColumnWidths&) const = default;
};

// The widths after the user gave a tree column the width now in Tree: a figure column
// passes it on; Entity shrinks Unit to fit within it when needed, and Procedure takes the
// rest.
TColumnWidths AfterTreeColumnResize(TColumnWidths widths, int column);
// The same after a grid column was resized: a figure column passes its width on; Unit or
// Procedure give Entity their sum.
TColumnWidths AfterGridColumnResize(TColumnWidths widths, int column);
