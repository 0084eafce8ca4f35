#include <windows.h>
#include <shellapi.h>

#include "cli/CliApp.h"
#include "foundation/Win32Text.h"

// main's argv is in the ANSI code page; the wide command line keeps every character.
std::vector<std::string> CommandLineArguments(int, char**) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

bool StandardErrorIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
