/*
 * Picks one source of debug information for an executable and answers offset lookups and code
 * range queries from it. Given only the executable, the constructor tries data inside the image
 * first and then files beside it; given a debug file, it opens just that one. Either path sets at
 * most one of the uses flags, and Locate and GetCodeRanges go by that flag to the matching
 * scanner. DebugInfoStatus walks the same order separately to word a status line and keeps nothing
 * open.
 */
#include "debuginfo/DebugInfo.h"

#include "debuginfo/JdbgSection.h"

#include "codecs/Compressor.h"
#include "debuginfo/DebugInfoReader.h"
#include "debuginfo/JdbgFormat.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
#include "debuginfo/PeImage.h"
#include "debuginfo/Td32Reader.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

// A candidate beside the module counts when it was written at most this long before it.
constexpr int64_t kFreshnessSeconds = 5;

// The stream takes a byte vector, so the string's contents are copied rather than moved.
std::unique_ptr<TMemoryStream> StreamOf(std::string bytes) {
  return std::make_unique<TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A MAP file gives something only through its code segments: every lookup starts from the
// unit that holds the offset. An empty file cannot be mapped, and holds nothing anyway.
bool MapHoldsInformation(const std::string& fileName) {
  return FileSize(fileName) > 0 && !TMapScanner(fileName).CodeSegments().empty();
}

}  // namespace

std::vector<uint8_t> ReadJdbgFile(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  // The problem text is the rest of a sentence that the file name begins; DebugInfoStatus uses it
  // the same way.
  if (std::optional<std::string> problem = JdbgLengthProblem(bytes.size()))
    throw EJdbgFileError("JDBG file \"" + fileName + "\" " + *problem);
  return bytes;
}

TDebugInfo::TDebugInfo(const std::string& fileName) : moduleName_(ExtractFileName(fileName)), fileName_(fileName) {
  // Without the executable no source is chosen, and lookups then give only unknown names.
  if (FileExists(fileName)) ChooseSource();
}

TDebugInfo::TDebugInfo(const std::string& fileName, TDebugFileKind kind, const std::string& debugFileName)
    : moduleName_(ExtractFileName(fileName)), fileName_(fileName) {
  // The caller's choice is final: neither the file's age nor the executable's existence is checked
  // here.
  OpenDebugFile(kind, debugFileName);
}

TDebugInfo::~TDebugInfo() = default;

void TDebugInfo::ChooseSource() {
  auto image = std::make_unique<TPeBorTD32Image>();
  image->SetFileName(fileName_);
  if (image->IsTD32DebugPresent()) {
    // The image is kept as a member because Locate and GetCodeRanges fetch the TD32 scanner from
    // it.
    peImage_ = std::move(image);
    usesTD32_ = true;
    return;
  }
  // Embedded data travels with the executable, so it goes before any file beside it.
  jdbgData_ = LoadEmbeddedZJDBG(*image);
  if (jdbgData_ == nullptr) jdbgData_ = LoadEmbeddedJDBG(*image);
  image.reset();
  if (jdbgData_ != nullptr) {
    jdbgScanner_ = std::make_unique<TBinDebugScanner>(jdbgData_->Bytes());
    usesJdbg_ = true;
    return;
  }
  // Later writes give larger values: with the executable at 1000 the threshold is 995, so a
  // sibling at 995 is accepted and one at 994 is passed over.
  const int64_t threshold = FileAgeSeconds(fileName_) - kFreshnessSeconds;
  for (TDebugFileKind kind : {TDebugFileKind::Zjdbg, TDebugFileKind::Jdbg, TDebugFileKind::Map})
    if (UseFileBeside(kind, threshold)) return;
}

// Returns false to let the next kind be tried, so a stale .zjdbg does not hide a fresh .map. Once
// a file qualifies, an error in opening it leaves the constructor instead of moving on to the next
// kind.
bool TDebugInfo::UseFileBeside(TDebugFileKind kind, int64_t threshold) {
  const char* extension = kind == TDebugFileKind::Map ? ".map" : kind == TDebugFileKind::Jdbg ? ".jdbg" : ".zjdbg";
  std::string name = FindSiblingWithExtension(fileName_, extension);
  if (name.empty() || FileAgeSeconds(name) < threshold) return false;
  // Nothing to read in it: a file of the next kind may do (the status line names it).
  if (kind == TDebugFileKind::Jdbg && JdbgLengthProblem(static_cast<uint64_t>(FileSize(name)))) return false;
  OpenDebugFile(kind, name);
  return true;
}

void TDebugInfo::OpenDebugFile(TDebugFileKind kind, const std::string& debugFileName) {
  if (kind == TDebugFileKind::Map) {
    // An empty file cannot be mapped, and holds nothing anyway.
    mapScanner_ = FileSize(debugFileName) == 0 ? std::make_unique<TMapScanner>(std::span<const uint8_t>())
                                               : std::make_unique<TMapScanner>(debugFileName);
    usesMap_ = mapScanner_->FileFound();
    return;
  }
  // Only plain JDBG has its file length checked, as the size of a packed ZJDBG file says nothing
  // about the length of the data in it.
  std::vector<uint8_t> bytes =
      kind == TDebugFileKind::Jdbg ? ReadJdbgFile(debugFileName) : ReadFileBytes(debugFileName);
  // After unpacking, ZJDBG data is handled exactly like JDBG data, by the same scanner and under
  // the same flag.
  if (kind == TDebugFileKind::Zjdbg)
    jdbgData_ = StreamOf(DeCompressString({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, kZjdbgScrambleStart));
  else
    jdbgData_ = std::make_unique<TMemoryStream>(std::move(bytes));
  jdbgScanner_ = std::make_unique<TBinDebugScanner>(jdbgData_->Bytes());
  usesJdbg_ = true;
}

void TDebugInfo::Locate(uint32_t offset, TAddrLocationInfo& location) const {
  const std::string unknown(kUnknownName);
  location = {unknown, unknown, unknown, unknown, 0};
  if (usesTD32_)
    LocateWithReader(*peImage_->TD32Scanner(), TProcNames::AsReturned, offset, moduleName_, location);
  else if (usesJdbg_)
    LocateWithReader(*jdbgScanner_, TProcNames::AsReturned, offset, moduleName_, location);
  else if (usesMap_)
    LocateWithReader(*mapScanner_, TProcNames::MapStyle, offset, moduleName_, location);
}

// With no source in use both vectors stay as they were passed in; they are not cleared here.
void TDebugInfo::GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const {
  if (usesTD32_)
    peImage_->TD32Scanner()->GetCodeRanges(starts, ends);
  else if (usesMap_)
    mapScanner_->GetCodeRanges(starts, ends);
  else if (usesJdbg_)
    jdbgScanner_->GetCodeRanges(starts, ends);
}

std::string DebugInfoStatus(const std::string& fileName) {
  auto status = [](const std::string& message) { return " " + message; };
  if (fileName.empty()) return status("Select the application to be profiled.");
  if (!FileExists(fileName)) return status("Application file not found.");
  TPeBorTD32Image image;
  image.SetFileName(fileName);
  if (image.IsTD32DebugPresent()) return status("TD32 information found.");
  if (LoadEmbeddedZJDBG(image) != nullptr) return status("Embedded ZJDBG information found.");
  if (LoadEmbeddedJDBG(image) != nullptr) return status("Embedded JDBG information found.");

  // Unlike the constructor, the first file found decides, fresh or not.
  const int64_t threshold = FileAgeSeconds(fileName) - kFreshnessSeconds;
  // Each word serves as both the message text and, in lower case, the extension: "ZJDBG" looks for
  // ".zjdbg".
  for (const char* word : {"ZJDBG", "JDBG", "MAP"}) {
    std::string name = FindSiblingWithExtension(fileName, "." + LowerCase(word));
    if (name.empty()) continue;
    if (FileAgeSeconds(name) < threshold) return status(std::string(word) + " file found, but too old.");
    std::string quoted = "\"" + ExtractFileName(name) + "\"";
    // Comparing with a string_view compares the characters; two plain char pointers would compare
    // addresses.
    if (word == std::string_view("JDBG"))
      if (std::optional<std::string> problem = JdbgLengthProblem(static_cast<uint64_t>(FileSize(name))))
        return status("JDBG file " + quoted + " " + *problem + ".");
    if (word == std::string_view("MAP") && !MapHoldsInformation(name))
      return status("MAP file " + quoted + " holds no usable information.");
    // A ZJDBG file gets here on its age alone; it is not unpacked, so damage in it shows only when
    // it is opened.
    return status(std::string(word) + " information found.");
  }
  // Reached only when none of the three sibling files exists, since any file found returns from
  // the loop.
  return status("No detailed debug information found.");
}
