// The modules of a debuggee (its executable and every DLL it loaded) and the locations of
// their code addresses, through each module's debug information, created on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/CodeAddress.h"
#include "foundation/Lists.h"

class TDebugInfo;

// Code offsets count from the start of a module's first section, 4096 bytes in.
constexpr uint32_t kFirstSectionOffset = 4096;

struct TDebugDLL {
  std::string FileName;  // without its folder
  std::string FilePath;  // empty when it could not be found
  TCodeAddress Base = 0;
  uint32_t Size = 0;  // the file's size, taken as the extent of its code in memory
  bool InfoCreated = false;
};

// Safe to use from several threads: the debug loop adds DLLs while the monitor resolves.
class TDebuggeeModules {
 public:
  explicit TDebuggeeModules(const std::string& exePath);
  ~TDebuggeeModules();

  const std::string& ExePath() const { return exePath_; }
  const std::string& ExeName() const { return exeName_; }
  TCodeAddress ImageBase() const;
  void SetImageBase(TCodeAddress imageBase);
  // The width of the executable's addresses: 32 bits until set.
  TAddressWidth AddressWidth() const;
  void SetAddressWidth(TAddressWidth width);

  // Records a loaded DLL; DLLs are never removed, so a record stays valid.
  void AddDLL(const std::string& filePath, TCodeAddress base, uint32_t size);
  int DLLCount() const;
  TDebugDLL DLLAt(int index) const;

  // Fills all five fields: through the DLL holding the address, else the executable.
  void Resolve(TCodeAddress address, TAddrLocationInfo& location);
  // The executable's code ranges, as offsets from the start of its code.
  void UnitRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends);
  void EnsureDebugInfo();
  void ReleaseDebugInfo();
  bool DebugInfoLoaded() const;
  // Which source the executable's debug information came from, all false without any.
  void DebugInfoKinds(bool& td32, bool& map, bool& jdbg);

 private:
  struct TDllEntry {
    TDebugDLL Record;
    std::unique_ptr<TDebugInfo> DebugInfo;
    ~TDllEntry();
  };

  void EnsureDebugInfoLocked();
  std::optional<uint32_t> CodeOffset(TCodeAddress address, TCodeAddress base) const;

  std::string exePath_;
  std::string exeName_;
  mutable std::mutex mutex_;  // guards everything below
  TCodeAddress imageBase_ = 0;
  TAddressWidth addressWidth_ = TAddressWidth::Bits32;
  TObjectList<TDllEntry> dlls_;
  bool debugInfoLoaded_ = false;
  std::unique_ptr<TDebugInfo> debugInfo_;
};

// The debug information of a module file, or none when its files cannot be read: a damaged
// debug file must not cost the run its results. The reason goes to the diagnostic log.
std::unique_ptr<TDebugInfo> OpenModuleDebugInfo(const std::string& filePath);
