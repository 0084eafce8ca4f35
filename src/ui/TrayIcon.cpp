/*
 * Keeps one notification icon in step with active_: adding sets it only when the shell accepts the
 * icon, and a tip set while the icon is off is kept for the next add.
 */
#include "ui/TrayIcon.h"

#include <shellapi.h>

#include "foundation/Win32Text.h"

bool TTrayIcon::Notify(DWORD message) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  // Window and id together name the icon, so add, modify and delete must all use the same pair.
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kMessage;
  data.hIcon = icon_;
  std::wstring tip = ToWide(tip_);
  // Cuts a tip that is too long for szTip and still ends it with a null.
  lstrcpynW(data.szTip, tip.c_str(), ARRAYSIZE(data.szTip));
  return Shell_NotifyIconW(message, &data) != FALSE;
}

void TTrayIcon::SetActive(bool active) {
  if (active == active_) return;
  // Without a tray (no shell) the icon stays off; the run goes on regardless.
  if (active)
    active_ = Notify(NIM_ADD);
  else {
    Notify(NIM_DELETE);
    active_ = false;
  }
}

void TTrayIcon::SetTip(const std::string& tip) {
  tip_ = tip;
  if (active_) Notify(NIM_MODIFY);
}
