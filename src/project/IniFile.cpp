/*
 * Splits INI bytes into lines that each keep their own line break, so joining them gives the input
 * back byte for byte. Lookups search these lines afresh on each call: FindSection yields a range
 * of lines and FindKey searches within it, so no index has to be kept up to date when WriteString
 * inserts a line. Names and values change between UTF-8 and ANSI in the public methods; the
 * private helpers compare ANSI with ANSI.
 */
#include "project/IniFile.h"

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace {

// ANSI code pages have no characters beyond the BMP: each is one UTF-16 code unit.
std::string CutToMaxLength(const std::string& utf8) {
  if (utf8.size() <= TIniFile::kMaxValueLength) return utf8;  // no longer in UTF-16
  std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.size() <= TIniFile::kMaxValueLength) return utf8;
  wide.resize(TIniFile::kMaxValueLength);
  return Utf16ToUtf8(wide);
}

}  // namespace

TIniFile::TIniFile(std::string_view ansiBytes) {
  while (!ansiBytes.empty()) {
    size_t newline = ansiBytes.find('\n');
    if (newline == std::string_view::npos) {
      lines_.push_back({std::string(ansiBytes), ""});
      break;
    }
    // A CR right before the LF belongs to the line break: in "a=1\r\n" newline is 4 and textEnd is
    // 3. Testing newline > 0 first keeps an empty first line from indexing before the view.
    size_t textEnd = newline > 0 && ansiBytes[newline - 1] == '\r' ? newline - 1 : newline;
    lines_.push_back(
        {std::string(ansiBytes.substr(0, textEnd)), std::string(ansiBytes.substr(textEnd, newline + 1 - textEnd))});
    ansiBytes.remove_prefix(newline + 1);
  }
}

std::string TIniFile::AnsiBytes() const {
  std::string bytes;
  for (const TLine& line : lines_) bytes += line.Text + line.End;
  return bytes;
}

std::optional<std::string_view> TIniFile::HeaderOf(std::string_view line) {
  line = TrimView(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // The front is "[", so close is at least 1 and the length cannot wrap. "[ Main ] x" names
  // "Main"; what follows the bracket is ignored.
  return TrimView(line.substr(1, close - 1));
}

bool TIniFile::FindSection(std::string_view section, size_t& begin, size_t& end) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string_view> header = HeaderOf(lines_[i].Text);
    if (!header || !SameText(*header, section)) continue;
    // A header directly followed by another header, or by the end of the text, leaves begin ==
    // end, an empty range.
    begin = end = i + 1;
    while (end < lines_.size() && !HeaderOf(lines_[end].Text)) ++end;
    return true;
  }
  return false;
}

size_t TIniFile::FindKey(std::string_view key, size_t begin, size_t end) const {
  for (size_t i = begin; i < end; ++i) {
    std::string_view text = lines_[i].Text;
    size_t equals = text.find('=');
    if (equals != std::string_view::npos && SameText(TrimView(text.substr(0, equals)), key)) return i;
  }
  return end;
}

bool TIniFile::HasSection(std::string_view section) const {
  size_t begin, end;
  return FindSection(Utf8ToAnsi(section), begin, end);
}

std::optional<std::string> TIniFile::ReadString(std::string_view section, std::string_view key) const {
  size_t begin, end;
  if (!FindSection(Utf8ToAnsi(section), begin, end)) return std::nullopt;
  size_t found = FindKey(Utf8ToAnsi(key), begin, end);
  if (found == end) return std::nullopt;
  std::string_view text = lines_[found].Text;
  std::string_view value = TrimView(text.substr(text.find('=') + 1));
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    value = value.substr(1, value.size() - 2);
  return CutToMaxLength(AnsiToUtf8(value));
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string ansiValue = Utf8ToAnsi(value);
  for (char& c : ansiValue)
    if (c == '\r' || c == '\n') c = ' ';
  std::string ansiKey = Utf8ToAnsi(key);
  std::string ansiSection = Utf8ToAnsi(section);

  // New lines break as the text's first line does.
  std::string lineBreak = "\r\n";
  for (const TLine& line : lines_)
    if (!line.End.empty()) {
      lineBreak = line.End;
      break;
    }
  auto insert = [&](size_t at, std::string text) {
    // A last line without a break must get one first, or the new line would run on in it when the
    // lines are joined.
    if (at > 0 && lines_[at - 1].End.empty()) lines_[at - 1].End = lineBreak;
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), TLine{std::move(text), lineBreak});
  };

  size_t begin, end;
  if (!FindSection(ansiSection, begin, end)) {
    insert(lines_.size(), "[" + ansiSection + "]");
    insert(lines_.size(), ansiKey + "=" + ansiValue);
    return;
  }
  if (size_t found = FindKey(ansiKey, begin, end); found != end) {
    std::string& text = lines_[found].Text;
    // The key keeps its spelling in the text but loses the blanks around it, and old quotes go
    // with the old value: writing 9 over " Port = '8'" gives "Port=9".
    text = std::string(TrimView(std::string_view(text).substr(0, text.find('=')))) + "=" + ansiValue;
    return;
  }
  // Blank lines that set the section off from the next one stay below the new key. Stopping at
  // begin puts the key right after the header when the section holds only blank lines.
  size_t after = end;
  while (after > begin && TrimView(lines_[after - 1].Text).empty()) --after;
  insert(after, ansiKey + "=" + ansiValue);
}

std::optional<TIniFile::TLastLine> TIniFile::LastLine() const {
  if (lines_.empty()) return std::nullopt;
  TLastLine last{AnsiToUtf8(lines_.back().Text), "", !lines_.back().End.empty()};
  // The search starts at the last line itself, so a header that ends the text lies in its own
  // section.
  for (size_t i = lines_.size(); i-- > 0;)
    if (std::optional<std::string_view> header = HeaderOf(lines_[i].Text)) {
      last.Section = AnsiToUtf8(*header);
      break;
    }
  return last;
}
