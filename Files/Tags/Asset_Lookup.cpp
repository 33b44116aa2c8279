// Minimal stand-in for the asset lookup, to be replaced by the resource built-ins' module.
#include "Files/Tags/Asset_Lookup.h"

#include "Files/Background/Background_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Resource.h"
#include "Files/Data/Data_File.h"
#include "Files/Script/Script_Main.h"
#include "Files/Tags/Asset_Kinds.h"

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name) return -1;
    int32_t index;
    if ((index = Background_FindByName(name)) >= 0) {
        *kind = g_CurrentGeneration ? kAssetKind_Tileset : kAssetKind_Background;
        return index;
    }
    if ((index = Path_FindByName(name)) >= 0) {
        *kind = kAssetKind_Path;
        return index;
    }
    if ((index = Script_FindId(name)) >= 0) {
        *kind = kAssetKind_Script;
        return index;
    }
    if ((index = Room_FindByName(name)) >= 0) {
        *kind = kAssetKind_Room;
        return index;
    }
    return -1;
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    switch (kind) {
    case kAssetKind_Room: return Room_Exists(index) ? Room_Name(index) : nullptr;
    case kAssetKind_Background:
    case kAssetKind_Tileset: return Background_Exists(index) ? Background_Name(index) : nullptr;
    case kAssetKind_Path: return Path_Exists(index) ? Path_Name(index) : nullptr;
    case kAssetKind_Script: return Script_IsValid(index) ? Script_GetName(index) : nullptr;
    default: return nullptr;
    }
}
