// The results of a profiling run: one entry per sampled code location with its count and
// callers, the locations of those callers, and the total number of samples. A results file
// holds one as TRunResults (results/RunResults.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/Lists.h"
#include "results/Entities.h"
#include "results/SamplingStats.h"
#include "results/ValueStreams.h"

class TProfilingInfo : public TClipBoardAble {
  TARVIX_STORED_CLASS(TProfilingInfo)

 public:
  void WriteToFiler(TVirtualWriter& writer) const override;
  void ReadFromFiler(TVirtualReader& reader) override;

  int32_t HitCount = 0;
  TAddrLocationInfo LocationInfo;
  // Caller addresses of the samples counted in HitCount, ascending.
  TSamplingStats Callers;
};

// A name that entries must match exactly, letter case included; none lets every entry pass.
using TNameFilter = std::optional<std::string_view>;
constexpr TNameFilter kNoFilter = std::nullopt;

class TProfilingData : public TClipBoardAble {
  TARVIX_STORED_CLASS(TProfilingData)

 public:
  TProfilingData();

  // Empties the lists and gives back their memory; TotalProfilingSamples stays.
  virtual void Clear();
  int InfoCount() const { return ProfilingInfo.Count(); }
  TProfilingInfo* Infos(int index) const { return ProfilingInfo[index]; }

  void WriteToFiler(TVirtualWriter& writer) const override;
  void ReadFromFiler(TVirtualReader& reader) override;

  // The views: the entries grouped into new entities, one per name, sorted by name. Each
  // view first empties the list, except CallersView, which adds to it. Views never change
  // the container.
  void ModulesView(TPrfInfoList& list) const;
  // Entries of unit "???" give a unit "???".
  void UnitsView(TPrfInfoList& list, TNameFilter module) const;
  // Keyed by procedure name alone: without a unit filter, procedures of equal name in
  // different units fold into one carrying the first one's unit.
  void ProceduresView(TPrfInfoList& list, TNameFilter unit) const;
  void LinesView(TPrfInfoList& list, TNameFilter unit, TNameFilter procedure) const;
  // The callers of the entries that pass the filters, one TPrfProcInfo per caller procedure
  // keyed "Unit.Proc". A caller address without a location raises "Assertion failure".
  void CallersView(TPrfInfoList& list, TNameFilter module, TNameFilter procedure, TNameFilter unit) const;
  // Some entry (of that module, when given) has a unit.
  bool HasUnitInfo(TNameFilter module) const;

  // Sorted names without duplicates (letter case ignored) for the filter box; each replaces
  // the contents of the given list. Modules known only as DLL code without units are left out.
  void ModuleNames(std::vector<std::string>& names) const;
  void UnitNames(std::vector<std::string>& names) const;
  // "Unit.Proc" of each entry whose unit and procedure are known.
  void ProcedureNames(std::vector<std::string>& names) const;

  // Moves the source's entries and caller locations here, adds its total and frees it.
  // Equal locations stay separate entries: the views add them up.
  void MergeResults(std::unique_ptr<TProfilingData> source);

  // Samples of a running profiler not yet counted: address and caller at the same position.
  TIntegerList RawSamples;
  TIntegerList CallerRawSamples;
  TObjectList<TProfilingInfo> ProfilingInfo;
  // Key: a caller address as 8 upper-case hexadecimal digits. Owns its records.
  TStringList<TAddrLocationInfo> CallersLocationInfo;
  int32_t TotalProfilingSamples = 0;
};
