// TPeImage, TPeBorImage and TPeBorTD32Image over small images built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "debuginfo/PeImage.h"
#include "debuginfo/Td32Reader.h"
#include "Td32Builder.h"
#include "TestSupport.h"

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete before a
// test opens it.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A minimal TD32 block: one module with one code segment.
std::vector<uint8_t> SmallTd32(const std::string& unit = "Main") {
  // The segment starts at offset 0x10 of section 1, the address at which unitOf below asks for the
  // unit's name.
  TTd32Builder td32;
  td32.Modules.push_back({unit, {{1, 1, 0x10, 0x20}}, {}, {}, {}});
  return td32.Build();
}

// Returns the builder, not the bytes, so a test can still spoil one condition before calling
// Build: the Borland resources, the single debug entry, its type or the data itself.
TPeBuilder BorlandImageWithTd32(const std::vector<uint8_t>& td32) {
  TPeBuilder pe = DelphiLikeImage();
  pe.Borland();
  pe.DebugEntries.push_back({});
  pe.DebugData = td32;
  return pe;
}

}  // namespace

TEST(PeImage, HeadersSectionsAndAddresses) {
  std::vector<uint8_t> bytes = DelphiLikeImage().Build();
  TPeImage image;
  image.LoadFromBytes(bytes);
  ASSERT_EQ(image.Status(), TPeImageStatus::Ok);
  EXPECT_EQ(image.Target(), TPeTarget::I386);
  ASSERT_EQ(image.Sections().size(), 3u);
  EXPECT_EQ(image.FileHeader().NumberOfSections, 3);
  EXPECT_EQ(image.OptionalHeader().SectionAlignment, 0x1000u);
  EXPECT_EQ(image.OptionalHeader().FileAlignment, 0x200u);
  // The builder puts the PE signature straight after the 64-byte DOS header. With 4 bytes of
  // signature and 20 of file header, the optional header starts at 88.
  EXPECT_EQ(image.OptionalHeaderOffset(), 64u + 4 + 20);
  // A PE32 optional header with its 16 data directories takes 224 bytes, which puts the section
  // table at 312.
  EXPECT_EQ(image.SectionTableOffset(), image.OptionalHeaderOffset() + 224);
  // Lookup by name ignores letter case; the exact lookup does not.
  ASSERT_NE(image.SectionByName(".ITEXT"), nullptr);
  EXPECT_EQ(image.SectionByName(".ITEXT")->Header.VirtualAddress, 0x21000u);
  EXPECT_EQ(image.SectionByExactName(".ITEXT"), nullptr);
  EXPECT_NE(image.SectionByExactName(".itext"), nullptr);
  EXPECT_EQ(image.SectionByName(".reloc"), nullptr);

  const TImageSectionHeader& itext = image.SectionByName(".itext")->Header;
  EXPECT_EQ(image.RvaToFileOffset(0x21010), itext.PointerToRawData + 0x10);
  // Past the raw data (virtual size only), before the first section, past all sections.
  EXPECT_FALSE(image.RvaToFileOffset(0x1000 + 0x200).has_value());
  EXPECT_FALSE(image.RvaToFileOffset(0x10).has_value());
  EXPECT_FALSE(image.RvaToFileOffset(0x7FFFFFFF).has_value());
  // The request covers exactly the section's 0x200 raw bytes; one byte further on, the next line
  // gets nothing rather than a shortened span.
  EXPECT_EQ(image.RvaToBytes(0x21000, 0x200).size(), 0x200u);
  EXPECT_TRUE(image.RvaToBytes(0x21001, 0x200).empty());  // would run past the raw data
  EXPECT_TRUE(image.DebugList().empty());
  EXPECT_TRUE(image.ResourceList().Items().empty());
}

TEST(PeImage, Pe64HeaderIsRead) {
  TPeBuilder pe = DelphiLikeImage();
  pe.Machine = kImageFileMachineAmd64;
  pe.Pe64 = true;
  pe.Borland();
  std::vector<uint8_t> bytes = pe.Build();
  TPeBorImage image;
  image.LoadFromBytes(bytes);
  EXPECT_EQ(image.Target(), TPeTarget::Amd64);
  // This base does not fit in 32 bits, so it comes out right only if the wider PE32+ field is
  // read.
  EXPECT_EQ(image.OptionalHeader().ImageBase, 0x140000000ull);
  // The fourth section is the one that holds the resources added by Borland().
  EXPECT_EQ(image.Sections().size(), 4u);
  EXPECT_TRUE(image.IsBorlandImage());
}

TEST(PeImage, OpeningErrors) {
  std::vector<uint8_t> good = DelphiLikeImage().Build();
  // Works on a fresh copy each time, so a case carries only its own damage. The patch must fit
  // inside the image, as nothing here checks its bounds.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    TPeImageStatus status;
    const char* message;
  };
  // The patched offsets follow from the header at 64: 60 holds e_lfanew, 68 the machine, 70 the
  // section count and 88 the optional header's magic. Values are little-endian, so F0 FF FF 7F is
  // 0x7FFFFFF0. A count of 0xFFFF sections at 40 bytes each needs over 2.6 MB, far more than the
  // file has. Cutting at 200 bytes ends the file inside the optional header, which runs from 88 to
  // 312.
  const TCase cases[] = {
      {"empty", {}, TPeImageStatus::NotPe, "This is not a PE format"},
      {"no MZ", patched(0, {'X', 'Y'}), TPeImageStatus::NotPe, "This is not a PE format"},
      {"e_lfanew past the end", patched(60, {0xF0, 0xFF, 0xFF, 0x7F}), TPeImageStatus::NotPe, "This is not a PE format"},
      {"no PE signature", patched(64, {'N', 'E'}), TPeImageStatus::NotPe, "This is not a PE format"},
      {"unknown optional header", patched(88, {0x07, 0x01}), TPeImageStatus::NotPe, "This is not a PE format"},
      {"section table past the end", patched(70, {0xFF, 0xFF}), TPeImageStatus::NotPe, "This is not a PE format"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 200), TPeImageStatus::NotPe, "This is not a PE format"},
      {"ARM machine", patched(68, {0xC0, 0x01}), TPeImageStatus::UnknownTarget, "Unknown PE target"},
  };
  for (const TCase& c : cases) {
    // By default a failed load throws. The image built with false below takes the same bytes
    // without throwing and reports the failure through Status alone, with no sections kept.
    TPeImage raising;
    try {
      raising.LoadFromBytes(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EPeImageError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
    TPeImage quiet(false);
    quiet.LoadFromBytes(c.bytes);
    EXPECT_EQ(quiet.Status(), c.status) << c.what;
    EXPECT_TRUE(quiet.Sections().empty()) << c.what;
  }
}

TEST(PeImage, OpeningFiles) {
  TTempDir dir;
  TPeImage image;
  std::string missing = dir.File("missing.exe");
  try {
    image.SetFileName(missing);
    ADD_FAILURE() << "no error";
  } catch (const EPeImageError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\"");
  }
  TPeImage quiet(false);
  quiet.SetFileName(missing);
  EXPECT_EQ(quiet.Status(), TPeImageStatus::FileNotFound);

  WriteFile(dir.File("empty.exe"), {});
  EXPECT_THROW(image.SetFileName(dir.File("empty.exe")), EPeImageError);

  WriteFile(dir.File("good.exe"), DelphiLikeImage().Build());
  // The same object has failed twice by now, so this also shows that an earlier error does not
  // block a later load.
  image.SetFileName(dir.File("good.exe"));
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.FileName(), dir.File("good.exe"));
  image.SetFileName("");
  EXPECT_EQ(image.Status(), TPeImageStatus::NotLoaded);
  EXPECT_TRUE(image.Bytes().empty());
}

TEST(PeImage, ResourcesAndTheBorlandTest) {
  struct TCase {
    std::vector<std::string> names;
    bool borland;
  };
  // DVCLAL alone is enough. Otherwise PACKAGEINFO and PACKAGEOPTIONS must both be present; either
  // one without the other does not count.
  const TCase cases[] = {
      {{"DVCLAL"}, true},
      {{"dvclal"}, true},  // resource names compare without letter case
      {{"PACKAGEINFO", "PACKAGEOPTIONS"}, true},
      {{"PACKAGEINFO"}, false},
      {{"PACKAGEOPTIONS", "ZJDBG"}, false},
      {{}, false},
  };
  for (const TCase& c : cases) {
    TPeBuilder pe = DelphiLikeImage();
    // The last byte is the length of the name, so PACKAGEINFO ends in 11 and PACKAGEOPTIONS in 14.
    // Returning the wrong resource's data would therefore be noticed.
    for (const std::string& name : c.names) pe.Resources.push_back({name, {1, 2, 3, uint8_t(name.size())}});
    std::vector<uint8_t> bytes = pe.Build();
    TPeBorImage image;
    image.LoadFromBytes(bytes);
    EXPECT_EQ(image.IsBorlandImage(), c.borland) << ::testing::PrintToString(c.names);
    EXPECT_EQ(image.ResourceList().Items().size(), c.names.size());
    for (const std::string& name : c.names) {
      auto found = image.FindResource(kRtRcData, name);
      ASSERT_TRUE(found.has_value()) << name;
      EXPECT_EQ(std::vector<uint8_t>(found->begin(), found->end()),
                (std::vector<uint8_t>{1, 2, 3, uint8_t(name.size())}));
    }
    EXPECT_FALSE(image.FindResource(kRtRcData, "MISSING").has_value());
    EXPECT_FALSE(image.FindResource(3, "DVCLAL").has_value());  // another type
  }
}

TEST(PeImage, DebugDirectoryRules) {
  // Borland: ".debug" starts at the directory, whose size field counts entries.
  TPeBuilder borland = DelphiLikeImage();
  // Type is the fifth field. For these two entries the directory's size field holds 2, which would
  // be less than one entry if it were read as bytes.
  borland.DebugEntries = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 0, 0, 0}};
  std::vector<uint8_t> bytes = borland.Build();
  TPeImage image;
  image.LoadFromBytes(bytes);
  ASSERT_EQ(image.DebugList().size(), 2u);
  EXPECT_EQ(image.DebugList()[1].Type, 2u);

  // Other linkers: in ".rdata", the size field holds bytes.
  TPeBuilder other = DelphiLikeImage();
  other.BorlandDebugDirectory = false;
  // Three entries of 28 bytes make a size field of 84, which must be divided by 28 and not taken
  // as a count.
  other.DebugEntries = {{0, 0, 0, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 0, 4, 0, 0, 0}};
  bytes = other.Build();
  image.LoadFromBytes(bytes);
  // The image still held two entries from the previous load; exactly three means the list was
  // replaced, not extended.
  ASSERT_EQ(image.DebugList().size(), 3u);
  EXPECT_EQ(image.DebugList()[2].Type, 4u);

  // A count far larger than the file holds stops at the file's end.
  std::vector<uint8_t> huge = borland.Build();
  TPeImage probe;
  probe.LoadFromBytes(huge);
  // In a PE32 optional header the data directories start at byte 96 and take 8 bytes each, an
  // address followed by a size. The final 4 skips the address.
  uint32_t sizeField = probe.OptionalHeaderOffset() + 96 + 8 * kImageDirectoryEntryDebug + 4;
  // Setting the three low bytes raises the count from 2 to 0xFFFFFF, nearly 17 million entries.
  huge[sizeField] = 0xFF, huge[sizeField + 1] = 0xFF, huge[sizeField + 2] = 0xFF;
  image.LoadFromBytes(huge);
  EXPECT_LE(image.DebugList().size() * 28, huge.size());
}

TEST(PeImage, DamagedResourceTreeStaysInside) {
  TPeBuilder pe = DelphiLikeImage();
  pe.Resources = {{"DVCLAL", {9}}, {"ZJDBG", {8}}};
  std::vector<uint8_t> good = pe.Build();
  TPeImage probe;
  probe.LoadFromBytes(good);
  // The header is copied by value. The probe serves only to find where the resource tree lies in
  // the file.
  const TImageSectionHeader rsrc = probe.SectionByName(".rsrc")->Header;
  // Every byte of the tree set to 0xFF in turn (offsets, counts, names out of range), and
  // a subdirectory pointing back at the root.
  for (uint32_t i = 0; i < 0x80; ++i) {
    std::vector<uint8_t> bytes = good;
    bytes[rsrc.PointerToRawData + i] = 0xFF;
    TPeBorImage image;
    image.LoadFromBytes(bytes);
    // The bytes handed out may be fewer than the size the damaged tree claims, but not more.
    for (const TPeResource& r : image.ResourceList().Items()) EXPECT_LE(r.Bytes.size(), r.Size);
  }
  std::vector<uint8_t> loop = good;
  // A directory header takes 16 bytes and an entry's second half starts 4 bytes in. Only the low
  // byte of that offset is cleared; the high bit that marks a subdirectory sits in the last byte
  // and stays set.
  loop[rsrc.PointerToRawData + 16 + 4] = 0;  // the type entry's subdirectory is the root
  TPeBorImage image;
  image.LoadFromBytes(loop);
  EXPECT_TRUE(image.ResourceList().Items().empty());
}

TEST(PeImage, OverlappingResourceDirectoriesCannotMultiply) {
  // 2000 name entries point at 2000 overlapping language directories whose entries are each
  // other's leaves: about two million leaves without a bound, all from 32 KB of tree.
  TPeBuilder pe = DelphiLikeImage();
  // The payload is there to make the section large enough: the tree written over it takes 32040
  // bytes.
  pe.Resources = {{"X", std::vector<uint8_t>(40000, 0)}};
  std::vector<uint8_t> bytes = pe.Build();
  TPeImage probe;
  probe.LoadFromBytes(bytes);
  // The names start at 40, after the root header (16), its one entry (8) and the type's header
  // (16). The 2000 name entries take 16000 bytes, so the leaves start at 16040 and end at 32040.
  // The target 0x4000, or 16384, lies among the leaves themselves.
  const uint32_t k = 2000, names = 40, leaves = names + 8 * k, leafTarget = 0x4000;
  std::vector<uint8_t> tree(leaves + 8 * k, 0);
  auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&tree[at], &v, 4); };
  // Byte 14 of a directory header is the low byte of its count of numbered entries. The high bit
  // of an offset marks a subdirectory, here the one at 24.
  tree[14] = 1, put32(16, kRtRcData), put32(20, 0x80000000u | 24);  // root: one type
  tree[38] = uint8_t(k), tree[39] = uint8_t(k >> 8);                 // the type's k names
  for (uint32_t i = 0; i < k; ++i) put32(names + 8 * i, i), put32(names + 8 * i + 4, 0x80000000u | (leaves + 8 * i));
  // Directories begin every 8 bytes although a header takes 16, so each header consists of two
  // leaf entries. The count of named entries at its byte 12 is then the low half of the next
  // entry's target, 0x4000, and each directory claims 16384 entries. The end of the tree leaves
  // about 1000 on average, times 2000 directories.
  for (uint32_t i = 0; i < k; ++i) put32(leaves + 8 * i, 0), put32(leaves + 8 * i + 4, leafTarget);
  std::copy(tree.begin(), tree.end(), bytes.begin() + probe.SectionByName(".rsrc")->Header.PointerToRawData);
  TPeImage image;
  image.LoadFromBytes(bytes);
  EXPECT_GT(image.ResourceList().Items().size(), 0u);
  // Allows one item for each 8 bytes, the size of a directory entry: 5120 items in 40960 bytes.
  EXPECT_LE(image.ResourceList().Items().size(), 40960u / 8);
}

TEST(PeBorTD32Image, FindsTd32InTheImageOrBesideIt) {
  TTempDir dir;
  std::vector<uint8_t> inImage = SmallTd32("InImage");
  std::vector<uint8_t> inTds = SmallTd32("InTds");
  auto unitOf = [](const TPeBorTD32Image& image) {
    return image.IsTD32DebugPresent() ? image.TD32Scanner()->UnitNameAt(0x10) : std::string("none");
  };
  // Overwrites the eighth byte from the end. The table expects such data to be passed over as if
  // the image had none.
  auto damaged = [](std::vector<uint8_t> b) { b[b.size() - 8] = 'X'; return b; };
  struct TCase {
    const char* what;
    TPeBuilder pe;
    bool withTds;
    std::string unit;
  };
  TPeBuilder twoEntries = BorlandImageWithTd32(inImage);
  twoEntries.DebugEntries.push_back({});
  TPeBuilder otherType = BorlandImageWithTd32(inImage);
  otherType.DebugEntries[0].Type = 2;
  TPeBuilder notBorland = BorlandImageWithTd32(inImage);
  notBorland.Resources.clear();
  // Data in the image wins over the .tds file, but only in a Borland image with a single debug
  // entry whose type was left at its default and with intact data. If one of these fails, the .tds
  // file answers, and without it there is no TD32 data.
  const TCase cases[] = {
      {"in the image, .tds beside", BorlandImageWithTd32(inImage), true, "InImage"},
      {"in the image only", BorlandImageWithTd32(inImage), false, "InImage"},
      {"two debug entries", twoEntries, true, "InTds"},
      {"entry of type 2", otherType, true, "InTds"},
      {"not a Borland image", notBorland, true, "InTds"},
      {"damaged in the image", BorlandImageWithTd32(damaged(inImage)), true, "InTds"},
      {"damaged in the image, no .tds", BorlandImageWithTd32(damaged(inImage)), false, "none"},
      {"no debug directory", DelphiLikeImage().Borland(), false, "none"},
  };
  for (const TCase& c : cases) {
    // The description becomes the file name. It must be valid as one and differ between cases, or
    // a case could pick up the .TDS file that another left in the same folder.
    std::string exe = dir.File(std::string(c.what) + ".exe");
    WriteFile(exe, c.pe.Build());
    // The extension's letter case does not matter.
    if (c.withTds) WriteFile(dir.File(std::string(c.what) + ".TDS"), inTds);
    TPeBorTD32Image image;
    image.SetFileName(exe);
    EXPECT_EQ(unitOf(image), c.unit) << c.what;
    EXPECT_EQ(image.TD32FromTds(), c.unit == "InTds") << c.what;

    // The same from bytes, with the ".tds" given as bytes.
    std::vector<uint8_t> bytes = c.pe.Build();
    TPeBorTD32Image fromBytes;
    // The .tds bytes are handed over before the image is loaded, and the load must not discard
    // them.
    if (c.withTds) fromBytes.SetTdsBytes(inTds);
    fromBytes.LoadFromBytes(bytes);
    EXPECT_EQ(unitOf(fromBytes), c.unit) << c.what << " (bytes)";
  }
}

TEST(PeBorTD32Image, UnresolvableDebugDataMeansNone) {
  // AddressOfRawData outside every section, and data running past the file's end.
  for (uint32_t rva : {0x7FFF0000u, 0u}) {
    TPeBuilder pe = BorlandImageWithTd32({});
    // The sixth field claims 0x100 bytes of data and the seventh gives the address where they are
    // said to lie.
    pe.DebugEntries[0] = {0, 0, 0, 0, 0, 0x100, rva, 0};
    std::vector<uint8_t> bytes = pe.Build();
    TPeBorTD32Image image;
    image.LoadFromBytes(bytes);
    EXPECT_FALSE(image.IsTD32DebugPresent()) << rva;
    EXPECT_TRUE(image.TD32DataInImage().empty()) << rva;
  }
  TPeBuilder pe = BorlandImageWithTd32(SmallTd32());
  std::vector<uint8_t> bytes = pe.Build();
  TPeBorTD32Image probe;
  probe.LoadFromBytes(bytes);
  // Proves that the image is readable before the patch, so the failure at the end can come only
  // from the changed size.
  ASSERT_TRUE(probe.IsTD32DebugPresent());
  size_t dirAt = probe.SectionByName(".debug")->Header.PointerToRawData;
  // SizeOfData is at byte 16 of the entry, and the .debug section begins with that entry. The new
  // size is at least 0xFFFFFF, and data that does not fit in the file is refused whole, not
  // shortened.
  bytes[dirAt + 16] = 0xFF, bytes[dirAt + 17] = 0xFF, bytes[dirAt + 18] = 0xFF;  // SizeOfData
  TPeBorTD32Image image;
  image.LoadFromBytes(bytes);
  EXPECT_FALSE(image.IsTD32DebugPresent());
}

TEST(PeBorTD32Image, SegmentsArePlacedThroughTheImageSections) {
  TTd32Builder td32;
  // The first number of a segment selects the image section and the third is the offset within it.
  td32.Modules.push_back({"Main", {{1, 1, 0x100, 0x20}, {2, 1, 0x10, 0x20}}, {}, {}, {}});
  TPeBuilder pe = BorlandImageWithTd32(td32.Build());
  std::vector<uint8_t> bytes = pe.Build();
  TPeBorTD32Image image;
  image.LoadFromBytes(bytes);
  ASSERT_TRUE(image.IsTD32DebugPresent());
  // Addresses count from the first section at RVA 0x1000, so .itext begins at 0x20000 and the
  // segment's offset 0x10 gives 0x20010.
  EXPECT_EQ(image.TD32Scanner()->UnitNameAt(0x20010), "Main");  // .itext at RVA 0x21000
  // The second segment would answer here if its offset were used without its section. The first
  // begins only at 0x100.
  EXPECT_EQ(image.TD32Scanner()->UnitNameAt(0x10), "");
  image.Close();
  // Close also drops the scanner, so a pointer obtained from TD32Scanner must not be used after
  // it.
  EXPECT_EQ(image.TD32Scanner(), nullptr);
}
