// Asset lookup by name and by kind, over every named resource table in one fixed search order;
// each table is searched from index 0 upward (scripts from the last down) by exact comparison.
#include "Files/Tags/Asset_Lookup.h"

#include "Files/Background/Background_Main.h"
#include "Files/Data/Data_File.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Code/Script_Main.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Tags/Asset_Kinds.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Object types from index 0 upward (the object table is a hash; its bucket order is not the
// index order once it holds more types than buckets).
int32_t ObjectByName(const char* name)
{
    // The count is read once and every index below it is tried, so gaps in the table are stepped
    // over rather than ending the search.
    const int32_t n = Object_Count();
    for (int32_t i = 0; i < n; ++i) {
        const CObject* o = Object_Find(i);
        // A type without a name is skipped before strcmp, which must not be given a null pointer.
        if (o && o->Name() && std::strcmp(o->Name(), name) == 0) return i;
    }
    return -1;
}

// Sounds of the asset table (not streams or voices).
int32_t SoundByName(const char* name)
{
    // The names are taken by reference, so nothing is copied for a lookup. A name counts only
    // while Audio_Exists accepts its index, the same test SoundName makes.
    const std::vector<std::string>& names = Audio_AssetNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (Audio_Exists(int32_t(i)) && names[i] == name) return int32_t(i);
    return -1;
}

// Gives null for a negative index, one past the name list or a sound that does not exist. The
// range is tested first because indexing the vector outside its size is undefined. The text
// belongs to the name list and is borrowed by the caller.
const char* SoundName(int32_t index)
{
    const std::vector<std::string>& names = Audio_AssetNames();
    return index >= 0 && size_t(index) < names.size() && Audio_Exists(index) ? names[size_t(index)].c_str() : nullptr;
}

// Shader_Exists is asked before the name is compared, so an empty slot is passed over and later
// shaders are still found.
int32_t ShaderByName(const char* name)
{
    for (int i = 0; i < Shader_Count(); ++i)
        if (Shader_Exists(i) && std::strcmp(Shader_GetName(i), name) == 0) return i;
    return -1;
}

// Walks the curves from index 0 and skips null entries and curves without a name, since the name
// is held through a pointer that is dereferenced for the comparison.
int32_t CurveByName(const char* name)
{
    for (int32_t i = 0; i < AnimCurve_Count(); ++i)
        if (const AnimCurve* c = AnimCurve_Get(i); c && c->name && *c->name == name) return i;
    return -1;
}

// Null when there is no such curve or it has no name; otherwise the text is borrowed from the
// curve itself.
const char* CurveName(int32_t index)
{
    const AnimCurve* c = AnimCurve_Get(index);
    return c && c->name ? c->name->c_str() : nullptr;
}

// The same rule as CurveName, for sequences: a missing entry and a missing name both give null.
const char* SequenceName(int32_t index)
{
    const CSequence* s = Sequence_Get(index);
    return s && s->name ? s->name->c_str() : nullptr;
}

// One background table answers to two kinds. The kind is worked out at each lookup because it
// depends on the g_CurrentGeneration variable: 9 when that is set, 4 otherwise.
int32_t BackgroundKind() { return g_CurrentGeneration ? kAssetKind_Tileset : kAssetKind_Background; }

// One searchable table: how to find a name in it, and which kind to report on a hit.
struct Table {
    int32_t (*find)(const char* name);      // index (script id for scripts), -1 when none
    // A function rather than a plain value, because BackgroundKind has to be evaluated at lookup
    // time; the fixed kinds get small wrappers to fit the same slot.
    int32_t (*kind)();
};

int32_t KindObject() { return kAssetKind_Object; }
int32_t KindSprite() { return kAssetKind_Sprite; }
int32_t KindPath() { return kAssetKind_Path; }
int32_t KindTimeLine() { return kAssetKind_TimeLine; }
int32_t KindScript() { return kAssetKind_Script; }
int32_t KindRoom() { return kAssetKind_Room; }
int32_t KindSound() { return kAssetKind_Sound; }
int32_t KindFont() { return kAssetKind_Font; }
int32_t KindShader() { return kAssetKind_Shader; }
int32_t KindSequence() { return kAssetKind_Sequence; }
int32_t KindCurve() { return kAssetKind_AnimCurve; }
int32_t ScriptByName(const char* name) { return Script_FindId(name); }

// The search order.
const Table kSearchOrder[] = {
    {ObjectByName, KindObject},
    {Sprite_FindByName, KindSprite},
    {SoundByName, KindSound},
    {Background_FindByName, BackgroundKind},
    {Path_FindByName, KindPath},
    {Font_Find, KindFont},
    {TimeLine_FindByName, KindTimeLine},
    {ScriptByName, KindScript},
    {Room_FindByName, KindRoom},
    {ShaderByName, KindShader},
    {Sequence_Find, KindSequence},
    {CurveByName, KindCurve},
};

} // namespace

// Tries the tables in kSearchOrder and stops at the first hit. If a sprite and a sound are both
// named "door", the sprite's index comes back with kind 1 and the sound is never reached.
int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name) return -1;
    for (const Table& t : kSearchOrder) {
        const int32_t index = t.find(name);
        // The kind is written on a hit only, so a caller that needs a defined value after a miss
        // must set it itself.
        if (index >= 0) {
            *kind = t.kind();
            return index;
        }
    }
    return -1;
}

// The reverse of Asset_FindByName. Each case asks whether the asset exists before asking for its
// name, so a stale index, such as one kept in the tag store, gives null.
const char* Asset_GetName(int32_t index, int32_t kind)
{
    switch (kind) {
    case kAssetKind_Object: return Object_Exists(index) ? Object_Name(index) : nullptr;
    case kAssetKind_Sprite: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case kAssetKind_Room: return Room_Exists(index) ? Room_Name(index) : nullptr;
    // Both background codes read the same table whatever the generation, so a key stored under
    // either kind still resolves to its name.
    case kAssetKind_Background:
    case kAssetKind_Tileset: return Background_Exists(index) ? Background_Name(index) : nullptr;
    case kAssetKind_Path: return Path_Exists(index) ? Path_Name(index) : nullptr;
    case kAssetKind_Script: return Script_IsValid(index) ? Script_GetName(index) : nullptr;
    case kAssetKind_TimeLine: return TimeLine_Exists(index) ? TimeLine_Name(index) : nullptr;
    case kAssetKind_Sound: return SoundName(index);
    case kAssetKind_Font: return Font_Exists(index) ? Font_GetName(index) : nullptr;
    case kAssetKind_Shader: return Shader_Exists(index) ? Shader_GetName(index) : nullptr;
    case kAssetKind_Sequence: return SequenceName(index);
    case kAssetKind_AnimCurve: return CurveName(index);
    default: return nullptr;
    }
}
