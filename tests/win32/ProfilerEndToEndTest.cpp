// Whole profiling runs of real Windows programs under the debugger.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>

#include "engine/DebugProcess.h"
#include "engine/Profiler.h"
#include "results/CallTree.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "foundation/Win32Text.h"
#include "ProcessRunner.h"
#include "TestSupport.h"

namespace {

std::string ProgramPath(const char* name) { return FromWide(TestProgramDir()) + name; }

// Samples per "Unit.Proc", of the given module only, or of all when module is empty. Runs
// sampled from process creation also count the loader's time in the system's modules, which
// on a slow machine (an emulated one) can outweigh the program's own work.
std::map<std::string, int> SamplesByProcedure(const TProfiler& profiler, const std::string& module = "") {
  std::map<std::string, int> samples;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    if (!module.empty() && info.LocationInfo.Module != module) continue;
    samples[info.LocationInfo.Unit + "." + info.LocationInfo.Proc] += info.HitCount;
  }
  return samples;
}

// Set by the runner of the emulated test machine (scripts/wine-run).
bool RunsEmulated() { return GetEnvironmentVariableA("TARVIX_IN_VM", nullptr, 0) > 0; }

// Where a caller of the results lies; null when the results do not hold it.
const TAddrLocationInfo* CallerLocation(const TProfiler& profiler, const TSamplingStat& caller) {
  int index = profiler.CallersLocationInfo.IndexOf(profiler.AddressKey(profiler.AddressOf(caller.Value)));
  return index >= 0 ? profiler.CallersLocationInfo.Objects(index) : nullptr;
}

int Total(const std::map<std::string, int>& samples) {
  int total = 0;
  for (const auto& [name, count] : samples) total += count;
  return total;
}

TEST(ProfilerEndToEnd, TheDemoSpendsMostOfItsTimeInItsHotSpot) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Demo.exe");
  // Under software emulation a sample costs milliseconds, and fewer come when the machine is
  // busy besides: a longer run keeps enough of them.
  profiler.Parameters = RunsEmulated() ? "6" : "2";
  profiler.Frequency = 1000;
  profiler.StartDelay = -1;
  profiler.Start();
  ASSERT_EQ(profiler.StartError, "");
  EXPECT_TRUE(profiler.HasMAP);

  // The demo is built to spend 60% of the time of its own units in CrunchNumbers. The C
  // runtime's units of Demo.exe are left out: on a slow machine start-up takes its time.
  std::map<std::string, int> samples;
  for (const auto& [name, count] : SamplesByProcedure(profiler, "Demo.exe"))
    for (const char* unit : {"HotSpot.", "Worker.", "Report.", "Demo."})
      if (name.rfind(unit, 0) == 0) samples[name] = count;
  ASSERT_GT(Total(samples), 50);
  auto leader = std::max_element(samples.begin(), samples.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  // Under software emulation (the test machine of kernels without 32-bit support) time is
  // not the CPU's: memory access costs far more there than arithmetic, and the shares move.
  if (!RunsEmulated()) {
    EXPECT_EQ(leader->first, "HotSpot.CrunchNumbers");
    double share = 100.0 * samples["HotSpot.CrunchNumbers"] / Total(samples);
    EXPECT_NEAR(share, 60.0, 10.0);
  }
  EXPECT_GT(samples["HotSpot.CrunchNumbers"], 20);

  // Its known caller: ProcessBlock calls CrunchNumbers.
  bool calledFromProcessBlock = false;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    if (info.LocationInfo.Proc != "CrunchNumbers") continue;
    for (const TSamplingStat& caller : info.Callers) {
      const TAddrLocationInfo* location = CallerLocation(profiler, caller);
      if (location && location->Proc == "ProcessBlock") calledFromProcessBlock = true;
    }
  }
  EXPECT_TRUE(calledFromProcessBlock);
}

// Whole stacks: the hot spot's samples carry the path from main down to it, below the C
// runtime's start-up frames.
TEST(ProfilerEndToEnd, TheHotSpotsStackLeadsFromMain) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Demo.exe");
  profiler.Parameters = RunsEmulated() ? "6" : "2";
  profiler.StartDelay = -1;
  profiler.StackDepth = TRunSettings::kDefaultStackDepth;
  profiler.Start();
  ASSERT_EQ(profiler.StartError, "");
  const TCallStacks& stacks = profiler.CallStacks;
  ASSERT_EQ(stacks.Samples.size(), static_cast<size_t>(profiler.TotalProfilingSamples));
  EXPECT_EQ(stacks.Inconsistency(), std::nullopt);
  int hot = 0, fromMain = 0;
  std::vector<uint32_t> frames;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    stacks.StackOf(sample.Node, frames);
    if (StackFrameName(stacks.Frames[frames[0]], false) != "HotSpot.CrunchNumbers") continue;
    ++hot;
    if (frames.size() >= 3 && StackFrameName(stacks.Frames[frames[1]], false) == "Worker.ProcessBlock" &&
        StackFrameName(stacks.Frames[frames[2]], false) == "Demo.main")
      ++fromMain;
  }
  ASSERT_GT(hot, 20);
  EXPECT_GE(fromMain, hot * 95 / 100) << fromMain << " of " << hot;
  // The collapsed stacks say the same, for flame-graph tools.
  std::string collapsed = CollapsedStacks(stacks, {});
  EXPECT_NE(collapsed.find(";Demo.main;Worker.ProcessBlock;HotSpot.CrunchNumbers "), std::string::npos) << collapsed;
}

// All Threads: each worker's samples under its own thread, named as the program named it;
// the main thread, blocked in its wait, is marked waiting.
TEST(ProfilerEndToEnd, AllThreadsSamplesEachThreadUnderItsName) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Workers.exe");
  profiler.StartDelay = -1;
  profiler.AllThreads = true;
  profiler.StackDepth = TRunSettings::kDefaultStackDepth;
  profiler.Start();
  ASSERT_EQ(profiler.StartError, "");
  const TCallStacks& stacks = profiler.CallStacks;
  std::map<std::string, int> byThread, waitingByThread;
  std::map<std::string, std::map<std::string, int>> procedures;
  std::vector<uint32_t> frames;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    const std::string thread = stacks.Threads[sample.Thread].Name;
    ++byThread[thread];
    if (sample.Flags & TCallStacks::kWaiting) ++waitingByThread[thread];
    stacks.StackOf(sample.Node, frames);
    for (uint32_t frame : frames) ++procedures[thread][StackFrameName(stacks.Frames[frame], false)];
  }
  const int all = static_cast<int>(stacks.Samples.size());
  std::string seen;
  for (const auto& [name, count] : byThread) seen += "\"" + name + "\": " + std::to_string(count) + " (" + std::to_string(waitingByThread[name]) + " waiting) ";
  SCOPED_TRACE(seen);
  ASSERT_GT(all, RunsEmulated() ? 30 : 100);
  // Of the samples of running threads: the main thread also runs before and after the
  // workers, and is sampled waiting while they work.
  int running = all;
  for (const auto& [name, count] : waitingByThread) running -= count;
  // Under software emulation the loader's work in the main thread outweighs the workers'.
  const int share = RunsEmulated() ? running / 10 : running / 4;
  EXPECT_GE(byThread["First worker"] - waitingByThread["First worker"], share) << "of " << running;
  EXPECT_GE(byThread["Second worker"] - waitingByThread["Second worker"], share) << "of " << running;
  // Each worker's samples are its own: its procedure in most of them (the others are its
  // start and end in the system's code), the other worker's in none.
  EXPECT_GT(procedures["First worker"]["Workers.FirstWorker"], byThread["First worker"] / 2);
  EXPECT_GT(procedures["Second worker"]["Workers.SecondWorker"], byThread["Second worker"] / 2);
  EXPECT_EQ(procedures["First worker"]["Workers.SecondWorker"], 0);
  EXPECT_EQ(procedures["Second worker"]["Workers.FirstWorker"], 0);
  EXPECT_GT(byThread["Main"], 0);
  EXPECT_GE(waitingByThread["Main"], byThread["Main"] / 2) << "of " << byThread["Main"];
  // Two busy workers on a machine of few cores are not always scheduled between two ticks.
  EXPECT_LE(waitingByThread["First worker"], byThread["First worker"] / 2) << "of " << byThread["First worker"];
  EXPECT_LE(waitingByThread["Second worker"], byThread["Second worker"] / 2) << "of " << byThread["Second worker"];
}

TEST(ProfilerEndToEnd, DebugStringsPauseAndResumeSampling) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Phases.exe");
  profiler.StartDelay = -1;
  profiler.Start();
  std::map<std::string, int> samples = SamplesByProcedure(profiler, "Phases.exe");
  EXPECT_EQ(samples["Phases.HiddenPhase"], 0) << "sampled under \"sampling off\"";
  EXPECT_GT(samples["Phases.ShownPhase"], 30);
}

TEST(ProfilerEndToEnd, EachBreakpointTakesOneSample) {
  // One timer sample a second at most: the three breakpoints make the rest.
  TProfiler profiler;
  profiler.FileName = ProgramPath("Phases.exe");
  profiler.Frequency = 1;
  profiler.StartDelay = -1;
  profiler.Start();
  EXPECT_GE(profiler.TotalProfilingSamples, 3);
  // The timer's share grows with the run's length, which a slow machine stretches.
  EXPECT_LE(profiler.TotalProfilingSamples, 3 + 60);
  EXPECT_LE(SamplesByProcedure(profiler, "Phases.exe")["Phases.main"], 3 + 3);
}

TEST(ProfilerEndToEnd, MonteCarloSamplesEachWorkingThread) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Workers.exe");
  profiler.MonteCarlo = true;
  profiler.StartDelay = -1;
  profiler.Start();
  std::map<std::string, int> samples = SamplesByProcedure(profiler, "Workers.exe");
  int total = Total(samples);
  EXPECT_GT(samples["Workers.FirstWorker"], total / 5);
  EXPECT_GT(samples["Workers.SecondWorker"], total / 5);
}

TEST(ProfilerEndToEnd, TheThreadCommandMovesSamplesToThatThread) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Workers.exe");
  profiler.Parameters = "select";
  profiler.StartDelay = -1;
  profiler.Start();
  std::map<std::string, int> samples = SamplesByProcedure(profiler);
  EXPECT_EQ(samples["Workers.FirstWorker"], 0) << "only the main thread, then the selected one";
  EXPECT_GT(samples["Workers.SecondWorker"], 30);
}

// Milliseconds from Start to the moments sampling started and stopped, and to the run's end.
struct TRunTimes {
  DWORD Started = 0, Stopped = 0, Ended = 0;
};

TRunTimes TimedRun(TProfiler& profiler) {
  TRunTimes times;
  DWORD start = GetTickCount();
  profiler.OnSamplingStarted = [&](TProfiler&) { times.Started = GetTickCount() - start; };
  profiler.OnSamplingStopped = [&](TProfiler&) { times.Stopped = GetTickCount() - start; };
  profiler.Start();
  times.Ended = GetTickCount() - start;
  return times;
}

// Programs that never end on their own: with AutoTerminate the run closes or kills them once
// the collection time is over. Sampling waits long enough for even a slow machine to have
// started the program, which shows that "after:N" waits.
struct TEndlessProgram {
  const char* Name;
  const char* Parameters;
  const char* BusyProcedure;
};

class AutoTerminate : public testing::TestWithParam<TEndlessProgram> {};

TEST_P(AutoTerminate, EndsTheRunAfterCollecting) {
  TProfiler profiler;
  profiler.FileName = ProgramPath(GetParam().Name);
  profiler.Parameters = GetParam().Parameters;
  profiler.StartDelay = 10;
  profiler.CollectLength = 2;
  profiler.AutoTerminate = true;
  TRunTimes times = TimedRun(profiler);
  EXPECT_EQ(profiler.StartError, "");
  EXPECT_GE(times.Started, 10000u);
  EXPECT_GE(times.Stopped, 12000u);
  EXPECT_LT(times.Ended, 120000u);
  EXPECT_EQ(profiler.Debug(), nullptr);
  // Every debug event of the ended program was continued (the run's loop is this thread's):
  // one left over keeps the program, its executable locked, until Tarvix exits.
  DEBUG_EVENT left{};
  EXPECT_FALSE(WaitForDebugEvent(&left, 0)) << "debug event " << left.dwDebugEventCode << " was left";
  std::map<std::string, int> samples = SamplesByProcedure(profiler);
  EXPECT_GT(samples[GetParam().BusyProcedure], 10) << "not running when sampled";
}

INSTANTIATE_TEST_SUITE_P(Programs, AutoTerminate,
                         testing::Values(TEndlessProgram{"Forever.exe", "", "Forever.SpinForever"},
                                         TEndlessProgram{"Window.exe", "", "Window.ComputeBetweenMessages"},
                                         TEndlessProgram{"Window.exe", "stubborn", "Window.ComputeBetweenMessages"}),
                         [](const testing::TestParamInfo<TEndlessProgram>& info) {
                           return std::string(info.param.Name).substr(0, std::string(info.param.Name).find('.')) +
                                  (info.param.Parameters[0] ? "_stubborn" : "");
                         });

TEST(ProfilerEndToEnd, CollectingEndsSamplingWhileTheProgramGoesOn) {
  // The demo works for 5 seconds; one second is collected from its creation. The program's
  // start and the debug loop's period (100 ms) both move the stop, so the end is asked to come
  // well after it.
  TProfiler profiler;
  profiler.FileName = ProgramPath("Demo.exe");
  profiler.Parameters = "5";
  profiler.StartDelay = -1;
  profiler.CollectLength = 1;
  TRunTimes times = TimedRun(profiler);
  EXPECT_GT(profiler.TotalProfilingSamples, 0);
  EXPECT_GE(times.Stopped, 1000u);
  EXPECT_GT(times.Ended, times.Stopped + 3000) << "the program did not go on to its end";
}

TEST(ProfilerEndToEnd, SamplesInADllResolveThroughTheDllsOwnMap) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("LibUser.exe");
  profiler.StartDelay = -1;
  profiler.Start();
  int inHotLoop = 0;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TAddrLocationInfo& location = profiler.ProfilingInfo[i]->LocationInfo;
    if (location.Proc != "HotLoop") continue;
    EXPECT_EQ(location.Module, "HotLib.dll");
    EXPECT_EQ(location.Unit, "HotLib");
    EXPECT_EQ(location.Source, "HotLib.c");
    inHotLoop += profiler.ProfilingInfo[i]->HitCount;
  }
  EXPECT_GT(inHotLoop, 30);
}

// Samples in the system while TApplication.Idle waits there, of the given unit or of any.
int SamplesCalledFromIdle(const TProfiler& profiler, const std::string& unit = "") {
  int count = 0;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    if (info.LocationInfo.Unit != "???") continue;
    for (const TSamplingStat& caller : info.Callers) {
      const TAddrLocationInfo* location = CallerLocation(profiler, caller);
      if (location && location->Proc == "TApplication.Idle" && (unit.empty() || location->Unit == unit))
        count += caller.Count;
    }
  }
  return count;
}

// The idle test program, its idle loop in a unit named as Delphi 7 or as later versions name
// the VCL's Forms; Busy is the real work.
struct TIdleProgram {
  const char* Name;
  const char* IdleUnit;
};

class IdleFilter : public testing::TestWithParam<TIdleProgram> {};

TEST_P(IdleFilter, DropsSamplesTakenWhileTheApplicationIdles) {
  TProfiler unfiltered;
  unfiltered.FileName = ProgramPath(GetParam().Name);
  unfiltered.StartDelay = -1;
  unfiltered.Start();
  EXPECT_GT(SamplesCalledFromIdle(unfiltered, GetParam().IdleUnit), 10)
      << "the test program does not idle in the system from " << GetParam().IdleUnit;

  TProfiler filtered;
  filtered.FileName = ProgramPath(GetParam().Name);
  filtered.StartDelay = -1;
  filtered.IgnoreApplicationIdle = true;
  filtered.Start();
  EXPECT_EQ(SamplesCalledFromIdle(filtered), 0);
  std::map<std::string, int> samples = SamplesByProcedure(filtered);
  EXPECT_GT(samples["IdleApp.Busy"], 30);
  EXPECT_EQ(filtered.TotalProfilingSamples, Total(samples)) << "the total kept the dropped samples";
}

INSTANTIATE_TEST_SUITE_P(Programs, IdleFilter,
                         testing::Values(TIdleProgram{"IdleApp.exe", "Forms"},
                                         TIdleProgram{"VclIdleApp.exe", "Vcl.Forms"}),
                         [](const testing::TestParamInfo<TIdleProgram>& info) {
                           std::string name = info.param.Name;
                           return name.substr(0, name.find('.'));
                         });

// Samples that the program's MAP places: in its own units, or called from them.
int SamplesPlacedInTheProgram(const TProfiler& profiler) {
  int count = 0;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    if (info.LocationInfo.Unit != "???") {
      count += info.HitCount;
      continue;
    }
    for (const TSamplingStat& caller : info.Callers) {
      const TAddrLocationInfo* location = CallerLocation(profiler, caller);
      if (location && location->Unit != "???") count += caller.Count;
    }
  }
  return count;
}

bool Is64BitBuild() { return NativeAddressWidth() == TAddressWidth::Bits64; }

TEST(ProfilerEndToEnd, TheRealDelphi7VclApplicationIsProfiledAndClosed) {
  REQUIRE_REAL_FIXTURES();
  if (Is64BitBuild()) GTEST_SKIP() << "a 32-bit program: the 32-bit build profiles it";
  // The VCL application, sampled for three seconds once it has surely started, then closed:
  // once as it is, once with the idle filter on. Whether it still paints its form or already
  // idles in WaitMessage (called from TApplication.Idle) at that time varies under emulation,
  // so only the filtered run is asked about idle samples; IdleApp shows the filter at work.
  // Under emulation the idle thread is often sampled inside Wine's Unix side, on a stack that
  // holds no return address of the program: there its samples need not be placed at all.
  auto profile = [](bool ignoreIdle, TProfiler& profiler) {
    profiler.FileName = RealFixturesDir() + "delphi7-vcl-app/Project1.exe";
    profiler.StartDelay = 15;
    profiler.CollectLength = 3;
    profiler.AutoTerminate = true;
    profiler.IgnoreApplicationIdle = ignoreIdle;
    TRunTimes times = TimedRun(profiler);
    EXPECT_EQ(profiler.StartError, "");
    EXPECT_TRUE(profiler.HasMAP);
    EXPECT_EQ(profiler.Debug(), nullptr);
    EXPECT_LT(times.Ended, 120000u) << "the run did not end";
  };
  TProfiler unfiltered;
  profile(false, unfiltered);
  if (!RunsEmulated()) {
    EXPECT_GT(SamplesPlacedInTheProgram(unfiltered), 10)
        << "its samples were not placed in its units, in " << unfiltered.TotalProfilingSamples << " samples";
  }

  TProfiler filtered;
  profile(true, filtered);
  EXPECT_EQ(SamplesCalledFromIdle(filtered), 0);
  EXPECT_EQ(filtered.TotalProfilingSamples, Total(SamplesByProcedure(filtered)));
}

TEST(ProfilerEndToEnd, AProgramOfTheOtherWidthIsRefusedNamingTheTarvixToUse) {
  REQUIRE_REAL_FIXTURES();
  TProfiler profiler;
  profiler.FileName = RealFixturesDir() + (Is64BitBuild() ? "delphi7-vcl-app/Project1.exe"
                                                          : "delphi-tokyo-win64-console/hello.exe");
  profiler.StartDelay = -1;
  profiler.Start();
  const char* expected = Is64BitBuild() ? "is a 32-bit program: profile it with the 32-bit Tarvix"
                                        : "is a 64-bit program: profile it with the 64-bit Tarvix";
  EXPECT_NE(profiler.StartError.find(expected), std::string::npos) << profiler.StartError;
  EXPECT_EQ(profiler.TotalProfilingSamples, 0);
  EXPECT_EQ(profiler.Debug(), nullptr);
}

// Real 64-bit Delphi programs (image base 0x400000, MAP and TD32), run from start to end:
// they print one line and exit at once, so the run is short; it must end, and whatever was
// sampled in the program must resolve through its debug information.
TEST(ProfilerEndToEnd, TheReal64BitDelphiProgramsAreProfiledFromStartToEnd) {
  REQUIRE_REAL_FIXTURES();
  if (!Is64BitBuild()) GTEST_SKIP() << "64-bit programs: the 64-bit build profiles them";
  for (const char* name : {"hello", "two_units"}) {
    TProfiler profiler;
    profiler.FileName = RealFixturesDir() + "delphi-tokyo-win64-console/" + name + ".exe";
    profiler.StartDelay = -1;
    profiler.Start();
    EXPECT_EQ(profiler.StartError, "") << name;
    EXPECT_EQ(profiler.Debug(), nullptr) << name << ": the run did not end";
    EXPECT_TRUE(profiler.HasMAP || profiler.HasTD32) << name;
    EXPECT_EQ(profiler.AddressWidth, TAddressWidth::Bits64);
    int inProgram = 0;
    for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
      const TAddrLocationInfo& location = profiler.ProfilingInfo[i]->LocationInfo;
      if (location.Module != std::string(name) + ".exe") continue;
      inProgram += profiler.ProfilingInfo[i]->HitCount;
      EXPECT_NE(location.Unit, "???") << name << ": a sample in the program outside its units";
    }
    EXPECT_EQ(profiler.TotalProfilingSamples, Total(SamplesByProcedure(profiler))) << name;
    std::printf("%s: %d samples, %d in the program\n", name, profiler.TotalProfilingSamples, inProgram);
  }
}

TEST(ProfilerEndToEnd, ResultsSayHowTheProgramEnded) {
  using TKind = TProgramEnd::TKind;
  const struct {
    const char* parameters;
    TKind kind;
    uint32_t code;      // exit code, or exception code of a crash
    const char* place;  // where a crash happened
  } cases[] = {
      {"exit 0", TKind::Exited, 0, ""},
      {"exit 7", TKind::Exited, 7, ""},
      {"crash", TKind::Crashed, 0xC0000005, "Ending.CrashHere"},
  };
  for (const auto& c : cases) {
    TProfiler profiler;
    profiler.FileName = ProgramPath("Ending.exe");
    profiler.Parameters = c.parameters;
    profiler.Start();
    const TProgramEnd& end = profiler.ProgramEnd;
    EXPECT_EQ(end.Kind, c.kind) << c.parameters << ": " << DescribeProgramEnd(end);
    if (c.kind == TKind::Crashed) {
      EXPECT_EQ(end.ExceptionCode, c.code) << c.parameters << ": " << DescribeProgramEnd(end);
      EXPECT_EQ(end.ExceptionLocation.rfind(c.place, 0), 0u) << c.parameters << ": " << DescribeProgramEnd(end);
    } else {
      EXPECT_EQ(end.ExitCode, c.code) << c.parameters;
    }
  }
}

TEST(ProfilerEndToEnd, AProgramThatCannotStartGivesEmptyResultsAndAReason) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("NoSuchProgram.exe");
  profiler.Start();
  EXPECT_NE(profiler.StartError, "");
  EXPECT_EQ(profiler.TotalProfilingSamples, 0);
  EXPECT_EQ(profiler.ProfilingInfo.Count(), 0);
}

// The system's message for a file that is no program ("Bad EXE format for %1.") names it.
TEST(ProfilerEndToEnd, AFileThatIsNoProgramIsRefusedNamingIt) {
  TTempDir dir;
  std::string file = dir.File("NoProgram.exe");
  WriteFileBytes(file, std::vector<uint8_t>(64, 'x'));
  TProfiler profiler;
  profiler.FileName = file;
  profiler.Start();
  EXPECT_NE(profiler.StartError.find("\"" + file + "\""), std::string::npos) << profiler.StartError;
  EXPECT_EQ(profiler.StartError.find("%1"), std::string::npos) << profiler.StartError;
}

}  // namespace

namespace {

// A program already running, attached to with every thread sampled: its main thread is found
// and named, the samples resolve through its MAP, and at the window's end it is let go,
// still running.
TEST(ProfilerEndToEnd, AnAttachedProgramIsSampledAndLeftRunning) {
  TRunningProcess forever(L"\"" + TestProgramDir() + L"Forever.exe\"");
  ASSERT_TRUE(forever.Started());
  Sleep(500);
  TProfiler profiler;
  profiler.AttachProcessId = forever.Id();
  profiler.StartDelay = -1;
  // Under software emulation a second gives a few dozen samples across all the threads: too
  // few to find the main thread's hot spot.
  profiler.CollectLength = RunsEmulated() ? 8 : 1;
  profiler.AllThreads = true;
  profiler.StackDepth = TRunSettings::kDefaultStackDepth;
  profiler.Start();
  ASSERT_EQ(profiler.StartError, "");
  EXPECT_EQ(ExtractFileName(profiler.FileName), "Forever.exe");
  EXPECT_EQ(profiler.ProgramEnd.Kind, TProgramEnd::TKind::Unknown) << "it did not end";

  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, forever.Id());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program runs on";
  CloseHandle(process);

  int mainInSpin = 0;
  std::vector<uint32_t> frames;
  for (const TCallStacks::TSample& sample : profiler.CallStacks.Samples) {
    if (profiler.CallStacks.Threads[sample.Thread].Name != "Main") continue;
    profiler.CallStacks.StackOf(sample.Node, frames);
    for (uint32_t frame : frames)
      if (StackFrameName(profiler.CallStacks.Frames[frame], false) == "Forever.SpinForever") ++mainInSpin;
  }
  EXPECT_GT(mainInSpin, RunsEmulated() ? 30 : 300) << profiler.CallStacks.Samples.size() << " samples";
  // Let go, it can be debugged again.
  EXPECT_TRUE(DebugActiveProcess(forever.Id())) << GetLastError();
  DebugActiveProcessStop(forever.Id());
}

}  // namespace
