// The layer data of a room entry and the copy of a loaded room's layers into a live room.
//
// Layer entry (offsets from the entry; u32 offsets from the block's first byte, 0 none):
//   +0 name, +4 id, +8 type (1 background, 2 instances, 3 assets, 4 tilemap, 5 none, 6 effect),
//   +12 depth, +16 x, +20 y, +24 hspeed, +28 vspeed (f32), +32 visible, +36 effect enabled,
//   +40 effect type name, +44 n, +48 n x {kind (0 number, 1 colour "#AABBGGRR", 2 text), name, value}
//   then by type: background {visible, foreground, sprite, htiled, vtiled, stretch, colour, first
//   frame f32, speed f32, speed type}; instances {count, ids}; assets {tiles, sprites, sequences
//   lists}; tilemap {tileset, width, height, width x height words}.
// Loaded layers hold their elements as data (not live): every element goes to the head of its
// list as it is read, so a loaded layer lists them in reverse; the copy reverses them again, so a
// live room's layer holds its elements in data order, with the loaded element ids.
#include "Files/Run/Room_LayerMaps.h"
#include "Files/Run/Room_Layers.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns the layer list of a room entry into CLayer objects on a room, and clones those layers into
// another room. Layer_LoadRoomLayers follows the offset list and hands each entry to ReadLayer,
// which reads the fixed head and the effect, links the layer into the room and then adds elements
// by layer type through AddLoaded. A refused entry stops the load with false, and the layers read
// so far stay on the room. Layer_CopyRoomLayers works from the source room's lists alone, after
// clearing the destination.
struct LayerReader {
    const DataBlock& block;

    bool Text(uint64_t field, std::string* out) const
    {
        const char* t = nullptr;
        if (!block.StringField(field, &t)) return false;
        *out = t ? t : "";
        return true;
    }
    // {count, offsets}: read(recordOffset) per non-zero slot.
    template <typename F>
    bool List(uint32_t list, F read) const
    {
        if (!list) return true;
        uint32_t count = 0;
        // The product is taken in 64 bits: a count of 0x40000000 needs 2^32 bytes, which would
        // wrap to 0 in 32 bits and pass the check.
        if (!block.U32(list, &count) || !block.Contains(uint64_t(list) + 4, uint64_t(count) * 4)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = 0;
            block.U32(uint64_t(list) + 4 + 4ull * i, &at);
            // A refused record ends the walk, but the records before it have already been taken
            // in.
            if (at && !read(uint64_t(at))) return false;
        }
        return true;
    }
};

// "#" and hexadecimal digits: four floats, low byte first.
void ColourFloats(const std::string& text, std::vector<float>* out)
{
    // The first character is skipped whatever it is, and an empty text reads as 0. "#80FF0040"
    // gives 0x80FF0040 and so the floats 0x40 / 255 = 0.251, 0, 1 and 0x80 / 255 = 0.502.
    const uint32_t v = uint32_t(std::strtoul(text.c_str() + (text.empty() ? 0 : 1), nullptr, 16));
    for (int k = 0; k < 4; ++k) out->push_back(float((v >> (8 * k)) & 0xFF) / 255.0f);
}

// Consecutive entries with the same name offset become one parameter with several values: offsets
// 100, 100, 200 give two parameters, the first with two values. The caller has already checked
// that `count` entries of 12 bytes fit in the block.
bool ReadEffect(const LayerReader& r, uint64_t entry, uint32_t count, LayerEffectInfo* info)
{
    uint32_t lastName = 0;
    LayerEffectParam* param = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = entry + 48 + 12ull * k;
        int32_t kind = 0;
        uint32_t nameOffset = 0;
        std::string name, value;
        if (!r.block.I32(at, &kind) || !r.block.U32(at + 4, &nameOffset) || !r.Text(at + 4, &name) || !r.Text(at + 8, &value))
            return false;
        // A value naming such an image file is passed over before lastName changes, so it neither
        // opens a parameter nor splits a run of values.
        if (value.find(".png") != std::string::npos || value.find(".jpg") != std::string::npos) continue;
        if (!param || nameOffset != lastName) {
            info->params.emplace_back();
            param = &info->params.back();
            param->name = name;
            param->kind = kind == 2 ? 4 : 1;
            lastName = nameOffset;
        }
        if (kind == 0) param->numbers.push_back(float(std::strtod(value.c_str(), nullptr)));
        else if (kind == 1) ColourFloats(value, &param->numbers);
        else param->texts.push_back(value);
    }
    return true;
}

void AddLoaded(CRoom* room, CLayer* layer, CLayerElement* e)
{
    // The id is set before the element joins the list, because joining registers the element in
    // the room's maps.
    e->id = Layer_NextElementId();
    Layer_AddElementToList(room, layer, e, false);
}

bool ReadLayer(CRoom* room, const LayerReader& r, uint64_t entry)
{
    const DataBlock& b = r.block;
    // These 48 bytes cover the fixed fields up to the effect count, so the reads of the two flag
    // words below need no test of their own.
    if (!b.Contains(entry, 48)) return false;
    CLayer* layer = Layer_TakeLayer();
    int32_t type = 0;
    uint32_t u = 0, effectCount = 0;
    bool ok = r.Text(entry, &layer->name) && b.I32(entry + 4, &layer->id) && b.I32(entry + 8, &type) &&
              b.I32(entry + 12, &layer->depth) && b.F32(entry + 16, &layer->x) && b.F32(entry + 20, &layer->y) &&
              b.F32(entry + 24, &layer->hspeed) && b.F32(entry + 28, &layer->vspeed);
    b.U32(entry + 32, &u);
    layer->visible = u != 0;
    b.U32(entry + 36, &u);
    layer->fxEnabled = layer->fxEnabledFromData = u != 0;
    std::string effectType;
    // The parameter entries are checked even when the effect has no name, since the type's data is
    // found by stepping over them.
    ok = ok && r.Text(entry + 40, &effectType) && b.U32(entry + 44, &effectCount) && b.Contains(entry + 48, uint64_t(effectCount) * 12);
    if (ok && !effectType.empty()) {
        layer->effectInfo = new LayerEffectInfo;
        layer->effectInfo->type = effectType;
        ok = ReadEffect(r, entry, effectCount, layer->effectInfo);
    }
    // Up to here the layer is in no room and can go straight back. After the insertion below, a
    // failure returns false and leaves the layer in the room.
    if (!ok) {
        Layer_ReturnLayer(layer);
        return false;
    }
    // The layer joins the room first, so its elements register in the room's maps.
    Layer_InsertLayer(room, layer);
    Layer_NoteLoadedId(layer->id);
    // The type's data starts after the parameters: with two of them, at entry + 48 + 24 = entry +
    // 72.
    const uint64_t data = entry + 48 + 12ull * effectCount;
    switch (type) {
    case kLayerData_Background: {
        // Ten 32-bit words in one checked read. Words 7 and 8 are floats, so their bits are copied
        // below, not converted.
        int32_t f[10];
        const uint8_t* p = b.Bytes(data, sizeof f);
        if (!p) return false;
        std::memcpy(f, p, sizeof f);
        CLayerElement* e = Layer_TakeElement(kLayerElement_Background);
        auto* bg = new LayerBackground;
        bg->visible = f[0] != 0;
        bg->foreground = f[1] != 0;
        bg->sprite = f[2];
        bg->htiled = f[3] != 0;
        bg->vtiled = f[4] != 0;
        bg->stretch = f[5] != 0;
        bg->blend = uint32_t(f[6]) & 0xFFFFFF;
        // Shifted as unsigned, so that a top byte of 0x80 or more does not turn negative:
        // 0x80FF0000 gives blend 0xFF0000 and alpha 128 / 255 = 0.502.
        bg->alpha = float(uint32_t(f[6]) >> 24) / 255.0f;
        std::memcpy(&bg->imageIndex, &f[7], 4);
        std::memcpy(&bg->imageSpeed, &f[8], 4);
        bg->speedType = f[9];
        e->background = bg;
        e->name = layer->name;
        AddLoaded(room, layer, e);
        return true;
    }
    case kLayerData_Instances: {
        uint32_t count = 0;
        if (!b.U32(data, &count) || !b.Contains(data + 4, uint64_t(count) * 4)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            CLayerElement* e = Layer_TakeElement(kLayerElement_Instance);
            b.I32(data + 4 + 4ull * k, &e->instanceId);
            AddLoaded(room, layer, e);
        }
        return true;
    }
    case kLayerData_Assets: {
        uint32_t tiles = 0, sprites = 0, sequences = 0;
        if (!b.U32(data, &tiles) || !b.U32(data + 4, &sprites) || !b.U32(data + 8, &sequences)) return false;
        // The record's own depth and id are not taken over: the element sits on this layer and
        // gets its id from AddLoaded.
        ok = r.List(tiles, [&](uint64_t at) {
            RoomTileRecord t;
            const uint8_t* p = b.Bytes(at, sizeof t);
            if (!p) return false;
            std::memcpy(&t, p, sizeof t);
            CLayerElement* e = Layer_TakeElement(kLayerElement_Tile);
            e->visible = true;
            e->tileset = t.background;
            e->x = float(t.x);
            e->y = float(t.y);
            e->width = t.width;
            e->height = t.height;
            e->xscale = t.xscale;
            e->yscale = t.yscale;
            e->angle = 0;
            e->blend = t.colour & 0xFFFFFF;
            e->alpha = float(t.colour >> 24) / 255.0f;
            e->sourceX = t.sourceX;
            e->sourceY = t.sourceY;
            AddLoaded(room, layer, e);
            return true;
        });
        // Sprites and sequences share one 44-byte record, so a single range check covers the field
        // reads. `type` is the element type here and hides the layer's. A name that cannot be read
        // does not refuse the record.
        auto placed = [&](uint64_t at, int32_t type) {
            if (!b.Contains(at, 44)) return false;
            CLayerElement* e = Layer_TakeElement(type);
            int32_t index = -1, x = 0, y = 0, speedType = 0;
            uint32_t colour = 0;
            float first = 0;
            r.Text(at, &e->name);
            b.I32(at + 4, &index);
            b.I32(at + 8, &x);
            b.I32(at + 12, &y);
            b.F32(at + 16, &e->xscale);
            b.F32(at + 20, &e->yscale);
            b.U32(at + 24, &colour);
            b.F32(at + 28, type == kLayerElement_Sprite ? &e->imageSpeed : &e->playbackSpeed);
            b.I32(at + 32, &speedType);
            b.F32(at + 36, &first);
            b.F32(at + 40, &e->angle);
            e->speedType = speedType;
            e->blend = colour & 0xFFFFFF;
            e->alpha = float(colour >> 24) / 255.0f;
            e->x = float(x);
            e->y = float(y);
            e->headPosition = first;
            if (type == kLayerElement_Sprite) {
                e->spriteIndex = index;
                e->imageIndex = first;
            } else {
                e->sequenceIndex = index;
            }
            AddLoaded(room, layer, e);
            return true;
        };
        ok = ok && r.List(sprites, [&](uint64_t at) { return placed(at, kLayerElement_Sprite); });
        ok = ok && r.List(sequences, [&](uint64_t at) { return placed(at, kLayerElement_Sequence); });
        return ok;
    }
    case kLayerData_Tilemap: {
        int32_t tileset = -1, width = 0, height = 0;
        if (!b.I32(data, &tileset) || !b.I32(data + 4, &width) || !b.I32(data + 8, &height)) return false;
        // Without a tileset the layer is kept with no element, and its size and cells are not
        // checked.
        if (tileset < 0) return true;
        const int64_t n = Layer_TilemapCellCount(width, height);
        // A count of 0 is accepted for a map with an empty side, but not when either side is
        // negative.
        if (n < 0 || (n == 0 && (width < 0 || height < 0))) return false;
        const uint8_t* p = b.Bytes(data + 12, uint64_t(n) * 4);
        if (!p) return false;
        CLayerElement* e = Layer_TakeElement(kLayerElement_Tilemap);
        e->tileset = tileset;
        e->width = width;
        e->height = height;
        e->cells.resize(size_t(n));
        if (n) std::memcpy(e->cells.data(), p, size_t(n) * 4);
        e->name = layer->name;
        AddLoaded(room, layer, e);
        return true;
    }
    case kLayerData_Effect:
        if (layer->effectInfo) layer->effectInfo->singleLayerOnly = false;
        return true;
    // A layer of type none or of an unknown type loads without elements and is no error.
    default:
        return true;
    }
}

} // namespace

bool Layer_LoadRoomLayers(CRoom* room, const DataBlock& block, uint64_t layersOffset)
{
    if (!room || !block.base) return false;
    Layer_InitPools();
    LayerReader r{block};
    return r.List(uint32_t(layersOffset), [&](uint64_t at) { return ReadLayer(room, r, at); });
}

void Layer_CopyEffectInfo(LayerEffectInfo* destination, const LayerEffectInfo* source)
{
    if (destination && source) *destination = *source;
}

void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source)
{
    if (!destination || !source) return;
    // The old layers go first, so the destination must not be the source: its layers would be gone
    // before they were copied.
    Layer_ClearRoomLayers(destination);
    destination->ClearFXLayers();
    for (const CLayer* s = source->layerHead; s; s = s->next) {
        CLayer* l = Layer_TakeLayer();
        l->id = s->id;
        l->depth = s->depth;
        l->x = s->x;
        l->y = s->y;
        l->hspeed = s->hspeed;
        l->vspeed = s->vspeed;
        l->visible = s->visible;
        l->fxEnabled = s->fxEnabled;
        l->fxEnabledFromData = s->fxEnabledFromData;
        l->shader = s->shader;
        l->autoManaged = s->autoManaged;
        l->name = s->name;
        Layer_SetScriptBegin(l, &s->scriptBegin);
        Layer_SetScriptEnd(l, &s->scriptEnd);
        Layer_SetFX(l, &s->effect);
        // The list of effect layers was emptied above and is built up again from the copies whose
        // effect holds an object.
        if (RValue_GetKind(&l->effect) == RVK_OBJECT) destination->AddFXLayer(l->id);
        if (s->effectInfo) {
            l->effectInfo = new LayerEffectInfo;
            Layer_CopyEffectInfo(l->effectInfo, s->effectInfo);
        }
        if (Layer_HasScriptBegin(l) || Layer_HasScriptEnd(l)) Layer_MakeScriptInstance();
        // Appended at the tail: the source is in depth order already.
        l->prev = destination->layerTail;
        if (destination->layerTail) destination->layerTail->next = l;
        else destination->layerHead = l;
        destination->layerTail = l;
        ++destination->layerCount;
        // The layer is linked by hand, not through Layer_InsertLayer, so links, count and id map
        // have to be kept in step here.
        Layer_RoomMaps(destination).layers.Insert(l->id, l);
        for (const CLayerElement* e = s->head; e; e = e->next) {
            if (e->type == kLayerElement_Background && !e->background) continue;
            if (e->type == kLayerElement_OldTiles && e->tileRecords.empty() && e->tiles.empty()) continue;
            CLayerElement* c = Layer_TakeElement(e->type);
            if (!c) continue;
            LayerBackground* keep = nullptr;
            // The assignment below copies the background pointer too, which would leave two
            // elements sharing one record. The duplicate is made first and put in right after it.
            if (e->background) keep = new LayerBackground(*e->background);
            *c = *e;
            c->background = keep;
            // The copied links still point into the source's list, so they are cleared before the
            // copy is added to its own.
            c->next = c->prev = nullptr;
            c->layer = nullptr;
            c->live = false;
            c->instance = nullptr;
            // A copied sprite's head starts at its image index, whatever head position the source
            // had.
            if (e->type == kLayerElement_Sprite) c->headPosition = e->imageIndex;
            if (e->type == kLayerElement_Tilemap) c->mask = kTileDefaultMask;
            // Old tiles that already have run-time tiles are live at once; those with records
            // alone stay not live, like the other copies.
            if (e->type == kLayerElement_OldTiles) c->live = !e->tiles.empty();
            Layer_AddElementToList(destination, l, c, false);
        }
    }
}
