// Writers and readers other than the binary ones (the XML export is one) get the list forms
// of arrays, with the names and classes that such writers show.
#include <gtest/gtest.h>

#include <algorithm>

#include "results/RunResults.h"
#include "ValueBytes.h"

namespace {

// Logs each call with its name, and forwards it to a binary writer; not being a binary writer
// itself, it is given the list forms.
class TLoggingWriter : public TVirtualWriter {
 public:
  // The base class and binary_ get the same stream, so a test can read back from it what the
  // forwarded calls wrote.
  explicit TLoggingWriter(TStream& stream) : TVirtualWriter(stream), binary_(stream) {}
  const char* ClassName() const override { return "TLoggingWriter"; }
  // One entry for each call: its kind, then a space and the name if there is one. List elements
  // have no name and show as a bare "int" or "int64".
  std::vector<std::string> Log;

  // Here and below, the comma operator logs first and forwards second, so the log keeps the order
  // of the calls and holds even a call whose write throws.
  void WriteBinary(std::string_view name, const void* b, size_t n) override { Note("binary", name), binary_.WriteBinary(name, b, n); }
  void WriteVersion(int32_t v) override { Note("version", ""), binary_.WriteVersion(v); }
  void WriteInteger(std::string_view name, int32_t v) override { Note("int", name), binary_.WriteInteger(name, v); }
  void WriteInt64(std::string_view name, int64_t v) override { Note("int64", name), binary_.WriteInt64(name, v); }
  void WriteBoolean(std::string_view name, bool v) override { Note("bool", name), binary_.WriteBoolean(name, v); }
  void WriteChar(std::string_view name, char16_t v) override { Note("char", name), binary_.WriteChar(name, v); }
  void WriteAnsiString(std::string_view name, std::string_view v) override { Note("ansi", name), binary_.WriteAnsiString(name, v); }
  void WriteStream(std::string_view name, TStream& v) override { Note("stream", name), binary_.WriteStream(name, v); }
  void WriteString(std::string_view name, std::string_view v) override { Note("string", name), binary_.WriteString(name, v); }
  void WriteWideString(std::string_view name, std::string_view v) override { Note("wide", name), binary_.WriteWideString(name, v); }
  void WriteCurrency(std::string_view name, int64_t v) override { Note("currency", name), binary_.WriteCurrency(name, v); }
  void WriteSingle(std::string_view name, float v) override { Note("single", name), binary_.WriteSingle(name, v); }
  void WriteFloat(std::string_view name, double v) override { Note("float", name), binary_.WriteFloat(name, v); }
  void WriteDate(std::string_view name, double v) override { Note("date", name), binary_.WriteDate(name, v); }
  void WriteGUID(std::string_view name, const TGUID& v) override { Note("guid", name), binary_.WriteGUID(name, v); }
  void BeginList(std::string_view name) override { Note("list", name), binary_.BeginList(name); }
  void EndList() override { Note("/list", ""), binary_.EndList(); }
  // Objects are logged but not forwarded, so they leave no bytes of their own in the stream.
  // TForwardingReader must skip them in the same way, or the two would no longer agree on what
  // comes next. A class, when given, follows a colon, as in "object RawSamples:TIntegerList";
  // without one the entry is just "object LocationInfo".
  void BeginObject(std::string_view name, std::string_view className) override {
    Note("object", std::string(name) + (className.empty() ? "" : ":" + std::string(className)));
  }
  void EndObject() override { Note("/object", ""); }

 private:
  // The inner parentheses build a std::string first, since two character pointers cannot be added.
  // The entry is a copy, so it outlives the view passed in.
  void Note(const char* what, std::string_view name) { Log.push_back(name.empty() ? what : what + (" " + std::string(name))); }
  TBinaryWriter binary_;
};

// Forwards to a binary reader without being one, so readers take the list forms.
class TForwardingReader : public TVirtualReader {
 public:
  explicit TForwardingReader(TStream& stream) : TVirtualReader(stream), binary_(stream) {}
  const char* ClassName() const override { return "TForwardingReader"; }
  void ReadBinary(std::string_view name, void* b, size_t n) override { binary_.ReadBinary(name, b, n); }
  uint8_t PeekTag() override { return binary_.PeekTag(); }
  int32_t ReadVersion() override { return binary_.ReadVersion(); }
  int32_t ReadInteger(std::string_view name) override { return binary_.ReadInteger(name); }
  int64_t ReadInt64(std::string_view name) override { return binary_.ReadInt64(name); }
  bool ReadBoolean(std::string_view name) override { return binary_.ReadBoolean(name); }
  char16_t ReadChar(std::string_view name) override { return binary_.ReadChar(name); }
  std::string ReadAnsiString(std::string_view name) override { return binary_.ReadAnsiString(name); }
  std::string ReadString(std::string_view name) override { return binary_.ReadString(name); }
  std::string ReadWideString(std::string_view name) override { return binary_.ReadWideString(name); }
  int64_t ReadCurrency(std::string_view name) override { return binary_.ReadCurrency(name); }
  float ReadSingle(std::string_view name) override { return binary_.ReadSingle(name); }
  double ReadFloat(std::string_view name) override { return binary_.ReadFloat(name); }
  double ReadDate(std::string_view name) override { return binary_.ReadDate(name); }
  TGUID ReadGUID(std::string_view name) override { return binary_.ReadGUID(name); }
  void ReadListBegin(std::string_view name) override { binary_.ReadListBegin(name); }
  void ReadListEnd() override { binary_.ReadListEnd(); }
  bool EndOfList() override { return binary_.EndOfList(); }
  // Reads nothing, to match BeginObject and EndObject of the writer, which put nothing in the
  // stream. Lists are different: their marks are written, and EndOfList depends on them.
  void ReadObjectBegin(std::string_view name) override {}
  void ReadObjectEnd() override {}

 private:
  TBinaryReader binary_;
};

// Gives each list one or two elements, enough for the log to show every form once. The address
// width is left at its default, under which the sample lists are written as TIntegerList.
std::unique_ptr<TRunResults> RunWithRawSamples() {
  auto run = std::make_unique<TRunResults>();
  run->RawSamples.Add(0x401000);
  run->CallerRawSamples.Add(-1);
  auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 5;
  info->LocationInfo = {"a.exe", "U1", "P", "U1.pas", 10};
  // The same address as the key "00401000" below, where the caller's location is kept.
  info->Callers = {{0x00401000, 5}};
  // A second entry of the same class, left at its defaults: it shows how a repeated class and an
  // empty caller list are written.
  run->ProfilingInfo.Emplace<TProfilingInfo>();
  run->CallersLocationInfo.Add("00401000", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 20});
  run->TotalProfilingSamples = 5;
  return run;
}

TEST(OtherFilers, WriteListFormsWithTheirNamesAndClasses) {
  TMemoryStream stream;
  TLoggingWriter writer(stream);
  RunWithRawSamples()->WriteToFiler(writer);
  // The first item gives its class by name, the second, of the same class, by "int ClassID". A
  // count of sampling stats is written even when it is zero, but the list after it is then left
  // out. CallersLocationInfo has no count, so its reader has to go by the end of the list. The run
  // has no call stacks, and nothing is logged for them.
  const std::vector<std::string> expected = {
      "version",
      "object RawSamples:TIntegerList", "int Count", "list Values", "int", "/list", "/object",
      "object CallerRawSamples:TIntegerList", "int Count", "list Values", "int", "/list", "/object",
      "object ProfilingInfo:TObjectList", "version", "list Items",
      "string ClassName", "object Item:TProfilingInfo", "version", "int HitCount",
      "object LocationInfo", "string Module", "string Unit", "string Proc", "string Source", "int Line", "/object",
      "int SamplingStatsCount", "list SamplingStats", "object SamplingStat", "int Value", "int Count", "/object", "/list",
      "/object",
      "int ClassID", "object Item:TProfilingInfo", "version", "int HitCount",
      "object LocationInfo", "string Module", "string Unit", "string Proc", "string Source", "int Line", "/object",
      "int SamplingStatsCount", "/object",
      "/list", "/object",
      "int TotalProfilingSamples",
      "list CallersLocationInfo", "string Address",
      "object LocationInfo", "string Module", "string Unit", "string Proc", "string Source", "int Line", "/object",
      "/list"};
  EXPECT_EQ(writer.Log, expected);
}

// What the list forms wrote reads back through the list forms.
TEST(OtherFilers, ListFormsReadBack) {
  auto run = RunWithRawSamples();
  TMemoryStream stream;
  TLoggingWriter writer(stream);
  run->WriteToFiler(writer);
  // Writing left the position at the end, so reading has to start over from the front.
  stream.SetPosition(0);
  TForwardingReader reader(stream);
  TRunResults read;
  read.ReadFromFiler(reader);
  // The reader must use up exactly what was written; a value skipped or left over would show here.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(read.SaveToString(), run->SaveToString());
}

// A 64-bit program's addresses take the int64 form, and read back through it.
TEST(OtherFilers, ListFormsOfA64BitProgramReadBack) {
  auto run = RunWithRawSamples();
  // Set before writing, because the width decides the form and not the size of a value: 0x401000
  // would fit in 32 bits, yet it is written as int64 too.
  run->AddressWidth = TAddressWidth::Bits64;
  run->RawSamples.Add(0x7FFB12345678);
  run->CallerRawSamples.Add(0x140001000);
  // This caller gets no location in CallersLocationInfo; storing and reading the entry do not need
  // one.
  run->Infos(0)->Callers.push_back({0x140001000, 2});
  TMemoryStream stream;
  TLoggingWriter writer(stream);
  run->WriteToFiler(writer);
  const std::vector<std::string> head = {"version", "object RawSamples:TInt64List", "int Count", "list Values",
                                         "int64", "int64", "/list", "/object"};
  EXPECT_EQ(std::vector<std::string>(writer.Log.begin(), writer.Log.begin() + 8), head);
  // One for each caller of the first entry, 0x401000 and 0x140001000; the second entry has none.
  EXPECT_EQ(std::count(writer.Log.begin(), writer.Log.end(), "int64 Value"), 2);
  stream.SetPosition(0);
  TForwardingReader reader(stream);
  TRunResults read;
  read.ReadFromFiler(reader);
  EXPECT_EQ(stream.Position(), stream.Size());
  // The new container was not told the width, so it can only have come from the stream.
  EXPECT_EQ(read.AddressWidth, TAddressWidth::Bits64);
  EXPECT_EQ(read.SaveToString(), run->SaveToString());
}

TEST(OtherFilers, NegativeCountsAreRefused) {
  // Holds a count below zero and no elements after it; both readers below start from these same
  // bytes.
  TMemoryStream stream(Hex("02 FF"));
  TForwardingReader reader(stream);
  TIntegerList list;
  EXPECT_THROW(ReadIntegerList(reader, list), EReadError);
  // The reader can be used again after the rewind, because the position belongs to the stream.
  stream.SetPosition(0);
  TSamplingStats stats;
  EXPECT_THROW(ReadSamplingStats(reader, stats), EReadError);
}

}  // namespace
