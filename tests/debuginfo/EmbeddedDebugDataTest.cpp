// Debug data inside executables: the "ZJDBG" resource, and the "JCLDEBUG" section that
// InsertJdbgSection appends without damaging the executable.
#include <gtest/gtest.h>

#include <cstring>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/MapScanner.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/PeImageEditing.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"
#include "ModuleInfoTestSupport.h"
#include "Td32Builder.h"

namespace {

// The certificate table entry of the builder's images: NT headers at 64, then the
// signature, the file header and 96 bytes of the optional header before its directories.
constexpr size_t kCertificateEntry = 64 + 4 + 20 + 96 + 4 * 8;

// The last count bytes. count must not exceed the size, or the range would start before the vector
// does.
std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, size_t count) {
  return {bytes.end() - static_cast<ptrdiff_t>(count), bytes.end()};
}

// Each test writes its own executable to exe_; only the MAP beside it is prepared here. Tests that
// need another MAP overwrite map_.
class EmbeddedDebugData : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.File("Demo.exe");
    map_ = dir_.File("Demo.map");
    WriteFileBytes(map_, AsBytes(kSmallMap));
  }
  TTempDir dir_;
  std::string exe_;
  std::string map_;
};

TEST_F(EmbeddedDebugData, ZjdbgResourceUnpacks) {
  std::vector<uint8_t> jdbg = JdbgWithoutChecksum(kSmallMap, "Demo");
  TPeBuilder pe;
  pe.Sections.push_back({".text", std::vector<uint8_t>(0x100, 0xC3)});
  // Another resource comes first, so the data has to be found by name and not by position.
  pe.Resources = {{"DVCLAL", {1, 2, 3}}, {"ZJDBG", ZjdbgOf(jdbg)}};
  WriteFileBytes(exe_, pe.Build());
  std::unique_ptr<TMemoryStream> data = LoadEmbeddedZJDBG(exe_);
  ASSERT_NE(data, nullptr);
  // The stream is handed over rewound, ready to be read from its start.
  EXPECT_EQ(data->Position(), 0);
  EXPECT_EQ(std::vector<uint8_t>(data->Bytes().begin(), data->Bytes().end()), jdbg);
  EXPECT_TRUE(HasEmbeddedZJDBG(exe_));

  // None without the resource, nor for a missing file.
  WriteFileBytes(exe_, PlainTestPe());
  EXPECT_EQ(LoadEmbeddedZJDBG(exe_), nullptr);
  EXPECT_FALSE(HasEmbeddedZJDBG(dir_.File("Gone.exe")));

  // A damaged container raises the decoder's error.
  pe.Resources = {{"ZJDBG", {0x01, 0x02}}};
  WriteFileBytes(exe_, pe.Build());
  EXPECT_THROW(LoadEmbeddedZJDBG(exe_), Exception);
}

TEST_F(EmbeddedDebugData, JdbgSectionResolvesLikeTheMap) {
  WriteFileBytes(exe_, PlainTestPe());
  std::string reason;
  ASSERT_TRUE(InsertJdbgSection(exe_, map_, &reason)) << reason;
  EXPECT_EQ(DebugInfoStatus(exe_), " Embedded JDBG information found.");

  // The file is parsed anew from disk, so the checks see what was really written.
  TPeImage image;
  image.SetFileName(exe_);
  const TPeSection* section = image.SectionByExactName("JCLDEBUG");
  ASSERT_NE(section, nullptr);
  // The PE flags for initialized data that can be read, without write or execute rights.
  EXPECT_EQ(section->Header.Characteristics, 0x40000040u);
  // The end of .text, 0x2100, rounds up to the next 0x1000 boundary, 0x3000.
  EXPECT_EQ(section->Header.VirtualAddress, 0x3000u);  // after .text [0x1000, 0x2100)
  // The data in the file fills whole 0x200-byte blocks.
  EXPECT_EQ(section->Header.SizeOfRawData % 0x200, 0u);
  // The image ends where the new section does, rounded up to whole pages. A VirtualSize of 0x1234
  // would count as 0x2000: (0x1234 + 0xFFF) / 0x1000 is 2.
  EXPECT_EQ(image.OptionalHeader().SizeOfImage,
            section->Header.VirtualAddress + (section->Header.VirtualSize + 0xFFF) / 0x1000 * 0x1000);

  std::unique_ptr<TMemoryStream> data = LoadEmbeddedJDBG(exe_);
  ASSERT_NE(data, nullptr);
  // The stream must hold exactly the generated JDBG data, so padding of the section in the file
  // may not show up in it.
  EXPECT_EQ(std::vector<uint8_t>(data->Bytes().begin(), data->Bytes().end()), JdbgWithoutChecksum(kSmallMap, "Demo"));
  TBinDebugScanner embedded(data->Bytes());
  TMapScanner mapScanner(AsBytes(kSmallMap));
  // Offsets inside the code of System, SysUtils and Main, the last one in the second code segment.
  // Only names and lines are compared; what the scanners store in d1 and d2 is not.
  for (uint32_t x : {0x05u, 0x12u, 0x52u, 0xA4u, 0x1004u}) {
    uint32_t d1, d2;
    EXPECT_EQ(embedded.UnitNameAt(x), mapScanner.UnitNameAt(x)) << x;
    EXPECT_EQ(embedded.ProcNameAt(x, d1), mapScanner.ProcNameAt(x, d2)) << x;
    EXPECT_EQ(embedded.LineNumberAt(x, d1), mapScanner.LineNumberAt(x, d2)) << x;
  }
}

TEST_F(EmbeddedDebugData, EmbeddingTwiceKeepsTheFirstSection) {
  WriteFileBytes(exe_, PlainTestPe());
  ASSERT_TRUE(InsertJdbgSection(exe_, map_));
  std::vector<uint8_t> once = ReadFileBytes(exe_);
  std::string other = kSmallMap;
  // A different MAP would give different section data, so the unchanged file below proves that the
  // second call wrote nothing, although it returns true.
  other.replace(other.find("SysUtils"), 8, "OtherOne");
  WriteFileBytes(map_, AsBytes(other));
  EXPECT_TRUE(InsertJdbgSection(exe_, map_));
  EXPECT_EQ(ReadFileBytes(exe_), once);
}

TEST_F(EmbeddedDebugData, AppendedDataIsKeptByteForByte) {
  // Data after the last section that a debug directory entry points at by file offset.
  TPeBuilder pe;
  pe.Sections.push_back({".text", std::vector<uint8_t>(0x300, 0xC3)});
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so data shifted by a
  // few bytes would not compare equal. The length 0x345 is no multiple of 0x200, so the appended
  // data does not end on a block boundary.
  for (int i = 0; i < 0x345; ++i) pe.Appended.push_back(static_cast<uint8_t>(i * 7));
  // The entry must exist before the first build: it takes up room in the image, and adding it
  // later could move the appended data.
  pe.DebugEntries = {TImageDebugDirectory{}};
  pe.DebugEntries[0].SizeOfData = 0x100;
  uint32_t overlayStart;
  {
    // A first build is only used to learn where the appended data starts. Filling in the pointer
    // afterwards changes a value and no sizes, so the second build has the same layout.
    TPeImage layout;
    std::vector<uint8_t> bytes = pe.Build();
    layout.LoadFromBytes(bytes);
    overlayStart = PeOverlayStart(layout);
  }
  pe.DebugEntries[0].PointerToRawData = overlayStart + 0x10;
  std::vector<uint8_t> original = pe.Build();
  WriteFileBytes(exe_, original);
  std::string reason;
  ASSERT_TRUE(InsertJdbgSection(exe_, map_, &reason)) << reason;

  std::vector<uint8_t> changed = ReadFileBytes(exe_);
  EXPECT_EQ(Tail(changed, pe.Appended.size()), pe.Appended);
  TPeImage image;
  image.LoadFromBytes(changed);
  ASSERT_EQ(image.DebugList().size(), 1u);
  uint32_t pointer = image.DebugList()[0].PointerToRawData;
  // The new section goes in front of the appended data, and the pointer has to move along. If the
  // file grew by 0x800 bytes, the pointer must grow by 0x800 too, to stay 0x10 bytes into that
  // data.
  EXPECT_EQ(pointer, changed.size() - pe.Appended.size() + 0x10);
  ASSERT_NE(image.SectionByExactName("JCLDEBUG"), nullptr);
  EXPECT_EQ(PeOverlayStart(image), changed.size() - pe.Appended.size());
  // The code is where it was.
  TPeImage before;
  before.LoadFromBytes(original);
  const TImageSectionHeader& text = before.Sections()[0].Header;
  // The old header's offset is applied to both files, so this fails if the code was moved as well
  // as if it was changed.
  EXPECT_TRUE(std::equal(original.begin() + text.PointerToRawData,
                         original.begin() + text.PointerToRawData + text.SizeOfRawData, changed.begin() + text.PointerToRawData));
}

// The same image as PE32 and as PE32+ takes the same section; in the headers only the
// section count, SizeOfInitializedData, SizeOfImage and the new section header change.
TEST_F(EmbeddedDebugData, Pe32AndPe64TakeTheSameSection) {
  // The section header from each pass, compared once both formats are done.
  std::vector<TImageSectionHeader> added;
  for (bool pe64 : {false, true}) {
    SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
    TPeBuilder pe = DelphiLikeImage();
    // Machine and header format are switched together, since a mismatch of the two is refused.
    pe.Machine = pe64 ? kImageFileMachineAmd64 : kImageFileMachineI386;
    pe.Pe64 = pe64;
    pe.Appended.assign(0x44, 0x7E);
    std::vector<uint8_t> original = pe.Build();
    WriteFileBytes(exe_, original);
    std::string reason;
    ASSERT_TRUE(InsertJdbgSection(exe_, map_, &reason)) << reason;
    std::vector<uint8_t> changed = ReadFileBytes(exe_);

    TPeImage before, after;
    before.LoadFromBytes(original);
    after.LoadFromBytes(changed);
    EXPECT_EQ(after.OptionalHeader().Magic, pe64 ? kImageNtOptionalHdr64Magic : kImageNtOptionalHdr32Magic);
    EXPECT_EQ(after.OptionalHeader().ImageBase, before.OptionalHeader().ImageBase);
    const TPeSection* section = after.SectionByExactName("JCLDEBUG");
    ASSERT_NE(section, nullptr);
    added.push_back(section->Header);
    // The JDBG data of kSmallMap fits into one page, so the image grows to one page past the
    // section's start.
    EXPECT_EQ(after.OptionalHeader().SizeOfImage, section->Header.VirtualAddress + 0x1000);
    // The field grows by the padded size in the file, not by the VirtualSize.
    EXPECT_EQ(after.OptionalHeader().SizeOfInitializedData,
              before.OptionalHeader().SizeOfInitializedData + section->Header.SizeOfRawData);
    EXPECT_EQ(Tail(changed, pe.Appended.size()), pe.Appended);

    // The file header lies directly in front of the optional header, so its start follows by
    // subtraction.
    const size_t fileHeader = after.OptionalHeaderOffset() - sizeof(TImageFileHeader);
    const size_t optional = after.OptionalHeaderOffset();
    // Section headers take 40 bytes each, and the new one follows the last existing one. With
    // three sections it would start 120 bytes into the table.
    const size_t newHeader = after.SectionTableOffset() + 40 * before.Sections().size();
    // Tells whether the header byte at this file offset may differ. The PE32 structure serves both
    // formats, because SizeOfInitializedData and SizeOfImage have the same offsets in a PE32+
    // optional header; the fields that are wider there do not shift them.
    auto expectedToChange = [&](size_t at) {
      auto in = [&](size_t start, size_t size) { return at >= start && at < start + size; };
      return in(fileHeader + offsetof(TImageFileHeader, NumberOfSections), 2) ||
             in(optional + offsetof(TImageOptionalHeader32, SizeOfInitializedData), 4) ||
             in(optional + offsetof(TImageOptionalHeader32, SizeOfImage), 4) || in(newHeader, 40);
    };
    for (size_t at = 0; at < before.OptionalHeader().SizeOfHeaders; ++at)
      if (!expectedToChange(at)) {
        // An assertion, so the first unexpected difference ends the test instead of being reported
        // for each byte after it.
        ASSERT_EQ(changed[at], original[at]) << "header byte " << at;
      }
    // Existing sections must keep both their contents and their place in the file.
    for (const TPeSection& s : before.Sections())
      EXPECT_TRUE(std::equal(original.begin() + s.Header.PointerToRawData,
                             original.begin() + s.Header.PointerToRawData + s.Header.SizeOfRawData,
                             changed.begin() + s.Header.PointerToRawData))
          << s.Name;
    std::unique_ptr<TMemoryStream> data = LoadEmbeddedJDBG(exe_);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data->Bytes().begin(), data->Bytes().end()), JdbgWithoutChecksum(kSmallMap, "Demo"));
  }
  ASSERT_EQ(added.size(), 2u);
  // Compares whole headers, and with them name, addresses, sizes, file offset and flags. This
  // works only because the builder lays out both formats with the same section positions.
  EXPECT_EQ(std::memcmp(&added[0], &added[1], sizeof(TImageSectionHeader)), 0);
}

TEST_F(EmbeddedDebugData, RefusesWhatItCannotDoSafely) {
  // An executable that must be refused, and the exact reason expected for it.
  struct TCase {
    const char* what;
    std::vector<uint8_t> exe;  // empty: no file
    const char* reason;
  };
  // The headers before the section table take 64 + 4 + 20 + 224 = 312 bytes, and five section
  // headers of 40 bytes bring that to 512, which is 0x200. A sixth would reach into the first
  // section's data.
  TPeBuilder full;  // five section headers fill the first 0x200 bytes
  for (const char* name : {".text", ".itext", ".data", ".idata", ".reloc"})
    full.Sections.push_back({name, std::vector<uint8_t>(0x100, 0xC3)});
  TPeBuilder signedPe;
  signedPe.Sections.push_back({".text", std::vector<uint8_t>(0x100, 0xC3)});
  signedPe.Appended.assign(0x80, 0x5A);
  std::vector<uint8_t> signedBytes = signedPe.Build();
  // The certificate entry holds a file offset, unlike the other data directories, which hold image
  // addresses. It points at the 0x80 appended bytes, and the next field gives their size.
  PutLe32(&signedBytes[kCertificateEntry], static_cast<uint32_t>(signedBytes.size() - 0x80));
  PutLe32(&signedBytes[kCertificateEntry + 4], 0x80);
  TPeBuilder amd64;
  amd64.Sections.push_back({".text", std::vector<uint8_t>(0x100, 0xC3)});
  // Only the machine is changed. The optional header stays that of PE32, and the two no longer
  // agree.
  amd64.Machine = 0x8664;
  // The same refusals for PE32+, whose optional header is 16 bytes longer.
  TPeBuilder full64;  // 17 section headers end at 1008 of the first 0x400 bytes
  full64.Machine = kImageFileMachineAmd64;
  full64.Pe64 = true;
  // The section table starts at 64 + 4 + 20 + 240 = 328, and 17 headers of 40 bytes end at 1008.
  // Another would end at 1048, past the 1024 bytes available.
  for (int i = 0; i < 17; ++i) full64.Sections.push_back({".s" + std::to_string(i), std::vector<uint8_t>(0x10, 0xC3)});
  // Copied from the builder, not from signedBytes, so the certificate entry has to be filled in
  // again for this image.
  TPeBuilder signed64 = signedPe;
  signed64.Machine = kImageFileMachineAmd64;
  signed64.Pe64 = true;
  std::vector<uint8_t> signed64Bytes = signed64.Build();
  // The data directories start 16 bytes later than in PE32, which moves the entry from 216 to 232.
  PutLe32(&signed64Bytes[kCertificateEntry + 16], static_cast<uint32_t>(signed64Bytes.size() - 0x80));
  PutLe32(&signed64Bytes[kCertificateEntry + 16 + 4], 0x80);
  // The opposite mismatch to the one above. Here the message speaks of a 64-bit image, so the
  // expected machine follows from the optional header's format.
  TPeBuilder i386With64Header = amd64;
  i386With64Header.Machine = kImageFileMachineI386;
  i386With64Header.Pe64 = true;
  const TCase cases[] = {
      {"no room for a header", full.Build(), "No room for another section header before the first section's data"},
      {"signed", signedBytes, "The executable is signed: adding a section would void its signature"},
      {"not i386", amd64.Build(), "Not a 32-bit PE image"},
      {"not a PE file", std::vector<uint8_t>(300, 'x'), "This is not a PE format"},
      {"PE32+ without room for a header", full64.Build(),
       "No room for another section header before the first section's data"},
      {"signed PE32+", signed64Bytes, "The executable is signed: adding a section would void its signature"},
      {"PE32+ header on an i386 machine", i386With64Header.Build(), "Not a 64-bit PE image"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(exe_, c.exe);
    std::string reason;
    EXPECT_FALSE(InsertJdbgSection(exe_, map_, &reason));
    EXPECT_EQ(reason, c.reason);
    // Refusing also means not having written anything, not even part of a change.
    EXPECT_EQ(ReadFileBytes(exe_), c.exe);
  }
  WriteFileBytes(exe_, PlainTestPe());
  // A missing MAP is refused as well, before the executable is touched. The reason argument may be
  // left out.
  EXPECT_FALSE(InsertJdbgSection(exe_, dir_.File("Gone.map")));
  EXPECT_EQ(ReadFileBytes(exe_), PlainTestPe());
  EXPECT_FALSE(InsertJdbgSection(dir_.File("Gone.exe"), map_));
}

TEST_F(EmbeddedDebugData, EmbedZjdbgNeedsTheResourceFunctionsOfWindows) {
#ifndef _WIN32
  WriteFileBytes(exe_, PlainTestPe());
  // The container is in place and valid, so the refusal comes from the platform and not from a
  // missing file.
  WriteFileBytes(dir_.File("Demo.zjdbg"), ZjdbgOf(JdbgWithoutChecksum(kSmallMap, "Demo")));
  std::string reason;
  EXPECT_FALSE(EmbedZJDBG(exe_, &reason));
  EXPECT_EQ(reason, "Embedding a ZJDBG resource needs Windows: not available on this platform");
  EXPECT_EQ(ReadFileBytes(exe_), PlainTestPe());
#else
  GTEST_SKIP() << "the Windows build tests EmbedZJDBG itself";
#endif
}

// The 64-bit XE2 package leaves room for another section header. The Delphi 10.2 program
// does not (its 12 headers end 24 bytes before the first section's data): it is refused and
// left as it was.
TEST_F(EmbeddedDebugData, RealPe64ExecutablesTakeTheSectionOfTheirMap) {
  REQUIRE_REAL_FIXTURES();
  struct TCase {
    const char* exe;
    const char* map;
    const char* reason;  // empty: the section is added
  };
  const TCase cases[] = {
      {"delphi-xe2-win64-package/dbxoodbc160.bpl", "delphi-xe2-win64-package/dbxoodbc160.map", ""},
      {"delphi-tokyo-win64-console/hello.exe", "delphi-tokyo-win64-console/hello.map",
       "No room for another section header before the first section's data"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::string mapFile = RealFixturesDir() + c.map;
    const std::vector<uint8_t> original = ReadFileBytes(RealFixturesDir() + c.exe);
    WriteFileBytes(exe_, original);
    std::string reason;
    // An empty reason has the terminating zero as its first character, and stands for success.
    EXPECT_EQ(InsertJdbgSection(exe_, mapFile, &reason), *c.reason == 0);
    EXPECT_EQ(reason, c.reason);
    std::vector<uint8_t> changed = ReadFileBytes(exe_);
    if (*c.reason != 0) {
      // The remaining checks need the added section, so a refused program is done after this
      // comparison.
      EXPECT_TRUE(changed == original);
      continue;
    }

    TPeBorTD32Image before, after;
    before.LoadFromBytes(original);
    after.LoadFromBytes(changed);
    EXPECT_EQ(after.Target(), TPeTarget::Amd64);
    EXPECT_EQ(after.OptionalHeader().Magic, kImageNtOptionalHdr64Magic);
    EXPECT_EQ(after.OptionalHeader().ImageBase, before.OptionalHeader().ImageBase);
    // Exactly one section more, and the checks below rely on it being the last, so that equal
    // indexes mean equal sections.
    ASSERT_EQ(after.Sections().size(), before.Sections().size() + 1);
    EXPECT_EQ(after.Sections().back().Name, "JCLDEBUG");
    EXPECT_EQ(after.OptionalHeader().SizeOfImage,
              after.Sections().back().Header.VirtualAddress + (after.Sections().back().Header.VirtualSize + 0xFFF) / 0x1000 * 0x1000);
    // Each old header must be unchanged byte for byte, and the data it describes must still lie at
    // the same file offset.
    for (size_t i = 0; i < before.Sections().size(); ++i) {
      const TImageSectionHeader& h = before.Sections()[i].Header;
      EXPECT_EQ(std::memcmp(&after.Sections()[i].Header, &h, sizeof h), 0) << before.Sections()[i].Name;
      EXPECT_TRUE(std::equal(original.begin() + h.PointerToRawData,
                             original.begin() + h.PointerToRawData + h.SizeOfRawData, changed.begin() + h.PointerToRawData))
          << before.Sections()[i].Name;
    }

    // Generates the data straight from the same MAP, so the section is held to the generator's
    // exact output and not just to equal lookups.
    TBinDebugGenerator generator(mapFile);
    std::unique_ptr<TMemoryStream> data = LoadEmbeddedJDBG(exe_);
    ASSERT_NE(data, nullptr);
    auto expected = generator.DataStream().Bytes();
    EXPECT_TRUE(std::equal(data->Bytes().begin(), data->Bytes().end(), expected.begin(), expected.end()));
    EXPECT_EQ(DebugInfoStatus(exe_), " Embedded JDBG information found.");
  }
}

TEST_F(EmbeddedDebugData, RealExecutablesKeepTheirOwnDebugData) {
  REQUIRE_REAL_FIXTURES();
  // TD32 inside the image still serves after a section was added.
  WriteFileBytes(exe_, ReadFileBytes(RealFixturesDir() + "delphi-td32-console/Project1.exe"));
  TAddrLocationInfo before, after;
  // The temporary object is gone at the end of the statement, before the executable is rewritten.
  TDebugInfo(exe_).Locate(0x20958, before);
  std::string reason;
  // This is the small test MAP and not the program's own, so an answer taken from the new section
  // would differ from the one recorded before.
  ASSERT_TRUE(InsertJdbgSection(exe_, map_, &reason)) << reason;
  TDebugInfo changed(exe_);
  EXPECT_TRUE(changed.UsesTD32());
  changed.Locate(0x20958, after);
  EXPECT_EQ(after, before);
  // Shows that the section really is there and was passed over in favour of TD32.
  EXPECT_TRUE(HasEmbeddedJDBG(exe_));

  // A Delphi 7 program with its own MAP: the section resolves like that MAP.
  std::string vcl = dir_.File("Project1.exe");
  std::string vclMap = dir_.File("Project1.map");
  WriteFileBytes(vcl, ReadFileBytes(RealFixturesDir() + "delphi7-vcl-app/Project1.exe"));
  WriteFileBytes(vclMap, ReadFileBytes(RealFixturesDir() + "delphi7-vcl-app/Project1.map"));
  ASSERT_TRUE(InsertJdbgSection(vcl, vclMap, &reason)) << reason;
  // With the copied MAP removed, the status can only come from the section. The scanner below
  // reads the fixture's original instead.
  RemoveFile(vclMap);
  EXPECT_EQ(DebugInfoStatus(vcl), " Embedded JDBG information found.");
  std::unique_ptr<TMemoryStream> data = LoadEmbeddedJDBG(vcl);
  ASSERT_NE(data, nullptr);
  TBinDebugScanner embedded(data->Bytes());
  TMapScanner map(RealFixturesDir() + "delphi7-vcl-app/Project1.map");
  // The odd step spreads 113 samples over the first 0x80000 bytes, landing inside, between and
  // outside units, and both readers must agree at each of them.
  for (uint32_t x = 0; x < 0x80000; x += 0x1234) {
    uint32_t d1, d2;
    EXPECT_EQ(embedded.UnitNameAt(x), map.UnitNameAt(x)) << x;
    EXPECT_EQ(embedded.LineNumberAt(x, d1), map.LineNumberAt(x, d2)) << x;
  }
}

}  // namespace
