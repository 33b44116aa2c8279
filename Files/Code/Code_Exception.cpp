// Minimal stand-in until script exceptions land: the registry never exists, so nothing throws.
#include "Files/Code/Code_Exception.h"

#include <cstdlib>

bool Variable_RegistryExists() { return false; }

void Exception_ThrowRuntimeError(const char*, const char*, const char*, int, const std::vector<std::string>&)
{
    std::abort();
}
