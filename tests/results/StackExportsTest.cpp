#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "RunCommand.h"
#include "results/StackExports.h"
#include "TestSupport.h"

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
  s.Threads = {{1, "Main"}, {7, ""}};
  s.Samples = {{*s.InternStack(crunch), 0, 0},
               {*s.InternStack(crunch), 0, 0},
               {*s.InternStack(recursive), 0, 0},
               {*s.InternStack(move), 0, 0},
               {*s.InternStack(run), 0, TCallStacks::kWaiting},
               {*s.InternStack(odd), 1, 0},
               {*s.InternStack(kernel), 1, 0}};
  return s;
}

TStackFilter Filter(std::optional<uint16_t> thread, bool runningOnly, bool lines) {
  TStackFilter filter;
  filter.Thread = thread;
  filter.RunningOnly = runningOnly;
  filter.Lines = lines;
  return filter;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// The "count (percent)  name" lines of callgrind_annotate's report, by name.
TCounts AnnotateCounts(const std::string& report) {
  TCounts counts;
  static const std::regex line(R"(^\s*([0-9,]+) \(\s*[0-9.]+%\)\s+(.+)$)");
  std::istringstream lines(report);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    std::string digits = m[1];
    std::erase(digits, ',');
    counts[m[2]] = std::stoll(digits);
  }
  return counts;
}

// callgrind_annotate reads the file and reports each function's samples, inclusive and self,
// with a recursive function counted once per sample and the waiting samples as a function.
TEST(StackExports, CallgrindAnnotateReportsInclusiveAndSelfSamples) {
  if (!HaveProgram("callgrind_annotate")) GTEST_SKIP() << "callgrind_annotate not found (Debian package valgrind)";
  const std::string odd = "Gen.pas:" + kOddName;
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
    const std::string command = "callgrind_annotate --auto=no --threshold=100 ";
    std::optional<std::string> inclusive = CommandOutput(command + "--inclusive=yes " + file + " 2>&1");
    std::optional<std::string> self = CommandOutput(command + file + " 2>&1");
    ASSERT_TRUE(inclusive && self) << c.why << ": callgrind_annotate failed";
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
  const std::string allFrames = fileName +
                                "frame\tMain.Run\tMain.pas\t\n"
                                "frame\tWork.Crunch\tWork.pas\t\n"
                                "frame\tSystem.Move\tSystem.pas\t\n"
                                "frame\t(waiting)\t\t\n"
                                "frame\tkernel32.dll+0x1234\t\t\n"
                                "frame\t" + kOddName + "\tGen.pas\t\n";
  const std::string unnamedThread = "profile\tThread 7\tnone\t0\t2\n"
                                    "1\tkernel32.dll+0x1234 > " + kOddName + "\n"
                                    "1\tkernel32.dll+0x1234\n";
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
    WriteFile(dir.File("check.js"), kSpeedscopeCheck);
    WriteFile(dir.File("profile.json"), SpeedscopeJson(stacks, c.filter, "Demo \"run\""));
    std::optional<std::string> output =
        CommandOutput("node " + dir.File("check.js") + " " + dir.File("profile.json") + " 2>&1");
    ASSERT_TRUE(output) << c.why << ": node failed";
    EXPECT_EQ(*output, c.expected) << c.why;
  }
}

}  // namespace
