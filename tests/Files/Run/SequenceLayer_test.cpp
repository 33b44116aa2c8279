// Sequences on layers: an element plays its instance, the frame update evaluates the tracks and
// dispatches broadcast messages before moments, the layer built-ins move, pause and restart the
// head, and the element draws its graphic track's sprite where the tracks place it.
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Method.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Async.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Sequence_Draw.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Instance.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Object/ObjectChunks.h"
#include "tests/Files/Sequence/SequenceKit.h"
#include "tests/Files/Sprite/SpriteKit.h"
#include "Win32/Startup_Builtins.h"
#include "Win32/Loader_File.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int W = 24, H = 24;
using Screen = HeadlessScreen<W, H>;

std::vector<std::string> g_calls;
void OnMessage(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back(EventData_Map >= 0 ? "message" : "message without data"); }
void OnMoment(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("moment"); }
const void* g_self = nullptr;
void OnStep(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    g_calls.push_back("step");
    g_self = self;
}
void OnCreate(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("create"); }
void OnDestroy(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("destroy"); }
void OnCleanUp(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("clean_up"); }
// Records the event type of the message's event data.
void OnSpriteMessage(RValue&, CInstance*, CInstance*, int, RValue*)
{
    CDS_Map* map = DsMap_Get(EventData_Map);
    RValue key;
    key.kind = RVK_UNDEFINED;
    RValue_SetString(&key, "event_type");
    CDS_MapEntry* e = map ? map->Find(&key) : nullptr;
    RValue_FreeIfRef(&key);
    g_calls.push_back(e && RValue_GetKind(&e->m_Value) == RVK_STRING ? e->m_Value.str->m_text : "no event type");
}

// Sprite 0: a 6 x 7 frame with origin (2, 3) whose trimmed image is the 3 x 4 block at (2, 1) of
// an 8 x 8 page, placed at (1, 2) inside the frame.
const char* const kManifest = R"({"sequences": [
  {"name": "seq_turn", "loop": 1, "speed": 1, "speed_type": 1, "length": 20,
   "messages": [{"frame": 2, "texts": ["hello"]}], "moments": [{"frame": 2, "script": "seq_on_moment"}],
   "events": [{"event": 7, "script": "seq_on_message"}, {"event": 3, "script": "seq_on_step"}],
   "tracks": [{"kind": "GraphicTrack", "name": "body", "keys": [{"frame": 0, "length": 20, "value": 0}],
               "tracks": [{"kind": "RealTrack", "name": "rotation", "sub_type": 8, "keys": [{"frame": 0, "length": 20, "value": 90}]}]}]},
  {"name": "seq_outer", "speed": 1, "speed_type": 1, "length": 20,
   "tracks": [{"kind": "SequenceTrack", "name": "inner", "keys": [{"frame": 0, "length": 20, "value": 0}]}]},
  {"name": "seq_caption", "length": 20,
   "tracks": [{"kind": "TextTrack", "name": "caption", "keys": [{"frame": 0, "length": 20, "value": "Hi", "wrap": true}]}]},
  {"name": "seq_clip", "length": 20,
   "tracks": [{"kind": "ClipMaskTrack", "name": "clip", "tracks": [
     {"kind": "ClipMask_Mask", "name": "mask", "tracks": [{"kind": "GraphicTrack", "name": "hole", "keys": [{"frame": 0, "length": 20, "value": 0}]}]},
     {"kind": "ClipMask_Subject", "name": "subject", "tracks": [{"kind": "GraphicTrack", "name": "page", "keys": [{"frame": 0, "length": 20, "value": 1}]}]}]}]},
  {"name": "seq_events", "length": 10,
   "events": [{"event": 0, "script": "seq_on_create"}, {"event": 1, "script": "seq_on_destroy"}, {"event": 2, "script": "seq_on_cleanup"}]},
  {"name": "seq_wrapped", "length": 20,
   "tracks": [{"kind": "TextTrack", "name": "caption", "keys": [{"frame": 0, "length": 20, "value": "HHH HHH HHH HHH", "wrap": true}],
               "tracks": [{"kind": "RealTrack", "name": "frameSize", "sub_type": 20, "keys": [{"frame": 0, "length": 20, "value": [8, 20]}]}]}]},
  {"name": "seq_nine", "length": 20,
   "tracks": [{"kind": "GraphicTrack", "name": "panel", "keys": [{"frame": 0, "length": 20, "value": 2}],
               "tracks": [{"kind": "RealTrack", "name": "scale", "sub_type": 15, "keys": [{"frame": 0, "length": 20, "value": [2, 1.5]}]}]}]},
  {"name": "seq_frames", "speed": 1, "speed_type": 1, "length": 20,
   "tracks": [{"kind": "GraphicTrack", "name": "strip", "keys": [{"frame": 0, "length": 20, "value": 3}]}]}]})";

class SequenceLayers : public seqkit::DataFixture {
protected:
    void SetUp() override
    {
        seqkit::DataFixture::SetUp();
        g_CurrentGeneration = true;
        if (BuiltinTable_Count() == 0) InitFunctions_Layers();
        BuiltinTable_Add("seq_on_message", OnMessage, 0, false);
        BuiltinTable_Add("seq_on_moment", OnMoment, 0, false);
        BuiltinTable_Add("seq_on_step", OnStep, 0, false);
        BuiltinTable_Add("seq_on_create", OnCreate, 0, false);
        BuiltinTable_Add("seq_on_destroy", OnDestroy, 0, false);
        BuiltinTable_Add("seq_on_cleanup", OnCleanUp, 0, false);
        BuiltinTable_Add("seq_on_sprite_message", OnSpriteMessage, 0, false);
        g_calls.clear();
        g_self = nullptr;
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        datafile::DataDesc d;
        std::string error;
        ASSERT_TRUE(datafile::DataDesc_ParseManifest(kManifest, "", &d, &error)) << error;
        d.pages.push_back({RawImage(8, 8, PagePixel), 8, 8, 0});
        d.textureEntries.push_back({2, 1, 3, 4, 1, 2, 3, 4, 6, 7, 0});
        datafile::SpriteDesc s;
        s.name = "spr";
        s.width = 6, s.height = 7, s.xOrigin = 2, s.yOrigin = 3;
        s.frames = {0};
        d.sprites.push_back(s);
        d.textureEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});   // sprite 1: the whole page, origin (0, 0)
        datafile::SpriteDesc page;
        page.name = "spr_page";
        page.width = page.height = 8;
        page.frames = {1};
        d.sprites.push_back(page);
        d.textureEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});   // sprite 2: the page as a nine-slice panel
        datafile::SpriteDesc nine = page;
        nine.name = "spr_nine";
        nine.frames = {2};
        nine.hasNineSlice = nine.nineSlice.enabled = true;
        nine.nineSlice.left = nine.nineSlice.top = nine.nineSlice.right = nine.nineSlice.bottom = 2;
        d.sprites.push_back(nine);
        // Sprite 3: four 2 x 2 frames side by side on the page, played by a sequence of its own at
        // twice the outer speed that shows them in reverse order.
        datafile::SpriteDesc strip;
        strip.name = "spr_strip";
        strip.width = strip.height = 2;
        for (int f = 0; f < 4; ++f) {
            strip.frames.push_back(int32_t(d.textureEntries.size()));
            d.textureEntries.push_back({2 * f, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0});
        }
        datafile::SequenceDesc own;
        own.name = "spr_strip";
        own.loop = 1;
        own.speed = 2;
        own.length = 4;
        datafile::SequenceTrackDesc frames;
        frames.kind = "SpriteFramesTrack";
        frames.name = "frames";
        for (int f = 0; f < 4; ++f) {
            datafile::SequenceKeyDesc k;
            k.frame = float(f);
            k.number = 3 - f;
            frames.keys.push_back(k);
        }
        own.tracks.push_back(frames);
        own.messages.push_back({1.5f, {"half"}});
        strip.sequence = own;
        d.sprites.push_back(strip);
        bytes = datafile::DataFile_Build(d);
        DataFile_Hold(bytes.data(), bytes.size());
        ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData() && Sequence_Prepare());
        Run_CurrentRoom = &room;
        layer = Layer_Create(&room, 0, "seq");
    }
    void TearDown() override
    {
        Layer_ClearRoomLayers(&room);
        Run_CurrentRoom = nullptr;
        Screen::Close();
        seqkit::DataFixture::TearDown();
    }
    static Result Call(const char* name, std::vector<Arg> args)
    {
        try {
            return CallBuiltin(name, std::move(args));
        } catch (const KKPFLException&) {
            return Result();
        }
    }
    static double Real(const char* name, std::vector<Arg> args) { return Call(name, std::move(args)).Real(); }
    CSequenceInstance* Instance(int32_t element)
    {
        CLayerElement* e = Layer_FindElement(&room, element);
        return e ? SequenceInstance_Get(e->sequenceInstanceId) : nullptr;
    }

    CRoom room;
    CLayer* layer = nullptr;
};

TEST_F(SequenceLayers, ElementDrawsItsGraphicTrackTurnedByItsRotationTrack)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 10, 12, "seq_turn"}));
    ASSERT_GE(id, 0);
    CLayerElement* e = Layer_FindElement(&room, id);
    ASSERT_TRUE(e && e->live);
    // The sprite's origin lands on the element's position, the image turned a quarter anticlockwise
    // by the track; the element's own angle adds to it.
    const struct { float elementAngle, angle; } cases[] = {{0, 90}, {-90, 0}};
    for (const auto& c : cases) {
        Real("layer_sequence_angle", {id, c.elementAngle});
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        Layer_DrawElement({0, 0, float(W), float(H)}, layer, e, 0);
        VertexBuilder_Flush();
        const Placed at{10, 12, 2, 3, 1, 1, c.angle, 1, 2, 3, 4, 2, 1};
        const std::vector<uint32_t> want = ReferenceImage<W, H>(at, Screen::kBlack, PagePixel);
        const std::vector<uint32_t> got = Screen::Read();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(Screen::At(got, x, y), want[size_t(y) * W + size_t(x)]) << c.angle << " at " << x << "," << y;
    }

    // A sequence playing it through a sequence track draws the same.
    Real("layer_sequence_destroy", {id});
    const int32_t outer = int32_t(Real("layer_sequence_create", {"seq", 10, 12, "seq_outer"}));
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, Layer_FindElement(&room, outer), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> nested = Screen::Read();
    const std::vector<uint32_t> turned = ReferenceImage<W, H>({10, 12, 2, 3, 1, 1, 90, 1, 2, 3, 4, 2, 1}, Screen::kBlack, PagePixel);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Screen::At(nested, x, y), turned[size_t(y) * W + size_t(x)]) << "nested at " << x << "," << y;
}

// In a view scrolled to x 1000 an element at (1010, 12) draws its sprite where the element puts it:
// the sprite is culled by the place its world matrix gives it, not by its own position (0, 0).
TEST_F(SequenceLayers, ElementsDrawInAViewScrolledAwayFromTheOrigin)
{
    GR_D3D_SetViewArea(1000, 0, W, H, 0);
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 1010, 12, "seq_turn"}));
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    Layer_DrawElement({1000, 0, 1000 + float(W), float(H)}, layer, Layer_FindElement(&room, id), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> want = ReferenceImage<W, H>({10, 12, 2, 3, 1, 1, 90, 1, 2, 3, 4, 2, 1}, Screen::kBlack, PagePixel);
    const std::vector<uint32_t> got = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Screen::At(got, x, y), want[size_t(y) * W + size_t(x)]) << x << "," << y;
}

TEST_F(SequenceLayers, EvaluationNodesShowWhatTheTracksProduced)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 10, 12, "seq_turn"}));
    Sequence_UpdateRoom(&room);
    // The evaluation left its node for scripts: the track's sprite and its rotation.
    CSequenceInstance* inst = Instance(id);
    ASSERT_TRUE(inst && inst->nodes.size() == 1);
    EXPECT_EQ(inst->nodes[0]->spriteIndex, 0);
    EXPECT_EQ(inst->nodes[0]->rotation, 90);
    EXPECT_EQ(inst->nodes[0]->xorigin, 2);   // the sprite's origin

    // What a script writes to the node holds until the next evaluation, which clears its marks:
    // the sprite's origin joins the node again and the image is the tracks' once more.
    KKObjectBase* node = SequenceStruct_Of(inst->nodes[0]);
    ASSERT_TRUE(node);
    seqkit::Set(node, "xorigin", seqkit::Value(7.0));
    seqkit::Set(node, "yorigin", seqkit::Value(8.0));
    seqkit::Set(node, "imageindex", seqkit::Value(1.0));
    seqkit::Set(node, "imagespeed", seqkit::Value(2.0));
    EXPECT_EQ(inst->nodes[0]->flags, 15);
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(inst->nodes[0]->flags, 0);
    EXPECT_EQ(inst->nodes[0]->xorigin, 2);
    EXPECT_EQ(inst->nodes[0]->yorigin, 3);
}

// A head a script moved on an element nobody draws: the frame's update plays on from there, and
// it re-evaluates only what the move changed (a node a script wrote at an unchanged head keeps it).
TEST_F(SequenceLayers, TheUpdateAdvancesAHeadAScriptMovedWithoutForcingTheNodes)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_turn"}));
    CSequenceInstance* inst = Instance(id);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);   // 0 to 1
    Real("layer_sequence_headpos", {id, 5});
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(inst->headPosition, 6);
    EXPECT_EQ(inst->previousHeadPosition, 5);
    EXPECT_EQ(inst->placementBits, 0u);

    Real("layer_sequence_pause", {id});
    ASSERT_EQ(inst->nodes.size(), 1u);
    seqkit::Set(SequenceStruct_Of(inst->nodes[0]), "rotation", seqkit::Value(45.0));
    Real("layer_sequence_headpos", {id, 6});   // the head stays; only the previous position moves
    ASSERT_NE(inst->placementBits, 0u);
    Sequence_UpdateRoom(&room);
    EXPECT_EQ(inst->headPosition, 6);
    EXPECT_EQ(inst->nodes[0]->rotation, 45);
}

TEST_F(SequenceLayers, ClipMaskShowsTheSubjectOnlyWhereTheMaskDrawsAndRestoresTheStencil)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 10, 12, "seq_clip"}));
    CLayerElement* e = Layer_FindElement(&room, id);
    ASSERT_TRUE(e);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, e, 0);
    VertexBuilder_Flush();
    // The mask covers (9..11, 11..14), the subject (10..17, 12..19).
    std::vector<uint32_t> got = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool shown = x >= 10 && x <= 11 && y >= 12 && y <= 14;
            ASSERT_EQ(Screen::At(got, x, y), shown ? PagePixel(x - 10, y - 12) : Screen::kBlack) << x << "," << y;
        }
    // Drawing afterwards is not clipped.
    Sprite_GetByIndex(1)->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    got = Screen::Read();
    EXPECT_EQ(Screen::At(got, 0, 0), PagePixel(0, 0));
    EXPECT_EQ(Screen::At(got, 7, 7), PagePixel(7, 7));
}

TEST_F(SequenceLayers, TextTrackDrawsItsTextAtTheTrackAndLeavesTheDrawState)
{
    // A wrapped text without a frame is drawn whole: it has no frame to be clipped to.
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 2, 2, "seq_caption"}));
    const uint32_t colour = GR_Draw_GetColour();
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, Layer_FindElement(&room, id), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> got = Screen::Read();
    int lit = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (Screen::At(got, x, y) != Screen::kBlack) (x >= 2 && y >= 2 ? lit : outside)++;
    EXPECT_GT(lit, 0);
    EXPECT_EQ(outside, 0);   // nothing above or left of the element's position
    EXPECT_EQ(GR_Draw_GetColour(), colour);
}

TEST_F(SequenceLayers, WrappedTextLargerThanItsFrameIsClippedToTheFrame)
{
    // The font's glyphs stand 16 pixels below the line's top: the element is placed so that the
    // first line's glyphs cross the frame's lower edge.
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 2, -12, "seq_wrapped"}));
    CLayerElement* e = Layer_FindElement(&room, id);
    ASSERT_TRUE(e);
    int32_t before[kRenderStateBlockSize];
    const int states[kRenderStateBlockSize] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
                                               RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC};
    for (int i = 0; i < kRenderStateBlockSize; ++i) before[i] = g_RenderStateManager.GetRenderState(states[i]);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, e, 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> clipped = Screen::Read();
    for (int i = 0; i < kRenderStateBlockSize; ++i) EXPECT_EQ(g_RenderStateManager.GetRenderState(states[i]), before[i]) << states[i];

    // The same lines drawn without the clip, at the element's position.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 3);
    Matrix44 saved, at;
    GR_D3D_GetMatrix(MATRIX_WORLD, saved);
    Matrix_Identity(at);
    at.m[12] = 2, at.m[13] = -12;
    GR_D3D_SetMatrix(MATRIX_WORLD, at);
    const uint32_t colour = GR_Draw_GetColour();
    GR_Draw_SetColour(0xFFFFFF);
    TStringList lines;
    float width = 0, height = 0;
    GR_Text_LayoutFrame("HHH HHH HHH HHH", &lines, 8, 20, 0, true, 0, 0, 0, &width, &height);
    ASSERT_GT(height, 22.0f);   // the text is larger than its frame
    GR_Text_DrawLines(0, 0, &lines, 0);
    VertexBuilder_Flush();
    GR_D3D_SetMatrix(MATRIX_WORLD, saved);
    GR_Draw_SetColour(colour);
    const std::vector<uint32_t> whole = Screen::Read();

    int inside = 0, cut = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inFrame = x >= 2 && x < 10 && y < 8;
            if (inFrame) {
                ASSERT_EQ(Screen::At(clipped, x, y), Screen::At(whole, x, y)) << x << "," << y;
                inside += Screen::At(clipped, x, y) != Screen::kBlack;
            } else {
                ASSERT_EQ(Screen::At(clipped, x, y), Screen::kBlack) << x << "," << y;
                cut += Screen::At(whole, x, y) != Screen::kBlack;
            }
        }
    EXPECT_GT(inside, 0);
    EXPECT_GT(cut, 0);   // the unclipped text reaches out of the frame

    // The stencil is back to zero where the text drew: a clip mask over it shows its subject whole.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, e, 0);
    Real("layer_sequence_destroy", {id});
    const int32_t clip = int32_t(Real("layer_sequence_create", {"seq", 4, 6, "seq_clip"}));
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, Layer_FindElement(&room, clip), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> masked = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool shown = x >= 4 && x <= 5 && y >= 6 && y <= 8;
            ASSERT_EQ(Screen::At(masked, x, y), shown ? PagePixel(x - 4, y - 6) : Screen::kBlack) << x << "," << y;
        }
}

TEST_F(SequenceLayers, GraphicTracksScaleNineSlicesBySizeAndPlayASpritesOwnSequence)
{
    // A nine-slice panel scaled by its track keeps its borders: it draws as the sprite drawn at the
    // scaled size.
    const int32_t nine = int32_t(Real("layer_sequence_create", {"seq", 3, 2, "seq_nine"}));
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, Layer_FindElement(&room, nine), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> tracked = Screen::Read();
    GR_D3D_Clear(Screen::kBlack, 1.0f, 3);
    Sprite_GetByIndex(2)->DrawExt(0, 3, 2, 2, 1.5f, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    const std::vector<uint32_t> direct = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Screen::At(tracked, x, y), Screen::At(direct, x, y)) << x << "," << y;
    Real("layer_sequence_destroy", {nine});

    // One frame into the key the strip's own sequence, at twice the outer speed, is two frames in,
    // where its frames track shows image 1.
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 10, 10, "seq_frames"}));
    Real("layer_sequence_headpos", {id, 1});
    GR_D3D_Clear(Screen::kBlack, 1.0f, 3);
    Layer_DrawElement({0, 0, float(W), float(H)}, layer, Layer_FindElement(&room, id), 0);
    VertexBuilder_Flush();
    const std::vector<uint32_t> got = Screen::Read();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Screen::At(got, 10 + x, 10 + y), PagePixel(2 + x, y)) << x << "," << y;
}

// A sprite element whose sprite is made of a sequence plays it: the head moves by the sprite's
// speed and wraps by the loop rule, the image is the frames track's key under the head, and the
// message the head crossed is kept for the element.
TEST_F(SequenceLayers, SpriteElementsPlayTheirSpritesOwnSequence)
{
    CSprite* strip = Sprite_GetByIndex(3);
    ASSERT_TRUE(strip && strip->sequence);
    strip->playbackSpeed = 1;
    strip->playbackSpeedType = 1;   // frames per game frame
    const int32_t id = int32_t(Real("layer_sprite_create", {"seq", 0, 0, 3}));
    CLayerElement* e = Layer_FindElement(&room, id);
    ASSERT_TRUE(e);
    SequenceEvents_ClearSpriteMessages();
    const struct {
        float head, image;
        size_t messages;
    } frames[] = {{1, 2, 0}, {2, 1, 1}, {3, 0, 1}, {0, 3, 1}, {1, 2, 1}};
    for (const auto& f : frames) {
        Layer_UpdateLayers(&room);
        EXPECT_EQ(e->headPosition, f.head);
        EXPECT_EQ(e->imageIndex, f.image) << f.head;
        ASSERT_EQ(Sequence_PendingSpriteMessages().size(), f.messages) << f.head;
    }
    EXPECT_EQ(Sequence_PendingSpriteMessages()[0].keyframe->frame, 1.5f);
    EXPECT_EQ(Sequence_PendingSpriteMessages()[0].elementId, id);
    // Twice the image speed: two frames a step.
    e->imageSpeed = 2;
    Layer_UpdateLayers(&room);
    EXPECT_EQ(e->headPosition, 3);
    EXPECT_EQ(Sequence_PendingSpriteMessages().size(), 2u);   // crossed 1.5 again
    // Played once, the head stops at the end and the last key's image stays.
    strip->sequence->loopmode = 0;
    Layer_UpdateLayers(&room);
    EXPECT_EQ(e->headPosition, 4);
    EXPECT_EQ(e->imageIndex, 0);
}

TEST_F(SequenceLayers, FrameUpdateRunsStepsMessagesThenMoments)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_turn"}));
    ASSERT_TRUE(Instance(id));
    int fn = -1;
    ASSERT_TRUE(BuiltinTable_Find("seq_on_message", &fn));
    RValue method;
    method.kind = RVK_UNDEFINED;
    Method_CreateFromId(&method, fn);   // a script sets "event_broadcast_message" of the sequence struct
    SequenceStruct_Of(Sequence_Shared(0))->AddValue("event_broadcast_message", &method, KKMF_WRITABLE);
    RValue_FreeIfRef(&method);
    for (int frame = 0; frame < 3; ++frame) {
        Sequence_UpdateRoom(&room);
        Sequence_BroadcastEvent(&room, 3, 0);
    }
    // The head passes frame 2 in the third update (0 -> 1 -> 2 -> 3).
    EXPECT_EQ(g_calls, (std::vector<std::string>{"step", "step", "message", "moment", "step"}));
    EXPECT_EQ(EventData_Map, -1);

    Real("layer_sequence_pause", {id});
    g_calls.clear();
    Sequence_UpdateRoom(&room);
    Sequence_BroadcastEvent(&room, 3, 0);
    EXPECT_TRUE(g_calls.empty());   // a paused instance runs no events
    EXPECT_EQ(Real("layer_sequence_is_paused", {id}), 1);
}

TEST_F(SequenceLayers, InstancesRunTheirCreateDestroyAndCleanUpEvents)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_events"}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"create"}));
    Real("layer_sequence_destroy", {id});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"create", "destroy", "clean_up"}));
    // A room's elements released with the room run only the clean-up event.
    Real("layer_sequence_create", {"seq", 0, 0, "seq_events"});
    g_calls.clear();
    Layer_ReleaseRoomElements(&room);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"clean_up"}));
}

TEST_F(SequenceLayers, AMethodBoundElsewhereRunsWithTheSequenceInstanceAsSelf)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_turn"}));
    int fn = -1;
    ASSERT_TRUE(BuiltinTable_Find("seq_on_step", &fn));
    RValue method, other;
    method.kind = other.kind = RVK_UNDEFINED;
    Method_CreateFromId(&method, fn);
    RValue_NewStruct(&other);
    ASSERT_TRUE(RValue_GetKind(&method) == RVK_OBJECT && method.obj->IsMethod());
    Method_BindSelf(static_cast<CScriptRef*>(method.obj), other.obj);
    SequenceStruct_Of(Sequence_Shared(0))->AddValue("event_step", &method, KKMF_WRITABLE);
    RValue_FreeIfRef(&method);
    Sequence_BroadcastEvent(&room, 3, 0);
    ASSERT_EQ(g_calls, (std::vector<std::string>{"step"}));
    EXPECT_EQ(g_self, static_cast<const void*>(SequenceStruct_Of(SequenceInstance_Shared(Instance(id)->id))));
    RValue_FreeIfRef(&other);
}

TEST_F(SequenceLayers, SpriteMessagesReachTheRoomsSequencesAsSpriteEvents)
{
    Real("layer_sequence_create", {"seq", 0, 0, "seq_events"});
    int fn = -1;
    ASSERT_TRUE(BuiltinTable_Find("seq_on_sprite_message", &fn));
    RValue method;
    method.kind = RVK_UNDEFINED;
    Method_CreateFromId(&method, fn);
    SequenceStruct_Of(Sequence_Shared(4))->AddValue("event_broadcast_message", &method, KKMF_WRITABLE);
    RValue_FreeIfRef(&method);
    g_calls.clear();
    Sequence_CollectMessageEvents(*Sequence_Get(0), 3, 60, 1, 1, 1, 3);   // crosses "hello" at 2
    SequenceEvents_DispatchSpriteMessages();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sprite event"}));
    EXPECT_EQ(EventData_Map, -1);
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
    SequenceEvents_DispatchSpriteMessages();
    EXPECT_EQ(g_calls.size(), 1u);
}

int SystemEventDone(HTTP_REQ_CONTEXT*, void*, int*) { return 75; }

TEST_F(SequenceLayers, SystemEventsReachTheRoomsSequences)
{
    Real("layer_sequence_create", {"seq", 0, 0, "seq_events"});
    int fn = -1;
    ASSERT_TRUE(BuiltinTable_Find("seq_on_step", &fn));
    RValue method;
    method.kind = RVK_UNDEFINED;
    Method_CreateFromId(&method, fn);
    SequenceStruct_Of(Sequence_Shared(4))->AddValue("event_async_system", &method, KKMF_WRITABLE);
    RValue_FreeIfRef(&method);
    g_calls.clear();
    auto* request = new HTTP_REQ_CONTEXT("", 0, SystemEventDone, nullptr, nullptr, true);
    request->m_state = kAsyncState_Finished;
    Run_AsyncStep();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"step"}));
}

TEST_F(SequenceLayers, RoomSequenceListBecomesASequenceLayer)
{
    CRoom fresh;
    SequenceManager_AddRoomSequenceLayer(&fresh, {});
    EXPECT_EQ(Layer_FindByName(&fresh, "Sequence"), nullptr);
    SequenceManager_AddRoomSequenceLayer(&fresh, {1, 99, -1, 4});
    CLayer* l = Layer_FindByName(&fresh, "Sequence");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->depth, 0);
    std::vector<int32_t> listed;
    for (CLayerElement* e = l->head; e; e = e->next) {
        EXPECT_EQ(e->type, kLayerElement_Sequence);
        EXPECT_EQ(e->sequenceInstanceId, -1);
        listed.push_back(e->sequenceIndex);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int32_t>{1, 4}));
    Layer_ClearRoomLayers(&fresh);
}

TEST_F(SequenceLayers, PlaybackBuiltinsMoveAndRestartTheHead)
{
    const int32_t id = int32_t(Real("layer_sequence_create", {"seq", 0, 0, "seq_turn"}));
    CSequenceInstance* inst = Instance(id);
    ASSERT_TRUE(inst);
    const int32_t instanceId = inst->id;
    Real("layer_sequence_headpos", {id, -5});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {id}), 0);
    EXPECT_EQ(inst->placementBits & 0x4000000, 0u);   // no move: the head was already there
    Real("layer_sequence_headpos", {id, 50});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {id}), 20);
    Real("layer_sequence_headdir", {id, 0});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {id}), 1);
    Real("layer_sequence_headdir", {id, -2});
    inst->finished = true;
    Real("layer_sequence_play", {id});
    EXPECT_EQ(inst->headPosition, 19);
    EXPECT_FALSE(inst->finished);

    EXPECT_EQ(Real("layer_sequence_get_headdir", {999}), 1);
    EXPECT_EQ(Real("layer_sequence_is_paused", {999}), -1);
    EXPECT_EQ(Real("layer_sequence_get_length", {id}), 20);
    EXPECT_EQ(Real("layer_sequence_exists", {"seq", id}), 1);
    EXPECT_EQ(Call("sequence_instance_exists", {0}).v.real, 1);
    EXPECT_EQ(Call("sequence_instance_exists", {3}).v.real, 0);
    Result s = Call("layer_sequence_get_sequence", {id});
    ASSERT_EQ(s.Kind(), RVK_OBJECT);
    EXPECT_EQ(s.v.obj, SequenceStruct_Of(Sequence_Shared(0)));

    const int32_t sprite = int32_t(Real("layer_sprite_create", {"seq", 0, 0, 0}));
    EXPECT_EQ(seqkit::Console([&] { Real("layer_sequence_x", {sprite, 4}); }),
              "layer_sequence_x() - invalid sequence element specified");
    EXPECT_EQ(Real("layer_sprite_get_x", {sprite}), 0);

    Error_ClearLast();
    Real("layer_sequence_create", {"seq", 0, 0, "none"});
    EXPECT_STREQ(Error_LastMessage(), "layer_sequence_create() - couldn't find specified sequence\n");
    Result face = Call("layer_sequence_get_instance", {id});
    EXPECT_EQ(seqkit::Get(face.v.obj, "elementID").Real(), id);
    Real("layer_sequence_destroy", {id});
    EXPECT_EQ(Real("layer_sequence_exists", {"seq", id}), 0);
    EXPECT_EQ(seqkit::Get(face.v.obj, "elementID").Real(), -1);
    EXPECT_EQ(SequenceInstance_Get(instanceId), nullptr);   // the element's instance went with it
}

// Each message is one pass of the objects' Broadcast Message event: an instance a handler creates
// does not receive the message being dispatched, and does receive the next one.
class BroadcastPass : public testing::Test {
protected:
    void SetUp() override
    {
        Headless = true;
        BindRecordingCode();
        ObjectSpec listener;
        listener.name = "Listener";
        listener.events = {{EVENT_OTHER, 76, 3}};
        ASSERT_TRUE(LoadObjects(writer, {listener}));
        ObjectLists();
        Run_CurrentRoom = &room;
    }
    void TearDown() override
    {
        RecordingHook() = nullptr;
        Run_CurrentRoom = nullptr;
        Sequence_Clear();
    }
    ChunkWriter writer;
    CRoom room;
};

TEST_F(BroadcastPass, AnInstanceMadeByAHandlerWaitsForTheNextMessage)
{
    CInstance* first = Command_Create(0, 0, 0, 0, nullptr, nullptr);
    CInstance* second = Command_Create(0, 0, 0, 0, nullptr, nullptr);
    CInstance* made = nullptr;
    RecordingHook() = [&](const CodeRun&) {
        if (!made) made = Command_Create(0, 0, 0, 0, nullptr, nullptr);
    };
    CSequence* s = Sequence_Create();
    s->length = 10;
    Keyframe k;
    k.frame = 2;
    k.length = 1;
    k.channels[0] = SequenceKey::Make(SEQ_TRACK_MESSAGE);
    k.channels[0]->messages = {std::string("one"), std::string("two")};
    s->messageEventKeyframes.AddKeyframe(std::move(k));
    SequenceEvents_ClearSpriteMessages();
    Sequence_CollectMessageEvents(*s, 3, 60, 1, 1, 1, 3);
    CodeRuns().clear();
    SequenceEvents_DispatchSpriteMessages();
    ASSERT_TRUE(made);
    std::vector<CInstance*> got;
    for (const CodeRun& r : CodeRuns()) got.push_back(r.self);
    EXPECT_EQ(got, (std::vector<CInstance*>{first, second, first, second, made}));

    // A pending room change does not hold the messages back: like the asynchronous events they
    // reach every instance, persistent or not.
    first->flags |= INSTANCE_PERSISTENT;
    NewRoom = 0;
    Sequence_CollectMessageEvents(*s, 3, 60, 1, 1, 1, 3);
    CodeRuns().clear();
    SequenceEvents_DispatchSpriteMessages();
    NewRoom = kNewRoom_None;
    got.clear();
    for (const CodeRun& r : CodeRuns()) got.push_back(r.self);
    EXPECT_EQ(got, (std::vector<CInstance*>{first, second, made, first, second, made}));
}

} // namespace
