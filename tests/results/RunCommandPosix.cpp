/*
 * Runs shell commands through popen and looks up programs by the same route, so that a lookup
 * succeeds on exit status 0.
 */
#include <stdio.h>
#include <sys/wait.h>

#include "RunCommand.h"

std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
  // The output is read to its end first, because pclose closes the pipe.
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool HaveProgram(const std::string& name) {
  return CommandOutput("command -v " + name + " >/dev/null 2>&1").has_value();
}
