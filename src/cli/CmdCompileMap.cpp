/*
 * Compiles a detailed MAP file through CompileMapFile, either to a file beside it or into an
 * executable. A failed result becomes an exception, which RunCli prints before ending with the
 * failure code.
 */
#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/MapCompilation.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"

namespace {

struct TCompileOptions {
  std::string mapFile;
  std::string embedInto;
  bool zjdbg = false;
};

void Compile(const TCompileOptions& options) {
  // An empty name means no embedding: for app.map the name printed is then app.jdbg, or app.zjdbg
  // with --zjdbg.
  bool embed = !options.embedInto.empty();
  TMapCompilationResult result = CompileMapFile(options.mapFile, options.zjdbg, embed, options.embedInto);
  // The reason, when there is one, goes on a second line under the message.
  if (!result.Succeeded)
    throw Exception(result.Reason.empty() ? result.Message : result.Message + "\n" + result.Reason);
  // The file's name, for scripts that go on with it.
  if (!embed)
    std::printf("%s\n", ChangeFileExt(options.mapFile, options.zjdbg ? ".zjdbg" : ".jdbg").c_str());
  else
    std::printf("%s\n", result.Message.c_str());
}

}  // namespace

void RegisterCompileMapCommand(CLI::App& app) {
  // The callback's copy of the pointer keeps the struct alive until parse fills it.
  auto options = std::make_shared<TCompileOptions>();
  CLI::App* cmd = app.add_subcommand(
      "compile-map",
      "Compile a detailed MAP file into a .jdbg (or .zjdbg) file beside it, or embed the data into an executable");
  cmd->add_option("FILE", options->mapFile, "Detailed MAP file")->required()->check(CLI::ExistingFile);
  cmd->add_flag("--zjdbg", options->zjdbg, "The packed ZJDBG form (embedded: as the \"ZJDBG\" resource, Windows only; "
                                           "the .zjdbg file is written beside the executable)");
  cmd->add_option("--embed", options->embedInto,
                  "Embed into this executable: as its \"JCLDEBUG\" section, or with --zjdbg as a resource");
  cmd->callback([options] { Compile(*options); });
}
