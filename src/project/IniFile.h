// An INI text, read and updated the way the system's private-profile functions do it, over
// the file's bytes. Project files are such texts.
//
// The bytes are text in the system's ANSI code page (Windows-1252 where there is none, as
// the foundation's conversions take it). They are kept as they are: reading converts a
// value to UTF-8, writing converts the new value back and touches no other line, so every
// other key, section, comment and line ending stays byte for byte. Characters without an
// ANSI form are written as "?", as the profile functions write them.
//
// Sections and keys compare without regard to (ASCII) case; the first of equal sections,
// and the first of equal keys in it, counts. A key line is "key=value" with blanks around
// both ignored; lines without "=" are kept and mean nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  // The profile functions read a value into a buffer of 2048 characters, terminator
  // included; characters are UTF-16 code units, as in the Unicode functions.
  static constexpr size_t kMaxValueLength = 2047;

  TIniFile() = default;
  explicit TIniFile(std::string_view ansiBytes);

  // The whole text, as ANSI bytes.
  std::string AnsiBytes() const;

  bool HasSection(std::string_view section) const;
  // The value without the blanks around it, then without one pair of equal outer quotes
  // (double or single), then cut to kMaxValueLength characters; nothing when the key is not
  // in the section.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // Replaces the value of the key in place, or adds the key after the last line of the
  // section that is not blank, or adds the section at the end of the text. New lines break
  // as the text's lines do (CR LF in a new text). A line break in the value, which a line
  // cannot hold, is written as a blank.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The last line, for a caller that checks the text was written whole: its text (UTF-8),
  // the section it lies in ("" before any section) and whether a line break ends it. Nothing
  // for an empty text.
  struct TLastLine {
    std::string Text;
    std::string Section;
    bool Terminated = false;
  };
  std::optional<TLastLine> LastLine() const;

 private:
  struct TLine {
    std::string Text;  // ANSI, without the line break
    std::string End;   // "\r\n", "\n" or "" for the last line
  };
  // The section a header line names, or nothing when it is no header.
  static std::optional<std::string_view> HeaderOf(std::string_view line);
  // [first line after the header, end of the section) of the first section of that (ANSI)
  // name.
  bool FindSection(std::string_view section, size_t& begin, size_t& end) const;
  // The line of the key in [begin, end), or end.
  size_t FindKey(std::string_view key, size_t begin, size_t end) const;

  std::vector<TLine> lines_;
};
