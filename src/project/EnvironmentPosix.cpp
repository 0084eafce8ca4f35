/*
 * Copies the process's environment, a null-ended array of C strings, into a vector.
 */
#include "project/Environment.h"

extern char** environ;

std::vector<std::string> EnvironmentBlock() {
  std::vector<std::string> entries;
  if (environ != nullptr)
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}
