// TAbstractMapParser and TMapScanner: the detailed MAP file of the Delphi linker, read in one
// pass without copying names, answering unit, procedure, source file and line of a code
// offset.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "debuginfo/DebugInfoReader.h"

class TFileMapping;

// A position in the MAP text. Names stay in the text until a lookup cuts them out.
using TMapText = uint32_t;
constexpr TMapText kNoMapText = 0xFFFFFFFF;

struct TMapAddress {
  uint16_t SegmentNumber = 0;
  uint32_t SegmentOffset = 0;
};

struct TMapSegmentClass {
  uint16_t SegmentNumber;
  uint64_t MapStart;   // as written after the ":" (16 digits for 64-bit targets)
  uint32_t CodeStart;  // MapStart made relative to the first segment
  uint32_t SegmentLength;
  TMapText NameText;
  TMapText ClassText;
};

struct TMapLineNumber {
  uint16_t SegmentNumber;
  uint32_t CodeOffset;
  uint32_t LineNo;
};

struct TMapProcName {
  uint16_t SegmentNumber;
  uint32_t CodeOffset;
  TMapText NameText;
};

struct TMapSegment {
  uint16_t SegmentNumber;
  uint32_t CodeStart;
  uint32_t CodeEnd;  // exclusive
  TMapText UnitText;
};

// Walks the five sections of a MAP text and hands each recognised line to an item
// operation. The text is either a borrowed span or a file mapped for the parser's life.
class TAbstractMapParser {
 public:
  virtual ~TAbstractMapParser();
  TAbstractMapParser(const TAbstractMapParser&) = delete;
  TAbstractMapParser& operator=(const TAbstractMapParser&) = delete;

  std::span<const uint8_t> Text() const { return text_; }
  const std::vector<TMapSegmentClass>& SegmentTable() const { return segmentTable_; }
  // False only when built from a file name that does not exist.
  bool FileFound() const { return fileFound_; }

  // The name at a text position, converted from the ANSI code page. At "(" it is the text
  // inside the parentheses; otherwise it runs to "(" or the line end, and also to the first
  // blank unless spacesAllowed.
  std::string MapStringToText(TMapText position, bool spacesAllowed) const;

 protected:
  // The text must outlive the parser.
  explicit TAbstractMapParser(std::span<const uint8_t> text);
  // Maps the file; a missing file gives an empty text. Raises the mapping's errors.
  explicit TAbstractMapParser(const std::string& fileName);

  void ParseMap();

  virtual void AddSegmentClass(uint16_t segmentNumber, uint64_t start, uint32_t length, TMapText nameText,
                               TMapText classText) = 0;
  virtual void AddSegment(const TMapAddress& address, uint32_t length, TMapText classText,
                          TMapText unitText) = 0;
  virtual void AddPublicByName(const TMapAddress& address, TMapText nameText) = 0;
  virtual void AddPublicByValue(const TMapAddress& address, TMapText nameText) = 0;
  virtual void BeginLineNumberUnit(TMapText unitText, TMapText fileText) = 0;
  virtual void AddLineNumber(uint32_t lineNumber, const TMapAddress& address) = 0;
  // Called once before the line numbers, with the bytes left: room may be reserved.
  virtual void ExpectLineNumbers(size_t remainingBytes) {}

  // Offsets from the start of the first segment, for maps that write absolute starts. Code
  // offsets are 32-bit: the difference is taken modulo 2^32, as 8-digit maps always were.
  uint32_t ToRelative(uint64_t value) const;
  // Index in SegmentTable of the first class holding the address, or -1.
  int FindSegmentClass(const TMapAddress& address) const;
  // Whether the class name at the position starts with "CODE" or "ICODE" (.text, .itext).
  bool IsCodeClassText(TMapText classText) const;

  std::vector<TMapSegmentClass> segmentTable_;
  TMapText lastUnitText_ = kNoMapText;
  TMapText lastFileText_ = kNoMapText;

 private:
  void SetText(std::span<const uint8_t> text);

  std::unique_ptr<TFileMapping> mapping_;
  std::span<const uint8_t> text_;
  bool fileFound_ = true;
};

// Fills sorted arrays from the MAP text and answers lookups by binary search. A public,
// source file or line belongs to an offset when it is the nearest one at or below it and
// starts inside the unit that holds the offset.
class TMapScanner : public TAbstractMapParser, public TDebugInfoReader {
 public:
  explicit TMapScanner(std::span<const uint8_t> text);
  explicit TMapScanner(const std::string& fileName);

  // The unit is the code segment holding x; the start is its CodeStart.
  uint32_t UnitStartAt(uint32_t x) const override;
  std::string UnitNameAt(uint32_t x) const override;
  std::string ProcNameAt(uint32_t x, uint32_t& distance) const override;
  std::string SourceNameAt(uint32_t x) const override;
  int32_t LineNumberAt(uint32_t x, uint32_t& distance) const override;

  // One range [CodeStart, CodeEnd) per code segment, in order of start.
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const override;

  const std::vector<TMapSegment>& CodeSegments() const { return codeSegments_; }
  const std::vector<TMapProcName>& Publics() const { return publics_; }
  const std::vector<TMapProcName>& SourceFiles() const { return sourceFiles_; }
  const std::vector<TMapLineNumber>& Lines() const { return lines_; }
  // Line-number pairs outside every segment, and segment-table lines left out.
  int BadLineCount() const { return badLineCount_; }

 protected:
  void AddSegmentClass(uint16_t segmentNumber, uint64_t start, uint32_t length, TMapText nameText,
                       TMapText classText) override;
  void AddSegment(const TMapAddress& address, uint32_t length, TMapText classText,
                  TMapText unitText) override;
  void AddPublicByName(const TMapAddress& address, TMapText nameText) override;
  void AddPublicByValue(const TMapAddress& address, TMapText nameText) override;
  void BeginLineNumberUnit(TMapText unitText, TMapText fileText) override;
  void AddLineNumber(uint32_t lineNumber, const TMapAddress& address) override;
  void ExpectLineNumbers(size_t remainingBytes) override;

 private:
  void Scan();
  const TMapSegment* UnitAt(uint32_t x) const;

  std::vector<TMapSegment> codeSegments_;
  std::vector<TMapProcName> publics_;
  std::vector<TMapProcName> sourceFiles_;
  std::vector<TMapLineNumber> lines_;
  TMapText pendingSourceFile_ = kNoMapText;
  int badLineCount_ = 0;
  size_t publicsByName_ = 0;
  int lastLineClass_ = -1;
};
