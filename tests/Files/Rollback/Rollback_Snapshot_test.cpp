// Rollback snapshots: the byte layout, a save-change-restore round trip (animation curves too),
// what a restore destroys and keeps, the diff report and the reference check of persistent
// instances.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Diff.h"
#include "Files/Rollback/Rollback_Frame.h"
#include "Files/Rollback/Rollback_Input.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Rollback/Rollback_Snapshot.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Run/Run_Update.h"
#include "Files/Sequence/Sequence_Struct.h"
#include "tests/Files/Run/CollisionKit.h"

#include <cstring>

using namespace collisionkit;

namespace {

// The values are object indices, so their order has to match the list that SetUp passes to Load:
// Mover is 0, Plain is 1 and Keeper is 2.
enum { Managed, Plain, Keeper };
// The numbers matter through their order alone: kOther (100002) sorts between kHp and kList, which
// decides where the shared array is written in full in the layout test.
constexpr int32_t kHp = 100001, kList = 100003, kMe = 100005, kOther = 100002;

// Returns the bare instance section and fills ids with the record count followed by the saved
// instance ids, so record n has its id at ids[n + 1]. This is the form Rollback_RestoreInstances
// reads; the diff report needs FullSnapshot instead.
std::vector<uint8_t> Snapshot(std::vector<int32_t>* ids)
{
    SnapshotWriter w;
    EXPECT_TRUE(Rollback_SaveInstances(w, ids));
    return w.bytes;
}

// Frame 0 and room 0 around the instance section, as the listener writes them.
std::vector<uint8_t> FullSnapshot()
{
    SnapshotWriter w;
    // The 8-byte frame and 4-byte room put 12 bytes ahead of the instance count, so each offset in
    // these bytes is 12 higher than in the result of Snapshot.
    w.U64(0);
    w.S32(0);
    std::vector<int32_t> ids;
    EXPECT_TRUE(Rollback_SaveInstances(w, &ids));
    return w.bytes;
}

// Gives each test a room with three object types that differ in what rollback does with them:
// Mover is managed, Plain is not, and Keeper is both managed and persistent. No instances exist
// until a test makes them.
class Snapshots : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec managed, plain, keeper;
        managed.name = "Mover";
        managed.managed = 1;
        plain.name = "Plain";
        keeper.name = "Keeper";
        keeper.managed = 1;
        keeper.persistent = 1;
        Load({managed, plain, keeper});
    }
};

TEST_F(Snapshots, RecordLayoutVariablesInIdOrderAndSharedArrays)
{
    std::vector<int32_t> ids;
    EXPECT_EQ(Snapshot(&ids).size(), 4u);                   // no managed instance: the count alone
    EXPECT_EQ(ids, std::vector<int32_t>{0});

    CInstance* a = Make(Managed, 10, 20);
    Make(Plain, 0, 0);                                     // unmanaged: not in the snapshot
    // One record without variables takes 198 bytes: 194 of fixed fields and a 4-byte variable
    // count of zero. The other 4 are the instance count in front.
    EXPECT_EQ(Snapshot(&ids).size(), 4u + 198u);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, a->id}));
    // Calling PathState() is enough to attach a path state to the instance, and its record then
    // grows by 52 bytes, from 198 to 250.
    a->PathState();
    EXPECT_EQ(Snapshot(&ids).size(), 4u + 250u);
    // The path state has to go again, and the pointer with it, because the offset 194 used below
    // holds only for a record without one.
    delete a->pathState;
    a->pathState = nullptr;

    // Variables 100005, 100001, 100003 are written ascending; one array held twice is written once.
    a->GetVarSlot(kMe)->obj = a;
    a->GetVarSlot(kMe)->kind = RVK_OBJECT;
    *a->GetVarSlot(kHp) = RValue(7.5);
    RValue list;
    RValue_CreateArrayOfReals(&list, 2, 1.0, 2.0);
    // kList receives the array first, yet the full copy is expected under kOther: the writer goes
    // by variable id, meets 100002 before 100003, and leaves a back reference for kList.
    RValue_Assign(a->GetVarSlot(kList), &list);
    RValue_Assign(a->GetVarSlot(kOther), &list);
    // Drops the hold of the local value; the two variable slots keep the array alive.
    RValue_FreeIfRef(&list);
    const std::vector<uint8_t> bytes = Snapshot(&ids);
    SnapshotReader in(bytes.data(), bytes.size());
    // Skips the instance count and the fixed fields of record 0, landing on its variable count.
    in.pos = 4 + 194;
    EXPECT_EQ(in.S32(), 4);
    EXPECT_EQ(in.S32(), kHp);
    EXPECT_EQ(in.U32(), RVK_NUMBER);
    EXPECT_EQ(in.F64(), 7.5);
    EXPECT_EQ(in.S32(), kOther);
    EXPECT_EQ(in.U32(), RVK_ARRAY);
    EXPECT_EQ(in.U8(), 0);                                  // new, RefID 0, two elements
    EXPECT_EQ(in.S32(), 0);
    EXPECT_EQ(in.S32(), 2);
    // Each number element is a 4-byte kind and an 8-byte double, so two of them take 24 bytes.
    in.pos += 2 * 12;
    EXPECT_EQ(in.S32(), kList);
    EXPECT_EQ(in.U32(), RVK_ARRAY);
    EXPECT_EQ(in.U8(), 1);                                  // seen: RefID 0
    EXPECT_EQ(in.S32(), 0);
    EXPECT_EQ(in.S32(), kMe);                               // the instance itself: kind 1, id -1
    EXPECT_EQ(in.U32(), RVK_OBJECT);
    EXPECT_EQ(in.S32(), 0);
    EXPECT_EQ(in.S32(), OBJECT_KIND_INSTANCE);
    EXPECT_EQ(in.S32(), -1);
    EXPECT_EQ(in.S32(), Managed);
    // Checks that nothing follows the last variable, which also means that the next read starts
    // with no bytes left.
    EXPECT_EQ(in.pos, bytes.size());
    // A signed read with no data left gives -3 instead of stopping the test, so the value alone
    // does not tell a reader that the input has ended.
    EXPECT_EQ(in.S32(), -3);                                // past the end
}

TEST_F(Snapshots, ReferencesBecomePositionsOrUndefinedAndNullTextsAreMarked)
{
    CInstance* a = Make(Managed, 0, 0);
    CInstance* b = Make(Managed, 0, 0);
    CInstance* outside = Make(Plain, 0, 0);
    // Builds an instance reference by hand: a fixed upper word with the id in the lower 32 bits.
    // The cast to uint32_t keeps a negative id from spreading its sign into the upper word.
    auto ref = [](CInstance* i) {
        RValue v;
        v.i64 = int64_t(uint64_t(0x7FF80000u) << 32 | uint32_t(i->id));
        v.flags = 0;
        v.kind = RVK_REF;
        return v;
    };
    *a->GetVarSlot(kHp) = ref(b);
    *a->GetVarSlot(kList) = ref(outside);
    // Gives record 1 a variable of its own, so the test can also prove that the undefined value in
    // record 0 takes up no more than its kind.
    RValue_SetString(b->GetVarSlot(kHp), "");
    std::vector<int32_t> ids;
    const std::vector<uint8_t> bytes = Snapshot(&ids);
    SnapshotReader in(bytes.data(), bytes.size());
    in.pos = 4 + 194;
    EXPECT_EQ(in.S32(), 2);
    EXPECT_EQ(in.S32(), kHp);
    EXPECT_EQ(in.U32(), RVK_REF);
    EXPECT_EQ(in.S32(), 1);                                 // b is record 1
    EXPECT_EQ(in.S32(), kList);
    EXPECT_EQ(in.U32(), RVK_UNDEFINED);                     // outside the records
    // An undefined value has no payload, so the position is already at the start of record 1, and
    // adding 194 reaches its variable count.
    in.pos += 194;
    EXPECT_EQ(in.S32(), 1);
    EXPECT_EQ(in.S32(), kHp);
    EXPECT_EQ(in.U32(), RVK_STRING);
    EXPECT_EQ(in.U8(), 0);                                  // an empty text is its NUL alone

    // A null text must stay distinct from an empty one: it is written as the byte 4 and then a
    // NUL, whereas the empty text above is a NUL alone.
    SnapshotWriter w;
    w.String(nullptr);
    EXPECT_EQ(w.bytes, (std::vector<uint8_t>{4, 0}));
}

TEST_F(Snapshots, AVec3CannotBeWritten)
{
    CInstance* a = Make(Managed, 0, 0);
    // Changing the kind alone is enough, since the writer refuses the value by its kind.
    a->GetVarSlot(kHp)->kind = RVK_VEC3;
    // Clearing the last error first means that the check below cannot be met by a message left
    // from earlier.
    Error_ClearLast();
    std::vector<int32_t> ids;
    try {
        Snapshot(&ids);
    } catch (...) {
    }
    EXPECT_STREQ(Error_LastMessage(), "Can't serialize RValue with kind=4 (vec3).");
}

TEST_F(Snapshots, RestoreBringsBackFieldsVariablesAndSharingAndDropsNewManagedInstances)
{
    CInstance* a = Make(Managed, 10, 20);
    CInstance* b = Make(Managed, 30, 40);
    a->SetHSpeed(2);
    a->SetAlarm(2, 9);
    // Both instances hold the same struct, so the test can tell a restore that rebuilds the
    // sharing from one that gives each instance its own copy.
    RValue shared;
    RValue_NewStruct(&shared);
    Struct_InitPlainObject(&shared);
    shared.obj->AddReal("n", 3, 7);
    RValue_Assign(a->GetVarSlot(kHp), &shared);
    RValue_Assign(b->GetVarSlot(kHp), &shared);
    RValue_FreeIfRef(&shared);
    std::vector<int32_t> ids;
    const std::vector<uint8_t> saved = Snapshot(&ids);

    // From here the live state drifts away from the save in each way a restore has to handle:
    // changed fields, a replaced variable, an added variable, a new managed instance, a new
    // unmanaged one and a removed one.
    a->x = 99;
    a->SetAlarm(2, -1);
    *a->GetVarSlot(kHp) = RValue(1.0);
    *a->GetVarSlot(kList) = RValue(5.0);                    // not in the save: kept
    CInstance* late = Make(Managed, 0, 0);
    CInstance* plain = Make(Plain, 0, 0);
    Instance_Destroy(b, b, b->id, false, true);             // gone: comes back with a new id
    // Destroying b only marks it. These two calls take it out of the room, so the restore finds no
    // instance under its saved id and has to create one.
    UpdateActiveLists();
    Room_RemoveDeadInstances(Run_CurrentRoom);

    SnapshotReader in(saved.data(), saved.size());
    // The bytes carry no instance ids, so ids must still be the list filled by the matching save.
    // It ties record 0 to the living a, which is why the pointer a stays valid afterwards.
    ASSERT_TRUE(Rollback_RestoreInstances(in, &ids));
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->hspeed, 2);
    EXPECT_EQ(a->GetAlarm(2), 9);
    EXPECT_EQ(a->FindVar(kList)->real, 5.0);
    // The restore only flags the extra instance as destroyed. It stays in memory until the dead
    // instances are removed below, so reading its flags here is still valid.
    EXPECT_TRUE(late->flags & INSTANCE_DESTROYED);
    EXPECT_FALSE(plain->flags & INSTANCE_DESTROYED);
    // The restore moved a from 99 back to 10, so it must not still count as filed in the collision
    // tree under its old position.
    EXPECT_FALSE(a->flags & INSTANCE_IN_COLLISION_TREE);
    UpdateActiveLists();
    Room_RemoveDeadInstances(Run_CurrentRoom);
    // After the cleanup two managed instances are left, in record order: a, then the one made in
    // place of b. The late instance is gone and Plain is not listed.
    const std::vector<CInstance*> now = Rollback_SavedInstances();
    ASSERT_EQ(now.size(), 2u);
    CInstance* b2 = now[1];
    // ids[0] is the count and ids[1] belongs to a, so ids[2] is the id that b had when it was
    // saved.
    EXPECT_NE(b2->id, ids[2]);
    EXPECT_EQ(b2->objectIndex, Managed);
    EXPECT_EQ(b2->y, 40);
    const RValue* sa = a->FindVar(kHp);
    const RValue* sb = b2->FindVar(kHp);
    ASSERT_EQ(RValue_GetKind(sa), RVK_OBJECT);
    EXPECT_EQ(sa->obj, sb->obj);                            // shared again
    EXPECT_STREQ(sa->obj->m_className, "___struct___");

    // A second save of the restored state gives the same bytes (only the id list names the new id).
    std::vector<int32_t> again;
    // The writer passes over unset slots. Without this line the kept variable would be counted and
    // written, and the bytes could not match the save.
    a->GetVarSlot(kList)->kind = RVK_UNSET;                 // the variable made after the save
    EXPECT_EQ(Snapshot(&again), saved);
}

TEST_F(Snapshots, PendingDestroyIsKeptOnlyWhenDueByTheRestoredFrame)
{
    std::vector<int32_t> ids;
    // Taken before any instance exists, so each managed instance made in the loop is extra to the
    // save and would normally be destroyed by the restore.
    const std::vector<uint8_t> empty = Snapshot(&ids);
    // The destroy is due at frame 12. Restoring frame 12 keeps the instance, because 12 < 12 is
    // false; restoring frame 11 destroys it.
    for (int64_t frame : {12, 11}) {
        CInstance* i = Make(Managed, 0, 0);
        i->flags |= INSTANCE_PENDING_DESTROY;
        i->destroyFrame = 12;
        Run_SetRollbackFrame(frame);
        // Reading advances the position, so each turn needs a reader of its own over the same
        // bytes.
        SnapshotReader in(empty.data(), empty.size());
        Rollback_RestoreInstances(in, &ids);
        EXPECT_EQ((i->flags & INSTANCE_DESTROYED) != 0, frame < 12) << frame;
    }
    // The frame is global state, so it is set back to -1 to keep it from leaking into later tests.
    Run_SetRollbackFrame(-1);
}

TEST_F(Snapshots, ReaderErrorsOnMalformedInput)
{
    // Each row starts with a little-endian 32-bit value kind. In order: an unknown kind, an array
    // with an unknown marker, an array that refers back to an object never read, an object of
    // unknown object kind, and an instance reference with position 3 when the map holds only
    // positions 0 to 2.
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } rows[] = {
        {{14, 0, 0, 0}, "Invalid RValue in deserialisation."},
        {{2, 0, 0, 0, 9}, "Invalid ReferenceKind 9 (malformed input?)."},
        {{2, 0, 0, 0, 1, 5, 0, 0, 0}, "RefID 5 has no object (malformed input?)."},
        {{6, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}, "No idea how to create OBJECT_KIND=7."},
        {{15, 0, 0, 0, 3, 0, 0, 0}, "Instance mapping is enabled but we tried to deserialise an out of range index. 3 is not in [0, 3]."},
    };
    for (const auto& row : rows) {
        Error_ClearLast();
        SnapshotReader in(row.bytes.data(), row.bytes.size());
        // A new deserializer for each row starts with no objects read, so RefID 5 cannot resolve
        // to something from an earlier row.
        RollbackDeserializer reader({7, 8, 9});
        RValue v;
        // The kind is set before the read because a failed read may leave v untouched, and
        // RValue_FreeIfRef below looks at the kind.
        v.kind = RVK_UNDEFINED;
        try {
            reader.ReadRValue(in, nullptr, nullptr, &v);
        } catch (...) {
        }
        EXPECT_STREQ(Error_LastMessage(), row.message);
        RValue_FreeIfRef(&v);
    }
    // A mapped reference reads back as the saved id.
    const std::vector<uint8_t> ref = {15, 0, 0, 0, 2, 0, 0, 0};
    SnapshotReader in(ref.data(), ref.size());
    RollbackDeserializer reader({7, 8, 9});
    RValue v;
    reader.ReadRValue(in, nullptr, nullptr, &v);
    // Position 2 in the map {7, 8, 9} gives id 9, found in the low half of the reference.
    EXPECT_EQ(v.i32, 9);
}

// Sends a struct through the value format without any instance or id list. Looking the members up
// by name afterwards shows that the names survive along with the text and the number.
TEST_F(Snapshots, StandaloneValuesRoundTripAsPreferences)
{
    RValue s;
    RValue_NewStruct(&s);
    Struct_InitPlainObject(&s);
    s.obj->AddString("name", "ada", 7);
    s.obj->AddReal("level", 4, 7);
    PlayerPrefsRecord record;
    ASSERT_TRUE(record.Encode(&s));
    RValue back;
    record.Decode(&back);
    ASSERT_EQ(RValue_GetKind(&back), RVK_OBJECT);
    EXPECT_STREQ(back.obj->FindVarSlotByName("name")->AsString(), "ada");
    EXPECT_EQ(back.obj->FindVarSlotByName("level")->real, 4);
    RValue_FreeIfRef(&s);
    RValue_FreeIfRef(&back);
}

TEST_F(Snapshots, DiffReportNamesTheFieldAndTheVariableThatDiffer)
{
    // The variable is made by name here, unlike the bare ids used elsewhere, because the report
    // has to print it as varMap.hp.
    CInstance* a = Make(Managed, 10, 0);
    *a->GetVarSlot(Variable_FindOrAddSlot(a, "hp")) = RValue(1.0);
    const std::vector<uint8_t> base = FullSnapshot();
    a->x = 10.5f;
    RValue_SetString(a->GetVarSlot(Variable_FindOrAddSlot(a, "hp")), "one");
    const std::vector<uint8_t> rollback = FullSnapshot();

    testing::internal::CaptureStdout();
    // Equal states report the total size as the position of the difference and print no field
    // lines. The second call then adds its own report to the same captured output.
    RollbackStateDiff().DiffStates(base.data(), base.size(), base.data(), base.size());
    RollbackStateDiff().DiffStates(base.data(), base.size(), rollback.data(), rollback.size());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string same = "============= Diff =============\nDiff at byte position " + std::to_string(base.size()) +
                             "\n=========== End Diff ===========\n";
    // Only the start of the output is compared, as the report of the differing pair follows it.
    EXPECT_EQ(out.substr(0, same.size()), same);
    // Position 82 is past 12 bytes of frame and room and 4 of the count, so it lies 66 bytes into
    // record 0. It is the first byte that differs; the changed variable comes later.
    EXPECT_NE(out.find("Diff at byte position 82\n"), std::string::npos) << out;     // inside i_x
    EXPECT_NE(out.find("Instance 0 (Mover) diff in i_x: 10.000000 10.500000\n"), std::string::npos) << out;
    // The value went from number (kind 0) to string (kind 1), so the report gives the two kinds,
    // not the contents.
    EXPECT_NE(out.find("Instance 0 (Mover) diff in kind of rvalues of varMap.hp: 0 1\n"), std::string::npos) << out;

    // The frame count the last image query saw is carried and compared as well.
    a->lastImageNumber = 3;
    const std::vector<uint8_t> seen = FullSnapshot();
    testing::internal::CaptureStdout();
    RollbackStateDiff().DiffStates(rollback.data(), rollback.size(), seen.data(), seen.size());
    const std::string last = testing::internal::GetCapturedStdout();
    EXPECT_NE(last.find("Instance 0 (Mover) diff in i_lastImageNumber: -1.000000 3.000000\n"), std::string::npos) << last;
    // Both states already hold x = 10.5, so a line about i_x could only come from a field that did
    // not change.
    EXPECT_EQ(last.find("diff in i_x"), std::string::npos) << last;
}

// A curve with one channel of two points, held by a variable of the instance.
std::shared_ptr<AnimCurve> HoldCurve(CInstance* i, const char* variable)
{
    // Builds the points (0, 0) and (1, 10) and sets the inX and outY of both to values other than
    // zero, so a field lost in the round trip would show up.
    auto curve = std::make_shared<AnimCurve>();
    curve->name = "ease";
    auto channel = std::make_shared<AnimCurveChannel>();
    channel->name = "x";
    channel->type = 2;
    channel->iterations = 8;
    for (float x : {0.0f, 1.0f}) {
        auto p = std::make_shared<AnimCurvePoint>();
        p->x = x;
        p->value = 10 * x;
        p->inX = -0.25f;
        p->outY = 3;
        channel->points.push_back(p);
    }
    curve->channels.push_back(channel);
    // The curve also gets an entry in the global curve table. That entry outlives the instance, so
    // the test that calls this helper has to destroy the curve by its id.
    AnimCurve_Add(curve);
    SequenceStruct_SetResult(*i->GetVarSlot(Variable_FindOrAddSlot(i, variable)), SequenceStruct_Of(curve));
    return curve;
}

TEST_F(Snapshots, AnimationCurvesAndSequenceFloatsRoundTrip)
{
    CInstance* a = Make(Managed, 10, 0);
    a->sequencePos = 2.5f;
    a->lastSequencePos = 2;
    a->sequenceDir = -1;
    const std::shared_ptr<AnimCurve> curve = HoldCurve(a, "c");
    const int32_t tableSlots = AnimCurve_Count();
    std::vector<int32_t> ids;
    const std::vector<uint8_t> base = Snapshot(&ids);
    float at12 = 0;
    // The sequence position sits 12 bytes into the record, after the 4-byte count. Copying the
    // bytes avoids reading a float through a pointer that may not be aligned.
    std::memcpy(&at12, base.data() + 4 + 12, 4);
    EXPECT_EQ(at12, 2.5f);
    // Replacing the curve with a text makes the restore rebuild it from the bytes, as the variable
    // no longer leads to the old one.
    RValue_SetString(a->GetVarSlot(Variable_FindOrAddSlot(a, "c")), "gone");
    a->sequencePos = a->lastSequencePos = a->sequenceDir = 0;
    SnapshotReader in(base.data(), base.size());
    ASSERT_TRUE(Rollback_RestoreInstances(in, &ids));
    EXPECT_EQ(a->sequencePos, 2.5f);
    EXPECT_EQ(a->lastSequencePos, 2);
    EXPECT_EQ(a->sequenceDir, -1);
    const RValue* held = a->GetVarSlot(Variable_FindOrAddSlot(a, "c"));
    const std::shared_ptr<AnimCurve> back = SequenceStruct_Curve(held);
    ASSERT_TRUE(back);
    // The restored curve is a separate object with its own table id; the original stays in the
    // table, untouched.
    EXPECT_NE(back, curve);
    EXPECT_GE(back->id, 0);   // a new entry of the curve table
    EXPECT_NE(back->id, curve->id);
    EXPECT_GE(AnimCurve_Count(), tableSlots);
    ASSERT_TRUE(back->name);
    EXPECT_EQ(*back->name, "ease");
    ASSERT_EQ(back->channels.size(), 1u);
    const AnimCurveChannel& ch = *back->channels[0];
    EXPECT_EQ(*ch.name, "x");
    EXPECT_EQ(ch.type, 2);
    EXPECT_EQ(ch.iterations, 8);
    ASSERT_EQ(ch.points.size(), 2u);
    EXPECT_EQ(ch.points[1]->value, 10);
    EXPECT_EQ(ch.points[1]->inX, -0.25f);
    EXPECT_EQ(ch.points[1]->outY, 3);
    std::vector<uint8_t> again = Snapshot(&ids);
    // The bytes match although the curve now has another table id, so that id is not part of the
    // snapshot.
    EXPECT_EQ(again, base);   // the same bytes as the state it came from

    // The diff report names the point that changed.
    const std::vector<uint8_t> first = FullSnapshot();
    // The edit has to go to back, the curve that the variable now holds. Changing the original
    // would leave the snapshot as it was.
    back->channels[0]->points[1]->value = 11;
    const std::vector<uint8_t> second = FullSnapshot();
    testing::internal::CaptureStdout();
    RollbackStateDiff().DiffStates(first.data(), first.size(), second.data(), second.size());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("diff in varMap.c.channels[0].points[1]: 10.000000 11.000000\n"), std::string::npos) << out;
    // Both table entries are removed, the one added by HoldCurve and the one added by the restore,
    // so that neither stays behind for later tests.
    AnimCurve_Destroy(back->id);
    AnimCurve_Destroy(curve->id);
}

TEST_F(Snapshots, ReferenceCheckWarnsOnceAboutEachLostReference)
{
    CInstance* keeper = Make(Keeper, 0, 0);
    CInstance* mover = Make(Managed, 0, 0);
    // The slot number belongs to the variable name and not to one instance, so it serves for mover
    // as well.
    const int32_t far = Variable_FindOrAddSlot(keeper, "far_target");
    const int32_t near = Variable_FindOrAddSlot(keeper, "near_target");
    auto ref = [](int32_t id) {
        RValue v;
        v.i64 = int64_t(uint64_t(0x7FF80000u) << 32 | uint32_t(id));
        v.flags = 0;
        v.kind = RVK_REF;
        return v;
    };
    *keeper->GetVarSlot(far) = ref(999999);                 // an instance of another room
    *keeper->GetVarSlot(near) = ref(mover->id);
    *mover->GetVarSlot(far) = ref(999999);                  // not persistent: not checked
    testing::internal::CaptureStdout();
    Rollback_CheckManagedReferences();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string warning = "Warning! Object referenced in variable 'far_target' does not exist in the current room.";
    ASSERT_NE(out.find(warning), std::string::npos) << out;
    // The second search starts one character after the first hit. Finding nothing proves there was
    // a single warning, even though mover holds the same lost id.
    EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("near_target"), std::string::npos);
}

// ---- Input packing and checksums ---------------------------------------------------------------------
TEST(RollbackInput, WidthsAndPackedValuesReadBack)
{
    // The width is the number of bits needed to hold the value: 500 fits below 512 (9 bits), 250
    // below 256 (8 bits) and 16000 below 16384 (14 bits).
    EXPECT_EQ(RollbackInput_BitsOf(500), 9);
    EXPECT_EQ(RollbackInput_BitsOf(250), 8);
    EXPECT_EQ(RollbackInput_BitsOf(16000), 14);
    // A value too large for its width loses its upper bits: 20000 in 14 bits comes back as 20000 -
    // 16384 = 3616. At the full 32 bits a negative number keeps its pattern.
    const struct {
        int32_t width;
        uint32_t value, back;
    } rows[] = {{14, 20000, 3616}, {32, uint32_t(-5), uint32_t(-5)}, {9, 250, 250}, {1, 1, 1}};
    for (const auto& row : rows) {
        uint8_t bytes[8] = {};
        // Starting at bit 3 makes the wider values cross byte borders, which a start at bit 0
        // would not test as well.
        RollbackInput_Pack(bytes, 3, row.width, row.value);
        EXPECT_EQ(RollbackInput_Unpack(bytes, 3, row.width), row.back) << row.width;
    }
    uint8_t one[2] = {};
    // The value 2 is binary 10. Its upper bit goes to stream bit 0, which is the lowest bit of the
    // byte, so the byte becomes 1.
    RollbackInput_Pack(one, 0, 2, 2);                       // most significant bit first
    EXPECT_EQ(one[0], 1);
}

TEST(RollbackInput, DefaultSetIsTwoBytesInKeyCodeOrder)
{
    RollbackInput_Reset();
    RollbackInput_DefineDefaults();
    // Twelve keys at one bit each need 12 bits, rounded up to two bytes.
    EXPECT_EQ(g_RollbackInput.inputSize, 2);
    std::string order;
    for (const InputDefinition& d : g_RollbackInput.definitions) order += d.label + " ";
    EXPECT_EQ(order, "space left up right down a c d s w x z ");
}

TEST(RollbackChecksum, FletcherOfKnownBytes)
{
    // With no data both 16-bit halves keep their starting value of 0xFFFF.
    EXPECT_EQ(Rollback_Fletcher32(nullptr, 0), 0xFFFFFFFFu);
    const uint8_t one = 1;
    EXPECT_EQ(Rollback_Fletcher32(&one, 1), 0x00000001u);
    // The text is summed as little-endian 16-bit words, the odd last byte counting as a low byte:
    // 0x6261 + 0x0063 = 0x62C4 for the low half, and 0x6261 + 0x62C4 = 0xC525 for the high half.
    EXPECT_EQ(Rollback_Fletcher32(reinterpret_cast<const uint8_t*>("abc"), 3), 0xC52562C4u);
}

} // namespace

namespace {

TEST_F(Snapshots, ManagedInstancesCannotBeCreatedWhileTheLockIsHeld)
{
    // The lock and its reason are globals that the fixture's TearDown does not reset, so the test
    // has to release the lock itself.
    g_ManagedChangeLock = 1;
    g_ManagedChangeReason = "Managed object can't be changed during the draw event";
    Error_ClearLast();
    CInstance* made = nullptr;
    try {
        made = Command_Create(Managed, 0, 0, 0, nullptr, nullptr);
    } catch (...) {
    }
    EXPECT_EQ(made, nullptr);
    // The message joins a fixed sentence with the reason set above, so the text of the reason is
    // part of what is checked.
    EXPECT_STREQ(Error_LastMessage(), "Unable to create managed object during draw or destroy event and before the rollback "
                                      "start event. Managed object can't be changed during the draw event");
    EXPECT_NE(Command_Create(Plain, 0, 0, 0, nullptr, nullptr), nullptr);   // unmanaged objects are free
    g_ManagedChangeLock = 0;
    CInstance* later = Command_Create(Managed, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->flags & INSTANCE_MANAGED);          // the object's managed flag reaches its instances
}

} // namespace

namespace {

// Takes over the values it is given: each is released once the struct holds it, so callers free
// only the returned struct and not the arrays they passed in.
RValue InputStruct(std::vector<std::pair<const char*, RValue>> members)
{
    RValue s;
    RValue_NewStruct(&s);
    Struct_InitPlainObject(&s);
    for (auto& [name, value] : members) {
        s.obj->AddValue(name, &value, 7);
        RValue_FreeIfRef(&value);
    }
    return s;
}

TEST(RollbackInput, SharedLabelsEdgesAndSignedPointerValues)
{
    RollbackInput_Reset();
    RValue keys;
    // Two keys share one label, yet each keeps its own bit in the packed input; they are merged
    // only when the player struct is built.
    RValue_CreateArrayOfReals(&keys, 2, 65.0, 37.0);
    RValue def = InputStruct({{"left", keys}, {"mx", RValue(40960.0)}});
    testing::internal::CaptureStdout();
    RollbackInput_Define(def.obj);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_RollbackInput.inputSize, 5);                // 1 + 1 + 32 bits
    RollbackInput_Allocate(1);
    std::vector<uint8_t>& now = g_RollbackInput.playerCurrent[0];
    // Bits follow key code order and not the order in the array, so 37 has bit 0 and 65 has bit 1.
    // The pointer value starts at bit 2.
    RollbackInput_Pack(now.data(), 1, 1, 1);                // key 65 held, 37 not
    RollbackInput_Pack(now.data(), 2, 32, uint32_t(-5));
    RValue out;
    RollbackInput_GetPlayerStruct(0, false, &out);
    // One held key is enough for the shared label. No key was held in the previous input, so the
    // same state also counts as pressed and not as released.
    EXPECT_EQ(out.obj->FindVarSlotByName("left")->real, 1);
    EXPECT_EQ(out.obj->FindVarSlotByName("left_pressed")->real, 1);
    EXPECT_EQ(out.obj->FindVarSlotByName("left_released")->real, 0);
    EXPECT_EQ(out.obj->FindVarSlotByName("mx")->real, -5);
    Error_ClearLast();
    try {
        // Storage was allocated for one player, so index 0 is the only valid one.
        RollbackInput_GetPlayerStruct(1, false, &out);
    } catch (...) {
    }
    EXPECT_STREQ(Error_LastMessage(), "Input player_id 1 is out of range.");
    RValue_FreeIfRef(&out);
    RValue_FreeIfRef(&def);
}

TEST(RollbackInput, DuplicateAndOversizedDefinitionsAreRefused)
{
    RValue twice;
    RValue_CreateArrayOfReals(&twice, 2, 65.0, 65.0);
    RValue dup = InputStruct({{"a", twice}});
    RValue many;
    // 241 one-bit keys need 31 bytes, one more than allowed, while 240 would fill 30 exactly. The
    // constants run from 1000 to 1240 without repeats, so the duplicate check does not fire first.
    for (int k = 0; k < 241; ++k) *RValue::GetArrayElementForWrite(&many, k) = RValue(1000.0 + k);
    RValue big = InputStruct({{"keys", many}});
    const struct {
        KKObjectBase* definition;
        const char* message;
    } rows[] = {{dup.obj, "Input definition contains constant 65 twice which is not allowed."},
                {big.obj, "Input definition needs 31 bytes, but the input of one player holds at most 30."}};
    for (const auto& row : rows) {
        Error_ClearLast();
        testing::internal::CaptureStdout();
        try {
            RollbackInput_Define(row.definition);
        } catch (...) {
        }
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(Error_LastMessage(), row.message);
    }
    RValue_FreeIfRef(&dup);
    RValue_FreeIfRef(&big);
}

} // namespace
