// The XML export, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/DateTime.h"
#include "results/ResultsXml.h"
#include "results/XMLWriter.h"
#include "ResultsModelSupport.h"
#include "TestSupport.h"
#include "ValueBytes.h"

namespace {

// What the writer puts out before the first element. Lines end in CR LF on every platform, so the
// tests compare bytes and not text lines.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<root>\r\n";

// Lines joined by CR LF, the last one ("</root>") without.
std::string Document(std::initializer_list<const char*> lines) {
  std::string text;
  // The separator goes in front of each line once text is non-empty, which leaves none after the
  // last. The first line must therefore not be empty, or the second would follow without a CR LF.
  for (const char* line : lines) text += std::string(text.empty() ? "" : "\r\n") + line;
  return text;
}

// What the writer puts between "<root>" and "</root>" for the calls.
std::string Elements(const std::function<void(TXMLWriter&)>& write) {
  TMemoryStream stream;
  TXMLWriter writer(stream);
  write(writer);
  // Close writes the "</root>" tag, so the stream can be compared only after it.
  writer.Close();
  std::string text(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_EQ(text.rfind(kHead, 0), 0u);
  EXPECT_TRUE(text.ends_with("</root>"));
  // Cuts the head off the front and the 7 characters of "</root>" off the end. What remains keeps
  // its leading tab and its final CR LF, and the expected elements have to include both.
  return text.substr(std::strlen(kHead), text.size() - std::strlen(kHead) - 7);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Reads the file as raw bytes, so that the CR LF pairs reach the comparison unconverted.
std::string FileText(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  return std::string(bytes.begin(), bytes.end());
}

// One location (a.exe, U1, P, U1.pas, line 10) with 5 samples, all called from 0x00401000 in
// Main of U1 at line 20.
std::unique_ptr<TRunResults> OneLocationRun() {
  auto run = std::make_unique<TRunResults>();
  // The last argument pairs each calling address with its number of samples; here one caller
  // accounts for all 5.
  AddEntry(*run, {"a.exe", "U1", "P", "U1.pas", 10}, 5, {{0x00401000, 5}});
  // The caller's location is filed under its address as eight hexadecimal digits. The key must
  // spell the same address as the sample entry above, 0x00401000.
  AddCaller(*run, "00401000", {"a.exe", "U1", "Main", "U1.pas", 20});
  return run;
}

// The whole export of OneLocationRun, indented by one tab per level. The calling address shows up
// twice in different forms: as the decimal Value 4198400 under SamplingStats and as the text key
// 00401000 under CallersLocationInfo. Each size attribute gives the length of its text, such as 14
// for TProfilingInfo. The 64-bit test derives its expected document from this one by text
// replacement, so a change here reaches that test too.
const std::string kOneLocationDocument = Document({
    R"(<?xml version="1.0" encoding="ISO-8859-1"?>)",
    R"(<root>)",
    R"(	<version>0</version>)",
    R"(	<object name="RawSamples" class="TIntegerList">)",
    R"(		<int32 name="Count">0</int32>)",
    R"(	</object>)",
    R"(	<object name="CallerRawSamples" class="TIntegerList">)",
    R"(		<int32 name="Count">0</int32>)",
    R"(	</object>)",
    R"(	<object name="ProfilingInfo" class="TObjectList">)",
    R"(		<version>0</version>)",
    R"(		<list name="Items">)",
    R"(			<widestring name="ClassName" size="14">TProfilingInfo</widestring>)",
    R"(			<object name="Item" class="TProfilingInfo">)",
    R"(				<version>0</version>)",
    R"(				<int32 name="HitCount">5</int32>)",
    R"(				<object name="LocationInfo">)",
    R"(					<widestring name="Module" size="5">a.exe</widestring>)",
    R"(					<widestring name="Unit" size="2">U1</widestring>)",
    R"(					<widestring name="Proc" size="1">P</widestring>)",
    R"(					<widestring name="Source" size="6">U1.pas</widestring>)",
    R"(					<int32 name="Line">10</int32>)",
    R"(				</object>)",
    R"(				<int32 name="SamplingStatsCount">1</int32>)",
    R"(				<list name="SamplingStats">)",
    R"(					<object name="SamplingStat">)",
    R"(						<int32 name="Value">4198400</int32>)",
    R"(						<int32 name="Count">5</int32>)",
    R"(					</object>)",
    R"(				</list>)",
    R"(			</object>)",
    R"(		</list>)",
    R"(	</object>)",
    R"(	<int32 name="TotalProfilingSamples">5</int32>)",
    R"(	<list name="CallersLocationInfo">)",
    R"(		<widestring name="Address" size="8">00401000</widestring>)",
    R"(		<object name="LocationInfo">)",
    R"(			<widestring name="Module" size="5">a.exe</widestring>)",
    R"(			<widestring name="Unit" size="2">U1</widestring>)",
    R"(			<widestring name="Proc" size="4">Main</widestring>)",
    R"(			<widestring name="Source" size="6">U1.pas</widestring>)",
    R"(			<int32 name="Line">20</int32>)",
    R"(		</object>)",
    R"(	</list>)",
    R"(</root>)",
});

// Exports the run directly, then again after a trip through a results file. Equal documents show
// that the file keeps everything the export prints.
TEST(XmlExport, OneLocationRunGivesTheDocumentedDocument) {
  TTempDir dir;
  std::string fileName = dir.File("run.xml");
  // The old file is longer than the new document, so leftover bytes at its end would make the
  // comparison fail.
  WriteFileBytes(fileName, std::vector<uint8_t>(10000, 'x'));  // replaced, not overwritten in place
  SaveResultsAsXML(*OneLocationRun(), fileName);
  EXPECT_EQ(FileText(fileName), kOneLocationDocument);

  // The same run stored as a results file and loaded again exports the same document.
  OneLocationRun()->SaveToFile(dir.File("run.txr"));
  auto loaded = CreateFromFile<TRunResults>(dir.File("run.txr"));
  SaveResultsAsXML(*loaded, dir.File("loaded.xml"));
  EXPECT_EQ(FileText(dir.File("loaded.xml")), kOneLocationDocument);
}

// Lists without items differ in form: the raw sample lists stop after a Count of 0 and have no
// Values element, while Items and CallersLocationInfo are still opened and closed.
TEST(XmlExport, EmptyContainer) {
  TTempDir dir;
  SaveResultsAsXML(TRunResults(), dir.File("empty.xml"));
  EXPECT_EQ(FileText(dir.File("empty.xml")), Document({
                                                  R"(<?xml version="1.0" encoding="ISO-8859-1"?>)",
                                                  R"(<root>)",
                                                  R"(	<version>0</version>)",
                                                  R"(	<object name="RawSamples" class="TIntegerList">)",
                                                  R"(		<int32 name="Count">0</int32>)",
                                                  R"(	</object>)",
                                                  R"(	<object name="CallerRawSamples" class="TIntegerList">)",
                                                  R"(		<int32 name="Count">0</int32>)",
                                                  R"(	</object>)",
                                                  R"(	<object name="ProfilingInfo" class="TObjectList">)",
                                                  R"(		<version>0</version>)",
                                                  R"(		<list name="Items">)",
                                                  R"(		</list>)",
                                                  R"(	</object>)",
                                                  R"(	<int32 name="TotalProfilingSamples">0</int32>)",
                                                  R"(	<list name="CallersLocationInfo">)",
                                                  R"(	</list>)",
                                                  R"(</root>)",
                                              }));
}

TEST(XmlExport, RawSamplesAndNegativeAddressesUseListForms) {
  // A running profiler's raw samples; an address above 0x7FFFFFFF reads as a negative Value.
  TProfilingData data;
  data.RawSamples.Add(-1);
  // The cast keeps the 32 bits of 0x80000000 and reads them as signed, which gives -2147483648,
  // the Value searched for below.
  AddEntry(data, {"a.exe", "U", "P", "U.pas", 1}, 1, {{static_cast<int32_t>(0x80000000u), 1}});
  TMemoryStream stream;
  TXMLWriter writer(stream);
  data.WriteToFiler(writer);
  writer.Close();
  std::string text(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  // A raw sample list that is not empty has a Values list after its Count, with one unnamed int32
  // element per sample. The tabs and line ends in the pattern pin down the nesting as well.
  EXPECT_NE(text.find("\t\t<int32 name=\"Count\">1</int32>\r\n\t\t<list name=\"Values\">\r\n\t\t\t<int32>-1</int32>\r\n\t\t</list>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("<int32 name=\"Value\">-2147483648</int32>"), std::string::npos);
}

// The run of a 64-bit program exports the same document but where addresses are: version 2,
// lists of 64-bit values, each caller as an int64 and each caller key in 16 digits.
TEST(XmlExport, RunOfA64BitProgram) {
  TTempDir dir;
  auto run = std::make_unique<TRunResults>();
  run->AddressWidth = TAddressWidth::Bits64;
  AddEntry(*run, {"a.exe", "U1", "P", "U1.pas", 10}, 5, {{0x140001000, 5}});
  // At this width the caller key has sixteen digits, padded with zeros on the left, and spells the
  // address 0x140001000 of the entry above.
  AddCaller(*run, "0000000140001000", {"a.exe", "U1", "Main", "U1.pas", 20});
  std::string expected = kOneLocationDocument;
  // Each pair is a piece of the 32-bit document and what stands there for a 64-bit run. The first
  // pair includes "<root>" because "<version>0</version>" occurs at deeper levels too, and those
  // stay at 0. The Value 5368713216 is 0x140001000 in decimal.
  const std::pair<const char*, const char*> differences[] = {
      {"<root>\r\n\t<version>0</version>", "<root>\r\n\t<version>2</version>"},
      {"<object name=\"RawSamples\" class=\"TIntegerList\">", "<object name=\"RawSamples\" class=\"TInt64List\">"},
      {"<object name=\"CallerRawSamples\" class=\"TIntegerList\">", "<object name=\"CallerRawSamples\" class=\"TInt64List\">"},
      {"<int32 name=\"Value\">4198400</int32>", "<int64 name=\"Value\">5368713216</int64>"},
      {"<widestring name=\"Address\" size=\"8\">00401000</widestring>",
       "<widestring name=\"Address\" size=\"16\">0000000140001000</widestring>"},
  };
  for (const auto& [from, to] : differences) {
    size_t at = expected.find(from);
    // A piece that is not found stops the test and prints itself. Going on would call replace with
    // npos, which throws out_of_range and hides which piece was missing.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, std::strlen(from), to);
  }
  SaveResultsAsXML(*run, dir.File("run.xml"));
  EXPECT_EQ(FileText(dir.File("run.xml")), expected);

  // Raw samples above 4 GB as int64 elements.
  run->RawSamples.Add(0x7FFB12345678);
  SaveResultsAsXML(*run, dir.File("raw.xml"));
  EXPECT_NE(FileText(dir.File("raw.xml"))
                .find("\t\t<int32 name=\"Count\">1</int32>\r\n\t\t<list name=\"Values\">\r\n\t\t\t<int64>140716318938744</int64>\r\n"),
            std::string::npos);
}

// A text stays readable if it has at most 127 bytes and consists of letters, digits and the signs
// listed below; a space, a less-than sign or a character beyond ASCII turns the whole text into
// Base64. The size attribute counts UTF-16 code units of the text, not the bytes or Base64
// characters: U+00E9 is two bytes in UTF-8 but has size 1, and U+1F600 is four bytes with size 2.
TEST(XmlExport, TextsArePlainOrBase64) {
  struct TCase {
    const char* Why;
    std::string Text;
    // The complete expected element with its tab and line ends. For 128 times 'a', 42 groups of
    // three bytes give "YWFh" each, split over lines as 19, 19 and 4, and the two bytes left over
    // give "YWE=". The backslashes in the question mark case keep the compiler from seeing a
    // trigraph.
    std::string Element;
  } cases[] = {
      {"127 plain bytes", std::string(127, 'a'), "\t<widestring name=\"N\" size=\"127\">" + std::string(127, 'a') + "</widestring>\r\n"},
      {"128 plain bytes", std::string(128, 'a'),
       "\t<widestring name=\"N\" size=\"128\" encoding=\"base64\">\r\n" + Repeat("YWFh", 19) + "\r\n" + Repeat("YWFh", 19) +
           "\r\n" + Repeat("YWFh", 4) + "YWE=\r\n\t</widestring>\r\n"},
      {"question marks", "???", "\t<widestring name=\"N\" size=\"3\">?\?\?</widestring>\r\n"},
      {"a method name", "TForm1.FormCreate", "\t<widestring name=\"N\" size=\"17\">TForm1.FormCreate</widestring>\r\n"},
      {"every plain sign", "!-./:;?@\\_", "\t<widestring name=\"N\" size=\"10\">!-./:;?@\\_</widestring>\r\n"},
      {"a space", "My App.exe", "\t<widestring name=\"N\" size=\"10\" encoding=\"base64\">\r\nTXkgQXBwLmV4ZQ==\r\n\t</widestring>\r\n"},
      {"a less-than sign", "a<b", "\t<widestring name=\"N\" size=\"3\" encoding=\"base64\">\r\nYTxi\r\n\t</widestring>\r\n"},
      {"U+00E9", "\xC3\xA9", "\t<widestring name=\"N\" size=\"1\" encoding=\"base64\">\r\nw6k=\r\n\t</widestring>\r\n"},
      {"U+1F600 counts two code units", "\xF0\x9F\x98\x80",
       "\t<widestring name=\"N\" size=\"2\" encoding=\"base64\">\r\n8J+YgA==\r\n\t</widestring>\r\n"},
      {"empty", "", "\t<widestring name=\"N\" size=\"0\"/>\r\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Elements([&](TXMLWriter& w) { w.WriteString("N", c.Text); }), c.Element) << c.Why;
  }
  // Base64 lines: 76 characters each, the last one followed only by the CR LF ending the content.
  std::string text(100, ' ');  // 136 Base64 characters
  // 100 bytes make 34 groups of four characters, 136 in all, so the first line takes 76 and the
  // second the remaining 60.
  std::string lines = Base64Encode(text).substr(0, 76) + "\r\n" + Base64Encode(text).substr(76);
  // Writing inside a list shows that the Base64 lines stay unindented at a deeper level, while the
  // closing tag is indented to match its opening one. Empty names leave out the name attribute.
  EXPECT_EQ(Elements([&](TXMLWriter& w) { w.BeginList({}), w.WriteString({}, text), w.EndList(); }),
            "\t<list>\r\n\t\t<widestring size=\"100\" encoding=\"base64\">\r\n" + lines + "\r\n\t\t</widestring>\r\n\t</list>\r\n");
  // One leftover byte is padded with two equals signs, two bytes with one, and a full group of
  // three needs none.
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  // 57 bytes are 19 full groups, which fill a line of 76 characters exactly.
  EXPECT_EQ(Base64Encode(std::string(57, 'a')).size(), 76u);
}

// Covers the remaining writer calls, one element each. A currency is an integer in
// ten-thousandths, so 12345 prints as 1.2345. A character that is not plain is written as a double
// quote and its hexadecimal code, "20 for a space. An ANSI string is encoded from its own bytes:
// E9 74 E9 gives 6XTp. Binary data goes out as Base64 even when its bytes are plain letters,
// unlike a stream written as a string.
TEST(XmlExport, EveryOtherElementForm) {
  TGUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  struct TCase {
    std::function<void(TXMLWriter&)> Write;
    // Without the leading tab and the final CR LF, which the loop adds. Elements that span lines
    // still contain the tab before their own closing tag.
    std::string Element;
  } cases[] = {
      {[](TXMLWriter& w) { w.WriteVersion(0); }, "<version>0</version>"},
      {[](TXMLWriter& w) { w.WriteInteger({}, -5); }, "<int32>-5</int32>"},
      {[](TXMLWriter& w) { w.WriteInt64("N", 4294967296); }, "<int64 name=\"N\">4294967296</int64>"},
      {[](TXMLWriter& w) { w.WriteBoolean("B", true); }, "<bool name=\"B\">true</bool>"},
      {[](TXMLWriter& w) { w.WriteBoolean("B", false); }, "<bool name=\"B\">false</bool>"},
      {[](TXMLWriter& w) { w.WriteChar("C", u'x'); }, "<char name=\"C\">x</char>"},
      {[](TXMLWriter& w) { w.WriteChar("C", u' '); }, "<char name=\"C\">\"20</char>"},
      {[](TXMLWriter& w) { w.WriteChar("C", u'\u20AC'); }, "<char name=\"C\">\"20AC</char>"},
      {[](TXMLWriter& w) { w.WriteCurrency("M", 12345); }, "<currency name=\"M\">1.2345</currency>"},
      {[](TXMLWriter& w) { w.WriteSingle("S", 0.5f); }, "<single name=\"S\">0.5</single>"},
      {[](TXMLWriter& w) { w.WriteFloat("F", 1e20); }, "<float name=\"F\">1E20</float>"},
      {[](TXMLWriter& w) { w.WriteDate("D", EncodeDateTime({2024, 3, 5, 14, 7, 9, 42})); },
       "<date name=\"D\">2024/03/05 14:07:09.042</date>"},
      {[&](TXMLWriter& w) { w.WriteGUID("G", guid); }, "<guid name=\"G\">{01234567-89AB-CDEF-0123-456789ABCDEF}</guid>"},
      {[](TXMLWriter& w) { w.WriteAnsiString("A", "\xE9t\xE9"); },
       "<string name=\"A\" size=\"3\" encoding=\"base64\">\r\n6XTp\r\n\t</string>"},
      {[](TXMLWriter& w) {
         TMemoryStream s(std::vector<uint8_t>{'x', 'a', 'b'});
         // The stream is written from its current position, so 'x' is left out and the size is 2,
         // not 3.
         s.SetPosition(1);
         w.WriteStream("S", s);
       },
       "<string name=\"S\" size=\"2\">ab</string>"},
      {[](TXMLWriter& w) { w.WriteBinary("R", "ab", 2); }, "<data name=\"R\" size=\"2\" encoding=\"base64\">\r\nYWI=\r\n\t</data>"},
      {[](TXMLWriter& w) { w.WriteBinary({}, "", 0); }, "<data size=\"0\"/>"},
      {[](TXMLWriter& w) { w.BeginObject({}, "TFoo"), w.EndObject(); }, "<object class=\"TFoo\">\r\n\t</object>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Elements(c.Write), "\t" + c.Element + "\r\n");
}

// Begin calls raise the indent level and End calls lower it; Close demands that it is back at 0.
// One open list leaves 1, an object with a closed list inside also leaves 1, and an End without a
// Begin leaves -1.
TEST(XmlExport, UnbalancedListsAreAnIndentLevelAssertion) {
  struct TCase {
    std::function<void(TXMLWriter&)> Write;
    // The start of the expected message. The open parenthesis ends the number, so that a level
    // such as 10 would not pass for 1.
    const char* Level;
  } cases[] = {
      {[](TXMLWriter& w) { w.BeginList("L"); }, "IndentLevel=1 ("},
      {[](TXMLWriter& w) { w.BeginObject("O", {}), w.BeginList({}), w.EndList(); }, "IndentLevel=1 ("},
      {[](TXMLWriter& w) { w.EndList(); }, "IndentLevel=-1 ("},
  };
  for (const TCase& c : cases) {
    TMemoryStream stream;
    TXMLWriter writer(stream);
    // Runs outside ErrorOf: the unbalanced calls themselves must not throw, not even an EndList at
    // level 0. The error is due in Close.
    c.Write(writer);
    std::string message = ErrorOf([&] { writer.Close(); });
    EXPECT_EQ(message.rfind(c.Level, 0), 0u) << message;
    EXPECT_NE(message.find("XMLWriter"), std::string::npos) << message;
    std::string text(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    // The check comes before the closing tag is written, so a document that failed it stays
    // visibly incomplete.
    EXPECT_EQ(text.find("</root>"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n"));  // what was written reached the stream
  }
}

}  // namespace
