/*
 * Compares a file's name, stripped of its folder, with the page's caption.
 */
#include "resultspage/MergeFiles.h"

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

bool MergeAsksFirst(std::string_view pageCaption, std::string_view fileName) {
  return SameText(ExtractFileName(fileName), pageCaption);
}
