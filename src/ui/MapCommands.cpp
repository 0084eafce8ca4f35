/*
 * Offers the application's own .map as the default when it is on disk, hands the chosen file to
 * CompileMapFile, and turns a failed result or a std::exception alike into an error message.
 */
#include "ui/MapCommands.h"

#include <exception>
#include <optional>

#include "debuginfo/MapCompilation.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "ui/FileDialogs.h"

bool CompileMapCommand(HWND owner, TFileDialogs& dialogs, const std::string& applicationFileName, bool compressed,
                       bool embed) {
  TFileDialogRequest request;
  request.Title = kMapFileDialogTitle;
  request.Filter = kMapFileDialogFilter;
  std::string ownMap = ChangeFileExt(applicationFileName, ".map");
  if (!applicationFileName.empty() && FileExists(ownMap)) {
    request.InitialDir = ExtractFilePath(ownMap);
    request.FileName = ownMap;
  }
  std::optional<std::string> mapFile = dialogs.Open(owner, request);
  if (!mapFile) return false;
  try {
    TMapCompilationResult result = CompileMapFile(*mapFile, compressed, embed);
    if (result.Succeeded)
      ShowInfoMessage(result.Message);
    else
      ShowErrorMessage(result.Message);
  } catch (const std::exception& e) {
    // A file that could not be read or written: the system's own words.
    ShowErrorMessage(e.what());
  }
  // Also true after a failed compilation: once a file was chosen, the caller has to look at the
  // status again.
  return true;
}
