/*
 * Formats typed values as nested XML text and sends it to a stream in pieces. The constructor
 * writes the head and opens the root; the Write methods then turn a value into text and pass it to
 * WriteSimple, or to WriteText where the content may need Base64. Both append through Put, which
 * calls Flush once the shared buffer reaches 64 KB. The Begin and End methods move the indent
 * level, which sets the tabs of the lines between them and tells Close whether the calls were
 * balanced. Close has to come last, since the destructor flushes but does not end the root
 * element.
 */
#include "results/XMLWriter.h"

#include <cstdio>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kPlainLimit = 128;
// A multiple of four, so a full line holds whole Base64 groups: 76 characters carry 57 bytes.
constexpr size_t kBase64LineLength = 76;
constexpr size_t kFlushSize = 64 * 1024;

// The set leaves out the space, quotes, the ampersand, angle brackets, control characters and
// bytes from 0x80 up, so content that passes needs no escaping and stays ASCII.
bool IsPlain(unsigned char c) {
  return c == 0x21 || (c >= 0x2D && c <= 0x3B) || (c >= 0x3F && c <= 0x5A) || c == 0x5C || c == 0x5F ||
         (c >= 0x61 && c <= 0x7A);
}

bool IsPlainContent(std::string_view content) {
  if (content.size() >= kPlainLimit) return false;
  for (char c : content)
    if (!IsPlain(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsAsciiAlphanumeric(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The general form of a floating-point number with 15 significant digits: 0.1, 1234.5, 1E20.
std::string FloatText(double value) {
  // %G writes a sign and at least two digits in the exponent; the steps below shorten 1E+20 to
  // 1E20 and 1E-05 to 1E-5. Text without an exponent, such as 1234.5, is returned as it is.
  std::string text = Format("%.15G", value);
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  size_t digits = exponent.find_first_not_of("+-0");
  return text.substr(0, e + 1) + (negative ? "-" : "") + (digits == std::string::npos ? "0" : exponent.substr(digits));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 10 bytes give 12 / 3 * 4 = 16.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts to uint8_t, a byte from 0x80 up could be sign-extended and spoil the bits
    // of its neighbours.
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], kAlphabet[v & 63]};
  }
  // One byte left over gives two characters and two padding signs, two bytes give three and one.
  // For a single 0x65, v is 0x650000, its top six-bit groups are 25 and 16, and the text ends in
  // ZQ==.
  if (size_t rest = bytes.size() - i) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | (rest == 2 ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
    out += {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], rest == 2 ? kAlphabet[v >> 6 & 63] : '=', '='};
  }
  return out;
}

TXMLWriter::TXMLWriter(TStream& stream) : TVirtualWriter(stream) {
  Put("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  Put(kLineEnd);
  Put("<root>");
  Put(kLineEnd);
  SetIndentLevel(1);
}

TXMLWriter::~TXMLWriter() {
  // A document given up half way is left as far as it got; a destructor cannot report errors.
  try {
    Flush();
  } catch (...) {
  }
}

void TXMLWriter::Close() {
  if (closed_) return;
  // Set before the level check, so that another call after the assertion does nothing.
  closed_ = true;
  // Takes back the level the constructor opened. Balanced calls end at 0, one list left open gives
  // 1, and one closed too often gives -1.
  SetIndentLevel(indentLevel_ - 1);
  if (indentLevel_ != 0) {
    Flush();
    RaiseAssertion(__FILE__, __LINE__, Format("IndentLevel=%d", indentLevel_).c_str());
  }
  Put("</root>");
  Flush();
}

void TXMLWriter::SetIndentLevel(int level) {
  indentLevel_ = level;
  // A negative level is kept in indentLevel_ for Close to detect but yields no tabs; cast
  // directly, it would become a huge count.
  indent_.assign(static_cast<size_t>(level > 0 ? level : 0), '\t');
}

void TXMLWriter::Put(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kFlushSize) Flush();
}

void TXMLWriter::Flush() {
  if (buffer_.empty()) return;
  // The buffer is emptied before the write, so if WriteBuffer throws, the Flush in the destructor
  // does not send the same piece again.
  std::string pending = std::move(buffer_);
  buffer_.clear();
  stream_.WriteBuffer(pending.data(), pending.size());
}

void TXMLWriter::PutNameAttribute(std::string_view name) {
  // Lets callers such as WriteVersion produce an element without the attribute.
  if (name.empty()) return;
  Put(" name=\"");
  Put(name);
  Put("\"");
}

void TXMLWriter::WriteSimple(std::string_view element, std::string_view name, std::string_view value) {
  Put(indent_);
  Put("<");
  Put(element);
  PutNameAttribute(name);
  Put(">");
  Put(value);
  Put("</");
  Put(element);
  Put(">");
  Put(kLineEnd);
}

void TXMLWriter::WriteText(std::string_view element, std::string_view name, size_t size, std::string_view content) {
  Put(indent_);
  Put("<");
  Put(element);
  PutNameAttribute(name);
  // The size describes the value before encoding: "My App.exe" has size 10, although 16 Base64
  // characters follow.
  Put(" size=\"");
  Put(std::to_string(size));
  Put("\"");
  if (content.empty()) {
    Put("/>");
    Put(kLineEnd);
    return;
  }
  // Raw blocks always go to Base64.
  if (element != "data" && IsPlainContent(content)) {
    Put(">");
    Put(content);
  } else {
    Put(" encoding=\"base64\">");
    Put(kLineEnd);
    std::string encoded = Base64Encode(content);
    for (size_t at = 0; at < encoded.size(); at += kBase64LineLength) {
      // The break goes before every line but the first, so a length that is an exact multiple of
      // 76 leaves no empty line. 100 bytes encode to 136 characters, written as lines of 76 and
      // 60.
      if (at > 0) Put(kLineEnd);
      Put(std::string_view(encoded).substr(at, kBase64LineLength));
    }
    Put(kLineEnd);
    Put(indent_);
  }
  Put("</");
  Put(element);
  Put(">");
  Put(kLineEnd);
}

void TXMLWriter::WriteBinary(std::string_view name, const void* buffer, size_t size) {
  WriteText("data", name, size, std::string_view(static_cast<const char*>(buffer), size));
}

void TXMLWriter::WriteVersion(int32_t version) { WriteSimple("version", {}, std::to_string(version)); }

void TXMLWriter::WriteInteger(std::string_view name, int32_t value) { WriteSimple("int32", name, std::to_string(value)); }

void TXMLWriter::WriteInt64(std::string_view name, int64_t value) { WriteSimple("int64", name, std::to_string(value)); }

void TXMLWriter::WriteBoolean(std::string_view name, bool value) { WriteSimple("bool", name, value ? "true" : "false"); }

void TXMLWriter::WriteChar(std::string_view name, char16_t value) {
  // Only letters and digits appear as themselves. Anything else becomes a quote and its code in
  // hex, which keeps markup characters out and cannot be mistaken for a literal character.
  if (IsAsciiAlphanumeric(value))
    WriteSimple("char", name, std::string(1, static_cast<char>(value)));
  else
    WriteSimple("char", name, "\"" + IntToHex(value, 2));
}

void TXMLWriter::WriteAnsiString(std::string_view name, std::string_view bytes) { WriteText("string", name, bytes.size(), bytes); }

void TXMLWriter::WriteStream(std::string_view name, TStream& stream) {
  // The size attribute precedes the content, so the stream is read from its current position until
  // Read returns 0 before anything is written.
  std::vector<char> bytes;
  char chunk[4096];
  while (size_t got = stream.Read(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + got);
  WriteAnsiString(name, std::string_view(bytes.data(), bytes.size()));
}

void TXMLWriter::WriteString(std::string_view name, std::string_view text) { WriteText("widestring", name, Utf16Count(text), text); }

void TXMLWriter::WriteWideString(std::string_view name, std::string_view text) { WriteString(name, text); }

void TXMLWriter::WriteCurrency(std::string_view name, int64_t value) {
  // The integer counts ten-thousandths: 12345 is written as 1.2345.
  WriteSimple("currency", name, FloatText(static_cast<double>(value) / 10000.0));
}

void TXMLWriter::WriteSingle(std::string_view name, float value) { WriteSimple("single", name, FloatText(value)); }

void TXMLWriter::WriteFloat(std::string_view name, double value) { WriteSimple("float", name, FloatText(value)); }

void TXMLWriter::WriteDate(std::string_view name, double value) {
  TDateTimeParts p = DecodeDateTime(value);
  WriteSimple("date", name,
              Format("%04d/%02d/%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond));
}

void TXMLWriter::WriteGUID(std::string_view name, const TGUID& g) {
  WriteSimple("guid", name,
              Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0], g.D4[1], g.D4[2],
                     g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]));
}

void TXMLWriter::BeginList(std::string_view name) {
  Put(indent_);
  Put("<list");
  PutNameAttribute(name);
  Put(">");
  Put(kLineEnd);
  // Raised after the opening tag is out, so that only the contents move one tab in.
  SetIndentLevel(indentLevel_ + 1);
}

void TXMLWriter::EndList() {
  // Lowered first, so that the closing tag lines up with its opening one.
  SetIndentLevel(indentLevel_ - 1);
  Put(indent_);
  Put("</list>");
  Put(kLineEnd);
}

void TXMLWriter::BeginObject(std::string_view name, std::string_view className) {
  Put(indent_);
  Put("<object");
  PutNameAttribute(name);
  if (!className.empty()) {
    Put(" class=\"");
    Put(className);
    Put("\"");
  }
  Put(">");
  Put(kLineEnd);
  SetIndentLevel(indentLevel_ + 1);
}

void TXMLWriter::EndObject() {
  SetIndentLevel(indentLevel_ - 1);
  Put(indent_);
  Put("</object>");
  Put(kLineEnd);
}
