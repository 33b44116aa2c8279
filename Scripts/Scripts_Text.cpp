#include "Scripts/Scripts_Text.h"

#include "Files/Code/Code_String.h"

RValue g_AppTexts[kAppTextEnd];

namespace {

constexpr const char* kTexts[] = {
#define KK_TEXT(name, text) text,
#include "Scripts/Scripts_Text.def"
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == kAppTextEnd, "one text per constant");

// Made by static initialisation, before the entry point; released at exit, last made first.
struct Constants {
    Constants()
    {
        for (int i = 0; i < kAppTextEnd; ++i) RValue_InitConstString(&g_AppTexts[i], kTexts[i]);
    }
    ~Constants()
    {
        for (int i = kAppTextEnd - 1; i >= 0; --i) RValue_FreeIfRef(&g_AppTexts[i]);
    }
};
const Constants g_constants;

} // namespace

const char* App_TextOf(AppText t) { return (t >= 0 && t < kAppTextEnd) ? kTexts[t] : nullptr; }
