/*
 * Hands the process arguments to RunCli, whose result becomes the exit code.
 */
#include "cli/CliApp.h"

int main(int argc, char** argv) { return RunCli(CommandLineArguments(argc, argv)); }
