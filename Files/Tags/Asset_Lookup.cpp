// Asset lookup by name and by kind. Sounds, fonts, shaders, sequences and animation curves have
// no named tables in this runtime yet: their places in the search order are kept as comments, so
// a name never resolves to them and Asset_GetName gives null for their kinds.
#include "Files/Tags/Asset_Lookup.h"

#include "Files/Background/Background_Main.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Resource.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Tags/Asset_Kinds.h"

#include <cstring>

namespace {

// Object types from index 0 upward (the object table is a hash; its bucket order is not the
// index order once it holds more types than buckets).
int32_t ObjectByName(const char* name)
{
    const int32_t n = Object_Count();
    for (int32_t i = 0; i < n; ++i) {
        const CObject* o = Object_Find(i);
        if (o && o->Name() && std::strcmp(o->Name(), name) == 0) return i;
    }
    return -1;
}

int32_t BackgroundKind() { return g_CurrentGeneration ? kAssetKind_Tileset : kAssetKind_Background; }

struct Table {
    int32_t (*find)(const char* name);      // index (script id for scripts), -1 when none
    int32_t (*kind)();
};

int32_t KindObject() { return kAssetKind_Object; }
int32_t KindSprite() { return kAssetKind_Sprite; }
int32_t KindPath() { return kAssetKind_Path; }
int32_t KindTimeLine() { return kAssetKind_TimeLine; }
int32_t KindScript() { return kAssetKind_Script; }
int32_t KindRoom() { return kAssetKind_Room; }
int32_t ScriptByName(const char* name) { return Script_FindId(name); }

// The search order.
const Table kSearchOrder[] = {
    {ObjectByName, KindObject},
    {Sprite_FindByName, KindSprite},
    // sounds (2): no named table yet
    {Background_FindByName, BackgroundKind},
    {Path_FindByName, KindPath},
    // fonts (7): no named table yet
    {TimeLine_FindByName, KindTimeLine},
    {ScriptByName, KindScript},
    {Room_FindByName, KindRoom},
    // shaders (10), sequences (11), animation curves (12): no named tables yet
};

} // namespace

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name) return -1;
    for (const Table& t : kSearchOrder) {
        const int32_t index = t.find(name);
        if (index >= 0) {
            *kind = t.kind();
            return index;
        }
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    switch (kind) {
    case kAssetKind_Object: return Object_Exists(index) ? Object_Name(index) : nullptr;
    case kAssetKind_Sprite: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case kAssetKind_Room: return Room_Exists(index) ? Room_Name(index) : nullptr;
    case kAssetKind_Background:
    case kAssetKind_Tileset: return Background_Exists(index) ? Background_Name(index) : nullptr;
    case kAssetKind_Path: return Path_Exists(index) ? Path_Name(index) : nullptr;
    case kAssetKind_Script: return Script_IsValid(index) ? Script_GetName(index) : nullptr;
    case kAssetKind_TimeLine: return TimeLine_Exists(index) ? TimeLine_Name(index) : nullptr;
    default: return nullptr;                // sounds, fonts, shaders, sequences, curves
    }
}
