// The texture-group built-ins over real groups: one inside the data file ("Default") and one of
// two external pages ("grp_ext"), with the debug lines of each upload and release.
#include "Files/Code/Code_Console.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/IO/LoadSave.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Resource/ResourceKit.h"
#include "tests/Files/Sprite/SpriteKit.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Screen = HeadlessScreen<8, 8>;

// Each test gets its own folder, an 8 by 8 headless screen, a texture load manager and a small
// data file of three 4 by 4 pages. Tests call the built-ins by name, step the manager with
// Update() where loading is spread over frames, and judge the outcome by status numbers, the
// manager's counters and the debug log.
class TextureBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // The test's name is part of the folder, so two tests of this fixture do not share files.
        // Removing the folder first drops what an aborted run left behind.
        root = fs::temp_directory_path() / (std::string("kk_texbuiltins_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        LoadSave_SetFolders((root / "bundle").c_str(), (root / "save").c_str());
        Screen::Open();
        TextureLoadManager_Create();
        datafile::DataDesc d;
        d.pages.push_back({RawImage(4, 4, [](int, int) { return ScreenRgba(1, 2, 3); }), 4, 4, 0});
        // Pages 1 and 2 carry a size but no image bytes. Their pixels come from the files written
        // further down.
        for (int i = 0; i < 2; ++i) d.pages.push_back({{}, 4, 4, 0});
        // Entry n covers the whole of page n, so frame 1 of spr_ext lies on the first page of
        // grp_ext.
        for (int16_t page = 0; page < 3; ++page) d.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page});
        d.textureGroups = {{"Default", "", ".kkp", 0, {0}, {}, {}, {}}, {"grp_ext", "", ".kkp", 1, {1, 2}, {0}, {}, {}}};
        d.embeddedImages = {{"__KK__fallbacktexture", 0}};
        datafile::SpriteDesc s;
        s.name = "spr_ext";
        s.width = s.height = 4;
        s.frames = {1};
        d.sprites.push_back(s);
        ASSERT_TRUE(LoadDesc(d, &bytes));
        manager = TextureLoadManager_Get();
        for (int i = 0; i < 2; ++i) {
            // The file number is the position within the group, not the page number in the data
            // file: pages 1 and 2 are grp_ext_0.kkp and grp_ext_1.kkp.
            const fs::path page = root / "bundle" / ("grp_ext_" + std::to_string(i) + ".kkp");
            fs::create_directories(page.parent_path());
            const std::vector<uint8_t> image = RawImage(4, 4, [](int, int) { return ScreenRgba(200, 0, 0); });
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a test can load it.
            std::ofstream(page, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        Console_SetOutputFile((root / "debug.log").c_str());
    }
    void TearDown() override
    {
        // The log file lies under root, so it is detached before the folder is removed.
        Console_SetOutputFile(nullptr);
        Call("texture_debug_messages", {0});
        DebugOverlay_Flags = 0;
        // Manager, screen, folder and base fixture go in the reverse order of SetUp.
        TextureLoadManager_Destroy();
        Screen::Close();
        fs::remove_all(root);
        ResourceBuiltins::TearDown();
    }
    // The debug console's lines since the last call.
    std::string Log()
    {
        // The whole file is read again on each call, and `seen` marks how much was handed out
        // before. With 120 bytes seen and 200 in the file, the last 80 are returned.
        std::ifstream in(root / "debug.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // substr throws when its start lies past the end, so the start is capped at the file's
        // size and a shorter file gives an empty string.
        const std::string all = ss.str(), fresh = all.substr(std::min(seen, all.size()));
        seen = all.size();
        return fresh;
    }
    // Gives the texture id of page n of grp_ext. The group pointer and n are not checked, so the
    // data file must be loaded and n must be 0 or 1.
    static int Page(int n)
    {
        int index = -1;
        return TextureGroup_FindByName("grp_ext", &index)->textures[size_t(n)];
    }

    fs::path root;
    std::vector<uint8_t> bytes;
    TextureLoadManager* manager = nullptr;
    size_t seen = 0;
};

TEST_F(TextureBuiltins, LoadReportsWhatItDidAndDebugLinesNameTheGroup)
{
    Call("texture_debug_messages", {1});
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), -1);   // queued for the frames to come
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), -1);   // already requested
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 1);
    // The limit of ten frames turns a load that never finishes into a failed expectation instead
    // of an endless loop.
    for (int frame = 0; frame < 10 && Number("texturegroup_get_status", {Text("grp_ext")}) != 3; ++frame) manager->Update();
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 3);
    for (int frame = 0; frame < 4; ++frame) manager->Update();   // the finished requests leave
    EXPECT_EQ(manager->PendingGroupRequests() + manager->PendingTextureRequests(), 0);
    EXPECT_EQ(Number("texture_is_ready", {Text("grp_ext")}), 1);
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), -1);   // loaded already
    // Taking the log here also moves `seen` on, so the Log() after the flush returns none of these
    // lines.
    const std::string unpacked = Log();
    for (int n = 0; n < 2; ++n)
        EXPECT_NE(unpacked.find("Texture unpacked - Group: \"grp_ext\", Texture ID: " + std::to_string(Page(n)) +
                                ", Width: 4, Height 4\n"),
                  std::string::npos)
            << unpacked;

    EXPECT_EQ(Number("texture_flush", {Text("grp_ext")}), -1);
    EXPECT_EQ(Number("texture_is_ready", {Text("grp_ext")}), 0);
    EXPECT_NE(Log().find("Texture flushed - Group: \"grp_ext\", Texture ID: " + std::to_string(Page(1))), std::string::npos);

    // Loaded within the call when the manager runs requests to the end at once.
    EXPECT_EQ(Number("texturegroup_unload", {Text("grp_ext")}), 0);
    // The group was unloaded just above, so this load starts from nothing. The second argument 0
    // leaves the upload out, which gives status 2; the same call without it uploads and gives 3.
    manager->asyncLoading = false;
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext"), 0}), 0);
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 2);   // present, not uploaded
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), 0);         // now uploaded too
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 3);
    // A number is no group name. It gets the same -1 as a load that is queued, already requested
    // or already done, so -1 alone does not tell these apart.
    EXPECT_EQ(Number("texturegroup_load", {5}), -1);
}

TEST_F(TextureBuiltins, TexturesOutsideGroupsAreReportedOnlyAtLevelTwo)
{
    // Four pixels of four bytes each make the 16 bytes passed for a 2 by 2 texture. It is created
    // directly, so no group lists it and the log calls its group None.
    std::vector<uint32_t> px(4, 0xFF00FF00u);
    const int id = GR_Texture_CreateFromPixels(2, 2, px.data(), uint32_t(px.size() * 4));
    ASSERT_GE(id, 0);
    for (int level : {1, 2}) {
        Call("texture_debug_messages", {level});
        // Discards earlier lines, so the exact comparison below sees the prefetch and the flush
        // alone.
        Log();
        Call("texture_prefetch", {id});
        Call("texture_flush", {id});
        const std::string lines = Log();
        if (level == 1) EXPECT_EQ(lines, "");
        else
            EXPECT_EQ(lines, "Texture unpacked - Group: None, Texture ID: " + std::to_string(id) + ", Width: 2, Height 2\n" +
                                 "Texture flushed - Group: None, Texture ID: " + std::to_string(id) + ", Width: 2, Height 2\n");
    }
    GR_Texture_Free(id);
}

// A flush cancels what is still queued for the group: the frames that follow load nothing.
TEST_F(TextureBuiltins, FlushOfAGroupCancelsItsRequests)
{
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), -1);
    // One frame runs first, so the flush meets a load that the manager has had a chance to work
    // on.
    manager->Update();
    Call("texture_flush", {Text("grp_ext")});
    // Ten frames are as many as the load test allows for a complete load, so a request that
    // survived the flush would show in the status.
    for (int frame = 0; frame < 10; ++frame) manager->Update();
    EXPECT_EQ(manager->PendingGroupRequests() + manager->PendingTextureRequests(), 0);
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 0);

    // A texture id's flush cancels the requests of its group as well.
    EXPECT_EQ(Number("texturegroup_load", {Text("grp_ext")}), -1);
    // Page(0) is one of the group's two textures, yet the status of the whole group must end at 0.
    Call("texture_flush", {Page(0)});
    for (int frame = 0; frame < 10; ++frame) manager->Update();
    EXPECT_EQ(Number("texturegroup_get_status", {Text("grp_ext")}), 0);
}

TEST_F(TextureBuiltins, ModeSwitchesLoadingAndTheTexturePanel)
{
    // A bit that the call does not deal with is set beforehand; it must be gone afterwards.
    DebugOverlay_Flags = DEBUG_OVERLAY_TIMINGS;
    Call("texturegroup_set_mode", {1, 1, 0});
    EXPECT_FALSE(manager->implicitLoading);
    EXPECT_TRUE(manager->debug);
    EXPECT_EQ(DebugOverlay_Flags, uint32_t(DEBUG_OVERLAY_TEXTURE_GROUPS));   // the whole word replaced
    EXPECT_EQ(manager->fallbackSprite, 0);
    // The data file has one sprite, index 0, so 77 names none and the fallback becomes -1, while 0
    // above was taken as given.
    Call("texturegroup_set_mode", {0, 0, 77});
    EXPECT_TRUE(manager->implicitLoading);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
    EXPECT_EQ(manager->fallbackSprite, -1);
    // With the later arguments left out, debug reads as off.
    Call("texturegroup_set_mode", {1});
    EXPECT_FALSE(manager->implicitLoading);
    EXPECT_FALSE(manager->debug);
}

}  // namespace
