// The text and font built-ins of the graphic group: drawing and measuring text with the current
// font and alignment, the text state, and the font queries (info struct, texture and its UVs, the
// glyph cache, the SDF switch). Each entry point is named F_ + the script name in CamelCase; a
// colour/color pair shares the "colour" entry. Their names and argument counts are rows of the
// graphic group's one table (Function_Graphics.cpp).
#pragma once

#include "Files/Code/Code_Function.h"

struct RValue;
class CInstance;

#define KK_TEXT_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
KK_TEXT_BUILTIN(F_DrawText);
KK_TEXT_BUILTIN(F_DrawTextExt);
KK_TEXT_BUILTIN(F_DrawTextTransformed);
KK_TEXT_BUILTIN(F_DrawTextExtTransformed);
KK_TEXT_BUILTIN(F_DrawTextColour);
KK_TEXT_BUILTIN(F_DrawTextExtColour);
KK_TEXT_BUILTIN(F_DrawTextTransformedColour);
KK_TEXT_BUILTIN(F_DrawTextExtTransformedColour);
KK_TEXT_BUILTIN(F_StringWidth);
KK_TEXT_BUILTIN(F_StringHeight);
KK_TEXT_BUILTIN(F_StringWidthExt);
KK_TEXT_BUILTIN(F_StringHeightExt);
KK_TEXT_BUILTIN(F_DrawSetFont);
KK_TEXT_BUILTIN(F_DrawGetFont);
KK_TEXT_BUILTIN(F_DrawSetHalign);
KK_TEXT_BUILTIN(F_DrawGetHalign);
KK_TEXT_BUILTIN(F_DrawSetValign);
KK_TEXT_BUILTIN(F_DrawGetValign);
KK_TEXT_BUILTIN(F_FontGetInfo);
KK_TEXT_BUILTIN(F_FontGetUvs);
KK_TEXT_BUILTIN(F_FontGetTexture);
KK_TEXT_BUILTIN(F_FontCacheGlyph);
KK_TEXT_BUILTIN(F_FontEnableSdf);
KK_TEXT_BUILTIN(F_FontGetSdfEnabled);
#undef KK_TEXT_BUILTIN
