// Resolving addresses of a debuggee through the debug information of its executable and DLLs,
// over real Delphi builds.
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "engine/DebuggeeModules.h"
#include "foundation/DiagLog.h"
#include "foundation/Streams.h"

namespace {

constexpr uint32_t kExeBase = 0x00400000;
constexpr uint32_t kDllBase = 0x10000000;

// Delphi 7 application with its MAP; a Delphi 7 package with its JDBG; an executable without
// any debug information, loaded as a DLL.
struct TRealDebuggee {
  TDebuggeeModules modules{RealFixturesDir() + "delphi7-vcl-app/Project1.exe"};
  TRealDebuggee() {
    modules.SetImageBase(kExeBase);
    modules.AddDLL(RealFixturesDir() + "delphi7-package/dbxoodbc70.bpl", kDllBase, 89600);
    modules.AddDLL(RealFixturesDir() + "no-debug-info/bdc1.exe", 0x20000000, 503196);
  }
  TAddrLocationInfo Resolve(uint32_t address) {
    TAddrLocationInfo location;
    modules.Resolve(address, location);
    return location;
  }
};

TEST(DebuggeeModules, AddressesResolveInTheModuleThatHoldsThem) {
  REQUIRE_REAL_FIXTURES();
  TRealDebuggee debuggee;
  // Unit1.pas line 193 starts at 0001:000823D9 in the application's MAP.
  TAddrLocationInfo exe = debuggee.Resolve(kExeBase + 4096 + 0x823D9);
  EXPECT_EQ(exe.Module, "Project1.exe");
  EXPECT_EQ(exe.Unit, "Unit1");
  EXPECT_EQ(exe.Source, "Unit1.pas");
  EXPECT_EQ(exe.Line, 193);

  TAddrLocationInfo dll = debuggee.Resolve(kDllBase + 4096 + 0x300);
  EXPECT_EQ(dll.Module, "dbxoodbc70.bpl");
  EXPECT_NE(dll.Unit, "???");
  EXPECT_NE(dll.Line, 0);
  EXPECT_EQ(debuggee.modules.DLLAt(0).InfoCreated, true);
  EXPECT_EQ(debuggee.modules.DLLAt(1).InfoCreated, false) << "created on first use only";
}

TEST(DebuggeeModules, UnknownPlacesKeepWhatIsKnown) {
  REQUIRE_REAL_FIXTURES();
  TRealDebuggee debuggee;
  // A DLL without debug information keeps its name as the module.
  TAddrLocationInfo noInfo = debuggee.Resolve(0x20000000 + 4096 + 0x10);
  EXPECT_EQ(noInfo, (TAddrLocationInfo{"bdc1.exe", "???", "???", "???", 0}));
  // Past the DLL's file size, though inside its image: the executable's information answers,
  // and finds no unit there.
  TAddrLocationInfo pastFile = debuggee.Resolve(kDllBase + 89600);
  EXPECT_EQ(pastFile, (TAddrLocationInfo{"???", "???", "???", "???", 0}));
}

TEST(DebuggeeModules, EachLoadOfADllIsItsOwnRecord) {
  TDebuggeeModules modules("/nonexistent/App.exe");
  modules.SetImageBase(kExeBase);
  auto module = [&](TCodeAddress address, const int* epoch) {
    TAddrLocationInfo location;
    if (epoch != nullptr)
      modules.Resolve(address, *epoch, location);
    else
      modules.Resolve(address, location);
    return location.Module;
  };
  const TCodeAddress inside = kDllBase + 0x2000;
  modules.AddDLL("C:\\A.dll", kDllBase, 0x10000);
  EXPECT_EQ(modules.Epoch(), 0);
  modules.RemoveDLL(0x7000000);  // nothing loaded there: the epoch goes on
  EXPECT_EQ(modules.Epoch(), 0);
  modules.RemoveDLL(kDllBase);
  modules.AddDLL("C:\\B.dll", kDllBase, 0x4000);
  modules.RemoveDLL(kDllBase);
  EXPECT_EQ(modules.Epoch(), 2);
  EXPECT_EQ(modules.DLLCount(), 2);
  EXPECT_EQ(modules.DLLAt(0).UnloadedIn, 1);
  EXPECT_EQ(modules.DLLAt(1).LoadedIn, 1);

  const int epochs[] = {0, 1, 2};
  EXPECT_EQ(module(inside, &epochs[0]), "A.dll");
  EXPECT_EQ(module(inside, &epochs[1]), "B.dll");
  EXPECT_EQ(module(inside, &epochs[2]), "???") << "nothing was loaded there";
  EXPECT_EQ(module(kDllBase + 0x8000, &epochs[1]), "???") << "past B.dll";
  // Without an epoch (callers, the live monitor) the latest load that held the address.
  EXPECT_EQ(module(inside, nullptr), "B.dll");
  EXPECT_EQ(module(kDllBase + 0x8000, nullptr), "A.dll");
}

TEST(DebuggeeModules, UnreadableDebugInformationGivesUnknownsNotAnError) {
  TTempDir dir;
  WriteFileBytes(dir.File("Broken.exe"), std::vector<uint8_t>{'n', 'o', 't', ' ', 'P', 'E'});
  TDebuggeeModules modules(dir.File("Broken.exe"));
  modules.SetImageBase(kExeBase);
  TAddrLocationInfo location;
  std::string logged;
  TDiagLogSink previous = SetDiagLogSink([&](std::string_view line) { logged += line; });
  EXPECT_NO_THROW(modules.Resolve(kExeBase + 4096, location));
  SetDiagLogSink(previous);
  EXPECT_NE(logged.find("Broken.exe\" not read: This is not a PE format"), std::string::npos) << logged;
  EXPECT_EQ(location, (TAddrLocationInfo{"???", "???", "???", "???", 0}));
  std::vector<uint32_t> starts, ends;
  modules.UnitRanges(starts, ends);
  EXPECT_TRUE(starts.empty());
}

TEST(DebuggeeModules, ResolvesWhileTheLoopAddsDllsAndReleasesTheInformation) {
  // The monitor's threads resolve during a run; the loop adds DLLs and may free the
  // executable's information meanwhile.
  REQUIRE_REAL_FIXTURES();
  TRealDebuggee debuggee;
  std::thread monitor([&] {
    for (int i = 0; i < 200; ++i) EXPECT_EQ(debuggee.Resolve(kExeBase + 4096 + 0x823D9).Line, 193);
  });
  for (int i = 0; i < 200; ++i) {
    debuggee.modules.AddDLL("C:\\Windows\\system32\\dll" + std::to_string(i) + ".dll", 0x30000000 + i * 0x10000, 0x1000);
    if (i % 50 == 0) debuggee.modules.ReleaseDebugInfo();
  }
  monitor.join();
  EXPECT_EQ(debuggee.modules.DLLCount(), 202);
  EXPECT_EQ(debuggee.modules.DLLAt(201).FileName, "dll199.dll");
}

}  // namespace
