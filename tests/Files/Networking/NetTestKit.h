// Shared pieces of the networking tests: built-in calls, the network events the frame would
// dispatch, and a bounded pump that runs the network pass until a condition holds.
#pragma once

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One dispatched event: its map as texts (numbers as integers) and, for data events, the bytes
// of its buffer as they were during the event.
struct NetEvent {
    int subtype = 0;
    std::map<std::string, std::string> keys;
    std::string data;
    int buffer = -1;
    bool Has(const char* key) const { return keys.count(key) != 0; }
    std::string operator[](const char* key) const
    {
        auto it = keys.find(key);
        return it == keys.end() ? "<none>" : it->second;
    }
    int Number(const char* key) const { return Has(key) ? std::stoi(keys.at(key)) : -9999; }
};

inline std::vector<NetEvent>*& NetEventSink()
{
    static std::vector<NetEvent>* sink = nullptr;
    return sink;
}

inline std::string ValueText(const RValue& v)
{
    if (RValue_GetKind(&v) == RVK_STRING) return v.AsString();
    return std::to_string(static_cast<long long>(v.real));
}

// Runs the asynchronous step once, collecting the events it dispatches.
inline void PumpEvents(std::vector<NetEvent>* into)
{
    NetEventSink() = into;
    AsyncRequests_Pump([](int subtype) {
        NetEvent e;
        e.subtype = subtype;
        CDS_Map* map = DsMap_Get(g_AsyncLoadIndex);
        ASSERT_NE(map, nullptr);
        map->ForEach([&](CDS_MapEntry* entry) { e.keys[ValueText(entry->m_Key)] = ValueText(entry->m_Value); });
        if (e.Has("response_headers"))
            if (CDS_Map* headers = DsMap_Get(e.Number("response_headers")))
                headers->ForEach([&](CDS_MapEntry* h) { e.keys["header:" + ValueText(h->m_Key)] = ValueText(h->m_Value); });
        if (e.Has("buffer")) {
            e.buffer = e.Number("buffer");
            if (IBuffer* b = Buffer_Get(e.buffer)) e.data.assign(reinterpret_cast<const char*>(b->m_data), size_t(b->m_size));
        }
        NetEventSink()->push_back(std::move(e));
    });
}

// Runs network passes (each waiting at most 5 ms for activity) and collects their events until
// `done` holds or the turns run out; false when they ran out.
inline bool PumpUntil(std::vector<NetEvent>* events, const std::function<bool()>& done, int turns = 400)
{
    for (int turn = 0; turn < turns; ++turn) {
        ProcessNetworking();
        PumpEvents(events);
        if (done()) return true;
        Network_WaitForActivity(5);
    }
    return false;
}

inline int CountType(const std::vector<NetEvent>& events, int type)
{
    int n = 0;
    for (const NetEvent& e : events) n += e.Number("type") == type ? 1 : 0;
    return n;
}

inline const NetEvent* FindType(const std::vector<NetEvent>& events, int type, int index = 0)
{
    for (const NetEvent& e : events)
        if (e.Number("type") == type && index-- == 0) return &e;
    return nullptr;
}

// A fixed buffer holding the bytes.
inline int MakeBuffer(const std::string& bytes)
{
    const int b = Buffer_Create(int(bytes.size()), eBuffer_Fixed, 1);
    if (!bytes.empty()) std::memcpy(Buffer_Get(b)->m_data, bytes.data(), bytes.size());
    Buffer_Get(b)->m_usedSize = int(bytes.size());
    return b;
}

struct NetFixture : ::testing::Test {
    void SetUp() override
    {
        int id = -1;   // another group (the HTTP tests' file group) may be registered already
        if (!BuiltinTable_Find("network_create_socket", &id)) InitFunctions_Networking();
        Error_ClearLast();
    }
    void TearDown() override { FreeAllSockets(); }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static std::string LastError() { return Error_LastMessage(); }
    template <typename F>
    static std::string Console(F f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    std::vector<NetEvent> events;
};
