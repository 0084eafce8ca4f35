// A results page: one set of results in its own tab of the main window, which owns the
// results from then on.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "results/RunResults.h"
#include "ui/WindowObject.h"

class TResultsPage {
 public:
  static constexpr const wchar_t* kClassName = L"TarvixResultsPage";

  TResultsPage(HWND parent, std::unique_ptr<TRunResults> data, std::string caption);
  ~TResultsPage();
  TResultsPage(const TResultsPage&) = delete;
  TResultsPage& operator=(const TResultsPage&) = delete;

  HWND Handle() const { return handle_; }
  const std::string& Caption() const { return caption_; }
  TRunResults& Data() { return *data_; }
  void SetBounds(const RECT& bounds);

 private:
  friend LRESULT CALLBACK ::WindowProcOf<TResultsPage>(HWND, UINT, WPARAM, LPARAM);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND handle_ = nullptr;
  std::unique_ptr<TRunResults> data_;
  std::string caption_;
};
