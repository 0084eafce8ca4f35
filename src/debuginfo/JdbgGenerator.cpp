/*
 * Turns the entries a MAP scan has collected into one block of JDBG bytes: header space, four
 * delta-coded tables, then the names. While the tables are written, AddName collects names in a
 * separate buffer and hands out their ids, so that buffer is appended last. The checksum covers
 * the finished block and is a separate step after construction.
 */
#include "debuginfo/JdbgGenerator.h"

#include "debuginfo/JdbgFormat.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

std::string ModuleNameOf(const std::string& mapFileName) { return ChangeFileExt(ExtractFileName(mapFileName), ""); }

// One delta-coded column of a table.
class TDeltaColumn {
 public:
  // The difference wraps, so a value below its predecessor survives: after 0x30, 0x20 is written
  // as 0xFFFFFFF0 and the reader's wrapping addition restores 0x20.
  void Write(std::vector<uint8_t>& out, uint32_t value) {
    AppendJdbgNumber(out, value - running_);
    running_ = value;
  }

 private:
  uint32_t running_ = 0;
};

}  // namespace

TBinDebugGenerator::TBinDebugGenerator(std::span<const uint8_t> mapText, std::string_view moduleName)
    : TMapScanner(mapText) {
  CreateData(moduleName);
}

TBinDebugGenerator::TBinDebugGenerator(const std::string& mapFileName) : TMapScanner(mapFileName) {
  if (FileFound()) CreateData(ModuleNameOf(mapFileName));
}

uint32_t TBinDebugGenerator::AddName(const std::string& name) {
  if (name.empty()) return 0;
  // The id is taken from the size before the name is appended: the first name gets 1, and if it is
  // "Abc", packed into 3 bytes, the next new name gets 4.
  auto [it, added] = nameIds_.try_emplace(LowerCase(name), static_cast<uint32_t>(names_.size() + 1));
  if (added) AppendJdbgName(names_, name);
  return it->second;
}

bool TBinDebugGenerator::IsSegmentStored(uint16_t segmentNumber) {
  // Remembers the last segment asked about; the initial -1 matches no 16-bit number. A segment
  // missing from the table counts as not stored.
  if (storedSegment_ == segmentNumber) return storedAnswer_;
  storedSegment_ = segmentNumber;
  storedAnswer_ = false;
  for (const TMapSegmentClass& segmentClass : SegmentTable()) {
    if (segmentClass.SegmentNumber != segmentNumber) continue;
    std::string className = MapStringToText(segmentClass.ClassText, false);
    storedAnswer_ = className == "CODE" || className == "ICODE";
    break;
  }
  return storedAnswer_;
}

void TBinDebugGenerator::CreateData(std::string_view moduleName) {
  TJdbgHeader header;
  header.ModuleNameId = AddName(std::string(moduleName));
  // Reserving the header first makes out.size() a table's offset from the start of the data; the
  // units begin at 34.
  std::vector<uint8_t> out(kJdbgHeaderSize, 0);
  auto tableOffset = [&] { return static_cast<uint32_t>(out.size()); };

  header.UnitTableOfs = tableOffset();
  {
    TDeltaColumn start, name;
    for (const TMapSegment& segment : CodeSegments()) {
      if (!IsSegmentStored(segment.SegmentNumber)) continue;
      start.Write(out, segment.CodeStart);
      name.Write(out, AddName(MapStringToText(segment.UnitText, false)));
    }
    AppendJdbgNumber(out, kJdbgEndMarker);
  }

  header.SourceTableOfs = tableOffset();
  {
    TDeltaColumn start, name;
    for (const TMapProcName& source : SourceFiles()) {
      if (!IsSegmentStored(source.SegmentNumber)) continue;
      start.Write(out, source.CodeOffset);
      name.Write(out, AddName(MapStringToText(source.NameText, false)));
    }
    AppendJdbgNumber(out, kJdbgEndMarker);
  }

  // A public name is split at its first ".": usually the unit, then the rest. A name that
  // begins with "." is stored without a name.
  header.SymbolTableOfs = tableOffset();
  {
    TDeltaColumn start, firstName, secondName;
    for (const TMapProcName& symbol : Publics()) {
      if (!IsSegmentStored(symbol.SegmentNumber)) continue;
      std::string name = MapStringToText(symbol.NameText, true);
      // "System.TObject.Create" gives "System" and "TObject.Create"; a name without a dot leaves
      // second at 0, which the scanner reads as no second part.
      size_t dot = name.find('.');
      uint32_t first = 0, second = 0;
      if (dot == std::string::npos) {
        first = AddName(name);
      } else if (dot > 0) {
        first = AddName(name.substr(0, dot));
        second = AddName(name.substr(dot + 1));
      }
      start.Write(out, symbol.CodeOffset);
      firstName.Write(out, first);
      secondName.Write(out, second);
    }
    AppendJdbgNumber(out, kJdbgEndMarker);
  }

  header.LineTableOfs = tableOffset();
  {
    TDeltaColumn start, line;
    for (const TMapLineNumber& lineNumber : Lines()) {
      if (!IsSegmentStored(lineNumber.SegmentNumber)) continue;
      start.Write(out, lineNumber.CodeOffset);
      line.Write(out, lineNumber.LineNo);
    }
    AppendJdbgNumber(out, kJdbgEndMarker);
  }

  header.NameTableOfs = tableOffset();
  out.insert(out.end(), names_.begin(), names_.end());
  // JdbgFormatOk refuses a size that is not a multiple of 4, so 101 bytes grow to 104 and 104
  // stay.
  out.resize((out.size() + 3) / 4 * 4, 0);
  WriteJdbgHeader(out, header);
  data_.Buffer() = std::move(out);
}

bool TBinDebugGenerator::SetChecksum() { return SetJdbgChecksum(data_.Buffer()); }

bool CompileMapToJdbgFile(const std::string& mapFileName) {
  TBinDebugGenerator generator(mapFileName);
  if (generator.DataStream().Size() == 0 || !generator.SetChecksum()) return false;
  WriteFileBytes(ChangeFileExt(mapFileName, ".jdbg"), generator.DataStream().Bytes());
  return true;
}
