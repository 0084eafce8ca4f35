// The on-disk structures of PE files that the profiler reads (declared here, without any
// system header, so that the readers build and run on every host).
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "PE structs are read in place");

constexpr uint16_t kImageDosSignature = 0x5A4D;   // "MZ"
constexpr uint32_t kImageNtSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kImageFileMachineI386 = 0x014C;
constexpr uint16_t kImageFileMachineAmd64 = 0x8664;
constexpr uint16_t kImageNtOptionalHdr32Magic = 0x10B;
constexpr uint16_t kImageNtOptionalHdr64Magic = 0x20B;
constexpr int kImageNumberOfDirectoryEntries = 16;
constexpr int kImageDirectoryEntryResource = 2;
constexpr int kImageDirectoryEntryDebug = 6;
constexpr uint32_t kImageSizeOfShortName = 8;
constexpr uint32_t kRtRcData = 10;

#pragma pack(push, 1)

struct TImageDosHeader {
  uint16_t e_magic;
  uint8_t e_other[58];
  uint32_t e_lfanew;
};
static_assert(sizeof(TImageDosHeader) == 64);

struct TImageFileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(TImageFileHeader) == 20);

struct TImageDataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};
static_assert(sizeof(TImageDataDirectory) == 8);

// The fields common to PE32 and PE32+ up to SizeOfImage/SizeOfHeaders differ only in the
// width of ImageBase and the stack and heap sizes; both are declared in full.
struct TImageOptionalHeader32 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t BaseOfData;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint32_t SizeOfStackReserve;
  uint32_t SizeOfStackCommit;
  uint32_t SizeOfHeapReserve;
  uint32_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  TImageDataDirectory DataDirectory[kImageNumberOfDirectoryEntries];
};
static_assert(sizeof(TImageOptionalHeader32) == 224);

struct TImageOptionalHeader64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint64_t SizeOfStackReserve;
  uint64_t SizeOfStackCommit;
  uint64_t SizeOfHeapReserve;
  uint64_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  TImageDataDirectory DataDirectory[kImageNumberOfDirectoryEntries];
};
static_assert(sizeof(TImageOptionalHeader64) == 240);

struct TImageSectionHeader {
  uint8_t Name[kImageSizeOfShortName];
  uint32_t VirtualSize;  // Misc.VirtualSize
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(TImageSectionHeader) == 40);

struct TImageDebugDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t AddressOfRawData;
  uint32_t PointerToRawData;
};
static_assert(sizeof(TImageDebugDirectory) == 28);

struct TImageResourceDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
};
static_assert(sizeof(TImageResourceDirectory) == 16);

// Name: an id, or (high bit set) the offset of a counted UTF-16 name; OffsetToData: a leaf's
// data entry, or (high bit set) the offset of a subdirectory. Offsets count from the start of
// the resource section.
struct TImageResourceDirectoryEntry {
  uint32_t Name;
  uint32_t OffsetToData;
};
static_assert(sizeof(TImageResourceDirectoryEntry) == 8);

struct TImageResourceDataEntry {
  uint32_t OffsetToData;  // an RVA
  uint32_t Size;
  uint32_t CodePage;
  uint32_t Reserved;
};
static_assert(sizeof(TImageResourceDataEntry) == 16);

#pragma pack(pop)
