// The application's text constants.
//
// Every text literal of the compiled code is one constant string value, one per literal and per
// event that uses it (Scripts_Text.def). Each is made before the program's entry point runs: its
// slot becomes a string value that points at the program's constant text without copying it and
// is marked as not owning it, so releasing a copy never frees the text. Code that needs a literal
// copies the constant (taking a counted reference) and never changes it. At program exit the
// constants are released in the reverse order of their making.
#pragma once

#include "Files/Code/Code_RValue.h"

enum AppText : int {
#define KK_TEXT(name, text) t_##name,
#include "Scripts/Scripts_Text.def"
    kAppTextEnd
};

extern RValue g_AppTexts[kAppTextEnd];

inline const RValue& Txt(AppText t) { return g_AppTexts[t]; }
const char* App_TextOf(AppText t);      // the constant's program text
