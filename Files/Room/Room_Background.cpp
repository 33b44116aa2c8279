// Minimal stand-in for the background resource table, to be replaced.
#include "Files/Room/Room_Background.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {
std::vector<std::pair<int32_t, int32_t>> g_sizes;
}

// The sign test comes first because the cast to size_t would turn -1 into a huge number.
bool Background_Exists(int32_t index) { return index >= 0 && size_t(index) < g_sizes.size(); }
int32_t Background_Width(int32_t index) { return Background_Exists(index) ? g_sizes[index].first : 0; }
int32_t Background_Height(int32_t index) { return Background_Exists(index) ? g_sizes[index].second : 0; }

int32_t Background_StandInAdd(int32_t width, int32_t height)
{
    g_sizes.emplace_back(width, height);
    // The new entry is last, so its index is the size minus one: the first call returns 0.
    return int32_t(g_sizes.size() - 1);
}
