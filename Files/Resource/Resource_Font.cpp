// Font built-ins of the resource group: queries of the font table and the fonts made at run time
// from font files and sprites. Argument 0 is the font index where a row says so; a query of a
// missing font gives its default. None of them checks its argument count.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Font/Font_Main.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Files/Resource/Resource_Functions.h"

#include <iterator>

namespace {

// Gives a routine the signature that the rows of kFontFamily store. Both instance pointers are
// unnamed, so a body can use only result, argc and argv.
#define FONT_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* argv)

// A query: the attribute of font argument 0, or `missing` without one.
template <typename F>
void Get(RValue& result, int argc, RValue* argv, double missing, F attribute)
{
    ArgList<1> args(argc, argv);
    const CFontPF* f = Font_GetByIndex(KKGI32(args, 0));
    // The attribute runs only once the lookup has given a font, so the lambdas passed in may
    // dereference their pointer without a test of their own.
    Result_SetReal(result, f ? double(attribute(f)) : missing);
}

bool SpriteExists(int32_t sprite)
{
    // Filled by the call but not used further; only the returned success matters here.
    FontSpriteInfo info;
    return FontSprite_Info(sprite, &info);
}

// The lambda ignores its font: reaching it already proves that the font exists, and a failed
// lookup gives the 0.
FONT_BUILTIN(F_FontExists) { Get(result, argc, argv, 0, [](const CFontPF*) { return 1; }); }
FONT_BUILTIN(F_FontGetName)
{
    ArgList<1> args(argc, argv);
    RValue_SetString(&result, Font_GetName(KKGI32(args, 0)));
}
FONT_BUILTIN(F_FontGetFontname)
{
    ArgList<1> args(argc, argv);
    const CFontPF* f = Font_GetByIndex(KKGI32(args, 0));
    // A missing font and a font without a name both give the empty string, so a script cannot tell
    // them apart by this result.
    RValue_SetString(&result, f && f->GetName() ? f->GetName() : "");
}
FONT_BUILTIN(F_FontGetSize) { Get(result, argc, argv, 0, [](const CFontPF* f) { return f->GetSize(); }); }
FONT_BUILTIN(F_FontGetBold) { Get(result, argc, argv, 0, [](const CFontPF* f) { return f->IsBold() ? 1 : 0; }); }
FONT_BUILTIN(F_FontGetItalic) { Get(result, argc, argv, 0, [](const CFontPF* f) { return f->IsItalic() ? 1 : 0; }); }
// The default is -1 rather than 0, which keeps a missing font distinct from a range that starts at
// character 0.
FONT_BUILTIN(F_FontGetFirst) { Get(result, argc, argv, -1, [](const CFontPF* f) { return f->GetFirst(); }); }
FONT_BUILTIN(F_FontGetLast) { Get(result, argc, argv, -1, [](const CFontPF* f) { return f->GetLast(); }); }

FONT_BUILTIN(F_FontAddEnableAa)
{
    ArgList<1> args(argc, argv);
    // The setting is global and stays until the next call; F_FontAddGetEnableAa reads it back.
    g_FontAddAntialias = KKGB(args, 0);
    (void)result;
}
FONT_BUILTIN(F_FontAddGetEnableAa) { Result_SetReal(result, g_FontAddAntialias ? 1 : 0), (void)argc, (void)argv; }

FONT_BUILTIN(F_FontAdd)
{
    ArgList<6> args(argc, argv);
    Result_SetReal(result, Font_Add(KKGS(args, 0), KKGF(args, 1), KKGB(args, 2), KKGB(args, 3), KKGI32(args, 4), KKGI32(args, 5)));
}

// Both add forms: a sprite that names no sprite raises; `add` builds the font from the sprite.
template <typename Add>
void AddFromSprite(RValue& result, RValue* args, Add add)
{
    // Read once and handed on to `add`, so the index that was checked is the one the font is built
    // from.
    const int32_t sprite = KKGI32(args, 0);
    if (!SpriteExists(sprite)) {
        RaiseRuntimeError("Trying to create font from non-existing sprite.");
        // Failure is -1, not 0, as 0 could be read as a font index.
        Result_SetReal(result, -1);
        return;
    }
    Result_SetReal(result, add(sprite));
}

FONT_BUILTIN(F_FontAddSprite)
{
    ArgList<4> args(argc, argv);
    // Capturing by reference is sound because AddFromSprite calls the lambda before it returns,
    // while args is still alive. Arguments 1 to 3 are read only after the sprite check has passed.
    AddFromSprite(result, args, [&](int32_t sprite) { return Font_AddSprite(sprite, KKGI32(args, 1), KKGB(args, 2), KKGI32(args, 3)); });
}

FONT_BUILTIN(F_FontAddSpriteExt)
{
    ArgList<4> args(argc, argv);
    // Differs from the plain form in argument 1, which is read as a string instead of an integer.
    AddFromSprite(result, args, [&](int32_t sprite) { return Font_AddSpriteExt(sprite, KKGS(args, 1), KKGB(args, 2), KKGI32(args, 3)); });
}

// The checks of both replace forms; true when the replacement may go ahead.
bool CanReplace(RValue& result, RValue* args)
{
    // The font is tested before the sprite, so when both are missing only the font error is
    // raised.
    if (!Font_Exists(KKGI32(args, 0))) {
        RaiseRuntimeError("Trying to replace non-existing font.");
        return false;
    }
    if (!SpriteExists(KKGI32(args, 1))) {
        RaiseRuntimeError("Trying to replace font from non-existing sprite.");
        Result_SetReal(result, 0);
        return false;
    }
    return true;
}

FONT_BUILTIN(F_FontReplaceSprite)
{
    ArgList<5> args(argc, argv);
    // CanReplace has already raised the error, so there is nothing left to report.
    if (!CanReplace(result, args)) return;
    Result_SetReal(result, Font_ReplaceSprite(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGB(args, 3), KKGI32(args, 4)) ? 1 : 0);
}

FONT_BUILTIN(F_FontReplaceSpriteExt)
{
    ArgList<5> args(argc, argv);
    if (!CanReplace(result, args)) return;
    Result_SetReal(result,
                   Font_ReplaceSpriteExt(KKGI32(args, 0), KKGI32(args, 1), KKGS(args, 2), KKGB(args, 3), KKGI32(args, 4)) ? 1 : 0);
}

FONT_BUILTIN(F_FontDelete)
{
    ArgList<1> args(argc, argv);
    // The delete call itself tells whether there was a font to remove, so no separate existence
    // check comes first.
    if (!Font_Delete(KKGI32(args, 0))) {
        RaiseRuntimeError("Trying to delete non-existing font.");
        Result_SetReal(result, 0);
        return;
    }
    Result_SetReal(result, 1);
}

// The last column is the registered argument count and must cover the highest argument its routine
// reads, because CallBuiltin pads short calls up to it. For example, font_add run through
// script_execute with 2 forwarded arguments gets a block of 6, the last 4 undefined, while argc
// stays 2.
const BuiltinRow kFontFamily[] = {
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAa, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAa, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

} // namespace

// The table has static storage, so the pointer stays valid after the return. The count follows the
// array, so a new row is registered without any other change here.
const BuiltinRow* Resource_FontFamily(int* count)
{
    *count = int(std::size(kFontFamily));
    return kFontFamily;
}
