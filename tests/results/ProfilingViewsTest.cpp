// The views of a results container, their folding, the filter-box names, merging and figures.
#include <gtest/gtest.h>

#include "ResultsModelSupport.h"
#include "ValueBytes.h"

namespace {

TAddrLocationInfo At(const char* module, const char* unit, const char* proc = "???", int32_t line = 0) {
  return {module, unit, proc, std::string(unit) + ".pas", line};
}

std::vector<std::string> Names(const TProfilingData& data, void (TProfilingData::*list)(std::vector<std::string>&) const) {
  std::vector<std::string> names{"left over"};
  (data.*list)(names);
  return names;
}

std::string GlobalRatioLines(const std::string& views) {
  std::string lines;
  size_t at = 0;
  while ((at = views.find(" global ", at)) != std::string::npos) {
    size_t end = views.find('\n', at);
    lines += views.substr(at, end - at + 1);
    at = end;
  }
  return lines;
}

TEST(ProfilingViews, ModulesAndUnitsAddUpTheirEntries) {
  // Two units of one module.
  TProfilingData data;
  AddEntry(data, At("a.exe", "U1"), 3);
  AddEntry(data, At("a.exe", "U2"), 2);
  AddEntry(data, At("b.dll", "U1"), 7);
  TPrfInfoList list;
  data.ModulesView(list);
  EXPECT_EQ(Describe(list), "a.exe=5 b.dll=7");
  EXPECT_NE(dynamic_cast<TPrfModuleInfo*>(list.Objects(0)), nullptr);
  data.UnitsView(list, "a.exe");
  EXPECT_EQ(Describe(list), "U1=3 U2=2");
  data.UnitsView(list, kNoFilter);
  EXPECT_EQ(Describe(list), "U1=10 U2=2");
  data.UnitsView(list, "A.EXE");  // filters compare letter case too
  EXPECT_EQ(Describe(list), "");
}

TEST(ProfilingViews, UnknownUnitsShowOnlyAsModulesAndUnits) {
  // One entry of unit "???" beside a known one.
  TProfilingData data;
  AddEntry(data, At("a.exe", "???"), 4);
  AddEntry(data, At("a.exe", "U1", "P", 10), 1);
  TPrfInfoList list;
  data.ModulesView(list);
  EXPECT_EQ(Describe(list), "a.exe=5");
  data.UnitsView(list, kNoFilter);
  EXPECT_EQ(Describe(list), "?\?\?=4 U1=1");
  data.ProceduresView(list, kNoFilter, kNoFilter);
  EXPECT_EQ(Describe(list), "P=1:U1:10");
  data.ProceduresView(list, kNoFilter, "???");
  EXPECT_EQ(Describe(list), "");
  data.LinesView(list, kNoFilter, kNoFilter, kNoFilter);
  EXPECT_EQ(Describe(list), "Line 10=1:U1.P:10");
  EXPECT_EQ(Names(data, &TProfilingData::UnitNames), std::vector<std::string>{"U1"});
  EXPECT_EQ(Names(data, &TProfilingData::ProcedureNames), std::vector<std::string>{"U1.P"});
  EXPECT_TRUE(data.HasUnitInfo(kNoFilter));
  EXPECT_TRUE(data.HasUnitInfo("a.exe"));
  EXPECT_FALSE(data.HasUnitInfo("b.exe"));
}

TEST(ProfilingViews, ProceduresAndLinesFollowTheirFilters) {
  // P in two units, Q with an unknown procedure, and lines of P.
  TProfilingData data;
  AddEntry(data, At("a.exe", "U1", "P", 20), 1);
  AddEntry(data, At("a.exe", "U2", "P", 5), 2);
  AddEntry(data, At("a.exe", "U1", "P", 21), 4);
  AddEntry(data, At("a.exe", "U1", "???", 0), 8);
  TPrfInfoList list;
  // Keyed by name alone: the two P fold into one carrying the first one's unit.
  data.ProceduresView(list, kNoFilter, kNoFilter);
  EXPECT_EQ(Describe(list), "?\?\?=8:U1:0 P=7:U1:5");
  data.ProceduresView(list, kNoFilter, "U1");
  EXPECT_EQ(Describe(list), "?\?\?=8:U1:0 P=5:U1:20");
  data.LinesView(list, kNoFilter, "U1", "P");
  EXPECT_EQ(Describe(list), "Line 20=1:U1.P:20 Line 21=4:U1.P:21");
  data.LinesView(list, kNoFilter, kNoFilter, kNoFilter);
  EXPECT_EQ(Describe(list), "Line 20=1:U1.P:20 Line 21=4:U1.P:21 Line 5=2:U2.P:5");
}

// A unit name in two modules ("???" of the program and of a DLL, System of a program and
// of its run-time package): listed under one module, a unit, its procedures, lines and
// callers are that module's alone.
TEST(ProfilingViews, AUnitListedUnderItsModuleIsThatModulesAlone) {
  TProfilingData data;
  AddEntry(data, At("app.exe", "System", "Move", 30), 10, {{0x401000, 10}});
  AddEntry(data, At("rtl290.bpl", "System", "Move", 40), 90, {{0x401000, 90}});
  AddEntry(data, At("rtl290.bpl", "System", "GetMem", 50), 5);
  AddCaller(data, "00401000", At("app.exe", "Main", "Run", 7));
  data.TotalProfilingSamples = 105;
  TPrfInfoList units;
  data.UnitsView(units, "app.exe");
  ASSERT_EQ(Describe(units), "System=10");
  const TPrfBaseInfo& system = *units.Objects(0);
  EXPECT_EQ(system.ModuleName, "app.exe");

  TPrfInfoList list;
  data.ProceduresView(list, ModuleScope(system), system.Name);
  EXPECT_EQ(Describe(list), "Move=10:System:30");
  EXPECT_EQ(list.Objects(0)->ModuleName, "app.exe");
  const auto& move = *static_cast<const TPrfProcInfo*>(list.Objects(0));
  TPrfInfoList lines;
  data.LinesView(lines, ModuleScope(move), move.UnitName, move.Name);
  EXPECT_EQ(Describe(lines), "Line 30=10:System.Move:30");
  EXPECT_EQ(lines.Objects(0)->ModuleName, "app.exe");
  TPrfInfoList callers;
  data.CallersView(callers, ModuleScope(move), move.Name, move.UnitName);
  EXPECT_EQ(Describe(callers), "Main.Run=10:Main:7");

  // Without a module every module's unit of that name counts, and nothing is scoped.
  data.UnitsView(units, kNoFilter);
  EXPECT_EQ(Describe(units), "System=105");
  EXPECT_EQ(units.Objects(0)->ModuleName, "");
  data.ProceduresView(list, kNoFilter, "System");
  EXPECT_EQ(Describe(list), "GetMem=5:System:50 Move=100:System:30");
}

// Lines compiled from an include file name it: a line keeps its own file, a procedure the
// file of the line it marks; callers too.
TEST(ProfilingViews, ProceduresAndLinesKeepTheFileOfTheirLine) {
  TProfilingData data;
  auto add = [&](int32_t line, const char* source, int32_t hits) {
    TAddrLocationInfo at = At("a.exe", "U1", "P", line);
    at.Source = source;
    AddEntry(data, at, hits, {{0x401000, hits}});
  };
  add(40, "U1.pas", 3);
  add(12, "Defines.inc", 2);
  add(50, "U1.pas", 1);
  TAddrLocationInfo caller = At("a.exe", "U2", "Main", 9);
  caller.Source = "Main.inc";
  AddCaller(data, "00401000", caller);
  TPrfInfoList list;
  data.ProceduresView(list, kNoFilter, "U1");
  ASSERT_EQ(Describe(list), "P=6:U1:12");
  EXPECT_EQ(static_cast<TPrfProcInfo*>(list.Objects(0))->SourceName, "Defines.inc");
  data.LinesView(list, kNoFilter, "U1", "P");
  std::string files;
  for (const auto& item : list) files += item.Key + ":" + static_cast<TPrfLineInfo*>(item.Info.get())->SourceName + " ";
  EXPECT_EQ(files, "Line 12:Defines.inc Line 40:U1.pas Line 50:U1.pas ");
  list.Clear();
  data.CallersView(list, kNoFilter, "P", "U1");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(static_cast<TPrfProcInfo*>(list.Objects(0))->SourceName, "Main.inc");
}

TEST(FoldByName, KeepsOneEntityPerNameAndTheLineRule) {
  struct TCase {
    const char* Why;
    std::vector<int32_t> Lines;  // of procedures named P, in list order
    int32_t Kept;
  } cases[] = {
      {"a smaller positive line is taken", {40, 12, 0}, 12},
      {"a first line of 0 stays", {0, 12}, 0},
      {"a larger line is not taken", {12, 40}, 12},
      {"negative lines are never taken", {30, -5, 20}, 30},
      {"a 0 passed down the walk stops a smaller line", {50, 0, 30, 40}, 50},
  };
  for (const TCase& c : cases) {
    TPrfInfoList list;
    list.Emplace<TPrfProcInfo>("Q", 1, "U", 7);
    for (int32_t line : c.Lines) list.Emplace<TPrfProcInfo>("P", 2, "U", line);
    FoldByName(list);
    ASSERT_EQ(list.Count(), 2) << c.Why;
    auto* p = dynamic_cast<TPrfProcInfo*>(list.Objects(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Line, c.Kept) << c.Why;
    EXPECT_EQ(p->Samples, 2 * static_cast<int32_t>(c.Lines.size())) << c.Why;

    // The procedures view keeps the same line for entries in that order.
    TProfilingData data;
    for (int32_t line : c.Lines) AddEntry(data, At("a.exe", "U", "P", line), 2);
    data.ProceduresView(list, kNoFilter, "U");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(static_cast<TPrfProcInfo*>(list.Objects(0))->Line, c.Kept) << c.Why;
  }
}

TEST(FoldByName, SortsWithoutCaseButFoldsOnlyEqualKeys) {
  // Names differing in case only stay apart, even when they do not meet in insertion order.
  TPrfInfoList list;
  for (const char* name : {"b", "B", "a", "b", "C"}) list.Emplace<TPrfUnitInfo>(name, 1);
  FoldByName(list);
  EXPECT_EQ(Describe(list), "a=1 B=1 b=2 C=1");
  // Only procedures take lines.
  TPrfInfoList lines;
  lines.Emplace<TPrfLineInfo>(1, "U", "P", 9);
  lines.Emplace<TPrfLineInfo>(1, "U", "Q", 9);
  FoldByName(lines);
  EXPECT_EQ(Describe(lines), "Line 9=2:U.P:9");
}

TEST(NameLists, ModuleNamesLeaveOutDllsWithoutUnits) {
  struct TCase {
    const char* Why;
    std::vector<TAddrLocationInfo> Entries;
    std::vector<std::string> Expected;
  } cases[] = {
      {"a DLL without units", {At("kernel32.dll", "???"), At("a.exe", "???")}, {"a.exe"}},
      {"one entry with a unit keeps the DLL", {At("kernel32.dll", "???"), At("kernel32.dll", "K")}, {"kernel32.dll"}},
      {"the extension in capitals", {At("USER32.DLL", "???")}, {}},
      {"sorted, duplicates without case once", {At("b.exe", "U"), At("A.exe", "U"), At("a.exe", "U")}, {"A.exe", "b.exe"}},
  };
  for (const TCase& c : cases) {
    TProfilingData data;
    for (const TAddrLocationInfo& at : c.Entries) AddEntry(data, at, 1);
    EXPECT_EQ(Names(data, &TProfilingData::ModuleNames), c.Expected) << c.Why;
  }
}

// Procedure P of U1 called from two call sites of Main (U1) and one of Run (U2); Q of U1 from
// Main too.
class CallersViewTest : public testing::Test {
 protected:
  void SetUp() override {
    AddEntry(data_, At("a.exe", "U1", "P", 10), 6, {{0x00401000, 3}, {0x00401010, 2}, {0x00402000, 1}});
    AddEntry(data_, At("a.exe", "U1", "Q", 30), 4, {{0x00401000, 4}});
    AddCaller(data_, "00401000", At("a.exe", "U1", "Main", 20));
    AddCaller(data_, "00401010", At("a.exe", "U1", "Main", 22));
    AddCaller(data_, "00402000", At("a.exe", "U2", "Run", 5));
  }
  TProfilingData data_;
};

TEST_F(CallersViewTest, GroupsCallSitesByCallerProcedure) {
  TPrfInfoList list;
  data_.CallersView(list, kNoFilter, "P", "U1");
  EXPECT_EQ(Describe(list), "U1.Main=5:U1:20 U2.Run=1:U2:5");
  list.Clear();
  data_.CallersView(list, "a.exe", kNoFilter, kNoFilter);
  EXPECT_EQ(Describe(list), "U1.Main=9:U1:20 U2.Run=1:U2:5");
  // The list is added to, not emptied first.
  data_.CallersView(list, kNoFilter, "Q", kNoFilter);
  EXPECT_EQ(Describe(list), "U1.Main=13:U1:20 U2.Run=1:U2:5");
  list.Clear();
  data_.CallersView(list, "b.exe", kNoFilter, kNoFilter);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(CallersViewTest, CallerWithoutLocationIsAnAssertionFailure) {
  data_.Infos(1)->Callers.push_back({0x00403000, 1});
  TPrfInfoList list;
  list.Emplace<TPrfUnitInfo>("kept", 1);
  std::string message = ErrorOf([&] { data_.CallersView(list, kNoFilter, "Q", kNoFilter); });
  EXPECT_EQ(message.rfind("Assertion failure (ProfilingDataViews, line ", 0), 0u) << message;
  EXPECT_EQ(Describe(list), "kept=1");
  // Keys in lower case name the same address.
  AddCaller(data_, "00403000", At("a.exe", "U3", "X"));
  data_.CallersView(list, kNoFilter, "Q", kNoFilter);
  EXPECT_EQ(Describe(list), "kept=1 U1.Main=4:U1:20 U3.X=1:U3:0");
}

TEST(MergeResults, MergingARunWithItselfDoublesSamplesAndKeepsRatios) {
  TRunResults run;
  AddEntry(run, At("a.exe", "U1", "P", 10), 6, {{0x00401000, 6}});
  AddEntry(run, At("a.exe", "U2", "R", 3), 2, {{0x00401000, 2}});
  AddCaller(run, "00401000", At("a.exe", "U1", "Main", 20));
  run.CallersLocationInfo.SetSorted(true);
  std::string before = AllViews(run);

  run.MergeResults(Clone(&run));
  EXPECT_EQ(run.TotalProfilingSamples, 16);
  EXPECT_EQ(run.InfoCount(), 4);  // equal locations are not folded at merge time
  EXPECT_EQ(run.CallersLocationInfo.Count(), 2);
  EXPECT_TRUE(run.CallersLocationInfo.Sorted());
  TPrfInfoList list;
  run.ModulesView(list);
  EXPECT_EQ(Describe(list), "a.exe=16");
  run.UnitsView(list, "a.exe");
  EXPECT_EQ(Describe(list), "U1=12 U2=4");
  EXPECT_EQ(RatioText(GlobalRatio(list.Objects(0)->Samples, run.TotalProfilingSamples)), "75.00 %");
  list.Clear();
  run.CallersView(list, kNoFilter, "P", kNoFilter);
  EXPECT_EQ(Describe(list), "U1.Main=12:U1:20");

  // Every Global Ratio stays the same.
  EXPECT_EQ(GlobalRatioLines(AllViews(run)), GlobalRatioLines(before));
  EXPECT_NE(GlobalRatioLines(before), "");
}

TEST(MergeResults, AppendsEntriesAndCallersInOrder) {
  // The source's entries follow ours, and so do its caller locations; a caller address
  // present in both with the same location gets two keys, ours first in a sorted list.
  TProfilingData into;
  AddEntry(into, At("a.exe", "U1", "P"), 1);
  AddCaller(into, "00401000", At("a.exe", "U1", "Main"));
  into.CallersLocationInfo.SetSorted(true);
  auto source = std::make_unique<TRunResults>();
  AddEntry(*source, At("b.exe", "U2", "Q"), 2);
  AddEntry(*source, At("c.exe", "U3", "R"), 3);
  AddCaller(*source, "00402000", At("b.exe", "U2", "Other"));
  AddCaller(*source, "00401000", At("a.exe", "U1", "Main"));
  into.MergeResults(std::move(source));
  ASSERT_EQ(into.InfoCount(), 3);
  EXPECT_EQ(into.Infos(1)->LocationInfo.Module, "b.exe");
  EXPECT_EQ(into.Infos(2)->LocationInfo.Module, "c.exe");
  EXPECT_EQ(into.TotalProfilingSamples, 6);
  ASSERT_EQ(into.CallersLocationInfo.Count(), 3);
  EXPECT_EQ(into.CallersLocationInfo.Strings(0), "00401000");
  EXPECT_EQ(into.CallersLocationInfo.Strings(1), "00401000");
  EXPECT_EQ(into.CallersLocationInfo.Strings(2), "00402000");
}

// Runs of a program whose modules were loaded elsewhere (address-space randomisation): a
// caller address of one run names another place in the other. Each run's callers keep their
// own locations; the source's clashing address moves to one no code has.
TEST(MergeResults, ACallerAddressNamingAnotherPlaceKeepsItsOwnLocation) {
  for (TAddressWidth width : {TAddressWidth::Bits32, TAddressWidth::Bits64}) {
    const bool wide = width == TAddressWidth::Bits64;
    const char* key = wide ? "0000000000401000" : "00401000";
    TRunResults into;
    into.AddressWidth = width;
    AddEntry(into, At("a.exe", "U1", "P"), 5, {{0x401000, 5}});
    AddCaller(into, key, At("a.exe", "U1", "Main", 20));
    auto source = std::make_unique<TRunResults>();
    source->AddressWidth = width;
    AddEntry(*source, At("a.exe", "U1", "P"), 4, {{0x400500, 1}, {0x401000, 3}});
    AddCaller(*source, wide ? "0000000000400500" : "00400500", At("a.exe", "U1", "Main", 20));
    AddCaller(*source, key, At("kernel32.dll", "???", "???"));
    // A caller value no code has is taken already: the next one down is used.
    AddCaller(*source, wide ? "FFFFFFFFFFFFFFFF" : "FFFFFFFF", At("a.exe", "U9", "Top"));
    AddEntry(*source, At("a.exe", "U9", "Z"), 1, {{-1, 1}});  // the top address, as a sample value
    into.MergeResults(std::move(source));

    TPrfInfoList list;
    into.CallersView(list, kNoFilter, "P", kNoFilter);
    EXPECT_EQ(Describe(list), "???.???=3:???:0 U1.Main=6:U1:20");
    list.Clear();
    into.CallersView(list, kNoFilter, "Z", kNoFilter);
    EXPECT_EQ(Describe(list), "U9.Top=1:U9:0");
    EXPECT_EQ(into.Inconsistency(), std::nullopt);
    int movedKey = into.CallersLocationInfo.IndexOf(wide ? "FFFFFFFFFFFFFFFE" : "FFFFFFFE");
    ASSERT_GE(movedKey, 0);
    EXPECT_EQ(into.CallersLocationInfo.Objects(movedKey)->Module, "kernel32.dll");
    // The moved callers stay in ascending order.
    const TSamplingStats& moved = into.Infos(1)->Callers;
    EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end(),
                               [](const TSamplingStat& a, const TSamplingStat& b) { return a.Value < b.Value; }));
  }
}

// The addresses of a 32-bit and of a 64-bit program mean nothing to each other: the merge is
// refused and neither container changes.
TEST(MergeResults, RefusesResultsOfAnotherAddressWidth) {
  for (TAddressWidth width : {TAddressWidth::Bits32, TAddressWidth::Bits64}) {
    TRunResults into;
    into.AddressWidth = width;
    AddEntry(into, At("a.exe", "U1", "P"), 1);
    auto source = std::make_unique<TRunResults>();
    source->AddressWidth = width == TAddressWidth::Bits32 ? TAddressWidth::Bits64 : TAddressWidth::Bits32;
    AddEntry(*source, At("b.exe", "U2", "Q"), 2);
    AddCaller(*source, "00402000", At("b.exe", "U2", "Other"));
    EXPECT_EQ(ErrorOf([&] { into.MergeResults(std::move(source)); }), "Cannot merge results of 32-bit and 64-bit programs");
    EXPECT_EQ(into.InfoCount(), 1);
    EXPECT_EQ(into.CallersLocationInfo.Count(), 0);
    EXPECT_EQ(into.TotalProfilingSamples, 1);
    EXPECT_EQ(into.AddressWidth, width);
  }
}

// A 64-bit program's run merged with its copy (made through the stored form, which keeps the
// width) adds up like any other.
TEST(MergeResults, RunsOfA64BitProgramMergeLikeAnyOther) {
  TRunResults run;
  run.AddressWidth = TAddressWidth::Bits64;
  AddEntry(run, At("a.exe", "U1", "P", 10), 6, {{0x140001000, 6}});
  AddCaller(run, "0000000140001000", At("a.exe", "U1", "Main", 20));
  std::unique_ptr<TRunResults> copy = Clone(&run);
  EXPECT_EQ(copy->AddressWidth, TAddressWidth::Bits64);
  run.MergeResults(std::move(copy));
  EXPECT_EQ(run.TotalProfilingSamples, 12);
  TPrfInfoList list;
  run.CallersView(list, kNoFilter, "P", kNoFilter);
  EXPECT_EQ(Describe(list), "U1.Main=12:U1:20");
}

TEST(Figures, RatiosAsTheResultsPageShowsThem) {
  struct TCase {
    int64_t Samples, Divisor;
    const char* Text;
  } cases[] = {
      {1, 1000, "0.10 %"},
      {5, 5, "100.00 %"},
      {1, 3, "33.33 %"},
      {30'000'000, 60'000'000, "50.00 %"},  // × 100 would overflow 32 bits
      {3, 0, "n/a"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RatioText(LocalRatio(c.Samples, c.Divisor)), c.Text) << c.Samples << "/" << c.Divisor;
    EXPECT_EQ(RatioText(GlobalRatio(c.Samples, c.Divisor)), c.Text);
  }
  TPrfInfoList top;
  top.Emplace<TPrfModuleInfo>("a", 2'000'000'000);
  top.Emplace<TPrfModuleInfo>("b", 2'000'000'000);
  EXPECT_EQ(top.TotalSamples(), 4'000'000'000);
  EXPECT_EQ(AddSamples(2'000'000'000, 2'000'000'000), INT32_MAX);
}

}  // namespace
