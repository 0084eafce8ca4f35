/*
 * Turns one small hand-made set of sampled call stacks into callgrind, speedscope, pprof and SVG
 * flame graph output, and checks what an independent reader gets back from each. The readers are
 * callgrind_annotate, a Node script, a small protocol buffer decoder on top of zlib, and pugixml.
 * In the export tests the fixture and a filter go to the export, the result is read back into maps
 * or plain text, and that is compared with literal expectations. The fixture is shared by the
 * tests, so a changed frame or sample shifts expected numbers throughout. Where an outside tool or
 * pugixml is absent, the checks that depend on it are skipped.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#if TARVIX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <zlib.h>

#include "RunCommand.h"
#include "results/FrameKind.h"
#include "results/StackExports.h"
#include "TestSupport.h"
#include "foundation/TextConv.h"

namespace {

using TCounts = std::map<std::string, int64_t>;

// A procedure name with XML and JSON specials, a control character and an invalid UTF-8 byte.
const char* const kOddProc = "TList<&\"x\">.Add\\\x01" "\xFF";
// kOddProc's frame as the exports name it: the invalid byte replaced by U+FFFD.
const std::string kOddName = "Gen.TList<&\"x\">.Add\\\x01" "\xEF\xBF\xBD";

// Two threads, the second unnamed. Work.Crunch calls itself once; one sample of Main.Run waits;
// kernel32 has no debug information. Thread 0: Run>Crunch twice, Run>Crunch>Crunch, Run>Move,
// Run waiting; thread 1: kernel32>odd name, kernel32 alone.
TCallStacks Fixture() {
  // The order of Frames matters: the stacks below refer to frames by index. Main.Run and
  // Work.Crunch each have two entries that differ in address and line, so they merge into one
  // function by name but stay apart by line.
  TCallStacks s;
  s.Frames = {
      {0x401010, {"Demo.exe", "Main", "Run", "Main.pas", 10}},
      {0x401020, {"Demo.exe", "Main", "Run", "Main.pas", 12}},
      {0x402000, {"Demo.exe", "Work", "Crunch", "Work.pas", 20}},
      {0x402010, {"Demo.exe", "Work", "Crunch", "Work.pas", 22}},
      {0x403000, {"Demo.exe", "System", "Move", "System.pas", 300}},
      {0x7FF01234, {"kernel32.dll", "???", "???", "???", 0}, 0x1234},
      {0x404000, {"Demo.exe", "Gen", kOddProc, "Gen.pas", 7}},
  };
  const uint32_t crunch[] = {2, 0}, recursive[] = {2, 3, 0}, move[] = {4, 1}, run[] = {1}, odd[] = {6, 5},
                 kernel[] = {5};
  // The second member is the thread's name. The empty one makes the exports fall back on the
  // number, giving "Thread 7".
  s.Threads = {{1, "Main"}, {7, ""}};
  // The members are the interned stack, an index into Threads (not the thread's number) and the
  // flags. The stack of the waiting sample holds Main.Run alone; the exports add a "(waiting)"
  // frame as its leaf.
  s.Samples = {{*s.InternStack(crunch), 0, 0},
               {*s.InternStack(crunch), 0, 0},
               {*s.InternStack(recursive), 0, 0},
               {*s.InternStack(move), 0, 0},
               {*s.InternStack(run), 0, TCallStacks::kWaiting},
               {*s.InternStack(odd), 1, 0},
               {*s.InternStack(kernel), 1, 0}};
  return s;
}

// The thread is an index into Threads, so 1 picks the thread numbered 7; an empty optional takes
// samples of both threads.
TStackFilter Filter(std::optional<uint16_t> thread, bool runningOnly, bool lines) {
  TStackFilter filter;
  filter.Thread = thread;
  filter.RunningOnly = runningOnly;
  filter.Lines = lines;
  return filter;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  // Binary mode keeps the bytes as the export made them, with no newline translation. The
  // temporary stream is closed at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(name, std::ios::binary) << bytes;
}

// The "count (percent)  name" lines of callgrind_annotate's report, by name.
TCounts AnnotateCounts(const std::string& report) {
  TCounts counts;
  // Group 1 is the count, which may hold thousands separators, and group 2 the name up to the end
  // of the line: "1,234 (50.0%)  a.pas:F" gives 1234 for "a.pas:F". The pattern is static so that
  // it is compiled once.
  static const std::regex line(R"(^\s*([0-9,]+) \(\s*[0-9.]+%\)\s+(.+)$)");
  std::istringstream lines(report);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    // Headings, rulers and blank lines of the report have no count with a percentage and are
    // passed over. The "PROGRAM TOTALS" line does match, so the total is compared like a function.
    if (!std::regex_match(text, m, line)) continue;
    std::string digits = m[1];
    std::erase(digits, ',');
    // A name that appears again replaces the earlier count; counts are not added up.
    counts[m[2]] = std::stoll(digits);
  }
  return counts;
}

// callgrind_annotate reads the file and reports each function's samples, inclusive and self,
// with a recursive function counted once per sample and the waiting samples as a function.
TEST(StackExports, CallgrindAnnotateReportsInclusiveAndSelfSamples) {
  if (!HaveProgram("callgrind_annotate")) GTEST_SKIP() << "callgrind_annotate not found (Debian package valgrind)";
  const std::string odd = "Gen.pas:" + kOddName;
  // The self maps leave out Main.Run because it is never a leaf: its waiting sample belongs to
  // "(waiting)". The self counts of the first case therefore add up to the total, 3 + 1 + 1 + 1 +
  // 1 = 7, while the inclusive ones overlap. Work.Crunch has 3 inclusive samples, not 4, although
  // one stack holds it twice.
  const struct {
    const char* why;
    TStackFilter filter;
    TCounts inclusive, self;
  } cases[] = {
      {"all samples", Filter({}, false, false),
       {{"PROGRAM TOTALS", 7}, {"Main.pas:Main.Run", 5}, {"Work.pas:Work.Crunch", 3}, {"System.pas:System.Move", 1},
        {"???:(waiting)", 1}, {"???:kernel32.dll+0x1234", 2}, {odd, 1}},
       {{"PROGRAM TOTALS", 7}, {"Work.pas:Work.Crunch", 3}, {"System.pas:System.Move", 1}, {"???:(waiting)", 1},
        {"???:kernel32.dll+0x1234", 1}, {odd, 1}}},
      {"running only, lines asked for (functions keep their names)", Filter({}, true, true),
       {{"PROGRAM TOTALS", 6}, {"Main.pas:Main.Run", 4}, {"Work.pas:Work.Crunch", 3}, {"System.pas:System.Move", 1},
        {"???:kernel32.dll+0x1234", 2}, {odd, 1}},
       {{"PROGRAM TOTALS", 6}, {"Work.pas:Work.Crunch", 3}, {"System.pas:System.Move", 1},
        {"???:kernel32.dll+0x1234", 1}, {odd, 1}}},
      {"the unnamed thread", Filter(1, false, false),
       {{"PROGRAM TOTALS", 2}, {"???:kernel32.dll+0x1234", 2}, {odd, 1}},
       {{"PROGRAM TOTALS", 2}, {"???:kernel32.dll+0x1234", 1}, {odd, 1}}},
  };
  const TCallStacks stacks = Fixture();
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string file = dir.File("callgrind.out");
    WriteFile(file, CallgrindProfile(stacks, c.filter));
    // A threshold of 100 keeps the report from dropping functions with small counts, which the map
    // comparison would show as missing. Turning auto off leaves out annotated sources, which do
    // not exist for these file names.
    const std::string command = "callgrind_annotate --auto=no --threshold=100 ";
    // Error output is merged in so that a failed expectation shows the tool's own messages next to
    // its report.
    std::optional<std::string> inclusive = CommandOutput(command + "--inclusive=yes " + file + " 2>&1");
    std::optional<std::string> self = CommandOutput(command + file + " 2>&1");
    // This has to stop the test, since both optionals are dereferenced below.
    ASSERT_TRUE(inclusive && self) << c.why << ": callgrind_annotate failed";
    // Whole maps are compared, so an unexpected extra function fails as well as a missing one or a
    // wrong count.
    EXPECT_EQ(AnnotateCounts(*inclusive), c.inclusive) << c.why << "\n" << *inclusive;
    EXPECT_EQ(AnnotateCounts(*self), c.self) << c.why << "\n" << *self;
  }
}

// What a reader of speedscope's format must find: the required members of the file, of each
// frame and of each sampled profile, indices in range and one weight per sample. Prints each
// frame, each profile and each sample's frame names from the root, for the test to compare;
// what is wrong instead, as "bad: ...".
const char* const kSpeedscopeCheck = R"(
const fail = (why) => { console.log('bad: ' + why); process.exit(0); };
let file;
try { file = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8')); } catch (e) { fail(e.message); }
if (file.$schema !== 'https://www.speedscope.app/file-format-schema.json') fail('$schema');
if (typeof file.name !== 'string' || !Array.isArray(file.profiles) || !Array.isArray(file.shared.frames)) fail('file');
console.log('file\t' + file.name);
const frames = file.shared.frames;
for (const f of frames) {
  if (typeof f.name !== 'string') fail('frame name');
  if ('file' in f && typeof f.file !== 'string') fail('frame file');
  if ('line' in f && typeof f.line !== 'number') fail('frame line');
  console.log('frame\t' + f.name + '\t' + (f.file ?? '') + '\t' + (f.line ?? ''));
}
const units = ['bytes', 'microseconds', 'milliseconds', 'nanoseconds', 'none', 'seconds'];
for (const p of file.profiles) {
  if (p.type !== 'sampled' || typeof p.name !== 'string' || !units.includes(p.unit)) fail('profile');
  if (typeof p.startValue !== 'number' || typeof p.endValue !== 'number') fail('values');
  if (!Array.isArray(p.samples) || !Array.isArray(p.weights) || p.samples.length !== p.weights.length) fail('weights');
  console.log('profile\t' + p.name + '\t' + p.unit + '\t' + p.startValue + '\t' + p.endValue);
  p.samples.forEach((s, i) => {
    if (!s.every((x) => Number.isInteger(x) && x >= 0 && x < frames.length)) fail('frame index');
    console.log(p.weights[i] + '\t' + s.map((x) => frames[x].name).join(' > '));
  });
}
)";

// Node parses the file and finds speedscope's structure: one profile per thread, samples root
// first, the waiting frame last, names escaped and read back as they were.
TEST(StackExports, SpeedscopeFileReadsBackWithItsStructure) {
  if (!HaveProgram("node")) GTEST_SKIP() << "node not found (Debian package nodejs)";
  const std::string fileName = "file\tDemo \"run\"\n";
  // Frames are listed in the order the samples first reach them, read from the root: the first
  // sample brings Main.Run and Work.Crunch, the fourth System.Move, the fifth "(waiting)". The two
  // lines of Main.Run share one frame here and the line column is empty, as the filter does not
  // ask for lines.
  const std::string allFrames = fileName +
                                "frame\tMain.Run\tMain.pas\t\n"
                                "frame\tWork.Crunch\tWork.pas\t\n"
                                "frame\tSystem.Move\tSystem.pas\t\n"
                                "frame\t(waiting)\t\t\n"
                                "frame\tkernel32.dll+0x1234\t\t\n"
                                "frame\t" + kOddName + "\tGen.pas\t\n";
  // The profile runs from 0 to its number of samples, with a weight of 1 for each sample, so this
  // thread ends at 2.
  const std::string unnamedThread = "profile\tThread 7\tnone\t0\t2\n"
                                    "1\tkernel32.dll+0x1234 > " + kOddName + "\n"
                                    "1\tkernel32.dll+0x1234\n";
  // In the second case the frame table holds just what the selected samples use: no "(waiting)"
  // and no kernel32 frame. Splitting by line gives Main.Run two entries, 10 and 12, and the
  // profile ends at 4 because the waiting sample is left out.
  const struct {
    const char* why;
    TStackFilter filter;
    std::string expected;
  } cases[] = {
      {"all samples", Filter({}, false, false),
       allFrames +
           "profile\tMain\tnone\t0\t5\n"
           "1\tMain.Run > Work.Crunch\n"
           "1\tMain.Run > Work.Crunch\n"
           "1\tMain.Run > Work.Crunch > Work.Crunch\n"
           "1\tMain.Run > System.Move\n"
           "1\tMain.Run > (waiting)\n" + unnamedThread},
      {"running only, by line", Filter(0, true, true),
       fileName +
           "frame\tMain.Run line 10\tMain.pas\t10\n"
       "frame\tWork.Crunch line 20\tWork.pas\t20\n"
       "frame\tWork.Crunch line 22\tWork.pas\t22\n"
       "frame\tMain.Run line 12\tMain.pas\t12\n"
       "frame\tSystem.Move line 300\tSystem.pas\t300\n"
       "profile\tMain\tnone\t0\t4\n"
       "1\tMain.Run line 10 > Work.Crunch line 20\n"
       "1\tMain.Run line 10 > Work.Crunch line 20\n"
       "1\tMain.Run line 10 > Work.Crunch line 22 > Work.Crunch line 20\n"
       "1\tMain.Run line 12 > System.Move line 300\n"},
  };
  const TCallStacks stacks = Fixture();
  for (const auto& c : cases) {
    TTempDir dir;
    // The script exits with 0 even when it finds a problem, so its "bad: ..." line arrives as
    // ordinary output and shows up in the comparison below with the reason.
    WriteFile(dir.File("check.js"), kSpeedscopeCheck);
    WriteFile(dir.File("profile.json"), SpeedscopeJson(stacks, c.filter, "Demo \"run\""));
    std::optional<std::string> output =
        CommandOutput("node " + dir.File("check.js") + " " + dir.File("profile.json") + " 2>&1");
    ASSERT_TRUE(output) << c.why << ": node failed";
    // The output is compared as one text, which also fixes the order of frames, profiles and
    // samples.
    EXPECT_EQ(*output, c.expected) << c.why;
  }
}

// Unpacks a complete gzip stream in a single call. The result is limited to the 1 MiB buffer; a
// larger one does not reach the end of the stream and comes back as "<corrupt>", like damaged
// data. That text then fails in Fields: its first byte, 0x3C, reads as field 7 with wire type 4.
std::string Gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer, so
  // raw deflate or zlib data is refused.
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 20, '\0');
  // The cast is needed because next_in is not const by default; inflate does not write to its
  // input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // The buffer was created full of zeros, so it is cut to the bytes really written. Otherwise the
  // padding would be decoded as more fields.
  out.resize(z.total_out);
  inflateEnd(&z);
  // The end of the stream is reported only after the checksum and length in the gzip trailer have
  // matched.
  return rc == Z_STREAM_END ? out : "<corrupt>";
}

// A protocol buffer message's fields: varints (wire type 0) and length-delimited ones (2);
// any other wire type or a field cut short fails the test.
struct TField {
  uint32_t Number = 0, Wire = 0;
  // Filled for wire type 0, while Bytes is filled for wire type 2. The other one keeps its
  // default, which Numbers relies on.
  uint64_t Value = 0;
  std::string Bytes;
};

// Reads seven bits a byte, lowest group first, until a byte without its high bit, and moves the
// position past it. For example 0xC8 0x01 gives 72 + (1 << 7) = 200. The shift limit stops after
// ten bytes, so a number that never ends fails instead of shifting out of range.
uint64_t Varint(const std::string& data, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<uint8_t>(data[at++]);
    value |= uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return value;
  }
  ADD_FAILURE() << "varint cut short";
  // Moving to the end lets the loops of the callers finish after a failure instead of reading on
  // from the middle of a number.
  at = data.size();
  return 0;
}

std::vector<TField> Fields(const std::string& message) {
  std::vector<TField> fields;
  for (size_t at = 0; at < message.size();) {
    // The key holds the field number above three bits of wire type: 0x32 is 50, so field 6 with
    // wire type 2.
    const uint64_t key = Varint(message, at);
    TField field{static_cast<uint32_t>(key >> 3), static_cast<uint32_t>(key & 7), 0, {}};
    if (field.Wire == 0) {
      field.Value = Varint(message, at);
    } else if (field.Wire == 2) {
      const uint64_t length = Varint(message, at);
      // Compared with what is left rather than by adding to the position, since a huge length
      // could overflow the sum. The subtraction cannot wrap because Varint never moves past the
      // end.
      if (length > message.size() - at) {
        ADD_FAILURE() << "field " << field.Number << " cut short";
        break;
      }
      field.Bytes = message.substr(at, length);
      at += length;
    } else {
      // Without the size of such a field the next key cannot be found, so decoding stops here and
      // the fields read so far are returned.
      ADD_FAILURE() << "wire type " << field.Wire;
      break;
    }
    fields.push_back(field);
  }
  return fields;
}

// A repeated number, packed or not.
std::vector<uint64_t> Numbers(const std::vector<TField>& fields, uint32_t number) {
  std::vector<uint64_t> values;
  for (const TField& field : fields) {
    if (field.Number != number) continue;
    if (field.Wire == 0) values.push_back(field.Value);
    // A packed list is a run of varints in one length-delimited field. For a plain number Bytes is
    // empty, so this loop adds nothing to the value pushed above.
    for (size_t at = 0; at < field.Bytes.size();) values.push_back(Varint(field.Bytes, at));
  }
  return values;
}

// An absent field reads as 0 and the last of several values wins, as protocol buffers define it. A
// writer may therefore leave out a zero line, address or string index without a difference here.
uint64_t NumberOf(const std::vector<TField>& fields, uint32_t number) {
  std::vector<uint64_t> values = Numbers(fields, number);
  return values.empty() ? 0 : values.back();
}

// Serves nested messages and strings alike, as both are length-delimited. The order of the message
// is kept, which matters for the string table, where the position is the index.
std::vector<std::string> Messages(const std::vector<TField>& fields, uint32_t number) {
  std::vector<std::string> messages;
  for (const TField& field : fields)
    if (field.Number == number && field.Wire == 2) messages.push_back(field.Bytes);
  return messages;
}

// The profile read back by the message definitions of pprof's profile.proto: each sample as
// "thread: root:line > ... > leaf:line" with its count, and each function as "name|system
// name|file".
struct TPprofRead {
  // Counts are added up under the same key, so this map alone cannot tell one sample with count 2
  // from two samples with count 1.
  std::map<std::string, uint64_t> Samples;
  // Counted before equal stacks fall together in Samples, to show whether the export itself merged
  // them.
  size_t SampleMessages = 0;
  std::set<std::string> Functions;
  std::vector<std::string> SampleType;
  std::map<std::string, uint64_t> Addresses;  // of the locations, by "name:line"
};

// Resolves the profile from the inside out: strings first, then functions, then locations, then
// samples, since each step looks up names stored by the one before. The order of the messages in
// the data does not matter, because they are picked by field number. Broken references are
// reported as expectations and reading goes on.
TPprofRead ReadPprof(const std::string& gzipped) {
  TPprofRead read;
  const std::vector<TField> profile = Fields(Gunzip(gzipped));
  const std::vector<std::string> strings = Messages(profile, 6);
  EXPECT_TRUE(!strings.empty() && strings[0].empty()) << "the string table starts with \"\"";
  // The expectation only records a bad index and continues, so the lookup is guarded again before
  // the table is touched.
  auto text = [&](uint64_t index) {
    EXPECT_LT(index, strings.size());
    return index < strings.size() ? strings[index] : "<bad string>";
  };
  for (const std::string& type : Messages(profile, 1)) {
    std::vector<TField> fields = Fields(type);
    read.SampleType.push_back(text(NumberOf(fields, 1)) + "/" + text(NumberOf(fields, 2)));
  }
  std::map<uint64_t, std::string> functionName;
  for (const std::string& function : Messages(profile, 5)) {
    std::vector<TField> fields = Fields(function);
    const uint64_t id = NumberOf(fields, 1);
    // Zero is not a valid id in a profile, and a repeated id would make the references to it
    // ambiguous. The same holds for locations below.
    EXPECT_TRUE(id != 0 && !functionName.count(id)) << "function id " << id;
    functionName[id] = text(NumberOf(fields, 2));
    read.Functions.insert(functionName[id] + "|" + text(NumberOf(fields, 3)) + "|" + text(NumberOf(fields, 4)));
  }
  std::map<uint64_t, std::string> locationName;
  for (const std::string& location : Messages(profile, 4)) {
    std::vector<TField> fields = Fields(location);
    const uint64_t id = NumberOf(fields, 1);
    EXPECT_TRUE(id != 0 && !locationName.count(id)) << "location id " << id;
    // A location could list several lines for inlined calls; here one frame is expected to become
    // one location with exactly one line.
    const std::vector<std::string> lines = Messages(fields, 4);
    EXPECT_EQ(lines.size(), 1u) << "location " << id;
    if (lines.empty()) continue;
    std::vector<TField> line = Fields(lines[0]);
    EXPECT_TRUE(functionName.count(NumberOf(line, 1))) << "location " << id;
    locationName[id] = functionName[NumberOf(line, 1)] + ":" + std::to_string(NumberOf(line, 2));
    read.Addresses[locationName[id]] = NumberOf(fields, 3);
  }
  for (const std::string& sample : Messages(profile, 2)) {
    std::vector<TField> fields = Fields(sample);
    std::string thread;
    for (const std::string& label : Messages(fields, 3)) {
      std::vector<TField> labelFields = Fields(label);
      // The label's key and value are both indices into the string table, not texts.
      if (text(NumberOf(labelFields, 1)) == "thread") thread = text(NumberOf(labelFields, 2));
    }
    std::string stack;
    const std::vector<uint64_t> leafFirst = Numbers(fields, 1);
    for (auto id = leafFirst.rbegin(); id != leafFirst.rend(); ++id) {
      EXPECT_TRUE(locationName.count(*id)) << "location " << *id;
      stack += (stack.empty() ? "" : " > ") + locationName[*id];
    }
    const std::vector<uint64_t> values = Numbers(fields, 2);
    EXPECT_EQ(values.size(), 1u);
    read.Samples[thread + ": " + stack] += values.empty() ? 0 : values[0];
    ++read.SampleMessages;
  }
  return read;
}

// Decoded by the protocol buffer definitions: equal stacks of a thread are one sample with
// their count, labelled with the thread; locations carry their address and line, leaf first;
// functions their name and file; the strings are indexed from an empty first one.
TEST(StackExports, PprofProfileDecodesToTheSamples) {
  const std::string odd = kOddName + ":7";
  const struct {
    const char* why;
    TStackFilter filter;
    std::map<std::string, uint64_t> samples;
  } cases[] = {
      {"all samples", Filter({}, false, false),
       {{"Main: Main.Run:10 > Work.Crunch:20", 2},
        {"Main: Main.Run:10 > Work.Crunch:22 > Work.Crunch:20", 1},
        {"Main: Main.Run:12 > System.Move:300", 1},
        {"Main: Main.Run:12 > (waiting):0", 1},
        {"Thread 7: kernel32.dll+0x1234:0 > " + odd, 1},
        {"Thread 7: kernel32.dll+0x1234:0", 1}}},
      {"running samples of the unnamed thread", Filter(1, true, true),
       {{"Thread 7: kernel32.dll+0x1234:0 > " + odd, 1}, {"Thread 7: kernel32.dll+0x1234:0", 1}}},
  };
  const TCallStacks stacks = Fixture();
  for (const auto& c : cases) {
    const TPprofRead read = ReadPprof(PprofProfile(stacks, c.filter));
    EXPECT_EQ(read.Samples, c.samples) << c.why;
    // One message for each distinct stack of a thread: the seven samples of the first case take
    // six messages, the two equal Crunch samples sharing one with count 2.
    EXPECT_EQ(read.SampleMessages, c.samples.size()) << c.why;
    EXPECT_EQ(read.SampleType, std::vector<std::string>{"samples/count"}) << c.why;
  }
  const TPprofRead all = ReadPprof(PprofProfile(stacks, Filter({}, false, false)));
  EXPECT_EQ(all.Functions, (std::set<std::string>{"Main.Run|Main.Run|Main.pas", "Work.Crunch|Work.Crunch|Work.pas",
                                                  "System.Move|System.Move|System.pas", "(waiting)|(waiting)|",
                                                  "kernel32.dll+0x1234|kernel32.dll+0x1234|",
                                                  kOddName + "|" + kOddName + "|Gen.pas"}));
  EXPECT_EQ(all.Addresses.at("Work.Crunch:22"), 0x402010u);
  EXPECT_EQ(all.Addresses.at("kernel32.dll+0x1234:0"), 0x7FF01234u);
  // "(waiting)" stands for a state and not for code, so it has no address.
  EXPECT_EQ(all.Addresses.at("(waiting):0"), 0u);
}


// Whose code each frame is, by the name the call tree gives it with and without lines; a
// name from no frame has no debug information.
TEST(StackExports, FrameKindsByName) {
  const TCallStacks stacks = Fixture();
  // The names must be those of the call tree in the same mode. With lines on, "Main.Run" alone
  // matches no frame and counts as System, while kernel32.dll+0x1234 has no line and keeps its
  // name in both modes. The odd name is given with its raw invalid byte, because the replacement
  // character is put in by the exports and not by the tree.
  const struct {
    bool lines;
    std::string name;
    TFrameKind kind;
  } cases[] = {
      {false, "Main.Run", TFrameKind::Own},
      {true, "Main.Run line 12", TFrameKind::Own},
      {false, std::string("Gen.") + kOddProc, TFrameKind::Own},
      {false, "System.Move", TFrameKind::Library},
      {true, "System.Move line 300", TFrameKind::Library},
      {false, "kernel32.dll+0x1234", TFrameKind::System},
      {true, "kernel32.dll+0x1234", TFrameKind::System},
      {false, "(waiting)", TFrameKind::Waiting},
      {false, "Elsewhere.Proc", TFrameKind::System},
      {true, "Main.Run", TFrameKind::System},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KindOfFrame(FrameKinds(stacks, c.lines), c.name), c.kind) << c.name << (c.lines ? " with lines" : "");
}

#if TARVIX_HAVE_PUGIXML
// One drawn node as read from its group: the hover text, the class that sets its colour, the
// visible label, and the place of its rectangle in pixels.
struct TSvgFrame {
  std::string Title, Kind, Label;
  double X, Y, Width;
};

// The SVG is well-formed XML holding nothing from outside; one group per call-tree node with
// its hover text, its rectangle as wide as its share of the samples, above its caller, inside
// the caller's span, coloured by its kind of code, labelled within its width; the script parses.
TEST(StackExports, FlameGraphSvgDrawsEachCallTreeNode) {
  const TCallStacks stacks = Fixture();
  const std::string svg = FlameGraphSvg(stacks, Filter({}, false, false), "Demo <run> & \"more\"");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
  ASSERT_TRUE(parsed) << parsed.description();
  const pugi::xml_node root = document.child("svg");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_EQ(root.find_child_by_attribute("text", "id", "title").text().as_string(),
            std::string("Demo <run> & \"more\""));
  // Looks at attributes and elements that could load something. The namespace address of the root
  // is no such reference and is not matched.
  for (const pugi::xpath_node& node : document.select_nodes("//*[@href or @xlink:href or @src] | //image | //foreignObject"))
    ADD_FAILURE() << "refers outside: " << node.node().name();
  // Searched in the raw text, since a reference inside a style sheet is not an attribute the query
  // above could find.
  EXPECT_EQ(svg.find("url("), std::string::npos);

  // The hover text serves as the key because it is unique in this fixture: the two Work.Crunch
  // nodes differ by their counts, 3 samples and 1 sample.
  std::map<std::string, TSvgFrame> frames;  // by hover text
  for (const pugi::xpath_node& node : document.select_nodes("//g")) {
    const pugi::xml_node g = node.node();
    const pugi::xml_node rect = g.child("rect");
    TSvgFrame frame{g.child_value("title"), g.attribute("class").value(), g.child("text").text().as_string(),
                    rect.attribute("x").as_double(), rect.attribute("y").as_double(),
                    rect.attribute("width").as_double()};
    EXPECT_TRUE(frames.emplace(frame.Title, frame).second) << "twice: " << frame.Title;
    // Monospace characters of 7.2 px, 3 px in from the left.
    EXPECT_LE(6 + 7.2 * static_cast<double>(Utf16Count(frame.Label)), frame.Width) << frame.Title;
  }
  // XML 1.0 does not allow the control character, so the SVG replaces it too. The last four bytes,
  // 0x01 and one three-byte U+FFFD, give way to two U+FFFD. The label then has 22 characters and
  // needs 6 + 22 * 7.2 = 164.4 px of its 168.57.
  const std::string odd = kOddName.substr(0, kOddName.size() - 4) + "\xEF\xBF\xBD\xEF\xBF\xBD";
  const struct {
    std::string title, caller, kind;
    int64_t samples;
  } expected[] = {
      {"(all) (7 samples, 100.00%)", "", "f all", 7},
      {"Main.Run (5 samples, 71.43%)", "(all) (7 samples, 100.00%)", "f own", 5},
      {"Work.Crunch (3 samples, 42.86%)", "Main.Run (5 samples, 71.43%)", "f own", 3},
      {"Work.Crunch (1 sample, 14.29%)", "Work.Crunch (3 samples, 42.86%)", "f own", 1},
      {"System.Move (1 sample, 14.29%)", "Main.Run (5 samples, 71.43%)", "f rtl", 1},
      {"(waiting) (1 sample, 14.29%)", "Main.Run (5 samples, 71.43%)", "f wait", 1},
      {"kernel32.dll+0x1234 (2 samples, 28.57%)", "(all) (7 samples, 100.00%)", "f sys", 2},
      {odd + " (1 sample, 14.29%)", "kernel32.dll+0x1234 (2 samples, 28.57%)", "f own", 1},
  };
  // Together with the lookup of each title below, equal sizes mean that no unexpected node is
  // drawn.
  ASSERT_EQ(frames.size(), std::size(expected));
  // The first row has to stay the "(all)" node, as the other widths are measured against it.
  const TSvgFrame& all = frames.at(expected[0].title);
  for (const auto& e : expected) {
    ASSERT_TRUE(frames.count(e.title)) << "missing: " << e.title;
    const TSvgFrame& frame = frames.at(e.title);
    EXPECT_EQ(frame.Kind, e.kind) << e.title;
    // At 1180 px for seven samples, Main.Run with five is 842.86 px wide. The tolerance allows for
    // rounded coordinates.
    EXPECT_NEAR(frame.Width, all.Width * static_cast<double>(e.samples) / 7, 0.01) << e.title;
    // The expected label is the hover text up to its last " (", so "(waiting) (1 sample, 14.29%)"
    // leaves "(waiting)".
    EXPECT_EQ(frame.Label, e.title.substr(0, e.title.rfind(" ("))) << "each name fits at 1180 px";
    if (e.caller.empty()) continue;
    const TSvgFrame& caller = frames.at(e.caller);
    // Y grows downwards in SVG, so a callee one row of 16 px above its caller has the smaller
    // value.
    EXPECT_EQ(frame.Y, caller.Y - 16) << e.title;
    EXPECT_GE(frame.X, caller.X - 0.01) << e.title;
    EXPECT_LE(frame.X + frame.Width, caller.X + caller.Width + 0.01) << e.title;
  }

  // Labels wider than their rectangle are cut: a long name under a narrow share.
  TCallStacks narrow = Fixture();
  // Frame 4 is System.Move. Stacks refer to frames by index, so renaming it after they were
  // interned leaves the samples as they are.
  narrow.Frames[4].Location.Proc = std::string(100, 'M');
  const std::string narrowSvg = FlameGraphSvg(narrow, Filter({}, false, false), "narrow");
  // Loading again discards the first drawing, so nodes taken from it, such as root, must not be
  // used from here on. The entries in frames are copies and stay valid.
  ASSERT_TRUE(document.load_string(narrowSvg.c_str()));
  const pugi::xml_node moved = document.select_node("//g[starts-with(title, 'System.MMM')]").node();
  EXPECT_EQ(std::string(moved.child("text").text().as_string()), "System.MMMMMMMMMMMMM..");  // 22 fit in 168.57 px

  // Comes last on purpose: the checks of the drawing above have already run when Node turns out to
  // be absent.
  if (!HaveProgram("node")) GTEST_SKIP() << "node not found (Debian package nodejs): the zoom script is not parsed";
  TTempDir dir;
  WriteFile(dir.File("zoom.js"), document.select_node("//script").node().text().as_string());
  // With --check Node parses the script without running it, so the browser objects it may use are
  // not needed.
  EXPECT_TRUE(CommandOutput("node --check " + dir.File("zoom.js") + " 2>&1")) << "the zoom script does not parse";
}
#else
// Keeps the test's name when pugixml is absent, so that a run lists it as skipped instead of
// silently lacking it.
TEST(StackExports, FlameGraphSvgDrawsEachCallTreeNode) {
  GTEST_SKIP() << "pugixml not found (Debian package libpugixml-dev): the SVG is not read back";
}
#endif

}  // namespace
