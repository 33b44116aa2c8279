// Names of resources made at run time: a fixed prefix ("__newpath", "__newroom", ...) followed by
// the new resource's index in decimal.
#pragma once

#include <cstdint>
#include <string>

inline std::string Resource_NewName(const char* prefix, int32_t index) { return prefix + std::to_string(index); }
