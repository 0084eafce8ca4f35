/*
 * Encodes the counted stacks as a pprof Profile message, compressed with gzip. Samples are grouped
 * into records by thread, stack and waiting state, and the first sample of a group creates the
 * locations and functions it needs. Those are encoded at once into writers of their own, while
 * their texts go into a shared string table. That table is written last, since each earlier step
 * can still add to it.
 */
#include <map>
#include <tuple>
#include <unordered_map>

#include "codecs/Gzip.h"
#include "results/StackExports.h"
#include "results/StackExportsSupport.h"

namespace {

// Protocol buffer encoding, the little of it the Profile message needs: varints and
// length-delimited fields, repeated numbers packed.
class TProtoWriter {
 public:
  void Number(uint32_t field, uint64_t value) {
    Key(field, 0);
    Varint(value);
  }
  // Proto3 leaves fields at their default out.
  void NumberIfSet(uint32_t field, uint64_t value) {
    if (value != 0) Number(field, value);
  }
  void Bytes(uint32_t field, std::string_view bytes) {
    Key(field, 2);
    Varint(bytes.size());
    bytes_ += bytes;
  }
  void Message(uint32_t field, const TProtoWriter& message) { Bytes(field, message.bytes_); }
  void Packed(uint32_t field, const std::vector<uint64_t>& values) {
    TProtoWriter packed;
    for (uint64_t value : values) packed.Varint(value);
    Message(field, packed);
  }
  const std::string& Data() const { return bytes_; }

 private:
  // The low three bits hold the wire type: field 2 with type 2 gives 2 * 8 + 2 = 18.
  void Key(uint32_t field, uint32_t wireType) { Varint(uint64_t{field} << 3 | wireType); }
  void Varint(uint64_t value) {
    // Seven bits per byte, lowest first, the high bit marking that more follow: 300 becomes AC 02.
    // Zero still takes one byte, from the line after the loop.
    for (; value >= 0x80; value >>= 7) bytes_ += static_cast<char>((value & 0x7F) | 0x80);
    bytes_ += static_cast<char>(value);
  }
  std::string bytes_;
};

// The Profile message's fields.
enum : uint32_t {
  // Numbers repeat because each group belongs to a different message.
  kSampleType = 1, kSample = 2, kLocation = 4, kFunction = 5, kStringTable = 6,
  kValueTypeType = 1, kValueTypeUnit = 2,
  kSampleLocationId = 1, kSampleValue = 2, kSampleLabel = 3,
  kLabelKey = 1, kLabelStr = 2,
  kLocationId = 1, kLocationAddress = 3, kLocationLine = 4,
  kLineFunctionId = 1, kLineLine = 2,
  kFunctionId = 1, kFunctionName = 2, kFunctionSystemName = 3, kFunctionFilename = 4,
};

class TStrings {
 public:
  // Takes index 0, so texts added later count from 1 and NumberIfSet can leave 0 out as unset.
  TStrings() { Index(""); }
  uint64_t Index(const std::string& text) {
    // Keyed by the validated text, so names that differ only in bytes replaced alike share an
    // entry.
    auto [at, made] = index_.try_emplace(ValidUtf8(text), list_.size());
    if (made) list_.push_back(at->first);
    return at->second;
  }
  const std::vector<std::string>& List() const { return list_; }

 private:
  std::unordered_map<std::string, uint64_t> index_;
  std::vector<std::string> list_;
};

}  // namespace

std::string PprofProfile(const TCallStacks& stacks, const TStackFilter& filter) {
  TStrings strings;
  TProtoWriter profile, functions, locations;

  // Functions by (name, file), numbered from 1 as they are met.
  std::map<std::pair<std::string, std::string>, uint64_t> functionIds;
  auto function = [&](const std::string& name, const std::string& file) {
    // The size is read before the insertion, so the first id is 1, as pprof requires ids other
    // than 0.
    auto [at, made] = functionIds.try_emplace({name, file}, functionIds.size() + 1);
    if (made) {
      TProtoWriter f;
      f.Number(kFunctionId, at->second);
      f.NumberIfSet(kFunctionName, strings.Index(name));
      f.NumberIfSet(kFunctionSystemName, strings.Index(name));
      f.NumberIfSet(kFunctionFilename, strings.Index(file));
      functions.Message(kFunction, f);
    }
    return at->second;
  };
  // A location per frame, numbered from 1 as met; the waiting frame is one more.
  std::vector<uint64_t> locationOf(stacks.Frames.size(), 0);
  uint64_t locationCount = 0;
  auto location = [&](uint64_t address, uint64_t functionId, int32_t line) {
    TProtoWriter l, lineInfo;
    l.Number(kLocationId, ++locationCount);
    l.NumberIfSet(kLocationAddress, address);
    lineInfo.Number(kLineFunctionId, functionId);
    // Clamped before the cast, which would turn a negative line into a huge number.
    lineInfo.NumberIfSet(kLineLine, static_cast<uint64_t>(std::max(line, 0)));
    l.Message(kLocationLine, lineInfo);
    locations.Message(kLocation, l);
    return locationCount;
  };
  // 0 until a waiting sample is met, so a profile without one has no such location.
  uint64_t waitingLocation = 0;

  // Equal stacks of a thread as one sample, in the order of their first.
  std::map<std::tuple<uint16_t, uint32_t, bool>, size_t> sampleIndex;
  struct TSampleRecord {
    uint16_t Thread;
    std::vector<uint64_t> Locations;
    uint64_t Count = 0;
  };
  std::vector<TSampleRecord> records;
  std::vector<uint32_t> leafFirst;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!CountedStack(stacks, sample, filter, leafFirst)) continue;
    // The leaf's node stands for the whole stack, so frames need not be compared. The thread is in
    // the key because each record carries one thread label.
    auto [at, made] = sampleIndex.try_emplace({sample.Thread, sample.Node, IsWaiting(sample)}, records.size());
    if (made) {
      TSampleRecord record{sample.Thread, {}, 0};
      if (IsWaiting(sample)) {
        if (waitingLocation == 0) waitingLocation = location(0, function(kWaitingFrame, ""), 0);
        // pprof lists locations from the leaf up, so the waiting frame goes before the others.
        record.Locations.push_back(waitingLocation);
      }
      for (uint32_t frame : leafFirst) {
        const TCallStacks::TFrame& f = stacks.Frames[frame];
        // 0 marks a frame not yet written; frames that no counted sample reaches stay out of the
        // profile.
        if (locationOf[frame] == 0)
          locationOf[frame] = location(f.Address, function(StackFrameName(f, false), FrameSource(f)), f.Location.Line);
        record.Locations.push_back(locationOf[frame]);
      }
      records.push_back(std::move(record));
    }
    ++records[at->second].Count;
  }

  TProtoWriter sampleType;
  sampleType.Number(kValueTypeType, strings.Index("samples"));
  sampleType.Number(kValueTypeUnit, strings.Index("count"));
  profile.Message(kSampleType, sampleType);
  const uint64_t threadKey = strings.Index("thread");
  for (const TSampleRecord& record : records) {
    TProtoWriter s, label;
    s.Packed(kSampleLocationId, record.Locations);
    // One value, to match the single sample type declared above.
    s.Packed(kSampleValue, {record.Count});
    label.Number(kLabelKey, threadKey);
    label.Number(kLabelStr, strings.Index(ThreadTitle(stacks.Threads[record.Thread])));
    s.Message(kSampleLabel, label);
    profile.Message(kSample, s);
  }
  // Encoded fields of one message can simply be joined, and protobuf readers accept them in any
  // order, so locations and functions may follow the samples that refer to them.
  std::string bytes = profile.Data() + locations.Data() + functions.Data();
  TProtoWriter table;
  for (const std::string& text : strings.List()) table.Bytes(kStringTable, text);
  return GzipCompress(bytes + table.Data());
}
