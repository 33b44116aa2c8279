// The text and font built-ins of the graphic group: thin readers of their arguments over the text
// module (Graphics_Text) and the font table (Font_Main); see the header.
#include "Files/Function/Function_Text.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Code/Code_UTF8.h"

#include <iterator>
#include <string>

namespace {
// Members added to the returned structs carry these three attributes, so they are listed and can
// be changed by the script like ordinary members.
constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;

const char* Text(RValue* args, int i) { return KKGS(args, i); }

// A font's texture value names a texture-page entry when, read as unsigned, it lies above the
// texture table's size and is not -1; otherwise it is a texture id.
const TPageEntry* EntryOf(intptr_t texture)
{
    // Seen as unsigned, -1 is the largest value and would pass the size test, hence its own check.
    // With 40 textures in the table, 12 is an id and gives null, as does 40 itself, while an
    // entry's address lies far above and is returned as a pointer.
    return uintptr_t(texture) > uintptr_t(GR_Texture_Count()) && texture != -1 ? reinterpret_cast<const TPageEntry*>(texture)
                                                                              : nullptr;
}

// Reads the font index from argument 0. After raising the error it still returns null, so a caller
// must test the pointer and leave before touching the font or its result. The message goes through
// "%s", so a percent sign in it is not read as a format.
CFontPF* FontOrError(RValue* args, const char* message)
{
    CFontPF* f = Font_GetByIndex(KKGI32(args, 0));
    if (!f) RaiseRuntimeError("%s", message);
    return f;
}

// Releases what v held before the new struct replaces it, so v must already be an initialised
// value: the built-in's result or a constructed local.
void NewStruct(RValue* v)
{
    RValue_FreeIfRef(v);
    RValue_NewStruct(v);
    Struct_InitPlainObject(v);
}
} // namespace

// ---- Drawing -------------------------------------------------------------------------------------
void F_DrawText(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    // The number given to ArgList is one more than the highest index the body reads, here and in
    // the other built-ins that use it. Keep the two in step when an argument is added.
    ArgList<3> args(argc, argv);
    // The two -1 values fill the places where F_DrawTextExt passes its arguments 3 and 4, so both
    // forms share one drawing routine.
    GR_Text_Draw(KKGF(args, 0), KKGF(args, 1), Text(args, 2), -1, -1);
}

void F_DrawTextExt(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<5> args(argc, argv);
    GR_Text_Draw(KKGF(args, 0), KKGF(args, 1), Text(args, 2), KKGI32(args, 3), KKGI32(args, 4));
}

void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<6> args(argc, argv);
    // Arguments 3 to 5 are the transform. The extended form has two integers in front of them,
    // which moves the transform to 5 to 7.
    GR_Text_DrawTransformed(KKGF(args, 0), KKGF(args, 1), Text(args, 2), -1, -1, KKGF(args, 3), KKGF(args, 4), KKGF(args, 5));
}

void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<8> args(argc, argv);
    GR_Text_DrawTransformed(KKGF(args, 0), KKGF(args, 1), Text(args, 2), KKGI32(args, 3), KKGI32(args, 4), KKGF(args, 5),
                            KKGF(args, 6), KKGF(args, 7));
}

void F_DrawTextColour(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<8> args(argc, argv);
    // The four colours are read as integers and the value after them as a real; the other colour
    // forms keep this order at the end of their lists.
    GR_Text_DrawColour(KKGF(args, 0), KKGF(args, 1), Text(args, 2), -1, -1, KKGI32(args, 3), KKGI32(args, 4), KKGI32(args, 5),
                       KKGI32(args, 6), KKGF(args, 7));
}

void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<10> args(argc, argv);
    GR_Text_DrawColour(KKGF(args, 0), KKGF(args, 1), Text(args, 2), KKGI32(args, 3), KKGI32(args, 4), KKGI32(args, 5),
                       KKGI32(args, 6), KKGI32(args, 7), KKGI32(args, 8), KKGF(args, 9));
}

void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<11> args(argc, argv);
    GR_Text_DrawTransformedColour(KKGF(args, 0), KKGF(args, 1), Text(args, 2), -1, -1, KKGF(args, 3), KKGF(args, 4),
                                  KKGF(args, 5), KKGI32(args, 6), KKGI32(args, 7), KKGI32(args, 8), KKGI32(args, 9),
                                  KKGF(args, 10));
}

void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<13> args(argc, argv);
    // The longest form: position and text, the two layout integers, three transform values, four
    // colours and the closing real. The shorter forms leave out groups from the middle, so an
    // index here does not carry over to them.
    GR_Text_DrawTransformedColour(KKGF(args, 0), KKGF(args, 1), Text(args, 2), KKGI32(args, 3), KKGI32(args, 4),
                                  KKGF(args, 5), KKGF(args, 6), KKGF(args, 7), KKGI32(args, 8), KKGI32(args, 9),
                                  KKGI32(args, 10), KKGI32(args, 11), KKGF(args, 12));
}

// ---- Measuring -----------------------------------------------------------------------------------
void F_StringWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    Result_SetReal(result, GR_Text_StringWidth(Text(args, 0), -1));
}

void F_StringHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    Result_SetReal(result, GR_Text_StringHeight(Text(args, 0), -1, -1));
}

void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<3> args(argc, argv);
    // Argument 1 is skipped because the width routine takes a single layout value, argument 2.
    // F_StringHeightExt takes the same list and uses both.
    Result_SetReal(result, GR_Text_StringWidth(Text(args, 0), KKGI32(args, 2)));
}

void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<3> args(argc, argv);
    Result_SetReal(result, GR_Text_StringHeight(Text(args, 0), KKGI32(args, 1), KKGI32(args, 2)));
}

// ---- State ---------------------------------------------------------------------------------------
void F_DrawSetFont(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    // The index is handed on as read, with no lookup in the font table here.
    GR_Text_SetFont(KKGI32(args, 0));
}
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_Text_GetFont()); }
void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    GR_Text_SetHAlign(KKGI32(args, 0));
}
void F_DrawGetHalign(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_Text_GetHAlign()); }
void F_DrawSetValign(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    GR_Text_SetVAlign(KKGI32(args, 0));
}
void F_DrawGetValign(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_Text_GetVAlign()); }

// ---- Fonts ---------------------------------------------------------------------------------------
void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    CFontPF* f = Font_GetByIndex(KKGI32(args, 0));
    // An unknown font leaves the result as it came in and raises nothing, unlike the built-ins
    // that go through FontOrError.
    if (!f) return;
    const TPageEntry* entry = f->GetPageEntry();
    NewStruct(&result);
    KKObjectBase* o = result.obj;
    o->AddReal("ascenderOffset", f->GetAscenderOffset(), kAttr);
    o->AddReal("ascender", f->GetAscender(), kAttr);
    o->AddReal("size", f->GetSize(), kAttr);
    o->AddReal("spriteIndex", f->GetSprite(), kAttr);
    // A font with a page entry reports the page that entry lies on; one without reports its cache
    // texture.
    o->AddReal("texture", entry ? entry->texturePage : f->GetCacheTexture(), kAttr);
    o->AddString("name", f->GetName() ? f->GetName() : "", kAttr);
    o->AddBool("bold", f->IsBold(), kAttr);
    o->AddBool("italic", f->IsItalic(), kAttr);
    // Glyph positions are relative to the font's own area, so the area's corner is added to give
    // page coordinates. With the entry at (256, 128), a glyph at (10, 20) is reported at (266,
    // 148); without an entry it stays (10, 20).
    const double px = entry ? entry->sourceX : 0, py = entry ? entry->sourceY : 0;
    RValue glyphs;
    NewStruct(&glyphs);
    for (int i = 0; i < f->GetGlyphCount(); ++i) {
        const FontGlyph* g = f->GetGlyph(i);
        // The member name is the character itself in UTF-8, at most four bytes and a terminator.
        // UTF8_PutChar moves end past what it wrote: U+00E9 takes two bytes, so the zero goes into
        // key[2].
        char key[8];
        char* end = key;
        UTF8_PutChar(&end, g->character);
        *end = 0;
        RValue one;
        NewStruct(&one);
        // For a sprite font the glyph struct has the single member "char", filled from the glyph's
        // w field; the key still comes from its character.
        if (f->GetSprite() >= 0) {
            one.obj->AddReal("char", g->w, kAttr);
        } else {
            one.obj->AddReal("char", g->character, kAttr);
            one.obj->AddReal("x", g->x + px, kAttr);
            one.obj->AddReal("y", g->y + py, kAttr);
            // The casts report sizes as signed 16-bit numbers: 300 stays 300, while 65535 comes
            // out as -1.
            one.obj->AddReal("w", int16_t(g->w), kAttr);
            one.obj->AddReal("h", int16_t(g->h), kAttr);
            one.obj->AddReal("shift", g->shift, kAttr);
            one.obj->AddReal("offset", g->offset, kAttr);
            // The member is added just when there are pairs, so a script has to test for "kerning"
            // before reading it.
            if (g->kerningCount > 0) {
                RValue pairs;
                pairs.kind = RVK_ARRAY;
                pairs.flags = 0;
                pairs.arr = RefDynamicArrayOfRValue::Create();
                for (int k = 0; k < g->kerningCount; ++k) {
                    // Pairs are laid out flat, character then amount: (65, -1) and (86, -2) become
                    // [65, -1, 86, -2].
                    pairs.arr->Append(RValue(double(g->Pairs()[k].character)));
                    pairs.arr->Append(RValue(double(g->Pairs()[k].amount)));
                }
                one.obj->AddValue("kerning", &pairs, kAttr);
                // The local reference is dropped once the value is a member, leaving the struct to
                // keep it alive; one and glyphs are handled the same way below.
                RValue_FreeIfRef(&pairs);
            }
        }
        glyphs.obj->AddValue(key, &one, kAttr);
        RValue_FreeIfRef(&one);
    }
    o->AddValue("glyphs", &glyphs, kAttr);
    RValue_FreeIfRef(&glyphs);
}

void F_FontGetUvs(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    CFontPF* f = FontOrError(args, "trying to get texture from non-existing font");
    if (!f) return;
    // The whole texture is the answer when the font's texture is a plain id or the page cannot be
    // found.
    double uv[4] = {0, 0, 1, 1};
    if (const TPageEntry* e = EntryOf(f->GetTexture()))
        if (const TextureEntry* t = GR_Texture_Get(e->texturePage)) {
            // Pixels are scaled by the page size. On a 1024 by 512 page, an entry at (256, 128)
            // with a target size of 128 by 64 gives 0.25, 0.25, 0.375, 0.375: left, top, right,
            // bottom.
            const float rw = 1.0f / float(t->width), rh = 1.0f / float(t->height);
            uv[0] = float(e->sourceX) * rw;
            uv[1] = float(e->sourceY) * rh;
            uv[2] = float(e->sourceX + e->targetWidth) * rw;
            uv[3] = float(e->sourceY + e->targetHeight) * rh;
        }
    RValue_FreeIfRef(&result);
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = RefDynamicArrayOfRValue::Create();
    for (double v : uv) result.arr->Append(RValue(v));
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    CFontPF* f = FontOrError(args, "trying to get texture from non-existing font");
    if (!f) return;
    RValue_FreeIfRef(&result);
    // The raw value goes out unchanged as a pointer, whether it is an entry's address or a small
    // texture id; EntryOf shows how the two are told apart.
    result.ptr = reinterpret_cast<void*>(f->GetTexture());
    result.flags = 0;
    result.kind = RVK_PTR;
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<2> args(argc, argv);
    CFontPF* f = FontOrError(args, "trying to get texture from non-existing font");
    if (!f) return;
    const FontGlyph* g = f->FindGlyph(uint32_t(KKGI32(args, 1)));
    // A character the font does not have leaves the result untouched, without an error.
    if (!g) return;
    const TPageEntry* e = f->GetPageEntry();
    NewStruct(&result);
    // Page coordinates, formed by the same corner offset as in F_FontGetInfo.
    result.obj->AddReal("x", g->x + (e ? e->sourceX : 0), kAttr);
    result.obj->AddReal("y", g->y + (e ? e->sourceY : 0), kAttr);
}

void F_FontEnableSdf(RValue&, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<2> args(argc, argv);
    CFontPF* f = FontOrError(args, "font_enable_sdf() - font not found");
    if (!f) return;
    // Other fonts raise the error and keep their setting, since the return comes before SetSDF.
    if (!f->IsRuntimeFont()) {
        RaiseRuntimeError("font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
        return;
    }
    f->SetSDF(KKGB(args, 1));
}

void F_FontGetSdfEnabled(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)
{
    ArgList<1> args(argc, argv);
    CFontPF* f = FontOrError(args, "font_get_sdf_enabled() - font not found");
    if (!f) return;
    Result_SetReal(result, f->IsSDF() ? 1 : 0);
}
