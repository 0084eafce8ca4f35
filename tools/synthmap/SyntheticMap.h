// A large synthetic detailed MAP file in the layout of Delphi 2006 and later (absolute
// starts, .text and .itext), for the parsing and lookup benchmarks.
#pragma once

#include <cstddef>
#include <string>

// Writes at least minBytes of MAP text to fileName; the same size always gives the same text.
void WriteSyntheticMap(const std::string& fileName, size_t minBytes);
