// report, export and merge over small results files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/CliApp.h"
#include "codecs/Rw1Stream.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "results/ResultsXml.h"
#include "results/RunResults.h"
#include "TestSupport.h"

namespace {

// The exit code and the two output streams of one run, kept apart so that a refusal can be checked
// for printing nothing on standard output.
struct TRun {
  int code;
  std::string out;
  std::string err;
};

// Calls RunCli in this process with the program name put in front. Both captures are ended before
// returning, so runs can follow one another within a test.
TRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "tarvix-cli");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunCli(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {code, out, err};
}

// Reads the file as bytes, so carriage returns, zeros and packed data reach the comparison
// unchanged on every platform.
std::string FileText(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  return std::string(bytes.begin(), bytes.end());
}

// The signature, then an RW1 block stream of the values of a run with one location (a.exe,
// U1, P, U1.pas, line 10) of 5 samples, all called from 0x00401000 in Main of U1 at line 20.
void WriteOneLocationFile(const std::string& fileName) {
  const uint8_t values[] = {
      0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x06, 0x0E, 'T', 'P', 'r', 'o', 'f', 'i', 'l', 'i', 'n', 'g',
      'I', 'n', 'f', 'o', 0x02, 0x00, 0x02, 0x05, 0x06, 0x05, 'a', '.', 'e', 'x', 'e', 0x06, 0x02, 'U', '1', 0x06, 0x01,
      'P', 0x06, 0x06, 'U', '1', '.', 'p', 'a', 's', 0x02, 0x0A, 0x02, 0x01, 0x00, 0x10, 0x40, 0x00, 0x05, 0x00, 0x00,
      0x00, 0x00, 0x02, 0x05, 0x01, 0x06, 0x08, '0', '0', '4', '0', '1', '0', '0', '0', 0x06, 0x05, 'a', '.', 'e', 'x',
      'e', 0x06, 0x02, 'U', '1', 0x06, 0x04, 'M', 'a', 'i', 'n', 0x06, 0x06, 'U', '1', '.', 'p', 'a', 's', 0x02, 0x14, 0x00};
  TMemoryStream file;
  // The signature is written plain, ahead of the packed body. Its 36 characters leave out the
  // terminating zero of the literal; one byte more would shift the start of the block stream.
  file.WriteBuffer("Tarvix Results Archive Format 1.00 -", 36);
  TMemoryStream body(std::vector<uint8_t>(std::begin(values), std::end(values)));
  // Only the body goes through the compressor, and its output follows the signature already in the
  // stream, so these two writes must stay in this order.
  CompressStream(&body, &file);
  WriteFileBytes(fileName, file.Bytes());
}

TEST(ResultsCommands, TheDocumentedResultsFileReportsAndExports) {
  TTempDir dir;
  WriteOneLocationFile(dir.File("run.txr"));
  TRun report = RunTool({"report", dir.File("run.txr")});
  EXPECT_EQ(report.code, kExitSuccess) << report.err;
  // The single location holds all 5 samples, so each level from module to line repeats the same
  // count, and both ratios are 100 %.
  EXPECT_EQ(report.out,
            "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n"
            "a.exe\t5\t100.00 %\t100.00 %\n"
            "  U1\t5\t100.00 %\t100.00 %\n"
            "    P\t5\t100.00 %\t100.00 %\n"
            "      Line 10\t5\t100.00 %\t100.00 %\n");

  TRun exported = RunTool({"export", dir.File("run.txr"), dir.File("run.xml")});
  EXPECT_EQ(exported.code, kExitSuccess) << exported.err;
  std::string xml = FileText(dir.File("run.xml"));
  // The first 55 characters run from the XML declaration to the opening bracket of the first
  // element, which pins the encoding, the CR LF line ends and the tab indentation.
  EXPECT_EQ(xml.substr(0, 55), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<root>\r\n\t<");
  EXPECT_NE(xml.find("\t\t<widestring name=\"Address\" size=\"8\">00401000</widestring>\r\n"), std::string::npos);
  EXPECT_TRUE(xml.ends_with("\t</list>\r\n</root>"));
  // Byte for byte what the export of the same data in memory gives.
  auto data = CreateFromFile<TRunResults>(dir.File("run.txr"));
  // Loading the file and exporting it directly gives the reference text, so the command may
  // neither add to nor reorder what SaveResultsAsXML writes.
  SaveResultsAsXML(*data, dir.File("direct.xml"));
  EXPECT_EQ(xml, FileText(dir.File("direct.xml")));
  // The text ends without a line break, so 44 line feeds mean 45 lines. Unlike the comparison
  // above, this also catches a change made in the export routine itself.
  EXPECT_EQ(std::count(xml.begin(), xml.end(), '\n'), 44);
}

// a.exe: U1.P (6 samples, 5 of them from two call sites of U1.Main), U1.Q (2, callers
// unknown), U2.R (2); user32.dll without units (2).
class ResultsReport : public testing::Test {
 protected:
  // Builds 12 samples in four entries. The numbers are chosen so that local and global ratios
  // differ: U1 has 8 of the 10 samples in a.exe and 8 of all 12.
  void SetUp() override {
    TRunResults run;
    // Adds one entry and keeps the total in step with it. The global ratios are shares of that
    // total, so an entry added without raising it would make every percentage wrong.
    auto add = [&](TAddrLocationInfo at, int32_t hits, TSamplingStats callers) {
      auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
      info->HitCount = hits;
      info->LocationInfo = std::move(at);
      info->Callers = std::move(callers);
      run.TotalProfilingSamples += hits;
    };
    add({"a.exe", "U1", "P", "U1.pas", 10}, 6, {{0x00401000, 3}, {0x00401010, 2}});
    add({"a.exe", "U1", "Q", "U1.pas", 30}, 2, {});
    add({"a.exe", "U2", "R", "U2.pas", 5}, 2, {});
    add({"user32.dll", "???", "???", "???", 0}, 2, {});
    // The key is the caller's address in eight hexadecimal digits, matching 0x00401000 in the
    // callers above. The two addresses lie on different lines of one procedure, so a report has to
    // add them up into a single row for Main.
    run.CallersLocationInfo.Add("00401000", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 20});
    run.CallersLocationInfo.Add("00401010", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 24});
    file_ = dir_.File("run.txr");
    run.SaveToFile(file_);
  }
  TTempDir dir_;
  std::string file_;
};

TEST_F(ResultsReport, LevelsFiltersCallersAndTop) {
  const char* const kHeader = "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n";
  // The local ratio is a share of what the filter selects, the global one of all 12 samples: U1 is
  // 8/10 = 80.00 % under a.exe but 8/12 = 66.67 % under ALL. Main has 5/6 = 83.33 % of P. --top
  // cuts rows at each level without rescaling the rest, so P stays at 6/8 = 75.00 %. It cuts
  // callers too: 5 samples of a.exe have no known caller, and that row is gone.
  struct TCase {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"--depth", "modules"}, "a.exe\t10\t83.33 %\t83.33 %\nuser32.dll\t2\t16.67 %\t16.67 %\n"},
      {{"--depth", "units", "--filter", "a.exe"}, "U1\t8\t80.00 %\t66.67 %\nU2\t2\t20.00 %\t16.67 %\n"},
      {{"--depth", "units", "--filter", "ALL"}, "U1\t8\t66.67 %\t66.67 %\n???\t2\t16.67 %\t16.67 %\nU2\t2\t16.67 %\t16.67 %\n"},
      {{"--depth", "procedures", "--filter", "U1", "--callers"},
       "P\t6\t75.00 %\t50.00 %\n"
       "\tCalls to procedure P\n"
       "\tU1\tMain\t5\t83.33 %\t41.67 %\n"
       "\t???\t???\t1\t16.67 %\t8.33 %\n"
       "Q\t2\t25.00 %\t16.67 %\n"
       "\tCalls to procedure Q\n"
       "\t???\t???\t2\t100.00 %\t16.67 %\n"},
      {{"--depth", "lines", "--filter", "U1.P"}, "P (Line 10)\t6\t100.00 %\t50.00 %\n"},
      {{"--depth", "lines", "--filter", "U2"}, "R (Line 5)\t2\t100.00 %\t16.67 %\n"},
      {{"--top", "1"}, "a.exe\t10\t83.33 %\t83.33 %\n  U1\t8\t80.00 %\t66.67 %\n    P\t6\t75.00 %\t50.00 %\n      Line 10\t6\t100.00 %\t50.00 %\n"},
      {{"--depth", "modules", "--callers", "--top", "1"},
       "a.exe\t10\t83.33 %\t83.33 %\n\tCalls into module a.exe\n\tU1\tMain\t5\t50.00 %\t41.67 %\n"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args{"report", file_};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TRun run = RunTool(args);
    EXPECT_EQ(run.code, kExitSuccess) << run.err;
    // The header is common to all cases and so is added here. Each argument list has at least two
    // elements, which the failure message relies on.
    EXPECT_EQ(run.out, kHeader + c.Out) << c.Args[0] << " " << c.Args[1];
  }
  // The whole tree: a DLL without units is a leaf.
  TRun tree = RunTool({"report", file_});
  EXPECT_EQ(tree.out.substr(tree.out.find("user32.dll")), "user32.dll\t2\t16.67 %\t16.67 %\n");
}

TEST_F(ResultsReport, MistakesAndDamageAreRefused) {
  // Forty bytes are more than the 36 of a signature, so the file is refused for what it holds and
  // not for being too short.
  WriteFileBytes(dir_.File("bad.txr"), std::vector<uint8_t>(40, 'x'));
  const std::string bad =
      "Damaged results file \"" + dir_.File("bad.txr") + "\": not a Tarvix results file (Invalid File IDHeader)\n";
  // The codes separate a wrong command line, where a missing input also belongs, from an input
  // that exists but cannot be read as results. In the merge case a good file comes before the bad
  // one, so the refusal must come after a successful read.
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    std::string Error;
  } cases[] = {
      {{"report", file_, "--filter", "U1"}, kExitUsage, "needs --depth units, procedures or lines"},
      {{"report", file_, "--depth", "files"}, kExitUsage, "files"},
      {{"report", file_, "--top", "0"}, kExitUsage, "--top"},
      {{"report", dir_.File("missing.txr")}, kExitUsage, "missing.txr"},
      {{"report", dir_.File("bad.txr")}, kExitFailure, bad},
      {{"export", file_, dir_.File("out.csv")}, kExitUsage, "cannot tell the format of"},
      {{"merge", "-o", dir_.File("out.txr"), file_, dir_.File("bad.txr")}, kExitFailure, bad},
      {{"merge", file_}, kExitUsage, "--output"},
  };
  for (const TCase& c : cases) {
    TRun run = RunTool(c.Args);
    EXPECT_EQ(run.code, c.Code) << c.Error;
    EXPECT_NE(run.err.find(c.Error), std::string::npos) << run.err;
  }
  // A bound a user can read, not the largest double's 309 digits.
  TRun top = RunTool({"report", file_, "--top", "0"});
  // 2147483647 is the largest signed 32-bit number. The line break at the end of the expected text
  // makes sure that no further digits follow it.
  EXPECT_NE(top.err.find("--top: Value 0 not in range 1 to 2147483647\n"), std::string::npos) << top.err;
  // The refused export and merge must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(FileExists(dir_.File("out.csv")));
  EXPECT_FALSE(FileExists(dir_.File("out.txr")));
}

TEST_F(ResultsReport, MergeAddsRunsUpAndKeepsGlobalRatios) {
  std::string merged = dir_.File("merged.txr");
  TRun merge = RunTool({"merge", "-o", merged, file_, file_, file_});
  EXPECT_EQ(merge.code, kExitSuccess) << merge.err;
  // Entries are put one after another and not combined, so three runs of 4 entries give 12, and 3
  // times 12 samples give 36. Adding up equal procedures is left to the report.
  EXPECT_EQ(merge.out, merged + ": 12 entries, 36 samples from 3 files\n");
  TRun thrice = RunTool({"report", merged, "--depth", "procedures", "--callers"});
  // P has 3 * 6 = 18 samples. Its local ratio is 18/30, because user32.dll has no procedures to
  // list and its 6 samples are not in the base; its global ratio is 18/36. Main keeps 15/18 =
  // 83.33 % of P, the same share as in a single run.
  EXPECT_EQ(thrice.out,
            "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n"
            "P\t18\t60.00 %\t50.00 %\n"
            "\tCalls to procedure P\n"
            "\tU1\tMain\t15\t83.33 %\t41.67 %\n"
            "\t???\t???\t3\t16.67 %\t8.33 %\n"
            "Q\t6\t20.00 %\t16.67 %\n"
            "\tCalls to procedure Q\n"
            "\t???\t???\t6\t100.00 %\t16.67 %\n"
            "R\t6\t20.00 %\t16.67 %\n"
            "\tCalls to procedure R\n"
            "\t???\t???\t6\t100.00 %\t16.67 %\n");
  // Writing over one of the inputs is fine: all are read first, the old file becomes run.bak.
  EXPECT_EQ(RunTool({"merge", "-o", file_, file_, merged}).code, kExitSuccess);
  // The original 12 samples and the merged 36 make 48, of which a.exe has 10 + 30 = 40 and
  // user32.dll 2 + 6 = 8. Had the output been replaced before its old contents were read, these
  // sums would not come out.
  EXPECT_EQ(RunTool({"report", file_, "--depth", "modules"}).out,
            "Entity\tSamples\tLocal Ratio\tGlobal Ratio\na.exe\t40\t83.33 %\t83.33 %\nuser32.dll\t8\t16.67 %\t16.67 %\n");
  EXPECT_TRUE(FileExists(dir_.File("run.bak")));
}

// Saves a run of one entry, P of U1 in a.exe at line 10, counting the samples of its callers,
// and the given caller locations by key.
void WriteOneEntryRun(const std::string& fileName, TAddressWidth width, TSamplingStats callers,
                      std::vector<std::pair<std::string, TAddrLocationInfo>> locations) {
  TRunResults run;
  // The width has to suit the keys passed in: eight digits for a 32-bit program, sixteen for a
  // 64-bit one.
  run.AddressWidth = width;
  auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
  info->LocationInfo = {"a.exe", "U1", "P", "U1.pas", 10};
  // The hits are added up while the callers are still in the parameter, as the next statement
  // moves them away. The sum leaves no sample without a caller.
  for (const TSamplingStat& caller : callers) info->HitCount += caller.Count;
  info->Callers = std::move(callers);
  run.TotalProfilingSamples = info->HitCount;
  // The locations are stored as given and not compared with the callers, so a test can leave one
  // out to produce a damaged file.
  for (auto& [key, location] : locations) run.CallersLocationInfo.Add(key, new TAddrLocationInfo(std::move(location)));
  run.SaveToFile(fileName);
}

// A line lists the callers of its procedure, so their shares are of the procedure's samples:
// P has 6 (line 10: 4, line 12: 2), 5 of them called from Main. Shares of line 12's own 2
// would pass 100 % and leave out the unknown caller's sample.
TEST(ResultsReportLines, LineCallersAreSharesOfTheProcedure) {
  TTempDir dir;
  TRunResults run;
  // Adds a line of the same procedure P, so the entries differ only in line number, hits and
  // callers.
  auto add = [&](int32_t line, int32_t hits, TSamplingStats callers) {
    auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = hits;
    info->LocationInfo = {"a.exe", "U1", "P", "U1.pas", line};
    info->Callers = std::move(callers);
    run.TotalProfilingSamples += hits;
  };
  add(10, 4, {{0x00401000, 3}});
  add(12, 2, {{0x00401000, 2}});
  run.CallersLocationInfo.Add("00401000", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 20});
  run.SaveToFile(dir.File("lines.txr"));

  // One block serves every line, since the counts belong to the procedure: Main has 3 + 2 = 5 of 6
  // samples, 83.33 %, and the unknown caller 1 of 6. Both ratios are equal because P holds all the
  // samples of the run.
  const std::string callers =
      "\tCalls to procedure P\n"
      "\tU1\tMain\t5\t83.33 %\t83.33 %\n"
      "\t???\t???\t1\t16.67 %\t16.67 %\n";
  // Under their procedure in the tree, and at the top level.
  TRun tree = RunTool({"report", dir.File("lines.txr"), "--callers"});
  EXPECT_EQ(tree.code, kExitSuccess) << tree.err;
  EXPECT_EQ(tree.out.substr(tree.out.find("      Line 12")), "      Line 12\t2\t33.33 %\t33.33 %\n" + callers);
  TRun lines = RunTool({"report", dir.File("lines.txr"), "--depth", "lines", "--filter", "U1.P", "--callers"});
  EXPECT_EQ(lines.code, kExitSuccess) << lines.err;
  // The callers are repeated in full below each line. They must not be added up over the lines,
  // which would count the 6 samples of P twice.
  EXPECT_EQ(lines.out, "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n"
                       "P (Line 10)\t4\t66.67 %\t66.67 %\n" + callers +
                       "P (Line 12)\t2\t33.33 %\t33.33 %\n" + callers);
}

// Unit "???" in the program and in a DLL, both called from Main: under app.exe its unit
// counts app.exe's 10 samples and their 10 calls, not kernel32.dll's 100 as well.
TEST(ResultsReportLines, AUnitUnderItsModuleCountsThatModulesCallsAlone) {
  TTempDir dir;
  TRunResults run;
  // All hits of an entry come from the same caller address, so the call counts of a module equal
  // its samples and a mix-up of the two modules shows at once.
  auto add = [&](const char* module, int32_t hits) {
    auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = hits;
    info->LocationInfo = {module, "???", "???", "???", 0};
    info->Callers = {{0x00401000, hits}};
    run.TotalProfilingSamples += hits;
  };
  add("app.exe", 10);
  add("kernel32.dll", 100);
  run.CallersLocationInfo.Add("00401000", new TAddrLocationInfo{"app.exe", "U1", "Main", "U1.pas", 20});
  run.SaveToFile(dir.File("shared.txr"));

  TRun tree = RunTool({"report", dir.File("shared.txr"), "--callers"});
  EXPECT_EQ(tree.code, kExitSuccess) << tree.err;
  // Ten of the 10 samples in app.exe give 100.00 %, and ten of all 110 give 9.09 %. If units were
  // matched by name alone, Main would show 110 calls here.
  EXPECT_NE(tree.out.find("  ???\t10\t100.00 %\t9.09 %\n"
                          "\tCalls into unit ???\n"
                          "\tU1\tMain\t10\t100.00 %\t9.09 %\n"),
            std::string::npos)
      << tree.out;
}

// A file whose body is intact but whose callers name an address without a location: every
// command refuses it, naming the damage, and writes nothing.
TEST_F(ResultsReport, DamagedResultsAreRefusedByEveryCommand) {
  std::string damaged = dir_.File("damaged.txr");
  // Two callers are saved but only one location, which leaves 0x00401010 without an entry to look
  // up.
  WriteOneEntryRun(damaged, TAddressWidth::Bits32, {{0x00401000, 3}, {0x00401010, 2}},
                   {{"00401000", {"a.exe", "U1", "Main", "U1.pas", 20}}});

  // The message gives the address in the eight digits used for the keys, so it can be searched for
  // in the data.
  const std::string damage = "Damaged results file \"" + damaged + "\": the caller at 00401010 has no location\n";
  // The report by modules prints no callers and is refused all the same, so the damage must be
  // noticed whether or not the output needs the missing location.
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{"report", damaged, "--callers"}, damage},
      {{"report", damaged, "--depth", "modules"}, damage},
      {{"export", damaged, dir_.File("damaged.xml")}, damage},
      {{"merge", "-o", dir_.File("merged.txr"), file_, damaged}, damage},
  };
  for (const TCase& c : cases) {
    TRun tool = RunTool(c.Args);
    EXPECT_EQ(tool.code, kExitFailure) << c.Args[0];
    // The error text is compared whole, so no second message may follow, and standard output must
    // stay empty.
    EXPECT_EQ(tool.err, c.Error) << c.Args[0];
    EXPECT_EQ(tool.out, "") << c.Args[0];
  }
  EXPECT_FALSE(FileExists(dir_.File("damaged.xml")));
  EXPECT_FALSE(FileExists(dir_.File("merged.txr")));
}

// A merge onto a folder, or onto a file whose backup name is a folder, is refused, saying so;
// the folder, the old file and its backup stay as they were, and no temporary file is left.
TEST_F(ResultsReport, MergeRefusesToSaveOverAFolder) {
  // In the first case the target itself is a folder, in the second its backup name is. The other
  // of the two paths gets a plain file, whose contents show afterwards whether it was touched.
  struct TCase {
    const char* Out;
    // Held by a folder with a file in it.
    const char* Folder;
    // After "Unable to save to file "<out>". "; "%s" stands for the folder.
    const char* Cause;
  } cases[] = {
      {"out.txr", "out.txr", "It is a folder, not a file"},
      {"kept.txr", "kept.bak", "Its backup \"%s\" is a folder, not a file"},
  };
  for (const TCase& c : cases) {
    std::string out = dir_.File(c.Out);
    std::string folder = dir_.File(c.Folder);
    CreateDirectories(folder);
    // A file inside makes the folder one that a plain removal of an empty folder cannot clear
    // away, and its contents show that nothing in it was changed.
    WriteFileBytes(folder + "/mine", std::vector<uint8_t>{'m'});
    std::string backup = BackupFileName(out);
    // Only the path that is not the folder can be written as a file: "b" marks an old backup, "o"
    // an old output.
    if (backup != folder) WriteFileBytes(backup, std::vector<uint8_t>{'b'});
    if (out != folder) WriteFileBytes(out, std::vector<uint8_t>{'o'});

    TRun merge = RunTool({"merge", "-o", out, file_, file_});
    EXPECT_EQ(merge.code, kExitFailure) << c.Out;
    // The first cause has no "%s", so the folder name passed to Format goes unused there; the
    // second puts it into the text.
    EXPECT_EQ(merge.err, "Unable to save to file \"" + out + "\". " + Format(c.Cause, folder.c_str()) + "\n");
    EXPECT_EQ(FileText(folder + "/mine"), "m") << c.Out;
    // Picks whichever of the two paths is a plain file: the backup with "b" when the output is a
    // folder, the output with "o" when the backup is one.
    EXPECT_EQ(FileText(backup == folder ? out : backup), backup == folder ? "o" : "b") << c.Out;
    // The output name followed by ".$0" is the temporary name looked for here; such a file would
    // be left if saving had begun before the folder was noticed.
    EXPECT_FALSE(FileExists(out + ".$0")) << c.Out;
  }
}

// The results of a 64-bit program: P in a.exe called from 0x140001000 and from a DLL near
// the top of the address space.
void WriteRun64(const std::string& fileName) {
  // Both addresses need more than 32 bits, so cutting them anywhere on the way would lose the
  // match with their 16-digit keys. The DLL caller does have a location, only without unit and
  // procedure names, so the file is not a damaged one.
  WriteOneEntryRun(fileName, TAddressWidth::Bits64, {{0x140001000, 3}, {0x7FFB12340010, 1}},
                   {{"0000000140001000", {"a.exe", "U1", "Main", "U1.pas", 20}},
                    {"00007FFB12340010", {"user32.dll", "???", "???", "???", 0}}});
}

TEST_F(ResultsReport, ResultsOfA64BitProgramReportExportAndMerge) {
  std::string run64 = dir_.File("run64.txr");
  WriteRun64(run64);
  TRun report = RunTool({"report", run64, "--depth", "procedures", "--callers"});
  EXPECT_EQ(report.code, kExitSuccess) << report.err;
  EXPECT_EQ(report.out,
            "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n"
            "P\t4\t100.00 %\t100.00 %\n"
            "\tCalls to procedure P\n"
            "\tU1\tMain\t3\t75.00 %\t75.00 %\n"
            "\t???\t???\t1\t25.00 %\t25.00 %\n");

  // Addresses in 16 digits, callers as 64-bit values.
  TRun exported = RunTool({"export", run64, dir_.File("run64.xml")});
  EXPECT_EQ(exported.code, kExitSuccess) << exported.err;
  std::string xml = FileText(dir_.File("run64.xml"));
  EXPECT_NE(xml.find("\t\t<widestring name=\"Address\" size=\"16\">0000000140001000</widestring>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\t\t<widestring name=\"Address\" size=\"16\">00007FFB12340010</widestring>\r\n"), std::string::npos);
  // 140716318916624 is 0x7FFB12340010 in decimal. It does not fit 32 bits, so the element has to
  // be an int64.
  EXPECT_NE(xml.find("<int64 name=\"Value\">140716318916624</int64>"), std::string::npos);

  std::string merged = dir_.File("merged64.txr");
  TRun merge = RunTool({"merge", "-o", merged, run64, run64});
  EXPECT_EQ(merge.code, kExitSuccess) << merge.err;
  EXPECT_EQ(merge.out, merged + ": 2 entries, 8 samples from 2 files\n");
  // A 64-bit run is saved under the 2.00 signature, while the one-location file above carries
  // 1.00. Both are 36 characters long, so a reader can take the same number of bytes before it
  // decides.
  EXPECT_EQ(FileText(merged).substr(0, 36), "Tarvix Results Archive Format 2.00 -");
  // Merging a file with itself doubles each count and leaves every ratio as it was.
  EXPECT_EQ(RunTool({"report", merged, "--depth", "procedures", "--callers"}).out,
            "Entity\tSamples\tLocal Ratio\tGlobal Ratio\n"
            "P\t8\t100.00 %\t100.00 %\n"
            "\tCalls to procedure P\n"
            "\tU1\tMain\t6\t75.00 %\t75.00 %\n"
            "\t???\t???\t2\t25.00 %\t25.00 %\n");
}

// Results of 32-bit and 64-bit programs do not merge, in either order, and no output is
// written: an existing one stays as it was.
TEST_F(ResultsReport, MergeRefusesToMixAddressWidths) {
  std::string run64 = dir_.File("run64.txr");
  WriteRun64(run64);
  std::string out = dir_.File("out.txr");
  // The three bytes stand for an earlier result. They need not be valid results, as the output is
  // not among the inputs.
  WriteFileBytes(out, std::vector<uint8_t>{'o', 'l', 'd'});
  // The message names the first input whose width differs from the ones before it. In the second
  // case that is the third file, since the first two agree.
  struct TCase {
    std::vector<std::string> Inputs;
    std::string Refused;
  } cases[] = {
      {{file_, run64}, run64},
      {{run64, run64, file_}, file_},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args{"merge", "-o", out};
    args.insert(args.end(), c.Inputs.begin(), c.Inputs.end());
    TRun merge = RunTool(args);
    EXPECT_EQ(merge.code, kExitFailure);
    EXPECT_NE(merge.err.find("Cannot merge results of 32-bit and 64-bit programs: " + c.Refused), std::string::npos)
        << merge.err;
    EXPECT_EQ(merge.out, "");
    EXPECT_EQ(FileText(out), "old");
    // A backup would mean that saving had started and the old file had been moved aside.
    EXPECT_FALSE(FileExists(dir_.File("out.bak")));
  }
}

// main > ProcessBlock > CrunchNumbers three times (once while the thread waited), main >
// ProcessBlock once, of the main thread; a worker's Spin once, in a module without debug
// information.
void WriteStacksFile(const std::string& fileName) {
  TRunResults run;
  auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
  // The flat entry goes with the stacks: its 5 hits equal the five samples listed at the end, so
  // both views of the run have the same total.
  info->HitCount = 5;
  info->LocationInfo = {"Demo.exe", "Demo", "CrunchNumbers", "Demo.dpr", 12};
  run.TotalProfilingSamples = 5;
  TCallStacks& stacks = run.CallStacks;
  // Stacks refer to these frames by position. The last one has no names but an additional 0x1234,
  // its offset in the module, from which the output forms "Spin.dll+0x1234".
  stacks.Frames = {{0x401010, {"Demo.exe", "Demo", "CrunchNumbers", "Demo.dpr", 12}},
                   {0x401234, {"Demo.exe", "Demo", "ProcessBlock", "Demo.dpr", 30}},
                   {0x401400, {"Demo.exe", "Demo", "main", "Demo.dpr", 50}},
                   {0x10001234, {"Spin.dll", "???", "???", "???", 0}, 0x1234}};
  // A stack lists its frames from the innermost outwards: 0, 1, 2 is CrunchNumbers called by
  // ProcessBlock called by main.
  const uint32_t deep[] = {0, 1, 2}, shallow[] = {1, 2}, worker[] = {3};
  // InternStack gives the number under which a stack is kept, so the samples below can share one
  // stack instead of repeating its frames.
  uint32_t d = *stacks.InternStack(deep), s = *stacks.InternStack(shallow), w = *stacks.InternStack(worker);
  stacks.Threads = {{100, "Main"}, {204, "Worker"}};
  // A sample is a stack number, a position in Threads and flags. Thread 1 is therefore "Worker"
  // with the id 204, not a thread whose id is 1.
  stacks.Samples = {{d, 0, 0}, {d, 0, 0}, {d, 0, TCallStacks::kWaiting}, {s, 0, 0}, {w, 1, 0}};
  run.SaveToFile(fileName);
}

TEST(StackCommands, TheTreeAndTheCollapsedStacksOfEachThread) {
  TTempDir dir;
  const std::string file = dir.File("stacks.txr");
  WriteStacksFile(file);
  TRun tree = RunTool({"report", file, "--tree"});
  EXPECT_EQ(tree.code, kExitSuccess) << tree.err;
  // main is in 4 of 5 samples, 80.0 %. ProcessBlock has a self count of 1 from the short stack.
  // CrunchNumbers has 3 in total but 2 of its own, because the waiting sample is counted in a
  // "(waiting)" row below it.
  EXPECT_EQ(tree.out,
            "Total\tSelf\tTotal %\tProcedure\n"
            "5\t0\t100.0%\t(all)\n"
            "4\t0\t80.0%\t  Demo.main\n"
            "4\t1\t80.0%\t    Demo.ProcessBlock\n"
            "3\t2\t60.0%\t      Demo.CrunchNumbers\n"
            "1\t1\t20.0%\t        (waiting)\n"
            "1\t1\t20.0%\t  Spin.dll+0x1234\n");
  TRun running = RunTool({"report", file, "--tree", "--thread", "main", "--running-only", "--min", "30"});
  // The thread name matches in any case. Without the worker and the waiting sample 3 remain, and
  // the percentages are of those 3: CrunchNumbers has 2/3 = 66.7 %. No row falls below the minimum
  // of 30.
  EXPECT_EQ(running.out,
            "Total\tSelf\tTotal %\tProcedure\n"
            "3\t0\t100.0%\t(all)\n"
            "3\t0\t100.0%\t  Demo.main\n"
            "3\t1\t100.0%\t    Demo.ProcessBlock\n"
            "2\t2\t66.7%\t      Demo.CrunchNumbers\n") << running.err;

  TRun exported = RunTool({"export", file, dir.File("run.collapsed")});
  EXPECT_EQ(exported.code, kExitSuccess) << exported.err;
  // Each line runs from the outermost procedure inwards and ends with its sample count. Waiting
  // samples form a line of their own, and the counts 2 + 1 + 1 + 1 give the 5 samples of the run.
  EXPECT_EQ(FileText(dir.File("run.collapsed")),
            "Demo.main;Demo.ProcessBlock;Demo.CrunchNumbers 2\n"
            "Demo.main;Demo.ProcessBlock;Demo.CrunchNumbers;(waiting) 1\n"
            "Demo.main;Demo.ProcessBlock 1\n"
            "Spin.dll+0x1234 1\n");
  // The ending .txt does not name a format, so --format has to. The thread is chosen by its id
  // here and by its name in the tree above.
  RunTool({"export", file, dir.File("worker.txt"), "--format", "collapsed", "--thread", "204"});
  EXPECT_EQ(FileText(dir.File("worker.txt")), "Spin.dll+0x1234 1\n");
  // Each other format by its file's name, with what only it holds.
  const struct {
    const char* name;
    const char* holds;
  } formats[] = {{"run.json", "speedscope"}, {"callgrind.out.1", "events: Samples"},
                 {"run.pb.gz", "\x1F\x8B"},  {"run.svg", "<svg"}};
  for (const auto& f : formats) {
    TRun run = RunTool({"export", file, dir.File(f.name)});
    EXPECT_EQ(run.code, kExitSuccess) << f.name << ": " << run.err;
    EXPECT_NE(FileText(dir.File(f.name)).find(f.holds), std::string::npos) << f.name;
  }

  const struct {
    std::vector<std::string> args;
    const char* error;
  } refusals[] = {
      {{"report", file, "--tree", "--thread", "7"}, "No thread \"7\" in these results; they hold 100 \"Main\", 204 \"Worker\""},
      {{"report", dir.File("flat.txr"), "--tree"}, "These results hold no call stacks"},
      {{"export", dir.File("flat.txr"), dir.File("flat.collapsed")}, "These results hold no call stacks"},
  };
  // The table above only holds the file's name, so it is enough to write the file before the loop
  // runs. It has samples but no stacks, which is what the last two cases need.
  WriteOneLocationFile(dir.File("flat.txr"));
  for (const auto& r : refusals) {
    TRun run = RunTool(r.args);
    EXPECT_EQ(run.code, kExitFailure);
    EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
  }
  EXPECT_FALSE(FileExists(dir.File("flat.collapsed")));
}

// Thread Main: Demo.main > Demo.Walk > Demo.Walk > System.Move twice, and Demo.main >
// Demo.Walk waiting in ntdll.dll; thread Worker: Data.Store.Walk in ntdll.dll. Data.Store is
// named like the run-time library.
void WriteViewsFile(const std::string& fileName) {
  TRunResults run;
  auto* info = run.ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 4;
  info->LocationInfo = {"Demo.exe", "System", "Move", "System.pas", 0};
  run.TotalProfilingSamples = 4;
  TCallStacks& stacks = run.CallStacks;
  // Both modules hold a procedure named Walk, so that name alone is ambiguous. The source path of
  // Data.Store does not exist in the test's folder; only its file name can lead to the copy placed
  // there.
  stacks.Frames = {{0x401000, {"Demo.exe", "Demo", "main", "Demo.dpr", 50}},
                   {0x402000, {"Demo.exe", "Demo", "Walk", "Demo.dpr", 30}},
                   {0x403000, {"Demo.exe", "System", "Move", "System.pas", 0}},
                   {0x404000, {"Demo.exe", "Data.Store", "Walk", "C:\\Build\\Data.Store.pas", 12}},
                   {0x77005000, {"ntdll.dll", "???", "???", "???", 0}, 0x5000}};
  // Frames run from the innermost outwards. Frame 1 appears twice in the first stack, which is a
  // recursion, and both stacks through ntdll.dll end in the same frame under different callers.
  const uint32_t move[] = {2, 1, 1, 0}, waiting[] = {4, 1, 0}, worker[] = {4, 3};
  uint32_t m = *stacks.InternStack(move), w = *stacks.InternStack(waiting), k = *stacks.InternStack(worker);
  stacks.Threads = {{100, "Main"}, {204, "Worker"}};
  // Three samples belong to Main, one of them waiting, and one to Worker. The percentages of the
  // unfiltered views are therefore quarters.
  stacks.Samples = {{m, 0, 0}, {m, 0, 0}, {w, 0, TCallStacks::kWaiting}, {k, 1, 0}};
  run.SaveToFile(fileName);
}

TEST(StackCommands, TheInvertedTreeTheButterflyAndOwnCode) {
  TTempDir dir;
  // The results and the program lie in separate folders, so sources are found below the folder
  // named by --program and not merely beside the results file.
  CreateDirectories(dir.File("results"));
  CreateDirectories(dir.File("app/src"));
  const std::string file = dir.File("results/views.txr");
  WriteViewsFile(file);
  // Found by its file name below the program's folder, not where it was compiled.
  WriteFileBytes(dir.File("app/src/Data.Store.pas"), std::vector<uint8_t>{'u'});
  // Demo.Walk is in 3 of 4 samples, 75.0 %, and its callers and callees are shares of those 3, so
  // Move has 2/3 = 66.7 %. --own charges a sample to its innermost own frame; finding
  // Data.Store.pas makes that unit own and moves one sample off ntdll.dll. With --own-unit only
  // the patterns decide: Demo matches none, so its waiting sample goes to "(waiting)". "system.*"
  // also matches the unit System itself, in any case.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--inverted"},
       "Total\tTotal %\tProcedure\n"
       "4\t100.0%\t(all)\n"
       "2\t50.0%\t  System.Move\n"
       "2\t50.0%\t    Demo.Walk\n"
       "2\t50.0%\t      Demo.Walk\n"
       "2\t50.0%\t        Demo.main\n"
       "1\t25.0%\t  (waiting)\n"
       "1\t25.0%\t    ntdll.dll+0x5000\n"
       "1\t25.0%\t      Demo.Walk\n"
       "1\t25.0%\t        Demo.main\n"
       "1\t25.0%\t  ntdll.dll+0x5000\n"
       "1\t25.0%\t    Data.Store.Walk\n"},
      {{"--inverted", "--thread", "Main", "--running-only"},
       "Total\tTotal %\tProcedure\n"
       "2\t100.0%\t(all)\n"
       "2\t100.0%\t  System.Move\n"
       "2\t100.0%\t    Demo.Walk\n"
       "2\t100.0%\t      Demo.Walk\n"
       "2\t100.0%\t        Demo.main\n"},
      // The recursion counts once per sample.
      {{"--butterfly", "demo.walk"},
       "Role\tSamples\tShare\tProcedure\n"
       "procedure\t3\t75.0%\tDemo.Walk\n"
       "self\t0\t0.0%\tDemo.Walk\n"
       "caller\t3\t100.0%\tDemo.main\n"
       "callee\t2\t66.7%\tSystem.Move\n"
       "callee\t1\t33.3%\tntdll.dll+0x5000\n"},
      {{"--butterfly", "Move", "--min", "50"},
       "Role\tSamples\tShare\tProcedure\n"
       "procedure\t2\t50.0%\tSystem.Move\n"
       "self\t2\t100.0%\tSystem.Move\n"
       "caller\t2\t100.0%\tDemo.Walk\n"},
      // By name: the library frame's own caller; no own frame: the leaf.
      {{"--own"},
       "Charged\tCharged %\tProcedure\n"
       "4\t100.0%\t(all)\n"
       "3\t75.0%\tDemo.Walk\n"
       "1\t25.0%\tntdll.dll+0x5000\n"},
      {{"--own", "--program", dir.File("app/Demo.exe")},
       "Charged\tCharged %\tProcedure\n"
       "4\t100.0%\t(all)\n"
       "3\t75.0%\tDemo.Walk\n"
       "1\t25.0%\tData.Store.Walk\n"},
      {{"--own", "--tree", "--thread", "100"},
       "Total\tSelf\tTotal %\tProcedure\n"
       "3\t0\t100.0%\t(all)\n"
       "3\t0\t100.0%\t  Demo.main\n"
       "3\t1\t100.0%\t    Demo.Walk\n"
       "2\t2\t66.7%\t      Demo.Walk\n"},
      {{"--own-unit", "system.*", "--own-unit", "Data.Store"},
       "Charged\tCharged %\tProcedure\n"
       "4\t100.0%\t(all)\n"
       "2\t50.0%\tSystem.Move\n"
       "1\t25.0%\t(waiting)\n"
       "1\t25.0%\tData.Store.Walk\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"report", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TRun run = RunTool(args);
    EXPECT_EQ(run.code, kExitSuccess) << c.args.front() << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args.front();
  }
  // A pattern takes one value: the file may follow it.
  TRun before = RunTool({"report", "--own-unit", "Data.*", file, "--min", "30"});
  // Only Data.* is own here, so both Move samples stay with their leaf, at 50.0 %. "(waiting)" and
  // Data.Store.Walk have 25.0 % each and fall below the minimum of 30.
  EXPECT_EQ(before.out, "Charged\tCharged %\tProcedure\n4\t100.0%\t(all)\n2\t50.0%\tSystem.Move\n") << before.err;

  // A name that fits two procedures is refused with both listed. "Demo" is a unit, so procedures
  // like it are suggested, while the line break after "Paint" shows that nothing is. Views that
  // exclude each other are a usage error; a name not found in the results is a failure.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* error;
  } refusals[] = {
      {{"--butterfly", "walk"}, kExitFailure,
       "\"walk\" names 2 procedures: Data.Store.Walk, Demo.Walk; give one as Unit.Procedure"},
      {{"--butterfly", "Demo"}, kExitFailure, "No procedure \"Demo\" in these call stacks; similar: Demo.Walk, Demo.main"},
      {{"--butterfly", "Paint"}, kExitFailure, "No procedure \"Paint\" in these call stacks\n"},
      {{"--inverted", "--thread", "7"}, kExitFailure, "No thread \"7\" in these results"},
      {{"--inverted", "--tree"}, kExitUsage, "--tree excludes --inverted"},
      {{"--own", "--butterfly", "Move"}, kExitUsage, "excludes"},
  };
  for (const auto& r : refusals) {
    std::vector<std::string> args{"report", file};
    args.insert(args.end(), r.args.begin(), r.args.end());
    TRun run = RunTool(args);
    EXPECT_EQ(run.code, r.code) << r.args.front();
    // Part of the message is enough, as the usage errors may carry more text around it; the exit
    // code above keeps the two kinds of refusal apart.
    EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
  }
}

}  // namespace
