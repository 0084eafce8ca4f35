// The walk over a copy of this thread's stack, checked against the system's own unwinder
// (RtlLookupFunctionEntry and RtlVirtualUnwind on the live stack) from a few nested calls.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/StackWalkX64.h"
#include "foundation/Win32Text.h"

namespace {

struct TLoadedModule {
  uint64_t Base = 0;
  uint64_t Size = 0;
  std::shared_ptr<const TX64ModuleUnwind> Unwind;
};

// The unwind data of every module of this process, read from the modules' files.
std::vector<TLoadedModule> LoadedModules() {
  std::vector<TLoadedModule> modules;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return modules;
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Module32FirstW(snapshot, &entry); ok; ok = Module32NextW(snapshot, &entry)) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(entry.hModule, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) continue;
    modules.push_back({reinterpret_cast<uint64_t>(entry.modBaseAddr), entry.modBaseSize,
                       TX64ModuleUnwind::FromFile(FromWide({path, length}))});
  }
  CloseHandle(snapshot);
  return modules;
}

struct TWalks {
  std::vector<uint64_t> Ours;
  std::vector<uint64_t> System;
};

constexpr size_t kMaxFrames = 64;

const std::vector<TLoadedModule>* gModules = nullptr;

// Captures its own context and walks from it both ways, while every frame above it is live.
__attribute__((noinline)) void CaptureAndWalk(TWalks& walks) {
  CONTEXT context;
  RtlCaptureContext(&context);
  // The committed stack runs from the pages around Rsp up to the thread's first frame.
  MEMORY_BASIC_INFORMATION region = {};
  ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(context.Rsp), &region, sizeof region), 0u);
  const uint64_t stackBase = reinterpret_cast<uint64_t>(region.BaseAddress) + region.RegionSize;
  std::vector<uint8_t> copy(stackBase - context.Rsp);
  std::memcpy(copy.data(), reinterpret_cast<const void*>(context.Rsp), copy.size());

  TX64Registers start;
  start.Rip = context.Rip;
  const DWORD64* gpr = &context.Rax;  // RAX to R15 lie in the order of unwind codes
  for (unsigned r = 0; r < 16; ++r) start.Gpr[r] = gpr[r];
  const std::vector<TLoadedModule>& modules = *gModules;
  auto lookup = [&modules](uint64_t address) {
    for (const TLoadedModule& m : modules)
      if (address - m.Base < m.Size) return TX64CodeModule{m.Base, m.Unwind.get()};
    return TX64CodeModule{};
  };
  walks.Ours.reserve(kMaxFrames);
  WalkX64Stack(start, TStackCopy{context.Rsp, copy}, lookup, kMaxFrames, walks.Ours);

  CONTEXT system = context;
  while (walks.System.size() < kMaxFrames && system.Rip != 0 && system.Rsp < stackBase) {
    walks.System.push_back(system.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(system.Rip, &imageBase, nullptr);
    if (!function) {
      system.Rip = *reinterpret_cast<const DWORD64*>(system.Rsp);
      system.Rsp += 8;
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, system.Rip, function, &system, &handlerData, &establisher,
                     nullptr);
  }
}

volatile int gSink = 0;

// Each does something after its call, so that no call becomes a jump.
__attribute__((noinline)) void Level3(TWalks& walks) {
  CaptureAndWalk(walks);
  gSink = gSink + 3;
}
__attribute__((noinline)) void Level2(TWalks& walks) {
  Level3(walks);
  gSink = gSink + 2;
}
__attribute__((noinline)) void Level1(TWalks& walks) {
  Level2(walks);
  gSink = gSink + 1;
}

// The start of the function a return address (or, for frames[0], the sampled Rip) lies in.
uint64_t FunctionStartOf(uint64_t address) {
  DWORD64 imageBase = 0;
  PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(address, &imageBase, nullptr);
  return function ? imageBase + function->BeginAddress : 0;
}

// Both walks side by side, for the failure messages.
std::string Listing(const TWalks& walks) {
  std::string text = "frame, ours, the system's:\n";
  char line[64];
  for (size_t i = 0; i < std::max(walks.Ours.size(), walks.System.size()); ++i) {
    std::snprintf(line, sizeof line, "%2zu %016llx %016llx\n", i,
                  i < walks.Ours.size() ? static_cast<unsigned long long>(walks.Ours[i]) : 0ull,
                  i < walks.System.size() ? static_cast<unsigned long long>(walks.System[i]) : 0ull);
    text += line;
  }
  return text;
}

TEST(StackWalkX64Win32, AgreesWithTheSystemUnwinderOnThisThread) {
  std::vector<TLoadedModule> modules = LoadedModules();
  ASSERT_FALSE(modules.empty());
  gModules = &modules;
  TWalks walks;
  Level1(walks);
  gModules = nullptr;

  SCOPED_TRACE(Listing(walks));
  ASSERT_GE(walks.Ours.size(), 5u);
  ASSERT_LE(walks.Ours.size(), walks.System.size());
  for (size_t i = 0; i < walks.Ours.size(); ++i)
    EXPECT_EQ(walks.Ours[i], walks.System[i]) << "frame " << i;
  // The walk may stop early only at a return address in no module, which the system's
  // passes as a leaf.
  if (walks.Ours.size() < walks.System.size()) {
    for (const TLoadedModule& m : modules)
      EXPECT_FALSE(walks.Ours.back() - 1 - m.Base < m.Size) << "stopped at frame " << walks.Ours.size() - 1;
  }

  const uint64_t expected[] = {reinterpret_cast<uint64_t>(&CaptureAndWalk), reinterpret_cast<uint64_t>(&Level3),
                               reinterpret_cast<uint64_t>(&Level2), reinterpret_cast<uint64_t>(&Level1)};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(FunctionStartOf(i == 0 ? walks.Ours[i] : walks.Ours[i] - 1), expected[i]) << "frame " << i;
}

}  // namespace
