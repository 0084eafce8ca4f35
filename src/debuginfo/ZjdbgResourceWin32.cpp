// EmbedZJDBG through the resource-update functions of Windows, applied to a copy of the
// executable: the copy replaces it only when the update worked and kept what the file held
// after its sections (EndUpdateResourceW rewrites the file and may drop such data).
#include <windows.h>

#include <algorithm>

#include "debuginfo/PeImage.h"
#include "debuginfo/PeImageEditing.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "foundation/Streams.h"
#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"

namespace {

struct TOverlay {
  uint32_t Start = 0;
  std::vector<uint8_t> Bytes;
  // A debug directory entry points into it by file offset, so it must not move.
  bool Referenced = false;
};

TOverlay OverlayOf(std::span<const uint8_t> file) {
  TPeImage image;
  image.LoadFromBytes(file);
  if (IsSignedPeImage(image)) throw EPeEditError("The executable is signed: adding a resource would void its signature");
  TOverlay overlay;
  overlay.Start = PeOverlayStart(image);
  overlay.Bytes.assign(file.begin() + overlay.Start, file.end());
  for (const TImageDebugDirectory& entry : image.DebugList())
    overlay.Referenced |= !overlay.Bytes.empty() && entry.PointerToRawData >= overlay.Start;
  return overlay;
}

void WriteZjdbgResource(const std::string& fileName, std::span<const uint8_t> zjdbg) {
  HANDLE update = BeginUpdateResourceW(ToWide(fileName).c_str(), FALSE);
  if (update == nullptr) RaiseLastOSError();
  if (!UpdateResourceW(update, RT_RCDATA, L"ZJDBG", 0, const_cast<uint8_t*>(zjdbg.data()),
                       static_cast<DWORD>(zjdbg.size()))) {
    uint32_t code = LastOSErrorCode();
    EndUpdateResourceW(update, TRUE);
    throw EOSError(SysErrorMessage(code), code);
  }
  if (!EndUpdateResourceW(update, FALSE)) RaiseLastOSError();
}

}  // namespace

bool EmbedZJDBG(const std::string& exeFileName, std::string* reason) {
  std::string temporary;
  try {
    std::string zjdbgFile = FindSiblingWithExtension(exeFileName, ".zjdbg");
    if (!FileExists(exeFileName)) throw EPeEditError("Executable not found: " + exeFileName);
    if (zjdbgFile.empty()) throw EPeEditError("ZJDBG file not found beside " + exeFileName);
    std::vector<uint8_t> zjdbg = ReadFileBytes(zjdbgFile);
    std::vector<uint8_t> original = ReadFileBytes(exeFileName);
    TOverlay overlay = OverlayOf(original);

    temporary = TemporaryFileName(exeFileName, DefaultFileOperations());
    WriteFileBytes(temporary, original);
    WriteZjdbgResource(temporary, zjdbg);
    std::vector<uint8_t> updated = ReadFileBytes(temporary);
    RemoveFile(temporary);
    temporary.clear();
    TPeImage check;
    check.LoadFromBytes(updated);
    // Not FindResource: windows.h defines a macro of that name.
    if (check.ResourceList().Find(kRtRcData, "ZJDBG") == nullptr) throw EPeEditError("The ZJDBG resource was not written");
    // Wine writes the new section after the appended data and leaves that data where it was;
    // Windows may move it behind the new section, which is fine unless something points at it.
    bool keptInPlace = updated.size() >= overlay.Start + overlay.Bytes.size() &&
                       std::equal(overlay.Bytes.begin(), overlay.Bytes.end(), updated.begin() + overlay.Start);
    bool movedToTheEnd = !overlay.Referenced && OverlayOf(updated).Bytes == overlay.Bytes;
    if (!keptInPlace && !movedToTheEnd)
      throw EPeEditError("Updating the resources would lose the data appended to the executable");
    ReplaceFileContents(exeFileName, updated);
    return true;
  } catch (const std::exception& e) {
    if (!temporary.empty()) RemoveFile(temporary);
    if (reason != nullptr) *reason = e.what();
    return false;
  }
}
