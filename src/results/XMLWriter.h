// The XML export: a writer that turns each value into one XML element.
#pragma once

#include <string>

#include "results/ValueStreams.h"

// The document, all ASCII, lines ending in CR LF except the last:
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <root>
//   	<int32 name="HitCount">5</int32>          one line per simple value, a tab per level
//   	<widestring name="Unit" size="7">Classes</widestring>
//   	<widestring name="Source" size="0"/>
//   	<widestring name="Module" size="10" encoding="base64">
//   TXkgQXBwLmV4ZQ==                               Base64 lines of 76 characters, no indent
//   	</widestring>
//   	<list name="Items"> ... </list>            lists and objects nest one level deeper
//   	<object name="Item" class="TProfilingInfo"> ... </object>
//   </root>
// Text contents are never escaped: a content is written as it is only when it is shorter
// than 128 bytes and made of the plain set (letters, digits and ! - . / : ; ? @ \ _), and in
// Base64 otherwise. Sizes count UTF-16 code units for text, bytes for 8-bit strings.
// Output is buffered and goes to the stream in large pieces; Close completes the document.
class TXMLWriter : public TVirtualWriter {
 public:
  // Writes the head of the document and opens the root element.
  explicit TXMLWriter(TStream& stream);
  // Writes out what is buffered, without closing the document: call Close.
  ~TXMLWriter() override;
  const char* ClassName() const override { return "TXMLWriter"; }

  // Closes the root element. When lists or objects were left open or closed too often, raises
  // the assertion "IndentLevel=<level>" and leaves the document without its "</root>".
  void Close();

  void WriteBinary(std::string_view name, const void* buffer, size_t size) override;
  void WriteVersion(int32_t version) override;
  void WriteInteger(std::string_view name, int32_t value) override;
  void WriteInt64(std::string_view name, int64_t value) override;
  void WriteBoolean(std::string_view name, bool value) override;
  void WriteChar(std::string_view name, char16_t value) override;
  void WriteAnsiString(std::string_view name, std::string_view bytes) override;
  void WriteStream(std::string_view name, TStream& stream) override;
  void WriteString(std::string_view name, std::string_view text) override;
  void WriteWideString(std::string_view name, std::string_view text) override;
  void WriteCurrency(std::string_view name, int64_t value) override;
  void WriteSingle(std::string_view name, float value) override;
  void WriteFloat(std::string_view name, double value) override;
  void WriteDate(std::string_view name, double value) override;
  void WriteGUID(std::string_view name, const TGUID& value) override;
  void BeginList(std::string_view name) override;
  void EndList() override;
  void BeginObject(std::string_view name, std::string_view className) override;
  void EndObject() override;

  int IndentLevel() const { return indentLevel_; }

 private:
  void SetIndentLevel(int level);
  void Put(std::string_view text);
  void PutNameAttribute(std::string_view name);
  void WriteSimple(std::string_view element, std::string_view name, std::string_view value);
  // A text element: size is the attribute's count, content the bytes to show.
  void WriteText(std::string_view element, std::string_view name, size_t size, std::string_view content);
  void Flush();

  int indentLevel_ = 0;
  std::string indent_;
  std::string buffer_;
  bool closed_ = false;
};

// Standard Base64 with padding, on one line.
std::string Base64Encode(std::string_view bytes);
