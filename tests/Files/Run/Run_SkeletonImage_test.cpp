// An instance's image index and frame count with a skeleton sprite: they follow the current
// animation, and a sprite change keeps or renews the skeleton state.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Run/SkeletonAnimation_Instances.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Skeleton.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

namespace {

class SkeletonImage : public testing::Test {
protected:
    void SetUp() override
    {
        HeadlessScreen<32, 32>::Open();
        GR_D3D_SetViewExtents(0, 0, 32, 32, 0);
        LoadSave_SetFolders(KK_SOURCE_DIR "/tests/Compat/Skeleton/data/", "/nonexistent/");
        Sprite_Reset();
        sprite = Sprite_Add("hero.json", 1, false, false, false, 0, 0);
        ASSERT_GE(sprite, 0);
        ASSERT_EQ(Sprite_GetByIndex(sprite)->type, SPRITE_SKELETON);
        self = Instance_Create(-1, 12, 20);
        self->SetSpriteIndex(sprite);
    }
    void TearDown() override
    {
        if (self) {
            Instance_Remove(self);
            Instance_Release(self);
        }
        Sprite_Reset();
        HeadlessScreen<32, 32>::Close();
    }
    void SetAnimation(const char* name)
    {
        RValue arg, result;
        RValue_InitString(&arg, name);
        F_SkeletonAnimationSet(result, self, self, 1, &arg);
        RValue_Free(&arg);
        ASSERT_EQ(result.AsReal(), 1);
    }
    int32_t sprite = -1;
    CInstance* self = nullptr;
};

TEST_F(SkeletonImage, TheIndexAndFrameCountFollowTheCurrentAnimation)
{
    SetAnimation("walk");
    CSkeletonInstance* state = self->skeletonAnimation;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(self->GetImageNumber(), 60);
    self->SetImageIndex(30);
    EXPECT_EQ(self->GetImageIndex(), 30);                   // half way through the walk
    const int32_t wave = state->GetAnimationFrames("wave");
    ASSERT_GT(wave, 0);
    ASSERT_NE(wave, 60);
    SetAnimation("wave");                                   // restarts the index
    EXPECT_EQ(self->GetImageNumber(), wave);
    self->SetImageIndex(30);                                 // read last against the 60-frame walk
    EXPECT_NEAR(self->GetImageIndex(), 30.0f * float(wave) / 60.0f, 1e-3f);   // the same share of the wave
}

TEST_F(SkeletonImage, AMissingSpriteKeepsTheStateAndARealOneRenewsIt)
{
    CSkeletonInstance* state = Skeleton_GetInstanceAnimation(self);
    ASSERT_NE(state, nullptr);
    self->SetSpriteIndex(9999);
    EXPECT_EQ(self->skeletonAnimation, state);
    self->SetSpriteIndex(sprite);
    EXPECT_EQ(self->skeletonAnimation, nullptr);            // made again from the sprite on first use
    EXPECT_NE(Skeleton_GetInstanceAnimation(self), nullptr);
}

} // namespace
