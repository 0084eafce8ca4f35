// The whole call stacks of a run's samples: each distinct frame once with its location, each
// distinct stack once as a chain of nodes that share their callers (a tree, outermost caller
// at the top), the threads sampled, and for each sample its stack, thread and state, in the
// order they were taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/CodeAddress.h"

class TVirtualReader;
class TVirtualWriter;

class TCallStacks {
 public:
  struct TFrame {
    TCodeAddress Address = 0;
    TAddrLocationInfo Location;
    // From the start of Location.Module, for frames without debug information.
    uint64_t ModuleOffset = 0;
    bool operator==(const TFrame&) const = default;
  };
  // Parent is the caller's node number plus one; 0 for an outermost frame. A node's parent
  // always comes before it, so that the chains hold no cycle.
  struct TNode {
    uint32_t Frame = 0;
    uint32_t Parent = 0;
    bool operator==(const TNode&) const = default;
  };
  struct TThread {
    uint32_t Id = 0;
    std::string Name;
    bool operator==(const TThread&) const = default;
  };
  // The sampled thread had not run since its previous sample.
  static constexpr uint8_t kWaiting = 1;
  struct TSample {
    uint32_t Node = 0;  // the leaf's node
    uint16_t Thread = 0;
    uint8_t Flags = 0;
    bool operator==(const TSample&) const = default;
  };

  std::vector<TFrame> Frames;
  std::vector<TNode> Nodes;
  std::vector<TThread> Threads;
  std::vector<TSample> Samples;

  bool Empty() const { return Samples.empty(); }
  void Clear();

  // The node of a stack given as frame numbers, leaf first; made when new. An empty stack
  // has none (nullopt).
  std::optional<uint32_t> InternStack(std::span<const uint32_t> leafFirstFrames);
  // The frame numbers of a node's stack, leaf first.
  void StackOf(uint32_t node, std::vector<uint32_t>& leafFirstFrames) const;

  // The first thing that breaks the rules above, or none: a frame, node, parent or thread
  // number out of range, a parent that does not come before its node.
  std::optional<std::string> Inconsistency() const;

  // Appends the other run's stacks: its frames, nodes and threads join these (equal frames
  // and stacks are shared), its samples follow these.
  void Append(const TCallStacks& other);

  // The stored form: counts and fixed-size records, addresses of the given width.
  void WriteToFiler(TVirtualWriter& writer, TAddressWidth width) const;
  void ReadFromFiler(TVirtualReader& reader, TAddressWidth width);

 private:
  struct TNodeKey {
    uint32_t Frame, Parent;
    bool operator==(const TNodeKey&) const = default;
  };
  struct TNodeKeyHash {
    size_t operator()(const TNodeKey& k) const { return (size_t{k.Frame} * 0x9E3779B97F4A7C15ull) ^ k.Parent; }
  };
  void IndexNodes();
  std::unordered_map<TNodeKey, uint32_t, TNodeKeyHash> nodeIndex_;
};
