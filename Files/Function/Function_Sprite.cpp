// The sprite drawing, sprite information and texture information built-ins (design note in the
// header).
#include "Files/Function/Function_Sprite.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Image/Image_Decode.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <cmath>

// Puts script calls for drawing sprites, and for asking about sprites, tilesets and textures,
// through to the sprite, background and texture code. A drawing call resolves its subimage, checks
// the sprite and its kind, then passes the remaining arguments to a CSprite draw method; an
// information call writes an array, a texture value or a struct into result. RaiseRuntimeError may
// return when the error is only recorded, so the helpers also return null or true and their
// callers must stop on that. Shared state is g_InstanceBeingDrawn, set around some draws, the
// current room and g_TextureGlobalScale.
#define SPRITE_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, CInstance*, int, \
              [[maybe_unused]] RValue* args)

namespace {

const char kNoSprite[] = "Trying to draw non-existing sprite.";

// Self may be some other kind of script object, so the kind tag is read through the base type
// before any instance field is touched. Null and non-instances both give null.
CInstance* AsInstance(CInstance* self)
{
    return self && reinterpret_cast<KKObjectBase*>(self)->m_objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

float SelfImageIndex(CInstance* self)
{
    CInstance* i = AsInstance(self);
    // Without an instance the index is 0, so a subimage of -1 then means the first frame.
    return i ? i->GetImageIndex() : 0.0f;
}

// Rule A: a number within epsilon of -1 is self's image index, fraction included.
float SubimageA(CInstance* self, RValue* args, int at)
{
    const float s = KKGF(args, at);
    // The fraction survives: with an image index of 2.7, an argument of -1 yields 2.7. Numbers
    // outside the epsilon go through unchanged, negative ones included.
    return std::fabs(double(s) + 1.0) < g_CompareEpsilon ? SelfImageIndex(self) : s;
}

// Rule B: the integer -1 is self's image index rounded down.
int SubimageB(CInstance* self, RValue* args, int at)
{
    const int s = KKGI32(args, at);
    // Floor and a plain cast differ below zero: 2.7 gives 2 either way, but -0.5 gives -1 here,
    // where a cast would give 0. Only -1 is replaced; -2 is passed on as it is.
    return s == -1 ? int(std::floor(SelfImageIndex(self))) : s;
}

// Check E: the sprite must exist and have a record.
CSprite* SpriteE(int index)
{
    // An index that does not exist and an existing index without a record raise different
    // messages, but both give null, and the caller must then draw nothing.
    if (!Sprite_Exists(index)) {
        RaiseRuntimeError("%s", kNoSprite);
        return nullptr;
    }
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) RaiseRuntimeError("Unable to render sprite %d\n", index);
    return s;
}

// Checks V and K: the built-in's refusal of vector and skeleton sprites.
bool RefusedKind(const CSprite* s, const char* builtin, bool vector)
{
    if (vector && s->type == SPRITE_VECTOR) {
        RaiseRuntimeError("%s: not supported for vector sprites", builtin);
        return true;
    }
    if (s->type == SPRITE_SKELETON) {
        RaiseRuntimeError("%s: not supported for skeleton based sprites", builtin);
        return true;
    }
    return false;
}

// Check K': the skeleton refusal is raised, and drawing goes on when the error is only recorded.
void ReportSkeleton(const CSprite* s, const char* builtin)
{
    if (s->type == SPRITE_SKELETON) RaiseRuntimeError("%s: not supported for skeleton based sprites", builtin);
}

// Names the instance being drawn for the length of a scope. The destructor puts the earlier value
// back on every way out, exceptions included, so a draw nested in another does not lose the outer
// instance.
struct DrawnInstance {
    // This initialiser runs before the constructor body, so it captures the old value before the
    // body overwrites it.
    CInstance* saved = g_InstanceBeingDrawn;
    explicit DrawnInstance(CInstance* now) { g_InstanceBeingDrawn = now; }
    ~DrawnInstance() { g_InstanceBeingDrawn = saved; }
};

// Writes eight numbers: the left, top, right and bottom edges as fractions of the texture page,
// the targetX and targetY offsets in pixels, and the source size as a share of the bounding size.
// For sourceX 64 and targetWidth 32 on a page 256 wide, left is 0.25 and right is 96 / 256 =
// 0.375; sourceWidth 24 of boundingWidth 32 gives 0.75.
void SetUvs(RValue& result, const TPageEntry* e)
{
    const TextureEntry* t = e ? GR_Texture_Get(e->texturePage) : nullptr;
    // With no entry or no texture, or with a zero bounding size that would be a zero divisor
    // below, the answer is the whole texture: edges 0 to 1, no offset, full size.
    if (!t || e->boundingWidth == 0 || e->boundingHeight == 0) {
        RValue_CreateArrayOfReals(&result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    const float iw = 1.0f / float(t->width), ih = 1.0f / float(t->height);
    RValue_CreateArrayOfReals(&result, 8, double(float(e->sourceX) * iw), double(float(e->sourceY) * ih),
                              double(float(e->sourceX + e->targetWidth) * iw), double(float(e->sourceY + e->targetHeight) * ih),
                              double(e->targetX), double(e->targetY), double(e->sourceWidth) / double(e->boundingWidth),
                              double(e->sourceHeight) / double(e->boundingHeight));
}

// The value is either the address of a page entry or a plain number such as a texture id. An entry
// becomes a pointer value that the texture built-ins can resolve again; anything else becomes a
// real.
void SetTextureValue(RValue& result, intptr_t value)
{
    // Must come before the fields are overwritten, or a reference still held in result would be
    // lost.
    RValue_FreeIfRef(&result);
    if (GR_Texture_IsPageEntry(reinterpret_cast<const void*>(value))) {
        result.ptr = reinterpret_cast<void*>(value);
        result.flags = 0;
        result.kind = RVK_PTR;
    } else {
        Result_SetReal(result, double(value));
    }
}

// Subimage below 0 of the information built-ins: self's image index rounded down.
int InfoSubimage(CInstance* self, RValue* args)
{
    const int s = KKGI32(args, 1);
    // Any negative number counts here, not just -1 as in rule B: -5 with an image index of 3.9
    // gives 3.
    return s < 0 ? int(std::floor(SelfImageIndex(self))) : s;
}

}  // namespace

// ---- Drawing ------------------------------------------------------------------------------------
SPRITE_BUILTIN(F_DrawSelf)
{
    CInstance* i = AsInstance(self);
    // A self that is not an instance and an instance without a valid sprite end in the same error.
    CSprite* s = i ? Sprite_GetByIndex(i->sprite_index) : nullptr;
    if (!s) return RaiseRuntimeError("%s", kNoSprite);
    g_InstanceBeingDrawn = i;
    s->DrawExt(i->GetImageIndex(), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, i->image_blend, i->image_alpha);
    // Cleared to null, not put back to an earlier value as DrawnInstance does.
    g_InstanceBeingDrawn = nullptr;
}

SPRITE_BUILTIN(F_DrawSprite)
{
    // The subimage is read before the sprite index, and the position only once the sprite is known
    // to exist.
    const float subimg = SubimageA(self, args, 1);
    if (CSprite* s = SpriteE(KKGI32(args, 0))) s->DrawSimple(subimg, KKGF(args, 2), KKGF(args, 3));
}

SPRITE_BUILTIN(F_DrawSpriteExt)
{
    const float subimg = SubimageA(self, args, 1);
    CSprite* s = SpriteE(KKGI32(args, 0));
    if (!s) return;
    // Declared after the sprite check, so a refused call leaves the global alone. The old value
    // returns when the function ends, after DrawExt is done.
    DrawnInstance drawn(self);
    s->DrawExt(subimg, KKGF(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6), uint32_t(KKGI32(args, 7)),
               KKGF(args, 8));
}

SPRITE_BUILTIN(F_DrawSpriteGeneral)
{
    const int subimg = SubimageB(self, args, 1);
    const int index = KKGI32(args, 0);
    if (!Sprite_Exists(index)) return RaiseRuntimeError("%s", kNoSprite);
    CSprite* s = Sprite_GetByIndex(index);
    if (RefusedKind(s, "draw_sprite_general", true)) return;
    // Arguments 2 to 5 are the part of the sprite, 6 and 7 the position, 8 and 9 the scale, 10 the
    // angle, 11 to 14 the corner colours and 15 the alpha.
    s->DrawGeneral(subimg, KKGF(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6), KKGF(args, 7),
                   KKGF(args, 8), KKGF(args, 9), KKGF(args, 10), uint32_t(KKGI32(args, 11)), uint32_t(KKGI32(args, 12)),
                   uint32_t(KKGI32(args, 13)), uint32_t(KKGI32(args, 14)), KKGF(args, 15));
}

namespace {
// Serves both part built-ins. The plain form fills in scale 1, white, which leaves the colours
// untinted, and the current draw alpha; the ext form reads these from arguments 8 to 11.
void DrawPart(CInstance* self, RValue* args, const char* builtin, bool ext)
{
    const int subimg = SubimageB(self, args, 1);
    const int index = KKGI32(args, 0);
    if (!Sprite_Exists(index)) return RaiseRuntimeError("%s", kNoSprite);
    CSprite* s = Sprite_GetByIndex(index);
    if (RefusedKind(s, builtin, true)) return;
    const float l = KKGF(args, 2), t = KKGF(args, 3), w = KKGF(args, 4), h = KKGF(args, 5), x = KKGF(args, 6), y = KKGF(args, 7);
    if (ext) s->DrawPart(subimg, l, t, w, h, x, y, KKGF(args, 8), KKGF(args, 9), uint32_t(KKGI32(args, 10)), KKGF(args, 11));
    else s->DrawPart(subimg, l, t, w, h, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}

// Vector sprites are let through here, unlike in DrawPart, and a skeleton sprite is reported
// without leaving the function.
void DrawStretched(CInstance* self, RValue* args, const char* builtin, bool ext)
{
    const int subimg = SubimageB(self, args, 1);
    CSprite* s = SpriteE(KKGI32(args, 0));
    if (!s) return;
    ReportSkeleton(s, builtin);
    const float x = KKGF(args, 2), y = KKGF(args, 3), w = KKGF(args, 4), h = KKGF(args, 5);
    if (ext) s->DrawStretched(subimg, x, y, w, h, uint32_t(KKGI32(args, 6)), KKGF(args, 7));
    else s->DrawStretched(subimg, x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
}

void DrawTiled(CInstance* self, RValue* args, const char* builtin, bool ext)
{
    // Comes first because the room's size is read below. Without a room the call does nothing at
    // all, so not even a missing sprite is reported.
    if (!Run_CurrentRoom) return;
    const int subimg = SubimageB(self, args, 1);
    CSprite* s = SpriteE(KKGI32(args, 0));
    if (!s) return;
    ReportSkeleton(s, builtin);
    const float x = KKGF(args, 2), y = KKGF(args, 3);
    // The room's width and height, starting from 0, 0, are the area handed to the tiling, whatever
    // the sprite's position.
    const float roomW = float(Run_CurrentRoom->width), roomH = float(Run_CurrentRoom->height);
    if (ext)
        s->DrawTiled(subimg, x, y, KKGF(args, 4), KKGF(args, 5), true, true, 0, 0, roomW, roomH, uint32_t(KKGI32(args, 6)),
                     KKGF(args, 7));
    else s->DrawTiled(subimg, x, y, 1, 1, true, true, 0, 0, roomW, roomH, 0xFFFFFF, GR_Draw_GetAlpha());
}
}  // namespace

// In these six wrappers the text serves only to name the built-in in a refusal, and the flag says
// whether the extra scale, colour or alpha arguments are read.
SPRITE_BUILTIN(F_DrawSpritePart) { DrawPart(self, args, "draw_sprite_part", false); }
SPRITE_BUILTIN(F_DrawSpritePartExt) { DrawPart(self, args, "draw_sprite_part_ext", true); }
SPRITE_BUILTIN(F_DrawSpriteStretched) { DrawStretched(self, args, "draw_sprite_stretched", false); }
SPRITE_BUILTIN(F_DrawSpriteStretchedExt) { DrawStretched(self, args, "draw_sprite_stretched_ext", true); }
SPRITE_BUILTIN(F_DrawSpriteTiled) { DrawTiled(self, args, "draw_sprite_tiled", false); }
SPRITE_BUILTIN(F_DrawSpriteTiledExt) { DrawTiled(self, args, "draw_sprite_tiled_ext", true); }

SPRITE_BUILTIN(F_DrawSpritePos)
{
    // Passed on as read: -1 is not replaced by self's image index here.
    const int subimg = KKGI32(args, 1);
    // No separate existence check: a null record covers every missing sprite.
    CSprite* s = Sprite_GetByIndex(KKGI32(args, 0));
    if (!s) return RaiseRuntimeError("%s", kNoSprite);
    if (RefusedKind(s, "draw_sprite_pos", true)) return;
    s->DrawPos(subimg, KKGF(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5), KKGF(args, 6), KKGF(args, 7),
               KKGF(args, 8), KKGF(args, 9), 0xFFFFFFFFu, KKGF(args, 10));
}

// ---- Information ----------------------------------------------------------------------------------
SPRITE_BUILTIN(F_SpriteGetUvs)
{
    const int subimg = InfoSubimage(self, args);
    const CSprite* s = Sprite_GetByIndex(KKGI32(args, 0));
    if (!s) return RaiseRuntimeError("Trying to get texture from non-existing sprite.");
    // Only bitmap sprites pass, so skeleton sprites are turned away here too.
    if (s->type != SPRITE_BITMAP) return RaiseRuntimeError("sprite_get_uvs: not supported for vector sprites");
    SetUvs(result, s->GetPageEntry(subimg));
}

SPRITE_BUILTIN(F_SpriteGetTexture)
{
    const int subimg = InfoSubimage(self, args);
    const CSprite* s = Sprite_GetByIndex(KKGI32(args, 0));
    if (!s) return RaiseRuntimeError("Trying to get texture from non-existing sprite.");
    if (s->type == SPRITE_VECTOR) {
        // Set before the raise, so the script finds -1 even if control does not come back from it.
        Result_SetReal(result, -1);
        return RaiseRuntimeError("sprite_get_texture: not supported for vector sprites");
    }
    if (s->type == SPRITE_SKELETON) {
        Result_SetReal(result, -1);
        return RaiseRuntimeError("sprite_get_texture: not supported for skeleton based sprites");
    }
    SetTextureValue(result, s->GetTexture(subimg));
}

namespace {
// Null means the error has already been raised, so callers just skip their work.
const CBackground* TilesetArg(RValue* args)
{
    const CBackground* b = Background_Data(KKGI32(args, 0));
    if (!b) RaiseRuntimeError("Trying to get texture from non-existing background.");
    return b;
}
} // namespace

SPRITE_BUILTIN(F_TilesetGetUvs)
{
    if (const CBackground* b = TilesetArg(args)) SetUvs(result, b->GetTexture().entry);
}

SPRITE_BUILTIN(F_TilesetGetTexture)
{
    if (const CBackground* b = TilesetArg(args)) {
        const BackgroundTexture t = b->GetTexture();
        // A page entry is preferred over the bare id, since it also tells where on the page the
        // tileset lies.
        SetTextureValue(result, t.entry ? reinterpret_cast<intptr_t>(t.entry) : intptr_t(t.textureId));
    }
}

SPRITE_BUILTIN(F_TextureGetUvs)
{
    int id;
    TPageEntry* e;
    GR_Texture_ResolveValue(KKGPtrOrReal(args, 0), &id, &e);
    SetUvs(result, e);
}

namespace {
// The texture id a texture argument names, -1 for none.
int TextureArg(RValue* args)
{
    int id;
    TPageEntry* e;
    // The id is used only when the resolver reports success; otherwise its unset value is replaced
    // by -1.
    return GR_Texture_ResolveValue(KKGPtrOrReal(args, 0), &id, &e) ? id : -1;
}
}  // namespace

// Width and height hand a -1 on to the lookup, whereas preload and set priority skip their call
// for it.
SPRITE_BUILTIN(F_TextureGetWidth) { Result_SetReal(result, GR_Texture_GetUVWidth(TextureArg(args))); }
SPRITE_BUILTIN(F_TextureGetHeight) { Result_SetReal(result, GR_Texture_GetUVHeight(TextureArg(args))); }

SPRITE_BUILTIN(F_TexturePreload)
{
    const int id = TextureArg(args);
    if (id >= 0) GR_Texture_Preload(id);
}

SPRITE_BUILTIN(F_TextureSetPriority)
{
    const int id = TextureArg(args);
    const int priority = KKGI32(args, 1);
    if (id >= 0) GR_Texture_SetPriority(id, priority);
}

SPRITE_BUILTIN(F_TextureGlobalScale)
{
    const int scale = KKGI32(args, 0);
    // A power of two has a single bit set, so clearing the lowest one leaves 0: 8 & 7 is 0, but 6
    // & 5 is 4 and is refused. The sign test must come first, because 0 would pass the bit test.
    // On refusal the old scale stays.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        return RaiseRuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    g_TextureGlobalScale = scale;
}

SPRITE_BUILTIN(F_SpriteGetInfo)
{
    CSprite* s = Sprite_GetByIndex(KKGI32(args, 0));
    // A missing sprite raises no error here; result is left as it came in.
    if (!s) return;
    RValue_FreeIfRef(&result);
    result.obj = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    result.flags = 0;
    result.kind = RVK_OBJECT;
    // The object and its kind must already be in result, because the set-up works on the value.
    Struct_InitPlainObject(&result);
    KKObjectBase* o = result.obj;
    constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;
    o->AddInt("width", s->width, kAttr);
    o->AddInt("height", s->height, kAttr);
    o->AddInt("xoffset", s->xOrigin, kAttr);
    o->AddInt("yoffset", s->yOrigin, kAttr);
    o->AddBool("transparent", s->transparent, kAttr);
    o->AddBool("smooth", s->smooth, kAttr);
    o->AddBool("preload", s->preload, kAttr);
    o->AddInt("type", s->type, kAttr);
    o->AddReal("bbox_left", s->bboxLeft, kAttr);
    o->AddReal("bbox_top", s->bboxTop, kAttr);
    o->AddReal("bbox_right", s->bboxRight, kAttr);
    o->AddReal("bbox_bottom", s->bboxBottom, kAttr);
    o->AddString("name", Sprite_GetName(s->index), kAttr);
    o->AddInt("num_subimages", s->frameCount, kAttr);
    o->AddReal("frame_speed", -1, kAttr);        // sprites carry no sequence on this target
    o->AddInt("frame_type", -1, kAttr);
    o->AddBool("use_mask", s->precise, kAttr);
    // Counts the masks of the set in use: the sprite's own when it owns them, otherwise those from
    // the data.
    o->AddInt("num_masks", s->masksOwned ? s->maskCount : s->dataMaskCount, kAttr);
    if (s->type == SPRITE_BITMAP) {
        RValue frames;
        RValue_CreateArrayOfReals(&frames, 0);
        // Going from the last frame down lets the first store bring the empty array to its full
        // length: with 4 frames, index 3 is stored first, then 2, 1 and 0 fill in.
        for (int f = s->frameCount - 1; f >= 0; --f) {
            const TPageEntry* e = s->pageEntries ? s->pageEntries[f] : nullptr;
            RValue frame;
            frame.obj = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
            frame.flags = 0;
            frame.kind = RVK_OBJECT;
            Struct_InitPlainObject(&frame);
            // Stands in for a frame without a page entry, so its members all read 0. Only the
            // texture tests e itself and gives -1, because 0 could be taken for a real page.
            const TPageEntry none{};
            const TPageEntry& p = e ? *e : none;
            const struct { const char* name; int value; } fields[] = {
                {"x", p.sourceX}, {"y", p.sourceY}, {"w", p.sourceWidth}, {"h", p.sourceHeight},
                {"x_offset", p.targetX}, {"y_offset", p.targetY}, {"crop_width", p.targetWidth},
                {"crop_height", p.targetHeight}, {"original_width", p.boundingWidth},
                {"original_height", p.boundingHeight}, {"texture", e ? p.texturePage : -1},
            };
            for (const auto& field : fields) frame.obj->AddInt(field.name, field.value, kAttr);
            RValue_SetIndexed(&frames, &frame, nullptr, f);
            // Drops the local reference once the frame is stored, leaving the array to keep the
            // struct alive. The frames array is released the same way after it is added.
            RValue_FreeIfRef(&frame);
        }
        o->AddValue("frames", &frames, kAttr);
        RValue_FreeIfRef(&frames);
    }
    // The member is there in either case, as the sprite's own nine-slice object or as undefined,
    // so a script can read it without first testing that it exists.
    if (s->nineSlice) o->AddObject("nineslice", s->nineSlice, kAttr);
    else {
        RValue undefined;
        undefined.kind = RVK_UNDEFINED;
        o->AddValue("nineslice", &undefined, kAttr);
    }
}
