#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "codecs/Compressor.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"

namespace {

struct TCompileOptions {
  std::string mapFile;
  std::string embedInto;
  bool zjdbg = false;
};

// The JDBG data of the MAP file, with its checksum, packed as the ZJDBG container.
std::string PackedJdbgOf(const std::string& mapFile) {
  TBinDebugGenerator generator(mapFile);
  generator.SetChecksum();
  std::span<const uint8_t> jdbg = generator.DataStream().Bytes();
  return CompressString({reinterpret_cast<const char*>(jdbg.data()), jdbg.size()}, kZjdbgScrambleStart);
}

void WritePacked(const std::string& target, const std::string& packed) {
  WriteFileBytes(target, {reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
}

void CompileToFile(const TCompileOptions& options) {
  if (!options.zjdbg) {
    if (!CompileMapToJdbgFile(options.mapFile)) throw Exception("No JDBG data made from " + options.mapFile);
    std::printf("%s\n", ChangeFileExt(options.mapFile, ".jdbg").c_str());
    return;
  }
  // The JDBG data stays in memory: only the packed file is written.
  std::string target = ChangeFileExt(options.mapFile, ".zjdbg");
  WritePacked(target, PackedJdbgOf(options.mapFile));
  std::printf("%s\n", target.c_str());
}

[[noreturn]] void RaiseEmbedFailure(const char* message, const std::string& reason) {
  throw Exception(reason.empty() ? std::string(message) : std::string(message) + "\n" + reason);
}

void CompileAndEmbed(const TCompileOptions& options) {
  if (!FileExists(options.embedInto)) throw Exception("Couldn't find EXE to embed into...");
  std::string reason;
  if (!options.zjdbg) {
    if (!InsertJdbgSection(options.embedInto, options.mapFile, &reason))
      RaiseEmbedFailure("An error occured during compilation/embedding of the JDBG.", reason);
    std::printf("JDBG compiled and embedded.\n");
    return;
  }
  // The resource is taken from the ".zjdbg" file beside the executable.
  WritePacked(ChangeFileExt(options.embedInto, ".zjdbg"), PackedJdbgOf(options.mapFile));
  if (!EmbedZJDBG(options.embedInto, &reason))
    RaiseEmbedFailure("An error occured during compilation/embedding of the ZJDBG.", reason);
  std::printf("ZJDBG compiled and embedded.\n");
}

}  // namespace

void RegisterCompileMapCommand(CLI::App& app) {
  auto options = std::make_shared<TCompileOptions>();
  CLI::App* cmd = app.add_subcommand(
      "compile-map",
      "Compile a detailed MAP file into a .jdbg (or .zjdbg) file beside it, or embed the data into an executable");
  cmd->add_option("FILE", options->mapFile, "Detailed MAP file")->required()->check(CLI::ExistingFile);
  cmd->add_flag("--zjdbg", options->zjdbg, "The packed ZJDBG form (embedded: as the \"ZJDBG\" resource, Windows only; "
                                           "the .zjdbg file is written beside the executable)");
  cmd->add_option("--embed", options->embedInto,
                  "Embed into this executable: as its \"JCLDEBUG\" section, or with --zjdbg as a resource");
  cmd->callback([options] {
    if (options->embedInto.empty())
      CompileToFile(*options);
    else
      CompileAndEmbed(*options);
  });
}
