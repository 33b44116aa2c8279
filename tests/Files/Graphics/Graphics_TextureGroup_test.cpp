// Texture groups with pages inside the file and in external page files, the load manager's
// requests, the fallback image and sprite, the device's draws from a page, and the texture values
// scripts may hand back.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_File.h"
#include "Files/Function/Function_Sprite.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"
#include "Files/Image/Image_QOI.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager_JobPool.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Image/ImageFixtures.h"
#include "tests/Files/Sprite/SpriteKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Screen = HeadlessScreen<8, 8>;

// Makes the parent folders first, so callers can name a page in a bundle or save folder that does
// not exist yet. The stream is a temporary and closes at the end of its statement, so the file is
// complete on return.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pages: 0 inside the file (group "Default", also the fallback image), 1 and 2 external in group
// "grp_ext" (page files "grp_ext_0.kkp", "grp_ext_1.kkp"), 3 external in "__KK__internal".
// Sprite 0 shows page 1, sprite 1 page 3.
class TextureGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the test's name, which keeps the tests apart; clearing it first
        // removes pages left by a run that did not reach TearDown.
        root = fs::temp_directory_path() / (std::string("kk_texgroups_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        LoadSave_SetFolders((root / "bundle").c_str(), (root / "save").c_str());
        Screen::Open();
        // The view matches the 8 x 8 screen, so one unit is one pixel and the tests can read
        // pixels at drawing coordinates.
        GR_D3D_SetViewExtents(0, 0, 8, 8, 0);
        TextureLoadManager_Create();
        datafile::DataDesc d;
        d.pages.push_back({RawImage(4, 4, [](int, int) { return ScreenRgba(1, 2, 3); }), 4, 4, 0});
        // These three pages carry no bytes, only a size; their pixels have to come from page files
        // that each test writes or leaves out.
        for (int i = 0; i < 3; ++i) d.pages.push_back({{}, 4, 4, 0});
        // Entry n covers the whole of page n, so a sprite frame number below is also a page
        // number.
        for (int16_t page = 0; page < 4; ++page) d.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page});
        d.textureGroups = {{"Default", "", ".kkp", 0, {0}, {}, {}, {}},
                           {"grp_ext", "", ".kkp", 1, {1, 2}, {0}, {}, {}},
                           {"__KK__internal", "", ".kkp", 1, {3}, {1}, {}, {}}};
        // The fallback image uses entry 0, hence page 0 with the colour (1, 2, 3). Tests recognise
        // the fallback by that colour.
        d.embeddedImages = {{"__KK__fallbacktexture", 0}};
        // The names follow the page but the indices follow the order: "spr_1" is sprite 0 and
        // "spr_3" is sprite 1.
        for (int f : {1, 3}) {
            datafile::SpriteDesc s;
            s.name = "spr_" + std::to_string(f);
            s.width = s.height = 4;
            s.frames = {f};
            d.sprites.push_back(s);
        }
        ASSERT_TRUE(LoadDesc(d, &bytes));
        ASSERT_TRUE(TextureGroup_FindByName("grp_ext", &ext));
        ASSERT_TRUE(TextureGroup_FindByName("Default", &inFile));
        manager = TextureLoadManager_Get();
    }
    // The load manager goes before the screen it loads textures for, and the page files are
    // deleted last.
    void TearDown() override
    {
        TextureLoadManager_Destroy();
        Screen::Close();
        fs::remove_all(root);
    }
    // Writes both pages of "grp_ext" below the given area in one shade of red. The second is 4 + 1
    // = 5 wide while the data file says 4, so a test can tell that the size came from the page
    // file.
    void WritePages(const char* area, uint8_t red)
    {
        for (int i = 0; i < 2; ++i)
            WriteFile(root / area / ("grp_ext_" + std::to_string(i) + ".kkp"),
                      RawImage(4 + i, 4, [red](int, int) { return ScreenRgba(red, 0, 0); }));
    }
    // Turns a page number of the data file into the texture id that the GR_Texture calls take; the
    // two need not be equal.
    static int Page(int page) { return Binding_PageTexture(page); }

    fs::path root;
    std::vector<uint8_t> bytes;
    int ext = -1, inFile = -1;
    TextureLoadManager* manager = nullptr;
};

// The statuses met here are 0 for a group with nothing loaded, 1 once a draw has asked for it, 2
// for the group inside the file and 3 after a complete load.
TEST_F(TextureGroups, ExternalPagesLoadStepByStepAndReportTheirState)
{
    WritePages("bundle", 200);
    EXPECT_EQ(TextureGroup_GetStatus(inFile), 2);            // in the file: present from the start
    EXPECT_EQ(TextureGroup_GetStatus(ext), 0);
    EXPECT_TRUE(manager->LoadGroup(ext, true, false));
    EXPECT_EQ(TextureGroup_GetStatus(ext), 3);
    EXPECT_EQ(GR_Texture_GetEntry(Page(2))->width, 5);       // the page file's own size
    EXPECT_FALSE(manager->LoadGroup(ext, true, true));       // done already: nothing queued
    EXPECT_EQ(manager->PendingGroupRequests(), 0);

    // Unloading frees the pages; drawing brings them back one step per frame.
    EXPECT_TRUE(manager->UnloadGroup(ext));
    EXPECT_EQ(TextureGroup_GetStatus(ext), 0);
    Sprite_GetByIndex(0)->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(TextureGroup_GetStatus(ext), 1);
    // The limit of eight frames turns a load that never finishes into a failed expectation instead
    // of an endless loop.
    for (int frame = 0; frame < 8 && TextureGroup_GetStatus(ext) != 3; ++frame) manager->Update();
    EXPECT_EQ(TextureGroup_GetStatus(ext), 3);
    // The group can report 3 while its requests are still in the queue, so some more frames run
    // before the queue is expected to be empty.
    for (int frame = 0; frame < 8; ++frame) manager->Update();
    EXPECT_EQ(manager->PendingGroupRequests() + manager->PendingTextureRequests(), 0);
}

// The sprite uses only page 1, which is still there, so the request has to come from the state of
// the whole group and not from the page being drawn.
TEST_F(TextureGroups, DrawingAResidentPageOfAGroupMissingAPageAsksForTheGroup)
{
    WritePages("bundle", 200);
    ASSERT_TRUE(manager->LoadGroup(ext, true, false));
    GR_Texture_Free(Page(2));   // page 1 stays resident, the group is no longer all present
    ASSERT_TRUE(GR_Texture_GetEntry(Page(1))->texture);
    EXPECT_EQ(manager->PendingGroupRequests(), 0);
    Sprite_GetByIndex(0)->DrawExt(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(manager->PendingGroupRequests(), 1);
    for (int frame = 0; frame < 8 && TextureGroup_GetStatus(ext) != 3; ++frame) manager->Update();
    EXPECT_EQ(TextureGroup_GetStatus(ext), 3);
    VertexBuilder_Flush();
    // Red 200 is the page's own colour; the fallback would have given (1, 2, 3).
    EXPECT_EQ(Screen::At(Screen::Read(), 1, 1), ScreenRgba(200, 0, 0));
}

// The job workers for one test, made and stopped as the runner's start-up and shutdown do; the
// threads start when asked.
struct JobWorkers {
    // Init does not start the threads. A test can therefore queue work and look at the waiting
    // state before it calls StartThreads.
    JobWorkers()
    {
        g_pJobManager = new CJobManager();
        g_pJobManager->Init(4);
    }
    // The pointer is cleared as well as deleted, so TearDown and later tests find no job manager.
    // As a local of the test body this object is gone before TearDown destroys the load manager.
    ~JobWorkers()
    {
        delete g_pJobManager;
        g_pJobManager = nullptr;
    }
};

// Runs frames until the manager has no request left (the workers answer on their own threads).
void UpdateUntilIdle(TextureLoadManager* m)
{
    // Workers finish at their own pace, so the loop yields between frames. The cap only prevents a
    // hang: the function then returns with requests left, and the caller's expectations have to
    // notice it.
    for (long i = 0; i < 50000000 && m->PendingGroupRequests() + m->PendingTextureRequests() > 0; ++i) {
        m->Update();
        std::this_thread::yield();
    }
}

// Pixel (x, y) is (40x + 10, 30y + 5, 7), so a swapped axis or channel shows up: (1, 1) gives (50,
// 35, 7).
fixtures::Bytes PatternPNG(int width, int height)
{
    fixtures::PNGSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) spec.samples.insert(spec.samples.end(), {uint16_t(40 * x + 10), uint16_t(30 * y + 5), 7, 255});
    return fixtures::MakePNG(spec);
}

// Pixel (x, y) is (9, 50x, 60y), which stays within a byte for the 5 x 4 pages used here, where
// the largest values are 200 and 180.
std::vector<uint8_t> PatternQOI(int width, int height)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(ScreenRgba(9, 50 * x, 60 * y));
    size_t size = 0;
    void* encoded = QOI_EncodeBZ2(pixels.data(), width, height, &size);
    // The encoder's block belongs to the caller, so its bytes are copied out before the block is
    // freed.
    std::vector<uint8_t> out(static_cast<uint8_t*>(encoded), static_cast<uint8_t*>(encoded) + size);
    MemoryManager::Free(encoded);
    return out;
}

TEST_F(TextureGroups, PagesAreReadAndDecodedOnTheJobWorkersAsTheSynchronousPathLoadsThem)
{
    WriteFile(root / "bundle" / "grp_ext_0.kkp", PatternPNG(4, 4));
    WriteFile(root / "bundle" / "grp_ext_1.kkp", PatternQOI(5, 4));
    // Clears first, so no pixel of an earlier call can make the later comparison pass. Page 1
    // fills rows 0 to 3 and page 2 rows 4 to 7, so neither covers the other.
    const auto drawPages = [&] {
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        GR_Texture_Draw(Page(1), 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        GR_Texture_Draw(Page(2), 0, 0, 0, 4, 1, 1, 0, 0xFFFFFF, 1);
        VertexBuilder_Flush();
        return Screen::Read();
    };
    ASSERT_TRUE(manager->LoadGroup(ext, true, false));
    const std::vector<uint32_t> synchronous = drawPages();
    EXPECT_EQ(Screen::At(synchronous, 1, 1), ScreenRgba(50, 35, 7));
    // Page 2 is drawn at y = 4, so screen pixel (4, 5) is its pixel (4, 1): (9, 50 * 4, 60 * 1).
    EXPECT_EQ(Screen::At(synchronous, 4, 5), ScreenRgba(9, 200, 60));
    // Without the unload the queued load below would find the group complete and queue nothing.
    ASSERT_TRUE(manager->UnloadGroup(ext));

    JobWorkers workers;
    EXPECT_FALSE(manager->LoadGroup(ext, true, true));   // queued
    // While the workers do not run, the frames go on and the pages wait for their reads.
    for (int frame = 0; frame < 4; ++frame) manager->Update();
    // Four frames have passed with no thread running, and both requests still stand at the state
    // that waits for the read.
    EXPECT_EQ(manager->RequestState(Page(1)), 2);
    EXPECT_EQ(manager->RequestState(Page(2)), 2);
    EXPECT_EQ(TextureGroup_GetStatus(ext), 1);
    EXPECT_FALSE(GR_Texture_GetEntry(Page(1))->texture);
    g_pJobManager->StartThreads();
    UpdateUntilIdle(manager);
    EXPECT_EQ(TextureGroup_GetStatus(ext), 3);
    EXPECT_EQ(GR_Texture_GetEntry(Page(2))->width, 5);
    // Compares the whole screen, so both formats must decode to the same pixels on either path.
    EXPECT_EQ(drawPages(), synchronous);
}

TEST_F(TextureGroups, ADamagedPageFailsItsGroupWhenItsDecodeJobFails)
{
    fixtures::Bytes png = PatternPNG(4, 4);
    // The PNG signature and the IHDR chunk take 8 + 25 = 33 bytes, so a cut at 60 keeps the size
    // readable and breaks only what follows.
    png.resize(60);   // the header stands, the image data is cut short
    WriteFile(root / "bundle" / "grp_ext_0.kkp", png);
    WriteFile(root / "bundle" / "grp_ext_1.kkp", PatternQOI(5, 4));
    JobWorkers workers;
    g_pJobManager->StartThreads();
    EXPECT_FALSE(manager->LoadGroup(ext, true, true));
    UpdateUntilIdle(manager);
    EXPECT_EQ(manager->PendingGroupRequests(), 0);       // the group request ended, as failed
    const TextureGroup* g = TextureGroup_Get(ext);
    // One bad page marks the group as failed, but the failure is also kept per page: page 2 still
    // gets its texture below.
    EXPECT_TRUE(g->anyFailed);
    EXPECT_EQ(GR_Texture_GetEntry(Page(1))->loadFailed, -1);
    EXPECT_FALSE(GR_Texture_GetEntry(Page(1))->texture);
    EXPECT_EQ(GR_Texture_GetEntry(Page(2))->loadFailed, 0);   // the sound page loaded
    EXPECT_TRUE(GR_Texture_GetEntry(Page(2))->texture && GR_Texture_GetEntry(Page(2))->texture->resources);
    EXPECT_NE(TextureGroup_GetStatus(ext), 3);
    Sprite_GetByIndex(0)->DrawSimple(0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(Screen::At(Screen::Read(), 2, 2), ScreenRgba(1, 2, 3));   // the fallback stands in
}

// Loaded at once (no job workers), a compact page is decoded only by its upload: one that does not
// decode fails its group there, which then reports neither loading nor loaded.
TEST_F(TextureGroups, ACompactPageThatDoesNotDecodeFailsItsGroupWhenLoadedAtOnce)
{
    std::vector<uint8_t> cut = PatternQOI(5, 4);
    cut.resize(cut.size() / 2);
    WriteFile(root / "bundle" / "grp_ext_0.kkp", cut);
    WriteFile(root / "bundle" / "grp_ext_1.kkp", PatternQOI(5, 4));
    // False means failure here, as nothing was to be queued; with the last argument true it also
    // stands for a load that has only been queued.
    EXPECT_FALSE(manager->LoadGroup(ext, true, false));
    UpdateUntilIdle(manager);
    EXPECT_EQ(manager->PendingGroupRequests(), 0);
    EXPECT_TRUE(TextureGroup_Get(ext)->anyFailed);
    EXPECT_EQ(GR_Texture_GetEntry(Page(1))->loadFailed, -1);
    EXPECT_EQ(GR_Texture_GetEntry(Page(2))->loadFailed, 0);
    // Page 2 did load, yet the group falls back to 0 and not to 1, so a script waiting for it does
    // not see a load that goes on for ever.
    EXPECT_EQ(TextureGroup_GetStatus(ext), 0);
}

TEST_F(TextureGroups, SaveAreaPagesWinAndDataFileGroupsStayLoaded)
{
    // Both areas hold files of the same names and differ only in the red value, so the pixel read
    // back tells which one was used: 50 for the save area.
    WritePages("bundle", 200);
    WritePages("save", 50);
    manager->LoadGroup(ext, false, false);
    Sprite_GetByIndex(0)->DrawSimple(0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(Screen::At(Screen::Read(), 1, 1), ScreenRgba(50, 0, 0));
    // The refusal leaves the group's status as it was.
    EXPECT_FALSE(manager->UnloadGroup(inFile));
    EXPECT_EQ(TextureGroup_GetStatus(inFile), 2);
}

TEST_F(TextureGroups, MissingPagesFailTheGroupAndDrawTheFallback)
{
    // No page files were written for this test, so both reads find nothing.
    manager->LoadGroup(ext, true, false);
    const TextureGroup* g = TextureGroup_Get(ext);
    EXPECT_TRUE(g->anyFailed);
    EXPECT_EQ(GR_Texture_GetEntry(Page(1))->loadFailed, -1);
    Sprite_GetByIndex(0)->DrawSimple(0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_TRUE(GR_Texture_GetEntry(Page(1))->borrowed);
    EXPECT_EQ(Screen::At(Screen::Read(), 2, 2), ScreenRgba(1, 2, 3));   // the fallback image's pixels
}

// The fallback sprite, when the game names one, stands in before the fallback image.
TEST_F(TextureGroups, AFallbackSpriteStandsInForAMissingPage)
{
    const int lender = Sprite_AddEmpty();
    const std::vector<uint32_t> pixels(16, ScreenRgba(250, 0, 0));
    ASSERT_TRUE(Sprite_LoadFromPixels(Sprite_GetByIndex(lender), pixels.data(), 4, 4, 1, false, false, false, 0, 0));
    manager->fallbackSprite = lender;
    manager->LoadGroup(ext, true, false);
    ASSERT_TRUE(TextureGroup_Get(ext)->anyFailed);
    Sprite_GetByIndex(0)->DrawSimple(0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_TRUE(GR_Texture_GetEntry(Page(1))->borrowed);
    EXPECT_EQ(Screen::At(Screen::Read(), 2, 2), ScreenRgba(250, 0, 0));
}

// The device draws a script's texture value with the page's own texture: a page of a group that
// loads on demand, not loaded yet, is loaded at once for vertex_submit.
TEST_F(TextureGroups, VertexSubmitLoadsThePageItDrawsAtOnce)
{
    WritePages("bundle", 90);
    ASSERT_EQ(GR_Texture_GetEntry(Page(1))->texture, nullptr);
    // Calls a built-in the way a script would, with no self or other instance, and returns its
    // result as a number. The arguments are taken by value because the built-in wants a pointer it
    // may write through.
    auto call = [](void (*f)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
        RValue result;
        f(result, nullptr, nullptr, int(args.size()), args.data());
        return RValue_ToReal(&result);
    };
    call(F_vertex_format_begin, {});
    call(F_vertex_format_add_position, {});
    call(F_vertex_format_add_colour, {});
    call(F_vertex_format_add_textcoord, {});
    const double format = call(F_vertex_format_end, {});
    const double vb = call(F_vertex_create_buffer, {});
    call(F_vertex_begin, {RValue(vb), RValue(format)});
    // The corners are (0, 0), (4, 0) and (0, 4). Each vertex is written as position, colour,
    // texture coordinate, the order in which the format above declares them.
    for (int corner = 0; corner < 3; ++corner) {
        call(F_vertex_position, {RValue(vb), RValue(corner == 1 ? 4.0 : 0.0), RValue(corner == 2 ? 4.0 : 0.0)});
        call(F_vertex_colour, {RValue(vb), RValue(double(0xFFFFFF)), RValue(1.0)});
        call(F_vertex_texcoord, {RValue(vb), RValue(0.0), RValue(0.0)});
    }
    call(F_vertex_end, {RValue(vb)});
    std::vector<VertexBatchRecord> batches;
    VertexBuilder_SetCapture(&batches);
    call(F_vertex_submit, {RValue(vb), RValue(double(PRIM_TRIANGLELIST)), RValue(double(Page(1)))});
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    const TextureEntry* page = GR_Texture_GetEntry(Page(1));
    ASSERT_NE(page->texture, nullptr);
    // A borrowed texture would also be non-null, so this is what shows that the page itself was
    // loaded.
    EXPECT_FALSE(page->borrowed);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].texture, page->texture);
    call(F_vertex_delete_buffer, {RValue(vb)});
}

TEST_F(TextureGroups, ExplicitModeLoadsOnlyInternalGroupsOnDemand)
{
    WritePages("bundle", 200);
    // The page file's name is the group's name followed by the page's place in the group, here 0,
    // and not by its number 3 in the data file.
    WriteFile(root / "bundle" / "__KK__internal_0.kkp", RawImage(4, 4, [](int, int) { return ScreenRgba(9, 9, 9); }));
    manager->implicitLoading = false;
    // With asynchronous loading off the draw has to finish the load itself; the test runs no
    // Update.
    manager->asyncLoading = false;
    Sprite_GetByIndex(0)->DrawSimple(0, 0, 0);
    Sprite_GetByIndex(1)->DrawSimple(0, 0, 0);
    // The files of this group do exist, so the 0 comes from the mode and not from a missing page.
    EXPECT_EQ(TextureGroup_GetStatus(ext), 0);
    const TextureEntry* internal = GR_Texture_GetEntry(Sprite_GetByIndex(1)->pageEntries[0]->texturePage);
    ASSERT_NE(internal, nullptr);
    EXPECT_TRUE(internal->texture && !internal->borrowed);
}

TEST_F(TextureGroups, OnlyKnownPageEntriesAreTakenBackAsTextureValues)
{
    int id;
    TPageEntry* entry;
    TPageEntry* known = Sprite_GetByIndex(0)->pageEntries[0];
    // A texture value may be the address of a page entry or a plain texture id; an address is
    // accepted only when it is that of a known entry.
    EXPECT_TRUE(GR_Texture_ResolveValue(reinterpret_cast<intptr_t>(known), &id, &entry));
    EXPECT_EQ(entry, known);
    EXPECT_EQ(id, known->texturePage);
    EXPECT_TRUE(GR_Texture_ResolveValue(0, &id, &entry));
    EXPECT_EQ(entry, nullptr);
    // Tries a negative id, the first id past the table, an address two bytes inside a real entry,
    // and two numbers that match neither an id nor an entry.
    for (intptr_t value : {intptr_t(-1), intptr_t(GR_Texture_Count()), reinterpret_cast<intptr_t>(known) + 2,
                           intptr_t(0x7FFF0000), intptr_t(-12345)})
        EXPECT_FALSE(GR_Texture_ResolveValue(value, &id, &entry)) << value;

    // A script's number above the table reaches no memory: the built-ins see no texture.
    RValue result, arg;
    arg = double(0x10000000);
    F_TextureGetWidth(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.real, 1.0);
    F_TextureGetUvs(result, nullptr, nullptr, 1, &arg);
    // The coordinates may come back as a reference value, which the caller has to release.
    RValue_FreeIfRef(&result);
}

TEST(TexturePages, MoreTexturesThanThePageEntriesCanNameRefuseTheFile)
{
    while (GR_Texture_Count() < 0x7FFF - 2) GR_Texture_CreateFromPageData(nullptr, 0, false);
    datafile::DataDesc d;
    // With 32765 textures in place, the four pages would get the ids 32765 to 32768. The entry
    // below names the last one, which is one more than a signed 16-bit field can hold.
    for (int i = 0; i < 4; ++i) d.pages.push_back({{}, 4, 4, 0});
    d.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 3});
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(LoadDesc(d, &bytes));
    EXPECT_NE(DataFile_Error().find("16-bit"), std::string::npos) << DataFile_Error();
}

}  // namespace
