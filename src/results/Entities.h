// What the views of a results container hand out: entities (a module, unit, procedure or
// line with its number of samples) in a list keyed by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPrfBaseInfo {
 public:
  TPrfBaseInfo() = default;
  TPrfBaseInfo(std::string name, int32_t samples) : Name(std::move(name)), Samples(samples) {}
  // Entities are freed through the list that holds them.
  virtual ~TPrfBaseInfo() = default;

  std::string Name;
  // The sum of HitCount over the entries the entity groups.
  int32_t Samples = 0;
  // The module a unit, procedure or line was listed within; empty where its view took every
  // module (a unit name can be in several: "???", or System in a program and its packages).
  std::string ModuleName;
};

class TPrfModuleInfo : public TPrfBaseInfo {
 public:
  using TPrfBaseInfo::TPrfBaseInfo;
};

class TPrfUnitInfo : public TPrfBaseInfo {
 public:
  using TPrfBaseInfo::TPrfBaseInfo;
};

class TPrfProcInfo : public TPrfBaseInfo {
 public:
  TPrfProcInfo() = default;
  TPrfProcInfo(std::string name, int32_t samples, std::string unitName, int32_t line)
      : TPrfBaseInfo(std::move(name), samples), UnitName(std::move(unitName)), Line(line) {}

  std::string UnitName;
  // After folding, the line the source view marks, and the source file the debug
  // information names for it (an include file's, or the unit's own; empty when unnamed).
  int32_t Line = 0;
  std::string SourceName;
};

// Name is "Line " followed by the line number.
class TPrfLineInfo : public TPrfBaseInfo {
 public:
  TPrfLineInfo() = default;
  TPrfLineInfo(int32_t samples, std::string unitName, std::string procName, int32_t line);

  std::string UnitName;
  std::string ProcName;
  int32_t Line = 0;
  std::string SourceName;  // as the debug information names the line's file; may be empty
};

// Adds sample counts, staying at the largest count rather than wrapping round.
int32_t AddSamples(int32_t a, int32_t b);

// Entities keyed by name, in insertion order until folded. The list owns its entities;
// Extract hands one over to another owner (a tree node).
class TPrfInfoList {
 public:
  struct Item {
    std::string Key;
    std::unique_ptr<TPrfBaseInfo> Info;
  };

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const { return items_.at(static_cast<size_t>(index)).Key; }
  TPrfBaseInfo* Objects(int index) const { return items_.at(static_cast<size_t>(index)).Info.get(); }
  void Add(std::string key, std::unique_ptr<TPrfBaseInfo> info) { items_.push_back({std::move(key), std::move(info)}); }
  // Makes the entity and adds it under its own name.
  template <class T, class... Args>
  T* Emplace(Args&&... args) {
    auto info = std::make_unique<T>(std::forward<Args>(args)...);
    T* made = info.get();
    Add(made->Name, std::move(info));
    return made;
  }
  // Takes the entity out of its place, leaving the key with no entity.
  std::unique_ptr<TPrfBaseInfo> Extract(int index) { return std::move(items_.at(static_cast<size_t>(index)).Info); }
  void Clear() { items_.clear(); }
  void Reserve(int capacity) { items_.reserve(static_cast<size_t>(capacity < 0 ? 0 : capacity)); }
  // The sum of the Samples of every entity held.
  int64_t TotalSamples() const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<Item>& Items() { return items_; }

 private:
  std::vector<Item> items_;
};

// Sorts by key without regard to letter case (keys differing only in case stay apart, in
// code order) and folds, walking from the end, each entity into the one before it when
// their keys are equal letter case included: the Samples are added, and a procedure takes
// the Line of the one folded into it when that line is positive and smaller than its own.
// One entity per distinct key remains, sorted.
void FoldByName(TPrfInfoList& list);
