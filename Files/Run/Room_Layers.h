// Layers and layer elements.
//
// In layer mode a room is a list of layers in ascending depth, and every drawable thing of the
// room is an element on one layer: a background, an instance, a block of legacy tiles, a sprite, a
// tilemap, a particle system, a single tile or a sequence.
//
// Records. Layers and elements come from pools, one free list per record kind, that grow by a
// batch (doubled at every growth) and never give memory back; a returned record is reset to its
// pool defaults. Element ids come from one runtime-wide counter; a layer read from the data keeps
// its id and the largest such id is remembered, so a layer made at run time gets one more than the
// larger of that and the last run-time id.
//
// Order. A layer's element list holds, from head to tail: the elements of active instances, all
// other elements, then the elements of deactivated instances. Adding an element keeps this order,
// and activation changes move an instance's element to the head or the tail, so the walks that
// only want active instances stop at the first deactivated one.
//
// Maps. Each room keeps three int-keyed maps: layer id -> layer, element id -> element (with a
// one-entry cache of the element found last, so series of calls on one element do not hash
// again), and instance id -> its instance element.
//
// Instances on layers. In layer mode every instance of the current room belongs to one layer
// through one instance element. The instance side is the INSTANCE_ON_LAYER flag and the layer id;
// the layer id also remembers a wanted layer for an instance not on one yet. A layer read from
// the data holds placeholder instance elements (an id, no instance) that bind when the room starts.
// Layers made for a depth alone are auto-managed: they are deleted when their last element leaves
// and an instance whose depth drifts by less than 20 moves its lone layer instead of re-creating it.
//
// Script values. A layer's begin and end scripts and its effect are script values kept reachable
// by a small collector object of the layer's own (its proxy), made the first time a struct is
// stored and released with the layer.
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Run/Room_Class.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class IBuffer;
class LayerGCProxy;

enum LayerElementType : int32_t {
    kLayerElement_Background = 1,
    kLayerElement_Instance = 2,
    kLayerElement_OldTiles = 3,
    kLayerElement_Sprite = 4,
    kLayerElement_Tilemap = 5,
    kLayerElement_Particle = 6,
    kLayerElement_Tile = 7,
    kLayerElement_Sequence = 8,
};

// Layer entry type codes of the room data.
enum LayerDataType : int32_t {
    kLayerData_Background = 1,
    kLayerData_Instances = 2,
    kLayerData_Assets = 3,
    kLayerData_Tilemap = 4,
    kLayerData_None = 5,
    kLayerData_Effect = 6,
};

// Tile word: index in bits 0-18 (0 empty), mirror 28, flip 29, rotate 30.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;
constexpr uint32_t kTileDefaultMask = 0x7FFFFFFF;
// The largest tilemap accepted: cells beyond this are refused rather than allocated.
constexpr int64_t kTilemapMaxCells = int64_t(1) << 26;

struct LayerBackground {
    bool visible = false, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false;
    float xscale = 1, yscale = 1;
    bool stretch = false;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1, imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
};

struct LayerEffectParam {
    std::string name;
    int32_t kind = 1;                           // 1 numbers, 4 texts
    std::vector<float> numbers;
    std::vector<std::string> texts;
};

struct LayerEffectInfo {
    std::string type;
    std::vector<LayerEffectParam> params;
    bool singleLayerOnly = true;
};

struct CLayerElement {
    int32_t type = 0;
    int32_t id = -1;
    bool live = false;
    std::string name;
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;

    LayerBackground* background = nullptr;      // 1, owned
    int32_t instanceId = -1;                    // 2
    CInstance* instance = nullptr;
    std::vector<RoomTileRecord> tileRecords;    // 3
    std::vector<RoomTile> tiles;                // 3, built when live
    // 4 sprite, 7 tile, 8 sequence placement; 5 tilemap position
    int32_t spriteIndex = -1;
    float headPosition = 0, headDirection = 1;
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1, x = 0, y = 0;
    int32_t tileset = -1;                       // 5, 7: tileset (background) index
    int32_t width = 0, height = 0;              // 5: cells; 7: pixels
    float frame = 0;                            // 5: animation frame
    std::vector<uint32_t> cells;                // 5: width x height tile words, row by row
    uint32_t mask = kTileDefaultMask;           // 5
    int32_t particleSystem = -1;                // 6
    bool visible = false;                       // 7
    int32_t sourceX = 0, sourceY = 0;           // 7
    int32_t sequenceIndex = -1, sequenceInstanceId = 0;   // 8
    float playbackSpeed = 1;                    // 8
};

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool deleting = false;
    bool autoManaged = false;
    std::string name;                           // "" = none
    RValue scriptBegin, scriptEnd, effect;      // see Layer_SetScriptBegin / Layer_SetFX
    bool fxEnabledFromData = true, fxEnabled = true;
    LayerEffectInfo* effectInfo = nullptr;      // owned
    int32_t shader = -1;
    CLayerElement* head = nullptr;
    CLayerElement* tail = nullptr;
    int32_t count = 0;
    int32_t instanceCount = 0;                  // of `count`, the instance elements
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    LayerGCProxy* proxy = nullptr;

    CLayer();
};

// ---- Pools and ids ---------------------------------------------------------------------------
void Layer_InitPools();                         // once; also the global tile mask 0x7FFFFFFF
CLayer* Layer_TakeLayer();                      // from the pool, at its defaults
void Layer_ReturnLayer(CLayer* layer);
CLayerElement* Layer_TakeElement(int32_t type);
void Layer_ReturnElement(CLayerElement* element);
struct LayerPoolStats {
    int32_t freeCount, batch;
};
LayerPoolStats Layer_PoolStats(int32_t elementType);   // 0: the layer pool
// The layer state a game sets for all its rooms (the global tile mask, the target room, the id
// counters) back to its start: the rooms are gone, the next game counts its ids again.
void Layer_Reset();
int32_t Layer_NextElementId();                  // the counter's value, then one more
int32_t Layer_NextLayerId();
void Layer_SetMaxLoadedId(int32_t id);
void Layer_NoteLoadedId(int32_t id);          // raises the largest loaded id to `id`
extern uint32_t Layer_GlobalTileMask;

// ---- Layers ----------------------------------------------------------------------------------
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateAtDepth(CRoom* room, int32_t depth);   // auto-managed
void Layer_Delete(CRoom* room, int32_t layerId);
void Layer_ChangeDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_ClearRoomLayers(CRoom* room);
CLayer* Layer_FindById(CRoom* room, int32_t id);
CLayer* Layer_FindByName(CRoom* room, const char* name);   // any letter case; unnamed never match
CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layer = nullptr);
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
CLayerElement* Layer_FindInstanceElement(CRoom* room, int32_t instanceId);
void Layer_InsertLayer(CRoom* room, CLayer* layer);   // before the first of greater depth, and mapped

// ---- Elements --------------------------------------------------------------------------------
void Layer_AddElementToList(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail);
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool activate);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool activate, bool autoOnly);
void Layer_UnlinkElement(CLayer* layer, CLayerElement* element);
void Layer_ActivateElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_ReleaseElement(CRoom* room, CLayerElement* element);
void Layer_ReleaseRoomElements(CRoom* room);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_DestroyElement(CRoom* room, int32_t elementId, bool deleteEmpty, bool destroyInstance);
// Resizes a tilemap keeping cells at their (column, row); sizes below 2 become 1; false (and the
// tilemap unchanged) when the size is beyond kTilemapMaxCells.
bool Layer_ResizeTilemap(CLayerElement* tilemap, int32_t width, int32_t height);
// width x height computed in 64 bits: the cell count, or -1 beyond kTilemapMaxCells.
int64_t Layer_TilemapCellCount(int32_t width, int32_t height);

// ---- Instances on layers ---------------------------------------------------------------------
bool Layer_Mode();                              // the game data uses layers
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_DetachInstance(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
void Layer_MoveInstanceElement(CRoom* room, CInstance* instance);
void Layer_StartRoom(CRoom* room);
// An instance made from the room's records goes on the layer whose placeholder holds its id, with
// that layer's depth; false when no placeholder holds it.
bool Layer_BindPlaceholder(CRoom* room, CInstance* instance);

// ---- Room data and copies --------------------------------------------------------------------
bool Layer_LoadRoomLayers(CRoom* room, const DataBlock& block, uint64_t layersOffset);
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);
void Layer_CopyEffectInfo(LayerEffectInfo* destination, const LayerEffectInfo* source);
LayerMaps* LayerMaps_Create();
void LayerMaps_Destroy(LayerMaps* maps);
LayerMaps& Layer_RoomMaps(CRoom* room);   // the room's maps, made when first needed

// ---- Scripts, effects, animation, target room ------------------------------------------------
void Layer_SetScriptBegin(CLayer* layer, const RValue* value);   // raises for a bad reference
void Layer_SetScriptEnd(CLayer* layer, const RValue* value);
void Layer_SetFX(CLayer* layer, const RValue* value);
bool Layer_HasScriptBegin(const CLayer* layer);
bool Layer_HasScriptEnd(const CLayer* layer);
void Layer_MakeScriptInstance();                // the self of layer scripts, made once
void Layer_DropScriptInstance();
void Layer_UpdateLayers(CRoom* room);           // scrolling and element animation, once a frame
int32_t Layer_GetSpriteFrameCount(int32_t sprite);
extern int32_t Layer_TargetRoom;                // -1: the current room
CRoom* Layer_GetTargetRoom();
CLayerElement* Layer_NewParticleSystemElement();
CLayerElement* Layer_NewSequenceElement();

// ---- Save state ------------------------------------------------------------------------------
void Layer_WriteState(const CLayer* layer, IBuffer* buffer);
CLayer* Layer_ReadState(CRoom* room, IBuffer* buffer);
