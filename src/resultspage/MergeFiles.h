// Merging results files into the results a page shows.
#pragma once

#include <string_view>

inline constexpr const char* kMergeSameNameQuestion = "File to merge has the same name, merge anyway?";

// A file named like the page (its caption is the file part of the results it first showed)
// is likely those very results: the user is asked before they are counted twice. Letter
// case is ignored, as in Windows file names.
bool MergeAsksFirst(std::string_view pageCaption, std::string_view fileName);
