// Test-local writing of OBJT and TMLN chunks, laid out as the readers read them (see the layout
// comments of Object_Class.h and Timeline_Class.h), and a compiled-code table whose event
// functions record which code id ran.
#pragma once

#include "Files/Code/Code_Link.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "tests/Files/Data/ChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct EventSpec {
    int32_t type, subtype;
    uint32_t codeId;
};

struct ObjectSpec {
    std::string name;           // empty: an empty slot
    int32_t parent = -1;
    std::vector<EventSpec> events;
    uint32_t sprite = 0xFFFFFFFFu;
    uint32_t visible = 1, managed = 0, solid = 0, persistent = 0;
    int32_t depth = 0, mask = -1;
    // Physics block (bytecode version 6 and later).
    uint32_t usesPhysics = 0, isSensor = 0;
    int32_t shape = 0, group = 0;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    uint32_t awake = 1, kinematic = 0;
    std::vector<ObjectPhysicsVertex> vertices;
};

// Writes the object entries, then the OBJT entry list; returns the chunk's offset (the chunk runs
// to the end of the bytes).
inline uint32_t WriteObjects(ChunkWriter& w, const std::vector<ObjectSpec>& objects, int version)
{
    std::vector<uint32_t> entries;
    for (const ObjectSpec& o : objects) {
        if (o.name.empty()) {
            entries.push_back(0);
            continue;
        }
        int32_t types = 0;
        for (const EventSpec& e : o.events) types = std::max(types, e.type + 1);
        std::vector<uint32_t> typeLists;
        for (int32_t k = 0; k < types; ++k) {
            std::vector<uint32_t> eventEntries;
            for (const EventSpec& e : o.events) {
                if (e.type != k) continue;
                const uint32_t actionRecord = w.Here();
                for (int i = 0; i < 8; ++i) w.U32(0);
                w.U32(e.codeId);
                eventEntries.push_back(w.U32(uint32_t(e.subtype)));
                w.List({actionRecord});
            }
            typeLists.push_back(w.List(eventEntries));
        }
        const uint32_t name = w.Text(o.name);
        const uint32_t at = w.U32(name);
        w.U32(o.sprite);
        w.U32(o.visible);
        w.U32(o.managed);
        w.U32(o.solid);
        w.U32(uint32_t(o.depth));
        w.U32(o.persistent);
        w.U32(uint32_t(o.parent));
        w.U32(uint32_t(o.mask));
        if (version >= 6) {
            w.U32(o.usesPhysics);
            w.U32(o.isSensor);
            w.U32(uint32_t(o.shape));
            w.F32(o.density);
            w.F32(o.restitution);
            w.U32(uint32_t(o.group));
            w.F32(o.linearDamping);
            w.F32(o.angularDamping);
            w.U32(uint32_t(o.vertices.size()));
            if (version >= 9) {
                w.F32(o.friction);
                w.U32(o.awake);
                w.U32(o.kinematic);
            }
            for (const ObjectPhysicsVertex& v : o.vertices) {
                w.F32(v.x);
                w.F32(v.y);
            }
        }
        w.List(typeLists);
        entries.push_back(at);
    }
    return w.List(entries);
}

// Loads the objects as the OBJT chunk of a block held by the writer.
inline bool LoadObjects(ChunkWriter& w, const std::vector<ObjectSpec>& objects, int version = 17)
{
    g_BytecodeVersion = version;
    const uint32_t chunk = WriteObjects(w, objects, version);
    return Object_Load(w.Block(), chunk, uint32_t(w.Bytes().size() - chunk));
}

struct MomentSpec {
    int32_t time;
    uint32_t codeId;
};
struct TimeLineSpec {
    std::string name;           // empty: an empty slot
    std::vector<MomentSpec> moments;
};

inline uint32_t WriteTimeLines(ChunkWriter& w, const std::vector<TimeLineSpec>& timelines)
{
    std::vector<uint32_t> entries;
    for (const TimeLineSpec& t : timelines) {
        if (t.name.empty()) {
            entries.push_back(0);
            continue;
        }
        std::vector<uint32_t> actions;
        for (const MomentSpec& m : t.moments) actions.push_back(w.Actions(m.codeId));
        const uint32_t name = w.Text(t.name);
        const uint32_t at = w.U32(name);
        w.U32(uint32_t(t.moments.size()));
        for (size_t i = 0; i < t.moments.size(); ++i) {
            w.U32(uint32_t(t.moments[i].time));
            w.U32(actions[i]);
        }
        entries.push_back(at);
    }
    return w.List(entries);
}

inline bool LoadTimeLines(ChunkWriter& w, const std::vector<TimeLineSpec>& timelines)
{
    const uint32_t chunk = WriteTimeLines(w, timelines);
    return TimeLine_Load(w.Block(), chunk, uint32_t(w.Bytes().size() - chunk));
}

// Loads copies of a chunk in which one word at a time becomes a large value or an offset near the
// end. Each copy is allocated to its size, so a read past the block is caught under the
// sanitizers; check(at, ok, console output) judges each load.
template <typename Load, typename Check>
void LoadWithEveryWordDamaged(const ChunkWriter& base, uint32_t chunk, Load load, Check check)
{
    for (uint32_t at = 8; at + 4 <= base.Bytes().size(); at += 4) {
        for (uint32_t value : {0xFFFFFFF0u, uint32_t(base.Bytes().size()) - 2}) {
            std::vector<uint8_t> exact(base.Bytes());
            std::memcpy(&exact[at], &value, 4);
            testing::internal::CaptureStdout();
            const bool ok = load(DataBlock{exact.data(), exact.size()}, chunk, uint32_t(exact.size() - chunk));
            check(at, ok, testing::internal::GetCapturedStdout());
        }
    }
}

// ---- Compiled code whose functions record the code id that ran ------------------------------------

struct CodeRun {
    int codeId;
    CInstance* self;
    CInstance* other;
};
inline std::vector<CodeRun>& CodeRuns()
{
    static std::vector<CodeRun> runs;
    return runs;
}

// Called after each recorded run when set (a test's handler body).
inline std::function<void(const CodeRun&)>& RecordingHook()
{
    static std::function<void(const CodeRun&)> hook;
    return hook;
}

template <int N>
void RecordingEvent(CInstance* self, CInstance* other)
{
    CodeRuns().push_back({N, self, other});
    if (RecordingHook()) RecordingHook()(CodeRuns().back());
}

constexpr int kRecordedCodes = 16;

// Binds a script link whose compiled entries 0..15 are recording event functions.
inline void BindRecordingCode()
{
    static CompiledScriptEntry entries[kRecordedCodes];
    static ScriptLink link{};
    static bool made = false;
    if (!made) {
        [&]<int... I>(std::integer_sequence<int, I...>) {
            ((entries[I] = CompiledScriptEntry{"pfl_Object_test_event", reinterpret_cast<void*>(&RecordingEvent<I>), nullptr}), ...);
        }(std::make_integer_sequence<int, kRecordedCodes>{});
        link.compiledScriptCount = kRecordedCodes;
        link.compiledScripts = entries;
        made = true;
    }
    g_pScriptLink = &link;
    CodeRuns().clear();
}

// The code id an event runs (-1: none).
inline int CodeIdOf(CEvent* event)
{
    if (!event) return -1;
    CodeRuns().clear();
    event->Execute(nullptr, nullptr);
    return CodeRuns().empty() ? -1 : CodeRuns().back().codeId;
}
