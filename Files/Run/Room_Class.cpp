// The room record, its loading from the room entry, its copy and its instance lists (design note in
// the header).
#include "Files/Run/Room_Class.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Run/Sequence_Eval.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A list field of the entry: {count, count offsets}; calls read(i, recordOffset) for each
// non-zero slot. False when the list or a slot lies outside the block or read fails.
template <typename F>
bool ForEachListed(const DataBlock& block, uint64_t listField, F read)
{
    // A list offset of 0 is an empty list, not an error. The 64-bit arithmetic keeps count * 4
    // from wrapping, and the range check covers all slots, so the reads in the loop need no check.
    // For a list at 100 with count 3 the slots are at 104, 108 and 112.
    uint32_t list = 0, count = 0;
    if (!block.U32(listField, &list)) return false;
    if (list == 0) return true;
    if (!block.U32(list, &count) || !block.Contains(uint64_t(list) + 4, uint64_t(count) * 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        block.U32(uint64_t(list) + 4 + 4ull * i, &at);
        if (at && !read(i, uint64_t(at))) return false;
    }
    return true;
}

// The copy needs no alignment of `at`, but takes the block to hold its values in the machine's own
// byte order.
bool ReadWords(const DataBlock& block, uint64_t at, void* out, size_t bytes)
{
    const uint8_t* p = block.Bytes(at, bytes);
    if (!p) return false;
    std::memcpy(out, p, bytes);
    return true;
}

// Declared early because the constructor takes a stamp; the definition stands with the list code
// below.
void ActiveListChanged(CRoom* room);

} // namespace

// The top byte of the colour is the alpha and the rest the blend: 0x80FF00AA gives blend 0xFF00AA
// and alpha 128 / 255, about 0.5.
RoomTile RoomTile_FromRecord(const RoomTileRecord& r)
{
    RoomTile t;
    t.x = float(r.x);
    t.y = float(r.y);
    t.background = r.background;
    t.sourceX = r.sourceX;
    t.sourceY = r.sourceY;
    t.width = r.width;
    t.height = r.height;
    t.depth = float(r.depth);
    t.id = r.id;
    t.xscale = r.xscale;
    t.yscale = r.yscale;
    t.blend = r.colour & 0xFFFFFF;
    t.alpha = float(r.colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

// The member initialisers are the reset state of a room with no world, instances or layers: only
// the active-list stamp is taken, so that a room made where another lay is not taken for it.
CRoom::CRoom() { ActiveListChanged(this); }

CRoom::~CRoom()
{
    g_PhysicsHooks.destroyRoomWorld(this);
    Layer_ClearRoomLayers(this);                // frees the maps too
}

// Leaves the name, the entry version and the instance and tile records alone; LoadFromChunk clears
// the records itself.
void CRoom::Reset()
{
    lastTileIndex = -1;
    caption.clear();
    speed = 30;
    width = 640;
    height = 480;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    for (RoomBackgroundSlot& b : backgrounds) b = RoomBackgroundSlot{};
    viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
    for (RoomView& v : views) {
        // Saved because the assignment below wipes the whole view. The surface survives in both
        // modes, the camera only outside layer mode.
        const int32_t surface = v.surfaceId, camera = v.cameraId;
        v = RoomView{};
        v.surfaceId = surface;
        v.cameraId = Layer_Mode() ? -1 : camera;
    }
    creationCodeName.clear();
    creationCode = -1;
    physicsWorldFlag = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0;
    g_PhysicsHooks.destroyRoomWorld(this);
    // The instances are only unlinked, not released.
    Room_ForgetInstances(this);
    creationOrder.clear();
    tiles.clear();
    Layer_ClearRoomLayers(this);
    sequenceElementIds.clear();
    fxLayerIds.clear();
}

bool CRoom::LoadFromChunk(const DataBlock& block, uint64_t entry)
{
    Reset();
    instanceRecords.clear();
    tileRecords.clear();
    return LoadNewFromChunk(block, entry);
}

// Expects a room in its reset state with empty record lists: records are appended, and background
// and view slots that the entry does not fill keep their values. When it returns false the room
// may be partly filled.
bool CRoom::LoadNewFromChunk(const DataBlock& block, uint64_t entry)
{
    // The fixed fields (+0 to +92) of an entry that lies whole inside the block are read
    // unchecked; of one that does not, each read is checked (0 outside the block).
    const bool whole = block.Contains(entry, 92);
    auto word = [&](uint32_t at, uint32_t* out) {
        if (whole) return *out = block.WordAt(entry + at), true;
        return block.U32(entry + at, out);
    };
    uint32_t u = 0;
    const char* text = nullptr;
    if (!word(0, &u) || !block.StringAt(u, &text)) return false;
    name = text ? text : "";
    if (!word(4, &u) || !block.StringAt(u, &text)) return false;
    if (text && *text) caption = text;
    else caption.clear();
    // From here to +28 a field outside the block reads as 0 and loading goes on; the two strings,
    // the creation code and the version make the load fail instead.
    word(8, &u);
    width = int32_t(u);
    word(12, &u);
    height = int32_t(u);
    word(16, &u);
    speed = int32_t(u);
    word(20, &u);
    persistent = u != 0;
    word(24, &u);
    colour = int32_t(u);
    word(28, &u);
    showColour = u != 0;
    if (!word(32, &u)) return false;
    creationCodeName.clear();
    creationCode = int32_t(u);                  // the code entry index; the block is never rewritten
    // +36: u16 flags, +38: i16 entry version; the word is read whole only when both lie inside.
    uint16_t flags = 0;
    int16_t version = 0;
    if (whole) {
        // The flags are the low half. A word of 0x00030005 gives version 3 and flags 5: views
        // enabled, no view clearing and, as bit 2 is inverted, no clearing of the display buffer.
        u = block.WordAt(entry + 36);
        flags = uint16_t(u);
        version = int16_t(u >> 16);
    } else {
        block.U16(entry + 36, &flags);
        if (!block.I16(entry + 38, &version)) return false;
    }
    viewsEnabled = (flags & 1) != 0;
    clearViewBackground = (flags & 2) != 0;
    clearDisplayBuffer = (flags & 4) == 0;
    entryVersion = version;

    // The 32 bytes from +56 hold all the physics fields read here, the last of them at +84. When
    // they are not inside the block, or the bytecode is older, the room keeps its reset values.
    if (g_BytecodeVersion >= 6 && (whole || block.Contains(entry + 56, 32))) {
        physicsWorldFlag = block.WordAt(entry + 56) != 0;
        float gx, gy;
        // Copied bit for bit, since these words are floats and WordAt would return them as
        // integers.
        std::memcpy(&gx, block.base + entry + 76, 4);
        std::memcpy(&gy, block.base + entry + 80, 4);
        std::memcpy(&pixelsToMetres, block.base + entry + 84, 4);
        // Truncated toward zero; values outside int32 would be undefined, so they are limited.
        auto trunc = [](float v) { return v != v ? 0 : v >= 2147483520.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : int32_t(v); };
        // Gravity loses its fraction: 9.8 becomes 9, -0.5 becomes 0, and NaN becomes 0 too.
        gravityX = trunc(gx);
        gravityY = trunc(gy);
        // The hook gets only the room, so gravity and scale must be stored in it first.
        if (physicsWorldFlag) g_PhysicsHooks.createRoomWorld(this);
    }

    // Counts the slots filled, not the list index, so a zero offset leaves no gap: the list {A, 0,
    // B} fills slots 0 and 1.
    int slot = 0;
    bool ok = ForEachListed(block, entry + 40, [&](uint32_t, uint64_t at) {
        int32_t f[10];
        if (!ReadWords(block, at, f, sizeof f)) return false;
        // Records past the eighth are dropped, but only after they were read, so one that lies
        // outside the block still fails the load.
        if (slot >= 8) return true;             // the room has eight slots
        RoomBackgroundSlot& b = backgrounds[slot++];
        b.visible = f[0] != 0;
        b.foreground = f[1] != 0;
        b.index = f[2];
        b.x = float(f[3]);
        b.y = float(f[4]);
        b.tileH = f[5] != 0;
        b.tileV = f[6] != 0;
        b.hspeed = float(f[7]);
        b.vspeed = float(f[8]);
        b.blend = 0xFFFFFF;
        b.alpha = 1;
        if (f[9] != 0)
            if (const CBackground* bg = Background_Data(b.index)) {
                // Stretching needs the room size, which was read above. A room 640 wide with a
                // background 320 wide gets an xscale of 2; a width of 0 is left unscaled to avoid
                // the division.
                if (bg->GetWidth() > 0) b.xscale = float(width) / float(bg->GetWidth());
                if (bg->GetHeight() > 0) b.yscale = float(height) / float(bg->GetHeight());
            }
        return true;
    });
    // Views count from 0 again. After a failed list the `ok &&` skips all the remaining ones.
    slot = 0;
    ok = ok && ForEachListed(block, entry + 44, [&](uint32_t, uint64_t at) {
        int32_t f[14];
        if (!ReadWords(block, at, f, sizeof f)) return false;
        if (slot >= 8) return true;
        RoomView& v = views[slot++];
        v.visible = f[0] != 0;
        v.xview = float(f[1]);
        v.yview = float(f[2]);
        v.wview = float(f[3]);
        v.hview = float(f[4]);
        v.xport = f[5];
        v.yport = f[6];
        v.wport = f[7];
        v.hport = f[8];
        v.angle = 0;
        v.hborder = f[9];
        v.vborder = f[10];
        v.hspeed = f[11];
        v.vspeed = f[12];
        v.object = f[13];
        return true;
    });
    ok = ok && ForEachListed(block, entry + 48, [&](uint32_t, uint64_t at) {
        RoomInstanceRecord r;
        // The struct is filled straight from the block, so its size and field order are part of
        // the file format. The same holds for the tile records below.
        if (!ReadWords(block, at, &r, sizeof r)) return false;
        instanceRecords.push_back(r);
        return true;
    });
    ok = ok && ForEachListed(block, entry + 52, [&](uint32_t, uint64_t at) {
        RoomTileRecord r;
        if (!ReadWords(block, at, &r, sizeof r)) return false;
        tileRecords.push_back(r);
        return true;
    });
    if (!ok) return false;
    // Older entries have no layer field at +88. An offset of 0 is a room without layers, not an
    // error.
    if (version >= 2) {
        uint32_t layers = 0;
        if (!word(88, &layers)) return false;
        if (layers && !Layer_LoadRoomLayers(this, block, layers)) return false;
    }
    // The field at +92 starts just past the 92 bytes that `whole` vouches for, so this call cannot
    // rely on that check.
    if (version >= 3 && !Sequence_LoadRoomSequences(this, block, entry + 92)) return false;
    return true;
}

void CRoom::CreateEmptyData()
{
    speed = 30;
    instanceRecords.clear();
    tileRecords.clear();
}

void CRoom::Assign(const CRoom* source, bool clearFirst, bool createInstances)
{
    // Assigning a room to itself with clearFirst would wipe the source before it was copied.
    if (!source || source == this) return;
    if (clearFirst) Reset();
    caption = source->caption;
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    creationCodeName = source->creationCodeName;
    creationCode = source->creationCode;
    physicsWorldFlag = source->physicsWorldFlag;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    g_PhysicsHooks.copyRoomWorld(this, source);
    entryVersion = source->entryVersion;
    std::copy(std::begin(source->backgrounds), std::end(source->backgrounds), std::begin(backgrounds));
    viewsEnabled = source->viewsEnabled;
    clearViewBackground = source->clearViewBackground;
    clearDisplayBuffer = source->clearDisplayBuffer;
    std::copy(std::begin(source->views), std::end(source->views), std::begin(views));
    if (Layer_Mode()) {
        // Each view gets a camera of its own, a clone of the source view's: the copy's room end
        // destroys it without touching the source's.
        for (RoomView& v : views) {
            CCamera* clone = g_CameraManager.CloneCamera(v.cameraId);
            // The plain copy above left the source's camera id in the view, so a failed clone must
            // overwrite it with -1 or both rooms would share one camera.
            v.cameraId = clone ? clone->id : -1;
        }
    }
    Layer_CopyRoomLayers(this, source);
    // With createInstances the records are taken over and the tiles built anew from them, so
    // changes made to the source's live tiles are not copied. Without it the records stay, and the
    // live tiles are copied as they stand unless ownsDescription is set.
    if (createInstances) {
        instanceRecords = source->instanceRecords;
        tileRecords = source->tileRecords;
        creationOrder.clear();
        creationOrder.reserve(instanceRecords.size());
        tiles.clear();
        for (const RoomTileRecord& r : tileRecords) tiles.push_back(RoomTile_FromRecord(r));
    } else if (!ownsDescription) {
        tiles = source->tiles;
    }
    // Runs whatever createInstances says. Instances of equal depth keep the order of the source,
    // because Room_LinkByDepth puts each one behind its equals.
    for (const CInstance* i = source->activeHead; i; i = i->next) Room_LinkByDepth(this, Instance_CreateCopy(i));
    for (const CInstance* i = source->deactivatedHead; i; i = i->next) {
        CInstance* copy = Instance_CreateCopy(i);
        // Room_AppendDeactivated does not set this flag, and Room_UnlinkInstance needs it to pick
        // the right list.
        copy->flags |= INSTANCE_IN_DEACTIVATED_LIST;
        Room_AppendDeactivated(this, copy);
    }
}

int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    RoomInstanceRecord r;
    auto trunc = [](float v) { return v != v ? 0 : v >= 2147483520.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : int32_t(v); };
    r.x = trunc(x);
    r.y = trunc(y);
    r.objectIndex = objectIndex;
    r.id = ++Instance_LastId;
    r.creationCode = -1;
    r.preCreateCode = -1;
    instanceRecords.push_back(r);
    return r.id;
}

void CRoom::ClearInstanceRecords() { instanceRecords.clear(); }

// Moves each slot by one step per call. Positions are not wrapped here, so they go on growing in
// the direction of the speed.
void CRoom::ScrollBackgrounds()
{
    for (RoomBackgroundSlot& b : backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

void CRoom::SortTiles()
{
    auto deeperFirst = [](const RoomTile& a, const RoomTile& b) { return a.depth > b.depth; };
    // The test is one linear pass and saves the sort when nothing has changed depth.
    if (std::is_sorted(tiles.begin(), tiles.end(), deeperFirst)) return;
    // Stable, so tiles of equal depth keep their order in the list.
    std::stable_sort(tiles.begin(), tiles.end(), deeperFirst);
}

// Keeps ids unique, which RemoveFXLayer relies on, as it takes out one match only.
void CRoom::AddFXLayer(int32_t layerId)
{
    if (std::find(fxLayerIds.begin(), fxLayerIds.end(), layerId) == fxLayerIds.end()) fxLayerIds.push_back(layerId);
}

namespace {
// Fills the gap with the last id rather than shifting, so the order is not kept: removing 5 from
// {5, 7, 9} leaves {9, 7}. An unknown id changes nothing.
void RemoveId(std::vector<int32_t>& ids, int32_t id)
{
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return;
    *it = ids.back();
    ids.pop_back();
}
} // namespace

void CRoom::RemoveFXLayer(int32_t layerId) { RemoveId(fxLayerIds, layerId); }
void CRoom::RemoveSequenceElementId(int32_t elementId) { RemoveId(sequenceElementIds, elementId); }

// ---- Instance lists --------------------------------------------------------------------------

namespace {
// One counter for all rooms, so no two changes share a stamp, even in different rooms. The first
// stamp given is 1.
uint64_t g_activeStamps = 0;

void ActiveListChanged(CRoom* room) { room->activeStamp = ++g_activeStamps; }

// A null `after` puts the instance at the head. The instance must be in no list, as its old links
// are overwritten; its next is taken from the neighbour before that neighbour is changed.
void LinkAfter(CRoom* room, CInstance* after, CInstance* instance)
{
    instance->prev = after;
    instance->next = after ? after->next : room->activeHead;
    if (instance->next) instance->next->prev = instance;
    else room->activeTail = instance;
    if (after) after->next = instance;
    else room->activeHead = instance;
    ++room->activeCount;
    ActiveListChanged(room);
}

// A non-null prev only shows that the instance is in some list, not in which; the head matters for
// a first element alone. For the others the flag in Room_UnlinkInstance has to be right.
bool Holds(CInstance* head, const CInstance* instance) { return instance->prev || head == instance; }
} // namespace

// Leaves sortDepth alone, though later calls of Room_LinkByDepth compare against it.
void Room_AppendActive(CRoom* room, CInstance* instance) { LinkAfter(room, room->activeTail, instance); }

// Keeps sortDepth rising from head to tail, searching from the tail. Adding depth 100 to 0, 100,
// 100, 200 passes the 200 and links behind the second 100. It compares the depths noted when the
// others were linked, so a depth changed since then has no effect until its instance is linked
// again.
void Room_LinkByDepth(CRoom* room, CInstance* instance)
{
    CInstance* after = room->activeTail;
    while (after && after->sortDepth > instance->depth) after = after->prev;
    instance->sortDepth = instance->depth;
    LinkAfter(room, after, instance);
}

// Takes no stamp, because the active list does not change, and leaves setting the deactivated flag
// to the caller.
void Room_AppendDeactivated(CRoom* room, CInstance* instance)
{
    instance->next = nullptr;
    instance->prev = room->deactivatedTail;
    if (room->deactivatedTail) room->deactivatedTail->next = instance;
    else room->deactivatedHead = instance;
    room->deactivatedTail = instance;
    ++room->deactivatedCount;
}

void Room_UnlinkInstance(CRoom* room, CInstance* instance)
{
    // The flag names the list; an instance in neither (already unlinked) is left alone.
    bool deactivated = (instance->flags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
    CInstance* head = deactivated ? room->deactivatedHead : room->activeHead;
    if (!Holds(head, instance)) {
        deactivated = !deactivated;
        head = deactivated ? room->deactivatedHead : room->activeHead;
        if (!Holds(head, instance)) return;
    }
    CInstance*& first = deactivated ? room->deactivatedHead : room->activeHead;
    CInstance*& last = deactivated ? room->deactivatedTail : room->activeTail;
    // Called while the instance still has its neighbours; the links are cut below.
    instance->LeaveImageWalk();
    if (instance->prev) instance->prev->next = instance->next;
    else first = instance->next;
    if (instance->next) instance->next->prev = instance->prev;
    else last = instance->prev;
    // With both links null and the heads moved on, a second call finds the instance in neither
    // list and returns.
    instance->next = instance->prev = nullptr;
    --(deactivated ? room->deactivatedCount : room->activeCount);
    ActiveListChanged(room);
}

void Room_RemoveDeadInstances(CRoom* room)
{
    // Mass destruction: the current room's tree is dropped and built once from the survivors
    // rather than updated for every instance that leaves.
    constexpr int32_t kRebuildAbove = 250;
    // Counting stops at 251, since a higher number would not alter the choice: 250 dead instances
    // are handled one by one, 251 bring a rebuild.
    int32_t dead = 0;
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i && dead <= kRebuildAbove; i = i->next) dead += (i->flags & INSTANCE_GONE_MASK) != 0;
    const bool rebuild = dead > kRebuildAbove && room == Run_CurrentRoom;
    // Must come before the first instance leaves, or the tree would still be updated for each of
    // them.
    if (rebuild) Collision_DropTree();
    for (CInstance* head : {room->activeHead, room->deactivatedHead}) {
        for (CInstance* i = head; i;) {
            // Read first, because unlinking clears i->next and the release may end the instance.
            CInstance* next = i->next;
            if (i->flags & INSTANCE_GONE_MASK) {
                // Layer and lists let go of the instance before its release, so neither is left
                // pointing at it.
                Layer_RemoveInstance(room, i);
                Room_UnlinkInstance(room, i);
                Instance_Release(i);
            }
            i = next;
        }
    }
    Run_DestroyedCount = 0;
    if (rebuild) Collision_RebuildTree(false);
}

// Sends the clean-up event to both lists and does nothing outside layer mode. Nothing is unlinked
// or released here.
void Room_CleanUpInstances(CRoom* room)
{
    if (!room || !Layer_Mode()) return;
    // The events run with this room as the current one; the previous room is put back at the end.
    CRoom* const previous = Run_CurrentRoom;
    Run_CurrentRoom = room;
    auto cleanUp = [](CInstance* head, int32_t skip) {
        for (CInstance* i = head; i;) {
            CInstance* next = i->next;
            // Persistent instances are spared. The flag is set before the event runs, so a nested
            // or later call does not send the event to the same instance again.
            if (!(i->flags & (skip | INSTANCE_PERSISTENT | INSTANCE_CLEANED_UP))) {
                i->flags |= INSTANCE_CLEANED_UP;
                PerformInstanceEvent(i, i, EVENT_CLEANUP, 0);
            }
            i = next;
        }
    };
    cleanUp(room->activeHead, INSTANCE_SKIP_MASK);
    // The deactivated list is filtered by the gone mask instead of the skip mask used for active
    // instances.
    cleanUp(room->deactivatedHead, INSTANCE_GONE_MASK);
    Run_CurrentRoom = previous;
}

// Empties both lists without releasing an instance. Each one's links are cleared, so a later
// Room_UnlinkInstance finds it in neither list and leaves the counts alone.
void Room_ForgetInstances(CRoom* room)
{
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i;) {
            CInstance* next = i->next;
            i->LeaveImageWalk();
            i->next = i->prev = nullptr;
            i = next;
        }
    room->activeHead = room->activeTail = room->deactivatedHead = room->deactivatedTail = nullptr;
    room->activeCount = room->deactivatedCount = 0;
    ActiveListChanged(room);
}
