// The sprite and texture-group built-ins of the resource group.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Sequence/Sequence_Model.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/LoadSave.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "tests/Files/Networking/HttpTestServer.h"
#include "tests/Files/Resource/ResourceKit.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder tree, named after the test, with a bundle and a save folder below
// it. The tests load the small strip.png made here, whose transparent columns give known bounding
// boxes.
class SpriteBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        root = fs::temp_directory_path() / (std::string("kk_sprites_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, so old files cannot satisfy a
        // load.
        fs::remove_all(root);
        fs::create_directories(root / "bundle");
        LoadSave_SetFolders((root / "bundle").c_str(), (root / "save").c_str());
        // A 10 x 4 strip: opaque except the first column of each 3-pixel frame.
        std::vector<uint32_t> px(40);
        // i % 10 is the column in the strip and % 3 the column within a frame, so columns 0, 3, 6
        // and 9 are transparent. The index goes into the second byte and makes opaque pixels
        // differ: pixel 1 is 0xFF0001FF.
        for (int i = 0; i < 40; ++i) px[size_t(i)] = (i % 10) % 3 == 0 ? 0u : 0xFF0000FFu | uint32_t(i) << 8;
        // The relative name lands in the save folder, so the folders must be set before this
        // write.
        ASSERT_EQ(write_png_file("strip.png", px.data(), 10, 4), 1);
    }
    void TearDown() override
    {
        ResourceBuiltins::TearDown();
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(SpriteBuiltins, AddedSpritesAreCutFromTheStripAndQueried)
{
    // Ten columns cut into three frames give a width of 3, with the tenth column left over. The
    // last two arguments are the origin.
    const double s = Number("sprite_add", {Text("strip.png"), 3, 0, 0, 1, 2});
    ASSERT_GE(s, 0);
    // The box starts at 1 because column 0 of each frame is transparent, and it ends at the last
    // column and row, 2 and 3.
    const struct {
        const char* name;
        double value;
    } rows[] = {
        {"sprite_exists", 1},        {"sprite_get_number", 3},    {"sprite_get_width", 3},
        {"sprite_get_height", 4},    {"sprite_get_xoffset", 1},   {"sprite_get_yoffset", 2},
        {"sprite_get_bbox_mode", 0}, {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 2},
        {"sprite_get_bbox_top", 0},  {"sprite_get_bbox_bottom", 3}, {"sprite_get_speed", 30},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Number(r.name, {s}), r.value) << r.name;
        // For a missing sprite the existence query answers 0 and the other queries in the table
        // answer -1.
        EXPECT_EQ(Number(r.name, {s + 50}), std::strcmp(r.name, "sprite_exists") == 0 ? 0 : -1) << r.name;
    }
    EXPECT_EQ(String("sprite_get_name", {s}), "__newsprite" + std::to_string(int(s)));
    EXPECT_EQ(String("sprite_get_name", {s + 50}), "<undefined>");
    // A missing file gives -1 and leaves the table as it was.
    EXPECT_EQ(Number("sprite_add", {Text("missing.png"), 1, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Number("sprite_add", {Text("strip.png"), 1, 0, 0, 0, 0}), s + 1);
}

TEST_F(SpriteBuiltins, BoxesOffsetsCopiesAndDeletion)
{
    const double s = Number("sprite_add", {Text("strip.png"), 2, 0, 0, 0, 0});
    Call("sprite_set_bbox", {s, 0, 0, 3, 3});               // not in manual mode: unchanged
    // Two frames of ten columns are 5 wide, so the box ends at 4; had the call above taken effect,
    // this would be 3.
    EXPECT_EQ(Number("sprite_get_bbox_right", {s}), 4);
    Call("sprite_set_bbox_mode", {s, 3});                   // no such mode
    EXPECT_EQ(Number("sprite_get_bbox_mode", {s}), 0);
    // Mode 2 is the manual mode, and it has to be set before sprite_set_bbox has any effect. The
    // left edge then keeps its fraction, 0.5.
    Call("sprite_set_bbox_mode", {s, 2});
    Call("sprite_set_bbox", {s, 0.5, 1, 3, 2});
    EXPECT_EQ(Number("sprite_get_bbox_left", {s}), 0.5);
    Call("sprite_set_offset", {s, 4, 1});
    EXPECT_EQ(Number("sprite_get_xoffset", {s}), 4);

    // Copied after the edits, so the manual box must come along with the two frames.
    const double copy = Number("sprite_duplicate", {s});
    EXPECT_EQ(Number("sprite_get_number", {copy}), 2);
    EXPECT_EQ(Number("sprite_get_bbox_left", {copy}), 0.5);
    EXPECT_EQ(Number("sprite_delete", {s}), 1);
    EXPECT_EQ(Number("sprite_delete", {s}), -1);
    EXPECT_EQ(Number("sprite_exists", {s}), 0);
    EXPECT_EQ(Number("sprite_get_width", {copy}), 5);       // the copy keeps its own frames
    // The source exists, so it is the deleted destination that makes the call fail.
    Call("sprite_assign", {s, copy});
    EXPECT_EQ(LastError(), "Cannot assign to or from non-existing sprite");
}

// Sets a "NineSlice" property the way a script's member store does.
void SetProperty(CNineSliceData* ns, const char* name, const RValue& value, int64_t index = ARRAY_INDEX_NONE)
{
    // The property is an accessor object on the prototype, whose setter runs with ns as its
    // target. A failed assertion leaves only this helper, not the test that called it. The default
    // index stands for the whole property; any other addresses one element.
    RValue* accessor = ns->m_prototype->FindVarSlotByName(name);
    ASSERT_NE(accessor, nullptr) << name;
    Property_CallSetter(accessor->obj, ns, &value, index);
}

TEST_F(SpriteBuiltins, NineSliceStructsAttachAndCheckTheirModes)
{
    const double s = Number("sprite_add", {Text("strip.png"), 1, 0, 0, 0, 0});
    const RValue& got = Call("sprite_get_nineslice", {s});
    ASSERT_EQ(RValue_GetKind(&got), RVK_OBJECT);
    auto* ns = static_cast<CNineSliceData*>(got.obj);
    // The getter hands out the struct the sprite itself holds, not a copy, so the writes through
    // ns below change the sprite.
    EXPECT_EQ(Sprite_GetByIndex(int(s))->nineSlice, ns);
    EXPECT_STREQ(ns->m_className, "NineSlice");

    RValue modes;
    RValue_CreateArrayOfReals(&modes, 5, 1.0, 2.0, 3.0, 4.0, 9.0);
    // Cleared by hand so that the check after the setter shows that the setter raised it.
    ns->geometry.dirty = 0;
    SetProperty(ns, "tilemode", modes);
    EXPECT_EQ(ns->tileMode[3], 4);
    EXPECT_EQ(ns->tileMode[4], 0);                          // out of range: stretch
    EXPECT_TRUE(ns->geometry.dirty);
    RValue_FreeIfRef(&modes);
    // Three elements where five are needed: the array is refused with an error.
    RValue_CreateArrayOfReals(&modes, 3, 0.0, 0.0, 0.0);
    SetProperty(ns, "tilemode", modes);
    EXPECT_EQ(LastError(), "Array passed to tilemode property is too small - should have 5 elements");
    RValue_FreeIfRef(&modes);
    SetProperty(ns, "tilemode", RValue(7.0), 2);            // one element: no range check
    EXPECT_EQ(ns->tileMode[2], 7);
    // The flag marks changes that affect the geometry. Switching the feature on does not raise it,
    // while moving the left edge does.
    ns->geometry.dirty = 0;
    SetProperty(ns, "enabled", RValue(1.0));
    EXPECT_EQ(ns->enabled, 1);
    EXPECT_FALSE(ns->geometry.dirty);
    SetProperty(ns, "left", RValue(3.0));
    EXPECT_EQ(ns->left, 3);
    EXPECT_TRUE(ns->geometry.dirty);

    Error_ClearLast();
    // A number that is neither a struct nor -1 leaves the attached struct in place; -1 detaches
    // it. From then on the sprite no longer holds ns, so ns is not read again.
    Call("sprite_set_nineslice", {s, 5});
    EXPECT_EQ(Sprite_GetByIndex(int(s))->nineSlice, ns);
    Call("sprite_set_nineslice", {s, -1});
    EXPECT_EQ(Sprite_GetByIndex(int(s))->nineSlice, nullptr);
    Call("sprite_get_nineslice", {s, 1});
    EXPECT_EQ(LastError(), "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
}

// With a screen: surfaces to grab frames from.
class SpriteSurfaces : public SpriteBuiltins {
protected:
    void SetUp() override
    {
        // The base sets up the folders and built-ins, then the screen opens, and only then can a
        // surface be created.
        SpriteBuiltins::SetUp();
        Screen::Open();
        surface = Surface_Create(4, 4, -1);
        ASSERT_TRUE(Surface_SetTarget(0, surface));
        // The clear fills whatever target is current, so it must stand between setting the surface
        // and resetting it. The result is a 4 x 4 surface of plain red.
        GR_D3D_Clear(kRed, 1.0f, 1);
        ASSERT_TRUE(Surface_ResetTarget());
    }
    void TearDown() override
    {
        // Surfaces are freed while the screen they were made on is still open, which reverses the
        // order of SetUp.
        Surface_FreeAll();
        Screen::Close();
        SpriteBuiltins::TearDown();
    }
    // Reads a pixel from the frame's bitmap in memory, row by row: y * width + x. A missing sprite
    // or frame gives 0xDEAD, while x and y are not checked and must lie inside the frame.
    static uint32_t Pixel(double sprite, int frame, int x, int y)
    {
        const CSprite* s = Sprite_GetByIndex(int(sprite));
        const CBitmap32* b = s && frame < s->bitmapCount ? s->bitmaps[frame] : nullptr;
        return b ? b->Pixels()[size_t(y) * size_t(b->GetWidth()) + size_t(x)] : 0xDEADu;
    }
    using Screen = HeadlessScreen<8, 8>;
    static constexpr uint32_t kRed = 0xFF0000FFu;
    int surface = -1;
};

TEST_F(SpriteSurfaces, SurfaceRegionsBecomeFrames)
{
    // Takes the 2 x 3 region at (1, 1) with the origin at (1, 2). Pixel (1, 2), checked below, is
    // the last one of that frame.
    const double s = Number("sprite_create_from_surface", {surface, 1, 1, 2, 3, 0, 0, 1, 2});
    ASSERT_GE(s, 0);
    const struct {
        const char* name;
        double value;
    } rows[] = {{"sprite_get_number", 1}, {"sprite_get_width", 2}, {"sprite_get_height", 3},
                {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 2}};
    for (const auto& r : rows) EXPECT_EQ(Number(r.name, {s}), r.value) << r.name;
    EXPECT_EQ(Pixel(s, 0, 1, 2), kRed);
    EXPECT_EQ(Sprite_GetByIndex(int(s))->precise, 1);

    // An added frame takes the sprite's size; removing the background clears the key colour.
    Call("sprite_add_from_surface", {s, surface, 0, 0, 4, 4, 1, 0});
    EXPECT_EQ(Number("sprite_get_number", {s}), 2);
    EXPECT_EQ(Number("sprite_get_width", {s}), 2);
    // The whole surface is red, so red is the key colour wherever it is sampled, and frame 1 ends
    // up transparent. Frame 0 was taken without removal and keeps its red.
    EXPECT_EQ(Pixel(s, 1, 0, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(s, 0, 0, 0), kRed);

    // A surface that cannot be read leaves the new sprite empty; its index is still the result.
    const double empty = Number("sprite_create_from_surface", {surface + 7, 0, 0, 2, 2, 0, 0, 0, 0});
    // The failed grab still used up an index, unlike a failed sprite_add, which leaves the table
    // alone.
    EXPECT_EQ(empty, s + 1);
    EXPECT_EQ(Number("sprite_get_number", {empty}), 0);
    // The surface is readable this time; the call is refused because of the sprite, which has no
    // frames.
    Call("sprite_add_from_surface", {empty, surface, 0, 0, 2, 2, 0, 0});
    EXPECT_EQ(LastError(), "sprite_add_from_surface() requires the destination sprite to have been duplicated");
}

// A placeholder is a 64 x 64 filled circle in the drawing colour; a request record names its
// empty sprite.
TEST_F(SpriteSurfaces, PlaceholdersAndRequestRecords)
{
    int32_t index = -1;
    // The caller owns the returned record, hence the unique_ptr. The index comes back through the
    // pointer argument and starts at -1 so that an unset one is noticed.
    std::unique_ptr<SpriteRequest> record(Sprite_AddEmptyWithRequest(&index, 3, 4, 2, SPRITE_REQUEST_SMOOTH));
    ASSERT_GE(index, 0);
    EXPECT_EQ(record->index, index);
    EXPECT_EQ(record->xorig, 3);
    EXPECT_EQ(record->yorig, 4);
    EXPECT_EQ(record->frames, 2);
    EXPECT_EQ(record->flags, SPRITE_REQUEST_SMOOTH);
    EXPECT_EQ(Number("sprite_get_number", {index}), 0);

    // The drawing colour is global state, so it is kept here and put back after the placeholder is
    // drawn.
    const uint32_t colour = GR_Draw_GetColour();
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(1.0f);
    EXPECT_EQ(Sprite_MakePlaceholder(index), index);
    GR_Draw_SetColour(colour);
    EXPECT_EQ(Number("sprite_get_width", {index}), 64);
    EXPECT_EQ(Number("sprite_get_height", {index}), 64);
    // The drawing colour 0x00FF00 at full alpha gives 0xFF00FF00 in the middle of the circle.
    // Pixel (1, 1) lies about 44 pixels from the middle, beyond the radius of 32.
    EXPECT_EQ(Pixel(index, 0, 32, 32), 0xFF00FF00u);
    EXPECT_EQ(Pixel(index, 0, 1, 1) >> 24, 0u);             // outside the circle
    // Drawing the placeholder must leave no render target on the stack.
    EXPECT_EQ(Surface_StackCount(), 0);
}

// Frames made from a surface are saved, read back, merged, masked and replaced.
TEST_F(SpriteSurfaces, SavedStripsMergesMasksAlphaReplaceAndFlush)
{
    const double s = Number("sprite_create_from_surface", {surface, 0, 0, 2, 3, 0, 0, 0, 0});
    Call("sprite_add_from_surface", {s, surface, 0, 0, 2, 3, 0, 0});
    Call("sprite_save", {s, 1, Text("frame.png")});
    // Two frames of 2 x 3 make a strip 4 wide, which the load below cuts back into two frames 2
    // wide.
    Call("sprite_save_strip", {s, Text("strip2.png")});
    const double frame = Number("sprite_add", {Text("frame.png"), 1, 0, 0, 0, 0});
    const double strip = Number("sprite_add", {Text("strip2.png"), 2, 0, 0, 0, 0});
    ASSERT_GE(frame, 0);
    ASSERT_GE(strip, 0);
    EXPECT_EQ(Number("sprite_get_width", {frame}), 2);
    EXPECT_EQ(Number("sprite_get_width", {strip}), 2);
    EXPECT_EQ(Number("sprite_get_number", {strip}), 2);
    EXPECT_EQ(Pixel(strip, 1, 1, 2), kRed);

    // The frames of strip are added to those of s: 2 + 2 = 4.
    Call("sprite_merge", {s, strip});
    EXPECT_EQ(Number("sprite_get_number", {s}), 4);

    // Sets bounding box mode 2 and a shape that is not precise, so the precise flag must drop to
    // 0.
    Call("sprite_collision_mask", {s, 0, 2, 0, 0, 1, 1, 1, 0});
    EXPECT_EQ(Sprite_GetByIndex(int(s))->precise, 0);
    EXPECT_EQ(Number("sprite_get_bbox_mode", {s}), 2);

    // Alpha from a black sprite: every pixel becomes transparent.
    GR_D3D_Clear(0xFF000000u, 1.0f, 1);
    // Repaints the shared surface in opaque black for the next grab. Frames already taken from it
    // are separate bitmaps and stay red.
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    GR_D3D_Clear(0xFF000000u, 1.0f, 1);
    ASSERT_TRUE(Surface_ResetTarget());
    const double black = Number("sprite_create_from_surface", {surface, 0, 0, 2, 3, 0, 0, 0, 0});
    // The new alpha comes from the colour of the source, not from its alpha: the black pixels are
    // fully opaque, yet the result is transparent.
    Call("sprite_set_alpha_from_sprite", {frame, black});
    EXPECT_EQ(Pixel(frame, 0, 1, 1) >> 24, 0u);

    // The index stays the same while the single frame gives way to the three cut from strip.png. A
    // local file is loaded at once, which the result 1 reports.
    EXPECT_EQ(Number("sprite_replace", {frame, Text("strip.png"), 3, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Number("sprite_get_number", {frame}), 3);
    EXPECT_EQ(Number("sprite_replace", {frame + 40, Text("strip.png"), 3, 0, 0, 0, 0}), -1);

    // Prefetching first puts the texture on the device, so the flush has something to release.
    // Both answer 0 for a bitmap sprite.
    EXPECT_EQ(Number("sprite_prefetch", {s}), 0);
    EXPECT_EQ(Number("sprite_flush", {s}), 0);
    // The entry and its texture survive the flush; only the device resources are gone.
    const TextureEntry* e = GR_Texture_GetEntry(Sprite_GetByIndex(int(s))->GetTextureId(0));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->texture && !e->texture->resources);       // released from the device
}

// A skeleton sprite's atlas pages are uploaded and released like a bitmap sprite's frames; the call
// answers -1, and in a list it ends the call.
TEST_F(SpriteSurfaces, SkeletonSpritesPrefetchAndFlushTheirAtlasPages)
{
    // The skeleton data, its atlas and the page image are placed side by side in the bundle
    // folder, where sprite_add finds them.
    for (const char* f : {"hero.atlas", "hero.json", "hero.png"})
        fs::copy_file(fs::path(KK_SOURCE_DIR "/tests/Compat/Skeleton/data") / f, root / "bundle" / f);
    const double s = Number("sprite_add", {Text("hero.json"), 1, 0, 0, 0, 0});
    ASSERT_GE(s, 0);
    const auto* skeleton = static_cast<const CSkeletonSprite*>(Sprite_GetByIndex(int(s))->skeleton);
    ASSERT_TRUE(skeleton && skeleton->atlas && !skeleton->atlas->pages.empty());
    // The entry is looked up once, and its resources are read again after each call to follow the
    // upload and the release.
    const TextureEntry* page = GR_Texture_GetEntry(SkelPage_Texture(skeleton->atlas->pages[0]));
    ASSERT_TRUE(page && page->texture);

    // Captured from here so that the test can check which console messages the calls did not
    // print.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Number("sprite_prefetch", {s}), -1);
    EXPECT_TRUE(page->texture->resources);                    // on the device
    EXPECT_EQ(Number("sprite_flush", {s}), -1);
    EXPECT_FALSE(page->texture->resources);                   // released
    RValue list;
    list.kind = RVK_ARRAY;
    list.flags = 0;
    // The list is built by hand and owned by this test, which releases it after the call.
    list.arr = RefDynamicArrayOfRValue::Create();
    list.arr->Append(RValue(s));
    list.arr->Append(RValue(999.0));                          // not reached: the skeleton ends the call
    EXPECT_EQ(Number("sprite_prefetch_multi", {Arg(list)}), -1);
    RValue_FreeIfRef(&list);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("does not have skeleton"), std::string::npos) << said;
    EXPECT_EQ(said.find("Sprite id 999 not found"), std::string::npos) << said;
    // The flush above had released the page, so resources being present again shows that the list
    // call uploaded it before it ended.
    EXPECT_TRUE(page->texture->resources);
}

// A sprite driven by a sequence plays at the sequence's speed, and a new speed reaches both.
TEST_F(SpriteBuiltins, SpeedsFollowTheDrivingSequence)
{
    const double s = Number("sprite_add", {Text("strip.png"), 1, 0, 0, 0, 0});
    CSprite* sprite = Sprite_GetByIndex(int(s));
    sprite->sequence = std::make_shared<CSequence>();
    sprite->sequence->playbackSpeed = 12;
    sprite->sequence->playbackSpeedType = 1;
    // The sequence's 12 is reported in place of the sprite's own speed.
    EXPECT_EQ(Number("sprite_get_speed", {s}), 12);
    EXPECT_EQ(Number("sprite_get_speed_type", {s}), 1);
    Call("sprite_set_speed", {s, 5, 0});
    EXPECT_EQ(sprite->sequence->playbackSpeed, 5);
    EXPECT_EQ(sprite->sequence->playbackSpeedType, 0);
    EXPECT_EQ(sprite->playbackSpeed, 5);
    // Without a sequence the getter falls back on the sprite's own speed. It finds 5, not the
    // default, because the setter wrote to both.
    sprite->sequence.reset();
    EXPECT_EQ(Number("sprite_get_speed", {s}), 5);
}

// One settings struct handed to two sprites stays alive while either of them holds it.
TEST_F(SpriteBuiltins, SharedNineSliceOutlivesTheFirstSpriteToDropIt)
{
    const double a = Number("sprite_add", {Text("strip.png"), 1, 0, 0, 0, 0});
    const double b = Number("sprite_add", {Text("strip.png"), 1, 0, 0, 0, 0});
    RValue ns;
    // Takes a separate hold on the struct, so that it does not depend on the returned result while
    // further calls are made.
    RValue_Copy(&ns, &Call("sprite_get_nineslice", {a}));
    Call("sprite_set_nineslice", {b, Arg(ns)});
    auto* data = static_cast<CNineSliceData*>(ns.obj);
    // A value to recognise the struct by after the first sprite is gone.
    data->left = 3;
    // Sprite a lets go first by detaching and is then deleted; neither step may disturb what b
    // holds.
    Call("sprite_set_nineslice", {a, -1});
    Call("sprite_delete", {a});
    ASSERT_EQ(Sprite_GetByIndex(int(b))->nineSlice, data);
    EXPECT_EQ(Sprite_GetByIndex(int(b))->nineSlice->left, 3);
    EXPECT_STREQ(Sprite_GetByIndex(int(b))->nineSlice->m_className, "NineSlice");
    // The test's own hold ends before b is deleted, so that deletion runs without it.
    RValue_FreeIfRef(&ns);
    Call("sprite_delete", {b});
}

// The events the asynchronous step dispatches: subtype and the map's keys as texts.
struct AsyncEvent {
    int subtype;
    std::map<std::string, std::string> keys;
};
// The callback in PumpAsync captures nothing, so it needs a static list to write to. The list
// outlives a test, and a test that counts events must clear it first.
std::vector<AsyncEvent>& Dispatched()
{
    static std::vector<AsyncEvent> events;
    return events;
}

void PumpAsync()
{
    // The downloads must have finished before the pump, or their events would not be there to
    // dispatch.
    Http_WaitForWorkers();
    AsyncRequests_Pump([](int subtype) {
        AsyncEvent e{subtype, {}};
        // Copies the event map's entries while the callback runs, so that tests can look at them
        // after the pump has returned.
        if (CDS_Map* map = DsMap_Get(g_AsyncLoadIndex))
            map->ForEach([&](CDS_MapEntry* entry) {
                const RValue& v = entry->m_Value;
                // Numbers are cut to integers and kept as text: a status of 404.0 is stored as
                // "404".
                e.keys[entry->m_Key.AsString()] = RValue_GetKind(&v) == RVK_STRING ? std::string(v.AsString()) : std::to_string(int(v.real));
            });
        Dispatched().push_back(std::move(e));
    });
}

// Sprites from web addresses: the index at once, the frames and the event of subtype 60 when the
// download has come in; a failed download leaves the sprite empty and still posts its event.
TEST_F(SpriteBuiltins, AddressesDownloadThroughTheHttpLayer)
{
    HttpTestServer server;
    // Serves the same strip that SetUp wrote into the save folder, so the downloaded frames have
    // known sizes.
    std::ifstream in(root / "save" / "strip.png", std::ios::binary);
    server.Add("/strip.png", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    Dispatched().clear();
    const double s = Number("sprite_add", {Text(server.Url("/strip.png").c_str()), 3, 0, 0, 1, 2});
    ASSERT_GE(s, 0);
    EXPECT_EQ(Number("sprite_get_number", {s}), 0);          // empty until the download is in
    const double missing = Number("sprite_add", {Text(server.Url("/missing.png").c_str()), 1, 0, 0, 0, 0});
    EXPECT_EQ(missing, s + 1);
    // The 0 means that the replacement has only been requested; a local file would give 1. It
    // targets the sprite whose first download is going to fail.
    EXPECT_EQ(Number("sprite_replace", {missing, Text(server.Url("/strip.png").c_str()), 2, 0, 0, 0, 0}), 0);
    PumpAsync();

    ASSERT_EQ(Dispatched().size(), 3u);
    std::map<std::string, const AsyncEvent*> byUrl;
    for (const AsyncEvent& e : Dispatched()) {
        EXPECT_EQ(e.subtype, 60);
        // Sprite missing has two events with the same id, the failed download and the replacement,
        // so the failed one is found by its status. The pointers stay valid because no event is
        // added after the pump.
        if (e.keys.at("id") == std::to_string(int(s))) byUrl[e.keys.at("filename")] = &e;
        if (e.keys.at("http_status") == "404") byUrl["404"] = &e;
    }
    // Checked first because operator[] would insert a null pointer for an absent key, and the next
    // line follows that pointer.
    ASSERT_TRUE(byUrl.count(server.Url("/strip.png")));
    EXPECT_EQ(byUrl[server.Url("/strip.png")]->keys.at("status"), "0");
    ASSERT_TRUE(byUrl.count("404"));
    EXPECT_EQ(byUrl["404"]->keys.at("id"), std::to_string(int(missing)));
    EXPECT_EQ(Number("sprite_get_number", {s}), 3);
    EXPECT_EQ(Number("sprite_get_width", {s}), 3);
    EXPECT_EQ(Number("sprite_get_xoffset", {s}), 1);
    // The failed download did not remove the sprite, so the replacement could still fill it with
    // its two frames.
    EXPECT_EQ(Number("sprite_get_number", {missing}), 2);    // the replacement came in
}

TEST_F(SpriteBuiltins, TextureGroupQueriesOfUnknownGroups)
{
    EXPECT_EQ(Number("texturegroup_get_status", {Text("nope")}), -1);
    EXPECT_EQ(Number("texturegroup_unload", {Text("nope")}), -1);
    // An unknown group still gives an array, just an empty one, so a caller can loop over the
    // result without a special case.
    const RValue& list = Call("texturegroup_get_sprites", {Text("nope")});
    ASSERT_EQ(RValue_GetKind(&list), RVK_ARRAY);
    EXPECT_EQ(list.arr->Length(), 0);
    // The name is given, but the extra argument alone is enough to raise the error.
    Call("texturegroup_get_sprites", {Text("nope"), 1});
    EXPECT_EQ(LastError(), "texturegroup_get_sprites() - needs the name of the texture group");
    EXPECT_EQ(Number("sprite_prefetch", {999}), 0);         // missing sprite: a console line, 0
}

}  // namespace
