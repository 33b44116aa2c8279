// Minimal stand-in for the asynchronous event queue, to be replaced by the request list.
#include "Files/Run/Run_Async.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::vector<std::vector<std::pair<std::string, std::string>>> g_maps;
std::vector<AsyncEventPosted> g_posted;
} // namespace

int DsMap_CreateWithPairs(int count, ...)
{
    std::vector<std::pair<std::string, std::string>> map;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        const double number = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", number);
        map.emplace_back(key != nullptr ? key : "", text != nullptr ? text : buffer);
    }
    va_end(args);
    g_maps.push_back(std::move(map));
    return static_cast<int>(g_maps.size()) - 1;
}

void AsyncEvent_PostMap(int mapIndex, int subtype)
{
    AsyncEventPosted e{subtype, {}};
    if (mapIndex >= 0 && mapIndex < static_cast<int>(g_maps.size())) e.entries = g_maps[mapIndex];
    g_posted.push_back(std::move(e));
}

const std::vector<AsyncEventPosted>& AsyncEvent_PostedStandIn() { return g_posted; }
