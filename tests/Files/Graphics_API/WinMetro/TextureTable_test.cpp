// The texture table: the texture values scripts may hand back, the release of an entry and the
// texture the device draws an entry with.
#include "Files/Graphics_API/WinMetro/TextureTableM.h"

#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

// A data file's entries are registered in one list (any order, repeats allowed) beside the entries
// added one by one; each is a texture value until its own end, and no address inside an entry is.
TEST(TextureValues, FileEntriesAndAddedOnesAreTexturesUntilTheUnload)
{
    static TPageEntry file[6]{};
    static TPageEntry later{};
    static TPageEntry added{};
    GR_Texture_RegisterFilePageEntries({&file[4], &file[1], &file[0], &file[4], &file[2]});
    GR_Texture_RegisterFilePageEntries({&later});
    GR_Texture_RegisterPageEntry(&added);
    for (const TPageEntry* e : {&file[0], &file[1], &file[2], &file[4], &later, &added}) EXPECT_TRUE(GR_Texture_IsPageEntry(e));
    EXPECT_FALSE(GR_Texture_IsPageEntry(&file[3]));
    EXPECT_FALSE(GR_Texture_IsPageEntry(&file[5]));
    EXPECT_FALSE(GR_Texture_IsPageEntry(reinterpret_cast<const char*>(&file[1]) + 2));
    GR_Texture_UnregisterPageEntry(&added);
    EXPECT_FALSE(GR_Texture_IsPageEntry(&added));
    EXPECT_TRUE(GR_Texture_IsPageEntry(&file[2]));
    GR_Texture_ForgetPageEntries();
    for (const TPageEntry* e : {&file[0], &file[1], &file[2], &file[4], &later}) EXPECT_FALSE(GR_Texture_IsPageEntry(e));
}

// Releasing an entry lets go of its own texture object, only forgets a borrowed one, and keeps a
// data-file page's entry in use; the device draws an entry with its own texture alone, never with
// a stand-in it borrowed.
TEST(TextureTable, ReleaseAndTheTextureTheDeviceDrawsWith)
{
    HeadlessScreen<4, 4>::Open();
    GR_Texture_SetResidentSource(nullptr);   // the table's own answer, without the texture groups
    const uint32_t white[4] = {~0u, ~0u, ~0u, ~0u};
    const int own = GR_Texture_CreateFromPixels(2, 2, white, sizeof white);
    const int page = GR_Texture_CreateFromPageData(nullptr, 0, false);
    ASSERT_GE(own, 0);
    D3DTexture* ownTexture = GR_Texture_GetEntry(own)->texture;
    TextureEntry* borrower = GR_Texture_GetEntry(page);
    borrower->pageIndex = 0;
    borrower->texture = ownTexture;
    borrower->borrowed = true;
    EXPECT_EQ(GR_Texture_ResidentTexture(own), ownTexture);
    EXPECT_EQ(GR_Texture_ResidentTexture(page), nullptr);

    GR_Texture_Release(page);
    ASSERT_EQ(GR_Texture_GetEntry(page), borrower);   // a page's entry stays in use
    EXPECT_EQ(borrower->texture, nullptr);
    EXPECT_FALSE(borrower->borrowed);
    EXPECT_EQ(GR_Texture_ResidentTexture(own), ownTexture);
    EXPECT_EQ(ownTexture->tableId, own);                // the lender's texture lives on

    GR_Texture_Release(own);
    EXPECT_EQ(GR_Texture_GetEntry(own), nullptr);
    EXPECT_EQ(GR_Texture_ResidentTexture(own), nullptr);
    EXPECT_EQ(GR_Texture_CreateFromPixels(2, 2, white, sizeof white), own);   // a free entry is taken first
    GR_Texture_Release(own);
    HeadlessScreen<4, 4>::Close();
}
