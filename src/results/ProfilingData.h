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
#include "foundation/CodeAddress.h"
#include "foundation/Lists.h"
#include "results/Entities.h"
#include "results/CallStacks.h"
#include "results/ProgramEnd.h"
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

// The module filter of what lies under an entity (see TPrfBaseInfo::ModuleName).
inline TNameFilter ModuleScope(const TPrfBaseInfo& entity) {
  return entity.ModuleName.empty() ? kNoFilter : TNameFilter(entity.ModuleName);
}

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
  // Entries of unit "???" give a unit "???". The entities of a view filtered by module carry
  // it as their ModuleName.
  void UnitsView(TPrfInfoList& list, TNameFilter module) const;
  // Keyed by procedure name alone: without a unit filter, procedures of equal name in
  // different units fold into one carrying the first one's unit.
  void ProceduresView(TPrfInfoList& list, TNameFilter module, TNameFilter unit) const;
  void LinesView(TPrfInfoList& list, TNameFilter module, TNameFilter unit, TNameFilter procedure) const;
  // The callers of the entries that pass the filters, one TPrfProcInfo per caller procedure
  // keyed "Unit.Proc". A caller address without a location raises "Assertion failure".
  void CallersView(TPrfInfoList& list, TNameFilter module, TNameFilter procedure, TNameFilter unit) const;
  // Some entry (of that module, when given) has a unit.
  bool HasUnitInfo(TNameFilter module) const;
  // The first thing found that the views take for granted and these results break, or none:
  // every caller address has a location; no count is negative; an entry's callers count no
  // more samples than it; no entry counts more than the total; the entries add up to the
  // total (or, a merge having stopped the total at the largest count, to at least that).
  std::optional<std::string> Inconsistency() const;

  // Sorted names without duplicates (letter case ignored) for the filter box; each replaces
  // the contents of the given list. Modules known only as DLL code without units are left out.
  void ModuleNames(std::vector<std::string>& names) const;
  void UnitNames(std::vector<std::string>& names) const;
  // "Unit.Proc" of each entry whose unit and procedure are known.
  void ProcedureNames(std::vector<std::string>& names) const;

  // Moves the source's entries and caller locations here, adds its total and frees it.
  // Equal locations stay separate entries: the views add them up. Results of programs of
  // another address width raise an exception, and nothing moves.
  void MergeResults(std::unique_ptr<TProfilingData> source);

  // The address a counted value of these results stands for, and its text (also the key of
  // its caller location).
  TCodeAddress AddressOf(int64_t value) const { return FromSampleValue(value, AddressWidth); }
  std::string AddressKey(TCodeAddress address) const { return AddressText(address, AddressWidth); }

  // Samples of a running profiler not yet counted: address and caller at the same position,
  // as ToSampleValue keeps them.
  TInt64List RawSamples;
  TInt64List CallerRawSamples;
  TObjectList<TProfilingInfo> ProfilingInfo;
  // Key: a caller address as upper-case hexadecimal digits, as many as AddressKey gives.
  // Owns its records.
  TStringList<TAddrLocationInfo> CallersLocationInfo;
  int32_t TotalProfilingSamples = 0;
  // Of the profiled program: what its sample values stand for and how they are stored. Kept
  // by Clear; read from the stored values.
  TAddressWidth AddressWidth = TAddressWidth::Bits32;
  // Stored only when the program failed (an exit code other than 0, or a crash), after the
  // values results have always had: other results save as they always have.
  TProgramEnd ProgramEnd;
  // Whole stacks of the samples, when the run recorded them; results with them are files of
  // format 3.00.
  TCallStacks CallStacks;
 private:
  void WriteProgramEnd(TVirtualWriter& writer) const;
  void ReadProgramEnd(TVirtualReader& reader);
};

// The version a container's stored values begin with names the width of their addresses:
// 0 for 32-bit programs (the form results have always had), 2 for 64-bit ones, as the
// format 2.00 of the files that hold them. Version 1 was never written and stays refused,
// like any other; none for those.
std::optional<TAddressWidth> AddressWidthOfVersion(int32_t version);
// Names the width in messages: "32-bit".
const char* AddressWidthName(TAddressWidth width);
// A key of CallersLocationInfo: exactly as many hexadecimal digits as the width has, any
// letter case; the address comes back as a sample value.
bool ParseAddressKey(const std::string& key, TAddressWidth width, int64_t& address);

inline constexpr const char* kCannotMergeWidths = "Cannot merge results of 32-bit and 64-bit programs";
