#include "ui/ResultsPage.h"

#include "foundation/SystemError.h"

namespace {
void RegisterPageClassOnce() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, TResultsPage::kClassName, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = TResultsPage::kClassName;
  wc.lpfnWndProc = &WindowProcOf<TResultsPage>;
  if (!RegisterClassExW(&wc)) RaiseLastOSError();
}
}  // namespace

TResultsPage::TResultsPage(HWND parent, std::unique_ptr<TRunResults> data, std::string caption)
    : data_(std::move(data)), caption_(std::move(caption)) {
  RegisterPageClassOnce();
  if (CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                      nullptr, GetModuleHandleW(nullptr), this) == nullptr)
    RaiseLastOSError();
}

TResultsPage::~TResultsPage() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void TResultsPage::SetBounds(const RECT& bounds) {
  MoveWindow(handle_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

LRESULT TResultsPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(handle_, message, wParam, lParam);
}
