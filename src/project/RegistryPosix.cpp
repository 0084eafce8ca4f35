/*
 * Gives each caller a new, empty in-memory registry, so nothing written outlasts that object.
 */
#include "project/Registry.h"

std::unique_ptr<TRegistry> CreateUserRegistry() { return std::make_unique<TMemoryRegistry>(); }
