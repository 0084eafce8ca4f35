/*
 * Adds the about command, whose callback prints a fixed description of the tool to standard
 * output. It takes no options and reads no files.
 */
#include <cstdio>

#include "cli/CliApp.h"

void RegisterAboutCommand(CLI::App& app) {
  CLI::App* about = app.add_subcommand("about", "Describe this tool and what it can do");
  about->callback([] {
    // The two %s take, in order, the version macro and the width of this build, so a 64-bit build
    // describes itself as a profiler for 64-bit programs.
    std::printf(
        "tarvix-cli %s\n"
        "Tarvix is a statistical profiler for %s Windows programs, chiefly programs built\n"
        "with Delphi. It runs a program under the Win32 debugging interface, samples one of\n"
        "its threads up to 1000 times a second, and resolves every sampled address through\n"
        "the program's debug information (detailed MAP files, JDBG and ZJDBG data, TD32)\n"
        "into modules, units, procedures and source lines.\n"
        "\n"
        "This console tool reaches the same engine without windows: run 'tarvix-cli --help'\n"
        "for its commands.\n"
        "\n"
        "Licensed under the GNU General Public License, version 2 or (at your option) any\n"
        "later version.\n",
        TARVIX_VERSION, kProfiledWidth);
  });
}
