#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/UMapJdbg.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"

void RegisterCompileMapCommand(CLI::App& app) {
  auto mapFile = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("compile-map", "Compile a detailed MAP file into a .jdbg file beside it");
  cmd->add_option("FILE", *mapFile, "Detailed MAP file")->required()->check(CLI::ExistingFile);
  cmd->callback([mapFile] {
    if (!CompileMapToJdbgFile(*mapFile)) throw Exception("No JDBG data made from " + *mapFile);
    std::printf("%s\n", ChangeFileExt(*mapFile, ".jdbg").c_str());
  });
}
