// The room and layer sections of a game save.
//
// Values go through the buffer's typed access: s32, u32, f32 and texts. Bools are s32 0 or 1, and
// float fields saved as s32 are truncated toward zero. A room saves its settings, its eight
// background and view slots, its legacy tiles, its layers (with their background, tilemap, sprite
// and tile elements; instance, legacy-tile, particle and sequence elements are not saved) and then
// its active and deactivated instances, which come back through the instance lists and are put on
// layers by depth. Reading checks every count against what the buffer can hold, so a damaged save
// is refused instead of allocating on its word.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_SaveStream.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace {

using Out = SaveWriter;
using In = SaveReader;

// An object value has no number to save, so it is written as -1; other kinds go through AsInt32.
int32_t ScriptWord(const RValue& v) { return RValue_GetKind(&v) == RVK_OBJECT ? -1 : v.AsInt32(); }

// The instance records of the save are the instances module's (CInstance::SaveToBuffer).
void WriteInstance(Out& o, const CInstance* i) { const_cast<CInstance*>(i)->SaveToBuffer(o.b); }

// The id and object index are peeked because the instance must exist before LoadFromBuffer can
// fill it from the same record. Returns null when either word is unusable. After a failed load it
// still returns the instance, with in.ok false, so Deserialise links it as usual before its loop
// stops.
CInstance* ReadInstance(In& in)
{
    // The record opens with the id, the flags and the object index.
    RValue id, object;
    in.b->Peek(in.b->m_position, eBuffer_S32, &id);
    // The 8 skips two 4-byte words, the id and the flags.
    in.b->Peek(in.b->m_position + 8, eBuffer_S32, &object);
    for (const RValue* v : {&id, &object})
        if (RValue_GetKind(v) != RVK_INT32 && RValue_GetKind(v) != RVK_NUMBER) in.ok = false;   // past the end
    // A negative id is damage: the instance would be made under a fresh id and then take the
    // record's, staying in the id table under the fresh one after it is gone.
    if (in.ok && id.AsInt32() < 0) in.ok = false;
    if (!in.ok) return nullptr;
    CRoom* current = Run_CurrentRoom;
    Run_CurrentRoom = nullptr;                  // the reading room links it itself
    CInstance* i = Instance_Create(object.AsInt32(), 0, 0, id.AsInt32());
    Run_CurrentRoom = current;
    if (!i->LoadFromBuffer(in.b, true)) in.ok = false;
    // Both flags describe links the new instance does not have yet. Deserialise sets the
    // deactivated one again when it appends the instance to that list.
    i->flags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_DEACTIVATED_LIST);
    return i;
}

} // namespace

// ---- Layers ----------------------------------------------------------------------------------

void Layer_WriteState(const CLayer* l, IBuffer* buffer)
{
    // The layout is positional, with no tags between the fields. Layer_ReadState takes them back
    // in this same order, so a change here needs the matching change there.
    Out o{buffer};
    o.S32(l->id);
    o.Text(l->name.c_str());
    o.S32(l->depth);
    for (float v : {l->x, l->y, l->hspeed, l->vspeed}) o.F32(v);
    o.Bool(l->visible);
    o.Bool(l->autoManaged);
    o.S32(ScriptWord(l->scriptBegin));
    o.S32(ScriptWord(l->scriptEnd));
    // Undefined and object effects both become -1.
    const uint32_t fx = RValue_GetKind(&l->effect);
    o.S32(fx == RVK_UNDEFINED || fx == RVK_OBJECT ? -1 : l->effect.AsInt32());
    o.S32(l->shader);
    // Writes how many records of one type follow. A background element without its data is not
    // counted, because the loop below skips it too and the reader would otherwise expect a record
    // that is not there. Three background elements, one of them empty, give 2.
    auto count = [&](int32_t type) {
        int32_t n = 0;
        for (const CLayerElement* e = l->head; e; e = e->next) n += e->type == type && (type != kLayerElement_Background || e->background);
        o.S32(n);
        return n;
    };
    count(kLayerElement_Background);
    for (const CLayerElement* e = l->head; e; e = e->next) {
        const LayerBackground* b = e->type == kLayerElement_Background ? e->background : nullptr;
        if (!b) continue;
        for (int32_t v : {int32_t(b->visible), int32_t(b->foreground), b->sprite, int32_t(b->htiled), int32_t(b->vtiled)}) o.S32(v);
        o.F32(b->xscale);
        o.F32(b->yscale);
        o.Bool(b->stretch);
        o.S32(int32_t(b->blend));
        for (float v : {b->alpha, b->imageIndex, b->imageSpeed}) o.F32(v);
        o.S32(b->speedType);
    }
    count(kLayerElement_Tilemap);
    for (const CLayerElement* e = l->head; e; e = e->next) {
        if (e->type != kLayerElement_Tilemap) continue;
        o.S32(e->tileset);
        o.Text(e->name.c_str());
        o.F32(e->x);
        o.F32(e->y);
        // A tilemap with fewer cells than its size calls for is saved as 0 by 0 without cells. The
        // reader derives the number of cells from the two sizes, so they must match what follows.
        const bool whole = int64_t(e->cells.size()) >= Layer_TilemapCellCount(e->width, e->height);
        o.S32(whole ? e->width : 0);
        o.S32(whole ? e->height : 0);
        o.F32(e->frame);
        if (whole)
            for (int64_t k = 0, n = Layer_TilemapCellCount(e->width, e->height); k < n; ++k) o.U32(e->cells[size_t(k)]);
        o.U32(e->mask);
    }
    count(kLayerElement_Sprite);
    for (const CLayerElement* e = l->head; e; e = e->next) {
        if (e->type != kLayerElement_Sprite) continue;
        o.S32(e->spriteIndex);
        o.F32(e->imageSpeed);
        o.S32(e->speedType);
        for (float v : {e->xscale, e->yscale, e->angle}) o.F32(v);
        o.U32(e->blend);
        for (float v : {e->alpha, e->x, e->y}) o.F32(v);
    }
    count(kLayerElement_Tile);
    for (const CLayerElement* e = l->head; e; e = e->next) {
        if (e->type != kLayerElement_Tile) continue;
        o.Bool(e->visible);
        o.S32(e->tileset);
        o.F32(e->x);
        o.F32(e->y);
        o.S32(e->width);
        o.S32(e->height);
        for (float v : {e->xscale, e->yscale, e->angle}) o.F32(v);
        o.U32(e->blend);
        o.F32(e->alpha);
        o.S32(e->sourceX);
        o.S32(e->sourceY);
    }
}

// Reads the settings, then four counted groups of elements. The elements are gathered in a list
// and attached only after the last group, so a damaged record attaches none of them. Without a
// room the layer comes back unlinked and its elements are given back. Returns null on damage.
CLayer* Layer_ReadState(CRoom* room, IBuffer* buffer)
{
    In in{buffer};
    CLayer* l = Layer_TakeLayer();
    l->id = in.S32();
    l->name = in.Text();
    l->depth = in.S32();
    // The comma operator evaluates from left to right, so the fields are read in the order they
    // were written. Arguments of a single call would have no such fixed order.
    l->x = in.F32(), l->y = in.F32(), l->hspeed = in.F32(), l->vspeed = in.F32();
    l->visible = in.Bool();
    l->autoManaged = in.Bool();
    const RValue begin(double(in.S32())), end(double(in.S32()));
    RValue fx;
    fx.i64 = 0;
    fx.flags = 0;
    fx.kind = RVK_INT32;
    fx.i32 = in.S32();
    l->shader = in.S32();
    // Checked before the setters run and before the layer joins the room, so here only the taken
    // layer has to be given back.
    if (!in.ok) {
        Layer_ReturnLayer(l);
        return nullptr;
    }
    Layer_SetScriptBegin(l, &begin);
    Layer_SetScriptEnd(l, &end);
    Layer_SetFX(l, &fx);
    if (Layer_HasScriptBegin(l) || Layer_HasScriptEnd(l)) Layer_MakeScriptInstance();
    // The layer is in the room before its elements are read, which is why a later failure needs
    // Layer_Delete when there is a room.
    if (room) Layer_InsertLayer(room, l);

    std::vector<CLayerElement*> read;
    // Count gets the least size of one record, here thirteen 4-byte words, to check the count
    // against the bytes left. 520 bytes have space for at most 10 of these.
    for (int32_t n = in.Count(4 * 13); n-- > 0 && in.ok;) {
        CLayerElement* e = Layer_TakeElement(kLayerElement_Background);
        auto* b = e->background = new LayerBackground;
        b->visible = in.Bool(), b->foreground = in.Bool(), b->sprite = in.S32(), b->htiled = in.Bool(), b->vtiled = in.Bool();
        b->xscale = in.F32(), b->yscale = in.F32(), b->stretch = in.Bool(), b->blend = uint32_t(in.S32());
        b->alpha = in.F32(), b->imageIndex = in.F32(), b->imageSpeed = in.F32(), b->speedType = in.S32();
        read.push_back(e);
    }
    // Seven fixed words and a byte for the name. Cells are not part of the minimum, since a
    // tilemap may have none.
    for (int32_t n = in.Count(4 * 7 + 1); n-- > 0 && in.ok;) {
        CLayerElement* e = Layer_TakeElement(kLayerElement_Tilemap);
        // Listed before it is filled, because the break below can leave the loop early and the
        // cleanup must still find the element.
        read.push_back(e);
        e->tileset = in.S32();
        e->name = in.Text();
        e->x = in.F32(), e->y = in.F32();
        e->width = in.S32(), e->height = in.S32();
        e->frame = in.F32();
        const int64_t cells = Layer_TilemapCellCount(e->width, e->height);
        // The sizes come from the save, so they are checked before the resize allocates. A
        // negative count, a zero count from a negative side, or more 4-byte cells than the buffer
        // has left is damage. With 400 bytes left, 100 cells pass and 101 do not.
        if (!in.ok || cells < 0 || (cells == 0 && (e->width < 0 || e->height < 0)) ||
            cells * 4 > int64_t(buffer->m_size) - int64_t(buffer->m_position)) {
            in.ok = false;
            break;
        }
        e->cells.resize(size_t(cells));
        for (uint32_t& c : e->cells) c = in.U32();
        e->mask = in.U32();
    }
    for (int32_t n = in.Count(4 * 10); n-- > 0 && in.ok;) {
        CLayerElement* e = Layer_TakeElement(kLayerElement_Sprite);
        e->spriteIndex = in.S32(), e->imageSpeed = in.F32(), e->speedType = in.S32();
        e->xscale = in.F32(), e->yscale = in.F32(), e->angle = in.F32(), e->blend = in.U32();
        e->alpha = in.F32(), e->x = in.F32(), e->y = in.F32();
        read.push_back(e);
    }
    for (int32_t n = in.Count(4 * 13); n-- > 0 && in.ok;) {
        CLayerElement* e = Layer_TakeElement(kLayerElement_Tile);
        e->visible = in.Bool(), e->tileset = in.S32(), e->x = in.F32(), e->y = in.F32(), e->width = in.S32(), e->height = in.S32();
        e->xscale = in.F32(), e->yscale = in.F32(), e->angle = in.F32(), e->blend = in.U32(), e->alpha = in.F32();
        e->sourceX = in.S32(), e->sourceY = in.S32();
        read.push_back(e);
    }
    // Runs after a failure too; each element is then given back instead of attached.
    for (CLayerElement* e : read) {
        if (!room || !in.ok) {
            Layer_ReturnElement(e);
            continue;
        }
        // Each goes after the leading active instances, so the last read comes first.
        e->id = Layer_NextElementId();
        // The element's id is a new one because its record holds none, whereas the layer keeps its
        // saved id.
        Layer_AddElementToList(room, l, e, false);
        if (room == Run_CurrentRoom) Layer_ActivateElement(room, l, e);
    }
    if (!in.ok) {
        if (room) Layer_Delete(room, l->id);
        else Layer_ReturnLayer(l);
        return nullptr;
    }
    return l;
}

// ---- Rooms -----------------------------------------------------------------------------------

void CRoom::Serialise(IBuffer* buffer)
{
    // Tested before the first write, so a refused room adds nothing to the buffer.
    if (physicsWorldFlag) {
        RaiseRuntimeErrorText("ERROR: game_save unavailable for rooms using physics");
        return;
    }
    Out o{buffer};
    o.Text(caption.c_str());
    for (int32_t v : {width, height, speed, int32_t(persistent)}) o.S32(v);
    o.U32(uint32_t(colour));
    o.Bool(showColour);
    o.Text(creationCodeName.c_str());
    for (const RoomBackgroundSlot& b : backgrounds) {
        o.Bool(b.visible), o.Bool(b.foreground), o.S32(b.index), o.F32(b.x), o.F32(b.y), o.Bool(b.tileH), o.Bool(b.tileV);
        for (float v : {b.hspeed, b.vspeed, b.xscale, b.yscale}) o.F32(v);
        o.S32(b.blend), o.F32(b.alpha);
    }
    o.Bool(viewsEnabled);
    for (const RoomView& v : views) {
        o.Bool(v.visible);
        // The view rectangle loses its fractions in the save: 12.7 is written as 12 and -3.5 as
        // -3.
        for (float f : {v.xview, v.yview, v.wview, v.hview}) o.Trunc(f);
        for (int32_t i : {v.xport, v.yport, v.wport, v.hport}) o.S32(i);
        o.F32(v.angle);
        for (int32_t i : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) o.S32(i);
    }
    o.S32(int32_t(tiles.size()));
    for (const RoomTile& t : tiles) {
        o.F32(t.x), o.F32(t.y);
        for (int32_t i : {t.background, t.sourceX, t.sourceY, t.width, t.height}) o.S32(i);
        o.F32(t.depth), o.S32(t.id), o.F32(t.xscale), o.F32(t.yscale), o.S32(int32_t(t.blend)), o.F32(t.alpha), o.Bool(t.visible);
    }
    // The count comes from a field and the records from the list, so the two must agree or the
    // reader loses its place. The same holds for both instance lists below.
    o.S32(layerCount);
    for (const CLayer* l = layerHead; l; l = l->next) Layer_WriteState(l, buffer);
    o.S32(activeCount);
    for (const CInstance* i = activeHead; i; i = i->next) WriteInstance(o, i);
    o.S32(deactivatedCount);
    for (const CInstance* i = deactivatedHead; i; i = i->next) WriteInstance(o, i);
}

// Reads the fields in the order Serialise wrote them, straight into the room. When it returns
// false, the room keeps whatever was read up to the damage. Only the legacy tiles are cleared
// first; layers and instances are added to those the room already holds.
bool CRoom::Deserialise(IBuffer* buffer, bool registerInstances)
{
    In in{buffer};
    caption = in.Text();
    width = in.S32(), height = in.S32(), speed = in.S32(), persistent = in.Bool();
    colour = int32_t(in.U32());
    showColour = in.Bool();
    creationCodeName = in.Text();
    for (RoomBackgroundSlot& b : backgrounds) {
        b.visible = in.Bool(), b.foreground = in.Bool(), b.index = in.S32(), b.x = in.F32(), b.y = in.F32();
        b.tileH = in.Bool(), b.tileV = in.Bool(), b.hspeed = in.F32(), b.vspeed = in.F32(), b.xscale = in.F32(), b.yscale = in.F32();
        b.blend = in.S32(), b.alpha = in.F32();
    }
    viewsEnabled = in.Bool();
    for (RoomView& v : views) {
        v.visible = in.Bool();
        v.xview = float(in.S32()), v.yview = float(in.S32()), v.wview = float(in.S32()), v.hview = float(in.S32());
        v.xport = in.S32(), v.yport = in.S32(), v.wport = in.S32(), v.hport = in.S32();
        v.angle = in.F32();
        v.hborder = in.S32(), v.vborder = in.S32(), v.hspeed = in.S32(), v.vspeed = in.S32(), v.object = in.S32();
        v.surfaceId = in.S32(), v.cameraId = in.S32();
    }
    tiles.clear();
    // A legacy tile is fourteen words of fixed size.
    for (int32_t n = in.Count(4 * 14); n-- > 0 && in.ok;) {
        RoomTile t;
        t.x = in.F32(), t.y = in.F32(), t.background = in.S32(), t.sourceX = in.S32(), t.sourceY = in.S32();
        t.width = in.S32(), t.height = in.S32(), t.depth = in.F32(), t.id = in.S32(), t.xscale = in.F32(), t.yscale = in.F32();
        t.blend = uint32_t(in.S32()), t.alpha = in.F32(), t.visible = in.Bool();
        tiles.push_back(t);
        lastTileIndex = int32_t(tiles.size()) - 1;
    }
    // Fourteen words is a lower bound: even an empty layer has twelve settings words, its name and
    // four counts. Layers come before instances because Layer_AddInstanceByDepth below needs them
    // in place.
    for (int32_t n = in.Count(4 * 14); n-- > 0 && in.ok;)
        if (!Layer_ReadState(this, buffer)) in.ok = false;
    for (bool active : {true, false})
        for (int32_t n = in.Count(4 * 29); n-- > 0 && in.ok;) {
            CInstance* i = ReadInstance(in);
            // A null instance means in.ok is already false, so the pass for the deactivated list
            // reads no records either.
            if (!i) break;
            if (active) Room_LinkByDepth(this, i);
            else {
                i->flags |= INSTANCE_IN_DEACTIVATED_LIST;
                Room_AppendDeactivated(this, i);
            }
            // Without registration the instance stays linked in the room's list but is
            // unregistered again and put on no layer.
            if (registerInstances) Layer_AddInstanceByDepth(this, i);
            else Instance_Unregister(i);
        }
    return in.ok;
}
