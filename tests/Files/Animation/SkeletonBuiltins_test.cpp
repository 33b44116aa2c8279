// The skeleton built-ins on an instance whose sprite is the fixture skeleton, and the instance
// collision tests that route skeleton sprites to their bounding-box polygons.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Run/SkeletonAnimation_Instances.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Function/Function_Skeleton.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Screen = HeadlessScreen<32, 32>;
using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Each test starts from the same state: two sprites, one loaded from the skeleton file and one
// made of plain pixels, and one instance, self, that shows the skeleton. A test that needs a
// second instance stores it in other, so that TearDown releases it.
class SkeletonBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, 32, 32, 0);
        // This comes before Sprite_Add, which names the skeleton by file name alone and so depends
        // on the folder set here.
        LoadSave_SetFolders(KK_SOURCE_DIR "/tests/Compat/Skeleton/data/", "/nonexistent/");
        Sprite_Reset();
        sprite = Sprite_Add("hero.json", 1, false, false, false, 0, 0);
        // A fatal failure here skips the test body but still runs TearDown, which is why self may
        // be null there.
        ASSERT_GE(sprite, 0);
        ASSERT_EQ(Sprite_GetByIndex(sprite)->type, SPRITE_SKELETON);
        // Sixteen opaque white pixels fill the 4 x 4 bitmap, the sprite that is not a skeleton.
        std::vector<uint32_t> px(16, 0xFFFFFFFFu);
        bitmap = Sprite_AddEmpty();
        ASSERT_TRUE(Sprite_LoadFromPixels(Sprite_GetByIndex(bitmap), px.data(), 4, 4, 1, true, false, false, 0, 0));
        // World coordinates in the tests are relative to this point: a skeleton corner 4 to the
        // left and 16 up lands at (8, 4).
        self = Instance_Create(-1, 12, 20);
        self->SetSpriteIndex(sprite);
        Error_ClearLast();
    }
    void TearDown() override
    {
        // Null entries are skipped, since only some tests create other. The instances go before
        // Sprite_Reset drops the sprites they show.
        for (CInstance* i : {self, other})
            if (i) {
                Instance_Remove(i);
                Instance_Release(i);
            }
        Sprite_Reset();
        Screen::Close();
        Error_ClearLast();
    }
    // The arguments are temporaries of the call: their references are dropped afterwards.
    RValue Call(Builtin f, std::initializer_list<RValue> list, CInstance* on = nullptr)
    {
        // The vector holds copies of the list's elements, and both sets are freed below. A
        // variable passed in, such as the names array of the skin test, keeps its own reference
        // and stays usable after the call.
        std::vector<RValue> args(list);
        RValue result;
        // A built-in that writes no result therefore hands back undefined rather than stray
        // memory.
        result.kind = RVK_UNDEFINED;
        // The same instance is passed for both instance parameters: self, unless the caller names
        // another.
        f(result, on ? on : self, on ? on : self, int(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        for (const RValue& a : list) RValue_Free(const_cast<RValue*>(&a));
        return result;
    }
    // The returned value owns a string reference. Inside a Call list it is dropped by Call; held
    // in a variable, it must be freed by the test.
    static RValue S(const char* text)
    {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }
    // Consumes the value: the text is copied out before the reference is dropped. A null string
    // and an empty one both give "".
    static std::string Text(RValue v)
    {
        std::string s = v.AsString() ? v.AsString() : "";
        RValue_Free(&v);
        return s;
    }
    // Consumes an array result. The numbers are copied out first, because freeing the value may
    // release the array they live in.
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        for (int i = 0; i < RValue_ArrayLength(&v); ++i) out.push_back(v.arr->ElementAt(i)->AsReal());
        RValue_Free(&v);
        return out;
    }

    int sprite = -1, bitmap = -1;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(SkeletonBuiltins, AnimationsTracksAndPositions)
{
    EXPECT_EQ(Call(F_SkeletonAnimationSet, {S("walk")}).AsReal(), 1);
    EXPECT_EQ(Text(Call(F_SkeletonAnimationGet, {})), "walk");
    // The second argument is the track. No loop argument is given, and the check below expects the
    // track to loop by default.
    EXPECT_EQ(Call(F_SkeletonAnimationSetExt, {S("wave"), RValue(1.0)}).AsReal(), 1);
    EXPECT_EQ(Text(Call(F_SkeletonAnimationGet, {RValue(1.0)})), "wave");
    EXPECT_EQ(Call(F_SkeletonAnimationIsLooping, {RValue(1.0)}).AsBool(), true);
    // 60 frames over 2 seconds is 30 frames a second, so the step events at frames 15 and 45 lie
    // at 0.5 and 1.5 seconds.
    EXPECT_EQ(Call(F_SkeletonAnimationGetFrames, {S("walk")}).AsReal(), 60);
    EXPECT_EQ(Call(F_SkeletonAnimationGetDuration, {S("walk")}).AsReal(), 2);
    EXPECT_EQ(Reals(Call(F_SkeletonAnimationGetEventFrames, {S("walk"), S("step")})), (std::vector<double>{15, 45}));
    // An event name the animation lacks gives one element, -1, not an empty array.
    EXPECT_EQ(Reals(Call(F_SkeletonAnimationGetEventFrames, {S("walk"), S("jump")})), (std::vector<double>{-1}));

    // Positions on the 60-frame walk: the fraction of 1.25 is 0.25, -0.25 wraps to 0.75, 1 to 0.
    const struct { double position, frame; } cases[] = {{1.25, 15}, {-0.25, 45}, {1, 0}, {0.5, 30}};
    for (const auto& c : cases) {
        Call(F_SkeletonAnimationSetPosition, {RValue(0.0), RValue(c.position)});
        EXPECT_NEAR(Call(F_SkeletonAnimationGetFrame, {RValue(0.0)}).AsReal(), c.frame, 1e-3) << c.position;
    }
    // This reads what the last case of the loop left behind, 0.5; a case added after that one
    // changes the expected value.
    EXPECT_NEAR(Call(F_SkeletonAnimationGetPosition, {RValue(0.0)}).AsReal(), 0.5, 1e-6);
    Call(F_SkeletonAnimationClear, {RValue(1.0)});
    EXPECT_EQ(Text(Call(F_SkeletonAnimationGet, {RValue(1.0)})), "");
    EXPECT_EQ(Call(F_SkeletonAnimationMix, {S("walk"), S("wave"), RValue(0.25)}).AsReal(), 1);
}

TEST_F(SkeletonBuiltins, WithoutASkeletonTheDefaultsStand)
{
    // From here the instance shows the bitmap, so the built-ins find no skeleton and must answer
    // with their fallback values.
    self->SetSpriteIndex(bitmap);
    EXPECT_EQ(Call(F_SkeletonAnimationSet, {S("walk")}).AsReal(), 0);
    EXPECT_EQ(Text(Call(F_SkeletonAnimationGet, {})), "");
    EXPECT_EQ(Call(F_SkeletonAnimationGetFrame, {RValue(0.0)}).AsReal(), -1);
    EXPECT_EQ(Reals(Call(F_SkeletonGetMinmax, {})), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Call(F_DrawSkeleton, {RValue(double(bitmap)), S(""), S(""), RValue(0.0), RValue(0.0), RValue(0.0),
                                    RValue(1.0), RValue(1.0), RValue(0.0), RValue(16777215.0), RValue(1.0)})
                  .AsReal(),
              -1);
    const int list = DsList_CreateIndex();
    Call(F_SkeletonBoneList, {RValue(double(bitmap)), RValue(double(list))});
    EXPECT_EQ(std::string(Error_LastMessage()), "skeleton_skin_list: Sprite is not a Skeleton");
    Error_ClearLast();
    Call(F_SkeletonSlotData, {RValue(double(bitmap)), RValue(double(list))});
    EXPECT_EQ(std::string(Error_LastMessage()), "skeleton_slot_map: Sprite is not a Skeleton");
}

TEST_F(SkeletonBuiltins, SkinsAttachmentsSlotsAndLists)
{
    EXPECT_EQ(Text(Call(F_SkeletonSkinGet, {})), "default");
    EXPECT_EQ(Call(F_SkeletonSkinSet, {S("red")}).AsReal(), 1);
    EXPECT_EQ(Text(Call(F_SkeletonAttachmentGet, {S("hat")})), "redhat");

    Call(F_SkeletonSkinCreate, {S("mix"), RValue(3.0)});
    EXPECT_EQ(std::string(Error_LastMessage()), "skeleton_skin_create argument 2 incorrect type (number) expecting an Array");
    Error_ClearLast();
    RValue names;
    names.kind = RVK_ARRAY, names.flags = 0, names.arr = RefDynamicArrayOfRValue::Create();
    // The test keeps its own reference to this string and frees it after Append; the element must
    // stay valid, since the array is passed to two more calls.
    RValue a = S("default");
    names.arr->Append(a);
    names.arr->Append(RValue(3.0));
    RValue_Free(&a);
    // The message counts arguments from one and array elements from zero: names is argument 2, and
    // the number 3 is its element 1.
    Call(F_SkeletonSkinCreate, {S("mix"), names});
    EXPECT_EQ(std::string(Error_LastMessage()),
              "skeleton_skin_create argument 2 [array element 1] incorrect type (number) expecting a String");
    Error_ClearLast();
    RValue red = S("red");
    // Replaces the faulty element in place, so the same array now holds the two skin names
    // "default" and "red".
    RValue_Assign(names.arr->ElementAt(1), &red);
    RValue_Free(&red);
    RValue skin = Call(F_SkeletonSkinCreate, {S("mix"), names});
    RValue_Free(&names);
    ASSERT_EQ(RValue_GetKind(&skin), RVK_OBJECT);
    EXPECT_EQ(Call(F_SkeletonSkinSet, {skin}).AsReal(), -1);   // a skin struct leaves -1
    // The skin was applied even though the call returned -1, so the name is the proof of success
    // here.
    EXPECT_EQ(Text(Call(F_SkeletonSkinGet, {})), "mix");
    Call(F_SkeletonSkinSet, {S("default")});

    // An attachment made from a bitmap sprite's frame, shown by name; a sprite index makes one.
    EXPECT_EQ(Call(F_SkeletonAttachmentCreate, {S("patch"), RValue(double(bitmap)), RValue(0.0), RValue(0.0), RValue(0.0),
                                                 RValue(1.0), RValue(1.0), RValue(0.0)})
                  .AsReal(),
              1);
    EXPECT_TRUE(Call(F_SkeletonAttachmentExists, {S("patch")}).AsBool());
    EXPECT_EQ(Call(F_SkeletonAttachmentSet, {S("cape"), S("patch")}).AsReal(), 1);
    EXPECT_EQ(Text(Call(F_SkeletonAttachmentGet, {S("cape")})), "patch");
    // Destroying an attachment that a slot is showing also empties that slot.
    Call(F_SkeletonAttachmentDestroy, {S("patch")});
    EXPECT_EQ(Text(Call(F_SkeletonAttachmentGet, {S("cape")})), "");
    EXPECT_FALSE(Call(F_SkeletonAttachmentExists, {S("patch")}).AsBool());
    // Given a sprite index instead of a name, the attachment takes the sprite's own name.
    Call(F_SkeletonAttachmentSet, {S("cape"), RValue(double(bitmap))});
    EXPECT_EQ(Text(Call(F_SkeletonAttachmentGet, {S("cape")})), Sprite_GetName(bitmap));

    EXPECT_EQ(Call(F_SkeletonSlotColourGet, {S("body")}).AsReal(), double(0xFFFFFFFFu));
    Call(F_SkeletonSlotColourSet, {S("body"), RValue(double(0x00FF00)), RValue(0.5)});
    // The top byte reads FF although the alpha was set to 0.5: the colour getter does not carry
    // the slot's alpha, which has its own getter.
    EXPECT_EQ(Call(F_SkeletonSlotColourGet, {S("body")}).AsReal(), double(0xFF00FF00u));
    EXPECT_FLOAT_EQ(float(Call(F_SkeletonSlotAlphaGet, {S("body")}).AsReal()), 0.5f);

    const int list = DsList_CreateIndex();
    // Here -1 does not mean failure, as the list then holds the four bones; the slot call below
    // returns 1 on success.
    EXPECT_EQ(Call(F_SkeletonBoneList, {RValue(double(sprite)), RValue(double(list))}).AsReal(), -1);
    EXPECT_EQ(DsList_GetChecked(list)->m_Size, 4);
    EXPECT_EQ(Call(F_SkeletonSlotData, {RValue(double(sprite)), RValue(double(list))}).AsReal(), 1);
    Call(F_SkeletonAnimationList, {RValue(double(sprite)), RValue(12345.0)});
    EXPECT_EQ(std::string(Error_LastMessage()), "Data structure with index does not exist.");

    const int map = DsMap_CreateWithPairs(0);
    EXPECT_EQ(Call(F_SkeletonBoneDataGet, {S("arm"), RValue(double(map))}).AsReal(), 1);
    EXPECT_EQ(Call(F_SkeletonBoneDataGet, {S("leg"), RValue(double(map))}).AsReal(), 0);
}

TEST_F(SkeletonBuiltins, DrawingAndCopiesUseTheRightState)
{
    // draw_skeleton from the instance whose sprite it draws changes that instance's own state;
    // from another instance it uses a temporary one.
    const auto draw = [&](CInstance* on, const char* animation, const char* skin) {
        Call(F_DrawSkeleton, {RValue(double(sprite)), S(animation), S(skin), RValue(15.0), RValue(12.0), RValue(20.0),
                              RValue(1.0), RValue(1.0), RValue(0.0), RValue(16777215.0), RValue(1.0)},
             on);
    };
    draw(self, "walk", "red");
    CSkeletonInstance* own = Skeleton_GetInstanceAnimation(self);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTrackAnimationName(0), "walk");
    EXPECT_EQ(own->GetSkinName(), "red");
    other = Instance_Create(-1, 0, 0);
    other->SetSpriteIndex(bitmap);
    draw(other, "wave", "default");
    EXPECT_EQ(own->GetTrackAnimationName(0), "walk");
    EXPECT_EQ(Skeleton_GetInstanceAnimation(other), nullptr);

    // A copied instance takes a copy of the skeleton state.
    CInstance* copy = Instance_Create(-1, 0, 0);
    // The copy must get a state object of its own, with the same animation, skin and last frame,
    // so that the two instances can then animate apart.
    copy->CopyFrom(self, false);
    CSkeletonInstance* copied = copy->skeletonAnimation;
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, own);
    EXPECT_EQ(copied->GetTrackAnimationName(0), "walk");
    EXPECT_EQ(copied->GetSkinName(), "red");
    EXPECT_FLOAT_EQ(copied->lastFrame, own->lastFrame);
    // TearDown knows only self and other, so this instance is released here.
    Instance_Remove(copy);
    Instance_Release(copy);

    EXPECT_EQ(Layer_GetSpriteFrameCount(sprite), 30);   // the first animation, wave, at 30 frames a second
}

TEST_F(SkeletonBuiltins, ADeletedSkeletonSpriteLeavesItsInstancesWithoutAState)
{
    Call(F_SkeletonAnimationSet, {S("walk")});
    CSkeletonInstance* own = Skeleton_GetInstanceAnimation(self);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(Sprite_Delete(sprite));
    // The state object outlives the sprite, so its pointer to the skeleton must be cleared or
    // later calls would follow freed memory.
    EXPECT_EQ(own->skeleton, nullptr);
    EXPECT_EQ(Text(Call(F_SkeletonAnimationGet, {})), "");
    // The same point hits the polygon while the sprite exists, as the next test shows.
    EXPECT_FALSE(self->CollisionPoint(12, 10, true));
}

TEST_F(SkeletonBuiltins, BoundsAndInstanceCollisionsUseThePolygons)
{
    // Nothing posed yet: no box. A draw poses it.
    EXPECT_EQ(Call(F_SkeletonGetNumBounds, {}).AsReal(), 1);
    g_InstanceBeingDrawn = nullptr;
    Room_DrawInstanceSprite(Sprite_GetByIndex(sprite), self);
    Compute_BoundingBox(self, false);
    EXPECT_FLOAT_EQ(self->bbox_left, 8);
    EXPECT_FLOAT_EQ(self->bbox_bottom, 20);
    RValue polygon = Call(F_SkeletonGetBounds, {RValue(0.0)});
    // Ten elements: the vertex count 4, the attachment name, then four x and y pairs.
    ASSERT_EQ(RValue_ArrayLength(&polygon), 10);
    EXPECT_EQ(polygon.arr->ElementAt(0)->AsReal(), 4);
    EXPECT_STREQ(polygon.arr->ElementAt(1)->AsString(), "hitbox");
    RValue_Free(&polygon);
    const std::vector<double> box = Reals(Call(F_SkeletonGetMinmax, {}));
    // Left, top, right and bottom. With the instance at (12, 20) the box reaches 4 to each side
    // and 16 up.
    const double want[4] = {8, 4, 16, 20};
    ASSERT_EQ(box.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[size_t(k)], want[k], 1e-4) << k;

    EXPECT_TRUE(self->CollisionPoint(12, 10, true));
    // x lies within 8 to 16, but y 3 is just above the top edge at 4.
    EXPECT_FALSE(self->CollisionPoint(15.9f, 3, true));
    EXPECT_TRUE(self->CollisionLine(0, 10, 30, 10, true));
    EXPECT_FALSE(self->CollisionRectangle(10, 8, 14, 12, true));   // inside, no edge crossed
    // Unlike the rectangle of the same extents, an ellipse wholly inside the polygon counts as a
    // hit.
    EXPECT_TRUE(self->CollisionEllipse(10, 8, 14, 12, true));

    // Against a plain sprite's mask and against another skeleton.
    other = Instance_Create(-1, 14, 10);
    other->SetSpriteIndex(bitmap);
    Compute_BoundingBox(other, false);
    EXPECT_TRUE(self->CollisionInstance(other, false));
    other->SetPosition(40, 10);
    // The test refreshes the box itself after the move, so that the collision check does not work
    // from the old position.
    Compute_BoundingBox(other, false);
    EXPECT_FALSE(self->CollisionInstance(other, false));

    const int list = DsList_CreateIndex();
    Call(F_SkeletonFindSlot, {RValue(12.0), RValue(10.0), RValue(double(list))});
    CDS_List* l = DsList_GetChecked(list);
    ASSERT_EQ(l->m_Size, 2);
    // The list receives slot names, not attachment names: the polygon's attachment is "hitbox",
    // its slot "hit". The order is part of the check.
    EXPECT_STREQ(l->GetValue(0)->AsString(), "hit");
    EXPECT_STREQ(l->GetValue(1)->AsString(), "body");
}

}  // namespace
