/*
 * Helpers for tests that drive real Win32 windows: they probe whether a window can be created,
 * return the program's folder and list view texts as UTF-8, and run a callback from a message
 * loop. The list readers build their strings cell by cell through ListItemText. TPostedCheck keeps
 * its own address in a message-only window; Post only queues a message, and the callback runs once
 * the creating thread's loop dispatches it.
 */
#include "WindowTests.h"

#include <windows.h>
#include <commctrl.h>

#include <utility>

bool CanCreateWindows(std::string& why) {
  HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) {
    why = "no display to create windows on (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  DestroyWindow(probe);
  return true;
}

std::string TestProgramFolder() {
  wchar_t name[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
  int size = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), path.data(), size, nullptr, nullptr);
  // Keeps everything through the last backslash, so C:\t\a.exe gives C:\t\; with no backslash,
  // npos + 1 wraps to 0 and the result is empty.
  return path.substr(0, path.find_last_of('\\') + 1);
}

// The list must belong to this process, because the message carries a plain pointer to item. The
// buffer's 256 includes the terminator, so a longer text is cut to 255 characters.
std::string ListItemText(HWND list, int row, int column) {
  wchar_t buffer[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 256;
  const int length = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
  const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, length, text.data(), size, nullptr, nullptr);
  return text;
}

std::string ListColumn(HWND list, int column) {
  std::string text;
  for (int row = 0; row < ListView_GetItemCount(list); ++row) text += (row ? "|" : "") + ListItemText(list, row, column);
  return text;
}

std::string ListRows(HWND list) {
  std::string text;
  const int columns = Header_GetItemCount(ListView_GetHeader(list));
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    for (int column = 0; column < columns; ++column) text += (column ? "|" : "") + ListItemText(list, row, column);
    text += "\n";
  }
  return text;
}

TPostedCheck::TPostedCheck(std::function<void()> check) : check_(std::move(check)) {
  // The initializer runs once, on the first construction; later objects reuse the registered
  // class.
  static const wchar_t* const kClass = [] {
    WNDCLASSW wc{};
    wc.lpszClassName = L"TarvixTestPostedCheck";
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = &TPostedCheck::WindowProc;
    RegisterClassW(&wc);
    return wc.lpszClassName;
  }();
  window_ = CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TPostedCheck::~TPostedCheck() { DestroyWindow(window_); }

void TPostedCheck::Post() { PostMessageW(window_, WM_APP, 0, 0); }

LRESULT CALLBACK TPostedCheck::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TPostedCheck*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The address is stored only after CreateWindowExW returns, so messages sent during creation
  // find null here and get default handling.
  if (message != WM_APP || self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  self->check_();
  return 0;
}
