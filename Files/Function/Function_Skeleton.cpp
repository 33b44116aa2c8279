// The skeleton built-ins of the "Graphic.." group: animations and tracks, skins and attachments,
// slots and bones, bounds, lists of a skeleton sprite's parts, and skeleton drawing.
//
// Most act on the calling instance's skeleton state, made on first use when its sprite is a
// skeleton sprite; without one they leave their default result. Runtime errors are raised only for
// bad list indices, list built-ins on sprites that are not skeletons, and the argument checks of
// skeleton_skin_create; everything else reports through its result or a console line.
#include "Files/Function/Function_Skeleton.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Run/SkeletonAnimation_Instances.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Gives the built-ins one signature. The unused markers let a body ignore parameters without
// warnings, and the unnamed second instance cannot be reached from a body.
#define SKELETON_BUILTIN(name)                                                                                \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

namespace {

CInstance* AsInstance(CInstance* self)
{
    // self may be another kind of object, so its kind is checked before it is used as an instance.
    // The cast relies on the KKObjectBase part lying at the very start of the object.
    return self && reinterpret_cast<KKObjectBase*>(self)->m_objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// Hands a null on when self is not an instance, so the lookup has to accept null and answer it
// with no state.
CSkeletonInstance* Self(CInstance* self) { return Skeleton_GetInstanceAnimation(AsInstance(self)); }

void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

void SetArray(RValue& result, RefDynamicArrayOfRValue* a)
{
    // The old value is released before its fields are overwritten, or its reference would be lost.
    // The array pointer is stored without adding a reference here, so the caller's own reference
    // passes to result.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_ARRAY;
    result.arr = a;
}

void AppendText(RefDynamicArrayOfRValue* a, const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    a->Append(v);
    // Releases the local string value once it has been appended; without this, each call would
    // leave one reference behind.
    RValue_Free(&v);
}

// Resets the instance's frame after an animation that did not mix in.
void RestartAt0(CInstance* self, CSkeletonInstance* s)
{
    // The instance's image index and the frame of track 0 are reset together so that the two
    // agree. The index is skipped when self is not an instance.
    if (CInstance* i = AsInstance(self)) i->SetImageIndex(0);
    s->SetTrackFrame(0, 0);
}

CSkeletonSprite* SpriteOf(int index) { return SkeletonSprite_Of(Sprite_GetByIndex(index)); }

// A skeleton sprite's list built-in: the sprite check, then the list check.
void SpriteList(RValue& result, RValue* args, const char* message, void (CSkeletonSprite::*list)(CDS_List*) const,
                bool doneIsOne)
{
    // Stays as the result on each early exit, and also after success unless doneIsOne is set.
    Result_SetReal(result, -1);
    const CSprite* sprite = Sprite_GetByIndex(KKGI32(args, 0));
    // The sprite is judged before the list index, so when both are bad the sprite's message is the
    // one raised. The null test has to come before type is read.
    if (!sprite || sprite->type != SPRITE_SKELETON) return RaiseRuntimeError("%s", message);
    CDS_List* l = DsList_GetChecked(KKGI32(args, 1));
    if (!l) return;
    if (CSkeletonSprite* s = SkeletonSprite_Of(sprite)) {
        (s->*list)(l);
        if (doneIsOne) Result_SetReal(result, 1);
    }
}

// Serves the four create and replace built-ins. Arguments 0 to 7 are the same for all of them:
// name, sprite, subimage and five floats. The colour forms add arguments 8 and 9.
void CreateAttachment(RValue& result, CInstance* self, RValue* args, bool withColour, bool replace)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    CSprite* sprite = Sprite_GetByIndex(KKGI32(args, 1));
    const int subimg = KKGI32(args, 2);
    // A missing sprite or a negative subimage ends quietly with -1, while a sprite of the wrong
    // type below also writes a console line.
    if (!sprite || subimg < 0) return;
    if (sprite->type != SPRITE_BITMAP) {
        g_DebugConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name ? sprite->name : "");
        return;
    }
    // Arguments 8 and 9 are read just for the colour forms, since the plain ones are not expected
    // to have them. Those use a colour with all bits set and full alpha.
    const uint32_t colour = withColour ? uint32_t(KKGI32(args, 8)) : 0xFFFFFFFFu;
    const float alpha = withColour ? KKGF(args, 9) : 1.0f;
    s->CreateAttachmentFromSprite(KKGS(args, 0), sprite, subimg, KKGF(args, 3), KKGF(args, 4), KKGF(args, 5),
                                  KKGF(args, 6), KKGF(args, 7), colour, alpha, replace);
    Result_SetReal(result, 1);
}

}  // namespace

// ---- Animations and tracks ------------------------------------------------------------------------
SKELETON_BUILTIN(F_SkeletonAnimationSet)
{
    Result_SetReal(result, 0);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    // The loop flag is optional and defaults to looping; argc is tested so that a missing argument
    // is not read.
    const bool loop = argc > 1 ? KKGB(args, 1) : true;
    // A false return means that the animation did not mix in, so the frame starts over. The result
    // is 1 either way, and 0 means that there was no skeleton state.
    if (!s->SetAnimation(KKGS(args, 0), loop, AsInstance(self))) RestartAt0(self, s);
    Result_SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkeletonAnimationSetExt)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    const int track = KKGI32(args, 1);
    const bool loop = argc > 2 ? KKGB(args, 2) : true;
    // The animation is set first whatever the track is. Just track 0 restarts the instance, so
    // starting an animation on track 1 does not disturb the image index.
    if (!s->SetAnimationOnTrack(KKGS(args, 0), track, loop, AsInstance(self)) && track == 0) RestartAt0(self, s);
    Result_SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkeletonAnimationGet)
{
    CSkeletonInstance* s = Self(self);
    // Without an argument track 0 is meant. Without a skeleton state the result is an empty
    // string, so it remains a string in both cases.
    SetText(result, s ? s->GetTrackAnimationName(argc > 0 ? KKGI32(args, 0) : 0) : std::string());
}

SKELETON_BUILTIN(F_SkeletonAnimationMix)
{
    Result_SetReal(result, -1);
    if (CSkeletonInstance* s = Self(self)) {
        s->SetMix(KKGS(args, 0), KKGS(args, 1), KKGF(args, 2));
        Result_SetReal(result, 1);
    }
}

SKELETON_BUILTIN(F_SkeletonAnimationClear)
{
    Result_SetReal(result, 0);
    // The result is 0 whether or not there was a state to clear, so it says nothing about success.
    if (CSkeletonInstance* s = Self(self)) s->ClearTrack(KKGI32(args, 0));
}

SKELETON_BUILTIN(F_SkeletonAnimationGetFrame)
{
    Result_SetReal(result, -1);
    if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, s->GetTrackFrame(KKGI32(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonAnimationSetFrame)
{
    Result_SetReal(result, 0);
    if (CSkeletonInstance* s = Self(self)) s->SetTrackFrame(KKGI32(args, 0), KKGF(args, 1));
}

SKELETON_BUILTIN(F_SkeletonAnimationGetPosition)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    const int track = KKGI32(args, 0);
    // Length and frame are both cut to whole frames before dividing: frame 15.8 of 30 gives 15 /
    // 30 = 0.5.
    const int frames = int(s->GetAnimationLengthFrames(nullptr, track));
    const int frame = int(s->GetTrackFrame(track));
    // A length of zero would divide by zero, so it leaves the result at -1. The clamp holds a
    // frame beyond the length at 1.
    if (frames != 0) Result_SetReal(result, std::clamp(double(frame) / double(frames), 0.0, 1.0));
}

SKELETON_BUILTIN(F_SkeletonAnimationSetPosition)
{
    Result_SetReal(result, 0);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    const int track = KKGI32(args, 0);
    double value = KKGR(args, 1);
    // Wraps the position into one pass of the animation: 1.25 becomes 0.25, -0.25 becomes 0.75,
    // and exactly 1 becomes 0, the start and not the end.
    value -= std::trunc(value);
    if (value < 0) value += 1;
    const int frames = int(s->GetAnimationLengthFrames(nullptr, track));
    // Has to come before the clamp: with no frames its upper bound would be -1, below the lower
    // bound, which std::clamp does not allow.
    if (frames == 0) return;
    // With 30 frames, 0.75 gives 22.5 and so frame 22. The upper bound matters for a tiny negative
    // position, where adding 1 can round to exactly 1 and give frame 30 instead of 29.
    const int frame = std::clamp(int(std::trunc(double(frames) * value)), 0, frames - 1);
    s->SetTrackFrame(track, float(frame));
}

SKELETON_BUILTIN(F_SkeletonAnimationIsLooping)
{
    CSkeletonInstance* s = Self(self);
    // The state is tested first, so without one the answer is false and the argument is not read.
    Result_SetBool(result, s && s->IsTrackLooping(KKGI32(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonAnimationIsFinished)
{
    CSkeletonInstance* s = Self(self);
    Result_SetBool(result, s && s->IsTrackFinished(KKGI32(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonAnimationGetDuration)
{
    Result_SetReal(result, 0);
    if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, s->GetAnimationDuration(KKGS(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonAnimationGetFrames)
{
    Result_SetReal(result, 0);
    if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, s->GetAnimationFrames(KKGS(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonAnimationGetEventFrames)
{
    CSkeletonInstance* s = Self(self);
    const std::vector<float> frames = s ? s->GetEventFrames(KKGS(args, 0), KKGS(args, 1)) : std::vector<float>();
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    // A lone -1 marks that there are no frames, either because no event matched or because there
    // is no skeleton state. Scripts therefore get at least one element.
    if (frames.empty()) a->Append(RValue(-1.0));
    for (float f : frames) a->Append(RValue(double(f)));
    SetArray(result, a);
}

// ---- Skins and attachments ------------------------------------------------------------------------
SKELETON_BUILTIN(F_SkeletonSkinSet)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    // The cast below is valid just because the object's kind has been checked, and the null test
    // must come before that kind is read. Other arguments are taken as a skin name.
    if (RValue_GetKind(&args[0]) == RVK_OBJECT && args[0].obj && args[0].obj->m_objectKind == OBJECT_KIND_SKELETON_SKIN) {
        s->SetCustomSkin(static_cast<CSkeletonSkin*>(args[0].obj));
        return;
    }
    s->SetSkin(KKGS(args, 0));
    Result_SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkeletonSkinGet)
{
    CSkeletonInstance* s = Self(self);
    SetText(result, s ? s->GetSkinName() : std::string());
}

SKELETON_BUILTIN(F_SkeletonSkinCreate)
{
    const char* name = KKGS(args, 0);
    // The message counts arguments from 1, so args[1] is called argument 2, while the array
    // element further down is numbered from 0.
    if (RValue_GetKind(&args[1]) != RVK_ARRAY || !args[1].arr)
        return RaiseRuntimeError("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                                 RValue_KindName(&args[1]));
    RefDynamicArrayOfRValue* a = args[1].arr;
    // The names are checked and copied before the skeleton state is looked for, so a wrong element
    // raises its error even on an instance without a skeleton. One bad element stops the call
    // before a skin is made.
    std::vector<std::string> skins;
    for (int i = 0; i < a->Length(); ++i) {
        RValue* e = a->ElementAt(i);
        if (RValue_GetKind(e) != RVK_STRING)
            return RaiseRuntimeError("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String",
                                     i, RValue_KindName(e));
        // Constructing a std::string from a null pointer is undefined, so a null string is entered
        // as an empty name.
        skins.emplace_back(e->AsString() ? e->AsString() : "");
    }
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    CSkeletonSkin* skin = s->CreateSkin(name, skins);
    // As in SetArray, the old value is released before the fields are overwritten with the new
    // object.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_OBJECT;
    result.obj = skin;
}

SKELETON_BUILTIN(F_SkeletonAttachmentSet)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    std::string name;
    bool named = true;
    // The second argument can be an attachment name or a sprite index. A string is used as it is,
    // while a sprite is turned into an attachment that bears the sprite's name.
    if (RValue_GetKind(&args[1]) == RVK_STRING) {
        name = KKGS(args, 1);
    } else if (CSprite* sprite = Sprite_GetByIndex(KKGI32(args, 1))) {
        name = sprite->name ? sprite->name : "";
        // The attachment for a sprite is made on first use and found by name afterwards, so
        // setting the same sprite twice creates it once. It uses subimage 0 and the sprite's
        // origin, with scale 1 and no rotation.
        if (!s->FindAttachment(nullptr, name.c_str(), true))
            s->CreateAttachmentFromSprite(name.c_str(), sprite, 0, float(sprite->xOrigin), float(sprite->yOrigin), 1, 1, 0,
                                          0xFFFFFFFFu, 1, false);
    } else {
        // Neither a string nor an existing sprite, such as index -1. SetAttachment then gets a
        // null pointer, which is distinct from an empty name.
        named = false;
    }
    s->SetAttachment(KKGS(args, 0), named ? name.c_str() : nullptr, false);
    Result_SetReal(result, 1);
}

SKELETON_BUILTIN(F_SkeletonAttachmentGet)
{
    CSkeletonInstance* s = Self(self);
    SetText(result, s ? s->GetSlotAttachmentName(KKGS(args, 0)) : std::string());
}

// The last two flags are colour and replace, in that order; the four built-ins cover their four
// combinations.
SKELETON_BUILTIN(F_SkeletonAttachmentCreate) { CreateAttachment(result, self, args, false, false); }
SKELETON_BUILTIN(F_SkeletonAttachmentCreateColour) { CreateAttachment(result, self, args, true, false); }
SKELETON_BUILTIN(F_SkeletonAttachmentReplace) { CreateAttachment(result, self, args, false, true); }
SKELETON_BUILTIN(F_SkeletonAttachmentReplaceColour) { CreateAttachment(result, self, args, true, true); }

SKELETON_BUILTIN(F_SkeletonAttachmentDestroy)
{
    CSkeletonInstance* s = Self(self);
    // Without a skeleton state nothing is attempted or reported. The console line appears just
    // when the state exists but has no such custom attachment.
    if (s && !s->DestroyCustomAttachment(KKGS(args, 0)))
        g_ErrorConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n", KKGS(args, 0));
}

SKELETON_BUILTIN(F_SkeletonAttachmentExists)
{
    if (CSkeletonInstance* s = Self(self)) Result_SetBool(result, s->FindAttachment(nullptr, KKGS(args, 0), true) != nullptr);
}

// ---- Slots and bones ------------------------------------------------------------------------------
SKELETON_BUILTIN(F_SkeletonSlotColourSet)
{
    Result_SetReal(result, -1);
    if (CSkeletonInstance* s = Self(self)) {
        // The script gives colour and alpha in one call, but the state takes them through two
        // separate setters, both addressed by the slot name.
        s->SetSlotColour(KKGS(args, 0), uint32_t(KKGI32(args, 1)));
        s->SetSlotAlpha(KKGS(args, 0), KKGF(args, 2));
        Result_SetReal(result, 1);
    }
}

SKELETON_BUILTIN(F_SkeletonSlotColourGet)
{
    Result_SetReal(result, -1);
    // Going through uint32_t keeps a colour with its top bit set positive: 0xFF0000FF is returned
    // as 4278190335 and not as a negative number.
    if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, double(uint32_t(s->GetSlotColour(KKGS(args, 0)))));
}

SKELETON_BUILTIN(F_SkeletonSlotAlphaGet)
{
    Result_SetReal(result, -1);
    if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, s->GetSlotAlpha(KKGS(args, 0)));
}

SKELETON_BUILTIN(F_SkeletonSlotDataInstance)
{
    Result_SetReal(result, -1);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    // Looked up after the skeleton state, so an instance without a skeleton returns -1 before its
    // list index is examined.
    CDS_List* l = DsList_GetChecked(KKGI32(args, 0));
    if (!l) return;
    s->ListSlots(l);
    Result_SetReal(result, 1);
}

// Generates the four bone built-ins, which differ just in the method called. The result has three
// values: -1 without a skeleton state, 0 when the method fails and 1 when it succeeds.
#define KK_BONE_BUILTIN(name, op)                                                                        \
    SKELETON_BUILTIN(name)                                                                             \
    {                                                                                                    \
        Result_SetReal(result, -1);                                                                      \
        if (CSkeletonInstance* s = Self(self)) Result_SetReal(result, s->op(KKGS(args, 0), KKGI32(args, 1)) ? 1 : 0); \
    }
KK_BONE_BUILTIN(F_SkeletonBoneDataGet, GetBoneData)
KK_BONE_BUILTIN(F_SkeletonBoneDataSet, SetBoneData)
KK_BONE_BUILTIN(F_SkeletonBoneStateGet, GetBoneState)
KK_BONE_BUILTIN(F_SkeletonBoneStateSet, SetBoneState)
#undef KK_BONE_BUILTIN

SKELETON_BUILTIN(F_SkeletonCollisionDrawSet)
{
    Result_SetReal(result, -1);
    if (CSkeletonInstance* s = Self(self)) {
        // This is stored on the instance's own skeleton state, so it affects that instance and not
        // others with the same sprite.
        s->drawCollision = KKGB(args, 0) ? 1 : 0;
        Result_SetReal(result, 1);
    }
}

// ---- Bounds ---------------------------------------------------------------------------------------
SKELETON_BUILTIN(F_SkeletonGetMinmax)
{
    CSkeletonInstance* s = Self(self);
    SkelBox box;
    // Replaces whatever a failed GetMinMax may have left with a default box, so scripts get four
    // numbers in the order left, top, right, bottom in every case.
    if (!s || !s->GetMinMax(&box)) box = {};
    RValue_CreateArrayOfReals(&result, 4, double(box.left), double(box.top), double(box.right), double(box.bottom));
}

SKELETON_BUILTIN(F_SkeletonGetNumBounds)
{
    CSkeletonInstance* s = Self(self);
    Result_SetReal(result, s ? s->GetBoundsCount() : 0);
}

SKELETON_BUILTIN(F_SkeletonGetBounds)
{
    CSkeletonInstance* s = Self(self);
    std::string name;
    int count = 0;
    std::vector<float> points;
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    // The array is laid out as count, name, then the point values in one flat run. When there is
    // no state or no such polygon it is 0 and an empty string, so the first two elements can be
    // read without checking the length.
    if (s && s->GetBoundingBoxPolygon(KKGI32(args, 0), &name, &count, &points)) {
        a->Append(RValue(double(count)));
        AppendText(a, name.c_str());
        for (float p : points) a->Append(RValue(double(p)));
    } else {
        a->Append(RValue(0.0));
        AppendText(a, "");
    }
    SetArray(result, a);
}

SKELETON_BUILTIN(F_SkeletonFindSlot)
{
    // i is used below without a test of its own. This relies on Self giving no state when self is
    // not an instance.
    CInstance* i = AsInstance(self);
    CSkeletonInstance* s = Self(self);
    if (!s) return;
    const int list = KKGI32(args, 2);
    // Called just for its check; the search below takes the list by index and not by pointer.
    if (!DsList_GetChecked(list)) return;
    CSkeletonSprite* sprite = SpriteOf(i->sprite_index);
    if (!sprite) return;
    const float length = s->GetAnimationLengthFrames(Sprite_GetByIndex(i->sprite_index), 0);
    // Brings the image index into one pass of the animation: with a length of 30, index 65 becomes
    // frame 5. A length of 0 cannot be wrapped by, so the index is used as it stands.
    const float frame = length > 0 ? float(Math_FModPositive(i->ImageIndex(), length)) : i->ImageIndex();
    sprite->FindSlotsAtPoint(i, frame, i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, KKGF(args, 0),
                             KKGF(args, 1), list);
}

// ---- Lists of a skeleton sprite -------------------------------------------------------------------
SKELETON_BUILTIN(F_SkeletonAnimationList)
{
    // The false means that the result stays -1 even after the list has been filled, so a script
    // has to look at the list itself.
    SpriteList(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations, false);
}
SKELETON_BUILTIN(F_SkeletonSkinList)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSkins, false);
}
SKELETON_BUILTIN(F_SkeletonBoneList)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListBones, false);
}
SKELETON_BUILTIN(F_SkeletonSlotList)
{
    SpriteList(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSlots, false);
}
SKELETON_BUILTIN(F_SkeletonSlotData)
{
    // The one caller that passes true, so here a filled list gives 1.
    SpriteList(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSprite::ListSlotData, true);
}

// ---- Drawing --------------------------------------------------------------------------------------
SKELETON_BUILTIN(F_DrawSkeleton)
{
    Result_SetReal(result, -1);
    const int index = KKGI32(args, 0);
    CSkeletonSprite* s = SpriteOf(index);
    if (!s) return;
    CInstance* i = AsInstance(self);
    // The instance is handed on just when the sprite being drawn is its current one. Drawing
    // another skeleton sprite passes null, so this instance is not tied to a skeleton that is not
    // its own.
    CInstance* own = i && i->sprite_index == index ? i : nullptr;
    s->DrawAnimation(KKGS(args, 1), KKGS(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6),
                     KKGF(args, 7), KKGF(args, 8), uint32_t(KKGI32(args, 9)), KKGF(args, 10), own);
}

SKELETON_BUILTIN(F_DrawSkeletonTime)
{
    Result_SetReal(result, -1);
    // Takes the same eleven arguments as F_DrawSkeleton but passes no instance. An index that is
    // not a skeleton sprite draws nothing.
    if (CSkeletonSprite* s = SpriteOf(KKGI32(args, 0)))
        s->DrawTime(KKGS(args, 1), KKGS(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6), KKGF(args, 7),
                    KKGF(args, 8), uint32_t(KKGI32(args, 9)), KKGF(args, 10));
}

SKELETON_BUILTIN(F_DrawSkeletonCollision)
{
    Result_SetReal(result, -1);
    const int index = KKGI32(args, 0);
    if (CSkeletonSprite* s = SpriteOf(index))
        s->DrawCollision(KKGS(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6),
                         KKGF(args, 7), Sprite_GetByIndex(index));
}

SKELETON_BUILTIN(F_DrawSkeletonInstance)
{
    Result_SetReal(result, -1);
    const int id = KKGI32(args, 0);
    // Negative ids are not looked up at all, so they end in the console line below.
    CInstance* target = id >= 0 ? Instance_FindById(id) : nullptr;
    if (!target) return g_ErrorConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    // The state belongs to the target instance and not to the caller, so an instance can draw
    // another one's skeleton.
    CSkeletonInstance* state = Skeleton_GetInstanceAnimation(target);
    if (!state) return g_ErrorConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    if (CSkeletonSprite* s = SpriteOf(target->sprite_index))
        s->DrawInstanceSkeleton(state, KKGS(args, 1), KKGS(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5),
                                KKGF(args, 6), KKGF(args, 7), KKGF(args, 8), uint32_t(KKGI32(args, 9)), KKGF(args, 10));
}

SKELETON_BUILTIN(F_DrawEnableSkeletonBlendmodes)
{
    // A single global flag: it holds for skeleton drawing in general until it is set again, not
    // just for the calling instance.
    g_SkeletonBlendModes = KKGB(args, 0);
    Result_SetReal(result, -1);
}

SKELETON_BUILTIN(F_DrawGetEnableSkeletonBlendmodes) { Result_SetReal(result, g_SkeletonBlendModes ? 1 : 0); }
