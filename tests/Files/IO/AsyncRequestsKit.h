// The asynchronous request list's tests: what each posted event saw, and the list as the
// shutdown leaves it at the start of every case.
#pragma once

#include "Files/Code/Code_String.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Support/Support_Data_Structures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace async_kit {

struct Seen {
    int subtype;
    int map;
    std::string tag;   // the map's "tag" entry during the event
};
inline std::vector<Seen> g_seen;

inline std::string Entry(int map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (!m) return "<no map>";
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* e = m->Find(&k);
    RValue_FreeIfRef(&k);
    if (!e) return "<none>";
    if (const char* s = e->m_Value.AsString()) return s;
    return std::to_string(int(RValue_ToReal(&e->m_Value)));
}

inline void Record(int subtype) { g_seen.push_back({subtype, g_AsyncLoadIndex, Entry(g_AsyncLoadIndex, "tag")}); }

inline int Tagged(const char* tag) { return DsMap_CreateWithPairs(1, "tag", 0.0, tag); }

// Every case starts from the list as the shutdown leaves it.
struct AsyncRequests : ::testing::Test {
    void SetUp() override
    {
        AsyncRequests_Clear();
        g_seen.clear();
    }
};

} // namespace async_kit
