/*
 * Adds the subcommand that prints the debug information status of one file. The path is passed on
 * without a check that the file exists.
 */
#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/DebugInfo.h"

void RegisterStatusCommand(CLI::App& app) {
  auto exe = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "status", "Print which debug information the executable has, as the main window shows it (with its leading space)");
  cmd->add_option("EXE", *exe, "Executable, DLL or package")->required();
  cmd->callback([exe] { std::printf("%s\n", DebugInfoStatus(*exe).c_str()); });
}
