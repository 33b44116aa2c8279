// Track evaluation: parameter rows (hold and linear, the colour track's shorter keys), parameter
// sub-tracks landing in their parent's node, colours inherited from the parent node, and the
// object instances an instance track binds, places and lets a script override.
#include "Files/Code/Code_Exception.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Sequence/SequenceKit.h"
#include "Win32/Startup_Builtins.h"
#include "Win32/Loader_File.h"

#include <cmath>
#include <functional>

namespace {

std::shared_ptr<SequenceTrack> Track(int32_t kind, const char* name, std::vector<std::pair<float, double>> keys, float length = 5)
{
    std::shared_ptr<SequenceTrack> t = SequenceTrack_Create(kind);
    t->name = name;
    t->DeriveParameterKind();
    t->interpolation = 1;
    for (auto [frame, value] : keys) {
        Keyframe k;
        k.frame = frame;
        k.length = length;
        auto v = SequenceKey::Make(kind);
        v->channel = 0;
        v->value = float(value);
        v->colour = uint32_t(value);   // colour tracks: the word itself
        k.channels[0] = v;
        t->keyframes.AddKeyframe(std::move(k));
    }
    return t;
}

// Sequences and playing instances made here go with the sequence module's reset.
class TrackEvaluation : public ::testing::Test {
protected:
    void TearDown() override { Sequence_Clear(); }
};

TEST(ParameterTracks, RowsHoldOrBlendBetweenKeys)
{
    std::shared_ptr<SequenceTrack> t = Track(SEQ_TRACK_REAL, "gain", {{0, 2}, {10, 4}});
    t->keyframes.keys[1]->length = 1;
    const struct { float at, linear, hold; } cases[] = {{7.5f, 3, 2}, {20, 4, 4}, {-1, 2, 2}, {3, 2, 2}};
    for (const auto& c : cases) {
        float v = -1;
        t->interpolation = 1;
        ASSERT_TRUE(ParameterTrack_EvaluateReal(*t, 0, c.at, 30, &v));
        EXPECT_FLOAT_EQ(v, c.linear) << c.at;
        t->interpolation = 0;
        ASSERT_TRUE(ParameterTrack_EvaluateReal(*t, 0, c.at, 30, &v));
        EXPECT_FLOAT_EQ(v, c.hold) << c.at;
    }
    // A colour key's second point is a frame earlier: red 255 at 0..4, blending to 0 at 10.
    std::shared_ptr<SequenceTrack> c = Track(SEQ_TRACK_COLOUR, "blend_multiply", {{0, double(0xFF0000FF)}, {10, double(0xFF000000)}});
    uint32_t colour = 0;
    ASSERT_TRUE(ParameterTrack_EvaluateColour(*c, 7, 30, &colour));
    EXPECT_EQ(colour & 0xFF, uint32_t(255 * 3 / 6));   // 3 of the 6 frames from 4 to 10 remain
    EXPECT_EQ(colour >> 24, 255u);
    // Disabled or empty tracks answer nothing and leave the value alone.
    float v = 9;
    t->tags[2] = 0;
    EXPECT_FALSE(ParameterTrack_EvaluateReal(*t, 0, 1, 30, &v));
    EXPECT_EQ(v, 9);
    EXPECT_FALSE(ParameterTrack_EvaluateReal(*SequenceTrack_Create(SEQ_TRACK_REAL), 0, 1, 30, &v));
}

// The area under a row between two positions: the constant 2 of a key from 0 to 5 held past its
// end. A range that starts after the row's last point counts only its own part (an image speed
// held after its key advances the sprite by what passed since the graphic's key began, no more).
TEST(ParameterTracks, AreaUnderARowCountsOnlyTheRange)
{
    std::shared_ptr<SequenceTrack> t = Track(SEQ_TRACK_REAL, "image_speed", {{0, 2}});   // points {0, 2}, {5, 2}
    const struct { float from, to, area; } cases[] = {{0, 10, 20}, {10, 0, 0}, {7, 10, 6}, {-2, 1, 6}, {2, 4, 4}};
    for (const auto& c : cases) {
        float area = -1;
        ASSERT_TRUE(ParameterTrack_IntegrateReal(*t, 0, c.from, c.to, 30, &area));
        EXPECT_FLOAT_EQ(area, c.area) << c.from << ".." << c.to;
    }
    float area = -1;
    EXPECT_FALSE(ParameterTrack_IntegrateReal(*SequenceTrack_Create(SEQ_TRACK_REAL), 0, 0, 1, 30, &area));
    EXPECT_FALSE(ParameterTrack_IntegrateReal(*t, 0, 0, 1, 30, nullptr));
}

TEST_F(TrackEvaluation, ParametersLandInTheParentNodeAndChildrenInheritColour)
{
    CSequence* s = Sequence_Create();
    s->length = 30;
    std::shared_ptr<SequenceTrack> body = Track(SEQ_TRACK_GROUP, "body", {});
    std::shared_ptr<SequenceTrack> arm = Track(SEQ_TRACK_GROUP, "arm", {});
    body->subTracks = {Track(SEQ_TRACK_REAL, "rotation", {{0, 30}}), Track(SEQ_TRACK_REAL, "rotation", {{0, 45}}),
                       Track(SEQ_TRACK_COLOUR, "blend_multiply", {{0, double(0xFF8080FFu)}}), arm};
    arm->subTracks = {Track(SEQ_TRACK_COLOUR, "image_blend", {{0, double(0xFFFFFF80u)}})};
    std::shared_ptr<SequenceTrack> leg = Track(SEQ_TRACK_GROUP, "leg", {});
    body->subTracks.push_back(leg);
    s->tracks = {body};
    std::shared_ptr<CSequenceInstance> inst = SequenceInstance_Create(s->id);
    SequenceInstance_Evaluate(*inst, nullptr, false);
    ASSERT_EQ(inst->nodes.size(), 1u);
    const TrackEvalNode& b = *inst->nodes[0];
    EXPECT_EQ(b.rotation, 45);   // the later sub-track wins
    EXPECT_EQ(b.paramFlags, (1u << 8) | (1u << 10));
    ASSERT_EQ(b.children.size(), 2u);   // parameter tracks have no node of their own
    const TrackEvalNode& a = *b.children[0];
    const TrackEvalNode& l = *b.children[1];
    EXPECT_FLOAT_EQ(l.colorMultiply[0], 1);   // the parent's (1, 0.5, 0.5, 1) exactly
    EXPECT_FLOAT_EQ(l.colorMultiply[1], float(0x80) / 255);
    EXPECT_FLOAT_EQ(a.colorMultiply[0], float(0x80) / 255);   // its own (0.5, 1, 1, 1) times the parent's
    EXPECT_FLOAT_EQ(a.colorMultiply[1], float(0x80) / 255);
    // The local matrix turns by the rotation: row 0 is (cos, -sin).
    EXPECT_NEAR(b.matrix[0], std::cos(45 * 3.14159265 / 180), 1e-6);
    EXPECT_NEAR(b.matrix[1], -std::sin(45 * 3.14159265 / 180), 1e-6);
}

TEST(ParameterTracks, ColourRowsReadTheirOwnChannel)
{
    // Channel 1 carries red 0x40, channel 0 a white word: the red row reads channel 1's key.
    std::shared_ptr<SequenceTrack> c = Track(SEQ_TRACK_COLOUR, "blend_multiply", {{0, double(0xFFFFFFFFu)}});
    auto red = SequenceKey::Make(SEQ_TRACK_COLOUR);
    red->channel = 1;
    red->colour = 0xFF000040u;
    c->keyframes.keys[0]->channels[1] = red;
    uint32_t colour = 0;
    ASSERT_TRUE(ParameterTrack_EvaluateColour(*c, 1, 30, &colour));
    EXPECT_EQ(colour, 0xFFFFFF40u);
}

TEST(ParameterTracks, SpriteFramesMoveBetweenKeyImages)
{
    std::shared_ptr<SequenceTrack> t = Track(SEQ_TRACK_SPRITEFRAMES, "frames", {{0, 0}, {10, 3}}, 10);
    for (auto& k : t->keyframes.keys) k->channels[0]->index = int32_t(k->channels[0]->value);
    const struct { float at, want; } cases[] = {{5, 1.5f}, {0, 0}, {15, 3.5f}, {20, -1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAtPosition(*t, c.at), c.want) << c.at;
    t->keyframes.keys[1]->channels.clear();   // a keyframe without keys has no image
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAtPosition(*t, 5), 0.5f);
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAtPosition(*t, 12), -1);
}

TEST_F(TrackEvaluation, AppliesOnceTracksApplyUntilTheParentSetsTheirParameterAgain)
{
    CSequence* s = Sequence_Create();
    s->length = 30;
    std::shared_ptr<SequenceTrack> body = Track(SEQ_TRACK_GROUP, "body", {});
    std::shared_ptr<SequenceTrack> first = Track(SEQ_TRACK_REAL, "position", {{0, 5}}, 30);
    std::shared_ptr<SequenceTrack> second = Track(SEQ_TRACK_REAL, "position", {{0, 9}}, 30);
    first->interpolation = second->interpolation = 0;
    first->appliesOnce = second->appliesOnce = true;
    body->subTracks = {first, second};
    s->tracks = {body};
    std::shared_ptr<CSequenceInstance> inst = SequenceInstance_Create(s->id);
    SequenceInstance_Evaluate(*inst, nullptr, false);
    TrackEvalNode& b = *inst->nodes[0];
    EXPECT_EQ(b.posx, 5);   // only the first of two applies-once tracks
    EXPECT_EQ(b.paramFlags, 1u << 14);
    // Moved on, the track is not applied again: a script's value stays.
    b.posx = 77;
    inst->headPosition = 2;
    SequenceInstance_Evaluate(*inst, nullptr, false);
    EXPECT_EQ(b.posx, 77);
    EXPECT_EQ(b.paramFlags, 0u);
    // Without the flag a later track wins and every evaluation applies.
    first->appliesOnce = second->appliesOnce = false;
    inst->headPosition = 3;
    SequenceInstance_Evaluate(*inst, nullptr, false);
    EXPECT_EQ(b.posx, 9);

    // Below a parent: a child's applies-once scale is applied again whenever the parent applied
    // its own scale in the same evaluation.
    std::shared_ptr<SequenceTrack> arm = Track(SEQ_TRACK_GROUP, "arm", {});
    std::shared_ptr<SequenceTrack> armScale = Track(SEQ_TRACK_REAL, "scale", {{0, 2}}, 30);
    armScale->appliesOnce = true;
    arm->subTracks = {armScale};
    std::shared_ptr<SequenceTrack> bodyScale = Track(SEQ_TRACK_REAL, "scale", {{0, 3}}, 30);
    body->subTracks = {bodyScale, arm};
    inst->headPosition = 4;
    SequenceInstance_Evaluate(*inst, nullptr, false);
    TrackEvalNode& a = *b.children[0];
    EXPECT_EQ(a.scalex, 2);
    a.scalex = 7;
    inst->headPosition = 5;
    SequenceInstance_Evaluate(*inst, nullptr, false);
    EXPECT_EQ(a.scalex, 2);   // the parent set scale again
    bodyScale->appliesOnce = true;
    inst->headPosition = 6;
    SequenceInstance_Evaluate(*inst, nullptr, false);   // the parent applies its own once more (first time once)
    a.scalex = 7;
    inst->headPosition = 7;
    SequenceInstance_Evaluate(*inst, nullptr, false);
    EXPECT_EQ(a.scalex, 7);   // neither applies now
}

// A link keeps the track it found: dropped from every list, the linked track still serves its keys
// to the track that links to it.
TEST_F(TrackEvaluation, ALinkedTrackDroppedFromEveryListStillServesItsKeys)
{
    std::shared_ptr<SequenceTrack> source = Track(SEQ_TRACK_REAL, "position", {{0, 7}});
    std::shared_ptr<SequenceTrack> user = Track(SEQ_TRACK_REAL, "position", {});
    user->tags[0] = source->trackId;
    float value = 0;
    ASSERT_TRUE(ParameterTrack_EvaluateReal(*user, 0, 1, 10, &value));
    EXPECT_EQ(value, 7);
    SequenceTrack* const linked = source.get();
    source.reset();
    EXPECT_EQ(user->LinkedTrack(), linked);
    ASSERT_EQ(user->EffectiveStore(), &linked->keyframes);
    value = 0;
    ASSERT_TRUE(ParameterTrack_EvaluateReal(*user, 0, 2, 10, &value));
    EXPECT_EQ(value, 7);
    // A track linked to itself finds itself each time and keeps no reference to itself.
    user->tags[0] = user->trackId;
    EXPECT_EQ(user->LinkedTrack(), user.get());
    EXPECT_EQ(user.use_count(), 1);
}

// ---- Instance tracks ------------------------------------------------------------------------------

const char* const kManifest = R"({"sequences": [
  {"name": "seq_crowd", "loop": 1, "speed": 1, "speed_type": 1, "length": 20,
   "tracks": [{"kind": "InstanceTrack", "name": "walker", "keys": [{"frame": 0, "length": 10, "value": 0}, {"frame": 10, "length": 10, "value": 0}],
               "tracks": [{"kind": "RealTrack", "name": "position", "sub_type": 14, "keys": [{"frame": 0, "length": 20, "value": [30, 40]}]}]}]},
  {"name": "seq_spin", "speed": 1, "speed_type": 1, "length": 10,
   "tracks": [{"kind": "InstanceTrack", "name": "spinner", "keys": [{"frame": 0, "length": 10, "value": 0}],
               "tracks": [{"kind": "RealTrack", "name": "image_speed", "sub_type": 17, "keys": [{"frame": 0, "length": 10, "value": 1}]}]}]},
  {"name": "seq_frames", "speed": 1, "length": 3, "messages": [{"frame": 1, "texts": ["step"]}],
   "tracks": [{"kind": "SpriteFramesTrack", "name": "frames",
               "keys": [{"frame": 0, "length": 1, "value": 5}, {"frame": 1, "length": 1, "value": 6}, {"frame": 2, "length": 1, "value": 7}]}]},
  {"name": "seq_show", "speed": 1, "speed_type": 1, "length": 10,
   "tracks": [{"kind": "GraphicTrack", "name": "body", "keys": [{"frame": 0, "length": 10, "value": 0}]}]},
  {"name": "seq_placed", "speed": 1, "speed_type": 1, "length": 20, "origin": [10, 5],
   "tracks": [{"kind": "InstanceTrack", "name": "walker", "keys": [{"frame": 0, "length": 20, "value": 0}],
               "tracks": [{"kind": "RealTrack", "name": "position", "sub_type": 14, "keys": [{"frame": 0, "length": 20, "value": [30, 40]}]}]}]},
  {"name": "seq_still", "speed": 1, "speed_type": 1, "length": 20,
   "tracks": [{"kind": "InstanceTrack", "name": "sitter", "keys": [{"frame": 0, "length": 20, "value": 0}]}]}]})";

class InstanceTracks : public seqkit::DataFixture {
protected:
    void SetUp() override
    {
        seqkit::DataFixture::SetUp();
        g_CurrentGeneration = true;
        if (BuiltinTable_Count() == 0) {
            InitFunctions_Layers();
            int n = 0;
            const BuiltinRow* rows = Resource_SequenceFamily(&n);
            for (int i = 0; i < n; ++i) BuiltinTable_Add(rows[i].name, rows[i].routine, rows[i].argCount, false);
        }
        datafile::DataDesc d;
        std::string error;
        ASSERT_TRUE(datafile::DataDesc_ParseManifest(kManifest, "", &d, &error)) << error;
        for (const char* name : {"obj_walker", "obj_runner"}) {
            datafile::ObjectDesc o;
            o.name = name;
            d.objects.push_back(o);
        }
        bytes = datafile::DataFile_Build(d);
        DataFile_Hold(bytes.data(), bytes.size());
        ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData() && Sequence_Prepare());
        Run_CurrentRoom = &room;
        Layer_Create(&room, 0, "seq");
    }
    void TearDown() override
    {
        Run_CurrentRoom = nullptr;
        seqkit::DataFixture::TearDown();
    }
    static double Real(const char* name, std::vector<Arg> args)
    {
        try {
            return CallBuiltin(name, std::move(args)).Real();
        } catch (const KKPFLException&) {
            return -999;
        }
    }
    std::vector<CInstance*> Bound(const CSequenceInstance& inst)
    {
        std::vector<CInstance*> out;
        for (const auto& [path, b] : inst.boundInstances) out.push_back(Instance_FindById(b.instanceId));
        return out;
    }
    CRoom room;
};

TEST_F(InstanceTracks, EachKeyGetsItsInstancePlacedByTheTrack)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_crowd"}));
    CSequenceInstance* inst = SequenceInstance_Get(Layer_FindElement(&room, id)->sequenceInstanceId);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);
    std::vector<CInstance*> bound = Bound(*inst);
    ASSERT_EQ(bound.size(), 2u);   // one per key, of the key's object
    ASSERT_TRUE(bound[0] && bound[1]);
    EXPECT_NE(bound[0], bound[1]);
    EXPECT_EQ(bound[0]->objectIndex, 0);
    // The key active at the head shows its instance at the track's position; the other hides.
    CInstance* active = bound[0]->id == int32_t(inst->nodes[0]->instanceId) ? bound[0] : bound[1];
    CInstance* idle = active == bound[0] ? bound[1] : bound[0];
    EXPECT_EQ(active->x, 30);
    EXPECT_EQ(active->y, 40);
    EXPECT_TRUE(active->flags & INSTANCE_VISIBLE);
    EXPECT_FALSE(idle->flags & INSTANCE_VISIBLE);
    EXPECT_EQ(active->sequenceInstance, SequenceStruct_Of(SequenceInstance_Shared(inst->id)));

    // Overriding object 0 by object 1 after the start destroys the sequence's instances and makes
    // none (the bindings wait with the new object).
    Result s = CallBuiltin("layer_sequence_get_instance", {id});
    CallBuiltin("sequence_instance_override_object", {s.v, 0, 1});
    for (const auto& [path, b] : inst->boundInstances) {
        EXPECT_EQ(b.instanceId, -1);
        EXPECT_EQ(b.objectIndex, 1);
    }
    EXPECT_TRUE(bound[0]->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
}

TEST_F(InstanceTracks, AnImageSpeedTrackStepsASpritesOwnSequence)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_spin"}));
    CSequenceInstance* inst = SequenceInstance_Get(Layer_FindElement(&room, id)->sequenceInstanceId);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);   // binds the instance; the head moves to 1
    std::vector<CInstance*> bound = Bound(*inst);
    ASSERT_EQ(bound.size(), 1u);
    ASSERT_TRUE(bound[0]);
    const int sprite = Sprite_AddEmpty();
    Sprite_GetByIndex(sprite)->sequence = Sequence_Shared(2);   // the sprite plays seq_frames
    bound[0]->sprite_index = sprite;
    bound[0]->SetImageIndex(-9);
    Sequence_UpdateRoom(&room);   // head 2: two images advanced at speed 1, the frames track's key at 2
    EXPECT_EQ(bound[0]->ImageIndex(), 7);
    EXPECT_EQ(bound[0]->image_speed, 1);
    Sprite_GetByIndex(sprite)->sequence = nullptr;   // a sprite of its own frames: left alone
    bound[0]->SetImageIndex(-9);
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(bound[0]->ImageIndex(), -9);
}

TEST_F(InstanceTracks, AGraphicTracksSpriteCollectsTheMessagesItsOwnSequenceCrossed)
{
    const int sprite = Sprite_AddEmpty();
    Sprite_GetByIndex(sprite)->frameCount = 3;
    Sprite_GetByIndex(sprite)->sequence = Sequence_Shared(2);   // seq_frames: a message at its frame 1
    Sequence_Get(3)->tracks[0]->keyframes.keys[0]->channels[0]->index = sprite;
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_show"}));
    const int32_t owner = Layer_FindElement(&room, id)->sequenceInstanceId;
    SequenceEvents_ClearSpriteMessages();
    Sequence_UpdateRoom(&room);   // the head moves from 0 to 1: frame 1 is not reached yet
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
    Sequence_UpdateRoom(&room);   // 1 to 2
    const std::vector<SequencePendingEvent>& m = Sequence_PendingSpriteMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].keyframe->frame, 1);
    EXPECT_EQ(m[0].elementId, owner);
    SequenceEvents_ClearSpriteMessages();
    Sprite_GetByIndex(sprite)->sequence = nullptr;   // a sprite of frames of its own has no messages
    Sequence_UpdateRoom(&room);
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
}

// The update places the track's position less the sequence origin at the element's position plus
// its layer's offsets; a change made through the layer built-ins forces an update of a paused
// element, and once applied a bound instance keeps where a script put it.
TEST_F(InstanceTracks, ElementsPlaceTheirInstancesByOriginAndLayerOffsetsAndFollowTheirChanges)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 100, 100, "seq_placed"}));
    CLayerElement* e = Layer_FindElement(&room, id);
    CSequenceInstance* inst = SequenceInstance_Get(e->sequenceInstanceId);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);
    std::vector<CInstance*> bound = Bound(*inst);
    ASSERT_EQ(bound.size(), 1u);
    ASSERT_TRUE(bound[0]);
    EXPECT_EQ(bound[0]->x, 120);   // 30 - 10 + 100
    EXPECT_EQ(bound[0]->y, 135);   // 40 - 5 + 100
    e->layer->x = 50;
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(bound[0]->x, 170);
    EXPECT_EQ(bound[0]->y, 135);
    Real("layer_sequence_pause", {id});
    Sequence_UpdateRoom(&room);
    Real("layer_sequence_x", {id, 200});
    EXPECT_NE(inst->placementBits, 0u);
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(bound[0]->x, 270);   // the paused element followed
    EXPECT_EQ(inst->placementBits, 0u);
    e->layer->x = 0;

    // Without a position track the element's placement is applied once per change.
    const int32_t still = int32_t(Real("layer_sequence_create", {"seq", 60, 70, "seq_still"}));
    CSequenceInstance* other = SequenceInstance_Get(Layer_FindElement(&room, still)->sequenceInstanceId);
    ASSERT_TRUE(other);
    Sequence_UpdateRoom(&room);
    bound = Bound(*other);
    ASSERT_EQ(bound.size(), 1u);
    ASSERT_TRUE(bound[0]);
    EXPECT_EQ(bound[0]->x, 60);
    EXPECT_EQ(bound[0]->y, 70);
    bound[0]->SetPosition(5, 6);
    Sequence_UpdateRoom(&room);
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(bound[0]->x, 5);   // the script's move stands
    EXPECT_EQ(bound[0]->y, 6);
    Real("layer_sequence_x", {still, 80});
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(bound[0]->x, 80);
    EXPECT_EQ(bound[0]->y, 70);
}

TEST_F(InstanceTracks, ReleasingTheElementDestroysTheInstancesItMadeAndFreesTheOthers)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_crowd"}));
    CSequenceInstance* inst = SequenceInstance_Get(Layer_FindElement(&room, id)->sequenceInstanceId);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);
    std::vector<CInstance*> bound = Bound(*inst);
    ASSERT_EQ(bound.size(), 2u);
    // One key plays an instance the script handed over: the sequence must not destroy it.
    CInstance* lent = Command_Create(1, 0, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(lent);
    inst->boundInstances.begin()->second = SequenceInstanceBinding{-1, lent->id, false};
    Sequence_UpdateRoom(&room);
    ASSERT_TRUE(lent->flags & 0x800000);
    const int32_t slot = inst->id;
    Real("layer_sequence_destroy", {id});
    EXPECT_EQ(SequenceInstance_Get(slot), nullptr);
    CInstance* made = bound[1];   // still bound and owned
    EXPECT_TRUE(made->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
    EXPECT_FALSE(lent->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
    EXPECT_FALSE(lent->flags & (INSTANCE_IN_SEQUENCE | 0x800000));
    EXPECT_EQ(lent->sequenceInstance, nullptr);
    // The slot goes to the next element's instance.
    const int32_t next = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_crowd"}));
    EXPECT_EQ(Layer_FindElement(&room, next)->sequenceInstanceId, slot);
}

// ---- Change stamps and the rows they keep ---------------------------------------------------------

std::shared_ptr<AnimCurve> Curve(std::vector<std::pair<float, float>> points)
{
    auto curve = std::make_shared<AnimCurve>();
    auto channel = std::make_shared<AnimCurveChannel>();
    for (auto [x, v] : points) {
        auto p = std::make_shared<AnimCurvePoint>();
        p->x = x;
        p->value = v;
        channel->points.push_back(p);
    }
    curve->channels.push_back(channel);
    return curve;
}

TEST(SequenceStamps, AChangeBelowReachesTheStoreThatHoldsIt)
{
    SequenceKey older, newer;
    EXPECT_EQ(newer.ChangeStamp(), older.ChangeStamp() + 1);
    EXPECT_TRUE(newer.ChangedSince(newer.ChangeStamp() - 1));
    EXPECT_FALSE(newer.ChangedSince(newer.ChangeStamp()));
    older.Touch();
    EXPECT_GT(older.ChangeStamp(), newer.ChangeStamp());

    // A key, and a curve a key follows (by index or embedded), reach the store through its keyframe,
    // real keys included: a script's write to a key's value or to its own curve shows at the next
    // evaluation instead of leaving the rows built from the old one.
    std::shared_ptr<SequenceTrack> t = Track(SEQ_TRACK_REAL, "gain", {{0, 1}, {10, 2}});
    std::shared_ptr<AnimCurve> named = Curve({{0, 0}, {1, 1}});
    t->keyframes.keys[0]->channels[0]->curveIndex = AnimCurve_Add(named);
    t->keyframes.keys[1]->channels[0]->embeddedCurve = Curve({{0, 0}, {1, 1}});
    const KeyframeStore& store = t->keyframes;
    const struct { const char* what; std::function<void()> change; } changes[] = {
        {"key", [&] { t->keyframes.keys[1]->channels[0]->Touch(); }},
        {"point of a named curve", [&] { named->channels[0]->points[1]->Touch(); }},
        {"point of an embedded curve", [&] { t->keyframes.keys[1]->channels[0]->embeddedCurve->channels[0]->points[0]->Touch(); }},
        {"keyframe", [&] { t->keyframes.keys[0]->Touch(); }},
    };
    for (const auto& c : changes) {
        store.ChangedSince(0);   // asking brings the store's stamp up to those below it
        const uint32_t before = store.ChangeStamp();
        EXPECT_FALSE(store.ChangedSince(before)) << c.what;
        c.change();
        EXPECT_TRUE(store.ChangedSince(before)) << c.what;
        EXPECT_FALSE(store.ChangedSince(store.ChangeStamp())) << c.what;
    }
    AnimCurve_Remove(named.get());
}

class ParameterRows : public seqkit::DataFixture {};

// The rows of a track are kept while nothing they are built from changes; each kind of change
// rebuilds them, and the values equal those of rows built from scratch.
TEST_F(ParameterRows, AreRebuiltOnlyAfterAChangeAndMatchAFullRebuild)
{
    using seqkit::Set;
    using seqkit::Value;
    std::shared_ptr<SequenceTrack> t = Track(SEQ_TRACK_REAL, "gain", {{0, 2}, {10, 4}, {20, 0}});
    std::shared_ptr<AnimCurve> ramp = Curve({{0, 0}, {0.5f, 6}, {1, 10}});
    std::shared_ptr<AnimCurve> other = Curve({{0, 3}, {1, -3}});
    t->keyframes.keys[2]->channels[0]->curveIndex = AnimCurve_Add(ramp);   // frames 20 to 25 follow it
    const int32_t otherId = AnimCurve_Add(other);
    std::shared_ptr<SequenceKey> middle = t->keyframes.keys[1]->channels[0];
    float length = 30;
    auto values = [&] {
        std::vector<float> out;
        for (float p = -1; p <= 42; p += 0.5f) {
            float v = NAN;
            EXPECT_TRUE(ParameterTrack_EvaluateReal(*t, 0, p, length, &v));
            out.push_back(v);
        }
        return out;
    };
    auto fromScratch = [&] {
        SequenceTrack::Rows kept = std::move(t->rows);
        t->rows = {};
        std::vector<float> out = values();
        t->rows = std::move(kept);
        return out;
    };
    values();
    const uint64_t first = t->rows.rebuilds;
    EXPECT_EQ(first, 1u);
    values();
    SequenceKey unrelated;   // the stamp counter moves on; nothing the rows come from changed
    unrelated.Touch();
    values();
    EXPECT_EQ(t->rows.rebuilds, first);

    const struct { const char* what; std::function<void()> change; } changes[] = {
        {"keyframe added", [&] {
             Keyframe k;
             k.frame = 14;
             k.length = 2;
             k.channels[0] = SequenceKey::Make(SEQ_TRACK_REAL);
             k.channels[0]->value = 9;
             t->keyframes.AddKeyframe(std::move(k));
         }},
        {"keyframe length set", [&] { Set(SequenceStruct_Of(t->keyframes.keys[0]), "length", Value(8.0)); }},
        {"keyframe stretched", [&] { Set(SequenceStruct_Of(t->keyframes.keys[0]), "stretch", Value(1.0)); }},
        {"channel value set", [&] { Set(SequenceStruct_Of(middle), "value", Value(7.0)); }},
        {"curve point moved", [&] { Set(SequenceStruct_Of(ramp->channels[0]->points[1]), "value", Value(1.0)); }},
        {"curve channel type set", [&] { Set(SequenceStruct_Of(ramp->channels[0]), "type", Value(1.0)); }},
        {"key given another curve", [&] { Set(SequenceStruct_Of(middle), "curve", Value(double(otherId))); }},
        {"that curve destroyed", [&] { AnimCurve_Destroy(otherId); }},
        {"sequence length changed", [&] { length = 40; }},
        {"track keyframes replaced", [&] {
             KKObjectBase* track = SequenceStruct_Of(t);
             Set(track, "keyframes", Value::Array({Value(SequenceStruct_Of(t->keyframes.keys[2])), Value(SequenceStruct_Of(t->keyframes.keys[3]))}));
         }},
    };
    for (const auto& c : changes) {
        const uint64_t before = t->rows.rebuilds;
        c.change();
        const std::vector<float> got = values();
        EXPECT_GT(t->rows.rebuilds, before) << c.what;
        EXPECT_EQ(got, fromScratch()) << c.what;
        const uint64_t after = t->rows.rebuilds;
        values();
        EXPECT_EQ(t->rows.rebuilds, after) << c.what;   // and then kept again
    }
}

// A colour track keeps its four rows the same way; a colour key's curve counts as well.
TEST_F(ParameterRows, ColourRowsNoticeTheirKeysAndCurves)
{
    using seqkit::Set;
    using seqkit::Value;
    std::shared_ptr<SequenceTrack> c = Track(SEQ_TRACK_COLOUR, "blend_multiply", {{0, double(0xFF0000FFu)}, {10, double(0xFFFFFFFFu)}});
    std::shared_ptr<AnimCurve> fade = Curve({{0, 255}, {1, 0}});
    c->keyframes.keys[1]->channels[0]->curveIndex = AnimCurve_Add(fade);
    auto colours = [&] {
        std::vector<uint32_t> out;
        for (float p = 0; p <= 16; p += 1) {
            uint32_t v = 0;
            EXPECT_TRUE(ParameterTrack_EvaluateColour(*c, p, 30, &v));
            out.push_back(v);
        }
        return out;
    };
    const std::vector<uint32_t> start = colours();
    EXPECT_EQ(c->rows.rebuilds, 4u);
    colours();
    EXPECT_EQ(c->rows.rebuilds, 4u);
    const struct { const char* what; std::function<void()> change; } changes[] = {
        {"colour set", [&] { Set(SequenceStruct_Of(c->keyframes.keys[0]->channels[0]), "colour", Value(double(0xFF00FF00u))); }},
        {"curve point moved", [&] { Set(SequenceStruct_Of(fade->channels[0]->points[1]), "value", Value(128.0)); }},
    };
    for (const auto& k : changes) {
        const uint64_t before = c->rows.rebuilds;
        k.change();
        const std::vector<uint32_t> got = colours();
        EXPECT_EQ(c->rows.rebuilds, before + 4) << k.what;
        SequenceTrack::Rows kept = std::move(c->rows);
        c->rows = {};
        EXPECT_EQ(got, colours()) << k.what;
        c->rows = std::move(kept);
    }
    EXPECT_NE(colours(), start);
}

} // namespace
