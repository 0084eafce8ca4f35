// Names the calling thread for a debugger attached to Tarvix, so that its threads can be told
// apart there. Nothing happens where the system cannot name threads.
#pragma once

#include <string>

void NameThisThreadForDebuggers(const std::string& name);
