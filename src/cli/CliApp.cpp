/*
 * Builds the CLI11 application, lets the subcommands add themselves, then parses, and turns what
 * parsing or a command throws into an exit code. The commands' work runs inside parse, as CLI11
 * callbacks, so the catch clauses cover usage errors and failures of the work itself.
 */
#include "cli/CliApp.h"

#include <cstdio>
#include <iostream>

#include "foundation/Exceptions.h"

int RunCli(std::vector<std::string> args) {
  CLI::App app{std::string("Tarvix: a statistical profiler for ") + kProfiledWidth +
                   " Windows programs built with Delphi.",
               "tarvix-cli"};
  app.require_subcommand(1);
  // Options are "--name" only: "/work/x.exe" is a path (Wine accepts them), not option "w".
  // Subcommands take the setting from the application when they are added.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "tarvix-cli " TARVIX_VERSION);
  RegisterAboutCommand(app);
  RegisterResolveCommand(app);
  RegisterCompileMapCommand(app);
  RegisterRangesCommand(app);
  RegisterMonitorDemoCommand(app);
  RegisterStatusCommand(app);
  RegisterReportCommand(app);
  RegisterExportCommand(app);
  RegisterMergeCommand(app);
  RegisterCompareCommand(app);
  RegisterProfileCommand(app);
  RegisterProcessesCommand(app);

  // CLI11 takes a vector of arguments last first and without the program name: {tarvix-cli,
  // report, a.txr} becomes {a.txr, report}. args must hold at least the program name.
  std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
  try {
    app.parse(std::move(reversed));
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests derive from ParseError, so they must be caught before it; exit
    // prints their text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  } catch (const TExitWith& e) {
    std::fflush(stdout);
    return e.Code;
  } catch (const Exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return kExitFailure;
  }
  return kExitSuccess;
}
