/*
 * Splits and rebuilds file names purely as text, except for the search for an unused name, which
 * asks the disk. The split functions share one helper that finds where the name part starts, so
 * path and name always join back to the original string.
 */
#include "foundation/FileSystem.h"

#include "foundation/StrUtils.h"

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

namespace {
// A colon ends the folder part too: "C:a.txt" splits into "C:" and "a.txt". With a trailing
// delimiter the name part is empty.
size_t NameStart(std::string_view fileName) {
  size_t i = fileName.size();
  while (i > 0 && !IsPathDelimiter(fileName[i - 1]) && fileName[i - 1] != ':') --i;
  return i;
}
}  // namespace

std::string ExtractFilePath(std::string_view fileName) { return std::string(fileName.substr(0, NameStart(fileName))); }

std::string ExtractFileName(std::string_view fileName) { return std::string(fileName.substr(NameStart(fileName))); }

std::string ExtractFileExt(std::string_view fileName) {
  std::string_view name = fileName.substr(NameStart(fileName));
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
  size_t start = NameStart(fileName);
  // Only the name part is searched, so the dot in "dir.old/name" is not taken for an extension.
  size_t dot = fileName.substr(start).rfind('.');
  std::string out(dot == std::string_view::npos ? fileName : fileName.substr(0, start + dot));
  out += extension;
  return out;
}

std::string UnusedFileName(const std::string& fileName) {
  if (!FileExists(fileName)) return fileName;
  const std::string extension = ExtractFileExt(fileName);
  // The stem keeps its folder, so the candidates stay beside fileName.
  const std::string stem = fileName.substr(0, fileName.size() - extension.size());
  for (int counter = 2;; ++counter)
    if (std::string candidate = stem + "_" + std::to_string(counter) + extension; !FileExists(candidate))
      return candidate;
}

std::string IncludeTrailingPathDelimiter(std::string_view dirName) {
  std::string out(dirName);
  // An empty name becomes the delimiter alone.
  if (out.empty() || !IsPathDelimiter(out.back())) out += PathDelimiter();
  return out;
}
