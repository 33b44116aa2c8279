// Minimal stand-in for the room record, to be replaced by the room and layer module: the fields the
// script runtime and the resource tables read and write, the instance lists, and the stored
// instances a room creates when it starts.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

struct RoomBackgroundSlot {
    bool visible = false, foreground = false;
    int32_t index = -1;
    float x = 0, y = 0;
    bool tileH = true, tileV = true;
    float hspeed = 0, vspeed = 0, xscale = 1, yscale = 1;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;
};

struct RoomView {
    bool visible = false;
    float xview = 0, yview = 0, wview = 640, hview = 480;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    float angle = 0;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1, surfaceId = -1, cameraId = -1;
};

// An instance the room makes when it starts.
struct RoomStoredInstance {
    int32_t x = 0, y = 0, objectIndex = -1, id = 0;
    int32_t creationCode = -1;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreateCode = -1;
    float imageSpeed = 1;
    int32_t imageIndex = 0;
};

struct CRoom {
    CRoom() = default;
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Fills the room from its entry in the game data (`entry` points into the block at `base`).
    void LoadFromChunk(const uint8_t* entry, const uint8_t* base);
    void CreateEmptyData();                     // a room made at run time: speed 30
    // Copies `source`: caption, sizes, flags, backgrounds, views and (when `withInstances`)
    // the stored instances; `clearFirst` empties this room's stored instances first.
    void Assign(const CRoom* source, bool clearFirst, bool withInstances);
    int32_t AddStoredInstance(int32_t x, int32_t y, int32_t objectIndex);
    void ClearStoredInstances();

    char* caption = nullptr;                    // owned
    int32_t width = 1024, height = 768, speed = 30;
    bool persistent = false;
    int32_t colour = 0;
    bool showColour = true;
    RoomBackgroundSlot backgrounds[8];
    bool viewsEnabled = false;
    RoomView views[8];
    void* physicsWorld = nullptr;
    int32_t creationCode = -1;
    bool ownsDescription = false;               // takes its own copy of a source's description
    std::vector<RoomStoredInstance> storedInstances;

    CInstance* activeHead = nullptr;            // linked through CInstance::next
    int32_t activeCount = 0;
    CInstance* deactivatedHead = nullptr;
};

void Room_AppendActive(CRoom* room, CInstance* instance);
void Room_UnlinkInstance(CRoom* room, CInstance* instance);   // from the active or deactivated list
