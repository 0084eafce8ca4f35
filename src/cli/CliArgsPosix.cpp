/*
 * Passes argv on unchanged and asks isatty about standard error.
 */
#include <unistd.h>

#include "cli/CliApp.h"

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }
