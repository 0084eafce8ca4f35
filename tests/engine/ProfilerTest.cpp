// A profiling run over a scripted debuggee, timer and clocks: when sampling starts and stops,
// what the debug strings do, how samples are batched, and the results built at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "engine/Profiler.h"
#include "engine/ProfilingRun.h"
#include "foundation/Exceptions.h"
#include "ScriptedDebuggee.h"
#include "TestSupport.h"

namespace {

constexpr uint32_t kImageBase = 0x400000;
constexpr uint32_t kCode = kImageBase + 0x1000;  // offset 0 of the executable's code

// One profiler over a scripted run of `exePath` (no file: no debug information).
struct TRun {
  TScriptedPlatform* platform;
  TScriptedRun* debuggee;
  std::shared_ptr<TRunRecord> record;
  std::unique_ptr<TProfiler> profiler;
  std::vector<std::pair<std::string, float>> progress;

  explicit TRun(const std::string& exePath = "/nonexistent/App.exe", bool monteCarlo = false) {
    auto run = std::make_unique<TScriptedRun>(exePath, monteCarlo);
    debuggee = run.get();
    record = run->record;
    auto owned = std::make_unique<TScriptedPlatform>(std::move(run));
    platform = owned.get();
    profiler = std::make_unique<TProfiler>(std::move(owned));
    profiler->FileName = exePath;
    profiler->OnProgress = [this](TProfiler&, const std::string& status, float p) { progress.push_back({status, p}); };
    debuggee->threads.MakeStack(kStackCopyBytes);
  }
  // Script steps; `debuggee` is valid until Start returns.
  void Then(TScriptedRun::TStep step) { debuggee->Then(std::move(step)); }
  void ThenProcessCreated() {
    Then([](TScriptedRun& r) { r.ProcessCreated(); });
  }
  void ThenSamples(uint32_t eip, int count) {
    Then([this, eip, count](TScriptedRun&) {
      debuggee->threads.eip = eip;
      if (platform->timer) platform->timer->Fire(count);
    });
  }
  void ThenAdvance(double seconds) {
    Then([this, seconds](TScriptedRun&) { platform->Advance(seconds); });
  }
  void ThenDebugString(const std::string& text) {
    Then([text](TScriptedRun& r) { r.DebugString(text); });
  }
  int Samples() const { return profiler->TotalProfilingSamples; }
};

TEST(Profiler, TheTimerPeriodIsASecondDividedByTheFrequency) {
  const std::pair<int32_t, uint32_t> cases[] = {{1000, 1}, {10, 100}, {300, 3}, {0, 1000}, {5000, 1}};
  for (auto [frequency, period] : cases) {
    TRun run;
    run.profiler->Frequency = frequency;
    run.profiler->StartDelay = -1;
    run.ThenProcessCreated();
    run.Then([&](TScriptedRun&) { EXPECT_EQ(run.platform->timer->period, period) << frequency; });
    run.profiler->Start();
  }
}

TEST(Profiler, StartConditionsDecideWhenSamplesAreTaken) {
  // At process creation: samples before the first tick count.
  TRun immediate;
  immediate.profiler->StartDelay = -1;
  immediate.ThenProcessCreated();
  immediate.ThenSamples(kCode + 0x10, 3);
  immediate.profiler->Start();
  EXPECT_EQ(immediate.Samples(), 3);

  // After 2 seconds: waiting until then.
  TRun delayed;
  delayed.profiler->StartDelay = 2;
  delayed.ThenProcessCreated();
  delayed.ThenSamples(kCode + 0x10, 5);  // no timer yet
  delayed.ThenAdvance(2.5);
  delayed.ThenSamples(kCode + 0x10, 4);
  delayed.profiler->Start();
  EXPECT_EQ(delayed.Samples(), 4);
  EXPECT_EQ(delayed.progress.front().first, "Waiting...");
  EXPECT_EQ(delayed.progress.front().second, 0.f);

  // On command only: the timer runs from the first tick, samples only after "SAMPLING ON".
  TRun onCommand;
  onCommand.profiler->StartDelay = 0;
  onCommand.profiler->SetPaused(true);
  onCommand.ThenProcessCreated();
  onCommand.ThenSamples(kCode + 0x10, 5);
  onCommand.ThenDebugString("SAMPLING ON");
  onCommand.ThenSamples(kCode + 0x10, 2);
  onCommand.profiler->Start();
  EXPECT_EQ(onCommand.Samples(), 2);
  EXPECT_EQ(onCommand.progress[1].first, "Paused...");
}

TEST(Profiler, DebugStringCommandsIgnoreLetterCase) {
  TRun run;
  run.profiler->StartDelay = 0;
  run.ThenProcessCreated();
  run.ThenDebugString("sampling off");
  run.Then([&](TScriptedRun&) { EXPECT_TRUE(run.profiler->Paused()); });
  run.ThenDebugString("Sampling On");
  run.Then([&](TScriptedRun&) { EXPECT_FALSE(run.profiler->Paused()); });
  run.ThenDebugString("SAMPLING OFF please");  // more characters: ignored
  run.Then([&](TScriptedRun&) { EXPECT_FALSE(run.profiler->Paused()); });
  run.ThenDebugString("sampling thread 1234");
  run.ThenDebugString("SAMPLING THREAD main");  // not a number: back to the normal choice
  run.profiler->Start();
  EXPECT_EQ(run.record->openedThreads, std::vector<uint32_t>{1234});
}

TEST(Profiler, ACollectionWindowStopsSamplingOrEndsTheRun) {
  for (bool autoTerminate : {false, true}) {
    TRun run;
    run.profiler->StartDelay = -1;
    run.profiler->CollectLength = 2;
    run.profiler->AutoTerminate = autoTerminate;
    run.ThenProcessCreated();
    run.ThenSamples(kCode + 0x10, 3);
    run.ThenAdvance(0.4);
    run.ThenAdvance(0.4);
    run.ThenAdvance(1);  // 1.8 / 2: still collecting
    run.ThenSamples(kCode + 0x10, 2);
    run.ThenAdvance(1);  // 2.8 / 2 > 1 at the next tick
    run.ThenSamples(kCode + 0x10, 7);
    run.ThenAdvance(1);
    run.profiler->Start();
    EXPECT_EQ(run.Samples(), 5) << autoTerminate;
    // Started at process creation, the window starts then: 0 / 2 at once.
    EXPECT_EQ(run.progress[0], (std::pair<std::string, float>{"Sampling...", 0.0f}));
    auto completed = std::find_if(run.progress.begin(), run.progress.end(),
                                  [](const auto& p) { return p.first == "Completed."; });
    ASSERT_NE(completed, run.progress.end());
    ASSERT_NE(completed, run.progress.begin());
    EXPECT_NEAR((completed - 1)->second, 0.9f, 1e-4) << "the last tick before completion";
    // The run's own Stop terminates once more; with auto-termination the tick did first.
    EXPECT_EQ(run.record->terminateCalls, autoTerminate ? 2 : 1);
    // Only the run's closing status follows completion when auto-termination ended the run.
    EXPECT_EQ((completed + 1)->first == kRunEndedStatus, autoTerminate) << "auto-termination ends the run at completion";
    EXPECT_EQ(run.progress.back().first, kRunEndedStatus);
  }
}

TEST(Profiler, WithoutAWindowProgressStaysHalfway) {
  TRun run;
  run.profiler->StartDelay = 0;
  run.ThenProcessCreated();
  run.ThenAdvance(30);
  run.ThenAdvance(30);
  run.profiler->Start();
  ASSERT_GE(run.progress.size(), 2u);
  EXPECT_EQ(run.progress[run.progress.size() - 2], (std::pair<std::string, float>{"Sampling...", 0.5f}))
      << "the last tick";
}

// The program's end closes the run's progress with the final count, not the last tick's
// half-done "Sampling..." and the count before that tick's samples; a run that never
// started has no such close.
TEST(Profiler, TheRunsEndClosesItsProgressWithTheFinalCount) {
  TRun run;
  int countAtClose = -1;
  run.profiler->OnProgress = [&](TProfiler& p, const std::string& status, float progress) {
    run.progress.push_back({status, progress});
    countAtClose = p.TotalProfilingSamples;
  };
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.ThenAdvance(1);
  run.ThenSamples(kCode + 0x10, 4);
  run.profiler->Start();
  EXPECT_EQ(run.progress.back(), (std::pair<std::string, float>{kRunEndedStatus, 1.0f}));
  EXPECT_EQ(countAtClose, 4);

  TRun failed;
  failed.debuggee->FailCreation("The system cannot find the file specified.");
  failed.profiler->Start();
  for (const auto& [status, progress] : failed.progress) EXPECT_NE(status, kRunEndedStatus);
}

TEST(Profiler, SamplesAreBatchedBeyondTenThousandAndForTheMonitor) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.ThenSamples(kCode + 0x10, 10001);
  run.Then([&](TScriptedRun&) {
    // The tick before this step batched them.
    EXPECT_EQ(run.profiler->BatchedSamples(), 10001);
    EXPECT_EQ(run.profiler->RawSamples.Count(), 0);
    TSamplingStats top;
    TDateTime time;
    run.profiler->GetLatestBatchTop(2, top, time);
    EXPECT_EQ(top, (TSamplingStats{{static_cast<int32_t>(kCode + 0x10), 10001}, {0, 0}}));
    EXPECT_EQ(time, run.platform->now);
  });
  run.ThenSamples(kCode + 0x20, 5);
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 10006);

  // With the monitor on, the first tick makes a batch, and then one every refresh period.
  TRun monitored;
  monitored.profiler->StartDelay = -1;
  monitored.profiler->MonitorEnabled = true;
  monitored.profiler->MonitorRefresh = 1;
  monitored.ThenProcessCreated();
  monitored.ThenSamples(kCode + 0x10, 3);
  monitored.ThenAdvance(1.1);
  monitored.ThenSamples(kCode + 0x30, 2);
  monitored.ThenAdvance(0.5);  // not yet
  monitored.ThenAdvance(0.6);
  monitored.Then([&](TScriptedRun&) {
    TSamplingStats top;
    TDateTime time;
    monitored.profiler->GetLatestBatchTop(1, top, time);
    EXPECT_EQ(top, (TSamplingStats{{static_cast<int32_t>(kCode + 0x30), 2}}));
    EXPECT_EQ(monitored.profiler->BatchedSamples(), 5);
  });
  monitored.profiler->Start();
  EXPECT_EQ(monitored.Samples(), 5);
}

TEST(Profiler, TheCPUGateHoldsSamplesBelowItsThreshold) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.profiler->SystemCPUThreshold = 50;
  run.ThenProcessCreated();
  run.ThenSamples(kCode + 0x10, 4);  // nothing measured yet: 0 %
  run.Then([&](TScriptedRun&) {
    TScriptedClock& clock = *run.platform->cpuClock;
    clock.system.B += 1000 / 86400000.0;  // 250 ms on each of 4 processors, all busy
    clock.system.C += 0;
    run.platform->cpuClock->tick();
  });
  run.ThenSamples(kCode + 0x10, 6);
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 6);
}

// With both thresholds set, a busy system alone is not enough: the program must be busy too.
TEST(Profiler, WithBothCPUThresholdsEachMustBeReached) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.profiler->SystemCPUThreshold = 50;
  run.profiler->ProcessCPUThreshold = 50;
  const TOSHandle process = run.debuggee->ProcessInformation().Process;
  run.platform->cpuClock->processes[process] = {};
  const double quarterSecond = 250 / 86400000.0;
  run.ThenProcessCreated();
  run.Then([&](TScriptedRun&) {
    run.platform->cpuClock->system.B += 4 * quarterSecond;  // every processor busy
    run.platform->cpuClock->tick();
  });
  run.ThenSamples(kCode + 0x10, 4);  // the program itself idle: 0 %
  run.Then([&](TScriptedRun&) {
    run.platform->cpuClock->system.B += 4 * quarterSecond;
    run.platform->cpuClock->processes[process].C += 4 * quarterSecond;  // the program busy too
    run.platform->cpuClock->tick();
  });
  run.ThenSamples(kCode + 0x10, 6);
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 6);
}

TEST(Profiler, BreakpointsTakeOneSampleEachWhileSampling) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.Then([](TScriptedRun& r) { r.Breakpoint(); });
  run.Then([](TScriptedRun& r) { r.Breakpoint(); });
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 2);
}

TEST(Profiler, MonteCarloSamplesAThreadThatRanAndNeverABlockedOne) {
  TRun run("/nonexistent/App.exe", true);
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.ThenSamples(kCode + 0x10, 1);
  run.ThenSamples(kCode + 0x10, 5);  // the only thread has not run since: no sample
  run.ThenSamples(kCode + 0x14, 1);
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 2);
}

TEST(Profiler, AllThreadsStopsEveryThreadBeforeReadingAnyAndSamplesEach) {
  TRun run("/nonexistent/App.exe", true);
  run.profiler->AllThreads = true;
  run.profiler->StackDepth = 16;
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.Then([](TScriptedRun& r) {
    r.AddThread(201, reinterpret_cast<TOSHandle>(0x21));
    r.AddThread(202, reinterpret_cast<TOSHandle>(0x22));
  });
  run.ThenSamples(kCode + 0x10, 2);
  TScriptedThreads threads;  // as the run left them: the debuggee goes with the run
  run.Then([&threads](TScriptedRun& r) { threads = r.threads; });
  run.profiler->Start();
  EXPECT_EQ(run.Samples(), 6);
  EXPECT_EQ(threads.mostSuspendedAtARead, 3);
  EXPECT_EQ(threads.suspended, 6);
  EXPECT_EQ(threads.resumed, 6);
  ASSERT_EQ(run.profiler->CallStacks.Threads.size(), 3u);
  // The second look finds each thread where the first left it: waiting.
  EXPECT_EQ(run.profiler->CallStacks.Samples.back().Flags, TCallStacks::kWaiting);
}

TEST(Profiler, RunsOnceAndAFailedStartGivesEmptyResults) {
  TRun failed;
  failed.debuggee->FailCreation("The system cannot find the file specified.");
  failed.profiler->Start();
  EXPECT_EQ(failed.profiler->StartError, "The system cannot find the file specified.");
  EXPECT_EQ(failed.Samples(), 0);
  EXPECT_EQ(failed.profiler->ProfilingInfo.Count(), 0);

  TRun once;
  once.profiler->StartDelay = -1;
  once.ThenProcessCreated();
  once.profiler->Start();
  EXPECT_EQ(once.profiler->ProfilingInfo.Count(), 0);
  EXPECT_EQ(once.profiler->CallersLocationInfo.Count(), 0);
  try {
    once.profiler->Start();
    FAIL() << "a second start";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Profiler cannot be restarted"), std::string::npos) << e.what();
  }
}

TEST(Profiler, WholeStacksAreRecordedOnlyWhenAsked) {
  for (int depth : {0, 16}) {
    TRun run;
    run.profiler->StartDelay = -1;
    run.profiler->StackDepth = depth;
    run.ThenProcessCreated();
    run.ThenSamples(kCode, 3);
    run.ThenSamples(kCode + 0x10, 2);
    run.profiler->Start();
    ASSERT_EQ(run.Samples(), 5);
    const TCallStacks& stacks = run.profiler->CallStacks;
    if (depth == 0) {
      EXPECT_TRUE(stacks.Empty());
      continue;
    }
    ASSERT_EQ(stacks.Samples.size(), 5u);
    ASSERT_EQ(stacks.Threads, (std::vector<TCallStacks::TThread>{{200, "Main"}}));
    std::vector<uint32_t> frames;
    stacks.StackOf(stacks.Samples[4].Node, frames);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(stacks.Frames[frames[0]].Address, kCode + 0x10);
    EXPECT_EQ(stacks.Inconsistency(), std::nullopt);
  }
}

TEST(Profiler, ResultsSayHowTheProgramEnded) {
  constexpr uint32_t kDll = 0x10000000;
  TProgramEnd exited, crashed, closed;
  exited.Kind = TProgramEnd::TKind::Exited;
  exited.ExitCode = 7;
  crashed.Kind = TProgramEnd::TKind::Crashed;
  crashed.ExitCode = crashed.ExceptionCode = 0xC00000FD;
  crashed.ExceptionAddress = kDll + 0x10;
  crashed.ExceptionLocation = "Crash.dll";  // no debug information: the module
  closed.Kind = TProgramEnd::TKind::ClosedByTarvix;
  const struct {
    TScriptedRun::TStep end;
    bool autoTerminate;
    TProgramEnd expected;
  } cases[] = {
      {[](TScriptedRun& r) { r.Exit(7); }, false, exited},
      {[](TScriptedRun& r) { r.Crash(0xC00000FD, kDll + 0x10); }, false, crashed},
      {[](TScriptedRun&) {}, true, closed},
  };
  for (const auto& c : cases) {
    TRun run;
    run.profiler->StartDelay = -1;
    if (c.autoTerminate) {
      run.profiler->CollectLength = 1;
      run.profiler->AutoTerminate = true;
    }
    run.ThenProcessCreated();
    run.Then([](TScriptedRun& r) { r.LoadDll("C:\\Crash.dll", kDll, 0x10000); });
    run.ThenSamples(kCode, 2);
    run.Then(c.end);
    if (c.autoTerminate) {
      run.ThenAdvance(2);
      run.ThenSamples(kCode, 1);
    }
    run.profiler->Start();
    EXPECT_EQ(run.profiler->ProgramEnd, c.expected) << DescribeProgramEnd(run.profiler->ProgramEnd);
  }
}

// The window is told when the results are being built, so that it can show it is busy.
TEST(Profiler, ResultsAreBuiltBetweenTheTwoBusyCalls) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.ThenSamples(kCode + 0x10, 3);
  std::vector<std::pair<bool, int32_t>> calls;
  run.profiler->OnBuildingResults = [&calls](TProfiler& p, bool building) {
    calls.push_back({building, p.ProfilingInfo.Count()});
  };
  run.profiler->Start();
  EXPECT_EQ(calls, (std::vector<std::pair<bool, int32_t>>{{true, 0}, {false, 1}}));
}

TEST(Profiler, ItsOwnAffinityIsSetForTheRunAndRestoredAfter) {
  TRun run;
  run.profiler->ProfilerAffinity = 0b0110;
  run.ThenProcessCreated();
  run.profiler->Start();
  EXPECT_EQ(run.platform->affinityChanges, (std::vector<TAffinityMask>{0b0110, 0xF}));
}

// A DLL loaded where an unloaded one was: each sample names the DLL loaded when it was taken,
// whether the samples sat in a batch or not.
TEST(Profiler, SamplesResolveThroughTheModulesOfTheirTime) {
  constexpr uint32_t kDll = 0x10000000;
  for (bool monitor : {false, true}) {
    TRun run;
    run.profiler->StartDelay = -1;
    run.profiler->MonitorEnabled = monitor;
    run.profiler->MonitorRefresh = 1;
    run.ThenProcessCreated();
    run.Then([](TScriptedRun& r) { r.LoadDll("C:\\Old.dll", kDll, 0x10000); });
    run.ThenSamples(kDll + 0x2000, 3);
    run.ThenAdvance(2);  // a batch with the monitor on
    run.ThenSamples(kDll + 0x2000, 1);
    run.Then([](TScriptedRun& r) {
      r.UnloadDll(kDll);
      r.LoadDll("C:\\New.dll", kDll, 0x10000);
    });
    run.ThenSamples(kDll + 0x2000, 2);
    run.ThenAdvance(2);
    run.ThenSamples(kDll + 0x2000, 5);
    run.profiler->Start();

    std::map<std::string, int> hits;
    for (int i = 0; i < run.profiler->ProfilingInfo.Count(); ++i)
      hits[run.profiler->ProfilingInfo[i]->LocationInfo.Module] += run.profiler->ProfilingInfo[i]->HitCount;
    EXPECT_EQ(hits, (std::map<std::string, int>{{"Old.dll", 4}, {"New.dll", 7}})) << "monitor " << monitor;
    EXPECT_EQ(run.Samples(), 11);
  }
}

TEST(Profiler, AffinityBeyondThe32ndProcessor) {
  TRun run;
  run.platform->systemMask = run.platform->ownMask = ~TAffinityMask{0};
  run.profiler->ProfilerAffinity = TAffinityMask{0b11} << 40;
  run.ThenProcessCreated();
  run.profiler->Start();
  EXPECT_EQ(run.platform->affinityChanges, (std::vector<TAffinityMask>{TAffinityMask{0b11} << 40, ~TAffinityMask{0}}));
}

// Results over the real Delphi 7 application and its MAP: Unit1's line 193 starts at
// 0001:000823D9, the next line at 823DE; TApplication.Idle (Forms) at 5A980.
struct TRealRun : TRun {
  TRealRun() : TRun(RealFixturesDir() + "delphi7-vcl-app/Project1.exe") {
    profiler->StartDelay = -1;
    ThenProcessCreated();
  }
  // A sample at eip whose stack holds a return address just after a near call at callSite.
  void ThenSampleCalledFrom(uint32_t eip, uint32_t callSite, int count) {
    Then([this, eip, callSite, count](TScriptedRun&) {
      debuggee->threads.NearCallReturning(callSite);
      debuggee->threads.PokeDword(debuggee->threads.esp, callSite + 5);
      debuggee->threads.eip = eip;
      platform->timer->Fire(count);
    });
  }
};

TEST(Profiler, SamplesOfOneLineFoldIntoOneEntryWithTheirCallers) {
  REQUIRE_REAL_FIXTURES();
  TRealRun run;
  uint32_t idle = kCode + 0x5A980;
  run.ThenSampleCalledFrom(kCode + 0x823D9, idle + 0x10, 3);
  run.ThenSampleCalledFrom(kCode + 0x823DB, idle + 0x20, 2);  // same line, another address
  run.profiler->Start();
  ASSERT_EQ(run.profiler->ProfilingInfo.Count(), 1);
  const TProfilingInfo& entry = *run.profiler->ProfilingInfo[0];
  EXPECT_EQ(entry.HitCount, 5);
  EXPECT_EQ(entry.LocationInfo.Unit, "Unit1");
  EXPECT_EQ(entry.LocationInfo.Line, 193);
  EXPECT_EQ(entry.Callers, (TSamplingStats{{static_cast<int32_t>(idle + 0x10), 3}, {static_cast<int32_t>(idle + 0x20), 2}}));
  ASSERT_EQ(run.profiler->CallersLocationInfo.Count(), 2);
  EXPECT_EQ(run.profiler->CallersLocationInfo.Strings(0), "0045B990");
  EXPECT_EQ(run.profiler->CallersLocationInfo.Objects(0)->Proc, "TApplication.Idle");
  EXPECT_TRUE(run.profiler->HasMAP);
  EXPECT_GT(run.profiler->CallerCodeSize(), 0u);
}

TEST(Profiler, StackTopsReadBeforeTheLoadersBreakpointAreReadAgain) {
  REQUIRE_REAL_FIXTURES();
  TRealRun run;
  uint32_t idle = kCode + 0x5A980 + 0x10;
  // Before the process is set up, the stack top reads just above the stack pointer, which
  // would cut the copied stack short of the return address 8 bytes up.
  run.Then([&](TScriptedRun&) {
    TScriptedThreads& threads = run.debuggee->threads;
    threads.NearCallReturning(idle);
    threads.PokeDword(threads.esp + 8, idle + 5);
    threads.stackBase = threads.esp + 4;
    threads.eip = 0x7C800020;
    run.platform->timer->Fire(2);
    threads.stackBase = threads.esp + kStackCopyBytes;
  });
  run.Then([](TScriptedRun& r) { r.Breakpoint(); });
  run.Then([&](TScriptedRun&) { run.platform->timer->Fire(3); });
  run.profiler->Start();
  ASSERT_EQ(run.profiler->ProfilingInfo.Count(), 1);
  EXPECT_EQ(run.profiler->ProfilingInfo[0]->Callers, (TSamplingStats{{0, 2}, {static_cast<int32_t>(idle), 4}}));
}

TEST(Profiler, TheIdleFilterDropsSystemCodeCalledFromTheIdleLoop) {
  REQUIRE_REAL_FIXTURES();
  for (bool filter : {false, true}) {
    TRealRun run;
    run.profiler->IgnoreApplicationIdle = filter;
    uint32_t idle = kCode + 0x5A980 + 0x10;
    uint32_t button = kCode + 0x823D9 + 0x2;
    run.Then([](TScriptedRun& r) { r.Modules().AddDLL("C:\\Windows\\system32\\user32.dll", 0x7C900000, 0x10000); });
    run.ThenSampleCalledFrom(0x7C900010, idle, 4);    // a system DLL, only called from the idle loop
    run.ThenSampleCalledFrom(0x7C800020, idle, 3);    // other system code, called from both
    run.ThenSampleCalledFrom(0x7C800020, button, 2);
    run.ThenSampleCalledFrom(kCode + 0x823D9, idle, 1);  // own code: never filtered
    run.profiler->Start();
    if (!filter) {
      EXPECT_EQ(run.Samples(), 10);
      EXPECT_EQ(run.profiler->ProfilingInfo.Count(), 3);  // both system addresses are "???"
      continue;
    }
    EXPECT_EQ(run.Samples(), 3);
    ASSERT_EQ(run.profiler->ProfilingInfo.Count(), 2);
    const TProfilingInfo& system = *run.profiler->ProfilingInfo[0];
    EXPECT_EQ(system.LocationInfo.Unit, "???");
    EXPECT_EQ(system.HitCount, 2);
    EXPECT_EQ(system.Callers, (TSamplingStats{{static_cast<int32_t>(button), 2}}));
    EXPECT_EQ(run.profiler->ProfilingInfo[1]->LocationInfo.Unit, "Unit1");
  }
}

}  // namespace

namespace {

TEST(Profiler, TheMonitorResolvesOnlyWhileTheRunHasADebuggee) {
  TRun run;
  run.profiler->StartDelay = -1;
  TAddrLocationInfo notApplicable{"n/a", "n/a", "n/a", "n/a", 0};
  EXPECT_EQ(run.profiler->ResolveLive(kCode), notApplicable);
  run.ThenProcessCreated();
  run.Then([&](TScriptedRun&) {
    EXPECT_EQ(run.profiler->ResolveLive(kCode), (TAddrLocationInfo{"???", "???", "???", "???", 0}));
    EXPECT_EQ(run.profiler->ResolveLive(0), notApplicable);
  });
  run.profiler->Start();
  EXPECT_EQ(run.profiler->ResolveLive(kCode), notApplicable);
}

}  // namespace

namespace {

// An attached run lets the program go at the end of its window, leaving it running; one
// whose program ends first ends as a started run does.
TEST(Profiler, AnAttachedRunDetachesAtItsWindowsEndAndNeverClosesTheProgram) {
  const struct {
    double secondsBeforeExit;
    int detaches;
    TProgramEnd::TKind end;
    int samples;
  } cases[] = {
      {5, 1, TProgramEnd::TKind::Unknown, 4},  // still running when the 2 s are over
      {1, 0, TProgramEnd::TKind::Exited, 4},   // ended within them
  };
  for (const auto& c : cases) {
    TRun run;
    run.profiler->FileName.clear();
    run.profiler->AttachProcessId = 4242;
    run.profiler->StartDelay = -1;
    run.profiler->CollectLength = 2;
    // The attach itself takes time, which the window does not count.
    run.ThenAdvance(1.5);
    run.ThenProcessCreated();
    run.ThenSamples(kCode + 0x10, 4);
    for (double t = 0; t < c.secondsBeforeExit; t += 0.5) run.ThenAdvance(0.5);
    run.Then([](TScriptedRun& r) { r.Exit(3); });
    run.profiler->Start();
    EXPECT_EQ(run.platform->attachedProcessId, 4242u);
    EXPECT_EQ(run.platform->createdFileName, "") << "nothing is started";
    EXPECT_EQ(run.profiler->FileName, "/nonexistent/App.exe") << "the results name the attached executable";
    EXPECT_EQ(run.record->detaches, c.detaches) << c.secondsBeforeExit;
    EXPECT_EQ(run.profiler->ProgramEnd.Kind, c.end) << c.secondsBeforeExit;
    EXPECT_EQ(run.Samples(), c.samples);
  }
}

// A program that ends before the attach is complete gives the reason, as a failed start does.
TEST(Profiler, AnAttachThatFailsInTheLoopGivesItsReason) {
  TRun run;
  run.profiler->AttachProcessId = 4242;
  run.Then([](TScriptedRun& r) { r.FailCreation("The program ended while Tarvix attached to it."); });
  run.profiler->Start();
  EXPECT_EQ(run.profiler->StartError, "The program ended while Tarvix attached to it.");
  EXPECT_EQ(run.Samples(), 0);
}

// On its own thread a run goes on until another thread asks it to stop: a started program is
// ended, an attached one let go, and the end is announced from the run's thread.
TEST(ProfilingRun, RunsOnItsOwnThreadUntilAStopIsRequested) {
  for (bool attached : {false, true}) {
    TRun run;
    if (attached) run.profiler->AttachProcessId = 4242;
    run.profiler->StartDelay = -1;
    run.ThenProcessCreated();
    run.ThenSamples(kCode + 0x10, 3);
    std::atomic<bool> spinning{false};
    // The program runs for as long as it is let.
    std::function<void(TScriptedRun&)> spin = [&](TScriptedRun& r) {
      spinning = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      r.Then(spin);
    };
    run.Then(spin);
    std::shared_ptr<TRunRecord> record = run.record;
    TProfilingRun profiling(std::move(run.profiler));
    std::atomic<bool> endedElsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    profiling.OnEnded = [&] { endedElsewhere = std::this_thread::get_id() != caller; };
    profiling.Begin();
    while (!spinning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(profiling.Wait(20)) << "the program still runs";
    profiling.RequestStop();
    ASSERT_TRUE(profiling.Wait(60000));
    EXPECT_TRUE(endedElsewhere);
    EXPECT_EQ(profiling.Error(), "");
    std::unique_ptr<TProfiler> profiler = profiling.TakeProfiler();
    EXPECT_EQ(profiler->TotalProfilingSamples, 3);
    EXPECT_GE(record->terminateCalls, 1);
    EXPECT_EQ(record->detaches, attached ? 1 : 0);
  }
}

// A run that fails on its thread says why instead of taking the caller down with it.
TEST(ProfilingRun, AFailureOnTheRunsThreadIsKeptForTheCaller) {
  TRun run;
  run.profiler->StartDelay = -1;
  run.ThenProcessCreated();
  run.profiler->Start();
  TProfilingRun again(std::move(run.profiler));
  EXPECT_FALSE(again.Wait(0)) << "not begun, not ended";
  again.Begin();
  ASSERT_TRUE(again.Wait());
  EXPECT_NE(again.Error().find("Profiler cannot be restarted"), std::string::npos) << again.Error();
}

}  // namespace
