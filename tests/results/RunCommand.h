// Runs a consumer of the exported files (a shell command) for the tests that read them back.
#pragma once

#include <optional>
#include <string>

// The command's standard output when it ran and exited with 0; none otherwise, and always
// none where the tests cannot start programs this way.
std::optional<std::string> CommandOutput(const std::string& command);
// Whether the shell finds the program.
bool HaveProgram(const std::string& name);
