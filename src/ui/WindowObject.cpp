/*
 * Ties a C++ object to its window and runs modal windows. The object's pointer arrives as the
 * creation parameter, is stored in GWLP_USERDATA at WM_NCCREATE and is read back from there for
 * later messages.
 */
#include "ui/WindowObject.h"

#include "foundation/SystemError.h"

void RegisterWindowClassOnce(const wchar_t* name, WNDPROC procedure, const TWindowClassOptions& options) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A name already registered for this module is left as it is, so the options of a later call
  // have no effect.
  if (GetClassInfoExW(instance, name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = options.Style;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = options.Icon;
  wc.hbrBackground = options.Background;
  wc.lpszClassName = name;
  wc.lpfnWndProc = procedure;
  if (!RegisterClassExW(&wc)) RaiseLastOSError();
}

void* AttachedObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    void* created = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& closed,
                  const std::function<bool(MSG&)>& takeMessage) {
  // An owner that was disabled before is not remembered, and so is not enabled at the end.
  HWND disabled = owner != nullptr && IsWindowEnabled(owner) ? owner : nullptr;
  if (disabled != nullptr) EnableWindow(disabled, FALSE);
  MSG msg;
  while (!closed()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // GetMessageW has taken the WM_QUIT off the queue; posting it again with its exit code lets
      // the outer loop end too. An error (-1) only leaves this loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    bool ours = msg.hwnd == dialog || IsChild(dialog, msg.hwnd);
    if (ours && takeMessage && takeMessage(msg)) continue;
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (disabled != nullptr) EnableWindow(disabled, TRUE);
}
