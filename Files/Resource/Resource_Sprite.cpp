// Sprite and texture-group built-ins of the resource group. Argument 0 is the sprite index (or a
// texture group name); a getter of a missing sprite gives -1 (sprite_exists 0, sprite_get_name
// "<undefined>"), a setter of one does nothing. Changes that move a sprite's box mark every
// instance of the current room showing the sprite, active or deactivated, for a new bounding box.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Common signature of the sprite built-ins, needed for their addresses to fit the table below. The
// instance pointers are unnamed, so a body cannot depend on who calls it.
#define SPRITE_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

// Null for a missing sprite, so each user tests the pointer before reading through it.
CSprite* SpriteArg(RValue* args) { return Sprite_GetByIndex(KKGI32(args, 0)); }

// Runs the attribute function only on a sprite that was found and converts what it returns to a
// script number. A true value of -1, such as an origin of -1, looks the same as a missing sprite;
// sprite_exists tells them apart.
template <typename F>
void GetSprite(RValue& result, RValue* args, F attribute)
{
    const CSprite* s = SpriteArg(args);
    Result_SetReal(result, s ? double(attribute(s)) : -1.0);
}

// Takes the index and not the pointer, and is called once the sprite's own fields are final, so
// the instances are marked after the change and not before it.
void RefreshInstanceBBoxes(int32_t index) { Sprite_RefreshInstanceBBoxes(index); }

// Stores the pointer itself and makes no copy, so a script that edits the returned object edits
// the one the sprite holds. What the result referred to before is released first, since the fields
// are then overwritten by hand.
void SetResultObject(RValue& result, KKObjectBase* object)
{
    RValue_FreeIfRef(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = RVK_OBJECT;
}

// ---- Queries --------------------------------------------------------------------------------------
SPRITE_BUILTIN(F_SpriteExists) { Result_SetReal(result, Sprite_Exists(KKGI32(args, 0)) ? 1 : 0); }
SPRITE_BUILTIN(F_SpriteGetName)
{
    RValue_SetString(&result, Sprite_GetName(KKGI32(args, 0)));
}
// Reads frameCount and not bitmapCount: the two are separate, and a sprite can have frames while
// its bitmaps pointer is null.
SPRITE_BUILTIN(F_SpriteGetNumber) { GetSprite(result, args, [](const CSprite* s) { return s->frameCount; }); }
SPRITE_BUILTIN(F_SpriteGetWidth) { GetSprite(result, args, [](const CSprite* s) { return s->width; }); }
SPRITE_BUILTIN(F_SpriteGetHeight) { GetSprite(result, args, [](const CSprite* s) { return s->height; }); }
SPRITE_BUILTIN(F_SpriteGetXOffset) { GetSprite(result, args, [](const CSprite* s) { return s->xOrigin; }); }
SPRITE_BUILTIN(F_SpriteGetYOffset) { GetSprite(result, args, [](const CSprite* s) { return s->yOrigin; }); }
SPRITE_BUILTIN(F_SpriteGetBBoxMode) { GetSprite(result, args, [](const CSprite* s) { return s->bboxMode; }); }
SPRITE_BUILTIN(F_SpriteGetBBoxLeft) { GetSprite(result, args, [](const CSprite* s) { return s->bboxLeft; }); }
SPRITE_BUILTIN(F_SpriteGetBBoxRight) { GetSprite(result, args, [](const CSprite* s) { return s->bboxRight; }); }
SPRITE_BUILTIN(F_SpriteGetBBoxTop) { GetSprite(result, args, [](const CSprite* s) { return s->bboxTop; }); }
SPRITE_BUILTIN(F_SpriteGetBBoxBottom) { GetSprite(result, args, [](const CSprite* s) { return s->bboxBottom; }); }

// Like GetSprite, but a missing sprite also leaves a line in the console. The index is read
// separately because the message needs it when there is no sprite to take it from.
template <typename F>
void GetSpeed(RValue& result, RValue* args, F attribute)
{
    const int32_t index = KKGI32(args, 0);
    const CSprite* s = Sprite_GetByIndex(index);
    if (!s) {
        g_ErrorConsole.Output("Sprite id %d not found\n", index);
        Result_SetReal(result, -1);
        return;
    }
    Result_SetReal(result, double(attribute(s)));
}
// A sprite driven by a sequence plays at the sequence's speed.
SPRITE_BUILTIN(F_SpriteGetSpeed)
{
    GetSpeed(result, args, [](const CSprite* s) { return s->sequence ? s->sequence->playbackSpeed : s->playbackSpeed; });
}
// Makes the same choice between sequence and sprite as the speed getter. Speed and type have to
// come from the same place, as a speed means little with the other one's type.
SPRITE_BUILTIN(F_SpriteGetSpeedType)
{
    GetSpeed(result, args,
             [](const CSprite* s) { return s->sequence ? s->sequence->playbackSpeedType : s->playbackSpeedType; });
}

SPRITE_BUILTIN(F_SpriteGetNineslice)
{
    if (argc != 1) {
        Result_SetReal(result, -1);
        return RaiseRuntimeError("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    }
    const int32_t index = KKGI32(args, 0);
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) {
        g_ErrorConsole.Output("Sprite id %d not found\n", index);
        Result_SetReal(result, -1);
        return;
    }
    // The first request creates the nine-slice data and attaches it to the sprite before it is
    // returned. This getter therefore changes the sprite: afterwards the sprite has nine-slice
    // data, later calls find it there, and a script's edits reach it.
    if (!s->nineSlice) Sprite_SetNineSlice(s, new CNineSliceData());
    SetResultObject(result, s->nineSlice);
}

// ---- Changes --------------------------------------------------------------------------------------
SPRITE_BUILTIN(F_SpriteSetOffset)
{
    const int32_t index = KKGI32(args, 0);
    if (CSprite* s = Sprite_GetByIndex(index)) {
        s->xOrigin = KKGI32(args, 1);
        s->yOrigin = KKGI32(args, 2);
        // Follows the new origin, as the radius is to be worked out from the values just stored.
        s->ComputeBoundingRadius();
        // The nine-slice geometry worked out earlier is marked as outdated; a sprite without
        // nine-slice data has none to mark.
        if (s->nineSlice) s->nineSlice->geometry.dirty = 1;
        RefreshInstanceBBoxes(index);
    }
}

SPRITE_BUILTIN(F_SpriteSetBBoxMode)
{
    const int32_t index = KKGI32(args, 0);
    if (CSprite* s = Sprite_GetByIndex(index)) {
        const int32_t mode = KKGI32(args, 1);
        // Accepts modes 0, 1 and 2. Another number leaves the sprite as it was, and the mode
        // already in force skips the recomputation. The instances are refreshed in both cases.
        if (mode >= 0 && mode <= 2 && mode != s->bboxMode) {
            // Stored before ComputeBoundingBox runs, so that the box is computed under the new
            // mode.
            s->bboxMode = mode;
            s->ComputeBoundingBox();
        }
        RefreshInstanceBBoxes(index);
    }
}

SPRITE_BUILTIN(F_SpriteSetBBox)
{
    const int32_t index = KKGI32(args, 0);
    if (CSprite* s = Sprite_GetByIndex(index)) {
        // The box is written only in mode 2, so a script has to choose that mode first; in modes 0
        // and 1 the four numbers are ignored. Note the argument order left, top, right, bottom.
        if (s->bboxMode == 2) {
            s->bboxLeft = KKGF(args, 1);
            s->bboxTop = KKGF(args, 2);
            s->bboxRight = KKGF(args, 3);
            s->bboxBottom = KKGF(args, 4);
        }
        RefreshInstanceBBoxes(index);
    }
}

SPRITE_BUILTIN(F_SpriteCollisionMask)
{
    CSprite* s = SpriteArg(args);
    // A missing sprite or one without frames is passed over quietly, before the type is examined,
    // so such a vector sprite raises no error.
    if (!s || s->frameCount <= 0) return;
    if (s->type != SPRITE_BITMAP) return RaiseRuntimeError("sprite_collision_mask: not supported for vector sprites");
    const int kind = KKGI32(args, 7);
    // Kind 1 alone clears the precise flag; other values, including unknown ones, set it.
    s->precise = kind != 1;
    // The last argument is moved into the top byte, where a 32-bit pixel has its alpha: 128
    // becomes 0x80000000. Only its low 8 bits survive, so 256 becomes 0. The cast to unsigned
    // comes before the shift to keep the top bit out of the sign.
    s->SetCollisionMask(KKGR(args, 1) > 0, KKGI32(args, 2), {KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6)},
                        kind, uint32_t(KKGI32(args, 8)) << 24);
    // Comes last, when the new mask and box are in place.
    RefreshInstanceBBoxes(KKGI32(args, 0));
}

SPRITE_BUILTIN(F_SpriteSetAlphaFromSprite)
{
    CSprite* s = SpriteArg(args);
    const CSprite* src = Sprite_GetByIndex(KKGI32(args, 1));
    // Missing sprites are ignored without a message, unlike the refused types below. The
    // destination's type is tested first, so with two vector sprites its message is the one shown.
    if (!s || !src) return;
    if (s->type == SPRITE_VECTOR)
        return RaiseRuntimeError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (src->type == SPRITE_VECTOR)
        return RaiseRuntimeError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
    if (src->frameCount <= 0) return;
    // Alpha is copied between bitmaps in memory, so both sprites must have them; textures alone
    // are not enough.
    if (!s->bitmaps) return RaiseRuntimeError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    if (!src->bitmaps) return RaiseRuntimeError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    // The source bitmaps are reused in turn when there are fewer of them: with 5 destination
    // bitmaps and 2 source bitmaps, the sources are 0, 1, 0, 1, 0. Empty destination slots are
    // skipped.
    for (int i = 0; i < s->bitmapCount; ++i)
        if (s->bitmaps[i]) s->bitmaps[i]->SetAlphaFrom(src->bitmaps[i % src->bitmapCount]);
    // Only the bitmaps have changed so far. The textures are built again first and the page
    // entries after them, the same order as in sprite_merge; without this step the change would
    // stay out of what is drawn.
    s->CreateTextures();
    s->CreatePageEntries();
}

SPRITE_BUILTIN(F_SpriteSetSpeed)
{
    const int32_t index = KKGI32(args, 0);
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) return g_ErrorConsole.Output("Sprite id %d not found\n", index);
    // Speed and type are written to the sprite and, if it has one, to its sequence. The getters
    // prefer the sequence's values, so writing the sprite's alone would have no visible effect
    // there.
    s->playbackSpeed = KKGF(args, 1);
    s->playbackSpeedType = KKGI32(args, 2);
    if (s->sequence) {
        s->sequence->playbackSpeed = s->playbackSpeed;
        s->sequence->playbackSpeedType = s->playbackSpeedType;
    }
}

SPRITE_BUILTIN(F_SpriteSetNineslice)
{
    if (argc != 2) {
        Result_SetReal(result, -1);
        return RaiseRuntimeError("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    }
    const int32_t index = KKGI32(args, 0);
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) return g_ErrorConsole.Output("Sprite id %d not found\n", index);
    // Worked out first so that the number test below is not tried on an object.
    const bool isObject = RValue_GetKind(&args[1]) == RVK_OBJECT && args[1].obj;
    // The number -1 detaches the nine-slice data from the sprite.
    if (!isObject && RValue_ToInt32(&args[1]) == -1) return Sprite_SetNineSlice(s, nullptr);
    // The object kind is checked before the static_cast, which does no check of its own. Objects
    // of other kinds, and numbers other than -1, fall through to the console line and leave the
    // sprite unchanged.
    if (isObject && args[1].obj->m_objectKind == OBJECT_KIND_NINESLICE)
        return Sprite_SetNineSlice(s, static_cast<CNineSliceData*>(args[1].obj));
    g_ErrorConsole.Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// Answers 0 without reading an argument, which is why rows with different argument counts can
// share it.
SPRITE_BUILTIN(F_StubReturnZero) { Result_SetReal(result, 0); }

// ---- Creation, copying, deletion ---------------------------------------------------------------------
SPRITE_BUILTIN(F_SpriteAdd)
{
    // As elsewhere in these built-ins, the switches are read as reals and are on when above 0: 0.3
    // counts as on, 0 and -1 as off.
    const char* path = KKGS(args, 0);
    Result_SetReal(result, Sprite_Add(path, KKGI32(args, 1), false, KKGR(args, 2) > 0, KKGR(args, 3) > 0, KKGI32(args, 4),
                                      KKGI32(args, 5)));
}

// The region of a surface as a bitmap; null when the surface cannot be read.
std::unique_ptr<IBitmap> SurfaceRegion(RValue* args, int first)
{
    // Reads five arguments in a row from first, the surface and then its region. It starts at 0
    // for a new sprite and at 1 when argument 0 is the sprite to extend. The unique_ptr owns the
    // bitmap, so it is freed on each way out of the caller.
    return std::unique_ptr<IBitmap>(Surface_GetBitmap(KKGI32(args, first), KKGI32(args, first + 1), KKGI32(args, first + 2),
                                                      KKGI32(args, first + 3), KKGI32(args, first + 4)));
}

// The new sprite's index is the result even when the surface could not be read (it stays empty).
SPRITE_BUILTIN(F_SpriteCreateFromSurface)
{
    // The empty sprite is added and its index stored before the surface is read.
    const int32_t index = Sprite_AddEmpty();
    Result_SetReal(result, index);
    std::unique_ptr<IBitmap> region = SurfaceRegion(args, 0);
    if (!region) return;
    // The region takes arguments 0 to 4, so the switches start at 5. The last parameter below is
    // the opposite of removeBack, so exactly one of the two is on.
    const bool removeBack = KKGR(args, 5) > 0;
    // The region is only lent to the sprite for this call; the unique_ptr here still frees it.
    Sprite_GetByIndex(index)->CreateFromBitmap(region.get(), true, removeBack, KKGR(args, 6) > 0, KKGI32(args, 7),
                                               KKGI32(args, 8), !removeBack);
}

SPRITE_BUILTIN(F_SpriteAddFromSurface)
{
    CSprite* s = SpriteArg(args);
    if (!s) return;
    if (s->type != SPRITE_BITMAP) return RaiseRuntimeError("sprite_add_from_surface: not supported with vector sprites");
    // A frame is added to the bitmaps the sprite already holds, so a sprite without them is
    // refused before the surface is read.
    if (!s->bitmaps) return RaiseRuntimeError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    std::unique_ptr<IBitmap> region = SurfaceRegion(args, 1);
    if (!region) return;
    // With the sprite in argument 0 and the region in 1 to 5, the switches are one place later
    // than in sprite_create_from_surface.
    const bool removeBack = KKGR(args, 6) > 0;
    s->AddBitmapFrame(region.get(), removeBack, KKGR(args, 7) > 0, !removeBack);
    RefreshInstanceBBoxes(s->index);
}

SPRITE_BUILTIN(F_SpriteReplace)
{
    const int32_t index = KKGI32(args, 0);
    // Three outcomes: -1 for a missing sprite, 0 when the replacement failed, 1 when it worked.
    // The existence test comes first so that the first two can be told apart.
    if (!Sprite_Exists(index)) return Result_SetReal(result, -1);
    const bool ok = Sprite_Replace(index, KKGS(args, 1), KKGI32(args, 2), true, KKGR(args, 3) > 0, KKGR(args, 4) > 0,
                                   KKGI32(args, 5), KKGI32(args, 6));
    // Done whether or not the replacement succeeded, before the outcome is reported.
    RefreshInstanceBBoxes(index);
    Result_SetReal(result, ok ? 1 : 0);
}

SPRITE_BUILTIN(F_SpriteDelete)
{
    const int32_t index = KKGI32(args, 0);
    // Same three outcomes as sprite_replace: -1 missing, 0 not deleted, 1 deleted.
    if (!Sprite_Exists(index)) return Result_SetReal(result, -1);
    Result_SetReal(result, Sprite_Delete(index) ? 1 : 0);
}

SPRITE_BUILTIN(F_SpriteDuplicate)
{
    const CSprite* s = SpriteArg(args);
    if (!s) return Result_SetReal(result, -1);
    // Vector and skeleton sprites are turned away before Sprite_Duplicate is reached. For the
    // other sprites the result is whatever index it returns.
    if (s->type == SPRITE_VECTOR) return RaiseRuntimeError("sprite_duplicate: not supported for vector sprites");
    if (s->type == SPRITE_SKELETON) return RaiseRuntimeError("sprite_duplicate: not supported for skeleton based sprites");
    Result_SetReal(result, Sprite_Duplicate(KKGI32(args, 0)));
}

// Both built-ins refuse, in this order: a vector destination, a vector source, a skeleton
// destination, a skeleton source.
bool RefusedPair(const char* builtin, const CSprite* to, const CSprite* from)
{
    // Raising an error gives no value, so the comma adds the true that tells the caller to stop.
    // Both pointers must be non-null; the callers test that first.
    if (to->type == SPRITE_VECTOR)
        return RaiseRuntimeError("%s: not supported for vector sprites - destination sprite is a vector sprite", builtin), true;
    if (from->type == SPRITE_VECTOR)
        return RaiseRuntimeError("%s: not supported for vector sprites - source sprite is a vector sprite", builtin), true;
    if (to->type == SPRITE_SKELETON)
        return RaiseRuntimeError("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", builtin), true;
    if (from->type == SPRITE_SKELETON)
        return RaiseRuntimeError("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", builtin), true;
    return false;
}

SPRITE_BUILTIN(F_SpriteAssign)
{
    const int32_t to = KKGI32(args, 0), from = KKGI32(args, 1);
    // The pointers serve the checks only; the copying itself goes by index, with the destination
    // first.
    const CSprite *d = Sprite_GetByIndex(to), *s = Sprite_GetByIndex(from);
    if (!d || !s) return RaiseRuntimeError("Cannot assign to or from non-existing sprite");
    if (RefusedPair("sprite_assign", d, s)) return;
    if (!Sprite_Assign(to, from)) RaiseRuntimeError("Error assigning a sprite.");
}

// Appends copies of the source's frames to the destination, scaled to its size. With 3 destination
// bitmaps and 2 source frames, slots 0 to 2 keep the old bitmaps, slots 3 and 4 get the copies,
// and both counts become 5.
SPRITE_BUILTIN(F_SpriteMerge)
{
    CSprite *d = SpriteArg(args), *s = Sprite_GetByIndex(KKGI32(args, 1));
    if (!d || !s) return RaiseRuntimeError("Cannot merge to or from non-existing sprite");
    if (RefusedPair("sprite_merge", d, s)) return;
    // A destination without frames takes over the source's size, because the copies below are
    // resized to the destination's width and height.
    if (d->frameCount == 0) d->width = s->width, d->height = s->height;
    if (!d->bitmaps) return RaiseRuntimeError("sprite_merge() requires the destination sprite to have been duplicated");
    if (!s->bitmaps) return RaiseRuntimeError("sprite_merge() requires the source sprite to have been duplicated");
    auto** bitmaps = new CBitmap32*[size_t(d->bitmapCount + s->frameCount)];
    // Moves the pointers, not the pictures. The later delete[] therefore frees just the old array,
    // while the bitmaps live on in the new one.
    std::copy(d->bitmaps, d->bitmaps + d->bitmapCount, bitmaps);
    for (int i = 0; i < s->frameCount; ++i) {
        // A source frame without a bitmap becomes a 1 by 1 picture, so no new slot is null and the
        // frame numbers stay in step. The copies belong to the destination, leaving the source's
        // own bitmaps untouched.
        CBitmap32* copy = i < s->bitmapCount && s->bitmaps[i] ? new CBitmap32(*s->bitmaps[i]) : new CBitmap32(1, 1, 0);
        copy->Resize(d->width, d->height);
        bitmaps[d->bitmapCount + i] = copy;
    }
    // Comes after the last read of the source's bitmaps. This matters when both arguments name the
    // same sprite, as the old array is then the source array too.
    delete[] d->bitmaps;
    d->bitmaps = bitmaps;
    // Raised only after the loop, which uses the old count as the offset of the first new slot.
    // The frame count then follows it, so both agree before anything is rebuilt.
    d->bitmapCount += s->frameCount;
    d->frameCount = d->bitmapCount;
    // What depends on the bitmaps is rebuilt from the joined list: textures and their page
    // entries, then the bounding box, then the collision masks.
    d->CreateTextures();
    d->CreatePageEntries();
    d->ComputeBoundingBox();
    d->BuildMasksFromBitmaps();
}

SPRITE_BUILTIN(F_SpriteSave)
{
    const CSprite* s = SpriteArg(args);
    if (!s) return;
    if (s->type != SPRITE_BITMAP) return RaiseRuntimeError("sprite_save: not supported for vector sprites");
    // The frame number is wrapped by the sprite, yet it is still compared with bitmapCount below,
    // since a sprite may hold fewer bitmaps than frames.
    const int f = s->WrapFrame(KKGI32(args, 1));
    const CBitmap32* b = s->bitmaps && f < s->bitmapCount ? s->bitmaps[f] : nullptr;
    if (!b || !b->IsValid()) return g_ErrorConsole.Output("sprite_save() failed - no bitmap data available\n");
    // Written at the bitmap's own size, which need not be the sprite's width and height.
    write_png_file(KKGS(args, 2), b->Pixels(), b->GetWidth(), b->GetHeight());
}

SPRITE_BUILTIN(F_SpriteSaveStrip)
{
    const CSprite* s = SpriteArg(args);
    // The path is read only when there is a sprite. A missing sprite or a null path ends the call
    // without a message.
    const char* path = s ? KKGS(args, 1) : nullptr;
    if (!s || !path) return;
    if (s->type != SPRITE_BITMAP) return RaiseRuntimeError("sprite_save_strip: not supported for vector sprites");
    if (s->frameCount <= 0) return;
    const int w = s->width, h = s->height, n = s->frameCount;
    // One picture with the frames side by side, w * n wide and h high. Pixels that no frame covers
    // keep the fill value. The sizes are widened before multiplying so that the product is not
    // computed in int.
    std::vector<uint32_t> strip(size_t(w) * size_t(n) * size_t(h), 0xFF000000u);
    for (int f = 0; f < n; ++f) {
        const CBitmap32* b = s->bitmaps && f < s->bitmapCount ? s->bitmaps[f] : nullptr;
        // One missing bitmap ends the call before anything is written, so no file with gaps is
        // produced.
        if (!b || !b->IsValid()) return g_ErrorConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
        // Copies row by row, clipped to the cell, so a larger bitmap cannot run into its
        // neighbour. A row starts at y * w * n + f * w: with w 16, n 3, frame 2 and row 1, that is
        // 48 + 32 = 80.
        for (int y = 0; y < std::min(h, b->GetHeight()); ++y)
            std::copy_n(b->Pixels() + size_t(y) * size_t(b->GetWidth()), std::min(w, b->GetWidth()),
                        strip.begin() + ptrdiff_t(size_t(y) * size_t(w) * size_t(n) + size_t(f) * size_t(w)));
    }
    write_png_file(path, strip.data(), w * n, h);
}

// The new object is attached to no sprite; sprite_set_nineslice does that.
SPRITE_BUILTIN(F_SpriteNinesliceCreate) { SetResultObject(result, new CNineSliceData()); }

// ---- Residency --------------------------------------------------------------------------------------
// Uploads (or releases) one texture entry's device copy; its texture group, -1 for none.
int ResideTexture(int32_t id, bool prefetch)
{
    TextureEntry* e = prefetch ? GR_Texture_Get(id) : GR_Texture_GetEntry(id);
    // Entries without a texture and borrowed ones are left alone, both when uploading and when
    // releasing.
    if (!e || !e->texture || e->borrowed) return -1;
    if (!prefetch) {
        // A release reports -1 as well, so callers do not update a group's status after it.
        GR_D3D_FlushTexture(e->texture);
        return -1;
    }
    GR_D3D_PrefetchTexture(e->texture);
    return e->group;
}

// A skeleton sprite's atlas pages, each uploaded (or released) on its own.
void ResideSkeleton(const char* builtin, int32_t index, const CSkeletonSprite& skeleton, bool prefetch)
{
    // The caller has made sure there is an atlas. A page without a valid texture gets its console
    // line and the remaining pages are still handled.
    for (const SkelAtlasPage* page : skeleton.atlas->pages) {
        const int32_t id = SkelPage_Texture(page);
        if (id < 0) {
            g_ErrorConsole.Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", builtin, index);
            continue;
        }
        const int group = ResideTexture(id, prefetch);
        // Updated page by page, because each page reports its own group.
        if (group >= 0) TextureGroup_UpdateStatus(group);
    }
}

// Uploads (or releases) a sprite's pages; false for a refused kind (after its line) and after a
// skeleton sprite, which ends a list.
bool Residency(const char* builtin, int32_t index, bool prefetch, bool* missing)
{
    // Written before the first return, so the caller's variable is set on each path.
    const CSprite* s = Sprite_GetByIndex(index);
    *missing = !s;
    // A missing sprite counts as success: it gets its console line, and a list goes on with the
    // next index.
    if (!s) return g_ErrorConsole.Output("%s: Sprite id %d not found\n", builtin, index), true;
    if (s->type == SPRITE_VECTOR)
        return g_ErrorConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", builtin, index), false;
    // Handled apart because its pictures are atlas pages and not frames. The false at the end is
    // deliberate even when the pages were handled, so the built-in gives -1 here.
    if (s->type == SPRITE_SKELETON) {
        const auto* skeleton = static_cast<const CSkeletonSprite*>(s->skeleton);
        if (!skeleton || !skeleton->atlas)
            return g_ErrorConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", builtin, index), false;
        ResideSkeleton(builtin, index, *skeleton, prefetch);
        return false;
    }
    // Remembers the group of the last frame that reported one and updates it once, after the last
    // upload, and not once per frame. Frames that give -1 do not overwrite it.
    int group = -1;
    for (int f = 0; f < s->frameCount; ++f)
        if (const int g = ResideTexture(s->GetTextureId(f), prefetch); g >= 0) group = g;
    if (prefetch && group >= 0) TextureGroup_UpdateStatus(group);
    return true;
}

void ResidencyOne(RValue& result, RValue* args, const char* builtin, bool prefetch)
{
    // Runs before the first texture is released; an upload does not need it.
    if (!prefetch) VertexBuilder_Flush();
    bool missing;
    const bool ok = Residency(builtin, KKGI32(args, 0), prefetch, &missing);
    // 0 for a bitmap sprite and also for a missing one, -1 for a vector or skeleton sprite.
    Result_SetReal(result, ok ? 0 : -1);
}

void ResidencyMulti(RValue& result, RValue* args, const char* builtin, bool prefetch)
{
    // Stays -1 unless the loop reaches its end. With a bitmap, a skeleton and another bitmap
    // sprite in the array, the first two are handled, the third is not reached and the result is
    // -1.
    Result_SetReal(result, -1);
    // The kind is checked before arr is read, since that member is meaningful only for an array.
    if (RValue_GetKind(&args[0]) != RVK_ARRAY) return g_ErrorConsole.Output("%s: parameter should be array of sprite indices\n", builtin);
    RefDynamicArrayOfRValue* a = args[0].arr;
    // An array of length 0 may have no item storage and is accepted: the loop does nothing and the
    // result is 0.
    if (!a || (a->Length() > 0 && !a->m_items)) return g_ErrorConsole.Output("%s: array parameter invalid\n", builtin);
    // Once for the whole list, ahead of the first release, and not once per sprite.
    if (!prefetch) VertexBuilder_Flush();
    for (int i = 0; i < a->Length(); ++i) {
        bool missing;
        if (!Residency(builtin, RValue_ToInt32(a->ElementAt(i)), prefetch, &missing)) return;
    }
    Result_SetReal(result, 0);
}

// The four built-ins differ only in the name shown in console lines and in the flag, true to
// upload and false to release.
SPRITE_BUILTIN(F_SpritePrefetch) { ResidencyOne(result, args, "sprite_prefetch", true); }
SPRITE_BUILTIN(F_SpritePrefetchMulti) { ResidencyMulti(result, args, "sprite_prefetch_multi", true); }
SPRITE_BUILTIN(F_SpriteFlush) { ResidencyOne(result, args, "sprite_flush", false); }
SPRITE_BUILTIN(F_SpriteFlushMulti) { ResidencyMulti(result, args, "sprite_flush_multi", false); }

// Most of these functions do not check argc themselves, so the count in a row must cover the
// highest argument they read: sprite_collision_mask reads args[8] and has 9.
const BuiltinRow kSpriteFamily[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1},
    {"sprite_get_nineslice", F_SpriteGetNineslice, 1},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_set_nineslice", F_SpriteSetNineslice, 2},
    {"sprite_set_cache_size", F_StubReturnZero, 2},
    {"sprite_set_cache_size_ext", F_StubReturnZero, 3},
    {"font_set_cache_size", F_StubReturnZero, 2},
    {"sprite_get_tpe", F_StubReturnZero, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_prefetch", F_SpritePrefetch, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1},
    {"sprite_flush", F_SpriteFlush, 1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1},
    {"sprite_nineslice_create", F_SpriteNinesliceCreate, 0},
};

}  // namespace

// Hands out the static table without copying it, so the caller must not free it. The count is
// taken from the array and needs no upkeep when rows are added.
const BuiltinRow* Resource_SpriteFamily(int* count)
{
    *count = int(std::size(kSpriteFamily));
    return kSpriteFamily;
}
