/*
 * Compiles a MAP file along one of four paths chosen by two flags and reports the outcome as a
 * result record. Plain embedding goes straight from the MAP into the executable. The other three
 * paths first write a ".jdbg" file; compression then packs its bytes into a ".zjdbg" file, which
 * embedding in turn takes as its input. Expected failures return at the step where they occur, so
 * later steps can rely on the earlier files being there.
 */
#include "debuginfo/MapCompilation.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "codecs/Compressor.h"
#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"

namespace {

TMapCompilationResult Information(std::string message) { return {true, std::move(message), {}}; }

TMapCompilationResult Error(std::string message, std::string reason = {}) {
  return {false, std::move(message), std::move(reason)};
}

}  // namespace

TMapCompilationResult CompileMapFile(const std::string& mapFile, bool compressed, bool embed,
                                     const std::string& exeFile) {
  const std::string exe = exeFile.empty() ? ChangeFileExt(mapFile, ".exe") : exeFile;
  // Tested before any file is deleted or written, so a wrong executable name costs nothing.
  if (embed && !FileExists(exe)) return Error("Couldn't find EXE to embed into...");
  std::string reason;
  // This path returns in both cases and leaves an existing ".jdbg" file beside the MAP alone.
  if (embed && !compressed) {
    if (InsertJdbgSection(exe, mapFile, &reason)) return Information("JDBG compiled and embedded.");
    return Error("An error occured during compilation/embedding of the JDBG.", reason);
  }

  const std::string jdbg = ChangeFileExt(mapFile, ".jdbg");
  // A folder of that name is in the way as much as an old file.
  if ((FileExists(jdbg) || DirectoryExists(jdbg)) && !RemoveFile(jdbg))
    return Error("Couldn't recreate " + ExtractFileName(jdbg) + " file!");
  if (!CompileMapToJdbgFile(mapFile) || !FileExists(jdbg))
    return Error("An error occured during generation of the JDBG info!");
  if (!compressed) return Information("JDBG file generated.");

  std::vector<uint8_t> data = ReadFileBytes(jdbg);
  std::string packed =
      CompressString({reinterpret_cast<const char*>(data.data()), data.size()}, kZjdbgScrambleStart);
  // EmbedZJDBG takes the file beside the executable; by default that is beside the MAP too.
  const std::string zjdbg = ChangeFileExt(embed ? exe : mapFile, ".zjdbg");
  WriteFileBytes(zjdbg, {reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
  RemoveFile(jdbg);  // only an intermediate: a leftover does no harm
  if (!embed) return Information("ZJDBG file generated.");
  // On refusal the ".zjdbg" file written above stays on disk, while the ".jdbg" file is already
  // removed.
  if (EmbedZJDBG(exe, &reason)) return Information("ZJDBG compiled and embedded.");
  return Error("An error occured during compilation/embedding of the ZJDBG.", reason);
}
