// The small MAP of the MAP and JDBG tests (kSmallMap), its facts encoded as TD32.
#pragma once

#include <cstdint>
#include <vector>

// .text, .itext and .data at RVAs 0x1000, 0x2000, 0x3000; each source file's range runs from
// its first line record to its unit's end.
std::vector<uint8_t> SmallTd32();
