/*
 * Sets the calling thread's description through SetThreadDescription, provided a debugger is
 * attached at that moment and the system has the function.
 */
#include <windows.h>

#include "foundation/ThreadName.h"
#include "foundation/Win32Text.h"

void NameThisThreadForDebuggers(const std::string& name) {
  if (!IsDebuggerPresent()) return;
  // Looked up by name: systems before Windows 10 1607 have no thread descriptions.
  using TSetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Every Win32 process has kernel32.dll loaded, and GetModuleHandleW adds no reference that would
  // need releasing.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto describe = kernel == nullptr ? nullptr
                                    : reinterpret_cast<TSetThreadDescription>(
                                          reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (describe != nullptr) describe(GetCurrentThread(), ToWide(name).c_str());
}
