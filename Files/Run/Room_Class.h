// The room record: a room's settings, its eight background and view slots, its instance lists, its
// legacy tiles and its layers.
//
// Every room of the game data is loaded once into a CRoom that stays a template: its lists stay
// empty and its layers never become live. Entering a room makes a fresh live CRoom as a copy of
// the template (Assign); the current room is the one the frame loop, the event dispatch, the
// collision system and the drawing work on.
//
// Instance lists. Both lists are doubly linked through CInstance::next / prev. The active list is
// in ascending order of depth: an insertion walks from the tail towards the head and puts the
// newcomer after the first instance whose sort depth is at most the newcomer's depth, so equal
// depths keep their creation order and the common cases (ascending or equal depths) take constant
// time; the newcomer's sort depth then becomes its depth. The deactivated list is unordered and
// appended at its tail. An instance is in at most one of the two, marked by
// INSTANCE_IN_DEACTIVATED_LIST for the deactivated list. The lists hold instances that belong to
// the garbage collector: the room never frees an instance itself.
//
// The instance and tile records of the data are copied out of the data block when the room loads,
// so the block is never written and loading a room twice gives the same records.
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class IBuffer;
struct CLayer;
struct CLayerElement;
struct LayerMaps;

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

// An instance the room makes when it starts: the 48-byte record of the room entry, field order kept.
struct RoomInstanceRecord {
    int32_t x = 0, y = 0, objectIndex = -1, id = 0;
    int32_t creationCode = -1;                  // code entry index, -1 none
    float xscale = 1, yscale = 1;
    float imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;               // blend in the low 24 bits, alpha in the top byte
    float angle = 0;
    int32_t preCreateCode = -1;
};
static_assert(sizeof(RoomInstanceRecord) == 48);

// A legacy tile of the room entry (48 bytes).
struct RoomTileRecord {
    int32_t x = 0, y = 0, background = -1, sourceX = 0, sourceY = 0, width = 0, height = 0;
    int32_t depth = 0, id = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};
static_assert(sizeof(RoomTileRecord) == 48);

// A run-time legacy tile.
struct RoomTile {
    float x = 0, y = 0;
    int32_t background = -1, sourceX = 0, sourceY = 0, width = 0, height = 0;
    float depth = 0;
    int32_t id = 0;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    bool visible = true;
};
RoomTile RoomTile_FromRecord(const RoomTileRecord& record);

struct CRoom {
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // The defaults: 640 x 480, speed 30, colour 0xC0C0C0 shown, no views; no instances, tiles or layers.
    void Reset();
    // Fills the room from its entry at block offset `entry`; false when the entry is damaged (the
    // caller names the room). Settings, backgrounds, views, instance and tile records, physics and
    // layers; the room sequences of entry version 3 are left to the sequence module.
    bool LoadFromChunk(const DataBlock& block, uint64_t entry);
    bool LoadNewFromChunk(const DataBlock& block, uint64_t entry);   // the same into a room just made
    void CreateEmptyData();                     // a room made at run time: speed 30, no records
    // Copies `source`: settings, backgrounds, views, layers, records; `clearFirst` resets this room
    // first; with `createInstances` the run-time tiles are built from the tile records (the caller
    // creates the instances of the records, Run_Room). The source's own instances are copied too
    // (same ids), and in layer mode every view gets a clone of the source view's camera.
    void Assign(const CRoom* source, bool clearFirst, bool createInstances);
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);   // a new id
    void ClearInstanceRecords();
    void ScrollBackgrounds();
    void SortTiles();                           // deepest first, stable
    void AddFXLayer(int32_t layerId);
    void RemoveFXLayer(int32_t layerId);
    void ClearFXLayers() { fxLayerIds.clear(); }
    void AddSequenceElementId(int32_t elementId) { sequenceElementIds.push_back(elementId); }
    void RemoveSequenceElementId(int32_t elementId);

    // Game save: a room with a physics world raises "ERROR: game_save unavailable for rooms using
    // physics" and writes nothing. Deserialise reads into a freshly constructed room; false for a
    // save that ends early or holds impossible counts. With `registerInstances` the instances
    // join the id hash and go on layers by depth.
    void Serialise(IBuffer* buffer);
    bool Deserialise(IBuffer* buffer, bool registerInstances);

    int32_t lastTileIndex = -1;
    // The entry's name text in the block it was read from (the game data block, which outlives
    // the room table); null for a room made at run time, whose name the table keeps.
    const char* name = nullptr;
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    int32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackgroundSlot backgrounds[8];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomView views[8];
    std::string creationCodeName;
    int32_t creationCode = -1;                  // code entry index, -1 none
    bool physicsWorldFlag = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0;
    void* physicsWorld = nullptr;
    bool ownsDescription = false;               // room_duplicate: takes its own copy of the records
    int32_t entryVersion = 0;

    std::vector<RoomInstanceRecord> instanceRecords;
    std::vector<RoomTileRecord> tileRecords;
    std::vector<RoomTile> tiles;                // run-time legacy tiles
    std::vector<int32_t> creationOrder;         // ids of the room's own instances

    CInstance* activeHead = nullptr;
    CInstance* activeTail = nullptr;
    int32_t activeCount = 0;
    uint64_t activeStamp = 0;                   // new, process-wide unique, at every change of the active list
    CInstance* deactivatedHead = nullptr;
    CInstance* deactivatedTail = nullptr;
    int32_t deactivatedCount = 0;

    CLayer* layerHead = nullptr;                // ascending depth
    CLayer* layerTail = nullptr;
    int32_t layerCount = 0;
    LayerMaps* maps = nullptr;                  // layer, element and instance-element maps (Room_Layers)
    std::vector<int32_t> sequenceElementIds;
    std::vector<int32_t> fxLayerIds;
};

// ---- Instance lists --------------------------------------------------------------------------
void Room_AppendActive(CRoom* room, CInstance* instance);       // at the tail, unordered
void Room_LinkByDepth(CRoom* room, CInstance* instance);        // into the active list by depth
void Room_AppendDeactivated(CRoom* room, CInstance* instance);  // at the deactivated list's tail
void Room_UnlinkInstance(CRoom* room, CInstance* instance);     // from whichever list holds it
// Takes dead instances (destroyed or pending destruction) out of both lists and off their
// layers, and hands them back to the collector. More than 250 at once in the current room: its
// instance tree is dropped first and built once from the survivors.
void Room_RemoveDeadInstances(CRoom* room);
// Clean Up for the instances that end with the room (layer mode): every active instance neither
// dead, deactivated nor persistent and every deactivated one neither dead nor persistent, each
// marked first so that it runs once. The room is current while the events run.
void Room_CleanUpInstances(CRoom* room);
// Empties both lists without touching the instances (their owner releases them).
void Room_ForgetInstances(CRoom* room);
