/*
 * Sorts frames into kinds and gives them their colours, labels and titles. FrameKinds builds a map
 * from frame names once per graph, and KindOfFrame then answers from it for tree nodes, which
 * carry only names. Colours depend on nothing but kind and name.
 */
#include "results/FrameKind.h"

#include <algorithm>

#include "foundation/StrUtils.h"
#include "results/CallTree.h"
#include "results/StackExportsSupport.h"
#include "results/StackViews.h"

TFrameKinds FrameKinds(const TCallStacks& stacks, bool lines) {
  // Entered first, so that try_emplace below can't give this name another kind.
  TFrameKinds kinds = {{kWaitingFrame, TFrameKind::Waiting}};
  for (const TCallStacks::TFrame& frame : stacks.Frames) {
    const TFrameKind kind = !HasProcedureName(frame)                     ? TFrameKind::System
                            : IsRuntimeLibraryUnit(frame.Location.Unit) ? TFrameKind::Library
                                                                       : TFrameKind::Own;
    kinds.try_emplace(StackFrameName(frame, lines), kind);
  }
  return kinds;
}

TFrameKind KindOfFrame(const TFrameKinds& kinds, const std::string& name) {
  auto found = kinds.find(name);
  return found != kinds.end() ? found->second : TFrameKind::System;
}

namespace {

// 0 to 0.999 from the name's FNV-1a hash.
double Shade(std::string_view name) {
  uint32_t hash = 2166136261u;
  // The multiplication is meant to wrap at 32 bits, and the cast gives the same hash whether char
  // is signed or not.
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return (hash % 1000) / 1000.0;
}

}  // namespace

TFrameRgb FrameColor(TFrameKind kind, std::string_view name) {
  auto rgb = [](double r, double g, double b) {
    return TFrameRgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  };
  switch (kind) {
    case TFrameKind::Own: {
      const double v = Shade(name);
      // Runs from (225, 90, 40) to (254, 199, 69), as the casts truncate. Results have to stay
      // within 0 to 255, since converting a double outside that range is undefined.
      return rgb(225 + 30 * v, 90 + 110 * v, 40 + 30 * v);
    }
    case TFrameKind::Library: {
      const double v = Shade(name);
      return rgb(80 + 40 * v, 140 + 50 * v, 220 + 30 * v);
    }
    case TFrameKind::System: {
      const double v = Shade(name);
      return rgb(170 + 30 * v, 170 + 30 * v, 170 + 30 * v);
    }
    case TFrameKind::Waiting: return rgb(200, 180, 235);
    case TFrameKind::All: break;
  }
  return rgb(220, 220, 210);
}

std::string FrameLabel(const std::string& name, double width, double charWidth) {
  // A width of 56 at 7.2 per character gives 50 / 7.2, so 6: a name of ten characters keeps four
  // and gets "..".
  const auto fits = static_cast<int64_t>((width - 6) / charWidth);
  if (fits < 3) return {};
  const std::string valid = ValidUtf8(name);
  auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  if (std::count_if(valid.begin(), valid.end(), isLead) <= fits) return valid;
  int64_t characters = 0;
  // Stops only at a byte that begins a character, so a multi-byte one is never split.
  size_t cut = 0;
  while (cut < valid.size() && !(isLead(valid[cut]) && characters++ == fits - 2)) ++cut;
  return valid.substr(0, cut) + "..";
}

std::string FrameTitle(const std::string& name, int64_t samples, int64_t all) {
  return name + Format(" (%lld sample%s, %.2f%%)", static_cast<long long>(samples), samples == 1 ? "" : "s",
                       all > 0 ? 100.0 * samples / all : 0.0);
}
