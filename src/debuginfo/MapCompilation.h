// Turning a detailed MAP file into JDBG data beside it or inside its executable: the one
// operation behind the main window's four Tools menu commands and the console tool's
// compile-map.
#pragma once

#include <string>

struct TMapCompilationResult {
  // False: Message is an error; true: information.
  bool Succeeded = false;
  std::string Message;
  // Why an embedding function refused, for callers that show more than Message; may be empty.
  std::string Reason;
};

// Compiles the MAP file into JDBG data and says how it went in the main window's words:
// - neither: the ".jdbg" file beside the MAP;
// - compressed: the ".zjdbg" file beside it, the intermediate ".jdbg" file deleted;
// - embed: the data appended to the executable as its "JCLDEBUG" section;
// - both: the ".zjdbg" file written beside the executable and put into it as its "ZJDBG"
//   resource (Windows only).
// The executable is exeFile, or when empty the MAP's name with ".exe". Anything already named
// like the ".jdbg" file is deleted first; when that fails nothing is written. A refused
// embedding leaves the executable as it was. Files that cannot be read or written raise the
// file system's errors.
TMapCompilationResult CompileMapFile(const std::string& mapFile, bool compressed, bool embed,
                                     const std::string& exeFile = {});
