// The Step and alarm passes while their handlers change what the pass walks: instances destroyed,
// deactivated or created mid-pass, a room change, and object types gaining or losing the event.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_FramePasses.h"
#include "tests/Files/Run/CollisionKit.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace collisionkit;

namespace {

// Heir comes first so that a type gaining the event mid-pass sorts before the type being walked.
enum { Heir, Walker, Runner, Idle, Child };
enum Code { kWalkerStep = 1, kRunnerStep, kWalkerAlarm0, kRunnerAlarm5 };

class EventPasses : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec heir, walker, runner, idle, child;
        heir.name = "Heir";
        walker.name = "Walker";
        walker.events = {{EVENT_STEP, 0, kWalkerStep}, {EVENT_ALARM, 0, kWalkerAlarm0}};
        runner.name = "Runner";
        runner.events = {{EVENT_STEP, 0, kRunnerStep}, {EVENT_ALARM, 5, kRunnerAlarm5}};
        idle.name = "Idle";
        child.name = "Child";
        child.parent = Walker;
        Load({heir, walker, runner, idle, child});
    }

    // The instances each handler ran for, in order.
    std::vector<CInstance*> Pass(const std::function<void()>& pass)
    {
        CodeRuns().clear();
        pass();
        std::vector<CInstance*> selves;
        for (const CodeRun& r : CodeRuns()) selves.push_back(r.self);
        return selves;
    }

public:
    // What the handlers of the tables below reach.
    using Scene::Call;
    RValue Id(CInstance* i) { return RValue(double(i->id)); }

    void SetParent(int object, int parent)
    {
        int index = -1;
        if (!BuiltinTable_Find("object_set_parent", &index)) InitFunctions_Resource();
        ASSERT_TRUE(BuiltinTable_Find("object_set_parent", &index));
        RValue args[2] = {RValue(double(object)), RValue(double(parent))};
        RValue result;
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(index, result, nullptr, nullptr, 2, args);
    }
};

using Selves = std::vector<CInstance*>;

// What the first Walker's Step handler does; who steps in that pass and in the next. Instances:
// w1 w2 w3 (Walker), r1 (Runner), h1 (Heir, no Step), c1 (Child, Walker's Step); "new" is one
// the handler made.
struct StepRow {
    const char* what;
    std::function<void(EventPasses&, const std::vector<CInstance*>&)> act;
    std::vector<std::string> first, second;
};

const StepRow kStepRows[] = {
    {"destroys a later instance",
     [](EventPasses& t, const auto& v) { t.Call("instance_destroy", {t.Id(v[2])}, v[0]); },
     {"w1", "w2", "r1", "c1"}, {"w1", "w2", "r1", "c1"}},
    {"deactivates a later instance",
     [](EventPasses& t, const auto& v) { t.Call("instance_deactivate_object", {t.Id(v[1])}, v[0]); },
     {"w1", "w3", "r1", "c1"}, {"w1", "w3", "r1", "c1"}},
    {"deactivates an instance of a later type",
     [](EventPasses& t, const auto& v) { t.Call("instance_deactivate_object", {t.Id(v[3])}, v[0]); },
     {"w1", "w2", "w3", "c1"}, {"w1", "w2", "w3", "c1"}},
    {"creates instances",
     [](EventPasses& t, const auto& v) {
         t.Call("instance_create_depth", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(double(Walker))}, v[0]);
         t.Call("instance_create_depth", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(double(Runner))}, v[0]);
     },
     {"w1", "w2", "w3", "r1", "c1"}, {"w1", "w2", "w3", "new", "r1", "new", "c1"}},
    {"asks for a room change", [](EventPasses&, const auto&) { NewRoom = 0; }, {"w1"},
     {"w1", "w2", "w3", "r1", "c1"}},
    {"leaves the room", [](EventPasses&, const auto&) { Run_CurrentRoom = nullptr; }, {"w1"},
     {"w1", "w2", "w3", "r1", "c1"}},
    // Heir sorts before Walker: the pass must neither walk Walker again nor miss Runner.
    {"gives a type the event", [](EventPasses& t, const auto&) { t.SetParent(Heir, Walker); },
     {"w1", "w2", "w3", "r1", "c1"}, {"h1", "w1", "w2", "w3", "r1", "c1"}},
    {"takes the event from a later type", [](EventPasses& t, const auto&) { t.SetParent(Child, -1); },
     {"w1", "w2", "w3", "r1"}, {"w1", "w2", "w3", "r1"}},
};

void PrintTo(const StepRow& row, std::ostream* os) { *os << row.what; }

class StepHandlerChanges : public EventPasses, public testing::WithParamInterface<StepRow> {};

TEST_P(StepHandlerChanges, ReachTheRestOfThePassAndTheNext)
{
    const StepRow& row = GetParam();
    const std::vector<CInstance*> v = {Make(Walker, 0, 0), Make(Walker, 0, 0), Make(Walker, 0, 0),
                                       Make(Runner, 0, 0), Make(Heir, 0, 0),   Make(Child, 0, 0)};
    const char* names[] = {"w1", "w2", "w3", "r1", "h1", "c1"};
    auto named = [&](const Selves& selves) {
        std::vector<std::string> out;
        for (CInstance* s : selves) {
            std::string name = "new";
            for (size_t k = 0; k < v.size(); ++k)
                if (v[k] == s) name = names[k];
            out.push_back(name);
        }
        return out;
    };
    bool acted = false;
    RecordingHook() = [&](const CodeRun& run) {
        if (acted || run.self != v[0]) return;
        acted = true;
        row.act(*this, v);
    };
    EventContext = {5, 6, 7};
    EXPECT_EQ(named(Pass([] { HandleStep(0); })), row.first);
    NewRoom = kNewRoom_None;
    Run_CurrentRoom = &room;
    EXPECT_EQ(EventContext.eventType, 5);                   // the caller's context is back
    EXPECT_EQ(EventContext.objectIndex, 7);
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_EQ(named(Pass([] { HandleStep(0); })), row.second);
}

INSTANTIATE_TEST_SUITE_P(EventPasses, StepHandlerChanges, testing::ValuesIn(kStepRows),
                         [](const testing::TestParamInfo<StepRow>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

TEST_F(EventPasses, AlarmsCountDownForLiveInstancesOfTypesWithTheHandler)
{
    CInstance* w1 = Make(Walker, 0, 0);
    CInstance* w2 = Make(Walker, 0, 0);
    CInstance* w3 = Make(Walker, 0, 0);
    CInstance* w4 = Make(Walker, 0, 0);
    CInstance* r1 = Make(Runner, 0, 0);
    CInstance* i1 = Make(Idle, 0, 0);
    w1->SetAlarm(0, 1);
    w2->SetAlarm(0, 3);
    w3->SetAlarm(0, 0);
    w4->SetAlarm(0, 5);
    r1->SetAlarm(0, 1);                                     // Runner has no Alarm 0
    r1->SetAlarm(5, 1);
    i1->SetAlarm(0, 1);
    CInstance* made = nullptr;
    RecordingHook() = [&](const CodeRun& run) {
        if (run.self != w1 || run.codeId != kWalkerAlarm0) return;
        Call("instance_deactivate_object", {Id(w2)}, w1);   // before its turn: not counted down
        w4->SetAlarm(0, 1);                                 // counted down to 0 in this pass
        made = Instance_Create(Walker, 0, 0);               // after the stamp: not counted down
        made->SetAlarm(0, 1);
    };
    EXPECT_EQ(Pass([] { HandleAlarm(); }), (Selves{w1, w4, r1}));
    EXPECT_EQ(Runs(), (std::vector<int>{kWalkerAlarm0, kWalkerAlarm0, kRunnerAlarm5}));
    const struct {
        CInstance* instance;
        int alarm, value;
    } after[] = {{w1, 0, 0}, {w2, 0, 3}, {w3, 0, -1}, {w4, 0, 0}, {r1, 0, 1}, {r1, 5, 0}, {i1, 0, 1}, {made, 0, 1}};
    for (const auto& a : after) EXPECT_EQ(a.instance->GetAlarm(a.alarm), a.value) << a.instance->id << " " << a.alarm;
    RecordingHook() = nullptr;
    EXPECT_EQ(Pass([] { HandleAlarm(); }), (Selves{made}));
    EXPECT_EQ(w1->GetAlarm(0), -1);
}

TEST_F(EventPasses, AWalkOfTypesMeetsNoInstanceMadeAfterItBegan)
{
    // Made during the walk, before their type's turn or within it: met only by the next walk.
    CInstance* w1 = Make(Walker, 0, 0);
    CInstance* w2 = Make(Walker, 0, 0);
    CInstance* r1 = Make(Runner, 0, 0);
    CInstance* c1 = Make(Child, 0, 0);
    std::vector<CInstance*> made;
    const auto walk = [&] {
        Selves met;
        Pass_ForEachInstance(EVENT_STEP, 0, Event_PassStamp(), [&](CInstance* i, CEvent*) {
            met.push_back(i);
            if (i == w1 && made.empty()) {
                made.push_back(Instance_Create(Runner, 0, 0));
                made.push_back(Instance_Create(Walker, 0, 0));
            }
        });
        return met;
    };
    EXPECT_EQ(walk(), (Selves{w1, w2, r1, c1}));
    EXPECT_EQ(walk(), (Selves{w1, w2, made[1], r1, made[0], c1}));
}

} // namespace
