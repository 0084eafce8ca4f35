/*
 * Stores a run's results through a filer as a sequence of named values and rebuilds them from it.
 * The container starts with a version number that stands for its address width, and that width is
 * then lent to the filer while the rest is written or read. Raw samples, counted entries, the
 * total and the caller locations follow in a fixed order, so each write method and its read
 * counterpart must change together. Last come named sections, present only when there is something
 * to tell, which the reader takes until the data ends.
 */
#include "results/ProfilingData.h"

#include "foundation/StrUtils.h"
#include "results/LocationInfoFiler.h"

namespace {

constexpr int kRawSamplesCapacity = 12288;

// The object list reader recreates entries by their class name.
[[maybe_unused]] const bool profilingInfoRegistered = (RegisterStoredClass<TProfilingInfo>(), true);

// The inverse of AddressWidthOfVersion: Bits64 gives 2, and 2 gives Bits64 back. If the two drift
// apart, results just written are refused or read with the wrong width.
int32_t VersionOfAddressWidth(TAddressWidth width) { return width == TAddressWidth::Bits64 ? 2 : 0; }

// The filer takes a container's address width for its values, and gives back its own after.
class TFilerAddressWidth {
 public:
  // saved_ takes the old width in the initializer list, before the body replaces it.
  TFilerAddressWidth(TVirtualFiler& filer, TAddressWidth width) : filer_(filer), saved_(filer.AddressWidth) {
    filer.AddressWidth = width;
  }
  // Runs on exceptions too, so a read that fails halfway still leaves the filer with its former
  // width.
  ~TFilerAddressWidth() { filer_.AddressWidth = saved_; }
  // A copy would put the saved width back a second time, perhaps over one set since.
  TFilerAddressWidth(const TFilerAddressWidth&) = delete;
  TFilerAddressWidth& operator=(const TFilerAddressWidth&) = delete;

 private:
  TVirtualFiler& filer_;
  TAddressWidth saved_;
};

}  // namespace

namespace {
// These words are stored and compared exactly on reading, so changing one makes results already
// saved unreadable.
constexpr const char* kExitedEnd = "exited";
constexpr const char* kCrashedEnd = "crashed";
constexpr const char* kProgramEndSection = "ProgramEnd";
constexpr const char* kCallStacksSection = "CallStacks";
}  // namespace

std::optional<TAddressWidth> AddressWidthOfVersion(int32_t version) {
  if (version == 0) return TAddressWidth::Bits32;
  if (version == 2) return TAddressWidth::Bits64;
  return std::nullopt;
}

const char* AddressWidthName(TAddressWidth width) { return width == TAddressWidth::Bits64 ? "64-bit" : "32-bit"; }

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
  // The list frees its records, so code that moves them elsewhere must first switch this off on
  // the source list, as MergeResults does.
  CallersLocationInfo.OwnsObjects = true;
  // A merge can bring in a key that is already here; both stay, and CallersView uses the first.
  CallersLocationInfo.Duplicates = TDuplicates::Accept;
}

void TProfilingData::Clear() {
  RawSamples.Items() = {};
  CallerRawSamples.Items() = {};
  CallersLocationInfo.Clear();
  ProfilingInfo.Clear();
  // The program's end and the stacks are optional in stored data, so without a reset a read could
  // keep those of the previous results.
  ProgramEnd = {};
  CallStacks.Clear();
}

void TProfilingData::WriteToFiler(TVirtualWriter& writer) const {
  TFilerAddressWidth width(writer, AddressWidth);
  writer.WriteVersion(VersionOfAddressWidth(AddressWidth));
  // The lists of 32-bit programs keep the class name they have always shown.
  const char* listClass = AddressWidth == TAddressWidth::Bits64 ? "TInt64List" : "TIntegerList";
  writer.BeginObject("RawSamples", listClass);
  WriteAddressList(writer, RawSamples);
  writer.EndObject();
  writer.BeginObject("CallerRawSamples", listClass);
  WriteAddressList(writer, CallerRawSamples);
  writer.EndObject();
  writer.BeginObject("ProfilingInfo", "TObjectList");
  WriteObjectList(writer, ProfilingInfo);
  writer.EndObject();
  writer.WriteInteger("TotalProfilingSamples", TotalProfilingSamples);
  writer.BeginList("CallersLocationInfo");
  // No count is stored: each item is its key and then its location, and the reader goes on until
  // the list ends.
  for (const auto& caller : CallersLocationInfo) {
    writer.WriteString("Address", caller.String);
    WriteLocationInfo(writer, *caller.Object);
  }
  writer.EndList();
  // Sections that newer runs may add, each named first; without them the values end here as
  // they always have.
  if (ProgramEnd.Failed()) {
    writer.WriteString("Section", kProgramEndSection);
    WriteProgramEnd(writer);
  }
  if (!CallStacks.Empty()) {
    writer.WriteString("Section", kCallStacksSection);
    CallStacks.WriteToFiler(writer, AddressWidth);
  }
}

void TProfilingData::WriteProgramEnd(TVirtualWriter& writer) const {
  const bool crashed = ProgramEnd.Kind == TProgramEnd::TKind::Crashed;
  writer.WriteString("ProgramEnd", crashed ? kCrashedEnd : kExitedEnd);
  // The codes are unsigned but stored as signed 32-bit integers; the cast back on reading restores
  // the same bits. 0xC0000005, for example, is stored as -1073741819.
  writer.WriteInteger("ExitCode", static_cast<int32_t>(ProgramEnd.ExitCode));
  // ReadProgramEnd stops at the same point for a plain exit.
  if (!crashed) return;
  writer.WriteInteger("ExceptionCode", static_cast<int32_t>(ProgramEnd.ExceptionCode));
  writer.WriteString("ExceptionAddress", AddressKey(ProgramEnd.ExceptionAddress));
  writer.WriteString("ExceptionLocation", ProgramEnd.ExceptionLocation);
}

void TProfilingData::ReadProgramEnd(TVirtualReader& reader) {
  std::string kind = reader.ReadString("ProgramEnd");
  if (kind != kCrashedEnd && kind != kExitedEnd)
    throw EReadError(Format("%s.ReadFromFiler : unknown end of the program \"%s\"", ClassName(), kind.c_str()));
  ProgramEnd.Kind = kind == kCrashedEnd ? TProgramEnd::TKind::Crashed : TProgramEnd::TKind::Exited;
  ProgramEnd.ExitCode = static_cast<uint32_t>(reader.ReadInteger("ExitCode"));
  if (ProgramEnd.Kind != TProgramEnd::TKind::Crashed) return;
  ProgramEnd.ExceptionCode = static_cast<uint32_t>(reader.ReadInteger("ExceptionCode"));
  std::string address = reader.ReadString("ExceptionAddress");
  int64_t value = 0;
  // Needs AddressWidth already set, since a key with another number of digits is refused. The
  // result is a sample value, which AddressOf turns back into an address.
  if (!ParseAddressKey(address, AddressWidth, value))
    throw EReadError(Format("%s.ReadFromFiler : bad exception address \"%s\"", ClassName(), address.c_str()));
  ProgramEnd.ExceptionAddress = AddressOf(value);
  ProgramEnd.ExceptionLocation = reader.ReadString("ExceptionLocation");
}

void TProfilingData::ReadFromFiler(TVirtualReader& reader) {
  int32_t version = reader.ReadVersion();
  std::optional<TAddressWidth> width = AddressWidthOfVersion(version);
  // Thrown before Clear, so an unknown version leaves the present results as they were.
  if (!width) throw EFilerException(Format("%s.ReadFromFiler : unknown archive version %d", ClassName(), version));
  Clear();
  // Set before the rest is read: ReadProgramEnd and the call stacks both depend on it.
  AddressWidth = *width;
  TFilerAddressWidth readWidth(reader, AddressWidth);
  reader.ReadObjectBegin("RawSamples");
  ReadAddressList(reader, RawSamples);
  reader.ReadObjectEnd();
  reader.ReadObjectBegin("CallerRawSamples");
  ReadAddressList(reader, CallerRawSamples);
  reader.ReadObjectEnd();
  // A sample and its caller share an index, so 5 samples with 4 callers would leave one without
  // its partner.
  if (RawSamples.Count() != CallerRawSamples.Count())
    throw EReadError(Format("%s.ReadFromFiler : %d raw samples but %d callers", ClassName(), RawSamples.Count(),
                            CallerRawSamples.Count()));
  reader.ReadObjectBegin("ProfilingInfo");
  ReadObjectList(reader, ProfilingInfo);
  reader.ReadObjectEnd();
  // The views and MergeResults follow these pointers without checking them, so a null entry must
  // not get past here.
  for (const auto& info : ProfilingInfo)
    if (info == nullptr) throw EReadError(" ObjectList detected a broken item persistence.");
  TotalProfilingSamples = reader.ReadInteger("TotalProfilingSamples");
  reader.ReadListBegin("CallersLocationInfo");
  while (!reader.EndOfList()) {
    std::string address = reader.ReadString("Address");
    auto* location = new TAddrLocationInfo;
    // The list owns the record before it is filled, so the record is freed with the list if
    // reading its location throws.
    CallersLocationInfo.Add(std::move(address), location);
    ReadLocationInfo(reader, *location);
  }
  reader.ReadListEnd();
  // Results without sections skip the loop. Sections are told apart by name, so their order does
  // not matter, but an unknown name ends the read with an error.
  while (!reader.EndOfData()) {
    std::string section = reader.ReadString("Section");
    if (section == kProgramEndSection)
      ReadProgramEnd(reader);
    else if (section == kCallStacksSection)
      CallStacks.ReadFromFiler(reader, AddressWidth);
    else
      throw EReadError(Format("%s.ReadFromFiler : unknown section \"%s\"", ClassName(), section.c_str()));
  }
}
