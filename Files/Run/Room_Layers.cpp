// Layers and layer elements: pools, ids, maps, layer and element operations, instances on layers
// (design note in the header).
#include "Files/Run/Room_Layers.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Data/Data_File.h"
#include "Files/Run/Room_LayerMaps.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Sequence_Eval.h"

#include <memory>
#include <strings.h>

// Both Layer_InitPools and Layer_Reset put this back to kTileDefaultMask.
uint32_t Layer_GlobalTileMask = kTileDefaultMask;
// -1 means the current room; Layer_GetTargetRoom resolves the value.
int32_t Layer_TargetRoom = -1;

// A script value of -1 stands for "no script": the begin and end script tests accept a number only
// when it is 0 or more.
CLayer::CLayer()
{
    scriptBegin = -1.0;
    scriptEnd = -1.0;
    effect.kind = RVK_UNDEFINED;
}

// ---- Pools -----------------------------------------------------------------------------------

namespace {

// A free list threaded through the records' own `next` links, so T needs `next` and `prev`.
// Records live in blocks that are kept as long as the pool, so a pointer to one stays addressable
// after Give, but by then it may belong to a new owner.
template <typename T>
class Pool {
public:
    explicit Pool(int32_t batch) : m_batch(batch) {}
    // Only the link is reset here. The rest of the record is as it was given back, which is why
    // Layer_ReturnLayer and Layer_ReturnElement restore the defaults first.
    T* Take()
    {
        if (!m_free) Grow();
        T* r = m_free;
        m_free = r->next;
        r->next = nullptr;
        --m_freeCount;
        return r;
    }
    // Overwrites both links, so a record must be out of its room or layer list before it comes
    // here; otherwise its neighbours would point into the free list.
    void Give(T* r)
    {
        r->next = m_free;
        r->prev = nullptr;
        m_free = r;
        ++m_freeCount;
    }
    // The second number is the size of the next block, not of the last one: after the first Take
    // from a pool of 32 it reports 31 free and a batch of 64.
    LayerPoolStats Stats() const { return {m_freeCount, m_batch}; }

private:
    void Grow()
    {
        m_blocks.push_back(std::make_unique<T[]>(size_t(m_batch)));
        T* block = m_blocks.back().get();
        // Given back to front, so that Take hands the block out from index 0 upwards.
        for (int32_t i = m_batch - 1; i >= 0; --i) Give(&block[i]);
        m_batch *= 2;
    }
    int32_t m_batch;
    int32_t m_freeCount = 0;
    T* m_free = nullptr;
    std::vector<std::unique_ptr<T[]>> m_blocks;
};

// `elements` is indexed by element type, so a new type needs an entry here as well as a place
// inside ValidType's range. The numbers are first block sizes, and each pool doubles its own on
// every growth.
struct Pools {
    Pool<CLayer> layers{32};
    Pool<CLayerElement> elements[9] = {Pool<CLayerElement>(32), Pool<CLayerElement>(32), Pool<CLayerElement>(256),
                                       Pool<CLayerElement>(32), Pool<CLayerElement>(64), Pool<CLayerElement>(32),
                                       Pool<CLayerElement>(32), Pool<CLayerElement>(1024), Pool<CLayerElement>(32)};
};

// The pools live for the whole run and are never destroyed: rooms destroyed at exit still return
// their records to them.
Pools& ThePools()
{
    static Pools* pools = new Pools;
    return *pools;
}

bool g_poolsMade = false;
int32_t g_nextElementId = 0;
int32_t g_maxLoadedLayerId = -1;
int32_t g_lastRuntimeLayerId = -1;

bool ValidType(int32_t type) { return type >= kLayerElement_Background && type <= kLayerElement_Sequence; }

} // namespace

void Layer_InitPools()
{
    if (!g_poolsMade) {
        g_poolsMade = true;
        ThePools();
    }
    Layer_DropScriptInstance();
    Layer_GlobalTileMask = kTileDefaultMask;
}

// Ids start again from 0, so a layer or element kept across this call could share its id with a
// new one.
void Layer_Reset()
{
    Layer_GlobalTileMask = kTileDefaultMask;
    Layer_TargetRoom = -1;
    g_nextElementId = 0;
    g_maxLoadedLayerId = -1;
    g_lastRuntimeLayerId = -1;
}

CLayer* Layer_TakeLayer() { return ThePools().layers.Take(); }

// The layer must already be unlinked and out of the room's map. What it owns is freed first,
// because the assignment of a fresh CLayer would otherwise just overwrite the values and the
// effectInfo pointer. The proxy is released while the record still points at it, which clears the
// proxy's pointer back to a record that is about to be reused.
void Layer_ReturnLayer(CLayer* layer)
{
    RValue_Free(&layer->scriptBegin);
    RValue_Free(&layer->scriptEnd);
    RValue_Free(&layer->effect);
    delete layer->effectInfo;
    Layer_ReleaseProxy(layer);
    *layer = CLayer();
    ThePools().layers.Give(layer);
}

CLayerElement* Layer_TakeElement(int32_t type)
{
    if (!ValidType(type)) return nullptr;
    CLayerElement* e = ThePools().elements[type].Take();
    e->type = type;
    return e;
}

void Layer_ReturnElement(CLayerElement* element)
{
    // Read before the reset below, which puts the type back to its default; the type decides which
    // pool takes the record.
    const int32_t type = element->type;
    delete element->background;
    *element = CLayerElement();
    if (ValidType(type)) ThePools().elements[type].Give(element);
    else ThePools().elements[0].Give(element);
}

// Type 0 asks for the layer pool; a type outside the valid range gets the figures of element pool
// 0.
LayerPoolStats Layer_PoolStats(int32_t elementType)
{
    return elementType == 0 ? ThePools().layers.Stats() : ThePools().elements[ValidType(elementType) ? elementType : 0].Stats();
}

int32_t Layer_NextElementId() { return g_nextElementId++; }

// Stays above both the runtime ids given so far and the highest loaded id. With a loaded maximum
// of 7 the first two results are 8 and 9; if a layer with id 12 is then noted, the next is 13.
int32_t Layer_NextLayerId()
{
    g_lastRuntimeLayerId = std::max(g_lastRuntimeLayerId, g_maxLoadedLayerId) + 1;
    return g_lastRuntimeLayerId;
}

// Replaces the maximum and may lower it, unlike Layer_NoteLoadedId. Runtime ids still do not
// repeat, since Layer_NextLayerId also counts from the last one it gave.
void Layer_SetMaxLoadedId(int32_t id) { g_maxLoadedLayerId = id; }
void Layer_NoteLoadedId(int32_t id) { g_maxLoadedLayerId = std::max(g_maxLoadedLayerId, id); }

CLayerElement* Layer_NewParticleSystemElement() { return Layer_TakeElement(kLayerElement_Particle); }
CLayerElement* Layer_NewSequenceElement() { return Layer_TakeElement(kLayerElement_Sequence); }

bool Layer_Mode() { return g_CurrentGeneration; }

// ---- Maps ------------------------------------------------------------------------------------

LayerMaps* LayerMaps_Create() { return new LayerMaps; }
// Null is allowed: Layer_ClearRoomLayers passes it for a room whose maps were not made.
void LayerMaps_Destroy(LayerMaps* maps) { delete maps; }

// Made on first insert: a room with no layers (most of those loaded from the file) never pays for
// three tables.
LayerMaps& Layer_RoomMaps(CRoom* room)
{
    if (!room->maps) room->maps = LayerMaps_Create();
    return *room->maps;
}

namespace {
LayerMaps& Maps(CRoom* room) { return Layer_RoomMaps(room); }

// Must run before the element goes back to its pool, because it needs the element's ids and
// because a cache entry left behind would point at a recycled record.
void UnmapElement(CRoom* room, CLayerElement* e)
{
    LayerMaps& m = Maps(room);
    m.elements.Remove(e->id);
    if (m.cache == e) m.cache = nullptr;
    if (e->type == kLayerElement_Instance) {
        // The instance's entry may already belong to another element, as Layer_ActivateElement
        // re-points it when an instance changes element. It is removed only if it still leads to
        // this one.
        CLayerElement** held = m.instanceElements.FindElement(e->instanceId);
        if (held && *held == e) m.instanceElements.Remove(e->instanceId);
    }
}
} // namespace

// ---- Layers ----------------------------------------------------------------------------------

void Layer_InsertLayer(CRoom* room, CLayer* layer)
{
    // Layers of equal depth are passed over, so the new one lands after them: 100 inserted into 0,
    // 100, 200 goes just before 200. As drawing starts at the tail, it is painted before its
    // equals and so lies beneath them.
    CLayer* before = room->layerHead;
    while (before && before->depth <= layer->depth) before = before->next;
    layer->next = before;
    layer->prev = before ? before->prev : room->layerTail;
    if (layer->prev) layer->prev->next = layer;
    else room->layerHead = layer;
    if (before) before->prev = layer;
    else room->layerTail = layer;
    ++room->layerCount;
    Maps(room).layers.Insert(layer->id, layer);
}

namespace {
// Takes the layer out of the list but leaves the id map alone, which lets Layer_ChangeDepth relink
// it without touching the map. Code that drops the layer for good must remove the map entry
// itself. The count goes down unconditionally, so the layer has to be in this room's list.
void UnlinkLayer(CRoom* room, CLayer* layer)
{
    if (layer->prev) layer->prev->next = layer->next;
    else if (room->layerHead == layer) room->layerHead = layer->next;
    if (layer->next) layer->next->prev = layer->prev;
    else if (room->layerTail == layer) room->layerTail = layer->prev;
    layer->next = layer->prev = nullptr;
    --room->layerCount;
}

// Links `layer` right after `after` (at the head when null) in the room's list.
void LinkLayerAfter(CRoom* room, CLayer* after, CLayer* layer)
{
    // Depths are not checked here: the caller picks a position that keeps the list ascending.
    layer->prev = after;
    layer->next = after ? after->next : room->layerHead;
    if (layer->next) layer->next->prev = layer;
    else room->layerTail = layer;
    if (after) after->next = layer;
    else room->layerHead = layer;
    ++room->layerCount;
}

// With a null room the layer still takes an id but belongs to no list or map.
CLayer* NewLayer(CRoom* room, int32_t depth, bool autoManaged)
{
    CLayer* layer = Layer_TakeLayer();
    layer->id = Layer_NextLayerId();
    layer->depth = depth;
    layer->autoManaged = autoManaged;
    // Comes last because the insertion sorts by depth and files the layer under its id.
    if (room) Layer_InsertLayer(room, layer);
    return layer;
}

// Not the opposite of IsDeactivatedInstanceElement: an instance element whose instance is not
// bound yet fails both tests, and MergeLayer then treats it like a tile or sprite.
bool IsActiveInstanceElement(const CLayerElement* e)
{
    return e->type == kLayerElement_Instance && e->instance && !(e->instance->flags & INSTANCE_DEACTIVATED);
}
bool IsDeactivatedInstanceElement(const CLayerElement* e)
{
    return e->type == kLayerElement_Instance && e->instance && (e->instance->flags & INSTANCE_DEACTIVATED);
}

// Changes only the links and the counts; `e->layer` and the maps are up to the caller. A null
// `after` puts the element at the head. The instance count must stay exact, as Layer_UpdateLayers
// skips a layer whose two counts are equal.
void LinkElementAfter(CLayer* layer, CLayerElement* after, CLayerElement* e)
{
    e->prev = after;
    e->next = after ? after->next : layer->head;
    if (e->next) e->next->prev = e;
    else layer->tail = e;
    if (after) after->next = e;
    else layer->head = e;
    ++layer->count;
    if (e->type == kLayerElement_Instance) ++layer->instanceCount;
}

void LinkElementBefore(CLayer* layer, CLayerElement* before, CLayerElement* e)
{
    // A null `before` appends at the tail. When `before` is the head its `prev` is null, which
    // LinkElementAfter takes as "at the head", so both ends work without a special case.
    LinkElementAfter(layer, before ? before->prev : layer->tail, e);
}
} // namespace

// Not auto-managed, so it is neither merged by a depth change nor deleted when its last element
// leaves.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name)
{
    CLayer* layer = NewLayer(room, depth, false);
    layer->name = name ? name : "";
    return layer;
}

CLayer* Layer_CreateAtDepth(CRoom* room, int32_t depth) { return NewLayer(room, depth, true); }

CLayer* Layer_FindById(CRoom* room, int32_t id)
{
    if (!room || !room->maps) return nullptr;
    // A layer being deleted is no longer found: the Destroy events it runs cannot reach it.
    CLayer** found = room->maps->layers.FindElement(id);
    return found && !(*found)->deleting ? *found : nullptr;
}

// Upper and lower case match. Where several layers share a name, the one with the lowest depth
// wins, since the list is ascending. A layer without a name is not found even by an empty string.
CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    if (!room || !name) return nullptr;
    for (CLayer* l = room->layerHead; l; l = l->next)
        if (!l->name.empty() && strcasecmp(l->name.c_str(), name) == 0) return l;
    return nullptr;
}

// `*layer` is set to null before anything can fail, so a caller may test it without checking the
// result.
CLayerElement* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layer)
{
    if (layer) *layer = nullptr;
    if (!room || !room->maps) return nullptr;
    LayerMaps& m = *room->maps;
    CLayerElement* e = m.cache && m.cache->id == elementId ? m.cache : nullptr;
    if (!e) {
        CLayerElement** found = m.elements.FindElement(elementId);
        e = found ? *found : nullptr;
        // A failed lookup leaves the cache as it was, so the last element found stays quick to
        // reach.
        if (e) m.cache = e;
    }
    if (e && layer) *layer = e->layer;
    return e;
}

// Also returns elements that still wait for their instance; callers check `e->instance` to tell
// the two apart.
CLayerElement* Layer_FindInstanceElement(CRoom* room, int32_t instanceId)
{
    if (!room || !room->maps) return nullptr;
    CLayerElement** found = room->maps->instanceElements.FindElement(instanceId);
    return found ? *found : nullptr;
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId)
{
    CLayerElement* e = Layer_FindInstanceElement(room, instanceId);
    return e && e->layer ? e->layer->id : -1;
}

void Layer_Delete(CRoom* room, int32_t layerId)
{
    CLayer* layer = Layer_FindById(room, layerId);
    if (!layer || layer->deleting) return;
    // Set before any element goes: destroying instances below can lead back to a delete of this
    // same layer, and Layer_FindById then no longer hands it out. The loop takes the head afresh
    // each time because the list may change during a removal.
    layer->deleting = true;
    while (layer->head) Layer_RemoveElement(room, layer, layer->head, true);
    UnlinkLayer(room, layer);
    Maps(room).layers.Remove(layer->id);
    room->RemoveFXLayer(layer->id);
    // Last, because the steps above still need the layer's id and links.
    Layer_ReturnLayer(layer);
}

namespace {
// Moves every element of `from` into `into` (three runs keep the list order), then drops `from`.
void MergeLayer(CRoom* room, CLayer* from, CLayer* into)
{
    // Sorted into lists first, because linking into the target overwrites the `next` pointers this
    // walk follows.
    std::vector<CLayerElement*> active, other, deactivated;
    for (CLayerElement* e = from->head; e; e = e->next) {
        // The elements keep their ids, so the room's element and instance maps stay right and only
        // the back references change.
        e->layer = into;
        if (e->type == kLayerElement_Instance && e->instance) e->instance->layer_id = into->id;
        (IsActiveInstanceElement(e) ? active : IsDeactivatedInstanceElement(e) ? deactivated : other).push_back(e);
    }
    // Emptied without unlinking one by one: each element gets new links in the target below.
    from->head = from->tail = nullptr;
    from->count = from->instanceCount = 0;
    CLayerElement* leadEnd = nullptr;           // last of the target's leading active instances
    for (CLayerElement* e = into->head; e && IsActiveInstanceElement(e); e = e->next) leadEnd = e;
    CLayerElement* firstDeactivated = into->head;
    while (firstDeactivated && !IsDeactivatedInstanceElement(firstDeactivated)) firstDeactivated = firstDeactivated->next;
    CLayerElement* at = nullptr;
    // The moved active instances go in front of the target's own. With a target of A, tile, D and
    // a source of a, t, d (capitals and small letters being instances, D and d deactivated), the
    // result is a, A, t, tile, d, D.
    for (CLayerElement* e : active) {
        LinkElementAfter(into, at, e);
        at = e;
    }
    // Other elements follow the target's leading active instances, or the moved ones if the target
    // had none, so the active run at the head stays unbroken.
    at = leadEnd ? leadEnd : at;
    for (CLayerElement* e : other) {
        LinkElementAfter(into, at, e);
        at = e;
    }
    // Each goes right before the same element, or at the tail if there is none, so their order is
    // kept.
    for (CLayerElement* e : deactivated) LinkElementBefore(into, firstDeactivated, e);
    UnlinkLayer(room, from);
    Maps(room).layers.Remove(from->id);
    Layer_ReturnLayer(from);
}
} // namespace

// Moves the layer to its new place in the ascending list. With `merge`, an auto-managed layer that
// meets another auto-managed one at exactly the new depth is poured into it and returned to the
// pool, so the caller must not use `layer` afterwards without looking it up again.
void Layer_ChangeDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth) return;
    const bool nearer = depth < layer->depth;
    layer->depth = depth;
    const bool mergeAllowed = merge && layer->autoManaged;
    if (nearer) {
        // Equal depths are passed as well, so a layer coming nearer ends up ahead of its equals.
        // With 20, 50, 100, moving 100 to 50 stops at 20 and gives 20, 50 (moved), 50, unless the
        // two merge.
        CLayer* at = layer->prev;
        for (; at && at->depth >= depth; at = at->prev)
            if (mergeAllowed && at->autoManaged && at->depth == depth) return MergeLayer(room, layer, at);
        if (at == layer->prev) return;          // already in place
        UnlinkLayer(room, layer);
        LinkLayerAfter(room, at, layer);
    } else {
        // The mirror case: the layer also passes its equals and ends up after them.
        CLayer* at = layer->next;
        for (; at && at->depth <= depth; at = at->next)
            if (mergeAllowed && at->autoManaged && at->depth == depth) return MergeLayer(room, layer, at);
        if (at == layer->next) return;
        UnlinkLayer(room, layer);
        LinkLayerAfter(room, at ? at->prev : room->layerTail, layer);
    }
}

// Releases instances from their layers without destroying them. Elements are not unmapped one by
// one, because the maps are deleted whole at the end; the null pointer left behind lets
// Layer_RoomMaps make new ones if the room is filled again.
void Layer_ClearRoomLayers(CRoom* room)
{
    if (!room) return;
    for (CLayer* l = room->layerHead; l;) {
        // Read first, since returning the layer resets its links.
        CLayer* next = l->next;
        while (l->head) {
            CLayerElement* e = l->head;
            Layer_ReleaseElement(room, e);
            Layer_UnlinkElement(l, e);
            Layer_ReturnElement(e);
        }
        Layer_ReturnLayer(l);
        l = next;
    }
    room->layerHead = room->layerTail = nullptr;
    room->layerCount = 0;
    LayerMaps_Destroy(room->maps);
    room->maps = nullptr;
}

// ---- Elements --------------------------------------------------------------------------------

void Layer_UnlinkElement(CLayer* layer, CLayerElement* e)
{
    // Leaves `e->layer` and the maps in place, which Layer_AddInstance and
    // Layer_MoveInstanceElement rely on when they link the element straight back into the same
    // layer.
    if (!layer) return;
    if (e->prev) e->prev->next = e->next;
    else if (layer->head == e) layer->head = e->next;
    else return;                                // not in this list
    if (e->next) e->next->prev = e->prev;
    else layer->tail = e->prev;
    e->next = e->prev = nullptr;
    --layer->count;
    if (e->type == kLayerElement_Instance) --layer->instanceCount;
}

// Keeps the order of a layer's list: a new instance goes to the head, another element right behind
// the leading active instances, and `atTail` is for deactivated instances. The element's id, and
// for an instance element its instanceId, must be set beforehand, because the maps are keyed by
// them.
void Layer_AddElementToList(CRoom* room, CLayer* layer, CLayerElement* e, bool atTail)
{
    if (atTail) LinkElementAfter(layer, layer->tail, e);
    else if (e->type == kLayerElement_Instance) LinkElementAfter(layer, nullptr, e);
    else {
        CLayerElement* lead = nullptr;
        for (CLayerElement* x = layer->head; x && IsActiveInstanceElement(x); x = x->next) lead = x;
        LinkElementAfter(layer, lead, e);
    }
    e->layer = layer;
    LayerMaps& m = Maps(room);
    m.elements.Insert(e->id, e);
    if (e->type == kLayerElement_Instance) m.instanceElements.Insert(e->instanceId, e);
}

// Gives the element a new id in place of the one it had. On -1 nothing was linked and the caller
// still holds the element.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* e, bool activate)
{
    if (!room || !layer || !e) return -1;
    e->id = Layer_NextElementId();
    Layer_AddElementToList(room, layer, e, false);
    if (activate) Layer_ActivateElement(room, layer, e);
    return e->id;
}

// With `autoOnly`, layers made by name are passed over even at the right depth, and a missing
// auto-managed layer is created. Without it any layer at that depth will do, and if there is none
// the result is -1 and the element stays with the caller.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* e, bool activate, bool autoOnly)
{
    if (!room || !e) return -1;
    CLayer* layer = room->layerHead;
    for (; layer && layer->depth <= depth; layer = layer->next)
        if (layer->depth == depth && (!autoOnly || layer->autoManaged)) break;
    if (!layer || layer->depth != depth) {
        if (!autoOnly) return -1;
        layer = Layer_CreateAtDepth(room, depth);
    }
    return Layer_AddElement(room, layer, e, activate);
}

// Does nothing for an element that is already live, so it may be called again. An instance element
// whose instance does not exist yet stays linked but not live, as a placeholder that
// Layer_BindPlaceholder can fill later.
void Layer_ActivateElement(CRoom* room, CLayer* layer, CLayerElement* e)
{
    if (!e || e->live || !ValidType(e->type)) return;
    switch (e->type) {
    case kLayerElement_Instance: {
        CInstance* instance = e->instanceId >= 0 ? Instance_FindById(e->instanceId) : nullptr;
        if (!instance) return;
        if (instance->flags & INSTANCE_ON_LAYER) {
            // Its element elsewhere goes back to the pool.
            if (CLayer* old = Layer_FindById(room, instance->layer_id))
                for (CLayerElement* x = old->head; x; x = x->next)
                    if (x != e && x->type == kLayerElement_Instance && x->instance == instance) {
                        // The old element is unlinked and unmapped before its record is recycled.
                        // Its instance entry is not removed but overwritten below, so that the
                        // instance id leads to `e`.
                        Layer_UnlinkElement(old, x);
                        LayerMaps& m = Maps(room);
                        m.elements.Remove(x->id);
                        if (m.cache == x) m.cache = nullptr;
                        Layer_ReturnElement(x);
                        break;
                    }
            Maps(room).instanceElements.Insert(e->instanceId, e);
        }
        e->instance = instance;
        instance->flags |= INSTANCE_ON_LAYER;
        instance->layer_id = layer ? layer->id : -1;
        break;
    }
    case kLayerElement_OldTiles:
        // The tiles are rebuilt from the records each time. Layer_ReleaseElement clears only the
        // tiles, so the element can be activated again.
        e->tiles.clear();
        for (const RoomTileRecord& r : e->tileRecords) e->tiles.push_back(RoomTile_FromRecord(r));
        break;
    case kLayerElement_Sequence:
        Sequence_ActivateElement(room, layer, e);
        break;
    default:
        break;
    }
    e->live = true;
}

// Undoes Layer_ActivateElement but leaves the element linked and mapped. An instance element
// becomes a placeholder again: it keeps its instanceId and loses the pointer.
void Layer_ReleaseElement(CRoom* room, CLayerElement* e)
{
    if (!e || !e->live) return;
    if (e->type == kLayerElement_Instance) {
        // Looked up by id instead of through `e->instance`, so an instance that can no longer be
        // found is skipped.
        if (CInstance* i = Instance_FindById(e->instanceId)) {
            i->flags &= ~INSTANCE_ON_LAYER;
            i->layer_id = -1;
        }
        e->instance = nullptr;
    } else if (e->type == kLayerElement_OldTiles) {
        e->tiles.clear();
    } else if (e->type == kLayerElement_Sequence) {
        if (room) room->RemoveSequenceElementId(e->id);
        Sequence_ReleaseElement(e);
    }
    e->live = false;
}

void Layer_ReleaseRoomElements(CRoom* room)
{
    if (!room) return;
    for (CLayer* l = room->layerHead; l; l = l->next)
        for (CLayerElement* e = l->head; e; e = e->next) Layer_ReleaseElement(room, e);
    Layer_DropScriptInstance();
}

// Unmaps, releases, unlinks and recycles one element; `e` must not be used after the call. `layer`
// may be null, in which case the element's own layer is used.
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* e, bool destroyInstance)
{
    if (!room || !e) return;
    UnmapElement(room, e);
    CInstance* instance = e->type == kLayerElement_Instance ? Instance_FindById(e->instanceId) : nullptr;
    Layer_ReleaseElement(room, e);
    if (instance) {
        // Repeated here because Layer_ReleaseElement does nothing for an element that is not live.
        // With the flag clear before Command_Destroy, Layer_RemoveInstance and
        // Layer_DetachInstance return at once instead of recycling this element a second time.
        instance->flags &= ~INSTANCE_ON_LAYER;
        instance->layer_id = -1;
        if (destroyInstance && instance->id != -14) Command_Destroy(instance);
    }
    Layer_UnlinkElement(layer ? layer : e->layer, e);
    Layer_ReturnElement(e);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, bool deleteEmpty, bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_FindElement(room, elementId, &layer);
    if (!e) return;
    Layer_RemoveElement(room, layer, e, destroyInstance);
    // Only auto-managed layers vanish when empty; a layer made by name stays.
    if (deleteEmpty && layer && layer->autoManaged && layer->count == 0) Layer_Delete(room, layer->id);
}

// 0 for an empty size, -1 for one above the limit. The product is formed in 64 bits: 70000 x 70000
// is 4,900,000,000, which would overflow an int32_t.
int64_t Layer_TilemapCellCount(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    const int64_t n = int64_t(width) * int64_t(height);
    return n > kTilemapMaxCells ? -1 : n;
}

// False means the size was refused and the tilemap is unchanged. Null or an unchanged size counts
// as success, and sizes below 1 become 1.
bool Layer_ResizeTilemap(CLayerElement* t, int32_t width, int32_t height)
{
    if (!t || (width == t->width && height == t->height)) return true;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    const int64_t n = Layer_TilemapCellCount(width, height);
    if (n < 0) return false;
    // New cells start as 0 and the common top-left part is copied row by row, because the row
    // length changes: 3x2 cells a b c / d e f resized to 2x3 become a b / d e / 0 0.
    std::vector<uint32_t> cells(size_t(n), 0u);
    const int32_t rows = std::min(t->height, height), columns = std::min(t->width, width);
    for (int32_t r = 0; r < rows && !t->cells.empty(); ++r)
        for (int32_t c = 0; c < columns; ++c) cells[size_t(r) * size_t(width) + size_t(c)] = t->cells[size_t(r) * size_t(t->width) + size_t(c)];
    t->cells.swap(cells);
    t->width = width;
    t->height = height;
    return true;
}

// ---- Instances on layers ---------------------------------------------------------------------

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance || (instance->flags & INSTANCE_ON_LAYER)) return;
    CLayerElement* e = Layer_FindInstanceElement(room, instance->id);
    const bool isNew = e == nullptr;
    if (isNew) {
        e = Layer_TakeElement(kLayerElement_Instance);
        e->id = Layer_NextElementId();
        e->instanceId = instance->id;
    } else if (e->instance) {
        g_ErrorConsole.Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    e->instance = instance;
    instance->flags |= INSTANCE_ON_LAYER;
    instance->layer_id = (isNew || !e->layer) ? layer->id : e->layer->id;
    // The layer's depth replaces the instance's own, so the two agree from here on.
    instance->depth = float(isNew || !e->layer ? layer->depth : e->layer->depth);
    e->live = true;
    const bool deactivated = (instance->flags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
    if (isNew || !e->layer) {
        Layer_AddElementToList(room, layer, e, deactivated);
    } else if (deactivated) {
        // A placeholder already has its place in the list and keeps it, except for a deactivated
        // instance, which belongs at the tail.
        CLayer* holder = e->layer;
        Layer_UnlinkElement(holder, e);
        LinkElementAfter(holder, holder->tail, e);
    }
}

// The layer named by the instance's layer_id comes first; its depth matters only when that layer
// is not found.
void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance)
{
    if (!Layer_Mode() || !room || !instance || (instance->flags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Layer_FindById(room, instance->layer_id);
    if (!layer) {
        const float depth = instance->depth;
        // Converting a float outside the int32_t range is undefined in C++, so NaN becomes 0 and
        // large values are clamped. 2147483520 is the largest float below 2^31. Fractions are cut
        // towards zero: -3.7 gives -3.
        const int32_t d = depth != depth ? 0 : depth >= 2147483520.0f ? INT32_MAX : depth <= -2147483648.0f ? INT32_MIN : int32_t(depth);
        CLayer* l = room->layerHead;
        for (; l && l->depth <= d; l = l->next)
            if (l->depth == d && l->autoManaged) break;
        layer = l && l->depth == d && l->autoManaged ? l : Layer_CreateAtDepth(room, d);
    }
    Layer_AddInstance(room, layer, instance);
}

// A layer that is being deleted is not found, and then only the instance's own marks are cleared;
// the delete loop takes care of the element.
void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!instance || !(instance->flags & INSTANCE_ON_LAYER)) return;
    if (CLayer* layer = Layer_FindById(room, instance->layer_id)) {
        Layer_DetachInstance(room, layer, instance);
        return;
    }
    instance->flags &= ~INSTANCE_ON_LAYER;
    instance->layer_id = -1;
}

// May delete `layer`: an auto-managed one goes with its last element, so callers must not use the
// pointer afterwards. If the instance's element sits on another layer, a message is printed and
// nothing changes.
void Layer_DetachInstance(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !instance || !(instance->flags & INSTANCE_ON_LAYER)) return;
    CLayerElement* e = Layer_FindInstanceElement(room, instance->id);
    if (!e || !e->layer) return;
    if (e->layer != layer) {
        g_ErrorConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id, layer ? layer->id : -1);
        return;
    }
    UnmapElement(room, e);
    Layer_UnlinkElement(layer, e);
    Layer_ReturnElement(e);
    instance->flags &= ~INSTANCE_ON_LAYER;
    instance->layer_id = -1;
    if (layer->autoManaged && layer->count == 0) Layer_Delete(room, layer->id);
}

// Brings the layer in line with a changed instance depth. An instance alone on an auto-managed
// layer takes that layer along for differences under 20: from 100 to 110 the layer itself moves,
// or merges into an auto-managed one at 110. From 100 to 150 the instance is detached, the emptied
// layer is deleted, and one at 150 is found or created.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !(instance->flags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Layer_FindById(room, instance->layer_id);
    if (!layer) return;
    const float depth = instance->depth;
    const int32_t d = depth != depth ? 0 : depth >= 2147483520.0f ? INT32_MAX : depth <= -2147483648.0f ? INT32_MIN : int32_t(depth);
    // Compared as whole numbers, so a depth of 100.5 stays on the layer at 100.
    if (layer->depth == d) return;
    const double difference = double(depth) - double(layer->depth);
    if (layer->autoManaged && layer->count == 1 && difference > -20 && difference < 20) {
        if (layer->head->type == kLayerElement_Instance && layer->head->instance == instance) {
            Layer_ChangeDepth(room, layer, d, true);
            // A merge put the instance on the other layer.
            if (CLayerElement* e = Layer_FindInstanceElement(room, instance->id); e && e->layer) instance->layer_id = e->layer->id;
        }
        return;
    }
    Layer_DetachInstance(room, layer, instance);
    // Layer_DetachInstance can return early with the marks still set. Layer_AddInstanceByDepth
    // refuses an instance that is flagged as on a layer, and a leftover layer_id would send it
    // back to the old one.
    instance->flags &= ~INSTANCE_ON_LAYER;
    instance->layer_id = -1;
    Layer_AddInstanceByDepth(room, instance);
}

// Re-sorts an element within its own layer after the instance was activated or deactivated: active
// to the head, deactivated to the tail. The maps and `e->layer` stay valid, since the layer does
// not change.
void Layer_MoveInstanceElement(CRoom* room, CInstance* instance)
{
    if (!Layer_Mode() || !room || !instance || !(instance->flags & INSTANCE_ON_LAYER)) return;
    if (!Layer_FindById(room, instance->layer_id)) return;
    CLayerElement* e = Layer_FindInstanceElement(room, instance->id);
    if (!e || !e->layer) return;
    CLayer* layer = e->layer;
    Layer_UnlinkElement(layer, e);
    if (instance->flags & INSTANCE_DEACTIVATED) LinkElementAfter(layer, layer->tail, e);
    else LinkElementAfter(layer, nullptr, e);
}

// False when no unbound element waits for this instance, so the caller can place it another way.
bool Layer_BindPlaceholder(CRoom* room, CInstance* instance)
{
    CLayerElement* e = Layer_FindInstanceElement(room, instance->id);
    if (!e || e->instance || !e->layer) return false;
    Layer_AddInstance(room, e->layer, instance);
    return true;
}

// The order matters: elements are activated first, so instances that have one are flagged as on a
// layer; only those left over are then placed by depth; last, deactivated instances go to the
// tails, once each list is complete.
void Layer_StartRoom(CRoom* room)
{
    if (!Layer_Mode() || !room) return;
    for (CLayer* l = room->layerHead; l; l = l->next)
        for (CLayerElement* e = l->head; e;) {
            CLayerElement* next = e->next;     // activation may unlink an older element
            Layer_ActivateElement(room, l, e);
            e = next;
        }
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i; i = i->next)
            if (!(i->flags & INSTANCE_ON_LAYER)) Layer_AddInstanceByDepth(room, i);
    for (CLayer* l = room->layerHead; l; l = l->next) {
        // Collected first: moving elements to the tail during the walk would make it meet them
        // again and not end.
        std::vector<CLayerElement*> moving;
        for (CLayerElement* e = l->head; e; e = e->next)
            if (IsDeactivatedInstanceElement(e)) moving.push_back(e);
        for (CLayerElement* e : moving) {
            Layer_UnlinkElement(l, e);
            LinkElementAfter(l, l->tail, e);
        }
    }
}

// ---- Target room -----------------------------------------------------------------------------

CRoom* Layer_GetTargetRoom()
{
    if (Layer_TargetRoom == -1) return Run_CurrentRoom;
    CRoom* room = Room_Data(Layer_TargetRoom);
    return room ? room : Run_CurrentRoom;
}
