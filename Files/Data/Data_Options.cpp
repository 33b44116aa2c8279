// Game options: the values (design note in the header).
#include "Files/Data/Data_Options.h"

#include <cstdlib>

GameOptionValues g_Options;
OptionCommandLine g_OptionCommandLine;

int64_t Option_ParseAutoBase(const char* text) { return text ? std::strtoll(text, nullptr, 0) : 0; }
