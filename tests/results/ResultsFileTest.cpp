/*
 * Pins down how profiling results are stored and checks that they come back unchanged or are
 * refused. Small hand-made runs go through SaveToString and are compared with byte listings
 * written out in hex. The same values, compressed behind a 36-character signature, make up the
 * results file that the file tests write, alter and load again. Loading is tested both for the
 * exact error text and for leaving the target object as it was. Many tests patch bytes at fixed
 * offsets, so a change to a fixture or its listing shifts those offsets and has to be followed
 * through all of them.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "codecs/Rw1Stream.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "results/RunResults.h"
#include "TestSupport.h"
#include "ValueBytes.h"

namespace {

// One location (a.exe, U1, P, U1.pas, line 10) with 5 samples, all called from 0x00401000 in
// Main of U1 at line 20.
std::unique_ptr<TRunResults> OneLocationRun() {
  // The numbers agree with each other on purpose: the one entry has 5 hits, its caller accounts
  // for all 5, and the total is 5. LoadFromFile refuses a file where these disagree, so a test
  // that changes one of them must change the others too, unless the refusal is what it wants to
  // see.
  auto run = std::make_unique<TRunResults>();
  auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 5;
  info->LocationInfo = {"a.exe", "U1", "P", "U1.pas", 10};
  info->Callers = {{0x00401000, 5}};
  // The key is the caller's address as eight hex digits, matching 0x00401000 in Callers. It is
  // found as text, so a key with a digit missing counts as no location at all.
  run->CallersLocationInfo.Add("00401000", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 20});
  run->TotalProfilingSamples = 5;
  return run;
}

// Quoted parts stand for their characters, one byte each, which makes 105 bytes in all. The damage
// tests rely on these positions, counted from 0: byte 1 is the container version, byte 3 the raw
// sample count, byte 26 the entry version and byte 54 the number of callers. The caller pair
// follows without tags, 4 bytes each and lowest byte first: 00 10 40 00 is 0x00401000 and 05 00 00
// 00 is 5.
const char kOneLocationValues[] =
    "02 00  02 00  02 00"
    "  02 00 01 06 0E 'TProfilingInfo' 02 00 02 05 06 05 'a.exe' 06 02 'U1' 06 01 'P' 06 06 'U1.pas' 02 0A"
    " 02 01 00 10 40 00 05 00 00 00 00"
    "  02 05"
    "  01 06 08 '00401000' 06 05 'a.exe' 06 02 'U1' 06 04 'Main' 06 06 'U1.pas' 02 14 00";

// Built from the iterator range because the values contain zero bytes, the second byte being one
// already; going through a C string would end the text there.
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> FileBytes(const std::string& fileName) { return ReadFileBytes(fileName); }

TEST(ResultsValueStream, OneLocationRunGivesTheDocumentedBytes) {
  auto run = OneLocationRun();
  EXPECT_EQ(ToBytes(run->SaveToString()), Hex(kOneLocationValues));
}

TEST(ResultsValueStream, ReadsBackIntoAnEmptiedContainer) {
  TRunResults read;
  read.ProfilingInfo.Emplace<TProfilingInfo>();  // replaced by what is read
  // Filled beforehand so that a load which appends instead of replacing would show up as two
  // entries or a leftover raw sample.
  read.RawSamples.Add(1);
  read.LoadFromString(AsString(Hex(kOneLocationValues)));
  ASSERT_EQ(read.InfoCount(), 1);
  EXPECT_EQ(read.Infos(0)->HitCount, 5);
  EXPECT_EQ(read.Infos(0)->LocationInfo, (TAddrLocationInfo{"a.exe", "U1", "P", "U1.pas", 10}));
  EXPECT_EQ(read.Infos(0)->Callers, (TSamplingStats{{0x00401000, 5}}));
  EXPECT_EQ(read.RawSamples.Count(), 0);
  EXPECT_EQ(read.TotalProfilingSamples, 5);
  ASSERT_EQ(read.CallersLocationInfo.Count(), 1);
  EXPECT_EQ(read.CallersLocationInfo.Strings(0), "00401000");
  EXPECT_EQ(read.CallersLocationInfo.Objects(0)->Proc, "Main");
  EXPECT_EQ(read.CallersLocationInfo.Objects(0)->Line, 20);
}

// A running profiler's raw samples, several entries (ClassID 0 after the first), non-ASCII
// names and a second caller round-trip through the binary form.
TEST(ResultsValueStream, LargerContainerRoundTrips) {
  auto run = OneLocationRun();
  // The new entries get 0, 1000 and 2000 hits while the total stays at 5. That loads here because
  // LoadFromString does not hold the counts against the total; the same values in a file would be
  // refused by LoadFromFile.
  for (int i = 0; i < 3; ++i) {
    auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
    info->HitCount = 1000 * i;
    info->LocationInfo = {"b.dll", "Unit\xC3\xA9", "TForm1.FormCreate", "", -1};
  }
  // The two raw lists must be equally long, since a stream with one sample and no caller is
  // refused with EReadError. A sample added to one therefore needs a partner in the other, even if
  // it is just 0.
  run->RawSamples.Add(0x401234);
  run->CallerRawSamples.Add(0);
  run->CallersLocationInfo.Add("FFFF0000", new TAddrLocationInfo{"???", "???", "???", "???", 0});
  std::string bytes = run->SaveToString();
  TRunResults read;
  read.LoadFromString(bytes);
  // Comparing the saved bytes covers everything that is stored, without a comparison for each
  // field. Entry 2 is the loop's second one, as entry 0 comes from OneLocationRun.
  EXPECT_EQ(read.SaveToString(), bytes);
  EXPECT_EQ(read.Infos(2)->LocationInfo.Unit, "Unit\xC3\xA9");
}

TEST(ResultsValueStream, DamageIsRefusedWithAClearError) {
  std::vector<uint8_t> good = Hex(kOneLocationValues);
  // Offset and Byte name the single byte to overwrite. An empty Message means that some error must
  // come but its text is not fixed, which suits damage that is noticed only when later bytes are
  // misread: a raw sample count of 1, for example, swallows the next four bytes as a sample.
  struct TCase {
    const char* Why;
    size_t Offset;
    uint8_t Byte;
    const char* Message;
  } cases[] = {
      {"container version 1", 1, 0x01, "TProfiler.ReadFromFiler : unknown archive version 1"},
      {"entry version 1", 26, 0x01, "TProfilingInfo.ReadFromFiler : unknown archive version 1"},
      {"raw sample count without samples", 3, 0x01, ""},
      {"callers count beyond the data", 54, 0x7F, ""},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.Offset] = c.Byte;
    TRunResults read;
    // ErrorOf gives the text of the error, or an empty string when nothing was thrown, so the
    // check for an empty message below is what proves the refusal.
    std::string message = ErrorOf([&] { read.LoadFromString(AsString(bad)); });
    EXPECT_FALSE(message.empty()) << c.Why;
    if (*c.Message) {
      EXPECT_EQ(message, c.Message) << c.Why;
    }
  }
  // Raw samples without their callers.
  EXPECT_THROW(TRunResults().LoadFromString(AsString(Hex("02 00 02 01 AA BB CC DD 02 00"))), EReadError);
  // An empty slot where an entry must be.
  EXPECT_EQ(ErrorOf([] { TRunResults().LoadFromString(AsString(Hex("02 00 02 00 02 00 02 00 01 08 02 00 00 02 00 01 00"))); }),
            " ObjectList detected a broken item persistence.");
  // Cut anywhere, the stream fails with an error rather than reading past its end.
  for (size_t cut = 1; cut < good.size(); ++cut) {
    // Lengths 1 to 104 of the 105 bytes are tried. The full length is left out because it loads,
    // so even a stream lacking nothing but its closing byte has to fail.
    std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    TRunResults read;
    EXPECT_THROW(read.LoadFromString(AsString(prefix)), EFilerException) << "cut at " << cut;
  }
}

TEST(ResultsFile, IsTheSignatureFollowedByTheCompressedValueStream) {
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  OneLocationRun()->SaveToFile(fileName);
  std::vector<uint8_t> bytes = FileBytes(fileName);
  // Has to stop the test when it fails, because taking 36 characters and the subspan after them is
  // undefined on a shorter file. Being strictly greater, it also demands at least one byte of
  // body.
  ASSERT_GT(bytes.size(), 36u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 36), "Tarvix Results Archive Format 1.00 -");
  TReadOnlyMemoryStream body(std::span<const uint8_t>(bytes).subspan(36));
  TMemoryStream values;
  DeCompressStream(&body, &values);
  EXPECT_EQ(std::vector<uint8_t>(values.Bytes().begin(), values.Bytes().end()), Hex(kOneLocationValues));

  // Goes the whole way back through the file loader and saves again, so reading and writing are
  // held to the same listing.
  std::unique_ptr<TRunResults> loaded = CreateFromFile<TRunResults>(fileName);
  EXPECT_EQ(ToBytes(loaded->SaveToString()), Hex(kOneLocationValues));
}

TEST(ResultsFile, SavingAgainKeepsTheOldFileAsBackup) {
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  OneLocationRun()->SaveToFile(fileName);
  std::vector<uint8_t> first = FileBytes(fileName);
  // An empty run is used for the second save so that the two files differ and the backup cannot be
  // mistaken for the new file. The backup takes the same name with the extension .bak in place of
  // .txr.
  TRunResults empty;
  empty.SaveToFile(fileName);
  EXPECT_EQ(FileBytes(dir.File("run.bak")), first);
  EXPECT_EQ(CreateFromFile<TRunResults>(fileName)->InfoCount(), 0);
}

// A missing file is not an error: LoadFromFile leaves the object's contents in place, and
// CreateFromFile still returns an object, just an empty one. A caller that must tell a missing
// file from empty results has to check for the file itself.
TEST(ResultsFile, MissingFileLoadsNothingAndRaisesNothing) {
  TTempDir dir;
  auto run = OneLocationRun();
  EXPECT_NO_THROW(run->LoadFromFile(dir.File("absent.txr")));
  EXPECT_EQ(run->InfoCount(), 1);
  EXPECT_EQ(CreateFromFile<TRunResults>(dir.File("absent.txr"))->InfoCount(), 0);
}

// Wrong signature or damaged body: refused with the error, and nothing of the object changed.
TEST(ResultsFile, DamagedFilesAreRefusedBeforeAnythingIsLoaded) {
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  OneLocationRun()->SaveToFile(fileName);
  std::vector<uint8_t> good = FileBytes(fileName);
  struct TCase {
    const char* Why;
    std::vector<uint8_t> Bytes;
    const char* Message;
  };
  // The copies are altered before the case table is built, because the table takes its own copies
  // of the vectors. Changes made after it would have no effect on the cases.
  std::vector<uint8_t> wrongFirst = good, shortFile(good.begin(), good.begin() + 20), flippedBody = good,
                       bigTotal = good, cutBody(good.begin(), good.end() - 3);
  // Turns the leading T into t, so the signature must match in upper and lower case too.
  wrongFirst[0] ^= 0x20;
  // The body starts after the 36 signature bytes with a four-byte total. This index, 47, lies
  // beyond that total, so the size stays right and it takes the checksum to notice the single
  // changed bit.
  flippedBody[36 + 4 + 2 + 5] ^= 0x01;
  // Byte 39 is the highest of the four bytes of the total, which makes the announced size at least
  // 0x7F000000, about 2.1 billion, while staying positive as a signed number.
  bigTotal[36 + 3] = 0x7F;
  const TCase cases[] = {
      {"wrong first byte", wrongFirst, "Invalid File IDHeader"},
      {"shorter than the signature", shortFile, "Invalid File IDHeader"},
      {"empty", {}, "Invalid File IDHeader"},
      {"a byte of the body changed", flippedBody, "DeCompressStream : data corrupt, failed CRC test !"},
      {"a huge total", bigTotal, "DeCompressStream : data corrupt, failed total size test !"},
      {"cut inside the body", cutBody, "DeCompressStream : data corrupt, failed total size test !"},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(fileName, c.Bytes);
    auto run = OneLocationRun();
    // 77 differs from the 5 in the file, so a load that got partway before failing would be seen.
    // The entry count is 1 on both sides and can reveal only a list that was emptied or added to.
    run->TotalProfilingSamples = 77;
    std::string message = ErrorOf([&] { run->LoadFromFile(fileName); });
    EXPECT_EQ(message, c.Message) << c.Why;
    EXPECT_EQ(run->TotalProfilingSamples, 77) << c.Why;
    EXPECT_EQ(run->InfoCount(), 1) << c.Why;
  }
}

// Loaded for the user, a file that cannot be read is named, with what is wrong in words and
// the reader's own message after them; the file stays as it was.
TEST(ResultsFile, TheLoaderNamesADamagedFileAndSaysWhatIsWrong) {
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  OneLocationRun()->SaveToFile(fileName);
  std::vector<uint8_t> good = FileBytes(fileName);
  // The documented values with the version's tag, vaInt8, made vaString: an integer is read.
  std::vector<uint8_t> values = Hex(kOneLocationValues);
  // The body is compressed again after this change, so size and checksum are right and the error
  // can come only from reading the values.
  values[0] = 0x06;
  TMemoryStream body(values), wrongTag;
  // The signature is borrowed from the good file and written first, since the compressed values
  // are added behind it.
  wrongTag.WriteBuffer(good.data(), 36);
  CompressStream(&body, &wrongTag);
  std::vector<uint8_t> unknown = good;
  // Position 30 is the first digit of the format number, so 1.00 becomes 4.00. The rest of the
  // marker still matches, and the file is reported as an unknown format, not as something other
  // than a results file. The case with 40 letters x is longer than the signature, so there the
  // content decides and not the length.
  unknown[30] = '4';
  const std::string prefix = "Damaged results file \"" + fileName + "\": ";
  const struct {
    const char* why;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3),
       "its packed values are cut short or damaged (DeCompressStream : data corrupt, failed total size test !)"},
      {"no results file", std::vector<uint8_t>(40, 'x'), "not a Tarvix results file (Invalid File IDHeader)"},
      {"a value of the wrong kind", {wrongTag.Bytes().begin(), wrongTag.Bytes().end()},
       "it ends early or holds a value of the wrong kind (TBinaryReader, read type error: expected vaInt32, "
       "encountered vaString)"},
      {"an unknown format", unknown,
       "written in a format this version does not read (Unknown results file format \"Tarvix Results Archive "
       "Format 4.00 -\": this version reads \"Tarvix Results Archive Format 1.00 -\" (32-bit programs), \"Tarvix "
       "Results Archive Format 2.00 -\" (64-bit programs) and \"Tarvix Results Archive Format 3.00 -\" (with call "
       "stacks))"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(fileName, c.bytes);
    // Loaded twice because ErrorOf yields just the text, while the second load checks the type of
    // the exception. The bytes are compared afterwards to show that neither attempt rewrote the
    // file.
    EXPECT_EQ(ErrorOf([&] { LoadResultsFile(fileName); }), prefix + c.message) << c.why;
    EXPECT_THROW(LoadResultsFile(fileName), EReadError) << c.why;
    EXPECT_EQ(FileBytes(fileName), c.bytes) << c.why;
  }
  // The good bytes load under the same name once the damaged ones are gone, so the refusals above
  // came from the content of the file.
  WriteFileBytes(fileName, good);
  EXPECT_EQ(LoadResultsFile(fileName)->TotalProfilingSamples, 5);
}

// -- results of 64-bit programs ---------------------------------------------------------------

const char kHeader32[] = "Tarvix Results Archive Format 1.00 -";
const char kHeader64[] = "Tarvix Results Archive Format 2.00 -";

// The one-location run of a 64-bit program: called from 0x140001000, above 4 GB.
std::unique_ptr<TRunResults> OneLocationRun64() {
  auto run = std::make_unique<TRunResults>();
  // Must be set before saving: a new TRunResults is 32-bit, and saving 0x140001000 in that form
  // raises an error.
  run->AddressWidth = TAddressWidth::Bits64;
  auto* info = run->ProfilingInfo.Emplace<TProfilingInfo>();
  info->HitCount = 5;
  info->LocationInfo = {"a.exe", "U1", "P", "U1.pas", 10};
  info->Callers = {{0x140001000, 5}};
  // In a 64-bit run the key has 16 digits, padded with leading zeros. The eight-digit form used by
  // the 32-bit run would not be found.
  run->CallersLocationInfo.Add("0000000140001000", new TAddrLocationInfo{"a.exe", "U1", "Main", "U1.pas", 20});
  run->TotalProfilingSamples = 5;
  return run;
}

// Version 2, the (caller, count) pair 8 + 4 bytes, the key 16 digits; the rest as for 32 bits.
const char kOneLocationValues64[] =
    "02 02  02 00  02 00"
    "  02 00 01 06 0E 'TProfilingInfo' 02 00 02 05 06 05 'a.exe' 06 02 'U1' 06 01 'P' 06 06 'U1.pas' 02 0A"
    " 02 01 00 10 00 40 01 00 00 00 05 00 00 00 00"
    "  02 05"
    "  01 06 10 '0000000140001000' 06 05 'a.exe' 06 02 'U1' 06 04 'Main' 06 06 'U1.pas' 02 14 00";

// A results file of the given marker and values.
std::vector<uint8_t> ResultsFileOf(std::string_view header, const std::vector<uint8_t>& values) {
  // Header and values are put together without any check that they belong to each other. This lets
  // the tests build files whose marker contradicts their values, which SaveToFile would not
  // produce.
  TMemoryStream file;
  file.WriteBuffer(header.data(), header.size());
  TMemoryStream body(values);
  CompressStream(&body, &file);
  return std::vector<uint8_t>(file.Bytes().begin(), file.Bytes().end());
}

TEST(ResultsValueStream64, OneLocationRunGivesTheDocumentedBytes) {
  EXPECT_EQ(ToBytes(OneLocationRun64()->SaveToString()), Hex(kOneLocationValues64));
  TRunResults read;
  read.LoadFromString(AsString(Hex(kOneLocationValues64)));
  // No marker is involved here, so the width comes from the version in the values themselves: 2
  // makes the object 64-bit, where 0 leaves it 32-bit.
  EXPECT_EQ(read.AddressWidth, TAddressWidth::Bits64);
  ASSERT_EQ(read.InfoCount(), 1);
  EXPECT_EQ(read.Infos(0)->Callers, (TSamplingStats{{0x140001000, 5}}));
  EXPECT_EQ(read.CallersLocationInfo.Strings(0), "0000000140001000");
  EXPECT_EQ(read.CallersLocationInfo.Objects(0)->Proc, "Main");
}

TEST(ResultsValueStream64, DamageIsRefusedWithoutReadingPastTheData) {
  std::vector<uint8_t> good = Hex(kOneLocationValues64);
  // More pairs announced than there are bytes for.
  std::vector<uint8_t> manyPairs = good;
  // 0x7F announces 127 pairs, which at 8 + 4 bytes each need 1524 bytes. The listing has 117 bytes
  // and 55 are used up to and including this count, which leaves the 62 named in the message.
  manyPairs[54] = 0x7F;
  EXPECT_EQ(ErrorOf([&] { TRunResults().LoadFromString(AsString(manyPairs)); }),
            "TBinaryReader, read error: 127 items of 12 bytes do not fit in the 62 bytes left");
  // The version in the values and the number in the file's marker are counted separately: marker
  // 1.00 goes with version 0 and marker 2.00 with version 2. So 3 is refused here although the
  // marker 3.00 is a known one.
  for (uint8_t version : {1, 3}) {
    std::vector<uint8_t> otherVersion = good;
    otherVersion[1] = version;
    EXPECT_EQ(ErrorOf([&] { TRunResults().LoadFromString(AsString(otherVersion)); }),
              "TProfiler.ReadFromFiler : unknown archive version " + std::to_string(version));
  }
  for (size_t cut = 1; cut < good.size(); ++cut) {
    std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_THROW(TRunResults().LoadFromString(AsString(prefix)), EFilerException) << "cut at " << cut;
  }
}

// Samples, callers and caller locations above 4 GB (an executable at 0x140000000, a system
// DLL near the top of the user address space), and one just below, come back as they were.
TEST(ResultsFile64, AddressesAboveFourGigabytesRoundTrip) {
  auto run = OneLocationRun64();
  auto* dll = run->ProfilingInfo.Emplace<TProfilingInfo>();
  dll->HitCount = 7;
  dll->LocationInfo = {"ntdll.dll", "???", "???", "???", 0};
  // 0xFFFFFFF0 is the largest kind of address that still fits in 32 bits, and it would turn
  // negative if it were handled as a signed 32-bit number. The counts 3 and 4 add up to the
  // entry's 7 hits, and with the first entry's 5 they give the total of 12 set below.
  dll->Callers = {{0xFFFFFFF0, 3}, {0x7FFB12340010, 4}};
  run->CallersLocationInfo.Add("00000000FFFFFFF0", new TAddrLocationInfo{"a.exe", "U2", "Low", "U2.pas", 3});
  run->CallersLocationInfo.Add("00007FFB12340010", new TAddrLocationInfo{"kernel32.dll", "???", "???", "???", 0});
  // Sorting moves the key for FFFFFFF0, added second, in front of the one for 140001000. As the
  // keys are all 16 digits long, their order as text is also the order of the addresses.
  run->CallersLocationInfo.SetSorted(true);
  run->TotalProfilingSamples = 12;
  run->RawSamples.Add(0x7FFB12345678);
  run->CallerRawSamples.Add(0x140002000);

  TTempDir dir;
  std::string fileName = dir.File("run64.txr");
  run->SaveToFile(fileName);
  std::vector<uint8_t> bytes = FileBytes(fileName);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 36), kHeader64);

  auto loaded = CreateFromFile<TRunResults>(fileName);
  EXPECT_EQ(loaded->AddressWidth, TAddressWidth::Bits64);
  EXPECT_EQ(loaded->SaveToString(), run->SaveToString());
  EXPECT_EQ(loaded->RawSamples.Items(), (std::vector<int64_t>{0x7FFB12345678}));
  EXPECT_EQ(loaded->CallerRawSamples.Items(), (std::vector<int64_t>{0x140002000}));
  EXPECT_EQ(loaded->Infos(1)->Callers, (TSamplingStats{{0xFFFFFFF0, 3}, {0x7FFB12340010, 4}}));
  // The views find each caller's location by its 16 digits.
  TPrfInfoList callers;
  loaded->CallersView(callers, kNoFilter, kNoFilter, kNoFilter);
  // The three callers come from two entries and are named by unit and procedure, in the order of
  // those names, with the question marks before the letters. The DLL caller keeps its 4 samples
  // and U2.Low its 3, so neither location was attached to the wrong address.
  ASSERT_EQ(callers.Count(), 3);
  EXPECT_EQ(callers.Strings(0), "???.???");
  EXPECT_EQ(callers.Objects(0)->Samples, 4);
  EXPECT_EQ(callers.Strings(1), "U1.Main");
  EXPECT_EQ(callers.Strings(2), "U2.Low");
  EXPECT_EQ(callers.Objects(2)->Samples, 3);
}

// A failed program's end is kept after the values results have always had; any other end
// saves exactly the bytes of before, and files without it load as ended unknown.
TEST(ResultsFile, TheEndOfAFailedProgramIsKeptAndOthersSaveAsBefore) {
  const std::string before = OneLocationRun()->SaveToString();
  TProgramEnd clean, closed, exited7, crashed;
  clean.Kind = TProgramEnd::TKind::Exited;
  closed.Kind = TProgramEnd::TKind::ClosedByTarvix;
  exited7.Kind = TProgramEnd::TKind::Exited;
  exited7.ExitCode = 7;
  crashed.Kind = TProgramEnd::TKind::Crashed;
  crashed.ExitCode = 0xC0000005;
  crashed.ExceptionCode = 0xC0000005;
  crashed.ExceptionAddress = 0x00401234;
  crashed.ExceptionLocation = "U1.P line 10";
  for (const TProgramEnd& end : {clean, closed}) {
    auto run = OneLocationRun();
    // A normal exit with code 0 and a close by the profiler leave no trace in the bytes. After
    // loading, both are therefore indistinguishable from an unknown end.
    run->ProgramEnd = end;
    EXPECT_EQ(run->SaveToString(), before);
  }
  for (const TProgramEnd& end : {exited7, crashed}) {
    auto run = OneLocationRun();
    run->ProgramEnd = end;
    TTempDir dir;
    run->SaveToFile(dir.File("run.txr"));
    auto loaded = CreateFromFile<TRunResults>(dir.File("run.txr"));
    EXPECT_EQ(loaded->ProgramEnd, end);
    EXPECT_EQ(loaded->TotalProfilingSamples, 5);
    // Merged runs are no one program's.
    loaded->MergeResults(OneLocationRun());
    EXPECT_EQ(loaded->ProgramEnd, TProgramEnd());
  }
  TRunResults old;
  old.LoadFromString(before);
  EXPECT_EQ(old.ProgramEnd, TProgramEnd());
  // An end of a kind no version wrote is damage.
  auto run = OneLocationRun();
  run->ProgramEnd = exited7;
  std::string bytes = run->SaveToString();
  size_t at = bytes.find("exited");
  // Without this stop, a missing word would make the replace below throw out_of_range and hide the
  // real reason.
  ASSERT_NE(at, std::string::npos);
  // The new word has six letters like the old one, so the stored length stays right and the
  // unknown kind is the only thing left to object to.
  bytes.replace(at, 6, "lefted");
  TRunResults damaged;
  EXPECT_THROW(damaged.LoadFromString(bytes), EReadError);
}

TEST(ProgramEnd, DescribesEachEndInWords) {
  // One object is carried through all the steps, so values set earlier stay in it. This shows that
  // the kind decides which of them are used: the crash text leaves out the exit code, and the last
  // text leaves out the exception.
  TProgramEnd end;
  EXPECT_EQ(DescribeProgramEnd(end), "");
  end.Kind = TProgramEnd::TKind::Exited;
  EXPECT_EQ(DescribeProgramEnd(end), "The program ended with exit code 0.");
  end.ExitCode = 7;
  EXPECT_EQ(DescribeProgramEnd(end), "The program ended with exit code 7.");
  // A small code is written in decimal, as with 7 above, and a large status like this one in hex.
  end.ExitCode = 0xC0000409;
  EXPECT_EQ(DescribeProgramEnd(end), "The program ended with exit code 0xC0000409.");
  end.Kind = TProgramEnd::TKind::Crashed;
  end.ExceptionCode = 0xC00000FD;
  // An address above 32 bits is printed with 16 digits, while 0x401000 further down gets eight.
  end.ExceptionAddress = 0x140001234;
  end.ExceptionLocation = "Ending.Recurse line 9";
  EXPECT_EQ(DescribeProgramEnd(end),
            "The program crashed: exception 0xC00000FD (stack overflow) at 0x0000000140001234 in Ending.Recurse line 9.");
  // This code has no words of its own, so the part in brackets is dropped, and the empty location
  // drops the "in" part as well.
  end.ExceptionCode = 0xE0001234;
  end.ExceptionAddress = 0x401000;
  end.ExceptionLocation = "";
  EXPECT_EQ(DescribeProgramEnd(end), "The program crashed: exception 0xE0001234 at 0x00401000.");
  end.Kind = TProgramEnd::TKind::ClosedByTarvix;
  EXPECT_EQ(DescribeProgramEnd(end), "The program was closed by Tarvix.");
}

// The marker says which format a file is; a format this version does not know is named, and
// a file whose values are of the other width than its marker says is refused before any of
// it is loaded.
TEST(ResultsFile64, UnknownFormatsAndMismatchedWidthsAreRefused) {
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  // The damaged marker is still 36 characters long, so the body begins where it should. Its quote,
  // control character and backslash are shown as \x22, \x01 and \x5C, which keeps the quoted
  // marker in the message readable, while the plain 0 after them stays as it is.
  struct TCase {
    const char* Why;
    std::vector<uint8_t> Bytes;
    const char* Message;
  } cases[] = {
      {"a later format", ResultsFileOf("Tarvix Results Archive Format 4.00 -", Hex(kOneLocationValues)),
       "Unknown results file format \"Tarvix Results Archive Format 4.00 -\": this version reads \"Tarvix Results "
       "Archive Format 1.00 -\" (32-bit programs), \"Tarvix Results Archive Format 2.00 -\" (64-bit programs) and "
       "\"Tarvix Results Archive Format 3.00 -\" (with call stacks)"},
      {"a damaged marker", ResultsFileOf("Tarvix Results Archive Format \"\x01\\0 -", Hex(kOneLocationValues)),
       "Unknown results file format \"Tarvix Results Archive Format \\x22\\x01\\x5C0 -\": this version reads "
       "\"Tarvix Results Archive Format 1.00 -\" (32-bit programs), \"Tarvix Results Archive Format 2.00 -\" "
       "(64-bit programs) and \"Tarvix Results Archive Format 3.00 -\" (with call stacks)"},
      {"64-bit marker, 32-bit values", ResultsFileOf(kHeader64, Hex(kOneLocationValues)),
       "The results file is marked as results of a 64-bit program (\"Tarvix Results Archive Format 2.00 -\") but "
       "holds those of a 32-bit program"},
      {"32-bit marker, 64-bit values", ResultsFileOf(kHeader32, Hex(kOneLocationValues64)),
       "The results file is marked as results of a 32-bit program (\"Tarvix Results Archive Format 1.00 -\") but "
       "holds those of a 64-bit program"},
      {"64-bit marker, no values", ResultsFileOf(kHeader64, {}), "TBinaryReader, read error: the data ends inside a value"},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(fileName, c.Bytes);
    // The target is a 32-bit run holding 77, so a load that took over the width or the values of
    // the file before refusing it would be noticed below.
    auto run = OneLocationRun();
    run->TotalProfilingSamples = 77;
    EXPECT_EQ(ErrorOf([&] { run->LoadFromFile(fileName); }), c.Message) << c.Why;
    EXPECT_EQ(run->TotalProfilingSamples, 77) << c.Why;
    EXPECT_EQ(run->InfoCount(), 1) << c.Why;
    EXPECT_EQ(run->AddressWidth, TAddressWidth::Bits32) << c.Why;
  }
  // Both markers written by the files themselves load.
  WriteFileBytes(fileName, ResultsFileOf(kHeader64, Hex(kOneLocationValues64)));
  // With marker and values of the same width, a file put together by ResultsFileOf loads, so the
  // refusals above do not come from the way the test builds its files.
  EXPECT_EQ(CreateFromFile<TRunResults>(fileName)->Infos(0)->Callers, (TSamplingStats{{0x140001000, 5}}));
}

// An address above 4 GB among the results of a 32-bit program is a fault: saving says so
// rather than cutting it, and leaves no file.
TEST(ResultsFile64, AnAddressAbove4GBIsNotCutIntoTheFormOf32Bits) {
  auto run = OneLocationRun();
  // Only the caller is exchanged and the width stays 32-bit. Cut to four bytes, the address would
  // be stored as 0x40001000, a plausible but different place.
  run->Infos(0)->Callers = {{0x140001000, 5}};
  EXPECT_EQ(ErrorOf([&] { run->SaveToString(); }),
            "The address 0000000140001000 does not fit in the results of a 32-bit program");
  TTempDir dir;
  EXPECT_THROW(run->SaveToFile(dir.File("run.txr")), EWriteError);
  EXPECT_FALSE(FileExists(dir.File("run.txr")));
}

// -- results the views could not show ---------------------------------------------------------

// Results files whose body is intact but whose values contradict each other are refused as
// damaged, in either format, and the object loaded into keeps what it held. Fewer caller
// samples than an entry's (callers unknown) and a total a merge stopped at the largest count
// are what valid files hold, and load.
TEST(ResultsFile, InconsistentResultsAreRefusedAsDamaged) {
  // Damage gets the run and the address of its first caller, so the same case works for both
  // widths. Each case is built to break a single rule as far as possible, because the expected
  // text names just the first contradiction found.
  struct TCase {
    const char* Why;
    void (*Damage)(TRunResults& run, int64_t caller);
    // After "Damaged results file: "; "%s" stands for the address of the second caller, empty
    // when the file loads.
    const char* Message;
  } cases[] = {
      {"a caller without a location",
       [](TRunResults& run, int64_t caller) { run.Infos(0)->Callers = {{run.Infos(0)->Callers[0].Value, 3}, {caller + 0x10, 2}}; },
       "the caller at %s has no location"},
      {"a location keyed by too few digits",
       [](TRunResults& run, int64_t caller) {
         // Dropping the leading digit, a zero, gives 0401010 for the address 00401010. The number
         // is the same but the text is not, and the caller counts as having no location.
         run.CallersLocationInfo.Add(run.AddressKey(run.AddressOf(caller + 0x10)).substr(1), new TAddrLocationInfo);
         // The 5 samples are split into 3 and 2, so the callers still add up to their entry and
         // the missing location is all that is wrong.
         run.Infos(0)->Callers = {{run.Infos(0)->Callers[0].Value, 3}, {caller + 0x10, 2}};
       },
       "the caller at %s has no location"},
      {"a count above the total",
       [](TRunResults& run, int64_t) { run.Infos(0)->HitCount = 905; },
       "a count of 905 samples is above the total of 5"},
      {"entries adding up to more than the total",
       [](TRunResults& run, int64_t) {
         // Neither count, 5 or 3, is above the total of 5 by itself, so only adding them up to 8
         // shows the contradiction.
         run.ProfilingInfo.Emplace<TProfilingInfo>()->HitCount = 3;
       },
       "the entries count 8 samples, not the total of 5"},
      {"entries adding up to less than the total",
       [](TRunResults& run, int64_t) { run.TotalProfilingSamples = 7; },
       "the entries count 5 samples, not the total of 7"},
      {"a negative count",
       [](TRunResults& run, int64_t) {
         // With the 7 added below, the sum is again 5 and matches the total, so the negative count
         // has to be caught by itself and before the 7 is compared with the total. The callers are
         // cleared because their 5 samples would exceed this entry.
         run.Infos(0)->HitCount = -2;
         run.Infos(0)->Callers.clear();
         run.ProfilingInfo.Emplace<TProfilingInfo>()->HitCount = 7;
       },
       "a negative count of samples (-2)"},
      {"callers counting more than their entry",
       [](TRunResults& run, int64_t) { run.Infos(0)->Callers[0].Count = 6; },
       "the callers of an entry count 6 samples, more than the entry's 5"},
      {"callers counting fewer than their entry",
       [](TRunResults& run, int64_t) { run.Infos(0)->Callers[0].Count = 2; }, ""},
      {"a total a merge stopped at the largest count",
       [](TRunResults& run, int64_t) {
         // The entries now add up to INT32_MAX + 5, which no 32-bit count can hold. A total
         // standing at exactly INT32_MAX is accepted as having stopped there, so the sum may be
         // larger.
         run.ProfilingInfo.Emplace<TProfilingInfo>()->HitCount = INT32_MAX;
         run.TotalProfilingSamples = INT32_MAX;
       },
       ""},
  };
  TTempDir dir;
  std::string fileName = dir.File("run.txr");
  for (TAddressWidth width : {TAddressWidth::Bits32, TAddressWidth::Bits64}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Why) + ", " + AddressWidthName(width));
      auto run = width == TAddressWidth::Bits64 ? OneLocationRun64() : OneLocationRun();
      int64_t caller = run->Infos(0)->Callers[0].Value;
      c.Damage(*run, caller);
      // Saving does not object to contradictory counts or missing locations; they are refused on
      // loading.
      run->SaveToFile(fileName);

      // The target is 32-bit in both rounds, so in the 64-bit round a width taken over from a
      // refused file would show.
      auto loaded = OneLocationRun();
      loaded->TotalProfilingSamples = 77;
      std::string message = ErrorOf([&] { loaded->LoadFromFile(fileName); });
      if (!*c.Message) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(loaded->SaveToString(), run->SaveToString());
        continue;
      }
      // Formed with the width of the damaged run, giving 00401010 or 0000000140001010. It is
      // passed to Format in every refused case, though only the messages about a missing location
      // contain a place for it.
      std::string address = run->AddressKey(run->AddressOf(caller + 0x10));
      EXPECT_EQ(message, "Damaged results file: " + Format(c.Message, address.c_str()));
      EXPECT_EQ(loaded->TotalProfilingSamples, 77);
      EXPECT_EQ(loaded->InfoCount(), 1);
      EXPECT_EQ(loaded->AddressWidth, TAddressWidth::Bits32);
    }
  }
}

// A stored class without compression writes its header twice, then the values.
class THeaderedItem : public TLoadSaveAble {
  TARVIX_STORED_CLASS(THeaderedItem)

 public:
  std::string FileHeader() const override { return "HDR"; }
  // The name N goes to the writer and the reader alike, but the binary form checked below holds
  // just the value.
  void WriteToFiler(TVirtualWriter& writer) const override { writer.WriteInteger("N", N); }
  void ReadFromFiler(TVirtualReader& reader) override { N = reader.ReadInteger("N"); }
  int32_t N = 0;
};

TEST(StoredFile, UncompressedFileRepeatsItsHeader) {
  TTempDir dir;
  std::string fileName = dir.File("item.dat");
  THeaderedItem item;
  item.N = 300;
  item.SaveToFile(fileName);
  // 300 is 0x012C and too large for one byte, so it is stored with the tag 03 and two bytes,
  // lowest first: 2C 01. The value 1 in the next file needs only the tag 02 and one byte.
  EXPECT_EQ(FileBytes(fileName), Hex("'HDRHDR' 03 2C 01"));
  EXPECT_EQ(CreateFromFile<THeaderedItem>(fileName)->N, 300);
  // Only the last letter of the second header is changed, so the refusal shows that the repeated
  // copy is compared as well as the first.
  WriteFileBytes(fileName, Hex("'HDRHDX' 02 01"));
  EXPECT_EQ(ErrorOf([&] { THeaderedItem().LoadFromFile(fileName); }), "Invalid File IDHeader");
}

}  // namespace
