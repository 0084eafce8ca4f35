#include "results/RunResults.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "codecs/Rw1Stream.h"
#include "foundation/StrUtils.h"
#include "results/BinaryFiler.h"

namespace {

// A stored object of this class may appear in an object list by its class name.
[[maybe_unused]] const bool runResultsRegistered = (RegisterStoredClass<TRunResults>(), true);

// Module, unit, procedure (text without regard to ASCII letter case), then line.
int CompareLocations(const TAddrLocationInfo& a, const TAddrLocationInfo& b) {
  if (int c = CompareText(a.Module, b.Module)) return c;
  if (int c = CompareText(a.Unit, b.Unit)) return c;
  if (int c = CompareText(a.Proc, b.Proc)) return c;
  return a.Line < b.Line ? -1 : a.Line > b.Line ? 1 : 0;
}

// The VCL unit of that name, as Delphi 7 names it in a MAP ("Forms") or as Delphi XE2 and
// later do, with its unit scope ("Vcl.Forms").
bool IsVclUnit(std::string_view unit, std::string_view name) {
  constexpr std::string_view kScope = "Vcl.";
  return unit == name || (unit.starts_with(kScope) && unit.substr(kScope.size()) == name);
}

// Code of the VCL's idle loop and message dispatch: samples in system code called from there
// are the application waiting, not working. TWinControl is declared, and its DefaultHandler
// compiled, in Controls; "Forms" stays accepted for it as the filter always has.
bool IsIdleCaller(const TAddrLocationInfo& caller) {
  if (IsVclUnit(caller.Unit, "Forms"))
    return caller.Proc == "TApplication.Idle" || caller.Proc == "TCustomForm.WndProc" ||
           caller.Proc == "TWinControl.DefaultHandler";
  return IsVclUnit(caller.Unit, "Controls") && caller.Proc == "TWinControl.DefaultHandler";
}

// The beginnings of this class's own refusals, which the loader tells apart.
constexpr std::string_view kUnknownFormat = "Unknown results file format";
constexpr std::string_view kWidthContradiction = "The results file is marked as results of a";
constexpr std::string_view kInconsistent = "Damaged results file: ";

// What is wrong with a results file, from the message of the reader that refused it.
std::string DamageReason(const std::string& detail) {
  if (detail == kInvalidFileHeader) return "not a Tarvix results file (" + detail + ")";
  if (detail.starts_with(kUnknownFormat)) return "written in a format this version does not read (" + detail + ")";
  if (detail.starts_with(kWidthContradiction)) return "its marker and its values disagree (" + detail + ")";
  if (detail.starts_with(kInconsistent)) return detail.substr(kInconsistent.size());
  return "it ends early or holds a value of the wrong kind (" + detail + ")";
}

[[noreturn]] void RaiseDamagedResultsFile(const std::string& fileName, const std::string& reason) {
  throw EDamagedResultsFile(Format("Damaged results file \"%s\": %s", fileName.c_str(), reason.c_str()));
}

constexpr size_t kHeaderLength = std::string_view(TRunResults::kResultsFileHeader).size();
static_assert(std::string_view(TRunResults::kResultsFileHeader64).size() == kHeaderLength &&
                  std::string_view(TRunResults::kResultsFileHeaderStacks).size() == kHeaderLength,
              "one read tells the formats apart");

// A marker in a message: quotes, backslashes and bytes outside printable ASCII as \xNN.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"')
      text += c;
    else
      text += "\\x" + IntToHex(static_cast<uint8_t>(c), 2);
  }
  return text;
}

const char* HeaderOfWidth(TAddressWidth width) {
  return width == TAddressWidth::Bits64 ? TRunResults::kResultsFileHeader64 : TRunResults::kResultsFileHeader;
}

}  // namespace

std::string TRunResults::FileHeader() const {
  return CallStacks.Empty() ? HeaderOfWidth(AddressWidth) : kResultsFileHeaderStacks;
}

std::string TRunResults::ReadFileHeader(TStream& file) const {
  std::string found(kHeaderLength, '\0');
  found.resize(file.Read(found.data(), found.size()));
  for (TAddressWidth width : {TAddressWidth::Bits32, TAddressWidth::Bits64})
    if (found == HeaderOfWidth(width)) return found;
  if (found == kResultsFileHeaderStacks) return found;
  if (!found.starts_with(kResultsFileHeaderStart)) throw EReadError(kInvalidFileHeader);
  throw EReadError(Format("%s \"%s\": this version reads \"%s\" (%s programs), \"%s\" (%s programs) and \"%s\" "
                          "(with call stacks)",
                          std::string(kUnknownFormat).c_str(), Printable(found).c_str(), kResultsFileHeader,
                          AddressWidthName(TAddressWidth::Bits32), kResultsFileHeader64,
                          AddressWidthName(TAddressWidth::Bits64), kResultsFileHeaderStacks));
}

void TRunResults::LoadFileValues(TStream& values, const std::string& header) {
  TAddressWidth fileWidth = header == kResultsFileHeader64 ? TAddressWidth::Bits64 : TAddressWidth::Bits32;
  // The values name their width too, in their version: when the two disagree, the file is
  // refused before anything of it is read into this object.
  int64_t start = values.Position();
  int32_t version;
  {
    TBinaryReader peek(values);
    version = peek.ReadVersion();
  }
  values.SetPosition(start);
  std::optional<TAddressWidth> valuesWidth = AddressWidthOfVersion(version);
  // Format 3.00 is of either width: its values alone say which.
  if (valuesWidth && *valuesWidth != fileWidth && header != kResultsFileHeaderStacks)
    throw EReadError(Format("%s %s program (\"%s\") but holds those of a %s program",
                            std::string(kWidthContradiction).c_str(), AddressWidthName(fileWidth), header.c_str(),
                            AddressWidthName(*valuesWidth)));
  // Read aside and checked first, so that a refused file leaves this object as it was.
  auto loaded = std::make_unique<TRunResults>();
  loaded->LoadFromStream(values);
  if (std::optional<std::string> damage = loaded->Inconsistency())
    throw EReadError(std::string(kInconsistent) + *damage);
  TakeLoaded(std::move(loaded));
}

void TRunResults::TakeLoaded(std::unique_ptr<TRunResults> loaded) {
  Clear();
  AddressWidth = loaded->AddressWidth;
  RawSamples = std::move(loaded->RawSamples);
  CallerRawSamples = std::move(loaded->CallerRawSamples);
  ProfilingInfo = std::move(loaded->ProfilingInfo);
  // A string list cannot be moved whole: its locations change owner one by one, in the
  // order they were read, and a sorted list is sorted again after.
  bool sorted = CallersLocationInfo.Sorted();
  CallersLocationInfo.SetSorted(false);
  loaded->CallersLocationInfo.OwnsObjects = false;
  for (const auto& caller : loaded->CallersLocationInfo) CallersLocationInfo.Add(caller.String, caller.Object);
  CallersLocationInfo.SetSorted(sorted);
  TotalProfilingSamples = loaded->TotalProfilingSamples;
  ProgramEnd = loaded->ProgramEnd;
  CallStacks = std::move(loaded->CallStacks);
}

void TRunResults::AddSampledLocations(TSamplingBaseStats& stats, const TAddressResolver& resolve,
                                      bool ignoreApplicationIdle) {
  std::vector<TSampledGroup> groups(1);
  groups[0].Stats = std::move(stats);
  groups[0].Resolve = resolve;
  AddSampledLocations(groups, resolve, ignoreApplicationIdle);
  stats = std::move(groups[0].Stats);
}

void TRunResults::AddSampledLocations(std::vector<TSampledGroup>& groups, const TAddressResolver& resolveCallers,
                                      bool ignoreApplicationIdle) {
  for (TSampledGroup& group : groups) {
    ProfilingInfo.Reserve(ProfilingInfo.Count() + static_cast<int>(group.Stats.size()));
    for (TSamplingBaseStat& stat : group.Stats) {
      auto info = std::make_unique<TProfilingInfo>();
      info->HitCount = stat.Count;
      group.Resolve(AddressOf(stat.Value), info->LocationInfo);
      info->Callers = std::move(stat.Callers);
      ProfilingInfo.Add(std::move(info));
    }
  }
  FoldEqualLocations();
  ResolveCallers(resolveCallers);
  if (ignoreApplicationIdle) ApplyIdleFilter();
}

// Different addresses of the same procedure and line become one entry.
void TRunResults::FoldEqualLocations() {
  std::vector<std::unique_ptr<TProfilingInfo>> entries;
  entries.reserve(static_cast<size_t>(ProfilingInfo.Count()));
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) entries.push_back(ProfilingInfo.Extract(i));
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareLocations(a->LocationInfo, b->LocationInfo) < 0;
  });
  for (auto& entry : entries) {
    TProfilingInfo* kept = ProfilingInfo.Count() > 0 ? ProfilingInfo[ProfilingInfo.Count() - 1] : nullptr;
    if (kept && CompareLocations(kept->LocationInfo, entry->LocationInfo) == 0) {
      kept->HitCount += entry->HitCount;
      AppendSamplingStats(kept->Callers, entry->Callers);
    } else {
      ProfilingInfo.Add(std::move(entry));
    }
  }
}

// Each caller address once, keyed by its hexadecimal digits, in ascending order.
void TRunResults::ResolveCallers(const TAddressResolver& resolve) {
  std::vector<TCodeAddress> addresses;
  for (int i = 0; i < ProfilingInfo.Count(); ++i) {
    TSamplingStats& callers = ProfilingInfo[i]->Callers;
    MergeSamplingStats(callers);
    for (const TSamplingStat& caller : callers) addresses.push_back(AddressOf(caller.Value));
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  CallersLocationInfo.Clear();
  CallersLocationInfo.SetSorted(false);
  for (TCodeAddress address : addresses) {
    auto location = std::make_unique<TAddrLocationInfo>();
    resolve(address, *location);
    CallersLocationInfo.Add(AddressKey(address), location.release());
  }
  CallersLocationInfo.SetSorted(true);
}

void TRunResults::ApplyIdleFilter() {
  for (int i = ProfilingInfo.Count() - 1; i >= 0; --i) {
    TProfilingInfo* info = ProfilingInfo[i];
    if (info->LocationInfo.Unit != kUnknownName) continue;
    TSamplingStats kept;
    for (const TSamplingStat& caller : info->Callers) {
      int index = CallersLocationInfo.IndexOf(AddressKey(AddressOf(caller.Value)));
      if (index >= 0 && IsIdleCaller(*CallersLocationInfo.Objects(index))) {
        info->HitCount -= caller.Count;
        TotalProfilingSamples -= caller.Count;
      } else {
        kept.push_back(caller);
      }
    }
    info->Callers = std::move(kept);
    if (info->Callers.empty()) ProfilingInfo.Delete(i);
  }
}

std::unique_ptr<TRunResults> LoadResultsFile(const std::string& fileName) {
  auto results = std::make_unique<TRunResults>();
  try {
    results->LoadFromFile(fileName);
  } catch (const ECompressionError& e) {
    RaiseDamagedResultsFile(fileName, "its packed values are cut short or damaged (" + e.Message() + ")");
  } catch (const EFilerException& e) {
    RaiseDamagedResultsFile(fileName, DamageReason(e.Message()));
  }
  return results;
}
