// Event dispatch over object types with parents: ours resolves inheritance into each type's own
// map at load, so a lookup is one probe; the reference keeps only own events per type and walks
// up the parent chain on every lookup.
#include "Files/Object/Object_Class.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kTypes = 64;      // eight chains of eight generations
constexpr int kDepth = 8;
constexpr int kLookups = 4096;

struct Scene {
    std::vector<CObject*> objects;
    std::vector<CEvent> events;
    std::vector<std::pair<int, int64_t>> lookups;    // (type, key)
    // Reference: own events per type and the parent of each type.
    std::vector<std::unordered_map<int64_t, CEvent*>> own;
    std::vector<int> parents;

    Scene() : events(kTypes * 4), own(kTypes), parents(kTypes, -1)
    {
        Object_Init();
        for (int i = 0; i < kTypes; ++i) {
            Object_Add();
            objects.push_back(Object_Find(i));
            if (i % kDepth) {
                parents[size_t(i)] = i - 1;
                objects[size_t(i)]->parentIndex = i - 1;
            }
        }
        // Each generation defines its own step subtype and a shared create; the root also draws.
        for (int i = 0; i < kTypes; ++i) {
            auto own_event = [&](int slot, int32_t type, int32_t subtype) {
                CEvent* e = &events[size_t(i) * 4 + size_t(slot)];
                own[size_t(i)][Event_Key(type, subtype)] = e;
                objects[size_t(i)]->events.Insert(Event_Key(type, subtype), e);
            };
            own_event(0, EVENT_STEP, i % kDepth);
            own_event(1, EVENT_CREATE, 0);
            if (i % kDepth == 0) own_event(2, EVENT_DRAW, 0);
        }
        for (CObject* o : objects) o->InheritEvents();
        uint32_t seed = 12345;
        for (int n = 0; n < kLookups; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const int type = int(seed >> 8) % kTypes;
            const int which = int(seed >> 20) % 3;
            const int64_t key = which == 0 ? Event_Key(EVENT_DRAW, 0)
                              : which == 1 ? Event_Key(EVENT_STEP, int32_t(seed >> 24) % kDepth)
                                           : Event_Key(EVENT_CREATE, 0);
            lookups.emplace_back(type, key);
        }
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void EventDispatch_Ours(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        for (const auto& [type, key] : s.lookups) {
            CEvent** e = s.objects[size_t(type)]->events.FindElement(key);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(EventDispatch_Ours)->Name("event_dispatch/ours");

void EventDispatch_ParentWalk(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        for (const auto& [type, key] : s.lookups) {
            CEvent* found = nullptr;
            for (int t = type; t >= 0 && !found; t = s.parents[size_t(t)]) {
                auto it = s.own[size_t(t)].find(key);
                if (it != s.own[size_t(t)].end()) found = it->second;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(EventDispatch_ParentWalk)->Name("event_dispatch/parent_walk");

} // namespace

KK_BENCHMARK_MAIN()
