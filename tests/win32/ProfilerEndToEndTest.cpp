// Whole profiling runs of real Windows programs under the debugger.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "ProcessRunner.h"
#include "engine/UProfiler.h"
#include "foundation/StrUtils.h"
#include "foundation/Win32Text.h"

namespace {

std::string ProgramPath(const char* name) { return FromWide(TestProgramDir()) + name; }

// Samples per "Unit.Proc".
std::map<std::string, int> SamplesByProcedure(const TProfiler& profiler) {
  std::map<std::string, int> samples;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    samples[info.LocationInfo.Unit + "." + info.LocationInfo.Proc] += info.HitCount;
  }
  return samples;
}

TEST(ProfilerEndToEnd, TheDemoSpendsMostOfItsTimeInItsHotSpot) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Demo.exe");
  profiler.Parameters = "2";
  profiler.Frequency = 1000;
  profiler.StartDelay = -1;
  profiler.Start();
  ASSERT_EQ(profiler.StartError, "");
  ASSERT_GT(profiler.TotalProfilingSamples, 500);
  EXPECT_TRUE(profiler.HasMAP);

  std::map<std::string, int> samples = SamplesByProcedure(profiler);
  auto leader = std::max_element(samples.begin(), samples.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(leader->first, "HotSpot.CrunchNumbers");
  double share = 100.0 * samples["HotSpot.CrunchNumbers"] / profiler.TotalProfilingSamples;
  EXPECT_NEAR(share, 60.0, 10.0);

  // Its known caller: ProcessBlock calls CrunchNumbers.
  bool calledFromProcessBlock = false;
  for (int i = 0; i < profiler.ProfilingInfo.Count(); ++i) {
    const TProfilingInfo& info = *profiler.ProfilingInfo[i];
    if (info.LocationInfo.Proc != "CrunchNumbers") continue;
    for (const TSamplingStat& caller : info.Callers) {
      int index = profiler.CallersLocationInfo.IndexOf(IntToHex(static_cast<uint32_t>(caller.Value), 8));
      if (index >= 0 && profiler.CallersLocationInfo.Objects(index)->Proc == "ProcessBlock") calledFromProcessBlock = true;
    }
  }
  EXPECT_TRUE(calledFromProcessBlock);
}

TEST(ProfilerEndToEnd, DebugStringsPauseAndResumeSampling) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Phases.exe");
  profiler.StartDelay = -1;
  profiler.Start();
  std::map<std::string, int> samples = SamplesByProcedure(profiler);
  EXPECT_EQ(samples["Phases.HiddenPhase"], 0) << "sampled under \"sampling off\"";
  EXPECT_GT(samples["Phases.ShownPhase"], 300);
}

TEST(ProfilerEndToEnd, EachBreakpointTakesOneSample) {
  // One timer sample a second at most: the three breakpoints make the rest.
  TProfiler profiler;
  profiler.FileName = ProgramPath("Phases.exe");
  profiler.Frequency = 1;
  profiler.StartDelay = -1;
  profiler.Start();
  EXPECT_GE(profiler.TotalProfilingSamples, 3);
  EXPECT_LE(profiler.TotalProfilingSamples, 3 + 3);
}

TEST(ProfilerEndToEnd, MonteCarloSamplesEachWorkingThread) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("Workers.exe");
  profiler.MonteCarlo = true;
  profiler.StartDelay = -1;
  profiler.Start();
  std::map<std::string, int> samples = SamplesByProcedure(profiler);
  int total = profiler.TotalProfilingSamples;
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
  EXPECT_GT(samples["Workers.SecondWorker"], 300);
}

TEST(ProfilerEndToEnd, AProgramThatCannotStartGivesEmptyResultsAndAReason) {
  TProfiler profiler;
  profiler.FileName = ProgramPath("NoSuchProgram.exe");
  profiler.Start();
  EXPECT_NE(profiler.StartError, "");
  EXPECT_EQ(profiler.TotalProfilingSamples, 0);
  EXPECT_EQ(profiler.ProfilingInfo.Count(), 0);
}

}  // namespace
