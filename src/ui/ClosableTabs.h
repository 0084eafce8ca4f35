// A tab control whose tabs, from a given one on, carry a close button: a small cross at the
// tab's right end. A click on the cross, or a middle click anywhere on such a tab, asks for
// the tab to be closed; the owner decides and removes it.
#pragma once

#include <windows.h>

#include <functional>

class TClosableTabs {
 public:
  // The control must have been created with TCS_OWNERDRAWFIXED; its parent passes its
  // WM_DRAWITEM on to DrawItem.
  TClosableTabs(HWND tabs, int firstClosable, std::function<void(int index)> close);
  ~TClosableTabs();
  TClosableTabs(const TClosableTabs&) = delete;
  TClosableTabs& operator=(const TClosableTabs&) = delete;

  void DrawItem(const DRAWITEMSTRUCT& item) const;
  // The cross of the tab at index, in the control's client coordinates; empty for a tab
  // without one.
  RECT CloseButtonRect(int index) const;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
  int ClosableTabAt(POINT point, bool onTheCrossOnly) const;

  HWND tabs_;
  int firstClosable_;
  std::function<void(int index)> close_;
  // The tab whose cross the left button went down on, until it comes up.
  int pressed_ = -1;
};
