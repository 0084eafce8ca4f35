#include <windows.h>

#include <algorithm>

#include "debuginfo/PeImage.h"
#include "engine/Affinity.h"
#include "engine/DebugProcess.h"
#include "engine/SampleCapture.h"
#include "foundation/FileSystem.h"
#include "foundation/SystemError.h"
#include "foundation/TextConv.h"
#include "foundation/Win32Text.h"

namespace {

constexpr DWORD kThreadAllAccess = 0x1F03FF;
// Raised by a program to name a thread for its debugger (Delphi's NameThreadForDebugging).
constexpr DWORD kThreadNameException = 0x406D1388;
constexpr size_t kThreadNameLength = 255;
constexpr ULONGLONG kThreadNamesPeriodMs = 200;
constexpr int kCloseRounds = 200;
constexpr ULONGLONG kExitEventsWaitMs = 10000;
constexpr uint32_t kExitEventPumpMs = 100;

using TGetMappedFileNameW = DWORD(WINAPI*)(HANDLE, LPVOID, LPWSTR, DWORD);

TGetMappedFileNameW GetMappedFileNameFunction() {
  // psapi on older systems, kernel32 (as K32GetMappedFileNameW) on newer ones.
  static TGetMappedFileNameW function = [] {
    FARPROC found = nullptr;
    if (HMODULE psapi = LoadLibraryW(L"psapi.dll")) found = GetProcAddress(psapi, "GetMappedFileNameW");
    if (!found) found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetMappedFileNameW");
    return reinterpret_cast<TGetMappedFileNameW>(reinterpret_cast<void*>(found));
  }();
  return function;
}

// "\Device\HarddiskVolume2\Windows\x.dll" becomes "C:\Windows\x.dll".
std::wstring DrivePathOf(const std::wstring& devicePath) {
  wchar_t drive[3] = L"A:";
  wchar_t device[MAX_PATH];
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    drive[0] = letter;
    if (QueryDosDeviceW(drive, device, MAX_PATH) == 0) continue;
    std::wstring prefix = device;
    if (devicePath.size() > prefix.size() && devicePath.compare(0, prefix.size(), prefix) == 0 &&
        devicePath[prefix.size()] == L'\\')
      return drive + devicePath.substr(prefix.size());
  }
  return {};
}

// The path of a loaded DLL from the file handle of its load event; empty when unknown.
std::string DllPathFromHandle(HANDLE file) {
  if (!file || GetFileSize(file, nullptr) == 0) return {};
  std::wstring path;
  if (TGetMappedFileNameW getMappedFileName = GetMappedFileNameFunction()) {
    if (HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 1, nullptr)) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1)) {
        wchar_t name[MAX_PATH * 2];
        DWORD length = getMappedFileName(GetCurrentProcess(), view, name, MAX_PATH * 2);
        if (length > 0) path = DrivePathOf(std::wstring(name, length));
        UnmapViewOfFile(view);
      }
      CloseHandle(mapping);
    }
  }
  // Wine names devices its own way: ask the file system for the handle's path instead.
  if (path.empty()) {
    wchar_t name[MAX_PATH * 2];
    DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < MAX_PATH * 2) {
      path.assign(name, length);
      if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
    }
  }
  return FromWide(path);
}

// The width of a program's code, from its PE header; a file that is no readable PE image is
// taken for one of this build's own width, and CreateProcess says what is wrong with it.
TAddressWidth ProgramAddressWidth(const std::string& fileName) {
  TPeImage image(false);
  try {
    image.SetFileName(fileName);
  } catch (const std::exception&) {
    return NativeAddressWidth();
  }
  if (!image.IsLoaded()) return NativeAddressWidth();
  switch (image.Target()) {
    case TPeTarget::I386: return TAddressWidth::Bits32;
    case TPeTarget::Amd64: return TAddressWidth::Bits64;
    default: return NativeAddressWidth();
  }
}

// The path of the executable of the process with that id, for the debuggee's modules.
std::string ImagePathOfProcess(uint32_t processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return {};
  std::string path = ProcessImagePath(process);
  CloseHandle(process);
  return path;
}

// The entry point's offset in an executable, 0 when it cannot be read.
uint32_t EntryPointOffset(const std::string& fileName) {
  TPeImage image(false);
  try {
    image.SetFileName(fileName);
  } catch (const std::exception&) {
    return 0;
  }
  return image.IsLoaded() ? image.OptionalHeader().AddressOfEntryPoint : 0;
}

uint64_t ThreadCreationTime(HANDLE thread) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!thread || !GetThreadTimes(thread, &creation, &exit, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// The start address the program gave a thread, from the system, when its debug event has none.
TCodeAddress ThreadStartAddress(HANDLE thread) {
  using TNtQueryInformationThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<TNtQueryInformationThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  void* start = nullptr;
  if (!thread || !query || query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) < 0) return 0;
  return reinterpret_cast<uintptr_t>(start);
}

// Queued events beyond these are left to the system when detaching.
constexpr int kDetachDrainEvents = 1000;

struct TCloseRequest {
  DWORD threadId;
};

BOOL CALLBACK PostCloseToWindowsOfThread(HWND window, LPARAM data) {
  const auto* request = reinterpret_cast<const TCloseRequest*>(data);
  if (GetWindowThreadProcessId(window, nullptr) == request->threadId) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

TDebug::TDebug(const std::string& fileName, bool monteCarlo, TAffinityMask affinity, const std::string& parameters)
    : TDebuggee(fileName, monteCarlo) {
  // The kind of program decides the thread context and stack slots the samples read. One
  // this build cannot sample is not started at all.
  TAddressWidth width = ProgramAddressWidth(fileName);
  modules_.SetAddressWidth(width);
  std::string mismatch = WidthMismatchMessage(fileName, width);
  if (!mismatch.empty()) {
    creationError_ = mismatch;
    terminated_ = true;
    threadAccess_ = CreateThreadAccess(nullptr);
    return;
  }
  std::wstring commandLine = ToWide(DebuggeeCommandLine(fileName, parameters));
  std::wstring directory = ToWide(ExtractFilePath(fileName));
  STARTUPINFOW startupInfo{};
  startupInfo.cb = sizeof(startupInfo);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(ToWide(fileName).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS, nullptr, directory.empty() ? nullptr : directory.c_str(),
                      &startupInfo, &info)) {
    // With no debuggee no exit event will come: the loop ends at once.
    creationError_ = SysErrorMessageFor(GetLastError(), fileName);
    terminated_ = true;
    threadAccess_ = CreateThreadAccess(nullptr);
    return;
  }
  processInformation_ = {info.hProcess, info.hThread, info.dwProcessId, info.dwThreadId};
  threadAccess_ = CreateThreadAccess(info.hProcess);

  if (affinity != 0) {
    TAffinityMask mask = affinity & SystemAffinityMask();
    appliedAffinity_ = mask;
    if (mask != 0 && !SetProcessAffinityMask(info.hProcess, static_cast<DWORD_PTR>(mask))) appliedAffinity_ = 0;
  }
  if (monteCarlo_) {
    // Each entry owns its handle: the main thread's own is closed with the process's.
    HANDLE mainThread = nullptr;
    DuplicateHandle(GetCurrentProcess(), info.hThread, GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    auto main = std::make_unique<TDebugThread>();
    main->Handle = mainThread;
    main->ThreadID = info.dwThreadId;
    threads_.Add(std::move(main));
  }
}

TDebug::TDebug(uint32_t processId, bool monteCarlo) : TDebuggee(ImagePathOfProcess(processId), monteCarlo) {
  attached_ = true;
  threadAccess_ = CreateThreadAccess(nullptr);
  auto fail = [this](const std::string& error) {
    creationError_ = error;
    terminated_ = true;
  };
  const std::string id = std::to_string(processId);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (!process) {
    DWORD error = GetLastError();
    // The system's reason for an id no process has is a bare "The parameter is incorrect."
    fail(error == ERROR_INVALID_PARAMETER ? "No process has the id " + id + "." : SysErrorMessageFor(error, "process " + id));
    return;
  }
  const std::string name = ExePath().empty() ? "process " + id : ExePath();
  TAddressWidth width = ProcessAddressWidth(process);
  modules_.SetAddressWidth(width);
  std::string mismatch = WidthMismatchMessage(name, width);
  if (!mismatch.empty()) {
    CloseHandle(process);
    fail(mismatch);
    return;
  }
  if (!DebugActiveProcess(processId)) {
    DWORD error = GetLastError();
    CloseHandle(process);
    fail(SysErrorMessageFor(error, name));
    return;
  }
  // Tarvix ending, even killed, must not take the program with it.
  DebugSetProcessKillOnExit(FALSE);
  attaching_ = true;
  processInformation_ = {process, nullptr, processId, 0};
  threadAccess_ = CreateThreadAccess(process);
}

TDebug::~TDebug() {
  Terminate();
  ReleaseDebugInfo();
}


bool TDebug::HandleEvent(uint32_t timeoutMs) {
  DEBUG_EVENT event;
  if (!WaitForDebugEvent(&event, timeoutMs)) return false;
  pending_ = {true, event.dwProcessId, event.dwThreadId, DBG_CONTINUE};
  uint32_t& continueStatus = pending_.ContinueStatus;
  if (event.dwProcessId != processInformation_.ProcessId) return true;

  switch (event.dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT: {
      DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
      if (code == EXCEPTION_BREAKPOINT && attaching_) {
        // The attach's own stop, in a thread made for it: the program's threads and DLLs are
        // all known now.
        FinishAttach();
      } else if (code == EXCEPTION_BREAKPOINT) {
        if (OnBreakpoint) OnBreakpoint(*this, event.dwThreadId);
      } else if (code == kThreadNameException) {
        // The program names a thread for its debugger, and goes on as if a handler took it.
        NameThreadFromException(event.u.Exception.ExceptionRecord, event.dwThreadId);
      } else if (code != EXCEPTION_SINGLE_STEP) {
        // The debuggee's own handlers run; an unhandled exception ends it.
        continueStatus = DBG_EXCEPTION_NOT_HANDLED;
        // The second chance comes only when no handler took it: the program dies of it.
        if (!event.u.Exception.dwFirstChance)
          NoteUnhandledException(code, reinterpret_cast<uintptr_t>(event.u.Exception.ExceptionRecord.ExceptionAddress));
      }
      break;
    }
    case CREATE_THREAD_DEBUG_EVENT:
      if (attaching_)
        NoteAttachedThread(event.dwThreadId, reinterpret_cast<const void*>(event.u.CreateThread.lpStartAddress));
      else
        started_ = true;
      if (monteCarlo_) TrackThread(event.dwThreadId);
      break;
    case CREATE_PROCESS_DEBUG_EVENT:
      if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
      if (attaching_) {
        modules_.SetImageBase(reinterpret_cast<uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage));
        NoteAttachedThread(event.dwThreadId, reinterpret_cast<const void*>(event.u.CreateProcessInfo.lpStartAddress));
        if (monteCarlo_) TrackThread(event.dwThreadId);
      } else if (!started_) {
        started_ = true;
        modules_.SetImageBase(reinterpret_cast<uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage));
        if (OnProcessCreated) OnProcessCreated(*this);
      }
      break;
    case EXIT_THREAD_DEBUG_EVENT:
      std::erase_if(attachedThreads_, [&](const TAttachedThread& t) { return t.Id == event.dwThreadId; });
      if (monteCarlo_) {
        std::lock_guard guard(threadsLock_);
        for (int i = 0; i < threads_.Count(); ++i) {
          if (threads_[i]->ThreadID != event.dwThreadId) continue;
          NameThreadFromDescription(*threads_[i]);
          if (threads_[i]->Handle) CloseHandle(threads_[i]->Handle);
          threads_.Delete(i);
          break;
        }
      }
      break;
    case EXIT_PROCESS_DEBUG_EVENT: {
      std::lock_guard guard(threadsLock_);
      for (int i = 0; i < threads_.Count(); ++i) NameThreadFromDescription(*threads_[i]);
    }
      NoteProcessExit(event.u.ExitProcess.dwExitCode);
      if (attaching_) creationError_ = "The program ended while Tarvix attached to it.";
      terminated_ = true;
      break;
    case LOAD_DLL_DEBUG_EVENT: {
      HANDLE file = event.u.LoadDll.hFile;
      if (event.u.LoadDll.lpBaseOfDll) {
        DWORD size = file ? GetFileSize(file, nullptr) : 0;
        modules_.AddDLL(DllPathFromHandle(file), reinterpret_cast<uintptr_t>(event.u.LoadDll.lpBaseOfDll),
                        size == INVALID_FILE_SIZE ? 0 : size);
      }
      if (file) CloseHandle(file);
      break;
    }
    case UNLOAD_DLL_DEBUG_EVENT:
      modules_.RemoveDLL(reinterpret_cast<uintptr_t>(event.u.UnloadDll.lpBaseOfDll));
      break;
    case OUTPUT_DEBUG_STRING_EVENT: {
      // The terminating zero is not read.
      const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
      if (OnDebugString && info.nDebugStringLength > 1) {
        std::string text(info.nDebugStringLength - 1u, '\0');
        SIZE_T read = 0;
        if (ReadProcessMemory(processInformation_.Process, info.lpDebugStringData, text.data(), text.size(), &read) ||
            read > 0) {
          text.resize(read);
          OnDebugString(*this, text);
        }
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void TDebug::NameThreadFromException(const EXCEPTION_RECORD& record, uint32_t raisingThread) {
  // THREADNAME_INFO: type 0x1000, the name's address, the thread (-1: the raising one), flags.
  if (record.NumberParameters < 3 || record.ExceptionInformation[0] != 0x1000) return;
  char buffer[kThreadNameLength + 1] = {};
  SIZE_T read = 0;
  ReadProcessMemory(processInformation_.Process, reinterpret_cast<const void*>(record.ExceptionInformation[1]), buffer,
                    kThreadNameLength, &read);
  buffer[std::min<SIZE_T>(read, kThreadNameLength)] = '\0';
  const DWORD named = static_cast<DWORD>(record.ExceptionInformation[2]);
  NameThread(named == 0xFFFFFFFF ? raisingThread : named, AnsiToUtf8(buffer));
}

void TDebug::NameThreadFromDescription(const TDebugThread& thread) {
  // Threads the program named itself keep that name.
  if (!thread.Handle || threadNames_.count(thread.ThreadID)) return;
  using TGetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<TGetThreadDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (!get || FAILED(get(thread.Handle, &description)) || !description) return;
  std::string name = FromWide(description);
  LocalFree(description);
  if (!name.empty()) threadNames_[thread.ThreadID] = name;
}

void TDebug::Pump(uint32_t timeoutMs) {
  if (terminated_) return;
  // A handler may have detached, continuing the event itself.
  if (HandleEvent(timeoutMs)) ContinuePending();
}

void TDebug::ContinuePending() {
  if (!pending_.Active) return;
  pending_.Active = false;
  ContinueDebugEvent(pending_.ProcessId, pending_.ThreadId, pending_.ContinueStatus);
}

void TDebug::TrackThread(uint32_t threadId) {
  auto thread = std::make_unique<TDebugThread>();
  thread->Handle = ::OpenThread(kThreadAllAccess, FALSE, threadId);
  thread->ThreadID = threadId;
  std::lock_guard guard(threadsLock_);
  threads_.Add(std::move(thread));
}

void TDebug::NoteAttachedThread(uint32_t threadId, const void* startAddress) {
  HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  TAttachedThread found{threadId, reinterpret_cast<uintptr_t>(startAddress), ThreadCreationTime(thread)};
  // The debug event may give the system's thread start routine rather than the program's.
  if (TCodeAddress start = ThreadStartAddress(thread)) found.StartAddress = start;
  if (thread) CloseHandle(thread);
  attachedThreads_.push_back(found);
}

void TDebug::FinishAttach() {
  attaching_ = false;
  const uint32_t entryOffset = EntryPointOffset(ExePath());
  const uint32_t main = ChooseMainThread(attachedThreads_, entryOffset ? ImageBase() + entryOffset : 0);
  attachedThreads_.clear();
  processInformation_.MainThreadId = main;
  processInformation_.MainThread = main ? ::OpenThread(kThreadAllAccess, FALSE, main) : nullptr;
  if (monteCarlo_) {
    // The main thread first, as for a started program.
    std::lock_guard guard(threadsLock_);
    threads_.Sort([main](const TDebugThread& a, const TDebugThread& b) { return a.ThreadID == main && b.ThreadID != main; });
  }
  started_ = true;
  if (OnProcessCreated) OnProcessCreated(*this);
}

void TDebug::Detach() {
  ContinuePending();
  // Events already queued are handled as in the run (the program may even have ended meanwhile).
  for (int i = 0; i < kDetachDrainEvents && !terminated_ && HandleEvent(0); ++i) ContinuePending();
  if (!terminated_) DebugActiveProcessStop(processInformation_.ProcessId);
  terminated_ = true;
}

void TDebug::Run(uint32_t timeoutMs) {
  ULONGLONG nextNames = 0;
  do {
    if (started_ && OnTick) OnTick(*this);
    Pump(timeoutMs);
    // A thread's description can be read only while it lives (under Wine at least): the
    // unnamed ones are asked now and then.
    if (monteCarlo_ && GetTickCount64() >= nextNames) {
      nextNames = GetTickCount64() + kThreadNamesPeriodMs;
      std::lock_guard guard(threadsLock_);
      for (int i = 0; i < threads_.Count(); ++i) NameThreadFromDescription(*threads_[i]);
    }
  } while (!terminated_);
}

void TDebug::Terminate() {
  if (attached_) {
    // Never ended by Tarvix: let go of it, running.
    if (!terminated_) Detach();
    CloseHandles();
    mainStackTop_ = 0;
    return;
  }
  HANDLE process = processInformation_.Process;
  if (!terminated_ && process) {
    closing_ = true;
    TCloseRequest request{processInformation_.MainThreadId};
    EnumWindows(&PostCloseToWindowsOfThread, reinterpret_cast<LPARAM>(&request));
    for (int round = 0; round < kCloseRounds; ++round) {
      Pump(0);
      if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) break;
    }
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE) TerminateProcess(process, 0);
    // A debuggee whose last events are not continued stays, its executable locked, until
    // Tarvix exits: continue them up to the process's exit event.
    ULONGLONG deadline = GetTickCount64() + kExitEventsWaitMs;
    while (!terminated_ && GetTickCount64() < deadline) Pump(kExitEventPumpMs);
  }
  terminated_ = true;
  CloseHandles();
  mainStackTop_ = 0;
}

void TDebug::CloseHandles() {
  {
    // Threads still alive when the process ended never had an exit event.
    std::lock_guard guard(threadsLock_);
    for (int i = 0; i < threads_.Count(); ++i)
      if (threads_[i]->Handle) CloseHandle(threads_[i]->Handle);
    threads_.Clear();
  }
  if (!processInformation_.Process) return;
  if (processInformation_.MainThread) CloseHandle(processInformation_.MainThread);
  CloseHandle(processInformation_.Process);
  processInformation_.Process = nullptr;
  processInformation_.MainThread = nullptr;
}

// Suspend and resume, context reading and query rights.
TOSHandle TDebug::OpenThread(uint32_t threadId) {
  return ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, threadId);
}

void TDebug::CloseThread(TOSHandle thread) {
  if (thread) CloseHandle(thread);
}

std::string ProcessImagePath(TOSHandle process) {
  wchar_t path[MAX_PATH * 2];
  DWORD length = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  return FromWide(std::wstring(path, length));
}

TAddressWidth ProcessAddressWidth(TOSHandle process) {
  BOOL wow64 = FALSE;
  if (IsWow64Process(process, &wow64) && wow64) return TAddressWidth::Bits32;
  // Not under WOW64: the system's own width, which a 32-bit Tarvix under WOW64 knows from itself.
  BOOL selfWow64 = FALSE;
  if (sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &selfWow64) && selfWow64)) return TAddressWidth::Bits64;
  return TAddressWidth::Bits32;
}
