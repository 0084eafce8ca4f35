// Byte helpers shared by the value-stream tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "foundation/Streams.h"
#include "results/BinaryFiler.h"

// "02 7F 'ab'" -> 02 7F 61 62: hexadecimal bytes, and ASCII text between single quotes.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      for (size_t k = i + 1; k < end; ++k) bytes.push_back(static_cast<uint8_t>(text[k]));
      i = end + 1;
    } else {
      bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

// The bytes a binary writer produces.
inline std::vector<uint8_t> Written(const std::function<void(TBinaryWriter&)>& write) {
  TMemoryStream stream;
  TBinaryWriter writer(stream);
  write(writer);
  return std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().end());
}
