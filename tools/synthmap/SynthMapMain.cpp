// synthmap FILE MEGABYTES: writes a synthetic detailed MAP of at least that size.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "SyntheticMap.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: synthmap FILE MEGABYTES\n");
    return 2;
  }
  try {
    WriteSyntheticMap(argv[1], static_cast<size_t>(std::atof(argv[2]) * 1024 * 1024));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
