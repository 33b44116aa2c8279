// Per-event object lists: the subtype ranges that have lists, inheritance and collision pairs.
#include "ObjectChunks.h"

#include "Files/Object/Object_EventLists.h"

namespace {
std::vector<int32_t> ListOf(int32_t type, int32_t subtype)
{
    int32_t count = 0;
    const int32_t* objects = ObjectLists_ForEvent(type, subtype, &count);
    return std::vector<int32_t>(objects, objects + count);
}
} // namespace

TEST(ObjectLists, OnlyThePassRangesHaveListsAndInheritanceCounts)
{
    BindRecordingCode();
    ChunkWriter writer;
    ObjectSpec parent, child, other;
    parent.name = "Parent";
    parent.events = {{EVENT_STEP, 0, 1}, {EVENT_KEYBOARD, 37, 2}, {EVENT_KEYBOARD, 160, 3}, {EVENT_COLLISION, 2, 4}};
    child.name = "Child";
    child.parent = 0;
    other.name = "Other";
    other.events = {{EVENT_COLLISION, 0, 5}, {EVENT_ALARM, 12, 6}, {EVENT_ALARM, 13, 7}};
    ASSERT_TRUE(LoadObjects(writer, {parent, child, other}));
    ObjectLists();
    const struct {
        int32_t type, subtype;
        std::vector<int32_t> objects;
    } rows[] = {
        {EVENT_STEP, 0, {0, 1}},        // the child inherits Step
        {EVENT_KEYBOARD, 37, {0, 1}},
        {EVENT_KEYBOARD, 160, {}},      // key codes above 128 have no list
        {EVENT_ALARM, 12, {2}},
        {EVENT_ALARM, 13, {}},
        {EVENT_COLLISION, 2, {}},       // collisions go to the pair set instead
        {11, 0, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(ListOf(row.type, row.subtype), row.objects) << row.type << ":" << row.subtype;

    testing::internal::CaptureStdout();
    CreateColPairs();
    const std::string log = testing::internal::GetCapturedStdout();
    // Parent-Other in both directions and the inherited Child-Other: two keys, larger index high.
    // (The count of object types includes the internal one the loader adds.)
    EXPECT_EQ(ObjectLists_CollisionPairs(), (std::unordered_set<uint64_t>{uint64_t(2) << 32 | 0, uint64_t(2) << 32 | 1}));
    EXPECT_NE(log.find("for 4 object types obj_col_numb=0 physobjcount=3 resizes 0 final size 2\n"), std::string::npos) << log;
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(Object_Find(i)->flags & OBJECT_COLLISIONS_NEEDED) << i;
}
