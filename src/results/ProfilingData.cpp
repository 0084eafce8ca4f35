#include "results/ProfilingData.h"

#include "foundation/StrUtils.h"
#include "results/LocationInfoFiler.h"

namespace {

constexpr int kRawSamplesCapacity = 12288;

// The object list reader recreates entries by their class name.
[[maybe_unused]] const bool profilingInfoRegistered = (RegisterStoredClass<TProfilingInfo>(), true);

}  // namespace

void TProfilingInfo::WriteToFiler(TVirtualWriter& writer) const {
  writer.WriteVersion(0);
  writer.WriteInteger("HitCount", HitCount);
  WriteLocationInfo(writer, LocationInfo);
  WriteSamplingStats(writer, Callers);
}

void TProfilingInfo::ReadFromFiler(TVirtualReader& reader) {
  ReadArchiveVersion(reader, ClassName());
  HitCount = reader.ReadInteger("HitCount");
  ReadLocationInfo(reader, LocationInfo);
  ReadSamplingStats(reader, Callers);
}

TProfilingData::TProfilingData() {
  RawSamples.Reserve(kRawSamplesCapacity);
  CallerRawSamples.Reserve(kRawSamplesCapacity);
  CallersLocationInfo.OwnsObjects = true;
  CallersLocationInfo.Duplicates = TDuplicates::Accept;
}

void TProfilingData::Clear() {
  RawSamples.Items() = {};
  CallerRawSamples.Items() = {};
  CallersLocationInfo.Clear();
  ProfilingInfo.Clear();
}

void TProfilingData::WriteToFiler(TVirtualWriter& writer) const {
  writer.WriteVersion(0);
  writer.BeginObject("RawSamples", "TIntegerList");
  WriteIntegerList(writer, RawSamples);
  writer.EndObject();
  writer.BeginObject("CallerRawSamples", "TIntegerList");
  WriteIntegerList(writer, CallerRawSamples);
  writer.EndObject();
  writer.BeginObject("ProfilingInfo", "TObjectList");
  WriteObjectList(writer, ProfilingInfo);
  writer.EndObject();
  writer.WriteInteger("TotalProfilingSamples", TotalProfilingSamples);
  writer.BeginList("CallersLocationInfo");
  for (const auto& caller : CallersLocationInfo) {
    writer.WriteString("Address", caller.String);
    WriteLocationInfo(writer, *caller.Object);
  }
  writer.EndList();
}

void TProfilingData::ReadFromFiler(TVirtualReader& reader) {
  ReadArchiveVersion(reader, ClassName());
  Clear();
  reader.ReadObjectBegin("RawSamples");
  ReadIntegerList(reader, RawSamples);
  reader.ReadObjectEnd();
  reader.ReadObjectBegin("CallerRawSamples");
  ReadIntegerList(reader, CallerRawSamples);
  reader.ReadObjectEnd();
  if (RawSamples.Count() != CallerRawSamples.Count())
    throw EReadError(Format("%s.ReadFromFiler : %d raw samples but %d callers", ClassName(), RawSamples.Count(),
                            CallerRawSamples.Count()));
  reader.ReadObjectBegin("ProfilingInfo");
  ReadObjectList(reader, ProfilingInfo);
  reader.ReadObjectEnd();
  for (const auto& info : ProfilingInfo)
    if (info == nullptr) throw EReadError(" ObjectList detected a broken item persistence.");
  TotalProfilingSamples = reader.ReadInteger("TotalProfilingSamples");
  reader.ReadListBegin("CallersLocationInfo");
  while (!reader.EndOfList()) {
    std::string address = reader.ReadString("Address");
    auto* location = new TAddrLocationInfo;
    CallersLocationInfo.Add(std::move(address), location);
    ReadLocationInfo(reader, *location);
  }
  reader.ReadListEnd();
}
