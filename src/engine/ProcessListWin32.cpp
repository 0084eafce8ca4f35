#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>

#include "engine/DebugProcess.h"
#include "engine/ProcessList.h"
#include "foundation/Win32Text.h"

namespace {

BOOL CALLBACK NoteMainWindow(HWND window, LPARAM titles) {
  // A process's main window is shown and owned by no other: dialogs and tool windows are owned.
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  wchar_t caption[256] = {};
  if (GetWindowTextW(window, caption, 256) <= 0) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // The first found in the windows' order, which is the topmost.
  reinterpret_cast<std::map<DWORD, std::string>*>(titles)->emplace(processId, FromWide(caption));
  return TRUE;
}

// The main window's title of every process that has one, by process id.
std::map<DWORD, std::string> MainWindowTitles() {
  std::map<DWORD, std::string> titles;
  EnumWindows(&NoteMainWindow, reinterpret_cast<LPARAM>(&titles));
  return titles;
}

}  // namespace

std::vector<TProcessEntry> AttachableProcesses() {
  std::vector<TProcessEntry> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD own = GetCurrentProcessId();
  const std::map<DWORD, std::string> titles = MainWindowTitles();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == 0 || entry.th32ProcessID == own) continue;
    // One that cannot be opened for reading cannot be sampled either.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
    if (!process) continue;
    TProcessEntry found;
    found.Id = entry.th32ProcessID;
    found.Name = FromWide(entry.szExeFile);
    found.Path = ProcessImagePath(process);
    found.Width = ProcessAddressWidth(process);
    if (auto title = titles.find(entry.th32ProcessID); title != titles.end()) found.Title = title->second;
    CloseHandle(process);
    processes.push_back(std::move(found));
  }
  CloseHandle(snapshot);
  std::sort(processes.begin(), processes.end(), [](const TProcessEntry& a, const TProcessEntry& b) { return a.Id < b.Id; });
  return processes;
}
