// TDebugInfo: the debug information of one module file (the executable, a DLL or a
// package), from the one source chosen for it, answering the location of a code offset.
// Also the status line of the chosen executable and the embedded "JCLDEBUG" section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debuginfo/AddrLocationInfo.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

class TBinDebugScanner;
class TMapScanner;
class TPeBorTD32Image;
class TPeImage;

// A JDBG file that holds nothing to read: `JDBG file "<name>" is empty`, or is damaged.
TARVIX_EXCEPTION_CLASS(EJdbgFileError, Exception);
// The bytes of a JDBG file; raises EJdbgFileError for one that cannot hold JDBG data.
std::vector<uint8_t> ReadJdbgFile(const std::string& fileName);

// A debug information file named outright instead of found beside the module.
enum class TDebugFileKind { Map, Jdbg, Zjdbg };

class TDebugInfo {
 public:
  // Chooses the source, in this order of preference: TD32 information (in the image or a
  // ".tds" file beside it), the embedded "ZJDBG" resource, the embedded "JCLDEBUG" section,
  // then the ".zjdbg", ".jdbg" and ".map" files beside the module that are at most 5
  // seconds older than it; a ".jdbg" file too short for JDBG data counts as none. A missing
  // module file gives no information; a file that is not a PE image raises the errors of
  // opening one, and a damaged ZJDBG container those of DeCompressString.
  explicit TDebugInfo(const std::string& fileName);
  // Reads the named debug file for the module, which need not exist; raises the file's
  // errors (a missing MAP file gives no information) and ReadJdbgFile's.
  TDebugInfo(const std::string& fileName, TDebugFileKind kind, const std::string& debugFileName);
  ~TDebugInfo();
  TDebugInfo(const TDebugInfo&) = delete;
  TDebugInfo& operator=(const TDebugInfo&) = delete;

  // The file name without folder, copied into every resolved location.
  const std::string& ModuleName() const { return moduleName_; }
  const std::string& FileName() const { return fileName_; }
  bool HasInfo() const { return usesMap_ || usesTD32_ || usesJdbg_; }
  bool UsesMap() const { return usesMap_; }
  bool UsesTD32() const { return usesTD32_; }
  // Embedded ZJDBG or JDBG, ".zjdbg" or ".jdbg".
  bool UsesJdbg() const { return usesJdbg_; }

  // Fills all five fields. Unknown names are "???" and an unknown line 0; an offset in no
  // unit leaves Module "???" too. A procedure the MAP does not name is "???", one that
  // TD32 or JDBG data does not name is empty; MAP names lose their "Unit." prefix.
  void Locate(uint32_t offset, TAddrLocationInfo& location) const;
  // Ranges [starts[i], ends[i]) of code offsets the source knows; both left untouched
  // without information.
  void GetCodeRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) const;

 private:
  void ChooseSource();
  bool UseFileBeside(TDebugFileKind kind, int64_t threshold);
  void OpenDebugFile(TDebugFileKind kind, const std::string& debugFileName);

  std::string moduleName_;
  std::string fileName_;
  bool usesMap_ = false;
  bool usesTD32_ = false;
  bool usesJdbg_ = false;
  // Declared in reverse order of release: the JDBG scanner goes first, the PE image last.
  std::unique_ptr<TPeBorTD32Image> peImage_;  // kept only for TD32, which it owns
  std::unique_ptr<TMapScanner> mapScanner_;
  std::unique_ptr<TMemoryStream> jdbgData_;
  std::unique_ptr<TBinDebugScanner> jdbgScanner_;
};

// Which debug information the named executable has, as the main window shows it: one of
// " Select the application to be profiled.", " Application file not found.",
// " TD32 information found.", " Embedded ZJDBG information found.",
// " Embedded JDBG information found.", " <KIND> information found.",
// " <KIND> file found, but too old." (KIND being ZJDBG, JDBG or MAP, the first such file
// beside it), ` MAP file "<name>" holds no usable information.`, ` JDBG file "<name>" is
// empty.` (or damaged) or " No detailed debug information found.". Raises like TDebugInfo's
// constructor for a file that is not a PE image or a damaged ZJDBG resource.
std::string DebugInfoStatus(const std::string& fileName);
