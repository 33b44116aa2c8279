// Instance commands, event dispatch rules and the game group's built-ins, on object types with
// recording code in a current room.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Run/Run_VariableTarget.h"
#include "tests/Files/Object/ObjectChunks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Code ids of the recording handlers.
enum Code { kPreCreate = 1, kCreate, kDestroy, kCleanUp, kStep, kUser0 };

// The game group is registered on first use; the built-in's index.
int GameBuiltin(const char* name)
{
    int index = -1;
    if (!BuiltinTable_Find(name, &index)) InitFunctions_Game();   // the table is empty after each test
    // The second lookup fetches the index after a registration and makes an unknown name fail the
    // test with that name.
    EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
    return index;
}

// Fixture with three object types, a room of its own set as the current one and a single layer.
// Handlers run no real code: each run is recorded with its code id, and a test can hang a hook on
// it to act from inside an event.
class Commands : public testing::Test {
protected:
    // These are object indices, so their order has to match the list passed to LoadObjects in
    // SetUp.
    enum { Plain, Watched, Recursive };

    void SetUp() override
    {
        Headless = true;
        BindRecordingCode();
        ObjectSpec plain, watched, recursive;
        plain.name = "Plain";
        // Differs from the depths that tests pass in, so a depth taken from the type by mistake
        // would show.
        plain.depth = 7;
        watched.name = "Watched";
        watched.events = {{EVENT_PRECREATE, 0, kPreCreate}, {EVENT_CREATE, 0, kCreate}, {EVENT_DESTROY, 0, kDestroy},
                          {EVENT_CLEANUP, 0, kCleanUp}, {EVENT_STEP, 0, kStep}};
        // Its only event is number 10 of EVENT_OTHER, which the nesting test performs again from
        // inside its own handler.
        recursive.name = "Recursive";
        recursive.events = {{EVENT_OTHER, 10, kUser0}};
        ASSERT_TRUE(LoadObjects(writer, {plain, watched, recursive}));
        ObjectLists();
        Run_CurrentRoom = &room;
        // The name has a capital letter while the creation test asks for "tiles", so finding the
        // layer depends on a lookup that ignores case.
        layer = Layer_Create(&room, 300, "Tiles");
    }
    void TearDown() override
    {
        // Hooks capture locals of the test body by reference, so one left in place would reach
        // into a finished test.
        RecordingHook() = nullptr;
        // The room is a member of the fixture and goes away with it; the global must not keep
        // pointing at it.
        Run_CurrentRoom = nullptr;
    }

    // Code ids in the order they ran. The record grows until CodeRuns() is cleared, so tests clear
    // it after creating instances, whose own events would otherwise come first.
    std::vector<int> Runs()
    {
        std::vector<int> ids;
        for (const CodeRun& r : CodeRuns()) ids.push_back(r.codeId);
        return ids;
    }

    // Calls a built-in of the game group by name.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        const int index = GameBuiltin(name);
        RValue result;
        // The same instance is passed as self and other; with none given, both are null.
        BuiltinTable_CallByIndex(index, result, self, self, int(args.size()), args.data());
        return result;
    }

    // instance_create_layer with a layer name.
    RValue CreateOnLayerNamed(float x, float y, const char* layerName, int object)
    {
        const int index = GameBuiltin("instance_create_layer");
        RValue args[4];
        args[0] = double(x);
        args[1] = double(y);
        // The string argument is set by hand and released after the call, as the array of values
        // is local to this helper.
        RValue_SetString(&args[2], layerName);
        args[3] = double(object);
        RValue result;
        BuiltinTable_CallByIndex(index, result, nullptr, nullptr, 4, args);
        RValue_FreeIfRef(&args[2]);
        return result;
    }

    ChunkWriter writer;
    CRoom room;
    CLayer* layer = nullptr;
};

RValue Undefined()
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    return v;
}

// A result that is not a reference gives -999, so comparing with an id also checks that the
// built-in returned a reference and not a plain number.
int32_t RefId(const RValue& v) { return RValue_GetKind(&v) == RVK_REF ? v.i32 : -999; }

} // namespace

TEST_F(Commands, CreateOnALayerRunsPreCreateThenCreateWithTheTypeDefaults)
{
    const RValue byName = CreateOnLayerNamed(8, 16, "tiles", Watched);
    CInstance* made = Instance_FindById(RefId(byName));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Runs(), (std::vector<int>{kPreCreate, kCreate}));
    EXPECT_EQ(made->layer_id, layer->id);
    // The depth comes from the layer, which SetUp made at 300.
    EXPECT_EQ(made->depth, 300);
    EXPECT_TRUE(made->flags & INSTANCE_CREATED);
    EXPECT_EQ(made->x, 8);

    const RValue atDepth = Call("instance_create_depth", {RValue(1.0), RValue(2.0), RValue(-5.0), RValue(double(Plain))});
    CInstance* plain = Instance_FindById(RefId(atDepth));
    ASSERT_NE(plain, nullptr);
    // The depth passed in wins over the type's own 7.
    EXPECT_EQ(plain->depth, -5);
    // The list runs from low depth to high: -5 goes ahead of the 300 of the instance made earlier.
    EXPECT_EQ(room.activeHead, plain);                      // linked by depth
    EXPECT_EQ(plain->sprite_index, -1);
    for (int a = 0; a < 12; ++a) EXPECT_EQ(plain->GetAlarm(a), -1);
    // Alarms are numbered 0 to 11. Asking for number 12 must give the same -1 as an alarm that is
    // not set.
    EXPECT_EQ(plain->GetAlarm(12), -1);
    EXPECT_EQ(plain->gravity_direction, 270);
}

TEST_F(Commands, FailuresSayWhatWentWrong)
{
    const struct {
        std::function<RValue()> call;
        const char* message;        // "" when only the error console speaks
        // The two creation functions do not fail alike: a bad object gives -1 from
        // instance_create_depth but kNoInstance from instance_create_layer. A value of -999 here
        // means the result is not checked.
        int32_t resultId;
    } rows[] = {
        {[&] { return Call("instance_create_depth", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(42.0)}); },
         "Creating instance for non-existing object: 42", -1},
        {[&] { return CreateOnLayerNamed(0, 0, "nope", 0); },
         "instance_create_layer :: specified layer \"nope\" does not exist", kNoInstance},
        {[&] { return Call("instance_create_layer", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(42.0)}); },
         "Creating instance for non-existing object: 42", kNoInstance},
        {[&] { return Call("instance_create_depth", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(0.0), RValue(3.0)}); },
         "argument 5 needs to be a struct", -999},
    };
    for (const auto& row : rows) {
        const RValue result = row.call();
        EXPECT_STREQ(Error_LastMessage(), row.message);
        if (row.resultId != -999) {
            EXPECT_EQ(RefId(result), row.resultId) << row.message;
        }
    }
    // A layer id that does not exist is only printed to the console, unlike an unknown layer name,
    // which raises an error; hence the captured output.
    testing::internal::CaptureStdout();
    // The room has a single layer, so its id plus 50 names none.
    const RValue none = Call("instance_create_layer", {RValue(0.0), RValue(0.0), RValue(double(layer->id + 50)), RValue(0.0)});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Specified layer does not exist\n"), std::string::npos);
    EXPECT_EQ(RefId(none), kNoInstance);
    CInstance* i = Instance_Create(Plain, 0, 0);
    // No object 99 is loaded, so the change has to report that instead of altering the instance.
    Command_Change(i, 99, true);
    EXPECT_STREQ(Error_LastMessage(), "Asking to change into non-existing object: 99");
}

TEST_F(Commands, DestroyIsDeferredAndRunsItsEventsOnce)
{
    CInstance* a = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    // Drops the Pre-Create and Create runs of both instances, leaving only what the destroys
    // cause.
    CodeRuns().clear();
    // During a walk, the first instance destroys both; the second is skipped, not unlinked.
    std::vector<CInstance*> stepped;
    for (CInstance* i = room.activeHead; i;) {
        // The successor is taken before any code runs. It stays valid because destroying only sets
        // flags and leaves the links of the list alone.
        CInstance* next = i->next;
        if (!(i->flags & INSTANCE_SKIP_MASK)) {
            stepped.push_back(i);
            // By type this destroys both instances. The call after it, without arguments, asks
            // again for the caller and must not run its events a second time: four runs in all,
            // two for each instance.
            Call("instance_destroy", {RValue(double(Watched))}, i);
            Call("instance_destroy", {}, i);
        }
        i = next;
    }
    EXPECT_EQ(stepped, std::vector<CInstance*>{a});
    EXPECT_EQ(Runs(), (std::vector<int>{kDestroy, kCleanUp, kDestroy, kCleanUp}));
    EXPECT_EQ(room.activeCount, 2);                          // still listed until the room removes them
    // Scripts stop seeing the instances at once, even though the list still holds both.
    EXPECT_EQ(Call("instance_exists", {RValue(double(Watched))}).real, 0);
    Room_RemoveDeadInstances(&room);
    EXPECT_EQ(room.activeHead, nullptr);
    EXPECT_EQ(Instance_FindById(a->id), nullptr);

    // Without events only Clean Up runs.
    CInstance* c = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    CodeRuns().clear();
    // The second argument turns the Destroy event off.
    Call("instance_destroy", {RValue(double(c->id)), RValue(false)}, c);
    EXPECT_EQ(Runs(), std::vector<int>{kCleanUp});
    (void)b;
}

// While the rollback layer holds the managed-object lock, destroying a managed instance is an
// error; before the game data is loaded the error does not end the call and the destroy goes on.
TEST_F(Commands, DestroyingAManagedInstanceUnderTheLockIsAnError)
{
    CInstance* a = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    // The managed mark is on the type, so it applies to the Watched instance and not to the Plain
    // one.
    Object_Find(Watched)->flags |= OBJECT_MANAGED;
    g_ManagedChangeLock = 1;
    // Emptied first so that the next check can prove that the unmanaged destroy reported nothing.
    Error_ClearLast();
    Instance_Destroy(nullptr, nullptr, b->id, true, false);     // not managed: no error
    EXPECT_STREQ(Error_LastMessage(), "");
    Instance_Destroy(nullptr, nullptr, a->id, true, false);
    EXPECT_STREQ(Error_LastMessage(), "Unable to destroy managed object during draw or destroy event and before the rollback start event.");
    // The lock is a global, so it is released here or it would carry over into later tests.
    g_ManagedChangeLock = 0;
    Object_Find(Watched)->flags &= ~OBJECT_MANAGED;
    // Both end up destroyed: the error reports the managed one but does not stop its destroy.
    EXPECT_TRUE(a->flags & INSTANCE_DESTROYED);
    EXPECT_TRUE(b->flags & INSTANCE_DESTROYED);
}

// The frame walks the room's lists for the dead only after a death: a destroy, a copy or a loaded
// record that carries a death's flags.
TEST_F(Commands, TheFramesRemovalWalksOnlyAfterADeath)
{
    Run_RemoveDeadInstances(&room);   // whatever earlier tests left
    CInstance* a = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    // Returns whether it walked the lists. Creating instances gives it no reason to.
    EXPECT_FALSE(Run_RemoveDeadInstances(&room));
    a->flags |= INSTANCE_DESTROYED;                         // a flag set by hand is no death of the runner's
    EXPECT_FALSE(Run_RemoveDeadInstances(&room));
    EXPECT_EQ(room.activeCount, 2);
    Call("instance_destroy", {}, b);
    EXPECT_TRUE(Run_RemoveDeadInstances(&room));
    EXPECT_EQ(room.activeCount, 0);                          // both go at that walk
    EXPECT_FALSE(Run_RemoveDeadInstances(&room));

    // Makes an instance flagged dead by hand. As shown above that alone starts no walk, so in the
    // cases below the walk must come from the copy or the load.
    const auto gone = [&] { CInstance* i = Command_Create(Plain, 0, 0, 0, nullptr, nullptr); i->flags |= INSTANCE_DESTROYED; return i; };
    CInstance* copy = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    // The copy takes over the destroyed flag, and this has to count as a death.
    copy->CopyFrom(gone(), false);
    EXPECT_TRUE(Run_RemoveDeadInstances(&room));
    EXPECT_EQ(room.activeCount, 0);

    IBuffer saved(256, eBuffer_Grow, 1);
    gone()->SaveToBuffer(&saved);
    CInstance* loaded = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    // Saving left the position at the end of the record; loading has to start from its first byte.
    saved.Seek(0, 0);
    ASSERT_TRUE(loaded->LoadFromBuffer(&saved, false));
    EXPECT_TRUE(Run_RemoveDeadInstances(&room));
    EXPECT_EQ(room.activeCount, 0);                          // the loaded one and the record's source
}

TEST_F(Commands, CountsFindsAndNearest)
{
    // Created before the near one, so position 0 of the type is this instance and instance_find
    // with 1 gives the near one.
    CInstance* far = Command_Create(Plain, 100, 100, 0, nullptr, nullptr);
    CInstance* near = Command_Create(Plain, 10, 10, 0, nullptr, nullptr);
    Command_Create(Watched, 50, 50, 0, nullptr, nullptr);
    EXPECT_EQ(Call("instance_number", {RValue(double(Plain))}).real, 2);
    // The target -3 means all instances, so the Watched one is counted as well.
    EXPECT_EQ(Call("instance_number", {RValue(-3.0)}).real, 3);
    EXPECT_EQ(RefId(Call("instance_nearest", {RValue(0.0), RValue(0.0), RValue(double(Plain))})), near->id);
    EXPECT_EQ(RefId(Call("instance_furthest", {RValue(0.0), RValue(0.0), RValue(double(Plain))})), far->id);
    // Given an instance id instead of an object, the search finds nothing, and the answer is the
    // plain number and not a reference.
    EXPECT_EQ(Call("instance_nearest", {RValue(0.0), RValue(0.0), RValue(double(near->id))}).real, kNoInstance);
    EXPECT_EQ(Call("instance_exists", {Undefined()}).real, 0);
    EXPECT_EQ(Call("instance_exists", {RValue(double(near->id))}).real, 1);
    EXPECT_EQ(RefId(Call("instance_find", {RValue(double(Plain)), RValue(1.0)})), near->id);

    // Deactivation: counted out at once, back in after activation within the same step.
    Call("instance_deactivate_object", {RValue(double(Plain))});
    // No UpdateActiveLists has run yet, so the count must go by the flag and not by the list an
    // instance is in.
    EXPECT_EQ(Call("instance_number", {RValue(double(Plain))}).real, 0);
    Call("instance_activate_object", {RValue(double(Plain))});
    EXPECT_EQ(Call("instance_number", {RValue(double(Plain))}).real, 2);
    // With true the calling instance is spared.
    Call("instance_deactivate_all", {RValue(true)}, near);
    UpdateActiveLists();
    EXPECT_EQ(Call("instance_number", {RValue(-3.0)}).real, 1);    // the caller stays active
    // The flag for the deactivated list is checked only after UpdateActiveLists, which is what
    // moves instances between the lists.
    EXPECT_TRUE(far->flags & INSTANCE_IN_DEACTIVATED_LIST);
    Call("instance_activate_all", {});
    UpdateActiveLists();
    EXPECT_EQ(Call("instance_number", {RValue(-3.0)}).real, 3);
}

TEST_F(Commands, DispatchNestsToItsLimitAndRestoresTheContext)
{
    CInstance* r = Command_Create(Recursive, 0, 0, 0, nullptr, nullptr);
    int depth = 0, deepest = 0;
    std::string error;
    CodeRuns().clear();
    // Every run performs the same event again on the same instance, so nesting deepens until
    // dispatch refuses. The bound of 40 ends the recursion even if the limit did not work, so the
    // test would fail and not overflow the stack.
    RecordingHook() = [&](const CodeRun& run) {
        ++depth;
        deepest = std::max(deepest, Event_Depth());
        if (depth <= 40) PerformEvent(run.self, run.self, Recursive, EVENT_OTHER, 10);
    };
    // Values that no event here uses, so the checks below can tell a restored context from a
    // leftover one.
    EventContext = {5, 6, 7};
    PerformEvent(r, r, Recursive, EVENT_OTHER, 10);
    EXPECT_EQ(deepest, kEventDepthLimit);
    // The number of runs equals the limit: the call beyond it reports the error without running
    // the handler.
    EXPECT_EQ(depth, kEventDepthLimit);
    EXPECT_STREQ(Error_LastMessage(), "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(Event_Depth(), 0);
    // A pending room change gates events, so leaving this set would keep the next part from
    // running.
    NewRoom = kNewRoom_None;                                // the reported error asked for an abort

    // A handler that throws: context, depth and argument_relative come back; the exception passes on.
    ArgumentRelative = true;
    RecordingHook() = [&](const CodeRun&) {
        EXPECT_EQ(EventContext.eventType, EVENT_OTHER);
        EXPECT_FALSE(ArgumentRelative);
        throw KKPFLException(RValue(1.0));
    };
    // The exception has to leave PerformEvent itself; the lines after it check that unwinding put
    // everything back.
    EXPECT_THROW(PerformEvent(r, r, Recursive, EVENT_OTHER, 10), KKPFLException);
    EXPECT_EQ(EventContext.eventType, 5);
    EXPECT_EQ(EventContext.eventNumber, 6);
    EXPECT_EQ(EventContext.objectIndex, 7);
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_TRUE(ArgumentRelative);
    RecordingHook() = nullptr;
}

TEST_F(Commands, AStepPassGivesEveryHandlerItsContextAndTheCallerItsOwn)
{
    // Each handler starts with the Step context, a cleared argument_relative and one level of
    // depth, whatever the handler before it left; a room change asked for stops the rest.
    CInstance* a = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    Command_Create(Watched, 0, 0, 0, nullptr, nullptr);   // gated: the change was asked before its turn
    std::vector<CInstance*> stepped;
    RecordingHook() = [&](const CodeRun& run) {
        if (run.codeId != kStep) return;
        stepped.push_back(run.self);
        EXPECT_EQ(EventContext.eventType, EVENT_STEP);
        EXPECT_EQ(EventContext.eventNumber, 0);
        EXPECT_EQ(EventContext.objectIndex, int(Watched));
        EXPECT_FALSE(ArgumentRelative);
        EXPECT_EQ(Event_Depth(), 1);
        // Each handler spoils the context and argument_relative on purpose. The checks at the top
        // of the hook then show that the next handler does not inherit them.
        EventContext = {40, 41, 42};
        ArgumentRelative = true;
        // The second handler asks for a room change in the middle of the pass, so the third
        // instance must get no step.
        if (run.self == b) NewRoom = 0;
    };
    EventContext = {5, 6, 7};
    ArgumentRelative = true;
    HandleStep(0);
    RecordingHook() = nullptr;
    // Taken back because the request is a global and would gate later events.
    NewRoom = kNewRoom_None;
    // The two stepped in the order they were created, and the third is absent.
    EXPECT_EQ(stepped, (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(EventContext.eventType, 5);
    EXPECT_EQ(EventContext.eventNumber, 6);
    EXPECT_EQ(EventContext.objectIndex, 7);
    EXPECT_TRUE(ArgumentRelative);
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(Commands, PendingRoomChangeGatesEvents)
{
    CInstance* w = Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    // Zero is a room number and so counts as a pending change; kNewRoom_None is the value for no
    // change.
    NewRoom = 0;
    CodeRuns().clear();
    // While a change waits, a room that is not persistent still runs Clean Up but neither Step nor
    // Destroy. A persistent room also lets Destroy and Create through, and Step stays blocked in
    // both.
    const struct {
        int type;
        bool persistentRoom;
        bool runs;
    } rows[] = {
        {EVENT_STEP, false, false}, {EVENT_DESTROY, false, false}, {EVENT_CLEANUP, false, true},
        {EVENT_STEP, true, false},  {EVENT_DESTROY, true, true},   {EVENT_CREATE, true, true},
    };
    for (const auto& row : rows) {
        room.persistent = row.persistentRoom;
        // Cleared for each row, so the count is 1 if this event ran and 0 if it was held back.
        CodeRuns().clear();
        PerformEvent(w, w, Watched, row.type, 0);
        EXPECT_EQ(CodeRuns().size(), row.runs ? 1u : 0u) << row.type << " " << row.persistentRoom;
    }
    NewRoom = kNewRoom_None;
}

TEST_F(Commands, GameGroupTableAndContainment)
{
    // Taken before the first call, which registers the group, so the difference is the number of
    // built-ins in it.
    const int before = BuiltinTable_Count();
    Call("point_in_circle", {RValue(0.0), RValue(0.0), RValue(0.0), RValue(0.0), RValue(1.0)});
    EXPECT_EQ(BuiltinTable_Count() - before, 100);
    const struct {
        const char* name;
        // A count of -1 stands for a varying number of arguments; instance_destroy is called in
        // these tests with none, one and two.
        int argCount;
    } counts[] = {{"move_random", 2}, {"instance_destroy", -1}, {"game_end", -1}, {"move_and_collide", 5},
                  {"instance_create_layer", 4}, {"rectangle_in_circle", 7}};
    for (const auto& c : counts) {
        int index = -1;
        ASSERT_TRUE(BuiltinTable_Find(c.name, &index)) << c.name;
        EXPECT_EQ(BuiltinTable_Record(index)->argCount, c.argCount) << c.name;
    }
    EXPECT_EQ(Call("transition_define", {RValue(1.0), RValue(2.0)}).real, -1);
    const struct {
        const char* name;
        std::vector<double> args;
        // For the rectangle tests 0 is apart, 1 is the first shape lying wholly in the second, and
        // 2 is a partial overlap. A first rectangle that surrounds the second also gives 2, as
        // 0..10 around 2..4 shows. In the circle row with result 2, one corner sits on the centre
        // and the opposite one is far outside. The rectangle from (10, 10) only touches the
        // triangle's long side, where x + y = 20, and gives 0.
        double expected;
    } rows[] = {
        {"point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0},          // corners not reordered
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},                  // on the edge
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},     // at p1
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},    // at p2
        {"point_in_triangle", {1, 1, 0, 0, 0, 0, 0, 0}, 0},       // degenerate
        {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},   // sharing an edge
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 4, 4}, 2},
        {"rectangle_in_rectangle", {0, 0, 1, 1, 5, 5, 6, 6}, 0},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {20, 20, 30, 30, 0, 0, 5}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 20, 0, 0, 20}, 1},
        {"rectangle_in_triangle", {10, 10, 15, 15, 0, 0, 20, 0, 0, 20}, 0},   // touching from outside
        {"rectangle_in_triangle", {-5, -5, 5, 5, 0, 0, 20, 0, 0, 20}, 2},
    };
    for (const auto& row : rows) {
        std::vector<RValue> args;
        // The arguments are plain numbers in the order of the built-in's parameters, with the
        // tested shape first.
        for (double d : row.args) args.emplace_back(d);
        EXPECT_EQ(Call(row.name, args).real, row.expected) << row.name << " " << testing::PrintToString(row.args);
    }
}

TEST_F(Commands, VariablesOfANumericTarget)
{
    CInstance* a = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Plain, 0, 0, 0, nullptr, nullptr);
    Command_Create(Watched, 0, 0, 0, nullptr, nullptr);
    const int32_t var = kVariableSlotBase + 5;
    RValue three(3.0), seven(7.0);
    // An object index as target writes to both Plain instances; the next line then overwrites the
    // second one alone, leaving 3 in the first and 7 in the second.
    EXPECT_TRUE(Variable_SetOfTarget(Plain, var, ARRAY_INDEX_NONE, &three));     // every instance of the type
    EXPECT_TRUE(Variable_SetOfTarget(b->id, var, ARRAY_INDEX_NONE, &seven));     // one instance
    RValue out;
    ASSERT_TRUE(Variable_GetOfTarget(a->id, var, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(out.real, 3);
    RValue target(double(b->id));
    RValue viaValue;
    // The same read with the target held in a value; it must reach the second instance and its 7.
    Variable_GetBySlotOfTarget(&target, var, ARRAY_INDEX_NONE, &viaValue);
    EXPECT_EQ(viaValue.real, 7);
    // Reading through the type takes one instance only: the first gives 3, where the second would
    // give 7.
    ASSERT_TRUE(Variable_GetOfTarget(Plain, var, ARRAY_INDEX_NONE, &out, false, false));   // the first live one
    EXPECT_EQ(out.real, 3);

    // The destroyed instances stay in the room's list until they are removed, so the read below
    // has to pass over them and report the variable as not found.
    Instance_Destroy(nullptr, nullptr, Plain, false, false);
    EXPECT_FALSE(Variable_GetOfTarget(Plain, var, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_TRUE(g_VariableNotFound);
    // Three wordings: a loaded type with its name, a small index without a type as '(null)', and a
    // large number with no name part at all.
    const struct {
        int32_t target;
        const char* message;
    } rows[] = {
        {Plain, "Unable to find any instance for object index '0' name 'Plain'"},
        {55, "Unable to find any instance for object index '55' name '(null)'"},
        {123456, "Unable to find any instance for object index '123456'"},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(Variable_SetOfTarget(row.target, var, ARRAY_INDEX_NONE, &three));
        EXPECT_STREQ(Error_LastMessage(), row.message);
    }
    EXPECT_STREQ(Variable_TargetName(nullptr, nullptr, Watched), "Watched");
}

TEST_F(Commands, RegionsActivateAndDeactivateByPlace)
{
    CInstance* in = Command_Create(Plain, 10, 10, 0, nullptr, nullptr);
    // Far outside the regions that start at 0, and without a sprite, so only its position can
    // decide.
    CInstance* out = Command_Create(Plain, 500, 500, 0, nullptr, nullptr);
    // Deactivate what lies outside the rectangle; the caller stays active.
    Call("instance_deactivate_region", {RValue(0.0), RValue(0.0), RValue(100.0), RValue(100.0), RValue(false), RValue(true)}, out);
    EXPECT_FALSE(in->flags & INSTANCE_DEACTIVATED);
    // It lies outside the rectangle but made the call, and the last argument spares the caller.
    EXPECT_FALSE(out->flags & INSTANCE_DEACTIVATED);
    Call("instance_deactivate_region", {RValue(0.0), RValue(0.0), RValue(100.0), RValue(100.0), RValue(false), RValue(false)}, in);
    // The same region, now without sparing anyone, and called by the instance inside it: the far
    // one goes to sleep.
    EXPECT_TRUE(out->flags & INSTANCE_DEACTIVATED);
    UpdateActiveLists();
    // Waking the inside of a rectangle around the far one: a sprite-less instance by its position.
    Call("instance_activate_region", {RValue(0.0), RValue(0.0), RValue(100.0), RValue(100.0), RValue(true)});
    EXPECT_TRUE(out->flags & INSTANCE_DEACTIVATED);
    // The numbers are left, top, width and height: 400 + 200 = 600, so (500, 500) is inside.
    Call("instance_activate_region", {RValue(400.0), RValue(400.0), RValue(200.0), RValue(200.0), RValue(true)});
    EXPECT_FALSE(out->flags & INSTANCE_DEACTIVATED);
    // A sprite index that names no sprite (deleted) is no sprite: the position counts, not a box
    // left from the sprite it had.
    out->sprite_index = 77;
    // The stale box 0..10 lies inside the region used below while the position does not, so the
    // two rules give opposite answers.
    out->bbox_left = out->bbox_top = 0;
    out->bbox_right = out->bbox_bottom = 10;
    // Marking the box as current keeps it from being computed anew, which would hide whether the
    // old box was used.
    out->flags &= ~INSTANCE_BBOX_DIRTY;
    out->Deactivate();
    UpdateActiveLists();
    Call("instance_activate_region", {RValue(0.0), RValue(0.0), RValue(100.0), RValue(100.0), RValue(true)});
    EXPECT_TRUE(out->flags & INSTANCE_DEACTIVATED);
}

TEST_F(Commands, PositionCommandsActOnTheInstancesAtThePoint)
{
    CInstance* a = Command_Create(Watched, 10, 10, 0, nullptr, nullptr);
    CInstance* b = Command_Create(Watched, 10, 10, 0, nullptr, nullptr);
    CInstance* away = Command_Create(Watched, 50, 50, 0, nullptr, nullptr);
    CInstance* plain = Command_Create(Plain, 50, 50, 0, nullptr, nullptr);
    // The point test meets an instance's sprite: a 4 x 4 opaque one for each.
    const std::vector<uint32_t> pixels(16, 0xFF808080u);
    const int sprite = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_LoadFromPixels(Sprite_GetByIndex(sprite), pixels.data(), 4, 4, 1, false, false, false, 0, 0));
    // Neither type gives its instances a sprite, and without one the point test would find none of
    // them.
    for (CInstance* i : {a, b, away, plain}) i->SetSpriteIndex(sprite);
    CodeRuns().clear();

    // Each instance at the point is destroyed once, even when asked twice.
    Call("position_destroy", {RValue(10.0), RValue(10.0)});
    Call("position_destroy", {RValue(10.0), RValue(10.0)});
    // Two instances with two events each; the second call adds nothing, because destroyed
    // instances are passed over.
    EXPECT_EQ(Runs(), (std::vector<int>{kDestroy, kCleanUp, kDestroy, kCleanUp}));
    EXPECT_TRUE((a->flags & INSTANCE_DESTROYED) && (b->flags & INSTANCE_DESTROYED));
    EXPECT_FALSE(away->flags & INSTANCE_DESTROYED);

    // A missing object stops the call before any instance is touched.
    CodeRuns().clear();
    Call("position_change", {RValue(50.0), RValue(50.0), RValue(99.0), RValue(true)});
    EXPECT_STREQ(Error_LastMessage(), "Asking to change into non-existing object: 99");
    EXPECT_TRUE(CodeRuns().empty());
    NewRoom = kNewRoom_None;                                // the reported error asked for an abort

    // With events: the old type's Destroy and Clean Up, the new type's Pre-Create and Create;
    // the instance already of the type is left alone. Destroyed instances at the point are skipped.
    Call("position_change", {RValue(50.0), RValue(50.0), RValue(double(Watched)), RValue(true)});
    // Only the Plain instance changes type. Its old type has no events, so nothing is recorded for
    // leaving it, and the one already of type Watched adds no runs.
    EXPECT_EQ(Runs(), (std::vector<int>{kPreCreate, kCreate}));
    EXPECT_EQ(plain->objectIndex, Watched);
    EXPECT_EQ(plain->sprite_index, Object_Find(Watched)->spriteIndex);   // the new type's sprite came along
    // The change replaced the sprite with the type's own, so it is set again or the next point
    // test would not find this instance.
    plain->SetSpriteIndex(sprite);
    CodeRuns().clear();
    // With false the type changes without running any event, even for the instance leaving
    // Watched, which has both Destroy and Clean Up.
    Call("position_change", {RValue(50.0), RValue(50.0), RValue(double(Plain)), RValue(false)});
    Call("position_change", {RValue(10.0), RValue(10.0), RValue(double(Plain)), RValue(false)});
    EXPECT_TRUE(CodeRuns().empty());
    EXPECT_EQ(away->objectIndex, Plain);
    EXPECT_EQ(plain->objectIndex, Plain);
    // The instances at (10, 10) are destroyed but still listed; the change must not reach them.
    EXPECT_EQ(a->objectIndex, Watched);
}

namespace {
// Does nothing when called; its address serves to recognise the function after the method has been
// copied.
RValue& StructMethodBody(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

KKObjectBase* BoundSelfOf(const RValue* v)
{
    // Anything that is not a method gives null, so the cast below is only reached for a method
    // object, and a failed lookup shows up as a wrong binding.
    if (!v || RValue_GetKind(v) != RVK_OBJECT || !v->obj || !v->obj->IsMethod()) return nullptr;
    return static_cast<CScriptRef*>(v->obj)->m_boundSelf.obj;
}
} // namespace

TEST_F(Commands, CreationStructGivesValuesBeforeCreateAndRebindsItsOwnMethods)
{
    const int32_t value = kVariableSlotBase + 6, own = kVariableSlotBase + 7, foreign = kVariableSlotBase + 8;
    RValue holder, other, number(4.0), ownMethod, foreignMethod;
    RValue_NewStruct(&holder);
    RValue_NewStruct(&other);
    // One method is bound to the struct that creation receives and the other to an unrelated
    // struct; only the first should move to the new instance.
    Method_Create(&ownMethod, &StructMethodBody, holder.obj);
    Method_Create(&foreignMethod, &StructMethodBody, other.obj);
    ASSERT_TRUE(Variable_SetBySlot(holder.obj, value, ARRAY_INDEX_NONE, &number));
    ASSERT_TRUE(Variable_SetBySlot(holder.obj, own, ARRAY_INDEX_NONE, &ownMethod));
    ASSERT_TRUE(Variable_SetBySlot(holder.obj, foreign, ARRAY_INDEX_NONE, &foreignMethod));

    std::vector<std::pair<int, bool>> seen;   // (code, the struct's value was there)
    RecordingHook() = [&](const CodeRun& run) {
        // Looks only at the instance's own slots, where null means that the struct's value has not
        // been copied yet.
        const RValue* v = Variable_OwnSlot(run.self, value);
        seen.emplace_back(run.codeId, v && RValue_GetKind(v) == RVK_NUMBER && v->real == 4);
    };
    CInstance* made = Command_Create(Watched, 0, 0, 0, nullptr, holder.obj);
    ASSERT_NE(made, nullptr);
    // The struct is applied between the two events: Pre-Create cannot see its values and Create
    // can rely on them.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{kPreCreate, false}, {kCreate, true}}));

    // The struct's method now runs with the instance as self, through a copy of its own.
    RValue* mine = Variable_OwnSlot(made, own);
    EXPECT_EQ(BoundSelfOf(mine), made);
    // A different object with the same function: the instance must not share the method object
    // that the test still holds.
    EXPECT_NE(mine->obj, ownMethod.obj);
    EXPECT_EQ(static_cast<CScriptRef*>(mine->obj)->m_compiledFunction, &StructMethodBody);
    // The struct's own slot changes too: after the creation its method is bound to the new
    // instance and no longer to the struct.
    EXPECT_EQ(BoundSelfOf(Variable_OwnSlot(holder.obj, own)), made);
    // A method bound elsewhere is shared unchanged.
    EXPECT_EQ(Variable_OwnSlot(made, foreign)->obj, foreignMethod.obj);
    EXPECT_EQ(BoundSelfOf(Variable_OwnSlot(made, foreign)), other.obj);
}
