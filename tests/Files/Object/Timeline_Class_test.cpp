// Timelines: moments kept sorted through every edit, the lookups by time, the table's slots and
// names, and the TMLN chunk.
#include "ObjectChunks.h"

#include "Files/Run/Run_Context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Moments as (time, script) with -1 for an entry that is no script (an event or none).
using Moments = std::vector<std::pair<int32_t, int32_t>>;

// An entry of 0 is turned away before the tag is read, so an emptied entry and a loaded event both
// come out as -1. A test that must tell those two apart has to look at GetEvent itself.
Moments MomentsOf(const CTimeLine& t)
{
    Moments m;
    for (int32_t i = 0; i < t.MomentCount(); ++i) {
        const TimeLineEntry e = t.GetEvent(i);
        m.emplace_back(t.GetTime(i), e && TimeLineEntry_IsScript(e) ? TimeLineEntry_Script(e) : -1);
    }
    return m;
}

// One timeline runs through the whole table, so the result of each row is the starting state of
// the next. A row put in the middle changes what the rows after it must expect.
TEST(TimeLine, EditsKeepTheMomentsSorted)
{
    struct Step {
        enum { Add, Set, SetOrAdd, Clear } op;
        int32_t time, script;
        Moments after;
    };
    // Clearing moves the later moments down one place and does not shorten the list. Clearing 20
    // turns the times 5, 10, 20, 25, 30 into 5, 10, 25, 30, 30, with the final entry empty.
    // Clearing 30 then hits the first of the two equal times and copies the empty entry over
    // script 9, and a later Add of 40 goes behind both.
    const Step steps[] = {
        {Step::Add, 10, 1, {{10, 1}}},
        {Step::Add, 30, 3, {{10, 1}, {30, 3}}},
        {Step::Add, 20, 2, {{10, 1}, {20, 2}, {30, 3}}},
        {Step::Add, 5, 0, {{5, 0}, {10, 1}, {20, 2}, {30, 3}}},
        {Step::Add, 30, 9, {{5, 0}, {10, 1}, {20, 2}, {30, 3}}},          // a moment there: no change
        {Step::SetOrAdd, 30, 9, {{5, 0}, {10, 1}, {20, 2}, {30, 9}}},     // one entry per moment: replaced
        {Step::SetOrAdd, 25, 7, {{5, 0}, {10, 1}, {20, 2}, {25, 7}, {30, 9}}},
        {Step::Set, 11, 4, {{5, 0}, {10, 1}, {20, 2}, {25, 7}, {30, 9}}},  // no moment at 11
        {Step::Set, 10, 4, {{5, 0}, {10, 4}, {20, 2}, {25, 7}, {30, 9}}},
        {Step::Clear, 21, 0, {{5, 0}, {10, 4}, {20, 2}, {25, 7}, {30, 9}}},  // no moment at 21
        {Step::Clear, 31, 0, {{5, 0}, {10, 4}, {20, 2}, {25, 7}, {30, 9}}},  // past the last one
        {Step::Clear, 20, 0, {{5, 0}, {10, 4}, {25, 7}, {30, 9}, {30, -1}}}, // the last time stays, empty
        {Step::Clear, 30, 0, {{5, 0}, {10, 4}, {25, 7}, {30, -1}, {30, -1}}},
        {Step::Add, 40, 8, {{5, 0}, {10, 4}, {25, 7}, {30, -1}, {30, -1}, {40, 8}}},
    };
    CTimeLine t;
    for (const Step& s : steps) {
        // The operation prints as its number in the enum: 0 is Add, 1 Set, 2 SetOrAdd and 3 Clear.
        SCOPED_TRACE(std::to_string(s.op) + " at " + std::to_string(s.time));
        switch (s.op) {
        case Step::Add: t.AddMoment(s.time, s.script); break;
        case Step::Set: t.SetMomentScript(s.time, s.script); break;
        case Step::SetOrAdd: t.SetOrAddMomentScript(s.time, s.script); break;
        case Step::Clear: t.ClearMoment(s.time); break;
        }
        EXPECT_EQ(MomentsOf(t), s.after);
        // Times and entries are parallel arrays read with one index, so an edit that touched one
        // without the other would pair moments with the wrong scripts.
        EXPECT_EQ(t.times.size(), t.entries.size());
    }
    t.Clear();
    EXPECT_EQ(t.MomentCount(), 0);
    t.ClearMoment(5);   // nothing to clear
    EXPECT_EQ(t.MomentCount(), 0);
}

TEST(TimeLine, LookupsByTime)
{
    CTimeLine t;
    for (int32_t time : {10, 20, 30}) t.AddMoment(time, time);
    struct Case {
        int32_t t, byTime, first, before;
    };
    // The columns are the exact match or -1, the first moment at or after the time, and the last
    // moment at or before it. Time 15 lies between indexes 0 and 1 and gives -1, 1, 0. Time 31 is
    // past the end, so the second lookup gives 3, the moment count, which is not a valid index.
    const Case cases[] = {
        {9, -1, 0, -1}, {10, 0, 0, 0}, {15, -1, 1, 0}, {20, 1, 1, 1}, {30, 2, 2, 2}, {31, -1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(t.FindMomentByTime(c.t), c.byTime);
        EXPECT_EQ(t.FindMoment(c.t), c.first);
        EXPECT_EQ(t.FindMomentBefore(c.t), c.before);
    }
    // An index outside the list reads as 0 on either side. For GetTime that equals a real moment
    // at time 0, so a caller has to check the range itself.
    EXPECT_EQ(t.GetEvent(3), 0u);
    EXPECT_EQ(t.GetEvent(-1), 0u);
    EXPECT_EQ(t.GetTime(3), 0);
    EXPECT_EQ(t.GetTime(-1), 0);
    CTimeLine empty;
    // With no moments the result 0 is again the count, so a walk from there up to the count does
    // nothing.
    EXPECT_EQ(empty.FindMoment(5), 0);
    EXPECT_EQ(empty.FindMomentBefore(5), -1);
    EXPECT_EQ(empty.FindMomentByTime(5), -1);
}

TEST(TimeLine, TaggedScriptEntries)
{
    // Script 0 matters most here: its entry has to be nonzero, or it would read as an empty moment
    // wherever the entry is tested before its tag.
    for (int32_t script : {0, 1, 7, 100000, 0x3FFFFFFF}) {
        const TimeLineEntry e = TimeLineEntry_FromScript(script);
        EXPECT_TRUE(TimeLineEntry_IsScript(e));
        EXPECT_EQ(TimeLineEntry_Script(e), script);
        EXPECT_EQ(TimeLineEntry_Event(e), nullptr);
    }
}

class TimeLineTable : public testing::Test {
protected:
    // The recording code is bound before a test loads anything, because the tests identify a
    // loaded event by the code id that CodeIdOf reads back from it.
    void SetUp() override { BindRecordingCode(); }
    ChunkWriter w;
};

TEST_F(TimeLineTable, LoadsNamesTimesAndMomentEvents)
{
    // The empty braces in the middle write a slot without a timeline. It keeps its index, which is
    // why "outro" is found at 2 and not at 1.
    ASSERT_TRUE(LoadTimeLines(w, {{"intro", {{0, 3}, {15, 4}, {40, 5}}}, {}, {"outro", {}}}));
    EXPECT_EQ(TimeLine_Length(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);   // the empty slot does not count
    EXPECT_TRUE(TimeLine_Exists(0));
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_Name(0), "intro");
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_STREQ(TimeLine_Name(2), "outro");
    // Index 3 is past the table, yet it gives the same text as the empty slot 1, so the name alone
    // does not tell the two apart.
    EXPECT_STREQ(TimeLine_Name(3), "<undefined>");
    EXPECT_EQ(TimeLine_FindByName("outro"), 2);
    EXPECT_EQ(TimeLine_FindByName("Outro"), -1);
    CTimeLine* t = TimeLine_Data(0);
    ASSERT_NE(t, nullptr);
    // The field holds the address of the timeline it sits in, so a plain memberwise copy to
    // another address would leave it pointing at the old object.
    EXPECT_EQ(t->self, t);
    EXPECT_EQ(t->times, (std::vector<int32_t>{0, 15, 40}));
    for (int32_t i = 0; i < 3; ++i) {
        CEvent* e = TimeLineEntry_Event(t->GetEvent(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->owner, -1);
        EXPECT_EQ(CodeIdOf(e), 3 + i);
    }
    // A script set over a loaded moment replaces its event.
    t->SetOrAddMomentScript(15, 6);
    // The -1 entries here are loaded events, not empty moments. After the clear below, 15 and 40
    // have moved down a place and the spare last time is left, so the count is still three.
    EXPECT_EQ(MomentsOf(*t), (Moments{{0, -1}, {15, 6}, {40, -1}}));
    t->ClearMoment(0);
    EXPECT_EQ(MomentsOf(*t), (Moments{{15, 6}, {40, -1}, {40, -1}}));
    EXPECT_EQ(TimeLine_Data(2)->MomentCount(), 0);
}

TEST_F(TimeLineTable, MomentsListedOutOfOrderAreSortedWithTheirEvents)
{
    ASSERT_TRUE(LoadTimeLines(w, {{"shuffled", {{40, 5}, {0, 3}, {15, 4}}}}));
    CTimeLine* t = TimeLine_Data(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->times, (std::vector<int32_t>{0, 15, 40}));
    // Code ids 3, 4 and 5 were written for times 0, 15 and 40. Finding 3 + i at index i shows that
    // each event moved with its time; sorting the times alone would leave code 5 at time 0.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(CodeIdOf(TimeLineEntry_Event(t->GetEvent(i))), 3 + i);
    EXPECT_EQ(t->FindMomentByTime(15), 1);
}

TEST_F(TimeLineTable, AddAndDeleteKeepTheSlots)
{
    ASSERT_TRUE(LoadTimeLines(w, {{"t0", {{1, 1}}}, {"t1", {}}, {"t2", {{2, 2}}}, {"t3", {}}}));
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_Name(4), "__newtimeline4");
    EXPECT_EQ(TimeLine_Data(4)->MomentCount(), 0);
    // The pointer is taken before the delete and compared after it: the slots shift down, but the
    // timeline object stays at its address.
    CTimeLine* third = TimeLine_Data(2);
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Length(), 5);
    EXPECT_EQ(TimeLine_Count(), 4);   // the emptied last slot does not count
    EXPECT_EQ(TimeLine_Data(1), third);
    EXPECT_STREQ(TimeLine_Name(1), "t2");
    // The name travels with its timeline, so after a delete the number inside a default name no
    // longer matches the slot.
    EXPECT_STREQ(TimeLine_Name(3), "__newtimeline4");
    EXPECT_FALSE(TimeLine_Exists(4));
    EXPECT_STREQ(TimeLine_Name(4), "<undefined>");
    EXPECT_FALSE(TimeLine_Delete(4));
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_FALSE(TimeLine_Delete(5));
    EXPECT_EQ(TimeLine_FindByName("t1"), -1);
    EXPECT_EQ(TimeLine_Add(), 5);       // the emptied last slot is not reused
    TimeLine_FreeAll();
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_EQ(TimeLine_Data(0), nullptr);
}

TEST_F(TimeLineTable, PreparingNamesEveryMomentAndGivesTheContextBack)
{
    ASSERT_TRUE(LoadTimeLines(w, {{"a", {{5, 1}, {9, 2}}}, {}, {"b", {{7, 3}}}}));
    // These three values stand for an event already in progress. The table's Prepare overwrites
    // the context while it works and must put them back.
    EventContext.eventType = 3;
    EventContext.eventNumber = 1;
    EventContext.objectIndex = 2;
    EXPECT_TRUE(TimeLine_Prepare());
    EXPECT_EQ(EventContext.eventType, 3);
    EXPECT_EQ(EventContext.eventNumber, 1);
    EXPECT_EQ(EventContext.objectIndex, 2);
    // Called on a single timeline, Prepare does not restore the context. It is left at the last
    // moment, whose time, 9, is the event number.
    EXPECT_TRUE(TimeLine_Data(0)->Prepare());
    EXPECT_EQ(EventContext.eventType, kEventType_TimelineMoment);
    EXPECT_EQ(EventContext.eventNumber, 9);
}

TEST_F(TimeLineTable, DamagedChunksFailWithOneLineAndAnEmptyTable)
{
    struct Case {
        const char* what;
        uint32_t word;          // offset of the word to damage, from the first entry
        uint32_t value;
        const char* line;
    };
    // The offsets count from the timeline's entry: name at 0, moment count at 4, the first
    // moment's event at 12. The count 0x20000000 times 8 is 2^32, which wraps to 0 in 32 bits, so
    // a size check done by such a multiplication would let it through. The word 0xFFFFFFFF is no
    // offset but marks the case that needs one more step.
    const Case cases[] = {
        {"moment count beyond the block", 4, 0x20000000u, "TMLN chunk is damaged: timeline 0, moment count\n"},
        {"moment event beyond the block", 12, 0xFFFFFFF0u, "TMLN chunk is damaged: timeline 0, moment event\n"},
        {"name beyond the block", 0, 0xFFFFFFF0u, "TMLN chunk is damaged: timeline 0, name\n"},
        {"first action beyond the block", 0xFFFFFFFFu, 0xFFFFFFF0u, "TMLN chunk is damaged: timeline 0, moment event\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkWriter wr;
        const uint32_t chunk = WriteTimeLines(wr, {{"a", {{1, 1}, {2, 2}}}, {"b", {{3, 3}}}});
        uint32_t entry;
        // The word after the count holds the first entry's offset. It is measured from the start
        // of the block, not of the chunk, so it indexes the bytes directly.
        std::memcpy(&entry, &wr.Bytes()[chunk + 4], 4);
        if (c.word == 0xFFFFFFFFu) {
            // The moment's action list names its first action: send that outside the block.
            uint32_t actions;
            std::memcpy(&actions, &wr.Bytes()[entry + 12], 4);
            wr.PatchU32(actions + 4, c.value);
        } else {
            wr.PatchU32(entry + c.word, c.value);
        }
        testing::internal::CaptureStdout();
        EXPECT_FALSE(TimeLine_Load(wr.Block(), chunk, uint32_t(wr.Bytes().size() - chunk)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // Timeline "b" is undamaged, yet it must not remain: a failed load leaves no partly filled
        // table.
        EXPECT_EQ(TimeLine_Count(), 0);
    }
    ChunkWriter wr;
    const uint32_t chunk = WriteTimeLines(wr, {{"a", {}}});
    // The chunk's first word is the number of timelines. Fifty do not fit behind it, so the load
    // fails before it reaches a timeline and the message names none.
    wr.PatchU32(chunk, 50);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(TimeLine_Load(wr.Block(), chunk, uint32_t(wr.Bytes().size() - chunk)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TMLN chunk is damaged: entry list\n");
}

TEST_F(TimeLineTable, AnyWordOfAChunkMayBeDamagedWithoutAReadOutsideTheBlock)
{
    ChunkWriter base;
    const uint32_t chunk = WriteTimeLines(base, {{"a", {{1, 1}, {2, 2}}}, {}, {"b", {{3, 3}}}});
    // Success and output must exclude each other: a load that works prints nothing, and one that
    // fails has to say so.
    LoadWithEveryWordDamaged(base, chunk, TimeLine_Load, [](uint32_t at, bool ok, const std::string& out) {
        EXPECT_EQ(ok, out.empty()) << at << ": " << out;
    });
}

} // namespace
