// The callers grid of a results page as a virtual report list view over TCallersGrid.
#pragma once

#include <windows.h>

#include <functional>

#include "resultspage/CallersGrid.h"

class TCallersView {
 public:
  TCallersView(HWND parent, int id, TCallersGrid& grid);

  HWND Handle() const { return list_; }
  // The model's rows changed: shows them with none selected.
  void Reload();
  // The selected row, -1 for none.
  int Selected() const;
  void Select(int row);
  // The same column again turns the direction round; another starts with its default.
  void SortBy(int column);

  LRESULT Notify(NMHDR* header, bool& handled);

  // A row was selected.
  std::function<void(int row)> OnRowSelected;
  std::function<void()> OnColumnsResized;

 private:
  TCallersGrid& grid_;
  HWND list_ = nullptr;
  bool quiet_ = false;
};
