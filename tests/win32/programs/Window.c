/* A windowed program that computes between messages (long enough to outweigh the messages
   themselves on a slow machine) until its main window closes. With the
   argument "stubborn" it ignores the request to close and must be killed. */
#include <string.h>
#include <windows.h>

static volatile unsigned sink;
static BOOL stubborn;

static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (!stubborn) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

__attribute__((noinline)) void ComputeBetweenMessages(void) {
  unsigned state = sink;
  for (int i = 0; i < 5000000; ++i) state = state * 1103515245u + 12345u;
  sink = state;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  stubborn = strstr(commandLine, "stubborn") != NULL;
  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"TarvixTestWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"TarvixTestWindow", L"Window", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                              instance, NULL);
  ShowWindow(window, show);
  MSG message;
  for (;;) {
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return (int)message.wParam;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    ComputeBetweenMessages();
  }
}
