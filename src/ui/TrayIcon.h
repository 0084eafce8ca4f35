// The icon in the taskbar's notification area: shown while a run goes on, with its tip; a
// click toggles the window between the tray and the screen, the right button opens a menu.
#pragma once

#include <windows.h>

#include <string>

class TTrayIcon {
 public:
  // Notifications reach owner as this message (lParam: the mouse message).
  static constexpr UINT kMessage = WM_APP + 1;

  TTrayIcon(HWND owner, HICON icon) : owner_(owner), icon_(icon) {}
  ~TTrayIcon() { SetActive(false); }
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  bool Active() const { return active_; }
  void SetActive(bool active);
  const std::string& Tip() const { return tip_; }
  void SetTip(const std::string& tip);

 private:
  bool Notify(DWORD message);

  HWND owner_;
  HICON icon_;
  bool active_ = false;
  std::string tip_;
};
