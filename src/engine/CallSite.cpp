#include "engine/CallSite.h"

namespace {

constexpr uint8_t kNearCall = 0xE8;       // call rel32
constexpr uint8_t kIndirectGroup = 0xFF;  // FF /2 is call r/m
constexpr unsigned kIndirectCallReg = 2;
constexpr size_t kCodeLength = kCallSiteCodeLength;

bool IsRex(uint8_t b) { return (b & 0xF0) == 0x40; }

// Whether an FF /2 starting at code[start], after at most one REX prefix, ends exactly at the
// return address; disp32 tells whether it carries a 32-bit displacement.
bool IndirectCallEndsHere(std::span<const uint8_t, kCodeLength> code, size_t start, bool& disp32) {
  size_t at = IsRex(code[start]) ? start + 1 : start;
  if (at + 2 > kCodeLength || code[at] != kIndirectGroup) return false;
  uint8_t modrm = code[at + 1];
  unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  if (reg != kIndirectCallReg) return false;  // FF /3 is a far call, /4 and /5 jumps
  size_t end = at + 2;
  size_t displacement = mod == 1 ? 1 : mod == 2 ? 4 : 0;
  if (mod != 3 && rm == 4) {
    if (end >= kCodeLength) return false;
    if (mod == 0 && (code[end] & 7) == 5) displacement = 4;  // SIB without base: disp32 alone
    ++end;
  } else if (mod == 0 && rm == 5) {
    displacement = 4;  // RIP-relative
  }
  disp32 = displacement == 4;
  return end + displacement == kCodeLength;
}

}  // namespace

uint64_t CallSiteBefore(std::span<const uint8_t, kCodeLength> code, uint64_t returnAddress,
                        bool is64Bit) {
  if (returnAddress < kCodeLength) return 0;  // no code lies below address 0
  if (!is64Bit) {  // the sampler's 32-bit rule, unchanged
    if (code[3] == kNearCall) return returnAddress - 5;
    if (code[2] == kIndirectGroup) return returnAddress - 6;
    return 0;
  }
  // E8 first, then FF /2 longest first; a reading whose rel32 or disp32 reaches beyond 16 MB
  // comes after all others, since such bytes more likely hold a shorter call than a target.
  // A 32-bit displacement always ends the instruction: code[7] is its top byte.
  const bool farDisplacement = code[7] != 0x00 && code[7] != 0xFF;
  size_t farLength = 0;
  if (code[3] == kNearCall) {
    if (!farDisplacement) return returnAddress - 5;
    farLength = 5;
  }
  for (size_t start = 0; start + 2 <= kCodeLength; ++start) {
    bool disp32 = false;
    if (!IndirectCallEndsHere(code, start, disp32)) continue;
    size_t length = kCodeLength - start;
    if (!disp32 || !farDisplacement) return returnAddress - length;
    if (farLength == 0) farLength = length;
  }
  return farLength == 0 ? 0 : returnAddress - farLength;
}
