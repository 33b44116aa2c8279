// The skeleton glue on the fixture of tests/Compat/Skeleton/data: loading from files, frame-driven
// posing across loop boundaries, tracks and mixes, drawing against a reference, bounds and
// collisions, and what scripts change at run time.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Animation/SkeletonAnimation_Draw.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Win32/Startup.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 32, H = 32;
using Screen = HeadlessScreen<W, H>;

class SkeletonGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        save = std::filesystem::temp_directory_path() / ("kk_skel_" + std::to_string(::getpid()));
        std::filesystem::create_directories(save);
        LoadSave_SetFolders(KK_SOURCE_DIR "/tests/Compat/Skeleton/data/", save.c_str());
        sprite = std::make_unique<CSkeletonSprite>("hero.json");
        ASSERT_TRUE(sprite->IsLoaded());
    }
    void TearDown() override
    {
        instance.reset();
        sprite.reset();
        Screen::Close();
        std::filesystem::remove_all(save);
    }
    CSkeletonInstance& Instance()
    {
        if (!instance) instance = std::make_unique<CSkeletonInstance>(sprite.get());
        return *instance;
    }
    static std::vector<std::string> Strings(int list)
    {
        std::vector<std::string> out;
        CDS_List* l = DsList_GetChecked(list);
        for (int i = 0; i < l->m_Size; ++i) out.push_back(l->GetValue(i)->AsString());
        return out;
    }

    std::filesystem::path save;
    std::unique_ptr<CSkeletonSprite> sprite;
    std::unique_ptr<CSkeletonInstance> instance;
};

TEST_F(SkeletonGlue, LoadsFromFilesAndListsItsParts)
{
    ASSERT_EQ(sprite->GetAtlasPageCount(), 1);
    const int texture = sprite->GetAtlasPageTexture(0);
    EXPECT_NE(texture, -1);
    for (int n : {-3, 1, 99}) EXPECT_EQ(sprite->GetAtlasPageTexture(n), texture) << n;
    EXPECT_EQ(sprite->atlas->pages[0]->width, 32);

    const int list = DsList_CreateIndex();
    sprite->ListAnimations(DsList_GetChecked(list));
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"wave", "walk"}));
    DsList_GetChecked(list)->Clear();
    sprite->ListSkins(DsList_GetChecked(list));
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"default", "red"}));
    DsList_GetChecked(list)->Clear();
    sprite->ListSlotData(DsList_GetChecked(list));
    ASSERT_EQ(DsList_GetChecked(list)->m_Size, 4);
    CDS_Map* cape = DsMap_Get(DsList_GetChecked(list)->GetValue(3)->AsInt32());
    ASSERT_NE(cape, nullptr);
    RValue key;
    RValue_InitString(&key, "attachment");
    EXPECT_STREQ(cape->Find(&key)->m_Value.AsString(), "(none)");
    RValue_Free(&key);

    // A missing file leaves the sprite unloaded.
    CSkeletonSprite missing("nobody.json");
    EXPECT_FALSE(missing.IsLoaded());

    // A copy in the save area wins over the bundle's.
    const char json[] = "{\"bones\": [{\"name\": \"saved\"}]}";
    ASSERT_TRUE(LoadSave_WriteSaveFile("hero.json", json, uint32_t(sizeof json - 1)));
    CSkeletonSprite saved("hero.json");
    ASSERT_TRUE(saved.IsLoaded());
    EXPECT_EQ(saved.data->bones[0]->name, "saved");
}

// Arm rotation of "wave" is 3 degrees a frame at 30 frames a second.
float ArmAngle(CSkeletonInstance& s) { return std::fmod(s.skeleton->FindBone("arm")->rotation + 360.0f, 360.0f); }
bool Near(float a, float b) { return std::fabs(std::fmod(a - b + 540.0f, 360.0f) - 180.0f) < 1e-2f; }

TEST_F(SkeletonGlue, FramesStepForwardsAndBackwardsAcrossTheLoop)
{
    CSkeletonInstance& s = Instance();
    ASSERT_EQ(s.GetTrackAnimationName(0), "wave");
    EXPECT_FLOAT_EQ(s.GetAnimationLengthFrames(nullptr, 0), 30.0f);
    const struct { float frame, angle; int direction; } steps[] = {
        {28, 84, 0}, {29, 87, 1}, {0, 0, 0}, {1, 3, 1},     // 29 -> 0 wraps forwards by one frame
        {0, 0, -1}, {29, 87, 0}, {28, 84, -1},             // and back across the start
    };
    for (const auto& st : steps) {
        s.UpdatePose(st.frame, 0, 0, 1, 1, 0, nullptr, nullptr);
        EXPECT_TRUE(Near(ArmAngle(s), st.angle)) << st.frame << ": " << ArmAngle(s);
        EXPECT_EQ(s.lastDirection, st.direction) << st.frame;
    }
    // Same frame, place and scale: nothing moves.
    s.UpdatePose(28, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(Near(ArmAngle(s), 84));

    // Exactly one negative scale mirrors the angle.
    s.UpdatePose(28, 0, 0, -1, 1, 30, nullptr, nullptr);
    EXPECT_FLOAT_EQ(s.angle, -30.0f);
    s.UpdatePose(28, 0, 0, -1, -1, 30, nullptr, nullptr);
    EXPECT_FLOAT_EQ(s.angle, 30.0f);
}

TEST_F(SkeletonGlue, AnimationsTracksAndMixes)
{
    CSkeletonInstance& s = Instance();
    s.UpdatePose(10, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_FALSE(s.SetAnimation("walk", true, nullptr));   // no mix: starts over
    EXPECT_EQ(s.lastFrame, 0.0f);
    EXPECT_EQ(s.dirty, 1);
    s.SetMix("walk", "wave", 0.5f);
    EXPECT_TRUE(s.SetAnimation("wave", true, nullptr));
    EXPECT_FALSE(s.SetAnimation("nope", true, nullptr));
    EXPECT_EQ(s.GetTrackAnimationName(0), "wave");

    s.SetAnimation("walk", true, nullptr);
    s.state->GetCurrent(0)->trackTime = 2.5f;
    EXPECT_FLOAT_EQ(s.GetTrackFrame(0), 15.0f);
    s.SetTrackFrame(0, 75);
    EXPECT_FLOAT_EQ(s.state->GetCurrent(0)->trackTime, 0.5f);
    EXPECT_EQ(s.GetAnimationFrames("wave"), 30);
    EXPECT_EQ(s.GetAnimationFrames("nope"), 0);
    EXPECT_FLOAT_EQ(s.GetAnimationDuration("walk"), 2.0f);
    EXPECT_EQ(s.GetEventFrames("walk", "step"), (std::vector<float>{15, 45}));
    EXPECT_TRUE(s.GetEventFrames("wave", "step").empty());

    EXPECT_FALSE(s.SetAnimationOnTrack("wave", 1, false, nullptr));
    EXPECT_EQ(s.GetTrackAnimationName(1), "wave");
    EXPECT_FALSE(s.IsTrackLooping(1));
    s.state->GetCurrent(1)->trackTime = 1.0f;
    EXPECT_TRUE(s.IsTrackFinished(1));
    EXPECT_FALSE(s.IsTrackFinished(0));
    s.ClearTrack(1);
    EXPECT_EQ(s.GetTrackAnimationName(1), "");
}

TEST_F(SkeletonGlue, DrawsThePosedSkeletonAsTheReferenceShows)
{
    CSkeletonInstance& s = Instance();
    s.SetAnimation("walk", true, nullptr);
    s.SetAttachment("hat", nullptr, false);
    s.UpdatePose(15, 12, 20, 1, 1, 0, nullptr, nullptr);   // 0.5 s: the root has moved 5 to the right
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    const auto got = Screen::Read();
    // The body's 8 x 16 image stands on the root at (17, 20), its top row at the top.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 22; ++x) {
            const bool body = x >= 13 && x < 21 && y >= 4 && y < 20;
            const uint32_t want = body ? ScreenRgba(uint32_t((x - 13) * 30 + 10), uint32_t((y - 4) * 15 + 10), 0) : Screen::kBlack;
            ASSERT_EQ(Screen::At(got, x, y), want) << x << "," << y;
        }
    // Tinted half red at half alpha over black.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->RenderSkeleton(s.skeleton, 0x0000FF, 1.0f);
    VertexBuilder_Flush();
    const uint32_t p = Screen::At(Screen::Read(), 13, 4);
    EXPECT_EQ(p & 0xFF, 10u);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
}

// A skeleton sprite made from its file draws through the sprite's own draws as the glue draws it,
// and goes with the sprite.
TEST_F(SkeletonGlue, TheSpritesOwnDrawsDrawItsSkeleton)
{
    const int32_t index = Sprite_Add("hero.json", 1, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* record = Sprite_GetByIndex(index);
    ASSERT_EQ(record->type, SPRITE_SKELETON);
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->Draw(0, 17, 20, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    const auto want = Screen::Read();
    ASSERT_TRUE(std::any_of(want.begin(), want.end(), [](uint32_t p) { return p != Screen::kBlack; }));
    const auto drawnBy = [&](auto draw) {
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        draw();
        VertexBuilder_Flush();
        return Screen::Read();
    };
    EXPECT_EQ(drawnBy([&] { record->DrawExt(0, 17, 20, 1, 1, 0, 0xFFFFFF, 1); }), want);
    EXPECT_EQ(drawnBy([&] { record->DrawSimple(0, 17, 20); }), want);
    EXPECT_EQ(drawnBy([&] { record->DrawInstance({0, 17, 20, 1, 1, 0, 0xFFFFFF, 1}, nullptr); }), want);
    Sprite_Reset();
}

TEST_F(SkeletonGlue, VertexColoursAndSlotBlendModes)
{
    CSkeletonInstance& s = Instance();
    s.SetAttachment("body", nullptr, false);
    s.UpdatePose(0, 0, 20, 1, 1, 0, nullptr, nullptr);   // the hat alone, 8 x 8 about (20, 20)

    // Tint 0x0000FF at alpha 0.5 on an opaque white slot: alpha 127 after truncation.
    const float hatAlpha = s.GetSlotAlpha("hat");
    s.SetSlotAlpha("hat", 1);
    std::vector<VertexBatchRecord> batches;
    VertexBuilder_SetCapture(&batches);
    sprite->RenderSkeleton(s.skeleton, 0x0000FF, 0.5f);
    s.SetSlotAlpha("hat", hatAlpha);
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].count, 6);
    SVertex v;
    std::memcpy(&v, batches[0].bytes.data(), sizeof v);
    EXPECT_EQ(v.colour, 0x7F0000FFu);

    // The hat slot blends additively when skeleton blend modes are on; the states come back after.
    const auto draw = [&] {
        GR_D3D_Clear(ScreenRgba(100, 0, 0), 1.0f, 1);
        sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 1.0f);
        VertexBuilder_Flush();
        return Screen::At(Screen::Read(), 20, 20);
    };
    const uint32_t normal = draw();
    EXPECT_NEAR(int(normal & 0xFF), 50, 1);
    EXPECT_NEAR(int((normal >> 8) & 0xFF), 100, 1);
    const int before = g_RenderStateManager.GetRenderState(RS_DESTBLEND);
    g_SkeletonBlendModes = true;
    const uint32_t additive = draw();
    g_SkeletonBlendModes = false;
    EXPECT_NEAR(int(additive & 0xFF), 100, 1);
    EXPECT_NEAR(int((additive >> 8) & 0xFF), 100, 1);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_DESTBLEND), before);
}

TEST_F(SkeletonGlue, AnimationEventsRunForTheInstanceAndLeaveNoMapBehind)
{
    CInstance* self = Instance_Create(-1, 0, 0);
    CSkeletonInstance& s = Instance();
    s.SetAnimation("walk", true, nullptr);
    int top = 0, slots = 0;
    const int maps = DS_GetTableStats(DS_KIND_MAP, &top, &slots);
    s.UpdatePose(20, 0, 0, 1, 1, 0, self, nullptr);   // past the step at frame 15
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, &top, &slots), maps);
    EXPECT_EQ(EventData_Map, -1);
    Instance_Remove(self);
    Instance_Release(self);
}

TEST_F(SkeletonGlue, CollisionDrawingOutlinesTheBoundsInTheDrawColour)
{
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_SetAlpha(1);
    sprite->DrawCollision(nullptr, 0, 12, 20, 1, 1, 0, nullptr);
    VertexBuilder_Flush();
    const auto got = Screen::Read();
    // The box and the polygon are the same rectangle (8, 4) - (16, 20): its edges are lit (lines
    // fill the pixel to the lower right of their points), its inside is not, and nothing of the
    // skeleton's images is drawn.
    EXPECT_NE(Screen::At(got, 9, 12), Screen::kBlack);
    EXPECT_NE(Screen::At(got, 12, 5), Screen::kBlack);
    EXPECT_NE(Screen::At(got, 17, 12), Screen::kBlack);
    EXPECT_EQ(Screen::At(got, 12, 12), Screen::kBlack);
    EXPECT_EQ(Screen::At(got, 14, 8), Screen::kBlack);
    GR_Draw_SetColour(0);
}

int g_TintWrites = 0;
float g_TintLast[4];
int LookupTint(const ShaderEntry*, const char* name) { return std::strcmp(name, "pf_SpineTintBlackColour") == 0 ? 7 : -1; }
void WriteTint(int handle, const float* v)
{
    EXPECT_EQ(handle, 7);
    ++g_TintWrites;
    std::memcpy(g_TintLast, v, sizeof g_TintLast);
}

TEST_F(SkeletonGlue, TheTintBlackUniformIsWrittenOnlyWhenItChanges)
{
    g_TintWrites = 0;
    CSkeletonInstance& s = Instance();
    s.UpdatePose(0, 12, 20, 1, 1, 0, nullptr, nullptr);
    const SkeletonUniformLookup lookup = g_SkeletonUniformLookup;
    const SkeletonUniformWrite write = g_SkeletonUniformWrite;
    g_SkeletonUniformLookup = LookupTint;
    g_SkeletonUniformWrite = WriteTint;
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 1);   // no shader: never
    EXPECT_EQ(g_TintWrites, 0);
    ShaderEntry shader, another;
    g_CurrentShader = &shader;
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 1);   // three slots without a dark colour: one write
    EXPECT_EQ(g_TintWrites, 1);
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 1);   // unchanged: none
    EXPECT_EQ(g_TintWrites, 1);
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 0.5f);   // the alpha is part of the value
    EXPECT_EQ(g_TintWrites, 2);
    EXPECT_FLOAT_EQ(g_TintLast[3], 0.5f);
    g_CurrentShader = &another;                        // another shader forces a write
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 0.5f);
    EXPECT_EQ(g_TintWrites, 3);
    // The game's end forgets the shader: one of the next game's at the same address is written.
    SkeletonDraw_Reset();
    sprite->RenderSkeleton(s.skeleton, 0xFFFFFF, 0.5f);
    EXPECT_EQ(g_TintWrites, 4);
    g_CurrentShader = nullptr;
    VertexBuilder_Flush();
    g_SkeletonUniformLookup = lookup;
    g_SkeletonUniformWrite = write;
}

TEST_F(SkeletonGlue, BoundsAndCollisionsFollowThePose)
{
    CSkeletonInstance& s = Instance();
    SkelBox box;
    EXPECT_FALSE(s.GetBoundingBox(0, 12, 20, 1, 1, 0, &box));   // nothing posed yet
    s.UpdatePose(0, 12, 20, 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(s.GetBoundingBox(0, 12, 20, 1, 1, 0, &box));
    EXPECT_FLOAT_EQ(box.left, 8);
    EXPECT_FLOAT_EQ(box.top, 4);
    EXPECT_FLOAT_EQ(box.right, 16);
    EXPECT_FLOAT_EQ(box.bottom, 20);

    const CSkeletonInstance::Pose at{0, 12, 20, 1, 1, 0};
    EXPECT_TRUE(s.CollisionPoint(at, 12, 10));
    EXPECT_FALSE(s.CollisionPoint(at, 20, 10));
    EXPECT_TRUE(s.CollisionLine(at, 0, 10, 30, 12));
    EXPECT_FALSE(s.CollisionRectangle(at, 10, 8, 14, 12));   // wholly inside, no edge crossed
    EXPECT_TRUE(s.CollisionRectangle(at, 0, 8, 10, 12));
    EXPECT_TRUE(s.CollisionEllipse(at, {10, 8, 14, 12}));
    EXPECT_FALSE(s.CollisionEllipse(at, {20, 8, 24, 12}));
    EXPECT_TRUE(s.CollisionEllipse({0, 12, 20, 2, 1, 0}, {10, 8, 14, 12}));   // the rotated branch
    // Moved elsewhere, the same point misses.
    EXPECT_FALSE(s.CollisionPoint({0, 40, 20, 1, 1, 0}, 12, 10));

    CSkeletonInstance other(sprite.get());
    EXPECT_TRUE(s.CollisionSkeleton(at, &other, {0, 18, 20, 1, 1, 0}));
    EXPECT_FALSE(s.CollisionSkeleton(at, &other, {0, 40, 20, 1, 1, 0}));

    EXPECT_EQ(s.GetBoundsCount(), 1);
    std::string name;
    int count = 0;
    std::vector<float> points;
    ASSERT_TRUE(s.GetBoundingBoxPolygon(0, &name, &count, &points));
    EXPECT_EQ(name, "hitbox");
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(s.GetBoundingBoxPolygon(1, &name, &count, &points));

    // Slots at a point: the later slot in slot order first.
    const int list = DsList_CreateIndex();
    sprite->FindSlotsAtPoint(nullptr, 0, 12, 20, 1, 1, 0, 12, 10, list);
    std::vector<std::string> slots;
    for (int i = 0; i < DsList_GetChecked(list)->m_Size; ++i) slots.push_back(DsList_GetChecked(list)->GetValue(i)->AsString());
    EXPECT_EQ(slots, (std::vector<std::string>{"hit", "body"}));

    int w = 0, h = 0;
    ASSERT_EQ(Skeleton_ComputeSize(sprite.get(), &w, &h), SKELETON_SIZE_MEASURED);
    EXPECT_EQ(w, 28);   // body -4 .. hat 24
    EXPECT_EQ(h, 20);   // body 16 up, hat 4 down
}

// A skeleton whose attachments reach past an int's range (or to infinity) has no size: the file
// reader refuses the sprite and keeps the one it had, as it does a damaged file.
TEST_F(SkeletonGlue, BoundsPastAnIntRefuseTheSkeleton)
{
    const std::string atlas = "wide.png\nsize: 32, 32\nbody\n  xy: 0, 0\n  size: 8, 16\n";
    const struct { const char* attachment; SkeletonSize size; } cases[] = {
        {"\"width\": 8, \"height\": 16", SKELETON_SIZE_MEASURED},
        {"\"width\": 3e9, \"height\": 16", SKELETON_SIZE_OUT_OF_RANGE},
        {"\"width\": 8, \"height\": 16, \"scaleY\": 2e9", SKELETON_SIZE_OUT_OF_RANGE},
        {"\"x\": 3e38, \"width\": 3e38, \"height\": 16", SKELETON_SIZE_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        const std::string json = std::string("{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"body\", ") +
                                 "\"bone\": \"root\", \"attachment\": \"body\"}], \"skins\": {\"default\": {\"body\": " +
                                 "{\"body\": {" + c.attachment + "}}}}}";
        ASSERT_TRUE(LoadSave_WriteSaveFile("wide.atlas", atlas.data(), uint32_t(atlas.size())));
        ASSERT_TRUE(LoadSave_WriteSaveFile("wide.json", json.data(), uint32_t(json.size())));
        CSkeletonSprite wide("wide.json");
        ASSERT_TRUE(wide.IsLoaded()) << c.attachment;
        int w = -1, h = -1;
        EXPECT_EQ(Skeleton_ComputeSize(&wide, &w, &h), c.size) << c.attachment;
        CSprite holder;
        holder.width = 5, holder.height = 7;
        EXPECT_EQ(SpriteSkeleton_LoadFromFile(&holder, "wide.json"), c.size == SKELETON_SIZE_MEASURED) << c.attachment;
        if (c.size == SKELETON_SIZE_MEASURED) {
            EXPECT_EQ(holder.width, 8);
            EXPECT_EQ(holder.height, 16);
        } else {
            EXPECT_EQ(holder.skeleton, nullptr);
            EXPECT_EQ(holder.width, 5);
            EXPECT_STREQ(Skel_LastError(), "The skeleton's bounds are out of range");
        }
    }
}

// An atlas refused after its page was made (a region's number out of range) leaves the sprite
// unloaded with the reader's reason, and gives back the page's record (the leak check sees it).
TEST_F(SkeletonGlue, ARefusedAtlasGivesBackThePagesItMade)
{
    const std::string json = "{\"bones\": [{\"name\": \"root\"}]}";
    const std::string text = json + "p.png\nsize: 32, 32\nr\n  xy: 0, 0\n  size: inf, 8\n";
    const int32_t sizes[2] = {32, 32};
    CSkeletonSprite refused(text.data(), uint32_t(json.size()), uint32_t(text.size() - json.size()), nullptr, 0, sizes, 1);
    EXPECT_FALSE(refused.IsLoaded());
    EXPECT_STREQ(Skel_LastError(), "Atlas value out of range: \"size: inf, 8\"");
}

TEST_F(SkeletonGlue, AttachmentsSkinsSlotsAndBonesChangeAtRunTime)
{
    CSkeletonInstance& s = Instance();
    // A skin attachment is found before a custom one of the same name; custom-only takes the custom.
    const SkelColour white;
    s.CreateCustomAttachment("hat", "page", sprite->GetAtlasPageTexture(0), 4, 4, 0, 0, 0.125f, 0.125f, 0, 0, 1, 1, 0,
                             white, false);
    s.CreateCustomAttachment("hat", "page", 0, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);   // refused: a duplicate
    EXPECT_EQ(s.customAttachments.size(), 1u);
    SkelAttachment* custom = s.FindAttachment(nullptr, "hat", true);
    ASSERT_NE(custom, nullptr);
    s.SetAttachment("hat", "hat", false);
    EXPECT_NE(s.skeleton->FindSlot("hat")->attachment, custom);
    s.SetAttachment("hat", "hat", true);
    EXPECT_EQ(s.skeleton->FindSlot("hat")->attachment, custom);
    s.CreateCustomAttachment("hat", "page", 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, true);
    EXPECT_EQ(s.skeleton->FindSlot("hat")->attachment, s.FindAttachment(nullptr, "hat", true));
    EXPECT_TRUE(s.DestroyCustomAttachment("hat"));
    EXPECT_EQ(s.skeleton->FindSlot("hat")->attachment, nullptr);
    EXPECT_FALSE(s.DestroyCustomAttachment("hat"));

    EXPECT_EQ(s.GetSkinName(), "default");
    s.SetSkin("red");
    EXPECT_EQ(s.GetSlotAttachmentName("hat"), "redhat");
    CSkeletonSkin* both = s.CreateSkin("both", {"default", "nope"});
    ASSERT_NE(both, nullptr);
    s.SetCustomSkin(both);
    EXPECT_EQ(both->userCount, 1);
    EXPECT_EQ(s.GetSkinName(), "both");
    s.SetSkin(nullptr);
    EXPECT_EQ(both->userCount, 0);

    // Slot colours: an opaque white slot and a missing one give the same bits.
    EXPECT_EQ(s.GetSlotColour("body"), -1);
    EXPECT_EQ(s.GetSlotColour("nope"), -1);
    s.SetSlotColour("body", 0x0000FF);
    s.SetSlotAlpha("body", 0.5f);
    EXPECT_EQ(uint32_t(s.GetSlotColour("body")), 0xFF0000FFu);
    EXPECT_FLOAT_EQ(s.GetSlotAlpha("body"), 0.5f);
    EXPECT_FLOAT_EQ(s.GetSlotAlpha("nope"), 1.0f);

    // Bone state: world positions within 0.01 take x and y as local values, others convert.
    s.UpdatePose(0, 50, 50, 1, 1, 0, nullptr, nullptr);   // hand at (70, 50)
    const int map = DsMap_CreateWithPairs(0);
    ASSERT_TRUE(s.GetBoneState("hand", map));
    CDS_Map* m = DsMap_Get(map);
    m->Clear();
    m->AddKeyRealOrString("x", 3, nullptr);
    m->AddKeyRealOrString("worldX", 70, nullptr);
    m->AddKeyRealOrString("worldY", 50, nullptr);
    ASSERT_TRUE(s.SetBoneState("hand", map));
    EXPECT_FLOAT_EQ(s.skeleton->FindBone("hand")->x, 3);
    m->Clear();
    m->AddKeyRealOrString("worldX", 75, nullptr);
    m->AddKeyRealOrString("worldY", 50, nullptr);
    ASSERT_TRUE(s.SetBoneState("hand", map));
    EXPECT_NEAR(s.skeleton->FindBone("hand")->x, 15, 1e-4);
    EXPECT_FALSE(s.SetBoneState("nope", map));
    ASSERT_TRUE(s.GetBoneData("hand", map));
    RValue key;
    RValue_InitString(&key, "parent");
    EXPECT_STREQ(m->Find(&key)->m_Value.AsString(), "arm");
    RValue_Free(&key);
}

}  // namespace

namespace {

// A data-file skeleton block: three texture-page entries, format version 3, the texts and one
// size record per page (the skeleton read at offset `at`, 80 or more).
std::vector<uint8_t> SkeletonBlock(const std::string& json, const std::string& atlas, size_t at = 96)
{
    std::vector<uint8_t> block(at);
    for (int i = 0; i < 3; ++i) {
        TPageEntry e{};
        e.sourceWidth = e.sourceHeight = 16;
        e.texturePage = int16_t(5 + i);
        std::memcpy(&block[size_t(8 + 24 * i)], &e, sizeof e);
    }
    auto word = [&](uint32_t v) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        block.insert(block.end(), p, p + 4);
    };
    word(3), word(8), word(32), word(56);
    word(3), word(0), word(uint32_t(json.size())), word(uint32_t(atlas.size())), word(3);
    block.insert(block.end(), json.begin(), json.end());
    block.insert(block.end(), atlas.begin(), atlas.end());
    for (int i = 0; i < 3; ++i) word(uint32_t(16 * (i + 1))), word(8), word(0);
    return block;
}

// The atlas names four pages, so the fourth takes the last entry again.
TEST(SkeletonDataFile, PagesBindToTheSpritesEntriesInOrder)
{
    const std::string json = "{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\", "
                             "\"attachment\": \"r\"}], \"skins\": {\"default\": {\"s\": {\"r\": {\"width\": 4, \"height\": 4}}}}}";
    const std::string atlas = "a.png\nsize: 16,16\nr\n  xy: 0, 0\n  size: 4, 4\n\nb.png\n\nc.png\n\nd.png\n";
    std::vector<uint8_t> block = SkeletonBlock(json, atlas);
    const DataBlock data{block.data(), block.size()};

    CSprite sprite;
    sprite.type = SPRITE_SKELETON;
    ASSERT_TRUE(SpriteSkeleton_LoadFromChunk(&sprite, data, 96));
    EXPECT_EQ(sprite.frameCount, 2147483647);
    CSkeletonSprite* s = SkeletonSprite_Of(&sprite);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetAtlasPageCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SkelPage_Texture(s->atlas->pages[size_t(i)]), 5 + std::min(i, 2)) << i;
    EXPECT_EQ(s->atlas->pages[1]->width, 32);
    EXPECT_EQ(s->atlas->pages[3]->width, 48);

    // A block cut inside its texts is refused.
    const DataBlock cut{block.data(), block.size() - 50};
    CSprite damaged;
    damaged.type = SPRITE_SKELETON;
    EXPECT_FALSE(SpriteSkeleton_LoadFromChunk(&damaged, cut, 96));
}

// The sprite record reads a SPRT skeleton entry through the reader start-up installs: the entry's
// head, then the skeleton block the glue reads.
TEST(SkeletonDataFile, TheSpritesOwnEntryReaderMakesTheSkeleton)
{
    const std::string json = "{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\", "
                             "\"attachment\": \"r\"}], \"skins\": {\"default\": {\"s\": {\"r\": {\"width\": 4, \"height\": 4}}}}}";
    const std::string atlas = "a.png\nsize: 16,16\nr\n  xy: 0, 0\n  size: 4, 4\n";
    constexpr uint64_t kEntry = 80;   // after the page entries; its 68 bytes of head end at the skeleton
    std::vector<uint8_t> block = SkeletonBlock(json, atlas, kEntry + 68);
    const int32_t head[] = {-1, 1, SPRITE_SKELETON};   // no frame list: format 1, the kind
    std::memcpy(&block[kEntry + 56], head, sizeof head);
    const DataBlock data{block.data(), block.size()};

    CSprite sprite;
    ASSERT_TRUE(sprite.LoadFromChunk(data, kEntry));
    EXPECT_EQ(sprite.type, SPRITE_SKELETON);
    EXPECT_EQ(sprite.frameCount, 2147483647);
    CSkeletonSprite* s = SkeletonSprite_Of(&sprite);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SkelPage_Texture(s->atlas->pages[0]), 5);
}

// Skeletons of the data that do not load are counted, and start-up reports them as one runtime
// error naming the count and the last one's message; the record goes with the game.
TEST(SkeletonDataFile, SkeletonsThatDoNotLoadAreReportedOnce)
{
    const std::string atlas = "a.png\nsize: 16,16\nr\n  xy: 0, 0\n  size: 4, 4\n";
    std::vector<uint8_t> block = SkeletonBlock("{\"bones\": [", atlas);
    const DataBlock data{block.data(), block.size()};
    CSprite first, second;
    first.name = "spr_first";
    second.name = "spr_second";
    for (CSprite* sprite : {&first, &second}) {
        sprite->type = SPRITE_SKELETON;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(SpriteSkeleton_LoadFromChunk(sprite, data, 96));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(Skeleton_ErrorCount(), 2);
    Error_ClearLast();
    Skeleton_ReportLoadErrors();
    const std::string message = Error_LastMessage();
    EXPECT_EQ(message.rfind("Spine Errors Detected: 2 errors found - last error:\nSpine Error Detected: spr_second - ", 0), 0u) << message;
    EXPECT_NE(message.find("\n see console output for further errors"), std::string::npos) << message;
    Runner_Shutdown();
    EXPECT_EQ(Skeleton_ErrorCount(), 0);
}

}  // namespace
