// A results set of thousands of entries keeps what its views show through saving, loading,
// merging and exporting.
#include <gtest/gtest.h>

#include <random>

#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "ResultsModelSupport.h"
#include "TestSupport.h"

namespace {

// 6000 entries over two modules and a DLL without units, 40 units, 300 procedures; every
// entry called from a few of 2000 call sites.
std::unique_ptr<TRunResults> LargeRun() {
  auto run = std::make_unique<TRunResults>();
  std::mt19937 random(7);
  const int kCallSites = 2000;
  for (int k = 0; k < kCallSites; ++k) {
    int unit = static_cast<int>(random() % 40);
    AddCaller(*run, IntToHex(0x00401000u + 16u * static_cast<uint32_t>(k), 8),
              {"app.exe", Format("Unit%d", unit), Format("Caller%d", k % 97), Format("Unit%d.pas", unit), k});
  }
  for (int i = 0; i < 6000; ++i) {
    int unit = static_cast<int>(random() % 40);
    bool dll = i % 10 == 0;
    TAddrLocationInfo at{dll ? "user32.dll" : (i % 3 ? "app.exe" : "Helper.exe"), dll ? "???" : Format("Unit%d", unit),
                         dll ? "???" : Format("TForm%d.Proc%d", unit, static_cast<int>(random() % 8)),
                         dll ? "???" : Format("Unit%d.pas", unit), dll ? 0 : static_cast<int32_t>(random() % 900)};
    TSamplingStats callers;
    int32_t hits = 0;
    for (int c = static_cast<int>(random() % 3); c >= 0; --c) {
      int32_t count = static_cast<int32_t>(1 + random() % 50);
      callers.push_back({static_cast<int32_t>(0x00401000u + 16u * (random() % kCallSites)), count});
      hits += count;
    }
    MergeSamplingStats(callers);
    AddEntry(*run, std::move(at), hits, std::move(callers));
  }
  return run;
}

TEST(ResultsRoundTrip, ThousandsOfEntriesShowTheSameViews) {
  TTempDir dir;
  auto run = LargeRun();
  const std::string before = AllViews(*run);
  ASSERT_GT(before.size(), 10000u);

  run->SaveToFile(dir.File("run.txr"));
  auto loaded = CreateFromFile<TRunResults>(dir.File("run.txr"));
  EXPECT_EQ(AllViews(*loaded), before);

  // Merged into an empty container, it shows and exports as before.
  auto merged = std::make_unique<TRunResults>();
  merged->MergeResults(std::move(loaded));
  EXPECT_EQ(AllViews(*merged), before);
  SaveResultsAsXML(*run, dir.File("run.xml"));
  SaveResultsAsXML(*merged, dir.File("merged.xml"));
  EXPECT_EQ(ReadFileBytes(dir.File("merged.xml")), ReadFileBytes(dir.File("run.xml")));

  // Merged with itself once saved and loaded again: every module's Samples doubles.
  merged->SaveToFile(dir.File("merged.txr"));
  merged->MergeResults(CreateFromFile<TRunResults>(dir.File("merged.txr")));
  TPrfInfoList once, twice;
  run->ModulesView(once);
  merged->ModulesView(twice);
  ASSERT_EQ(twice.Count(), 3);
  for (int i = 0; i < once.Count(); ++i) {
    EXPECT_EQ(twice.Strings(i), once.Strings(i));
    EXPECT_EQ(twice.Objects(i)->Samples, 2 * once.Objects(i)->Samples);
  }
  EXPECT_EQ(merged->TotalProfilingSamples, 2 * run->TotalProfilingSamples);
}

}  // namespace
