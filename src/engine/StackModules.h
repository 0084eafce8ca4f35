// The modules a stack walk passes through: where each lies and, for 64-bit code, its unwind
// data. A copy of the debuggee's module list, renewed only when a module was loaded or
// unloaded; each module file is read once, on first use, never per sample.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/DebuggeeModules.h"
#include "engine/StackWalkX64.h"

class TStackModules {
 public:
  TStackModules(TDebuggeeModules& modules, TAddressWidth width) : modules_(modules), width_(width) {}

  // Renews the copy when the modules changed since; cheap otherwise.
  void Refresh();
  // The module holding the address, with its unwind data (64-bit code); none outside all.
  TX64CodeModule Find(uint64_t address) const;
  bool IsCode(uint64_t address) const;

 private:
  struct TModuleFile {
    uint32_t ImageSize = 0;
    std::shared_ptr<const TX64ModuleUnwind> Unwind;
  };
  struct TRange {
    uint64_t Base = 0, End = 0;
    const TModuleFile* File = nullptr;
  };
  const TModuleFile& FileOf(const std::string& path);
  const TRange* RangeOf(uint64_t address) const;

  TDebuggeeModules& modules_;
  TAddressWidth width_;
  uint32_t generation_ = UINT32_MAX;
  std::vector<TRange> ranges_;  // by base
  std::map<std::string, TModuleFile> files_;
};
