// Sequences: a builder-written SEQN chunk read back (linked tracks sharing keys, the curve chunk
// in either order), damaged chunks refused, keyframe-store queries, head wrapping under each loop
// mode, the instance table, and playback that collects the message and moment keyframes crossed
// in each update (also of sequences that sprites play) and calls the moments' functions.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Sequence/Sequence_Playback.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A global, because a built-in is a plain function and can't carry a counter of its own; SetUp
// resets it.
int g_momentCalls = 0;
void MomentCounter(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_momentCalls; }

// Holds the awkward cases on purpose: messages out of order, one just below the length of 10, two
// body keys at frame 5, an event numbered -1, a script that doesn't exist, a moment without a
// script, and two sequences of one name. The expected numbers in several tests depend on it.
const char* const kManifest = R"({"curves": [{"name": "curve_a", "channels": [{"name": "x", "type": 0, "points": [[0, 0], [1, 10]]}]}],
"sequences": [
  {"name": "seq_walk", "loop": 1, "speed": 1, "speed_type": 1, "length": 10, "origin": [4, -2], "volume": 0.5,
   "messages": [{"frame": 5, "texts": ["five", "again"]}, {"frame": 2, "texts": ["two"]}, {"frame": 9.99999, "texts": []}],
   "moments": [{"frame": 7, "script": "seq_test_moment"}, {"frame": 8}],
   "events": [{"event": 3, "script": "seq_test_moment"}, {"event": -1, "script": "seq_test_moment"}, {"event": 5, "script": "no_such"}],
   "tracks": [
     {"kind": "GraphicTrack", "name": "body", "keys": [{"frame": 0, "length": 5, "value": 3}, {"frame": 5, "length": 5, "value": 4},
                                                       {"frame": 5, "length": 1, "value": 9}],
      "tracks": [{"kind": "RealTrack", "name": "rotation", "keys": [{"frame": 0, "value": 45.5}]},
                 {"kind": "BoolTrack", "name": "flag", "keys": [{"frame": 1, "value": 1, "disabled": true}]}]},
     {"kind": "StringTrack", "name": "words", "keys": [{"frame": 0, "stretch": true, "value": "hi"}]},
     {"kind": "GroupTrack", "name": "group"}]},
  {"name": "seq_walk"}]})";

class Sequences : public ::testing::Test {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        // Must come before loading, which binds the manifest's script names to function ids; a
        // name it can't find stays -1.
        BuiltinTable_Add("seq_test_moment", MomentCounter, 0, false);
        g_momentCalls = 0;
    }
    // The sequence tables are global, so each test has to leave them empty for the next.
    void TearDown() override { Sequence_Clear(); }

    // Takes a description instead of text, so that a test can add raw chunks that no manifest
    // could express. The steps stop at the first failure, which is what the damaged-chunk test
    // looks for.
    bool Load(const datafile::DataDesc& desc)
    {
        // Kept in the fixture so that the memory passed to DataFile_Hold outlives this call.
        bytes = datafile::DataFile_Build(desc);
        DataFile_Hold(bytes.data(), bytes.size());
        return PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData() && Sequence_Prepare();
    }
    bool LoadManifest(const char* text)
    {
        datafile::DataDesc desc;
        std::string error;
        EXPECT_TRUE(datafile::DataDesc_ParseManifest(text, "", &desc, &error)) << error;
        return Load(desc);
    }
    std::vector<uint8_t> bytes;
};

TEST_F(Sequences, BuilderWrittenSequenceReadsBack)
{
    ASSERT_TRUE(LoadManifest(kManifest));
    // Checked with ASSERT because the sequence is dereferenced a few lines below.
    ASSERT_TRUE(Sequence_Exists(0) && Sequence_Exists(1));
    EXPECT_EQ(Sequence_Find("seq_walk"), 0);   // the lower slot of two that share a name
    EXPECT_EQ(Sequence_Find("none"), -1);
    EXPECT_STREQ(Sequence_GetName(1), "seq_walk");
    const CSequence& s = *Sequence_Get(0);
    EXPECT_EQ(s.loopmode, 1);
    EXPECT_EQ(s.playbackSpeedType, 1);
    EXPECT_EQ(s.length, 10);
    EXPECT_EQ(s.xorigin, 4);
    EXPECT_EQ(s.yorigin, -2);
    EXPECT_EQ(s.volume, 0.5f);
    // Sequences from the data file are marked as such and can't be destroyed one by one;
    // Sequence_Clear in TearDown still removes them.
    EXPECT_TRUE(s.fromGameData);
    EXPECT_FALSE(Sequence_Destroy(0));

    // Message keyframes sorted, the one a hair below the length snapped onto it, messages in order.
    ASSERT_EQ(s.messageEventKeyframes.Count(), 3);
    // The manifest gives 5, 2 and 9.99999; the store holds 2, 5 and 10.
    EXPECT_EQ(s.messageEventKeyframes.At(0).frame, 2);
    EXPECT_EQ(s.messageEventKeyframes.At(2).frame, 10);
    const SequenceKey* five = s.messageEventKeyframes.At(1).FirstChannel();
    ASSERT_TRUE(five);
    ASSERT_EQ(five->messages.size(), 2u);
    EXPECT_EQ(*five->messages[1], "again");

    // Event scripts: only the step entry binds; moments bind their function, a moment without one stays -1.
    int stepId = -1;
    // The function's id depends on what is already in the table, so it is looked up instead of
    // written as a number.
    BuiltinTable_Find("seq_test_moment", &stepId);
    EXPECT_EQ(s.events[3], stepId);
    // An unknown script leaves its entry at -1 and doesn't make the load fail.
    EXPECT_EQ(s.events[5], -1);
    EXPECT_EQ(s.momentKeyframes.At(0).FirstChannel()->eventFunction, stepId);
    EXPECT_EQ(s.momentKeyframes.At(1).FirstChannel()->eventFunction, -1);

    // Tracks: the list runs from the last of the file to the first, sub-tracks likewise.
    ASSERT_EQ(s.tracks.size(), 3u);
    // group is last in the manifest and so first here; body, the first, is tracks[2].
    EXPECT_EQ(s.tracks[0]->kind, SEQ_TRACK_GROUP);
    EXPECT_EQ(s.tracks[1]->kind, SEQ_TRACK_STRING);
    EXPECT_EQ(*s.tracks[1]->keyframes.At(0).FirstChannel()->text, "hi");
    EXPECT_TRUE(s.tracks[1]->keyframes.At(0).stretch);
    const SequenceTrack& body = *s.tracks[2];
    EXPECT_EQ(*body.name, "body");
    ASSERT_EQ(body.keyframes.Count(), 2);   // the second keyframe at 5 is dropped
    // Of the two keys at frame 5 the earlier one stays: its value is 4, the dropped one's 9.
    EXPECT_EQ(body.keyframes.At(1).FirstChannel()->index, 4);
    ASSERT_EQ(body.subTracks.size(), 2u);
    // flag comes before rotation, again the reverse of the manifest.
    EXPECT_EQ(body.subTracks[0]->kind, SEQ_TRACK_BOOL);
    // A disabled key is still loaded, value included, and only marked.
    EXPECT_TRUE(body.subTracks[0]->keyframes.At(0).disabled);
    EXPECT_TRUE(body.subTracks[0]->keyframes.At(0).FirstChannel()->flag);

    // The file's curves come first in the curve table and evaluate on their points.
    AnimCurve* curve = AnimCurve_Get(0);
    ASSERT_TRUE(curve && curve->name && curve->channels.size() == 1u);
    EXPECT_EQ(*curve->name, "curve_a");
    // The channel runs in a straight line from (0, 0) to (1, 10), so a quarter of the way gives
    // 2.5.
    EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(*curve->channels[0], 0.25f), 2.5f);
    EXPECT_EQ(body.subTracks[1]->keyframes.At(0).FirstChannel()->value, 45.5f);
}

TEST_F(Sequences, DamagedChunksAreRefused)
{
    // Each payload breaks one bound. Numbers are little-endian 32-bit words: the second word is
    // the count, and a record offset follows for each entry. The first case announces 50 entries
    // with no bytes after the count, the second points to 0x7FFFFFF0, and the third has the offset
    // 0.
    const struct {
        const char* tag;
        const char* what;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"SEQN", "a count past the chunk", {0, 0, 0, 0, 50, 0, 0, 0}},
        {"SEQN", "a record offset past the file", {0, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F}},
        {"ACRV", "a curve without a record", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A new description for each case, so that one damaged chunk can't hide behind another.
        datafile::DataDesc desc;
        desc.extraChunks.push_back({c.tag, c.payload});
        // The reason for a refusal goes to stdout, so it is captured to be checked, and shown if
        // the check fails.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Load(desc)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        // The message must name the right chunk; a load that fails for some other reason doesn't
        // count as a pass.
        EXPECT_NE(out.find(std::string(c.tag) + " chunk is damaged"), std::string::npos) << c.what << ": " << out;
        // A refused load must leave no sequence behind in the table.
        EXPECT_FALSE(Sequence_Exists(0)) << c.what;
    }
}

TEST(KeyframeStores, PositionsAndRanges)
{
    KeyframeStore store;
    // Added out of order, the keys end up sorted by frame, which puts 5 between 0 and 10.
    for (float f : {10.0f, 0.0f, 5.0f}) EXPECT_TRUE(store.AddKeyframe(Keyframe{f, 1, false, false, {}, {}}));
    // A second key at an occupied frame is refused, not merged or swapped in, and the caller
    // learns it from the result.
    EXPECT_FALSE(store.AddKeyframe(Keyframe{5, 3, false, false, {}, {}}));
    EXPECT_EQ(store.At(1).frame, 5);

    KeyframeStore two;
    two.AddKeyframe(Keyframe{0, 5, false, false, {}, {}});
    two.AddKeyframe(Keyframe{10, 5, false, false, {}, {}});
    // Keys cover 0 to 5 and 10 to 15 without the upper end, so 5 finds nothing and 14.5 finds key
    // 1. Position 15 finds nothing while the sequence runs to 20, but finds key 1 when 15 is
    // itself the end; otherwise the last position would show no key.
    const struct { float pos, end; int want; } at[] = {{5, 20, -1}, {10, 20, 1}, {14.5f, 20, 1}, {15, 20, -1}, {15, 15, 1}, {0, 20, 0}};
    for (const auto& c : at) EXPECT_EQ(two.KeyAtPosition(c.pos, c.end), c.want) << c.pos << " " << c.end;

    KeyframeStore stretched;
    // A stretched key lasts until the next one whatever its own length: the key at 2 still covers
    // 7.9, and the one at 8 takes over.
    stretched.AddKeyframe(Keyframe{2, 1, true, false, {}, {}});
    stretched.AddKeyframe(Keyframe{8, 1, false, false, {}, {}});
    EXPECT_EQ(stretched.KeyAtPosition(7.9f, 20), 0);
    EXPECT_EQ(stretched.KeyAtPosition(8.5f, 20), 1);
    // The last key isn't stretched and has length 1, so it covers 8 up to but not including 9.
    EXPECT_EQ(stretched.KeyAtPosition(9, 20), -1);
    // KeyLength gives 5, one less than the 6 frames between the two keys.
    EXPECT_EQ(stretched.KeyLength(0, 20), 5);

    KeyframeStore one;
    one.AddKeyframe(Keyframe{5, 1, false, false, {}, {}});
    int first = -1, last = -1;
    // With the upper end left out, two neighbouring steps, 4 to 5 and 5 to 6, report a key at 5
    // once and not twice. When 5 is the sequence's length no later step would reach it, so the end
    // is then included.
    EXPECT_FALSE(one.FindKeyframesBetween(4, 5, &first, &last, 1, true, 10));   // the upper end is exclusive
    EXPECT_TRUE(one.FindKeyframesBetween(5, 6, &first, &last, 1, true, 10));
    EXPECT_TRUE(one.FindKeyframesBetween(4, 5, &first, &last, 1, true, 5));     // ... except at the end

    KeyframeStore ends;
    ends.AddKeyframe(Keyframe{0.2f, 1, false, false, {}, {}});
    ends.AddKeyframe(Keyframe{9.7f, 1, false, false, {}, {}});
    // A range that wraps falls into two pieces, so both results have two entries: piece 0 before
    // the wrap, piece 1 after it.
    int f2[2], l2[2];
    // Going forward from 9.5 to 0.5 over a length of 10 covers 9.5 to 10 and then 0 to 0.5. The
    // first piece finds the key at 9.7, index 1, the second the key at 0.2, index 0.
    EXPECT_TRUE(ends.FindKeyframesInRange(1, 1, 10, 9.5f, 0.5f, 1, f2, l2, true, true));
    EXPECT_EQ(f2[0], 1);
    EXPECT_EQ(f2[1], 0);

    KeyframeStore back;
    back.AddKeyframe(Keyframe{4.5f, 0, false, false, {}, {}});
    back.AddKeyframe(Keyframe{5.5f, 0, false, false, {}, {}});
    // Backwards the results are in playing order: first is the higher index, last the lower. A
    // loop over them has to step by the direction.
    EXPECT_TRUE(back.FindKeyframesBetween(6, 4, &first, &last, -1, true, 10));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
}

TEST(SequenceHeads, WrapUnderEachLoopMode)
{
    // Mode 0 stops at the end it runs into, but at 60 with direction -1 the head is only leaving,
    // so nothing happens. Mode 1 starts over: 10 becomes 0 and -0.5 becomes 9.5. Mode 2 turns
    // round: 10.5 goes 0.5 past the end and comes back to 9.5 with direction -1. After 20.5 it has
    // turned twice, so it stands at 0.5 going forward again.
    const struct {
        int loop;
        float length, head, direction;
        float wantHead, wantDirection;
        // In these cases only mode 0 finishes; wrapped is also set there when the head merely
        // stops at an end.
        bool finished, wrapped;
    } cases[] = {
        {0, 60, 60, 1, 60, 1, true, true},     {0, 60, 60, -1, 60, -1, false, false},
        {0, 60, -1, -1, 0, -1, true, true},    {1, 10, 10, 1, 0, 1, false, true},
        {1, 10, -0.5f, -1, 9.5f, -1, false, true}, {2, 10, 10.5f, 1, 9.5f, -1, false, true},
        {2, 10, -0.5f, -1, 0.5f, 1, false, true},  {2, 10, 20.5f, 1, 0.5f, 1, false, true},
        {1, 10, 4, 1, 4, 1, false, false},
    };
    for (const auto& c : cases) {
        CSequence s;
        s.loopmode = c.loop;
        s.length = c.length;
        // Head and direction are passed in and out, so copies protect the values of the case for
        // the failure texts.
        float head = c.head, direction = c.direction;
        // Left unset on purpose: the call must write both flags in every case, even when the head
        // stays inside.
        bool finished, wrapped;
        Sequence_WrapHeadPosition(s, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.wantHead) << c.loop << " " << c.head;
        EXPECT_EQ(direction, c.wantDirection) << c.loop << " " << c.head;
        EXPECT_EQ(finished, c.finished) << c.loop << " " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.loop << " " << c.head;
    }
}

TEST_F(Sequences, PlaybackCollectsTheKeyframesCrossedEachUpdate)
{
    ASSERT_TRUE(LoadManifest(kManifest));
    // Not taken from the instance table: an update needs no more than the sequence index set here.
    CSequenceInstance inst;
    inst.sequenceIndex = 0;
    // One frame per update over a looping length of 10: messages at 2, 5 and 10, moments at 7 and 8.
    std::vector<std::pair<float, float>> crossed;   // (head after the update, message frame)
    int moments = 0;
    // Thirteen steps make one full lap of 10 and three frames of the next, enough to cross the
    // message at 2 a second time.
    for (int update = 0; update < 13; ++update) {
        // Empties the lists first, so that each pass sees only what its own update crossed.
        Sequence_ClearPending();
        Sequence_UpdateInstance(inst, 60, false);
        for (const SequencePendingEvent& e : Sequence_PendingMessages()) crossed.push_back({inst.headPosition, e.keyframe->frame});
        moments += int(Sequence_PendingMoments().size());
        // Runs in the same pass, while the moments of this update are still pending.
        Sequence_DispatchMoments();
    }
    // A key is reported by the step that leaves its frame: the message at 2 comes when the head
    // goes from 2 to 3. The one at 10 comes with the wrap, when the head already reads 0.
    const std::vector<std::pair<float, float>> want = {{3, 2}, {6, 5}, {0, 10}, {3, 2}};
    EXPECT_EQ(crossed, want);
    // The moments at 7 and 8 are crossed in the first lap only; the second ends at 3.
    EXPECT_EQ(moments, 2);
    EXPECT_EQ(g_momentCalls, 1);   // the moment without a function calls nothing

    // Speed per second: 30 frames a second in a 60-step game moves half a frame an update.
    CSequence* s = Sequence_Get(0);
    // Type 0 counts frames per second: 30 divided by 60 steps gives 0.5. The sequence itself is
    // changed here, so every instance of it is affected.
    s->playbackSpeedType = 0;
    s->playbackSpeed = 30;
    CSequenceInstance half;
    half.sequenceIndex = 0;
    Sequence_UpdateInstance(half, 60, false);
    EXPECT_FLOAT_EQ(half.headPosition, 0.5f);
    // Paused: the head stays; drawing never moves it.
    half.paused = true;
    Sequence_UpdateInstance(half, 60, false);
    // Released before the drawing update, so that only the last argument can be what holds the
    // head.
    half.paused = false;
    Sequence_UpdateInstance(half, 60, true);
    EXPECT_FLOAT_EQ(half.headPosition, 0.5f);

    // Play once to the end finishes; a finished instance no longer moves.
    s->loopmode = 0;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    CSequenceInstance once;
    once.sequenceIndex = 0;
    once.headPosition = 9.5f;
    // One frame from 9.5 would give 10.5; without looping the head stops at the length, 10, and
    // the instance is finished.
    Sequence_UpdateInstance(once, 60, false);
    EXPECT_TRUE(once.finished);
    EXPECT_EQ(once.headPosition, 10);
}

// The follower's link 0 is a track id, not a place in the list, and its own key at 4 should land
// in the source's store beside the key at 0.
const char* const kLinked = R"({"sequences": [{"name": "seq_linked", "length": 10, "tracks": [
  {"kind": "RealTrack", "name": "source", "keys": [{"frame": 0, "value": 1}]},
  {"kind": "RealTrack", "name": "follower", "link": 0, "applies_once": true, "keys": [{"frame": 4, "value": 2}]}]}]})";

TEST_F(Sequences, LinkedTrackKeysGoIntoTheStoreItLinksTo)
{
    Sequence_Clear();   // track ids count from the start, so the link names the first track
    ASSERT_TRUE(LoadManifest(kLinked));
    const CSequence& s = *Sequence_Get(0);
    ASSERT_EQ(s.tracks.size(), 2u);
    // Reversed as usual: the follower is second in the manifest and first in the list.
    const SequenceTrack& follower = *s.tracks[0];
    const SequenceTrack& source = *s.tracks[1];
    // The link in the manifest only holds if the source really got id 0, so this is checked before
    // anything that depends on it.
    ASSERT_EQ(source.trackId, 0);
    EXPECT_EQ(follower.LinkedTrack(), &source);
    // The follower's own store stays empty; both keys, at 0 and at 4, are in the source's.
    EXPECT_EQ(follower.keyframes.Count(), 0);
    ASSERT_EQ(source.keyframes.Count(), 2);
    EXPECT_EQ(source.keyframes.At(1).FirstChannel()->value, 2);
    // Only the keys are shared: the flag stays with the track that was given it.
    EXPECT_TRUE(follower.appliesOnce);
    EXPECT_FALSE(source.appliesOnce);
}

// The chunks of a data file, by tag.
DataChunk ChunkOf(const std::vector<uint8_t>& bytes, uint32_t tag)
{
    // Failures are recorded and an empty chunk returned, since a function with a result can't use
    // ASSERT; callers notice by their own load failing.
    std::vector<DataChunk> chunks;
    std::string why;
    EXPECT_TRUE(DataFile_Layout(DataBlock{bytes.data(), bytes.size()}, &chunks, &why)) << why;
    for (const DataChunk& c : chunks)
        if (c.tag == tag) return c;
    ADD_FAILURE() << "no chunk";
    return {};
}

TEST_F(Sequences, CurvesChunkAfterTheSequencesChunkKeepsBoth)
{
    datafile::DataDesc desc;
    std::string error;
    ASSERT_TRUE(datafile::DataDesc_ParseManifest(kManifest, "", &desc, &error)) << error;
    Sequence_Clear();
    bytes = datafile::DataFile_Build(desc);
    // Points into bytes, which must not change or move while the chunks are being loaded.
    const DataBlock block{bytes.data(), bytes.size()};
    const DataChunk acrv = ChunkOf(bytes, DataTag("ACRV")), seqn = ChunkOf(bytes, DataTag("SEQN"));
    // Calls the chunk loaders directly, because the usual load gives no say in the order of the
    // chunks.
    ASSERT_TRUE(Sequence_LoadChunk(block, seqn.offset, seqn.length));
    ASSERT_TRUE(Sequence_Exists(0));
    auto kept = SequenceTrack_Create(SEQ_TRACK_REAL);   // a track loaded before the curves
    // The track owns the curve and the table gives it a slot; that ownership is what ties the two
    // lifetimes together below.
    kept->ownedCurves.push_back(std::make_shared<AnimCurve>());
    AnimCurve_Add(kept->ownedCurves.back());
    // No curve has been loaded yet, so the added one gets slot 0, the very slot the file's first
    // curve will claim.
    EXPECT_EQ(kept->ownedCurves[0]->id, 0);
    ASSERT_TRUE(AnimCurve_LoadChunk(block, acrv.offset, acrv.length));
    EXPECT_TRUE(Sequence_Exists(0) && Sequence_Exists(1));
    ASSERT_TRUE(AnimCurve_Get(0) && AnimCurve_Get(0)->name);
    EXPECT_EQ(*AnimCurve_Get(0)->name, "curve_a");   // the file's curves keep slots 0 to N-1
    // The curve that was in the way moves up by one, and its id must follow, or lookups by id
    // would find the file's curve.
    EXPECT_EQ(kept->ownedCurves[0]->id, 1);
    EXPECT_EQ(AnimCurve_Get(1), kept->ownedCurves[0].get());
    // A track that goes takes its curves out of the table.
    kept.reset();
    // Only the track's own slot is emptied; the file's curve at 0 stays.
    EXPECT_EQ(AnimCurve_Get(1), nullptr);
    EXPECT_TRUE(AnimCurve_Get(0));
}

TEST_F(Sequences, InstanceSlotsAreReusedAndTheResetEmptiesThem)
{
    // Instance ids must start at 0 for the numbers below to hold.
    Sequence_Clear();
    auto a = SequenceInstance_Create(0), b = SequenceInstance_Create(0), c = SequenceInstance_Create(0);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(c->id, 2);
    // Takes the instance out of the table by its id, although b still points to it.
    SequenceInstance_Destroy(b->id);
    EXPECT_EQ(SequenceInstance_Get(1), nullptr);
    // Counts instances, not slots: the gap at 1 isn't included.
    EXPECT_EQ(SequenceInstance_Count(), 2);
    EXPECT_EQ(SequenceInstance_Create(0)->id, 1);   // the freed slot first
    // The instance just created at 1 was not kept by the test, yet its slot is still taken: the
    // table holds its instances itself.
    EXPECT_EQ(SequenceInstance_Create(0)->id, 3);
    Sequence_Clear();
    // Clearing empties the table even though a and c still hold their instances.
    EXPECT_EQ(SequenceInstance_Count(), 0);
    EXPECT_EQ(SequenceInstance_Get(0), nullptr);
}

TEST_F(Sequences, SpriteSequencesCollectTheirMessagesUntilCleared)
{
    ASSERT_TRUE(LoadManifest(kManifest));
    const CSequence& s = *Sequence_Get(0);   // messages at 2, 5 and 10
    // The list is global and may hold messages from an earlier test.
    SequenceEvents_ClearSpriteMessages();
    // Forward from 1.5 to 5.5 crosses the messages at 2 and 5 for owner 7.
    Sequence_CollectMessageEvents(s, 7, 60, 1, 1, 1.5f, 5.5f);
    // Backward from 5.5 to 4 crosses only the one at 5, for owner 8. It is added behind the two
    // already there, since collecting doesn't empty the list.
    Sequence_CollectMessageEvents(s, 8, 60, 1, -1, 5.5f, 4.0f);
    const std::vector<SequencePendingEvent>& m = Sequence_PendingSpriteMessages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].keyframe->frame, 2);
    EXPECT_EQ(m[1].keyframe->frame, 5);
    EXPECT_EQ(m[0].elementId, 7);   // the owner
    EXPECT_EQ(m[2].keyframe->frame, 5);
    EXPECT_EQ(m[2].elementId, 8);
    EXPECT_TRUE(Sequence_PendingMessages().empty());   // the sequence messages are a list of their own
    // Taking hands over the three messages and leaves the list empty, so they can't be delivered
    // twice.
    EXPECT_EQ(Sequence_TakeSpriteMessages().size(), 3u);
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
    // Fills the list again with the message at 2, so that the clearing that follows has something
    // to remove.
    Sequence_CollectMessageEvents(s, 7, 60, 1, 1, 1.5f, 2.5f);
    SequenceEvents_ClearSpriteMessages();
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
}

} // namespace
