// Test-only writers: TD32 debug information of the subset the reader takes (modules, source
// files with line blocks, procedure records, names) and small PE images with sections,
// RT_RCDATA resources, a debug directory and appended bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "debuginfo/PeFormat.h"

struct TTd32BuilderSegment {
  uint16_t Segment = 1;
  uint16_t Flags = 1;  // 1: code
  uint32_t Offset = 0;
  uint32_t Size = 0;
};

struct TTd32BuilderBlock {
  uint16_t Segment = 1;
  uint32_t Start = 0;  // the file's code range beside this block, end exclusive
  uint32_t End = 0;
  std::vector<std::pair<uint32_t, uint16_t>> Lines;  // (offset, line number)
};

struct TTd32BuilderFile {
  std::string Name;  // raw bytes, as stored; empty gives name index 0
  std::vector<TTd32BuilderBlock> Blocks;
};

struct TTd32BuilderProc {
  std::string Name;
  uint16_t Segment = 1;
  uint32_t Offset = 0;
  uint32_t Size = 0;
  uint16_t Kind = 0x0205;
};

struct TTd32BuilderModule {
  std::string Name;
  std::vector<TTd32BuilderSegment> Segments;
  std::vector<TTd32BuilderFile> Files;
  std::vector<TTd32BuilderProc> Procs;
  std::vector<std::vector<uint8_t>> ExtraSymbols;  // whole records, length field included
};

class TTd32Builder {
 public:
  std::vector<TTd32BuilderModule> Modules;
  std::string Signature = "FB09";
  // The subsection entries go into two chained directories, split after this many.
  size_t SplitDirectoryAfter = 0;
  // Names also go into a second sstNames subsection from this index on (1-based; 0: one).
  uint32_t SecondNamesFrom = 0;

  std::vector<uint8_t> Build() const;
};

struct TPeBuilderSection {
  std::string Name;
  std::vector<uint8_t> Data;
  uint32_t VirtualSize = 0;  // 0: the data's size
  uint32_t Characteristics = 0x60000020;
};

struct TPeBuilderResource {
  std::string Name;  // an RT_RCDATA resource of this name, language 0
  std::vector<uint8_t> Data;
};

class TPeBuilder {
 public:
  uint16_t Machine = kImageFileMachineI386;
  bool Pe64 = false;
  std::vector<TPeBuilderSection> Sections;  // placed from RVA 0x1000, one page apart at least
  std::vector<TPeBuilderResource> Resources;  // in a ".rsrc" section after Sections
  // A debug directory with these entries: in a ".debug" section with the entry count in the
  // data directory (Borland) or in a ".rdata" section with the byte size.
  std::vector<TImageDebugDirectory> DebugEntries;
  bool BorlandDebugDirectory = true;
  // TD32 data placed in the ".debug" section after the directory; the first debug entry
  // points at it.
  std::vector<uint8_t> DebugData;
  std::vector<uint8_t> Appended;  // bytes after the last section

  // Marks the image as built by a Borland linker.
  TPeBuilder& Borland() {
    Resources.push_back({"DVCLAL", std::vector<uint8_t>(16, 0xAA)});
    return *this;
  }
  std::vector<uint8_t> Build() const;
};

// An image with ".text" and ".itext" (at RVA 0x21000), as modern Delphi lays out code.
TPeBuilder DelphiLikeImage();
