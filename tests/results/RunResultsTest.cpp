// The analysis after a run, over a resolver the test gives: no engine, no debuggee.
#include <gtest/gtest.h>

#include <map>
#include <vector>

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

// The idle loop and message dispatch by the unit names of Delphi 7 and of Delphi XE2 and later,
// against callers that only look like them.
TEST(RunResults, TheIdleFilterKnowsTheVclUnitsWithAndWithoutTheirScope) {
  struct TCase {
    const char* Unit;
    const char* Proc;
    bool Dropped;
  } cases[] = {
      {"Forms", "TApplication.Idle", true},
      {"Forms", "TCustomForm.WndProc", true},
      {"Forms", "TWinControl.DefaultHandler", true},
      {"Vcl.Forms", "TApplication.Idle", true},
      {"Vcl.Forms", "TCustomForm.WndProc", true},
      {"Vcl.Forms", "TWinControl.DefaultHandler", true},
      {"Controls", "TWinControl.DefaultHandler", true},
      {"Vcl.Controls", "TWinControl.DefaultHandler", true},
      // A program's own TApplication, or units named nearly like the VCL's.
      {"Unit1", "TApplication.Idle", false},
      {"Vcl.FormsX", "TApplication.Idle", false},
      {"VclForms", "TApplication.Idle", false},
      {"Vcl.ControlsX", "TWinControl.DefaultHandler", false},
      // Other procedures of the VCL, and the idle names on other classes.
      {"Vcl.Forms", "TForm1.WndProc", false},
      {"Forms", "TApplication.ProcessMessages", false},
      {"Vcl.Forms", "TCustomForm.Idle", false},
      {"Controls", "TApplication.Idle", false},
      {"Vcl.Controls", "TCustomForm.WndProc", false},
      {"Vcl.Controls", "TControl.DefaultHandler", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Unit) + "." + c.Proc);
    TRunResults results;
    results.TotalProfilingSamples = 4;
    TSamplingBaseStats stats{{0x2000, 4, {{0x3000, 4}}}};
    results.AddSampledLocations(
        stats,
        [&](TCodeAddress address, TAddrLocationInfo& location) {
          location = address == 0x3000 ? TAddrLocationInfo{"app.exe", c.Unit, c.Proc, "Unit.pas", 7}
                                       : kLocations.at(static_cast<uint32_t>(address));
        },
        true);
    EXPECT_EQ(results.InfoCount(), c.Dropped ? 0 : 1);
    EXPECT_EQ(results.TotalProfilingSamples, c.Dropped ? 0 : 4);
  }
}

// Sample values stand for the program's addresses: a 64-bit program's as they are, a 32-bit
// program's above 2 GB sign-extended. The resolver gets the address itself, and the caller
// keys show it at the program's width.
TEST(RunResults, AddressesReachTheResolverAtTheProgramsWidth) {
  struct TCase {
    TAddressWidth Width;
    TCodeAddress Sampled, Caller;
    const char* Key;
  } cases[] = {
      {TAddressWidth::Bits32, 0x80401000, 0xBFF71000, "BFF71000"},
      {TAddressWidth::Bits64, 0x140001000, 0x7FFB12340010, "00007FFB12340010"},
  };
  for (const TCase& c : cases) {
    TRunResults results;
    results.AddressWidth = c.Width;
    results.TotalProfilingSamples = 2;
    TSamplingBaseStats stats{{ToSampleValue(c.Sampled, c.Width), 2, {{ToSampleValue(c.Caller, c.Width), 2}}}};
    std::vector<TCodeAddress> resolved;
    results.AddSampledLocations(
        stats,
        [&](TCodeAddress address, TAddrLocationInfo& location) {
          resolved.push_back(address);
          location = {"app.exe", "U", address == c.Caller ? "Caller" : "Hot", "U.pas", 1};
        },
        false);
    EXPECT_EQ(resolved, (std::vector<TCodeAddress>{c.Sampled, c.Caller}));
    ASSERT_EQ(results.CallersLocationInfo.Count(), 1);
    EXPECT_EQ(results.CallersLocationInfo.Strings(0), c.Key);
    TPrfInfoList callers;
    results.CallersView(callers, kNoFilter, "Hot", kNoFilter);
    ASSERT_EQ(callers.Count(), 1);
    EXPECT_EQ(callers.Strings(0), "U.Caller");
  }
}

// The idle filter finds the idle loop among a 64-bit program's callers by their keys.
TEST(RunResults, TheIdleFilterKnowsTheCallersOfA64BitProgram) {
  const TCodeAddress idle = 0x1400A5980, main = 0x140001000, system = 0x7FFB12340000;
  TRunResults results;
  results.AddressWidth = TAddressWidth::Bits64;
  results.TotalProfilingSamples = 5;
  TSamplingBaseStats stats{
      {static_cast<int64_t>(system), 5, {{static_cast<int64_t>(main), 1}, {static_cast<int64_t>(idle), 4}}}};
  results.AddSampledLocations(
      stats,
      [&](TCodeAddress address, TAddrLocationInfo& location) {
        if (address == idle)
          location = {"app.exe", "Forms", "TApplication.Idle", "Forms.pas", 7};
        else if (address == main)
          location = {"app.exe", "App", "Main", "App.dpr", 3};
        else
          location = {"ntdll.dll", "???", "???", "???", 0};
      },
      true);
  ASSERT_EQ(results.InfoCount(), 1);
  EXPECT_EQ(results.Infos(0)->Callers, (TSamplingStats{{static_cast<int64_t>(main), 1}}));
  EXPECT_EQ(results.TotalProfilingSamples, 1);
}

}  // namespace
