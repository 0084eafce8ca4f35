// The program's main file: start-up, the command line, and the unattended mode.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "engine/ProfilerPlatform.h"
#include "foundation/Exceptions.h"
#include "foundation/Messages.h"
#include "foundation/Win32Text.h"
#include "project/CommandLine.h"
#include "ui/MainForm.h"

namespace {

// The program's path, then each argument, as the system splits the command line.
std::vector<std::string> CommandLineArguments() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> list;
  for (int i = 0; arguments != nullptr && i < count; ++i) list.push_back(FromWide(arguments[i]));
  if (arguments != nullptr) LocalFree(arguments);
  return list;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  // English (United States) for the system's texts, whatever the user's language.
  SetThreadUILanguage(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  RestoreOwnAffinity(*CreatePlatformServices());
  TCommandLine line = ParseCommandLine(CommandLineArguments());
  // Nobody watches an unattended run: its messages go to the diagnostic log, not to boxes
  // that would hold a script up.
  if (line.Silent) SetUnattendedMessages(true);
  try {
    TMainForm form(instance);
    if (line.Silent) return form.RunUnattended(line);
    form.Show(showCommand);
    if (line.File) form.OpenFileArgument(*line.File);
    return form.RunMessageLoop();
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
    return 1;
  }
}
