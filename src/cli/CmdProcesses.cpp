/*
 * Prints the processes that can be attached to; the list is taken when the callback runs, not at
 * registration.
 */
#include <cstdio>

#include "cli/CliApp.h"
#include "engine/ProcessList.h"

void RegisterProcessesCommand(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "processes", "List the running processes that profile --attach can take: id, 32-bit or 64-bit, name, window title");
  cmd->callback([] { std::fputs(FormatProcessList(AttachableProcesses()).c_str(), stdout); });
}
