#include "engine/ProcessList.h"

// Only Windows programs are profiled: there is nothing here to attach to.
std::vector<TProcessEntry> AttachableProcesses() { return {}; }
