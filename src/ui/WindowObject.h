// What every window of ours shares: its object travels with it, and a modal window runs its
// own message loop over a disabled owner.
#pragma once

#include <windows.h>

#include <functional>

// What a class of ours needs beyond its name and procedure.
struct TWindowClassOptions {
  HICON Icon = nullptr;
  UINT Style = 0;
  // The button face behind the children; null where the window paints all of it.
  HBRUSH Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
};
// Registers one of our window classes, once per process.
void RegisterWindowClassOnce(const wchar_t* name, WNDPROC procedure, const TWindowClassOptions& options = {});

// The object given to CreateWindowEx as its creation parameter, attached to the window at
// WM_NCCREATE; null for the few messages that come before.
void* AttachedObject(HWND window, UINT message, LPARAM lParam);
// The window procedure of a class T whose object was attached: sets T::handle_ at creation,
// hands every message to T::HandleMessage, and detaches the object when the window is gone.
// T befriends WindowProcOf<T>.
template <class T>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* object = static_cast<T*>(AttachedObject(window, message, lParam));
  if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCCREATE) object->handle_ = window;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    object->handle_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return object->HandleMessage(message, wParam, lParam);
}

// Runs messages until closed() says so, with owner disabled meanwhile (when it was enabled).
// takeMessage sees each message of the dialog first and returns true when it took it; the
// rest go through the dialog keys. A quit met on the way is passed on to the main loop.
// The owner comes back on before the caller hides the dialog, so it is the one activated.
void RunModalLoop(HWND dialog, HWND owner, const std::function<bool()>& closed,
                  const std::function<bool(MSG&)>& takeMessage);
