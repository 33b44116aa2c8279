// Test helper: the asynchronous events waiting in the request list, as the frame would dispatch
// them, each with its map's entries as text (strings as they are, numbers in their shortest form).
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Run/Run_Async.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct PostedEvent {
    int subtype = -1;
    std::map<std::string, std::string> entries;
};

inline std::string PostedEvent_Text(const RValue& v)
{
    if (const char* s = v.AsString()) return s;
    const double d = RValue_ToReal(&v);
    char text[64];
    if (std::floor(d) == d && std::fabs(d) < 1e15) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(d));
    else std::snprintf(text, sizeof text, "%.15g", d);
    return text;
}

inline std::vector<PostedEvent>& PostedEvent_Seen()
{
    static std::vector<PostedEvent> seen;
    return seen;
}

// Runs the frame's asynchronous step with a recording dispatch and returns what it dispatched.
inline std::vector<PostedEvent> PostedEvents_Dispatch()
{
    PostedEvent_Seen().clear();
    Run_SetAsyncDispatch([](int subtype) {
        PostedEvent e;
        e.subtype = subtype;
        if (CDS_Map* m = DsMap_Get(g_AsyncLoadIndex))
            m->ForEach([&](CDS_MapEntry* entry) { e.entries[PostedEvent_Text(entry->m_Key)] = PostedEvent_Text(entry->m_Value); });
        PostedEvent_Seen().push_back(std::move(e));
    });
    Run_AsyncStep();
    Run_SetAsyncDispatch(nullptr);
    return PostedEvent_Seen();
}
