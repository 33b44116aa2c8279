// Minimal stand-in for the script table until script resources land: a plain list of names.
#include "Files/Script/Script_Main.h"

#include "Files/Script/Script_StandIn.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<std::string> g_names;
}

void Script_StandInAdd(const char* name) { g_names.emplace_back(name); }

int Script_FindIndex(const char* name)
{
    for (int i = static_cast<int>(g_names.size()) - 1; i >= 0; --i)
        if (g_names[i] == name) return i;
    return -1;
}

bool Script_IsValid(int index)
{
    if (index >= 100000) index -= 100000;
    return index >= 0 && index < static_cast<int>(g_names.size());
}
