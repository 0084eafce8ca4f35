// TBinDebugGenerator: JDBG data made from a detailed MAP file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "debuginfo/MapScanner.h"
#include "foundation/Streams.h"

class TBinDebugGenerator : public TMapScanner {
 public:
  // Parses the MAP text and builds the data; moduleName is the MAP file's name without
  // folder and extension. The text must outlive the generator.
  TBinDebugGenerator(std::span<const uint8_t> mapText, std::string_view moduleName);
  // A MAP file that does not exist gives empty data.
  explicit TBinDebugGenerator(const std::string& mapFileName);

  // The data, without its checksum until SetChecksum.
  TMemoryStream& DataStream() { return data_; }
  // Sets the checksum when the data holds a header; returns whether it did.
  bool SetChecksum();

 private:
  void CreateData(std::string_view moduleName);
  // Whether the first segment-table entry with this number is of class CODE or ICODE.
  bool IsSegmentStored(uint16_t segmentNumber);
  uint32_t AddName(const std::string& name);

  TMemoryStream data_;
  std::vector<uint8_t> names_;
  // Names already in the names table, by their lower-case form: the first spelling of a name
  // serves every later one.
  std::unordered_map<std::string, uint32_t> nameIds_;
  int storedSegment_ = -1;
  bool storedAnswer_ = false;
};

// Writes the JDBG data of a MAP file, with its checksum, beside it with the extension
// ".jdbg". False, writing nothing, when the MAP file does not exist.
bool CompileMapToJdbgFile(const std::string& mapFileName);
