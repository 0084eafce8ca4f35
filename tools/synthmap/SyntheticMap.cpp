/*
 * Builds a made-up program in memory, then prints it as MAP text. Units are laid out end to end in
 * .text and .itext, publics are derived from the units, and the sections of the file are printed
 * from both. Every random value comes from one generator in a fixed order, so adding or moving a
 * draw changes everything drawn after it.
 */
#include "SyntheticMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t kTextStart = 0x00401000;

struct TUnit {
  std::string name;
  uint32_t start, length;            // in .text
  uint32_t itextStart, itextLength;  // in .itext
};

struct TPublic {
  std::string name;
  uint32_t offset;
};

// Bytes of MAP text per byte of code, roughly: a line every 6 bytes, a public every 64.
constexpr double kTextPerCodeByte = 20.0 / 6 + 2 * 48.0 / 64;

}  // namespace

void WriteSyntheticMap(const std::string& fileName, size_t minBytes) {
  std::mt19937 random(20261213);
  // Takes the remainder itself because the standard fixes the output of mt19937 but not that of
  // its distributions. Both bounds are included.
  auto between = [&](uint32_t low, uint32_t high) { return static_cast<uint32_t>(low + random() % (high - low + 1)); };

  // One MiB gives 1048576 / 4.83, about 217000 code bytes, plus 0x10000 as a margin, since the
  // ratio is only an average.
  uint32_t codeBytes = static_cast<uint32_t>(static_cast<double>(minBytes) / kTextPerCodeByte) + 0x10000;
  std::vector<TUnit> units;
  uint32_t offset = 0, itextOffset = 0;
  for (int i = 0; offset < codeBytes; ++i) {
    // A braced list is evaluated left to right, so the two draws keep their order.
    TUnit unit{"Project.Unit" + std::to_string(i), offset, between(0x400, 0x8000) & ~3u, itextOffset,
               between(2, 8) * 4};
    offset += unit.length;
    itextOffset += unit.itextLength;
    units.push_back(unit);
  }
  // Rounds up to the next page: an end of .text at 0x402234 puts .itext at 0x403000.
  uint32_t textLength = offset, itextStart = (kTextStart + textLength + 0xFFF) & ~0xFFFu;

  std::vector<TPublic> publics;
  for (const TUnit& unit : units) {
    // Each unit has a public at its very start. Offsets only grow, so publics is already in order
    // of value.
    for (uint32_t at = unit.start; at < unit.start + unit.length; at += between(16, 112) & ~3u)
      publics.push_back({unit.name + ".TClass" + std::to_string(at % 97) + ".Method" + std::to_string(at), at});
  }

  std::FILE* out = std::fopen(fileName.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + fileName);
  // Must outlive fclose, because the stream writes through it.
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());

  std::fprintf(out, "\n Start         Length     Name                   Class\n");
  std::fprintf(out, " 0001:%08X %08XH .text                   CODE\n", kTextStart, textLength);
  std::fprintf(out, " 0002:%08X %08XH .itext                  ICODE\n", itextStart, itextOffset);
  std::fprintf(out, " 0003:%08X %08XH .data                   DATA\n", itextStart + 0x10000, 0x1000u);
  std::fprintf(out, "\n\nDetailed map of segments\n\n");
  for (const TUnit& u : units)
    std::fprintf(out, " 0001:%08X %08X C=CODE     S=.text    G=(none)   M=%s ACBP=A9\n", u.start, u.length, u.name.c_str());
  for (const TUnit& u : units)
    std::fprintf(out, " 0002:%08X %08X C=ICODE    S=.itext   G=(none)   M=%s ACBP=A9\n", u.itextStart, u.itextLength,
                 u.name.c_str());

  std::vector<const TPublic*> byName;
  for (const TPublic& p : publics) byName.push_back(&p);
  // Names end in their unique offset, so there are no ties whose order could vary.
  std::sort(byName.begin(), byName.end(), [](const TPublic* a, const TPublic* b) { return a->name < b->name; });
  std::fprintf(out, "\n\n  Address             Publics by Name\n\n");
  for (const TPublic* p : byName) std::fprintf(out, " 0001:%08X       %s\n", p->offset, p->name.c_str());
  std::fprintf(out, "\n\n  Address             Publics by Value\n\n");
  for (const TPublic& p : publics) std::fprintf(out, " 0001:%08X       %s\n", p.offset, p.name.c_str());
  std::fprintf(out, "\n\n");

  for (const TUnit& u : units) {
    std::fprintf(out, "Line numbers for %s(%s.pas) segment .text\n\n", u.name.c_str(), u.name.c_str());
    uint32_t line = between(20, 200);
    int column = 0;
    for (uint32_t at = u.start + 4; at < u.start + u.length; at += between(2, 10)) {
      std::fprintf(out, "%6u 0001:%08X", line, at);
      line += between(1, 3);
      std::fputs(++column % 4 == 0 ? "\n" : " ", out);
    }
    std::fprintf(out, "\n\nLine numbers for %s(%s.pas) segment .itext\n\n", u.name.c_str(), u.name.c_str());
    std::fprintf(out, "%6u 0002:%08X\n\n", line + 10, u.itextStart);
  }
  std::fprintf(out, "Bound resource files\n\nProject.res\n\n\nProgram entry point at 0002:%08X\n", 0u);
  std::fclose(out);
}
