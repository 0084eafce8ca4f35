#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

#include "engine/DebugProcess.h"
#include "engine/ProcessList.h"
#include "foundation/Win32Text.h"

std::vector<TProcessEntry> AttachableProcesses() {
  std::vector<TProcessEntry> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD own = GetCurrentProcessId();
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
    CloseHandle(process);
    processes.push_back(std::move(found));
  }
  CloseHandle(snapshot);
  std::sort(processes.begin(), processes.end(), [](const TProcessEntry& a, const TProcessEntry& b) { return a.Id < b.Id; });
  return processes;
}
