// What the window tests share: windows need a display (Xvfb under Wine); without one a test
// says so and skips.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

// False, with the reason, when no window can be created here.
bool CanCreateWindows(std::string& why);

#define SKIP_WITHOUT_WINDOWS()                       \
  do {                                               \
    std::string why;                                 \
    if (!CanCreateWindows(why)) GTEST_SKIP() << why; \
  } while (false)

// The folder of the running test program, with its trailing backslash: the build copies the
// demo and its MAP there.
std::string TestProgramFolder();

// A report list view's texts, as LVM_GETITEMTEXT gives them: one cell; one column of every
// row, separated by "|"; every row, its columns separated by "|", the rows by "\n".
std::string ListItemText(HWND list, int row, int column);
std::string ListColumn(HWND list, int column);
std::string ListRows(HWND list);

// Runs a check from inside whichever message loop runs next (a dialog's, a run's), after
// every message posted before it. A check not yet run when this goes is dropped with the window.
class TPostedCheck {
 public:
  explicit TPostedCheck(std::function<void()> check);
  ~TPostedCheck();
  TPostedCheck(const TPostedCheck&) = delete;
  TPostedCheck& operator=(const TPostedCheck&) = delete;

  void Post();

 private:
  // A lambda would not be stdcall on 32-bit Windows.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void()> check_;
  HWND window_ = nullptr;
};
