// A callers or callees grid of a results page with call stacks, as a virtual report list
// view over TStackLinksGrid.
#pragma once

#include <windows.h>

#include <functional>

#include "resultspage/StackLinksGrid.h"

class TStackLinksView {
 public:
  TStackLinksView(HWND parent, int id, TStackLinksGrid& grid);

  HWND Handle() const { return list_; }
  // The model's rows changed: shows them with none selected.
  void Reload();
  int Selected() const;
  void Select(int row);

  LRESULT Notify(NMHDR* header, bool& handled);

  // A row was selected, and a row was opened (Enter, double click).
  std::function<void(int row)> OnRowSelected;
  std::function<void(int row)> OnRowOpened;

 private:
  TStackLinksGrid& grid_;
  HWND list_ = nullptr;
  bool quiet_ = false;
};
