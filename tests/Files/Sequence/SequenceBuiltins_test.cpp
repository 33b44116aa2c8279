// The sequence and animation-curve built-ins of the resource group: resolving sequences, tracks
// and curves, the setters' clamps, the keyframe map, creation by type code and the refusals.
#include "Files/Code/Code_Exception.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Sequence/SequenceKit.h"

namespace {

// Calls the sequence and animation-curve built-ins by name, as a script would, against a small
// game holding one curve and one sequence. The fixture registers the built-ins and loads this
// manifest before each test; Call, Real and Raised then run a built-in and hand back its result,
// its number or its error text. Tests refer to resources by index or by the struct an earlier call
// returned, and some reach into the loaded model directly. The expected numbers below come from
// this text, so a changed key, length or order here changes them too.
const char* const kManifest = R"({"curves": [{"name": "ease", "channels": [{"name": "x", "points": [[0, 0], [1, 10]]}, {"name": "y", "points": [[0, 1]]}]}],
"sequences": [
  {"name": "seq_a", "length": 30, "speed": 12,
   "tracks": [{"kind": "RealTrack", "name": "gain", "keys": [{"frame": 3, "length": 4, "value": 0.5}]},
              {"kind": "TextTrack", "name": "words", "keys": [{"frame": 0, "value": "hi"}]},
              {"kind": "SpriteFramesTrack", "name": "frames", "keys": [{"frame": 0, "value": 2}]}]}]})";

// Fixture whose helpers turn a raised script error into a readable message, so that a test can
// check a refusal without handling exceptions itself.
class SequenceBuiltins : public seqkit::DataFixture {
protected:
    void SetUp() override
    {
        seqkit::DataFixture::SetUp();
        // The built-in table outlives a single test, so the rows are added only while it is empty;
        // otherwise each further test in the same process would add them again.
        if (BuiltinTable_Count() == 0) {
            int n = 0;
            const BuiltinRow* rows = Resource_SequenceFamily(&n);
            for (int i = 0; i < n; ++i) BuiltinTable_Add(rows[i].name, rows[i].routine, rows[i].argCount, false);
        }
        ASSERT_TRUE(LoadManifest(kManifest));
    }
    static Result Call(const char* name, std::vector<Arg> args = {})
    {
        // Clearing first keeps a message left by an earlier call from being taken for this one's.
        Error_ClearLast();
        try {
            // A refused call throws; the exception is swallowed and an empty result returned,
            // while the message stays behind for Raised to read.
            return CallBuiltin(name, std::move(args));
        } catch (const KKPFLException&) {
            return Result();
        }
    }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static std::string Raised(const char* name, std::vector<Arg> args = {})
    {
        Call(name, std::move(args));
        return Error_LastMessage() ? Error_LastMessage() : "";
    }
    // Looks up a text key in a ds_map and returns its value as a number, or -999 when the key is
    // absent, which no expected value here equals. The map index must be valid, because the map is
    // used without a check.
    static double MapReal(int map, const char* key)
    {
        RValue k;
        k.kind = RVK_UNDEFINED;
        RValue_SetString(&k, key);
        CDS_MapEntry* e = DsMap_Get(map)->Find(&k);
        RValue_FreeIfRef(&k);
        return e ? RValue_ToReal(&e->m_Value) : -999;
    }
};

TEST_F(SequenceBuiltins, SequencesResolveAndClamp)
{
    Result byName = Call("sequence_get", {"seq_a"});
    Result byIndex = Call("sequence_get", {0});
    ASSERT_EQ(byName.Kind(), RVK_OBJECT);
    // Lookup by name and by index must give the very same struct, not two equal ones.
    EXPECT_EQ(byName.v.obj, byIndex.v.obj);
    EXPECT_EQ(Call("sequence_get_name", {byName.v}).Text(), "seq_a");
    EXPECT_EQ(Real("sequence_get_name", {7}), -1);
    EXPECT_EQ(Real("sequence_get_fps", {0}), 12);
    // Each row writes through the setter and reads back through the getter: negative speed and
    // length become 0, and a length of 2.7 loses its fraction to become 2. The rows change
    // sequence 0, so the loaded speed of 12 is checked before them.
    const struct { const char* setter; const char* getter; double value, want; } clamps[] = {
        {"sequence_fps", "sequence_get_fps", -5, 0}, {"sequence_length", "sequence_get_length", 2.7, 2},
        {"sequence_length", "sequence_get_length", -1, 0}, {"sequence_loopmode", "sequence_get_loopmode", 2, 2}};
    for (const auto& c : clamps) {
        Call(c.setter, {0, c.value});
        EXPECT_EQ(Real(c.getter, {0}), c.want) << c.setter << " " << c.value;
    }
    EXPECT_EQ(Raised("sequence_get_tracks", {}), "sequence_get_tracks() - wrong number of arguments");
    EXPECT_EQ(Raised("sequence_destroy", {0}), "sequence_destroy() - can't delete a sequence created in the IDE");

    Result made = Call("sequence_create");
    ASSERT_EQ(made.Kind(), RVK_OBJECT);
    EXPECT_EQ(Call("sequence_get_name", {made.v}).Text(), "");
    EXPECT_EQ(Real("sequence_exists", {made.v}), 1);
    Call("sequence_destroy", {made.v});
    EXPECT_EQ(Real("sequence_exists", {made.v}), 0);   // its struct outlives it
    // A curve's struct is a valid object but of another type, so it does not count as a sequence.
    EXPECT_EQ(Real("sequence_exists", {Call("animcurve_get", {0}).v}), 0);
    EXPECT_EQ(Raised("sequence_get", {"none"}), "sequence_get() - specified sequence not valid");
}

TEST_F(SequenceBuiltins, TracksAndTheKeyframeMap)
{
    Result tracks = Call("sequence_get_tracks", {0});
    ASSERT_EQ(tracks.Kind(), RVK_ARRAY);
    ASSERT_EQ(tracks.v.arr->Length(), 3);
    // The array holds track numbers rather than structs, and in the reverse of the manifest's
    // order: frames, words, gain. The later calls take these numbers as their track argument.
    const double frames = tracks.v.arr->ElementAt(0)->real, text = tracks.v.arr->ElementAt(1)->real,
                 gain = tracks.v.arr->ElementAt(2)->real;
    EXPECT_EQ(Call("sequence_track_get_name", {gain}).Text(), "gain");
    EXPECT_EQ(Real("sequence_track_get_type", {text}), SEQ_TRACK_TEXT);
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {gain}), 1);
    // A number that matches no track counts zero keyframes.
    EXPECT_EQ(Real("sequence_track_get_numkeyframes", {-50}), 0);

    const int real = int(Real("sequence_track_get_keyframe", {gain, 0}));
    // A refusal is -1, so this must stop the test before MapReal uses the index.
    ASSERT_GE(real, 0);
    EXPECT_EQ(MapReal(real, "key"), 3);
    EXPECT_EQ(MapReal(real, "length"), 4);
    EXPECT_EQ(MapReal(real, "value"), 0.5);
    EXPECT_EQ(MapReal(real, "curve_index"), -1);
    DsMap_DestroyIndex(real);
    // The manifest gives no alignment, so it is set on the loaded text key itself. The words track
    // is in the middle, hence index 1 in either order, and the two different values would reveal a
    // swap of vertical and horizontal.
    Sequence_Get(0)->tracks[1]->keyframes.keys[0]->channels[0]->alignV = 1;
    Sequence_Get(0)->tracks[1]->keyframes.keys[0]->channels[0]->alignH = 2;
    const int words = int(Real("sequence_track_get_keyframe", {text, 0}));
    EXPECT_EQ(MapReal(words, "alignmentV"), 1);
    EXPECT_EQ(MapReal(words, "alignmentH"), 2);
    // No map is made for a sprite-frames track, nor for a key index outside the track: gain has
    // one key, so 1 is already past the end.
    EXPECT_EQ(Real("sequence_track_get_keyframe", {frames, 0}), -1);
    EXPECT_EQ(Real("sequence_track_get_keyframe", {gain, 1}), -1);
    EXPECT_EQ(Real("sequence_track_get_keyframe", {gain, -1}), -1);

    Result made = Call("sequence_track_new", {SEQ_TRACK_GRAPHIC});
    ASSERT_EQ(made.Kind(), RVK_OBJECT);
    EXPECT_EQ(std::string(made.v.obj->m_className), "SequenceTrack");
    EXPECT_EQ(Raised("sequence_track_new", {12}), "Unsupported track type");
    EXPECT_EQ(Raised("sequence_keyframe_new", {8}), "Unsupported keyframe type");
    // The type code picks the class of the keyframe data struct, and its channel starts at -1
    // until a script sets it.
    Result data = Call("sequence_keyframedata_new", {SEQ_TRACK_COLOUR});
    ASSERT_EQ(data.Kind(), RVK_OBJECT);
    EXPECT_EQ(std::string(data.v.obj->m_className), "SequenceColourKeyframeData");
    EXPECT_EQ(seqkit::Get(data.v.obj, "channel").Real(), -1);
}

TEST_F(SequenceBuiltins, CurvesAndChannels)
{
    EXPECT_EQ(Real("animcurve_exists", {0}), 1);
    EXPECT_EQ(Raised("animcurve_destroy", {0}), "animcurve_destroy() - can't delete a curve created in the IDE");
    EXPECT_EQ(Real("animcurve_get_channel_index", {0, "y"}), 1);
    EXPECT_EQ(Real("animcurve_get_channel_index", {0, "z"}), -1);
    Result x = Call("animcurve_get_channel", {0, "x"});
    ASSERT_EQ(x.Kind(), RVK_OBJECT);
    // Channel x runs from 0 to 10, so a quarter of the way along gives 2.5.
    EXPECT_FLOAT_EQ(float(Real("animcurve_channel_evaluate", {x.v, 0.25})), 2.5f);
    EXPECT_EQ(Real("animcurve_get_channel", {5, 0}), -1);   // no curve there: no error
    EXPECT_STREQ(Error_LastMessage(), "");
    // Here the first argument is a channel struct, which is refused with an error, unlike the
    // unknown curve index above that quietly returns -1.
    EXPECT_EQ(Raised("animcurve_get_channel", {x.v, 0}),
              "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    // The curve has two channels, so index 2 is the first one out of range.
    EXPECT_EQ(Raised("animcurve_get_channel", {0, 2}), "animcurve_get_channel() - specified channel index out of range");
    // The message spells the function's name differently from the name it is called by, and the
    // comparison is exact.
    EXPECT_EQ(Raised("animcurve_channel_evaluate", {0, 0.5}),
              "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");

    // A curve made by script: channels and points given through their structs, sampled anew.
    Result curve = Call("animcurve_create");
    Result channel = Call("animcurve_channel_new");
    // The first point is left as created and acts as position 0 with value 0, which is why halfway
    // to the second point at value 4 gives 2, and at value 8 gives 4.
    Result p0 = Call("animcurve_point_new"), p1 = Call("animcurve_point_new");
    seqkit::Set(p1.v.obj, "posx", seqkit::Value(1.0));
    seqkit::Set(p1.v.obj, "value", seqkit::Value(4.0));
    seqkit::Set(channel.v.obj, "points", seqkit::Value::Array({seqkit::Value(p0.v.obj), seqkit::Value(p1.v.obj)}));
    seqkit::Set(curve.v.obj, "channels", seqkit::Value::Array({seqkit::Value(channel.v.obj)}));
    EXPECT_FLOAT_EQ(float(Real("animcurve_channel_evaluate", {channel.v, 0.5})), 2);
    seqkit::Set(p1.v.obj, "value", seqkit::Value(8.0));   // a changed point rebuilds the samples
    EXPECT_FLOAT_EQ(float(Real("animcurve_channel_evaluate", {channel.v, 0.5})), 4);
    EXPECT_EQ(Real("animcurve_exists", {curve.v}), 1);
    Call("animcurve_destroy", {curve.v});
    EXPECT_EQ(Real("animcurve_exists", {curve.v}), 0);
}

} // namespace
