/*
 * Turns code addresses into module, unit, procedure and line. Image base and DLL loads and unloads
 * are recorded as they are reported; a lookup then searches the DLL records, falls back to the
 * executable, converts the address to an offset within the module found and asks that module's
 * debug information, opened on first need. Lookups take the mutex once and pass on to DllHolding
 * and the Locked helpers, which expect it held, since locking it twice on one thread is not
 * allowed. An unload advances the epoch, so older samples still resolve through a DLL that has
 * gone.
 */
#include "engine/DebuggeeModules.h"

#include "debuginfo/DebugInfo.h"
#include "foundation/DiagLog.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"

namespace {

// Sets all five fields, so nothing of an earlier lookup survives in a reused location.
void SetUnknown(TAddrLocationInfo& location, const std::string& module) {
  location.Module = module;
  location.Unit = location.Proc = location.Source = kUnknownName;
  location.Line = 0;
}

}  // namespace

// Defined here because destroying the unique_ptr needs the full TDebugInfo, which the header only
// declares.
TDebuggeeModules::TDllEntry::~TDllEntry() = default;

std::unique_ptr<TDebugInfo> OpenModuleDebugInfo(const std::string& filePath) {
  try {
    return std::make_unique<TDebugInfo>(filePath);
  } catch (const std::exception& e) {
    DiagLog("Debug information of \"" + filePath + "\" not read: " + e.what());
    return nullptr;
  }
}

TDebuggeeModules::TDebuggeeModules(const std::string& exePath)
    : exePath_(exePath), exeName_(ExtractFileName(exePath)) {}

TDebuggeeModules::~TDebuggeeModules() = default;

TCodeAddress TDebuggeeModules::ImageBase() const {
  std::lock_guard guard(mutex_);
  return imageBase_;
}

void TDebuggeeModules::SetImageBase(TCodeAddress imageBase) {
  std::lock_guard guard(mutex_);
  imageBase_ = imageBase;
  // Raised after the change and under the lock: a reader that sees the new number and then calls
  // LoadedModules finds the new base there.
  generation_.fetch_add(1, std::memory_order_release);
}

TAddressWidth TDebuggeeModules::AddressWidth() const {
  std::lock_guard guard(mutex_);
  return addressWidth_;
}

void TDebuggeeModules::SetAddressWidth(TAddressWidth width) {
  std::lock_guard guard(mutex_);
  addressWidth_ = width;
}

void TDebuggeeModules::AddDLL(const std::string& filePath, TCodeAddress base, uint32_t size) {
  auto dll = std::make_unique<TDllEntry>();
  dll->Record = {ExtractFileName(filePath), filePath, base, size, false};
  std::lock_guard guard(mutex_);
  // Read under the lock, so no unload can advance the epoch before the record is in the list.
  dll->Record.LoadedIn = epoch_.load(std::memory_order_relaxed);
  dlls_.Add(std::move(dll));
  generation_.fetch_add(1, std::memory_order_release);
}

void TDebuggeeModules::RemoveDLL(TCodeAddress base) {
  std::lock_guard guard(mutex_);
  for (int i = dlls_.Count() - 1; i >= 0; --i) {
    TDebugDLL& dll = dlls_[i]->Record;
    // Skipping ended loads keeps the epochs of an earlier DLL at the same base as they were.
    if (dll.Base != base || dll.UnloadedIn != kStillLoaded) continue;
    int epoch = epoch_.load(std::memory_order_relaxed);
    // A DLL loaded and unloaded in epoch 0 gets UnloadedIn 1, and the epoch becomes 1. It still
    // answers for samples of epoch 0, while a DLL loaded next at the same base has LoadedIn 1 and
    // answers from there on.
    dll.UnloadedIn = epoch + 1;
    epoch_.store(epoch + 1, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    return;
  }
}

int TDebuggeeModules::DLLCount() const {
  std::lock_guard guard(mutex_);
  return dlls_.Count();
}

TDebugDLL TDebuggeeModules::DLLAt(int index) const {
  std::lock_guard guard(mutex_);
  // Returns a copy, which the caller can read while other threads change the record.
  return dlls_[index]->Record;
}

// Lookups hold the lock: the monitor's threads resolve while the loop may load or free the
// debug information.
void TDebuggeeModules::Resolve(TCodeAddress address, TAddrLocationInfo& location) {
  std::lock_guard guard(mutex_);
  ResolveLocked(address, nullptr, location);
}

void TDebuggeeModules::Resolve(TCodeAddress address, int epoch, TAddrLocationInfo& location) {
  std::lock_guard guard(mutex_);
  ResolveLocked(address, &epoch, location);
}

std::vector<TDebuggeeModules::TLoadedModule> TDebuggeeModules::LoadedModules() const {
  std::lock_guard guard(mutex_);
  std::vector<TLoadedModule> modules{{exePath_, imageBase_, 0}};
  for (int i = 0; i < dlls_.Count(); ++i) {
    const TDebugDLL& dll = dlls_[i]->Record;
    if (dll.UnloadedIn == kStillLoaded) modules.push_back({dll.FilePath, dll.Base, dll.Size});
  }
  return modules;
}

TCodeAddress TDebuggeeModules::ModuleBase(TCodeAddress address, int epoch) {
  std::lock_guard guard(mutex_);
  // The same search as in ResolveLocked, so this base belongs to the module that Resolve uses for
  // the epoch.
  if (TDllEntry* held = DllHolding(address, &epoch)) return held->Record.Base;
  return imageBase_;
}

TDebuggeeModules::TDllEntry* TDebuggeeModules::DllHolding(TCodeAddress address, const int* epoch) {
  // Ended loads stay in the list, so several records can hold one address; without an epoch the
  // latest load wins.
  for (int i = dlls_.Count() - 1; i >= 0; --i) {
    TDebugDLL& dll = dlls_[i]->Record;
    if (dll.Holds(address) && (epoch == nullptr || dll.LoadedDuring(*epoch))) return dlls_[i];
  }
  return nullptr;
}

void TDebuggeeModules::ResolveLocked(TCodeAddress address, const int* epoch, TAddrLocationInfo& location) {
  EnsureDebugInfoLocked();
  if (TDllEntry* held = DllHolding(address, epoch)) {
    TDllEntry& entry = *held;
    TDebugDLL& dll = entry.Record;
    // Filled in first, so that the location still names the DLL when no debug information or
    // offset is found.
    SetUnknown(location, dll.FileName);
    if (!dll.InfoCreated) {
      // Marked before the attempt: a DLL whose files cannot be read is tried once, not at every
      // lookup.
      dll.InfoCreated = true;
      if (!dll.FilePath.empty()) entry.DebugInfo = OpenModuleDebugInfo(dll.FilePath);
    }
    std::optional<uint32_t> offset = CodeOffset(address, dll.Base);
    if (offset && entry.DebugInfo && entry.DebugInfo->HasInfo()) entry.DebugInfo->Locate(*offset, location);
    return;
  }
  std::optional<uint32_t> offset = CodeOffset(address, imageBase_);
  if (debugInfo_ && offset) {
    debugInfo_->Locate(*offset, location);
  } else {
    SetUnknown(location, std::string(kUnknownName));
  }
}

// A code offset within one module is 32 bits wide; an address of a 32-bit debuggee wraps
// around within 32 bits, and one far from a 64-bit module lies in none of its code.
std::optional<uint32_t> TDebuggeeModules::CodeOffset(TCodeAddress address, TCodeAddress base) const {
  // With base 0x400000, address 0x401234 gives 0x234. Address 0x400500 lies before the first
  // section and underflows: a 64-bit debuggee gets no offset, a 32-bit one the wrapped 0xFFFFF500.
  TCodeAddress offset = address - base - kFirstSectionOffset;
  if (addressWidth_ == TAddressWidth::Bits64 && offset > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(offset);
}

void TDebuggeeModules::UnitRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) {
  std::lock_guard guard(mutex_);
  EnsureDebugInfoLocked();
  // Without debug information both vectors stay as the caller passed them.
  if (debugInfo_) debugInfo_->GetCodeRanges(starts, ends);
}

void TDebuggeeModules::EnsureDebugInfo() {
  std::lock_guard guard(mutex_);
  EnsureDebugInfoLocked();
}

void TDebuggeeModules::EnsureDebugInfoLocked() {
  if (debugInfoLoaded_) return;
  // Stays set when opening fails, so the files are not tried again until ReleaseDebugInfo clears
  // it.
  debugInfoLoaded_ = true;
  debugInfo_ = OpenModuleDebugInfo(exePath_);
}

void TDebuggeeModules::ReleaseDebugInfo() {
  std::lock_guard guard(mutex_);
  debugInfo_.reset();
  // Lets the next lookup open the files again. The DLLs keep their debug information.
  debugInfoLoaded_ = false;
}

bool TDebuggeeModules::DebugInfoLoaded() const {
  std::lock_guard guard(mutex_);
  // True once loading was tried, even if it found nothing.
  return debugInfoLoaded_;
}

void TDebuggeeModules::DebugInfoKinds(bool& td32, bool& map, bool& jdbg) {
  std::lock_guard guard(mutex_);
  EnsureDebugInfoLocked();
  td32 = debugInfo_ && debugInfo_->UsesTD32();
  map = debugInfo_ && debugInfo_->UsesMap();
  jdbg = debugInfo_ && debugInfo_->UsesJdbg();
}
