#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "debuginfo/UCompressor.h"
#include "debuginfo/UMapJdbg.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"

void RegisterCompileMapCommand(CLI::App& app) {
  auto mapFile = std::make_shared<std::string>();
  auto zjdbg = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("compile-map", "Compile a detailed MAP file into a .jdbg (or .zjdbg) file beside it");
  cmd->add_option("FILE", *mapFile, "Detailed MAP file")->required()->check(CLI::ExistingFile);
  cmd->add_flag("--zjdbg", *zjdbg, "Write the packed .zjdbg form instead");
  cmd->callback([mapFile, zjdbg] {
    if (!*zjdbg) {
      if (!CompileMapToJdbgFile(*mapFile)) throw Exception("No JDBG data made from " + *mapFile);
      std::printf("%s\n", ChangeFileExt(*mapFile, ".jdbg").c_str());
      return;
    }
    // The JDBG data stays in memory: only the packed file is written.
    TBinDebugGenerator generator(*mapFile);
    generator.SetChecksum();
    std::span<const uint8_t> jdbg = generator.DataStream().Bytes();
    std::string packed = CompressString({reinterpret_cast<const char*>(jdbg.data()), jdbg.size()}, kZjdbgScrambleStart);
    std::string target = ChangeFileExt(*mapFile, ".zjdbg");
    WriteFileBytes(target, {reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
    std::printf("%s\n", target.c_str());
  });
}
