// Minimal stand-in for the room record, to be replaced by the room and layer module.
#include "Files/Room/Room_Class.h"

#include "Files/Room/Room_Layer.h"
#include "Files/Run/Run_Instance.h"

#include <cstdlib>
#include <cstring>

CRoom::~CRoom()
{
    // Layers are kept in a table keyed by the room's address, so they must go now, or a later room
    // at the same address would find them.
    Layer_FreeRoom(this);
    // The caption comes from strdup in Assign, so it is released with free and not delete.
    std::free(caption);
}

void CRoom::LoadFromChunk(const uint8_t*, const uint8_t*) {}

void CRoom::CreateEmptyData() { speed = 30; }

void CRoom::Assign(const CRoom* source, bool clearFirst, bool withInstances)
{
    // Assigning a room to itself must stop here, since the next line would free the caption that
    // is about to be copied.
    if (!source || source == this) return;
    std::free(caption);
    caption = source->caption ? strdup(source->caption) : nullptr;
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    std::memcpy(static_cast<void*>(backgrounds), source->backgrounds, sizeof backgrounds);
    viewsEnabled = source->viewsEnabled;
    std::memcpy(static_cast<void*>(views), source->views, sizeof views);
    creationCode = source->creationCode;
    if (clearFirst) storedInstances.clear();
    // Without clearFirst the copies are added after this room's own, so 2 stored plus 3 copied
    // gives 5. Copies keep the ids of the source.
    if (withInstances) storedInstances.insert(storedInstances.end(), source->storedInstances.begin(),
                                              source->storedInstances.end());
}

int32_t CRoom::AddStoredInstance(int32_t x, int32_t y, int32_t objectIndex)
{
    RoomStoredInstance s;
    s.x = x;
    s.y = y;
    s.objectIndex = objectIndex;
    // The shared counter is raised before use, so with a last id of 100 this instance gets 101.
    s.id = ++Instance_LastId;
    storedInstances.push_back(s);
    return s.id;
}

void CRoom::ClearStoredInstances() { storedInstances.clear(); }

void Room_AppendActive(CRoom* room, CInstance* instance)
{
    instance->next = nullptr;
    // Walks the links themselves and not the nodes, so an empty list needs no special case.
    CInstance** at = &room->activeHead;
    while (*at) at = &(*at)->next;
    *at = instance;
    ++room->activeCount;
}

void Room_UnlinkInstance(CRoom* room, CInstance* instance)
{
    for (CInstance** at = &room->activeHead; *at; at = &(*at)->next)
        if (*at == instance) {
            *at = instance->next;
            instance->next = nullptr;
            --room->activeCount;
            return;
        }
    // Reached only when the active list does not hold the instance; activeCount does not cover
    // this list, so it stays as it is.
    for (CInstance** at = &room->deactivatedHead; *at; at = &(*at)->next)
        if (*at == instance) {
            *at = instance->next;
            instance->next = nullptr;
            return;
        }
}
