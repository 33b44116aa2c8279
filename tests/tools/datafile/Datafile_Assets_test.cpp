// The editor's sprites from assets/, written by the builder and read back through the loader.
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(AssetSprites, EverySpriteOfTheManifestLoadsWithItsGeometry)
{
    datafile::DataDesc desc;
    std::string error;
    ASSERT_TRUE(datafile::DataDesc_AddAssetSprites(std::string(KK_SOURCE_DIR) + "/assets", &desc, &error)) << error;
    Variable_BuiltIn_Init();
    const std::vector<uint8_t> bytes = datafile::DataFile_Build(desc);
    // Hold gets a raw pointer, and bytes is a local that lives to the end of the test, so the
    // pointer stays valid through the checks below.
    DataFile_Hold(bytes.data(), bytes.size());
    // The && keeps LoadGameData from running when the scan fails.
    ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData()) << DataFile_Error();
    EXPECT_EQ(Sprite_Count(), 37);
    // Boxes are left, top, right, bottom with inclusive edges: a 40 by 32 sprite covered in full
    // gives 0, 0, 39, 31.
    const struct {
        const char* name;
        int frames, width, height, xOrigin, yOrigin, bboxMode;
        float box[4];
    } rows[] = {
        {"spr_shade", 1, 40, 32, 0, 0, 1, {0, 0, 39, 31}},
        {"spr_compass", 30, 32, 32, 12, 12, 2, {12, 12, 19, 19}},
        {"spr_water_background", 2, 328, 240, 0, 0, 1, {0, 0, 327, 239}},
    };
    for (const auto& r : rows) {
        const CSprite* s = Sprite_GetByIndex(Sprite_FindByName(r.name));
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s->frameCount, r.frames) << r.name;
        EXPECT_EQ(s->width, r.width) << r.name;
        EXPECT_EQ(s->height, r.height) << r.name;
        EXPECT_EQ(s->xOrigin, r.xOrigin) << r.name;
        EXPECT_EQ(s->yOrigin, r.yOrigin) << r.name;
        EXPECT_EQ(s->bboxMode, r.bboxMode) << r.name;
        EXPECT_EQ(s->bboxLeft, r.box[0]) << r.name;
        EXPECT_EQ(s->bboxTop, r.box[1]) << r.name;
        EXPECT_EQ(s->bboxRight, r.box[2]) << r.name;
        EXPECT_EQ(s->bboxBottom, r.box[3]) << r.name;
        // The last frame sits at its place on the sprite's own page, which the loader decoded.
        const TPageEntry* e = s->GetPageEntry(r.frames - 1);
        ASSERT_NE(e, nullptr) << r.name;
        // Frames lie side by side without gaps, so the last of the 30 compass frames starts at 29
        // * 32 = 928 on a page 960 wide.
        EXPECT_EQ(e->sourceX, (r.frames - 1) * r.width) << r.name;
        const TextureEntry* page = GR_Texture_GetEntry(e->texturePage);
        ASSERT_NE(page, nullptr) << r.name;
        EXPECT_EQ(page->width, r.frames * r.width) << r.name;
    }
    int group = -1;
    ASSERT_NE(TextureGroup_FindByName("Default", &group), nullptr);
    // The same total as Sprite_Count above, so a sprite added to the manifest changes both
    // numbers.
    EXPECT_EQ(TextureGroup_Get(group)->sprites.size(), 37u);
}

TEST(AssetSprites, ADamagedManifestIsRefusedWithTheLine)
{
    const std::string dir = testing::TempDir() + "kk_assets_bad";
    std::filesystem::create_directories(dir + "/manifest");
    std::ofstream(dir + "/manifest/sprites.txt") << "sprite 0 spr_a\n  size 8 8\n  frames 1 sprites/none.png\n  wobble 3\nend\n";
    datafile::DataDesc desc;
    std::string error;
    EXPECT_FALSE(datafile::DataDesc_AddAssetSprites(dir, &desc, &error));
    // Only the file name and line number are matched, which leaves the rest of the message free to
    // change.
    EXPECT_NE(error.find("sprites.txt:4"), std::string::npos) << error;
}

}  // namespace
