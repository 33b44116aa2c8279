// The script structs of sequences: a builder-written sequence read back through its properties,
// and the setters' conversions, clamps, refusals and messages for sequences, tracks, keyframes,
// channel values, instances, evaluation nodes and curves.
#include "SequenceKit.h"

#include "Files/Code/Code_GC.h"

using seqkit::Console;
using seqkit::Get;
using seqkit::Raised;
using seqkit::Set;
using seqkit::Value;

namespace {

// The loaded lists run backwards: group is track 0, caption 1 and body 2, and under body
// blend_multiply is 0 and rotation 1. The colour 4278190335 is 0xFF0000FF. Tests that use fixed
// indices depend on this order.
const char* const kManifest = R"({"curves": [{"name": "ease", "channels": [{"name": "x", "type": 0, "points": [[0, 0], [1, 10]]}]}],
"sequences": [
  {"name": "seq_walk", "loop": 1, "speed": 15, "length": 60, "origin": [4, -2], "volume": 0.5,
   "messages": [{"frame": 5, "texts": ["five", "again"]}],
   "tracks": [
     {"kind": "GraphicTrack", "name": "body", "keys": [{"frame": 0, "length": 5, "value": 3}, {"frame": 5, "length": 5, "value": 4}],
      "tracks": [{"kind": "RealTrack", "name": "rotation", "keys": [{"frame": 0, "value": 45.5}]},
                 {"kind": "ColourTrack", "name": "blend_multiply", "keys": [{"frame": 0, "value": 4278190335}]}]},
     {"kind": "TextTrack", "name": "caption", "keys": [{"frame": 0, "value": "hello"}]},
     {"kind": "GroupTrack", "name": "group"}]}]})";

// Loads the manifest afresh for each test, so a setter test may change the sequence freely. seq is
// a borrowed pointer to the struct of sequence 0, which lives as long as its sequence.
class SequenceStructs : public seqkit::DataFixture {
protected:
    void SetUp() override
    {
        DataFixture::SetUp();
        ASSERT_TRUE(LoadManifest(kManifest));
        seq = SequenceStruct_Of(Sequence_Shared(0));
        ASSERT_TRUE(seq);
    }
    // Looks a track up by name, so tests needn't know the reversed order. Only the top level is
    // searched, not sub-tracks; without a match the result is undefined and its Object() is
    // nullptr.
    Value Track(const char* name)
    {
        Value tracks = Get(seq, "tracks");
        for (int i = 0; i < tracks.Length(); ++i)
            if (Get(tracks.At(i).Object(), "name").Text() == name) return tracks.At(i);
        return Value();
    }
    KKObjectBase* seq = nullptr;
};

TEST_F(SequenceStructs, BuilderWrittenSequenceReadsBack)
{
    EXPECT_EQ(std::string(seq->m_className), "Sequence");
    EXPECT_EQ(Get(seq, "name").Text(), "seq_walk");
    // playbackSpeedType isn't in the manifest and must read 0; the other values come from it.
    const struct { const char* name; double want; } numbers[] = {
        {"loopmode", 1}, {"playbackSpeed", 15}, {"playbackSpeedType", 0}, {"length", 60}, {"xorigin", 4}, {"yorigin", -2},
        {"volume", 0.5}};
    for (const auto& n : numbers) EXPECT_EQ(Get(seq, n.name).Real(), n.want) << n.name;
    EXPECT_EQ(SequenceStruct_Of(Sequence_Shared(0)), seq);   // one struct per sequence

    // Tracks in list order (the loader's list runs backwards through the data).
    Value tracks = Get(seq, "tracks");
    // Must stop the test on a mismatch, since At() doesn't check its index.
    ASSERT_EQ(tracks.Length(), 3);
    EXPECT_EQ(Get(tracks.At(0).Object(), "name").Text(), "group");
    // Reading one element and reading the whole list must lead to the same struct, not to two
    // structs for one track.
    EXPECT_EQ(Get(seq, "tracks", 2).Object(), tracks.At(2).Object());
    // Three tracks have the indices 0 to 2, so 3 is the first index refused.
    EXPECT_EQ(Raised([&] { Get(seq, "tracks", 3); }), "trying to access index 3 from an array with 3 elements");

    KKObjectBase* body = Track("body").Object();
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->m_className), "SequenceTrack");
    EXPECT_EQ(Get(body, "type").Real(), SEQ_TRACK_GRAPHIC);
    // The manifest says nothing of visibility or links: a track starts visible, and -1 stands for
    // no linked track.
    EXPECT_EQ(Get(body, "visible").Real(), 1);
    EXPECT_EQ(Get(body, "linkedTrack").Real(), -1);
    Value keys = Get(body, "keyframes");
    ASSERT_EQ(keys.Length(), 2);
    KKObjectBase* second = keys.At(1).Object();
    EXPECT_EQ(std::string(second->m_className), "SequenceKeyframe");
    EXPECT_EQ(Get(second, "frame").Real(), 5);
    EXPECT_EQ(Get(second, "length").Real(), 5);
    // A keyframe holds its values per channel; index 0 picks its only one here.
    KKObjectBase* data = Get(second, "channels", 0).Object();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->m_className), "SequenceGraphicKeyframeData");
    EXPECT_EQ(Get(data, "spriteIndex").Real(), 4);
    // The manifest names no channel, so the value sits on channel 0.
    EXPECT_EQ(Get(data, "channel").Real(), 0);

    // Sub-tracks, their struct classes and parameter kinds from their names.
    Value subs = Get(body, "tracks");
    ASSERT_EQ(subs.Length(), 2);
    // The sub-tracks are reversed too: blend_multiply comes first although the manifest lists it
    // second.
    KKObjectBase* colour = subs.At(0).Object();
    KKObjectBase* rotation = subs.At(1).Object();
    EXPECT_EQ(std::string(colour->m_className), "SequenceColourTrack");
    EXPECT_EQ(std::string(colour->m_prototype->m_className), "SequenceColourPrototype");
    EXPECT_EQ(std::string(rotation->m_className), "SequenceRealTrack");
    // Loading the name "rotation" leaves subType at 0. It changes when the name is written through
    // the setter, as TrackTagsListsAndRefusals does.
    EXPECT_EQ(Get(rotation, "subType").Real(), 0);   // as stored
    EXPECT_EQ(Get(rotation, "interpolation").Real(), 1);
    KKObjectBase* realKey = Get(Get(rotation, "keyframes", 0).Object(), "channels", 0).Object();
    EXPECT_FLOAT_EQ(float(Get(realKey, "value").Real()), 45.5f);
    // A key without an animation curve reads -1 here, not undefined.
    EXPECT_EQ(Get(realKey, "curve").Real(), -1);
    KKObjectBase* colourKey = Get(Get(colour, "keyframes", 0).Object(), "channels", 0).Object();
    // The array reads alpha, red, green, blue, while the packed number holds alpha in the top byte
    // and red in the lowest. So 0xFF0000FF gives 1, 1, 0, 0.
    Value argb = Get(colourKey, "colour");   // 0xFF0000FF: opaque red
    ASSERT_EQ(argb.Length(), 4);
    EXPECT_EQ(argb.At(0).Real(), 1);
    EXPECT_EQ(argb.At(1).Real(), 1);
    EXPECT_EQ(argb.At(3).Real(), 0);

    KKObjectBase* text = Get(Get(Track("caption").Object(), "keyframes", 0).Object(), "channels", 0).Object();
    EXPECT_EQ(Get(text, "text").Text(), "hello");

    KKObjectBase* message = Get(Get(seq, "messageEventKeyframes", 0).Object(), "channels", 0).Object();
    EXPECT_EQ(std::string(message->m_className), "SequenceMessageEventKeyframeData");
    EXPECT_EQ(Get(message, "events", 1).Text(), "again");
    // This list words its range error differently from the track list, so the texts can't be
    // shared between the checks.
    EXPECT_EQ(Raised([&] { Get(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");

    // Curves get their structs through the same call as sequences; index 0 is "ease", the file's
    // only curve.
    KKObjectBase* curve = SequenceStruct_Of(AnimCurve_Shared(0));
    EXPECT_EQ(Get(curve, "name").Text(), "ease");
    KKObjectBase* channel = Get(curve, "channels", 0).Object();
    EXPECT_EQ(Get(channel, "type").Real(), 0);
    EXPECT_EQ(Get(Get(channel, "points", 1).Object(), "value").Real(), 10);
}

TEST_F(SequenceStructs, SequenceSettersCheckTheirValues)
{
    // An out-of-range loop mode is reported on the console and raises nothing. 3 is the first
    // value above the range, as 2 is accepted below.
    EXPECT_EQ(Console([&] { Set(seq, "loopmode", Value(3.0)); }),
              "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n");
    // The capture only keeps the message out of the test output; what counts is that the mode is
    // still the manifest's 1 after both refusals.
    Console([&] { Set(seq, "loopmode", Value(-1.0)); });
    EXPECT_EQ(Get(seq, "loopmode").Real(), 1);
    // A string holding a number is converted before the range is checked.
    Set(seq, "loopmode", Value("2"));
    EXPECT_EQ(Get(seq, "loopmode").Real(), 2);
    // Unlike the loop mode, a negative length or volume isn't refused but raised to 0, without a
    // message being expected.
    Set(seq, "length", Value(-5.0));
    EXPECT_EQ(Get(seq, "length").Real(), 0);
    Set(seq, "volume", Value(-1.0));
    EXPECT_EQ(Get(seq, "volume").Real(), 0);
    // Any index on a single-valued property raises, even 0, and the name must be unchanged
    // afterwards.
    EXPECT_EQ(Raised([&] { Set(seq, "name", Value("x"), 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(Get(seq, "name").Text(), "seq_walk");

    Value tracks = Get(seq, "tracks");
    // The whole list can be written, but not one element, although one element can be read.
    EXPECT_EQ(Raised([&] { Set(seq, "tracks", tracks, 0); }), "Can't currently set an individual element of the tracks property");
    Set(seq, "tracks", tracks);   // each goes to the front: the list reverses
    Value back = Get(seq, "tracks");
    // With group, caption, body written in turn, each to the front, the list ends as body,
    // caption, group; element i is therefore the old element 2 - i.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.At(i).Object(), tracks.At(2 - i).Object());
    // A number is no track. The refusal must come before the old list is given up, so the three
    // tracks are still there afterwards.
    EXPECT_EQ(Raised([&] { Set(seq, "tracks", Value::Array({Value(1.0)})); }),
              "Entry 0 in array passed to tracks property is not a track");
    EXPECT_EQ(Get(seq, "tracks").Length(), 3);

    // A track is a struct too, but not a keyframe, so the setter has to look at the kind of
    // struct. The one message keyframe stays.
    EXPECT_EQ(Raised([&] { Set(seq, "messageEventKeyframes", Value::Array({tracks.At(0)})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(Get(seq, "messageEventKeyframes").Length(), 1);
}

TEST_F(SequenceStructs, TrackTagsListsAndRefusals)
{
    KKObjectBase* body = Track("body").Object();
    // Hiding is stored as a tag on the track. Hiding twice must leave one tag, so that a single
    // write of 1 makes the track visible again.
    Set(body, "visible", Value(0.0));
    Set(body, "visible", Value(0.0));
    // Looks at the native track itself: body is the manifest's first track and so the last of
    // three in the list.
    EXPECT_EQ(Sequence_Get(0)->tracks[2]->tags.count(1), 1u);
    EXPECT_EQ(Get(body, "visible").Real(), 0);
    Set(body, "visible", Value(1.0));
    EXPECT_EQ(Get(body, "visible").Real(), 1);
    Set(body, "enabled", Value(0.0));
    EXPECT_EQ(Get(body, "enabled").Real(), 0);

    KKObjectBase* rotation = Get(body, "tracks", 1).Object();
    // Only 0 and 1 are accepted; 2 is reported on the console and raises nothing.
    EXPECT_EQ(Console([&] { Set(rotation, "interpolation", Value(2.0)); }),
              "Trying to set interpolation property of track to out-of-bounds value 2.000000\n");
    // The fraction is cut off, not rounded: 0.9 becomes 0, where rounding would have left 1.
    Set(rotation, "interpolation", Value(0.9));
    EXPECT_EQ(Get(rotation, "interpolation").Real(), 0);
    // Writing the name also sets subType from it, and the upper-case spelling is recognised. The
    // second write must replace the first one's 15 with 8.
    Set(rotation, "name", Value("SCALE"));
    EXPECT_EQ(Get(rotation, "subType").Real(), 15);
    Set(rotation, "name", Value("image_angle"));
    EXPECT_EQ(Get(rotation, "subType").Real(), 8);

    KKObjectBase* group = Track("group").Object();
    // A group track has no keyframes, so reading them gives the number -1 with or without an
    // index; callers can't expect an array. Writing them raises, even with an empty array.
    EXPECT_EQ(Get(group, "keyframes").Real(), -1);
    EXPECT_EQ(Get(group, "keyframes", 0).Real(), -1);
    EXPECT_EQ(Raised([&] { Set(group, "keyframes", Value::Array({})); }), "Track data is corrupted");
    // The sub-track list of the group does exist but is empty, so here index 0 raises instead of
    // giving -1.
    EXPECT_EQ(Raised([&] { Get(group, "tracks", 0); }), "trying to access index 0 from an array with 0 elements");

    // Sub-tracks written back in the same order; a track moved to another parent leaves the first.
    Value subs = Get(body, "tracks");
    // Unlike the sequence's track list, which reverses when written back, a track's sub-track list
    // keeps the order of the array.
    Set(body, "tracks", subs);
    EXPECT_EQ(Get(body, "tracks", 0).Object(), subs.At(0).Object());
    // Moves rotation from body to group. A track has one parent, so body goes from two sub-tracks
    // to one without being written itself.
    Set(group, "tracks", Value::Array({subs.At(1)}));
    EXPECT_EQ(Get(body, "tracks").Length(), 1);
    EXPECT_EQ(Get(group, "tracks", 0).Object(), subs.At(1).Object());
    // rotation now lies under group, so taking group as its sub-track would close a circle. The
    // setter refuses it with the message used for entries that are no tracks.
    EXPECT_EQ(Raised([&] { Set(Get(group, "tracks", 0).Object(), "tracks", Value::Array({Value(group)})); }),
              "Entry 0 in array passed to tracks property is not a track");

    // Keyframes replaced out of frame order stay in that order.
    Value keys = Get(body, "keyframes");
    // The keys at 0 and 5 are written as 5, 0 and read back so: this setter doesn't sort, whereas
    // the channels setter tested below does.
    Set(body, "keyframes", Value::Array({keys.At(1), keys.At(0)}));
    EXPECT_EQ(Get(Get(body, "keyframes", 0).Object(), "frame").Real(), 5);

    // A clip-mask track takes only a subject track as its subject.
    std::shared_ptr<SequenceTrack> clip = SequenceTrack_Create(SEQ_TRACK_CLIPMASK);
    std::shared_ptr<SequenceTrack> subject = SequenceTrack_Create(SEQ_TRACK_CLIPMASK_SUBJECT);
    KKObjectBase* c = SequenceStruct_Of(clip);
    // body is a valid track struct but of the graphic kind, so checking for a track alone would
    // not be enough.
    EXPECT_EQ(Raised([&] { Set(c, "subject", Value(body)); }), "Attempting to set subject track to an invalid value");
    Set(c, "subject", Value(SequenceStruct_Of(subject)));
    EXPECT_EQ(Get(c, "subject").Object(), SequenceStruct_Of(subject));
    // A clip-mask track without a mask reads -1.
    EXPECT_EQ(Get(c, "mask").Real(), -1);
}

TEST_F(SequenceStructs, KeyframeChannelValues)
{
    // The keys here belong to no track. The tests write one side, native or struct, and read the
    // other, so conversions show in both directions.
    auto colour = SequenceKey::Make(SEQ_TRACK_COLOUR);
    KKObjectBase* c = SequenceStruct_Of(colour);
    colour->colour = 0x80FF0000;   // alpha 128, blue 255
    Value read = Get(c, "colour");
    // Each byte is divided by 255: 0x80 is 128, read as 128/255. The top byte after alpha is blue,
    // the array's last element.
    EXPECT_EQ(float(read.At(0).Real()), float(128.0 / 255.0));
    EXPECT_EQ(read.At(3).Real(), 1);
    // Both spellings, "colour" and "color", reach the same property.
    EXPECT_EQ(Raised([&] { Get(c, "color", 4); }), "trying to access index 4 from an array with 4 elements");
    Set(c, "colour", Value::Array({Value(1.0), Value(1.0), Value(0.0), Value(0.0)}));
    EXPECT_EQ(colour->colour, 0xFF0000FFu);
    // Components above 1 aren't clamped: 1.5 * 255 is 382.5, cut to 382, and its low eight bits
    // are 382 - 256 = 126.
    Set(c, "colour", Value::Array({Value(1.5), Value(0.0), Value(0.0), Value(0.0)}));
    EXPECT_EQ(colour->colour >> 24, 126u);
    colour->curveIndex = 0;
    // Three entries instead of four are refused, and a refused write must leave the key's curve as
    // it was.
    EXPECT_EQ(Raised([&] { Set(c, "colour", Value::Array({Value(1.0), Value(1.0), Value(1.0)})); }),
              "Invalid array passed to color property");
    EXPECT_EQ(colour->curveIndex, 0);

    auto real = SequenceKey::Make(SEQ_TRACK_REAL);
    KKObjectBase* r = SequenceStruct_Of(real);
    // A number names a curve by its place in the curve table, but the property reads back as the
    // curve's struct, not as that number.
    Set(r, "curve", Value(0.0));
    EXPECT_EQ(Get(r, "curve").Object(), SequenceStruct_Of(AnimCurve_Shared(0)));
    // A number with no curve behind it raises instead of clearing the curve.
    EXPECT_EQ(Raised([&] { Set(r, "curve", Value(99.0)); }), "Invalid curve passed to curve property of keyframe channel");
    // Writing a fixed value takes the curve off the channel, so curve reads -1 again.
    Set(r, "value", Value(2.0));
    EXPECT_EQ(Get(r, "curve").Real(), -1);
    auto loose = std::make_shared<AnimCurve>();   // outside the curve table: held by the channel
    Set(r, "curve", Value(SequenceStruct_Of(loose)));
    EXPECT_EQ(Get(r, "curve").Object(), SequenceStruct_Of(loose));

    auto text = SequenceKey::Make(SEQ_TRACK_TEXT);
    KKObjectBase* t = SequenceStruct_Of(text);
    // One alignment is set on the native and the other through the struct, so that writing the
    // vertical one shows whether it disturbs the horizontal one.
    text->alignH = 1;
    Set(t, "alignmentV", Value(2.0));
    EXPECT_EQ(Get(t, "alignmentH").Real(), 1);
    EXPECT_EQ(Get(t, "alignmentV").Real(), 2);

    auto message = SequenceKey::Make(SEQ_TRACK_MESSAGE);
    KKObjectBase* m = SequenceStruct_Of(message);
    // Entries aren't converted to text here: the number in place 1 is refused, though the entry
    // before it is valid.
    EXPECT_EQ(Raised([&] { Set(m, "events", Value::Array({Value("a"), Value(1.0)})); }),
              "Entry 1 in array passed to events property is not a string");
    Set(m, "events", Value::Array({Value("a"), Value("b")}));
    EXPECT_EQ(Get(m, "events").Length(), 2);

    auto nested = SequenceKey::Make(SEQ_TRACK_SEQUENCE);
    KKObjectBase* n = SequenceStruct_Of(nested);
    // Only sequence 0 is loaded, so the number 7 names nothing. The struct of a sequence is
    // accepted in place of a number.
    EXPECT_EQ(Raised([&] { Set(n, "sequence", Value(7.0)); }), "Invalid sequence passed to sequence property of keyframe channel");
    Set(n, "sequence", Value(seq));
    EXPECT_EQ(Get(n, "sequence").Object(), seq);

    // Channels read sorted by their numbers; a repeated number keeps the later object.
    auto frame = std::make_shared<Keyframe>();
    KKObjectBase* k = SequenceStruct_Of(frame);
    std::vector<Value> items;
    // Four objects give three channels, 1, 3 and 5. Number 1 occurs at places 1 and 3 of the
    // array, and the object from place 3 is the one kept.
    for (int number : {5, 1, 3, 1}) {
        auto key = SequenceKey::Make(SEQ_TRACK_GRAPHIC);
        key->channel = number;
        // key goes out of scope after each pass, so the test relies on the struct held in items to
        // keep the native alive.
        items.emplace_back(SequenceStruct_Of(key));
    }
    Set(k, "channels", Value::Array(items));
    Value channels = Get(k, "channels");
    ASSERT_EQ(channels.Length(), 3);
    EXPECT_EQ(Get(channels.At(0).Object(), "channel").Real(), 1);
    EXPECT_EQ(channels.At(0).Object(), items[3].Object());
    EXPECT_EQ(Get(channels.At(2).Object(), "channel").Real(), 5);
    // A sequence struct is an object of the wrong kind, which the setter must tell from a keyframe
    // channel.
    EXPECT_EQ(Raised([&] { Set(k, "channels", Value::Array({Value(seq)})); }),
              "Entry 0 in array passed to channels property is not an keyframe channel");
}

TEST_F(SequenceStructs, InstancesAndEvaluationNodes)
{
    std::shared_ptr<CSequenceInstance> inst = SequenceInstance_Create(0);
    KKObjectBase* i = SequenceStruct_Of(inst);
    EXPECT_EQ(Get(i, "sequence").Object(), seq);
    // The head is held within 0 and the sequence's length of 60; values between, fractions
    // included, are kept.
    const struct { double set, want; } heads[] = {{-3, 0}, {500, 60}, {12.5, 12.5}};
    for (const auto& h : heads) {
        Set(i, "headPosition", Value(h.set));
        EXPECT_EQ(inst->headPosition, h.want);
        // The previous head moves along with the head, so setting the position leaves no stretch
        // between the two.
        EXPECT_EQ(inst->previousHeadPosition, h.want);
    }
    // Only the sign is kept: 0 counts as forward and gives 1, and -0.1 gives -1.
    Set(i, "headDirection", Value(0.0));
    EXPECT_EQ(Get(i, "headDirection").Real(), 1);
    Set(i, "headDirection", Value(-0.1));
    EXPECT_EQ(Get(i, "headDirection").Real(), -1);
    // No upper limit applies to the volume: 5 is stored as given.
    Set(i, "volume", Value(5.0));
    EXPECT_EQ(Get(i, "volume").Real(), 5);
    // Wrong sequences are reported on the console here, with no error raised, unlike the sequence
    // property of a keyframe channel.
    EXPECT_EQ(Console([&] { Set(i, "sequence", Value(9.0)); }), "sequence property - specified sequence does not exist\n");
    EXPECT_EQ(Console([&] { Set(i, "sequence", Value(i)); }), "sequence property - specified object is not a sequence\n");
    // A valid number prints a line as well, so output from this setter doesn't by itself mean a
    // refusal.
    EXPECT_EQ(Console([&] { Set(i, "sequence", Value(0.0)); }), "setting sequence ID 0!!!\n");
    EXPECT_EQ(Get(i, "elementID").Real(), -1);
    EXPECT_EQ(Get(i, "paused").Real(), 0);

    auto node = std::make_shared<TrackEvalNode>();
    // The kind of the node's track decides which properties take effect; the same write is tried
    // below on a text and on a graphic track.
    node->track = Sequence_Get(0)->tracks[1];   // the text track
    KKObjectBase* e = SequenceStruct_Of(node);
    EXPECT_EQ(Get(e, "instanceID").Real(), -4);
    EXPECT_EQ(Get(e, "spriteIndex").Real(), -1);
    Set(e, "frameSizeX", Value(40.0));
    EXPECT_EQ(node->frameSizeX, 40);
    // A write that takes effect also marks its parameter with a bit in paramFlags, bit 20 for this
    // one.
    EXPECT_EQ(node->paramFlags, 1u << 20);
    // Cleared so that the zero check further down covers only the writes that follow.
    node->paramFlags = 0;
    node->track = Sequence_Get(0)->tracks[2];   // the graphic track
    Set(e, "frameSizeX", Value(10.0));
    // A graphic track ignores the frame size: the 40 written under the text track stays, not 10.
    EXPECT_EQ(node->frameSizeX, 40);
    Set(e, "posx", Value(10.0));
    // Element 12 holds the horizontal shift, rebuilt as soon as the position is written.
    EXPECT_EQ(node->matrix[12], 10);
    Set(e, "posx", Value(0.0));
    Set(e, "scalex", Value(2.0));
    Set(e, "xorigin", Value(5.0));
    // The origin is scaled before it is taken from the position: 0 - 5 * 2 = -10.
    EXPECT_EQ(node->matrix[12], -10);
    // Position, scale and origin rebuild the matrix without marking a bit, and the ignored frame
    // size marked none either.
    EXPECT_EQ(node->paramFlags, 0u);
    // A direct write to one matrix element is kept as given and marks three bits at once.
    Set(e, "matrix", Value(2.0), 3);
    EXPECT_EQ(node->matrix[3], 2);
    EXPECT_EQ(node->paramFlags, (1u << 14) | (1u << 8) | (1u << 15));
    EXPECT_EQ(Raised([&] { Set(e, "matrix", Value(1.0), 16); }), "Trying to access index 16 from an array with 16 elements");
    // The packed colour goes in as a negative number, -16776961, which must keep all 32 bits. Here
    // the lowest byte is blue, the reverse of the keyframe colour: 0xFF0000FF reads alpha 1, red
    // 0, blue 1.
    Set(e, "coloradd", Value(double(int32_t(0xFF0000FF))));
    Value add = Get(e, "coloradd");
    EXPECT_EQ(add.At(0).Real(), 1);
    EXPECT_EQ(add.At(1).Real(), 0);
    EXPECT_EQ(add.At(3).Real(), 1);
    // Tests one bit alone, because the three from the matrix write are still set.
    EXPECT_TRUE(node->paramFlags & (1u << 9));
}

} // namespace

namespace {

// A struct nothing holds is collected; its native forgets it and gets a new one when read again,
// while a sequence's struct stays with its sequence.
TEST_F(SequenceStructs, CollectedStructsLeaveTheirNativesIntact)
{
    // The roots of a running game, given back at the end as the game's end gives back its own.
    struct ContainerRoots {
        KKObjectBase* container = ObjectContainer_Get();
        ContainerRoots() { for (int g = 0; g < kGCGenerations; ++g) GCGeneration::AddObject(g, container); }
        // A destructor takes the container out again, so the generations are restored even when an
        // ASSERT leaves the test early.
        ~ContainerRoots() { for (int g = 0; g < kGCGenerations; ++g) GCGeneration::RemoveObject(g, container); }
    } roots;
    auto point = std::make_shared<AnimCurvePoint>();
    point->value = 3;
    // Held as a raw pointer on purpose: a Value would count as a reference and keep the struct
    // from being collected. It must not be used after the collection.
    KKObjectBase* first = SequenceStruct_Of(point);
    ASSERT_TRUE(first);
    Headless = false;   // a headless run collects nothing
    GC_CollectAll();
    // Set back at once, since the raw pointers used below rely on nothing more being collected.
    Headless = true;
    EXPECT_EQ(point->face.object, nullptr);
    // The collected struct has given up its share of the native, leaving only the test's own
    // pointer.
    EXPECT_EQ(point.use_count(), 1);
    KKObjectBase* again = SequenceStruct_Of(point);
    // The data lives in the native, not in the struct, so the new struct still reads 3.
    EXPECT_EQ(Get(again, "value").Real(), 3);
    EXPECT_EQ(SequenceStruct_Of(Sequence_Shared(0)), seq);
    EXPECT_EQ(Get(seq, "name").Text(), "seq_walk");
}

} // namespace
