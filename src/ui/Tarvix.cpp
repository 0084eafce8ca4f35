// The program's main file.
#include <windows.h>
#include <shellapi.h>

#include "foundation/Exceptions.h"
#include "foundation/Messages.h"
#include "foundation/Win32Text.h"
#include "ui/MainForm.h"

namespace {
// The file named first on the command line, if any.
std::string FileArgument() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string file = arguments != nullptr && count > 1 ? FromWide(arguments[1]) : std::string();
  if (arguments != nullptr) LocalFree(arguments);
  return file;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  try {
    TMainForm form(instance);
    form.Show(showCommand);
    std::string file = FileArgument();
    if (!file.empty()) form.OpenFileArgument(file);
    return form.RunMessageLoop();
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
    return 1;
  }
}
