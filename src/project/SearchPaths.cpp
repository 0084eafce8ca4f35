/*
 * Builds the ordered list of source directories and looks files up in it. PrepareSearchPaths puts
 * the application's directory tree first, then joins the compiler's, custom and global paths into
 * one semicolon-separated text, expands the macros in it and splits it. The two Find functions
 * walk the finished list from front to back, so its order decides which of two files with the same
 * name is taken. Directories and files are looked at on disk during each call; nothing is cached.
 */
#include "project/SearchPaths.h"

#include <filesystem>
#include <system_error>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/CompilerPaths.h"

namespace fs = std::filesystem;

namespace {

// Every occurrence of pattern, found without regard to case; the search goes on after the
// inserted text.
std::string ReplaceAllText(std::string_view text, std::string_view pattern, std::string_view replacement) {
  // The pattern must not be empty: it would match at pos without moving pos on, and the loop would
  // not end. The callers' patterns hold at least "$(" and ")".
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t found = std::string_view::npos;
    for (size_t i = pos; i + pattern.size() <= text.size(); ++i)
      if (SameText(text.substr(i, pattern.size()), pattern)) {
        found = i;
        break;
      }
    if (found == std::string_view::npos) break;
    // Copies what lies before the match: in "a$(X)b" the match is at 1, so "a" and the replacement
    // are added and pos becomes 5, leaving "b" for the append after the loop.
    out.append(text.substr(pos, found - pos));
    out.append(replacement);
    pos = found + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// std::filesystem reads narrow strings in the ANSI code page on Windows; ours are UTF-8.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Deeper than any source tree; a bound all the same, should a link escape the check below.
constexpr int kMaxTreeDepth = 32;

void AppendSubDirectories(const std::string& dir, std::vector<std::string>& list, int depth) {
  // The top directory is listed at depth 0, so sub-directories down to 32 levels below it are
  // taken.
  if (depth >= kMaxTreeDepth) return;
  std::error_code ec;
  fs::directory_iterator entries(PathOf(dir), fs::directory_options::skip_permission_denied, ec);
  // A directory that cannot be opened or read further sets ec and ends the loop; what was already
  // found stays in the list.
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    std::string name = Utf8Of(entries->path().filename());
    std::error_code kindError;
    // An entry whose kind cannot be determined counts as no directory, and its error does not end
    // the loop.
    if (name.empty() || name.front() == '.' || !entries->is_directory(kindError)) continue;
    std::string sub = IncludeTrailingPathDelimiter(dir) + name;
    // A link to an ancestor would repeat the tree, two of them without end.
    if (IsDirectoryLink(sub)) continue;
    // Added before its own sub-directories, so a parent's files win over those further down.
    list.push_back(sub);
    AppendSubDirectories(sub, list, depth + 1);
  }
}

// The value of the first "NAME=value" entry of that name, compared without regard to case.
std::string EnvironmentValue(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    size_t equals = entry.find('=');
    if (equals != std::string::npos && SameText(std::string_view(entry).substr(0, equals), name))
      return entry.substr(equals + 1);
  }
  // A missing variable and one set to nothing look the same to the caller.
  return {};
}

}  // namespace

std::string ExpandPathMacros(std::string_view text, std::string_view rootDir, const std::vector<std::string>& environment) {
  // The passes run one after another, so a value may hold a macro of a later entry but not of an
  // earlier one. With A=$(B) before B=x, "$(A)\lib" becomes "$(B)\lib" and then "x\lib"; in the
  // opposite order "$(B)" would remain. When a name occurs twice, the first entry wins, as its
  // pass leaves none for the second.
  std::string out = ReplaceAllText(text, "$(DELPHI)", rootDir);
  for (const std::string& entry : environment) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;  // not a variable
    std::string_view view(entry);
    out = ReplaceAllText(out, "$(" + entry.substr(0, equals) + ")", view.substr(equals + 1));
  }
  return out;
}

std::string ApplicationProjectDirectory(std::string_view applicationFileName) {
  std::string dir = ExtractFilePath(applicationFileName);
  // The suffix includes its leading backslash: "C:\App\Debug\Win32\App.exe" gives
  // "C:\App\Debug\Win32\" and then "C:\App". At most one suffix is removed.
  for (std::string_view outputDir : {"\\Release\\Win32\\", "\\Debug\\Win32\\"})
    if (EndsText(outputDir, dir)) {
      dir.resize(dir.size() - outputDir.size());
      break;
    }
  return dir;
}

void AppendDirectoryTree(const std::string& dir, std::vector<std::string>& list) {
  list.push_back(dir);
  AppendSubDirectories(dir, list, 0);
}

TSearchPaths PrepareSearchPaths(const TSearchPathSettings& settings, bool leaveOutApplicationDirectories,
                                TRegistry& registry, const std::vector<std::string>& environment) {
  TSearchPaths result;
  if (!leaveOutApplicationDirectories && settings.IncludeApplicationPath) {
    std::string dir = ApplicationProjectDirectory(settings.ApplicationFileName);
    // A name without a directory would otherwise list the current drive's root.
    if (!dir.empty()) AppendDirectoryTree(dir, result.SearchPathList);
  }
  // Either part may be empty; the empty pieces this makes are dropped when the text is split.
  std::string text = settings.CustomPaths + ";" + settings.GlobalPaths;
  std::vector<std::string> macros;
  // An empty key means that the choice stands for no compiler. CompilerRootDir then stays empty,
  // and "$(DELPHI)" expands to nothing.
  if (!CompilerRegistryKey(settings.CompilerChoice).empty()) {
    TCompilerPaths compiler =
        ReadCompilerPaths(registry, settings.CompilerChoice, settings.Platform, EnvironmentValue(environment, "PUBLIC"));
    result.CompilerRootDir = compiler.RootDir;
    text = compiler.SearchPath + ";" + compiler.BrowsingPath + ";" + text;
    macros = std::move(compiler.Macros);
    // The order sets the precedence, as the first entry of a name wins: the compiler's macros,
    // then the environment, then the compiler's defaults for names that neither of them has.
    macros.insert(macros.end(), environment.begin(), environment.end());
    macros.insert(macros.end(), compiler.DefaultMacros.begin(), compiler.DefaultMacros.end());
  } else {
    macros = environment;
  }
  // Expanded before the split, so a macro whose value lists several directories becomes several
  // entries.
  text = ExpandPathMacros(text, result.CompilerRootDir, macros);
  size_t start = 0;
  // For "a;b" start goes 0, 2, 4 and the loop ends, the size being 3. After a trailing semicolon
  // start equals the size, which is still a valid position for substr and gives an empty piece.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = Trim(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) result.SearchPathList.push_back(std::move(piece));
    start = end + 1;
  }
  return result;
}

std::string FindNamedSourceFile(std::string_view fileName, const std::vector<std::string>& searchPathList) {
  if (fileName.empty() || fileName.find('?') != std::string_view::npos) return {};
  const std::string name(fileName);
  // Absolute means a leading delimiter or a drive followed by one. "C:Unit1.pas" has no delimiter
  // after the colon and is treated as relative.
  const bool absolute = IsPathDelimiter(name.front()) || (name.size() > 2 && name[1] == ':' && IsPathDelimiter(name[2]));
  if (absolute) {
    if (FileExists(name)) return name;
  } else {
    for (const std::string& dir : searchPathList)
      if (std::string candidate = IncludeTrailingPathDelimiter(dir) + name; FileExists(candidate)) return candidate;
  }
  // Moved since it was compiled, or named with a folder of the machine that compiled it.
  const std::string alone = ExtractFileName(name);
  // A name without a folder was already tried in every directory by the loop above.
  if (alone.empty() || alone == name) return {};
  for (const std::string& dir : searchPathList)
    if (std::string candidate = IncludeTrailingPathDelimiter(dir) + alone; FileExists(candidate)) return candidate;
  return {};
}

std::string FindSourceFile(std::string_view name, const std::vector<std::string>& searchPathList) {
  if (name.find('?') != std::string_view::npos) return {};
  for (const std::string& dir : searchPathList) {
    std::string candidate = IncludeTrailingPathDelimiter(dir);
    candidate += name;
    // Only these two extensions count as part of a file name. A dotted unit name such as
    // "System.SysUtils" falls to the other branch and is tried as "System.SysUtils.pas", then
    // "System.SysUtils.dpr".
    std::string ext = LowerCase(ExtractFileExt(candidate));
    if (ext == ".pas" || ext == ".dpr") {
      if (FileExists(candidate)) return candidate;
    } else {
      for (const char* tried : {".pas", ".dpr"})
        if (FileExists(candidate + tried)) return candidate + tried;
    }
  }
  return {};
}
