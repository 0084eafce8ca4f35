#include <pthread.h>

#include "foundation/ThreadName.h"

void NameThisThreadForDebuggers(const std::string& name) {
  // The system keeps 15 characters and the terminating null.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
