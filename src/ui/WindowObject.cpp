#include "ui/WindowObject.h"

void* AttachedObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    void* created = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& closed,
                  const std::function<bool(MSG&)>& takeMessage) {
  HWND disabled = owner != nullptr && IsWindowEnabled(owner) ? owner : nullptr;
  if (disabled != nullptr) EnableWindow(disabled, FALSE);
  MSG msg;
  while (!closed()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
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
