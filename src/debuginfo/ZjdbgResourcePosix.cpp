// EmbedZJDBG where the resource-update functions of Windows do not exist.
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"

// Checks the inputs in order, so a missing executable or .zjdbg file is reported before the
// platform limit. With both present the call still fails and leaves the executable untouched.
bool EmbedZJDBG(const std::string& exeFileName, std::string* reason) {
  std::string why = !FileExists(exeFileName) ? "Executable not found: " + exeFileName
                    : FindSiblingWithExtension(exeFileName, ".zjdbg").empty()
                        ? "ZJDBG file not found beside " + exeFileName
                        : std::string("Embedding a ZJDBG resource needs Windows: not available on this platform");
  if (reason != nullptr) *reason = why;
  return false;
}
