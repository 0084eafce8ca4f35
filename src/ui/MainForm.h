// The main window. For now an empty frame that opens, runs its message loop and closes.
#pragma once

#include <windows.h>

class TMainForm {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixMainForm";
  static constexpr const wchar_t* kCaption = L"Tarvix";

  explicit TMainForm(HINSTANCE instance);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  HWND Handle() const { return handle_; }
  void Show(int showCommand);
  // Runs the message loop until the window closes; returns the exit code it posted.
  int RunMessageLoop();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void FormClose();

  HINSTANCE instance_;
  HWND handle_ = nullptr;
};
