// The frame of tarvix-cli: subcommands register themselves on the CLI11 application; the
// frame turns results into exit codes (0 success, 1 failure with the error's text on
// standard error, 2 usage error, 4 a profiled program that failed when asked to tell).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRegression = 3;
constexpr int kExitProgramFailed = 4;

// Thrown by a command that did its work but must end with another code than success.
struct TExitWith {
  int Code;
};

// Runs the tool over UTF-8 arguments, the program name first.
// The programs this build profiles: its own width ("32-bit" or "64-bit").
constexpr const char* kProfiledWidth = sizeof(void*) == 8 ? "64-bit" : "32-bit";

int RunCli(std::vector<std::string> args);

// One function per subcommand file; each adds its subcommand and callback to the app.
void RegisterAboutCommand(CLI::App& app);
void RegisterResolveCommand(CLI::App& app);
void RegisterCompileMapCommand(CLI::App& app);
void RegisterRangesCommand(CLI::App& app);
void RegisterMonitorDemoCommand(CLI::App& app);
void RegisterStatusCommand(CLI::App& app);
void RegisterReportCommand(CLI::App& app);
void RegisterExportCommand(CLI::App& app);
void RegisterMergeCommand(CLI::App& app);
void RegisterCompareCommand(CLI::App& app);
void RegisterProfileCommand(CLI::App& app);
void RegisterProcessesCommand(CLI::App& app);

// The arguments as UTF-8 (on Windows, from the wide command line) and a console that
// prints UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Whether standard error is a terminal, where progress can be redrawn in place.
bool StandardErrorIsTerminal();
