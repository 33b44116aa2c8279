// Minimal stand-in for the asynchronous event queue, to be replaced by the request list: posted
// events are kept with their map's entries as texts for the tests to read.
#include "Files/Run/Run_Async.h"

#include "Files/Support/Support_Data_Structures.h"

#include <cstdio>

namespace {
std::vector<AsyncEventPosted> g_posted;
} // namespace

void AsyncEvent_PostMap(int mapIndex, int subtype)
{
    AsyncEventPosted e{subtype, {}};
    if (CDS_Map* map = DsMap_Get(mapIndex)) {
        for (CDS_MapEntry* entry = map->FindFirst(); entry; entry = map->FindNext(&entry->m_Key)) {
            const char* key = entry->m_Key.AsString();
            std::string value;
            if (const char* text = entry->m_Value.AsString()) {
                value = text;
            } else {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%g", RValue_ToReal(&entry->m_Value));
                value = buffer;
            }
            e.entries.emplace_back(key ? key : "", value);
        }
    }
    g_posted.push_back(std::move(e));
}

const std::vector<AsyncEventPosted>& AsyncEvent_PostedStandIn() { return g_posted; }
