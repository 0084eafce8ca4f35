// The modules of a debuggee (its executable and every DLL it loaded) and the locations of
// their code addresses, through each module's debug information, created on first use.
#pragma once

#include <atomic>
#include <climits>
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

// Module epochs count the DLL unloads so far: a sample taken in epoch e resolves through the
// DLLs loaded in that epoch, even where a later DLL took an unloaded one's addresses.
constexpr int kStillLoaded = INT_MAX;

// One load of a DLL; a DLL loaded again is a new record.
struct TDebugDLL {
  std::string FileName;  // without its folder
  std::string FilePath;  // empty when it could not be found
  TCodeAddress Base = 0;
  uint32_t Size = 0;  // the file's size, taken as the extent of its code in memory
  bool InfoCreated = false;
  int LoadedIn = 0;                // the epoch of the load
  int UnloadedIn = kStillLoaded;  // the epoch that the unload ended

  bool Holds(TCodeAddress address) const { return address >= Base && address - Base < Size; }
  bool LoadedDuring(int epoch) const { return LoadedIn <= epoch && epoch < UnloadedIn; }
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

  // Records a loaded DLL; records are never removed, so a record stays valid.
  void AddDLL(const std::string& filePath, TCodeAddress base, uint32_t size);
  // Ends the load of the DLL at base, if one is loaded there, and with it the epoch.
  void RemoveDLL(TCodeAddress base);
  int DLLCount() const;
  TDebugDLL DLLAt(int index) const;
  // The current epoch; safe to read from the sampling thread without the lock.
  int Epoch() const { return epoch_.load(std::memory_order_acquire); }
  // Counts every change of the loaded modules (the image base set, a DLL loaded or
  // unloaded); safe to read without the lock, so that a copy of the list is renewed only then.
  uint32_t Generation() const { return generation_.load(std::memory_order_acquire); }
  struct TLoadedModule {
    std::string FilePath;
    TCodeAddress Base = 0;
    uint32_t Size = 0;  // 0 for the executable: its image says
  };
  // The executable first, then the DLLs loaded now.
  std::vector<TLoadedModule> LoadedModules() const;
  // The base of the module an address resolves through in that epoch (the executable's
  // outside every DLL).
  TCodeAddress ModuleBase(TCodeAddress address, int epoch);

  // Fills all five fields: through the DLL holding the address, else the executable. The DLL
  // is the one loaded there in the given epoch; without one, the latest loaded there (a
  // caller's address, or an address the live monitor shows).
  void Resolve(TCodeAddress address, TAddrLocationInfo& location);
  void Resolve(TCodeAddress address, int epoch, TAddrLocationInfo& location);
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
  // The record to resolve through, newest first; null for the executable.
  TDllEntry* DllHolding(TCodeAddress address, const int* epoch);
  void ResolveLocked(TCodeAddress address, const int* epoch, TAddrLocationInfo& location);
  std::optional<uint32_t> CodeOffset(TCodeAddress address, TCodeAddress base) const;

  std::string exePath_;
  std::string exeName_;
  mutable std::mutex mutex_;  // guards everything below
  TCodeAddress imageBase_ = 0;
  TAddressWidth addressWidth_ = TAddressWidth::Bits32;
  TObjectList<TDllEntry> dlls_;
  std::atomic<int> epoch_{0};  // written under the lock
  std::atomic<uint32_t> generation_{0};  // written under the lock
  bool debugInfoLoaded_ = false;
  std::unique_ptr<TDebugInfo> debugInfo_;
};

// The debug information of a module file, or none when its files cannot be read: a damaged
// debug file must not cost the run its results. The reason goes to the diagnostic log.
std::unique_ptr<TDebugInfo> OpenModuleDebugInfo(const std::string& filePath);
