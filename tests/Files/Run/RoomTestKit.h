// Helpers of the room tests: a builder-written game file from a manifest text, loaded through the
// runtime's loader, and a live room made from a loaded one as room entry makes it.
#pragma once

#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "tests/Files/Data/DataTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace roomtest {

// Keeps the loaded bytes alive: the runtime reads the block in place.
inline std::vector<uint8_t>& LoadedBytes()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

inline bool LoadManifest(const std::string& manifest)
{
    datafile::DataDesc desc;
    std::string error;
    if (!datafile::DataDesc_ParseManifest(manifest, "", &desc, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    LoadedBytes() = datafile::DataFile_Build(desc);
    return LoadBytes(LoadedBytes());
}

// The live copy of loaded room `index`, current, with the instances of its records (by depth) and
// its layers bound, as entering the room does.
inline void EnterRoom(CRoom* live, int32_t index)
{
    Run_CurrentRoom = live;
    live->Assign(Room_Data(index), true, true);
    for (const RoomInstanceRecord& r : live->instanceRecords) {
        CInstance* i = Instance_Create(r.objectIndex, float(r.x), float(r.y), r.id);
        Room_UnlinkInstance(live, i);
        Layer_BindPlaceholder(live, i);
        Room_LinkByDepth(live, i);
    }
    Layer_StartRoom(live);
}

// The instance ids (instance elements) or element ids of a layer, head first.
inline std::vector<int32_t> InstanceIds(const CLayer* layer)
{
    std::vector<int32_t> ids;
    for (const CLayerElement* e = layer->head; e; e = e->next) ids.push_back(e->type == kLayerElement_Instance ? e->instanceId : -1);
    return ids;
}
inline std::vector<int32_t> ElementIds(const CLayer* layer)
{
    std::vector<int32_t> ids;
    for (const CLayerElement* e = layer->head; e; e = e->next) ids.push_back(e->id);
    return ids;
}
inline std::vector<int32_t> ElementTypes(const CLayer* layer)
{
    std::vector<int32_t> types;
    for (const CLayerElement* e = layer->head; e; e = e->next) types.push_back(e->type);
    return types;
}
inline std::vector<int32_t> LayerIds(const CRoom* room)
{
    std::vector<int32_t> ids;
    for (const CLayer* l = room->layerHead; l; l = l->next) ids.push_back(l->id);
    return ids;
}
inline std::vector<int32_t> ActiveIds(const CRoom* room)
{
    std::vector<int32_t> ids;
    for (const CInstance* i = room->activeHead; i; i = i->next) ids.push_back(i->id);
    return ids;
}

} // namespace roomtest
