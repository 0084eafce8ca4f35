/*
 * Keeps the loaded modules as address ranges sorted by base, so that a walk finds an address by
 * binary search. Refresh has to run before lookups, which see only the last copy. Ranges point
 * into files_, whose map nodes stay in place as it grows.
 */
#include "engine/StackModules.h"

#include <algorithm>

#include "debuginfo/PeImage.h"

void TStackModules::Refresh() {
  const uint32_t generation = modules_.Generation();
  // An unchanged generation leaves the ranges as they are.
  if (generation == generation_) return;
  generation_ = generation;
  ranges_.clear();
  for (const TDebuggeeModules::TLoadedModule& module : modules_.LoadedModules()) {
    if (module.Base == 0) continue;
    const TModuleFile& file = FileOf(module.FilePath);
    // The image's own size where it could be read; a DLL's file size otherwise.
    const uint32_t size = file.ImageSize != 0 ? file.ImageSize : module.Size;
    if (size != 0) ranges_.push_back({module.Base, module.Base + size, &file});
  }
  std::sort(ranges_.begin(), ranges_.end(), [](const TRange& a, const TRange& b) { return a.Base < b.Base; });
}

// The entry is made before the file is opened, so one that fails to load stays empty and is not
// tried again.
const TStackModules::TModuleFile& TStackModules::FileOf(const std::string& path) {
  auto [at, made] = files_.try_emplace(path);
  if (!made || path.empty()) return at->second;
  TPeImage image(false);
  image.SetFileName(path);
  if (!image.IsLoaded()) return at->second;
  at->second.ImageSize = image.OptionalHeader().SizeOfImage;
  if (width_ == TAddressWidth::Bits64) at->second.Unwind = TX64ModuleUnwind::FromImage(image);
  return at->second;
}

const TStackModules::TRange* TStackModules::RangeOf(uint64_t address) const {
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                [](uint64_t a, const TRange& r) { return a < r.Base; });
  if (after == ranges_.begin()) return nullptr;
  // The last range starting at or below the address is the only candidate; an address in the gap
  // behind it fails the End check.
  const TRange& range = *(after - 1);
  return address < range.End ? &range : nullptr;
}

TX64CodeModule TStackModules::Find(uint64_t address) const {
  const TRange* range = RangeOf(address);
  if (range == nullptr) return {};
  return {range->Base, range->File->Unwind.get()};
}

bool TStackModules::IsCode(uint64_t address) const { return RangeOf(address) != nullptr; }
