// File names and file operations. Both "/" and "\" separate folders in names, so that
// names written by Windows read the same natively.
#pragma once

#include <string>
#include <string_view>

bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dirName);
// A directory that is really somewhere else: a symbolic link, or on Windows any reparse point
// (junctions and mount points too). A walk of a tree must not descend into one.
bool IsDirectoryLink(const std::string& dirName);
// False when the file could not be deleted (the system's error is then the last error).
bool RemoveFile(const std::string& fileName);
// Renames, replacing an existing target; false on failure.
bool RenameFile(const std::string& oldName, const std::string& newName);
bool CreateDirectories(const std::string& dirName);
// The size in bytes, or -1 when the file cannot be read.
int64_t FileSize(const std::string& fileName);
// Seconds since 1970 of the last write, or -1.
int64_t FileAgeSeconds(const std::string& fileName);

// The system's folder for temporary files, with its trailing delimiter.
std::string TemporaryFolder();

char PathDelimiter();
bool IsPathDelimiter(char c);
// "C:\dir\name.ext" -> "C:\dir\"
std::string ExtractFilePath(std::string_view fileName);
// -> "name.ext"
std::string ExtractFileName(std::string_view fileName);
// -> ".ext" (empty when the name part has no dot)
std::string ExtractFileExt(std::string_view fileName);
// Replaces the extension, dot included: ChangeFileExt("a.map", ".jdbg") = "a.jdbg".
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view dirName);
// A file beside fileName whose name differs only by extension, found whatever the letter
// case of that extension; empty when none exists.
std::string FindSiblingWithExtension(const std::string& fileName, std::string_view extension);
// fileName when no file has it, else the first of "name_2.ext", "name_3.ext", ... that none
// has: for names made up by the program, which must not replace another run's file.
std::string UnusedFileName(const std::string& fileName);
