/*
 * Stores sampled stacks as caller chains that share nodes, joins the stacks of two runs, and moves
 * them to and from a value stream. Interning looks up each step of a stack in nodeIndex_, which
 * must mirror Nodes: code that fills Nodes directly has to rebuild the index. Appending maps the
 * other run's frames, then its nodes, then its samples, each step using the numbers made by the
 * one before. Reading checks that the counts fit the data, but not the numbers inside the records;
 * Inconsistency checks those, and Append uses them as indexes without a check.
 */
#include "results/CallStacks.h"

#include <algorithm>
#include <map>

#include "foundation/LittleEndian.h"
#include "foundation/StrUtils.h"
#include "results/LocationInfoFiler.h"
#include "results/ValueStreams.h"

namespace {

// For Format's %llu, which every C library reads alike.
unsigned long long Ull(size_t n) { return n; }

// Stored record sizes, not sizeof: a node is two 4-byte numbers, and a sample is 4 bytes of node,
// 2 of thread and 1 of flags, without the padding that TSample has in memory.
constexpr size_t kNodeBytes = 8;
constexpr size_t kSampleBytes = 7;

// Lowest byte first whatever the machine's own order, so 0x01020304 becomes 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A count read back, refused when its records could not fit in what is left of the data.
size_t ReadCount(TVirtualReader& reader, const char* name, size_t recordBytes) {
  int32_t count = reader.ReadInteger(name);
  TStream& stream = reader.Stream();
  const int64_t left = stream.Size() - stream.Position();
  // The product is taken in 64 bits so that a large count cannot overflow and pass. With 70 bytes
  // left, 10 samples of 7 bytes are accepted and 11 are refused. For records of varying size,
  // recordBytes is only a lower bound.
  if (count < 0 || static_cast<int64_t>(count) * static_cast<int64_t>(recordBytes) > left)
    throw EReadError(Format("Damaged results file: %d %s cannot be in what is left of it", count, name));
  return static_cast<size_t>(count);
}

}  // namespace

void TCallStacks::Clear() {
  Frames.clear();
  Nodes.clear();
  Threads.clear();
  Samples.clear();
  // Must go together with Nodes, or InternStack would return numbers of nodes that no longer
  // exist.
  nodeIndex_.clear();
}

// On empty tables the frames {7, 3} make nodes {3, 0} and {7, 1} and return 1. Then {9, 3} finds
// node 0 again, adds {9, 1} and returns 2.
std::optional<uint32_t> TCallStacks::InternStack(std::span<const uint32_t> leafFirstFrames) {
  uint32_t parent = 0;
  // From the outermost caller down to the leaf, each node under its caller's.
  for (auto frame = leafFirstFrames.rbegin(); frame != leafFirstFrames.rend(); ++frame) {
    // try_emplace leaves a known pair alone, so the number offered here is used only if the node
    // is added next.
    auto [at, made] = nodeIndex_.try_emplace(TNodeKey{*frame, parent}, static_cast<uint32_t>(Nodes.size()));
    if (made) Nodes.push_back({*frame, parent});
    parent = at->second + 1;
  }
  // The value is a node number plus one, so 0 means that the loop never ran.
  if (parent == 0) return std::nullopt;
  return parent - 1;
}

void TCallStacks::StackOf(uint32_t node, std::vector<uint32_t>& leafFirstFrames) const {
  leafFirstFrames.clear();
  // Counted in 64 bits, so that the largest node number plus one does not wrap to 0. A number past
  // the end stops the walk. The walk relies on parents coming before their nodes: a cycle would
  // never end.
  for (uint64_t at = uint64_t{node} + 1; at != 0 && at <= Nodes.size(); at = Nodes[at - 1].Parent)
    leafFirstFrames.push_back(Nodes[at - 1].Frame);
}

std::optional<std::string> TCallStacks::Inconsistency() const {
  for (size_t i = 0; i < Nodes.size(); ++i) {
    if (Nodes[i].Frame >= Frames.size())
      return Format("stack node %llu names frame %u of %llu", Ull(i), Nodes[i].Frame, Ull(Frames.size()));
    // Parent is one more than the caller's number, so i itself is the highest value allowed and
    // node 0 must have 0. A failing Parent is at least 1, so the subtraction in the message cannot
    // wrap.
    if (Nodes[i].Parent > i)
      return Format("stack node %llu has its caller at node %u, not before it", Ull(i), Nodes[i].Parent - 1);
  }
  for (size_t i = 0; i < Samples.size(); ++i) {
    if (Samples[i].Node >= Nodes.size())
      return Format("sample %llu names stack node %u of %llu", Ull(i), Samples[i].Node, Ull(Nodes.size()));
    if (Samples[i].Thread >= Threads.size())
      return Format("sample %llu names thread %u of %llu", Ull(i), static_cast<unsigned>(Samples[i].Thread),
                    Ull(Threads.size()));
  }
  return std::nullopt;
}

void TCallStacks::IndexNodes() {
  nodeIndex_.clear();
  nodeIndex_.reserve(Nodes.size());
  // If two stored nodes hold the same pair, emplace keeps the lower number, and later lookups give
  // that one.
  for (size_t i = 0; i < Nodes.size(); ++i) nodeIndex_.emplace(TNodeKey{Nodes[i].Frame, Nodes[i].Parent}, static_cast<uint32_t>(i));
}

void TCallStacks::Append(const TCallStacks& other) {
  // Every location field takes part as well as the address, because the same address can belong to
  // different code in another run.
  auto frameKey = [](const TFrame& f) {
    const TAddrLocationInfo& l = f.Location;
    return std::make_tuple(f.Address, f.ModuleOffset, l.Module, l.Unit, l.Proc, l.Source, l.Line);
  };
  std::map<decltype(frameKey(TFrame())), uint32_t> known;
  for (size_t i = 0; i < Frames.size(); ++i) known.emplace(frameKey(Frames[i]), static_cast<uint32_t>(i));
  // Maps the other run's frame numbers to the numbers here, whether the frame was found or added.
  std::vector<uint32_t> frameOf(other.Frames.size());
  for (size_t i = 0; i < other.Frames.size(); ++i) {
    auto [at, made] = known.try_emplace(frameKey(other.Frames[i]), static_cast<uint32_t>(Frames.size()));
    if (made) Frames.push_back(other.Frames[i]);
    frameOf[i] = at->second;
  }
  // Callers come first, so each node's parent is mapped before the node.
  std::vector<uint32_t> nodeOf(other.Nodes.size());
  for (size_t i = 0; i < other.Nodes.size(); ++i) {
    const TNode& n = other.Nodes[i];
    // Parent stays in its plus-one form: if the other run's node 0 became 5 here, a Parent of 1
    // becomes 6.
    uint32_t parent = n.Parent == 0 ? 0 : nodeOf[n.Parent - 1] + 1;
    auto [at, made] = nodeIndex_.try_emplace(TNodeKey{frameOf[n.Frame], parent}, static_cast<uint32_t>(Nodes.size()));
    if (made) Nodes.push_back({frameOf[n.Frame], parent});
    nodeOf[i] = at->second;
  }
  // Threads of two runs are never the same thread, whatever their ids.
  const size_t threadBase = Threads.size();
  // Taken before the insertion, threadBase is the shift for the other run's thread numbers: with 3
  // threads here, its thread 0 becomes 3.
  Threads.insert(Threads.end(), other.Threads.begin(), other.Threads.end());
  Samples.reserve(Samples.size() + other.Samples.size());
  for (const TSample& s : other.Samples)
    Samples.push_back({nodeOf[s.Node], static_cast<uint16_t>(threadBase + s.Thread), s.Flags});
}

// The order of values must match ReadFromFiler, which also needs the same width to turn the
// addresses back.
void TCallStacks::WriteToFiler(TVirtualWriter& writer, TAddressWidth width) const {
  writer.WriteInteger("FrameCount", static_cast<int32_t>(Frames.size()));
  for (const TFrame& frame : Frames) {
    writer.WriteInt64("Address", static_cast<int64_t>(ToSampleValue(frame.Address, width)));
    writer.WriteInt64("ModuleOffset", static_cast<int64_t>(frame.ModuleOffset));
    WriteLocationInfo(writer, frame.Location);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(Nodes.size() * kNodeBytes);
  for (const TNode& node : Nodes) {
    PutLe32(bytes, node.Frame);
    PutLe32(bytes, node.Parent);
  }
  // The count goes first because a raw block carries no length of its own in the binary form.
  writer.WriteInteger("NodeCount", static_cast<int32_t>(Nodes.size()));
  writer.WriteBinary("Nodes", bytes.data(), bytes.size());
  writer.WriteInteger("ThreadCount", static_cast<int32_t>(Threads.size()));
  for (const TThread& thread : Threads) {
    writer.WriteInteger("Id", static_cast<int32_t>(thread.Id));
    writer.WriteString("Name", thread.Name);
  }
  bytes.clear();
  bytes.reserve(Samples.size() * kSampleBytes);
  for (const TSample& sample : Samples) {
    PutLe32(bytes, sample.Node);
    bytes.push_back(static_cast<uint8_t>(sample.Thread));
    bytes.push_back(static_cast<uint8_t>(sample.Thread >> 8));
    bytes.push_back(sample.Flags);
  }
  writer.WriteInteger("SampleCount", static_cast<int32_t>(Samples.size()));
  writer.WriteBinary("Samples", bytes.data(), bytes.size());
}

// If reading raises an error midway, the tables stay partly filled and the index empty, so the
// object must be cleared or read again before use.
void TCallStacks::ReadFromFiler(TVirtualReader& reader, TAddressWidth width) {
  Clear();
  // A frame takes at least an address and an empty location's few bytes.
  const size_t frames = ReadCount(reader, "FrameCount", 8);
  Frames.resize(frames);
  for (TFrame& frame : Frames) {
    frame.Address = FromSampleValue(reader.ReadInt64("Address"), width);
    frame.ModuleOffset = static_cast<uint64_t>(reader.ReadInt64("ModuleOffset"));
    ReadLocationInfo(reader, frame.Location);
  }
  std::vector<uint8_t> bytes(ReadCount(reader, "NodeCount", kNodeBytes) * kNodeBytes);
  reader.ReadBinary("Nodes", bytes.data(), bytes.size());
  Nodes.resize(bytes.size() / kNodeBytes);
  for (size_t i = 0; i < Nodes.size(); ++i)
    Nodes[i] = {GetLe32(&bytes[i * kNodeBytes]), GetLe32(&bytes[i * kNodeBytes + 4])};
  // A thread is at least an integer and a string, which take more than 2 bytes in the binary form,
  // so this low bound refuses no complete data.
  const size_t threads = ReadCount(reader, "ThreadCount", 2);
  Threads.resize(threads);
  for (TThread& thread : Threads) {
    thread.Id = static_cast<uint32_t>(reader.ReadInteger("Id"));
    thread.Name = reader.ReadString("Name");
  }
  bytes.assign(ReadCount(reader, "SampleCount", kSampleBytes) * kSampleBytes, 0);
  reader.ReadBinary("Samples", bytes.data(), bytes.size());
  Samples.resize(bytes.size() / kSampleBytes);
  for (size_t i = 0; i < Samples.size(); ++i) {
    const uint8_t* at = &bytes[i * kSampleBytes];
    Samples[i] = {GetLe32(at), GetLe16(at + 4), at[6]};
  }
  // Without the index, a later InternStack or Append would add second copies of the nodes just
  // read.
  IndexNodes();
}
