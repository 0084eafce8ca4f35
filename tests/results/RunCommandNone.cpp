// The Windows test programs read the exports back in process only.
#include "RunCommand.h"

std::optional<std::string> CommandOutput(const std::string&) { return std::nullopt; }

bool HaveProgram(const std::string&) { return false; }
