// The analysis after a run, over a resolver the test gives: no engine, no debuggee.
#include <gtest/gtest.h>

#include <map>

#include "results/RunResults.h"

namespace {

// Addresses of a made-up program: 0x1000 and 0x1004 lie on one line of Work, 0x2000 in
// code without debug information, 0x3000 in the VCL's idle loop, 0x4000 in Main.
const std::map<uint32_t, TAddrLocationInfo> kLocations = {
    {0x1000, {"app.exe", "Hot", "Work", "Hot.pas", 12}},
    {0x1004, {"app.exe", "Hot", "Work", "Hot.pas", 12}},
    {0x2000, {"user32.dll", "???", "???", "???", 0}},
    {0x3000, {"app.exe", "Forms", "TApplication.Idle", "Forms.pas", 7}},
    {0x4000, {"app.exe", "App", "Main", "App.dpr", 3}},
};

int resolutions = 0;

void Resolve(uint32_t address, TAddrLocationInfo& location) {
  ++resolutions;
  location = kLocations.at(address);
}

TSamplingBaseStats CountedSamples() {
  return {
      {0x1000, 3, {{0x4000, 3}}},
      {0x1004, 2, {{0x3000, 1}, {0x4000, 1}}},
      {0x2000, 5, {{0x3000, 4}, {0x4000, 1}}},
  };
}

TEST(RunResults, EqualLocationsFoldAndEveryCallerIsLocatedOnce) {
  TRunResults results;
  results.TotalProfilingSamples = 10;
  TSamplingBaseStats stats = CountedSamples();
  resolutions = 0;
  results.AddSampledLocations(stats, Resolve, false);

  ASSERT_EQ(results.InfoCount(), 2);
  // Sorted by module, unit, procedure and line: app.exe before user32.dll.
  EXPECT_EQ(results.Infos(0)->LocationInfo.Proc, "Work");
  EXPECT_EQ(results.Infos(0)->HitCount, 5);
  EXPECT_EQ(results.Infos(0)->Callers, (TSamplingStats{{0x3000, 1}, {0x4000, 4}}));
  EXPECT_EQ(results.Infos(1)->HitCount, 5);
  ASSERT_EQ(results.CallersLocationInfo.Count(), 2);
  EXPECT_EQ(results.CallersLocationInfo.Strings(0), "00003000");
  EXPECT_EQ(results.CallersLocationInfo.Objects(1)->Proc, "Main");
  EXPECT_EQ(resolutions, 3 + 2);  // three sampled addresses, two distinct callers
  EXPECT_EQ(results.TotalProfilingSamples, 10);
}

TEST(RunResults, TheIdleFilterDropsOnlyUnknownCodeCalledFromTheIdleLoop) {
  TRunResults results;
  results.TotalProfilingSamples = 10;
  TSamplingBaseStats stats = CountedSamples();
  results.AddSampledLocations(stats, Resolve, true);

  ASSERT_EQ(results.InfoCount(), 2);
  // Work keeps its idle-loop caller: it has debug information.
  EXPECT_EQ(results.Infos(0)->HitCount, 5);
  EXPECT_EQ(results.Infos(1)->LocationInfo.Module, "user32.dll");
  EXPECT_EQ(results.Infos(1)->HitCount, 1);
  EXPECT_EQ(results.Infos(1)->Callers, (TSamplingStats{{0x4000, 1}}));
  EXPECT_EQ(results.TotalProfilingSamples, 6);
}

}  // namespace
