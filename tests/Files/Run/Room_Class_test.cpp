/*
 * Checks how rooms are read from a built game file, how a live room is made from a loaded one, and
 * how instance lists and layers react when instances are added, moved, deactivated or destroyed.
 * The RoomLoading tests read templates through Room_Data() and turn one into a live room with
 * EnterRoom(); the LiveRoom tests fill an empty room by hand; the BuilderRooms tests bring their
 * own manifests. Run_CurrentRoom is shared by all of them and points at a room owned by the test,
 * so it must be cleared before that room's memory is reused.
 */
#include "tests/Files/Run/RoomTestKit.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Collision.h"

#include <cmath>

using namespace roomtest;

namespace {

// Every layer kind, legacy backgrounds and tiles, views, and instances with their codes.
const char* const kMapManifest = R"({
  "objects": [{"name": "obj_a", "depth": 5}, {"name": "obj_b", "depth": -3}],
  "backgrounds": [{"name": "ts_ground", "tileset": {"tile_width": 16, "tile_height": 16, "columns": 4, "tile_count": 8}}],
  "rooms": [{"name": "rm_map", "caption": "Map", "width": 320, "height": 240, "speed": 30, "persistent": true,
             "colour": 255, "show_colour": false, "creation_code": 2, "views_enabled": true,
             "clear_view_background": true, "clear_display_buffer": false,
             "views": [{"visible": true, "view": [10, 20, 300, 200], "port": [0, 0, 600, 400], "border": [8, 9],
                        "speed": [2, 3], "follow": "obj_b"}],
             "backgrounds": [{"visible": true, "background": "ts_ground", "x": 4, "y": 5, "hspeed": 1}],
             "tiles": [{"x": 1, "y": 2, "background": 0, "source": [16, 0], "size": [16, 16], "depth": 100,
                        "id": 10000001, "colour": 2164260863}],
             "layers": [
               {"name": "Units", "id": 7, "depth": 100, "type": "instances", "instances": [100007, 100008, 100009]},
               {"name": "Sky", "id": 3, "depth": 900, "type": "background", "htiled": true, "colour": 2164195328,
                "speed": 0.5, "speed_type": 1},
               {"name": "Props", "id": 4, "depth": 100, "type": "assets",
                "tiles": [{"x": 8, "y": 9, "background": "ts_ground", "source": [32, 16], "size": [16, 16]}],
                "sprites": [{"name": "flag", "x": 5, "y": 6, "scale": [2, 3], "rotation": 45, "first_frame": 1}]},
               {"name": "Ground", "id": 120, "depth": 500, "type": "tiles", "tileset": "ts_ground", "width": 3,
                "height": 2, "cells": [1, 2, 3, 4, 5, 268435462]},
               {"name": "NoMap", "id": 11, "depth": 510, "type": "tiles", "tileset": -1},
               {"name": "Glow", "id": 9, "depth": -10, "type": "effect",
                "effect": {"type": "_filter_glow", "params": [
                  {"name": "g_Colour", "kind": "colour", "value": "#FF00FF80"},
                  {"name": "g_Size", "value": "1"}, {"name": "g_Size", "value": "2"}, {"name": "g_Size", "value": "3"},
                  {"name": "g_Image", "kind": "text", "value": "glow.png"}]}}],
             "instances": [{"id": 100007, "object": "obj_a", "x": 10, "y": 20, "scale": [2, 1], "angle": 90,
                            "colour": 2164260863, "image_speed": 0.5, "image_index": 2, "creation_code": 1,
                            "pre_creation_code": 0},
                           {"id": 100008, "object": "obj_b", "x": 30, "y": 40},
                           {"id": 100009, "object": "obj_a"}]},
            "rm_plain"]
})";

// Loads the map manifest afresh for each test: room 0 is the fully described "rm_map", room 1 the
// bare "rm_plain". A failed load is a fatal failure in SetUp, so the test body does not run on
// missing rooms.
class RoomLoading : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadManifest(kMapManifest)); }
    // EnterRoom() leaves the current room pointing at a local CRoom of the test body, which is
    // gone by now.
    void TearDown() override { Run_CurrentRoom = nullptr; }
};

TEST_F(RoomLoading, EverySettingOfTheEntryIsRead)
{
    const CRoom* r = Room_Data(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "rm_map");
    // The name is the entry's own text in the game data block, the one the room table names.
    EXPECT_TRUE(IsPointerInWad(r->name));
    // On two char pointers EXPECT_EQ compares addresses, not text, so this demands the very same
    // string in the block and not an equal copy.
    EXPECT_EQ(r->name, Room_Name(0));
    EXPECT_EQ(r->caption, "Map");
    EXPECT_EQ(r->width, 320);
    EXPECT_EQ(r->height, 240);
    EXPECT_EQ(r->speed, 30);
    EXPECT_TRUE(r->persistent);
    EXPECT_EQ(r->colour, 255);
    EXPECT_FALSE(r->showColour);
    EXPECT_EQ(r->creationCode, 2);
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_TRUE(r->clearViewBackground);
    EXPECT_FALSE(r->clearDisplayBuffer);
    EXPECT_EQ(r->entryVersion, 2);

    const RoomView& v = r->views[0];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.xview, 10);
    EXPECT_EQ(v.yview, 20);
    EXPECT_EQ(v.wview, 300);
    EXPECT_EQ(v.hview, 200);
    EXPECT_EQ(v.wport, 600);
    EXPECT_EQ(v.hport, 400);
    EXPECT_EQ(v.hborder, 8);
    EXPECT_EQ(v.vborder, 9);
    EXPECT_EQ(v.hspeed, 2);
    EXPECT_EQ(v.vspeed, 3);
    // The manifest follows "obj_b" by name; the loaded view holds its index in the object list, 1.
    EXPECT_EQ(v.object, 1);
    EXPECT_FALSE(r->views[1].visible);          // slots the entry does not list keep the defaults
    EXPECT_EQ(r->views[1].wview, 640);

    const RoomBackgroundSlot& b = r->backgrounds[0];
    EXPECT_TRUE(b.visible);
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.x, 4);
    EXPECT_EQ(b.y, 5);
    EXPECT_EQ(b.hspeed, 1);
    // The manifest gives this background no colour, so it blends with plain white.
    EXPECT_EQ(b.blend, 0xFFFFFF);

    ASSERT_EQ(r->instanceRecords.size(), 3u);
    const RoomInstanceRecord& i = r->instanceRecords[0];
    EXPECT_EQ(i.id, 100007);
    EXPECT_EQ(i.objectIndex, 0);
    EXPECT_EQ(i.x, 10);
    EXPECT_EQ(i.y, 20);
    EXPECT_EQ(i.xscale, 2);
    EXPECT_EQ(i.angle, 90);
    // The manifest's 2164260863 is 0x80FFFFFF: the top byte is the alpha, the rest the colour.
    EXPECT_EQ(i.colour, 0x80FFFFFFu);
    EXPECT_EQ(i.imageSpeed, 0.5f);
    EXPECT_EQ(i.imageIndex, 2);
    EXPECT_EQ(i.creationCode, 1);
    EXPECT_EQ(i.preCreateCode, 0);
    // An absent creation code is read as -1, since 0 is a valid code index, as the first record's
    // pre-creation code shows.
    EXPECT_EQ(r->instanceRecords[1].creationCode, -1);
    ASSERT_EQ(r->tileRecords.size(), 1u);
    EXPECT_EQ(r->tileRecords[0].sourceX, 16);
    EXPECT_EQ(r->tileRecords[0].depth, 100);

    // A room given as a bare name takes the 640 wide, grey, layerless defaults. A room written as
    // an object with absent keys takes other values, which the editor room's test below checks.
    const CRoom* plain = Room_Data(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->width, 640);
    EXPECT_EQ(plain->colour, 0xC0C0C0);
    EXPECT_EQ(plain->layerHead, nullptr);
}

TEST_F(RoomLoading, LayersLieInDepthOrderWithTheirDataElements)
{
    CRoom* r = Room_Data(0);
    // Equal depths keep data order; a tilemap layer without a tileset has no element.
    EXPECT_EQ(LayerIds(r), (std::vector<int32_t>{9, 7, 4, 120, 11, 3}));
    EXPECT_EQ(Layer_FindById(r, 11)->count, 0);
    // A loaded layer holds its elements in reverse order of reading, none of them live.
    EXPECT_EQ(InstanceIds(Layer_FindById(r, 7)), (std::vector<int32_t>{100009, 100008, 100007}));
    // The tile of "Props" is read before its sprite, so in the reversed list the sprite is the
    // head.
    EXPECT_EQ(ElementTypes(Layer_FindById(r, 4)), (std::vector<int32_t>{kLayerElement_Sprite, kLayerElement_Tile}));
    for (const CLayer* l = r->layerHead; l; l = l->next)
        for (const CLayerElement* e = l->head; e; e = e->next) EXPECT_FALSE(e->live);

    const CLayerElement* sky = Layer_FindById(r, 3)->head;
    ASSERT_NE(sky->background, nullptr);
    EXPECT_TRUE(sky->background->htiled);
    // The layer's colour 2164195328 is 0x80FF0000. It is split on loading: the low 24 bits become
    // the blend 0xFF0000 and the top byte 0x80 the alpha, 128 / 255 or about 0.5.
    EXPECT_EQ(sky->background->blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(sky->background->alpha, 128.0f / 255.0f);
    EXPECT_EQ(sky->background->imageSpeed, 0.5f);
    EXPECT_EQ(sky->background->speedType, 1);
    EXPECT_EQ(sky->name, "Sky");

    const CLayerElement* flag = Layer_FindById(r, 4)->head;
    EXPECT_EQ(flag->name, "flag");
    EXPECT_EQ(flag->x, 5);
    EXPECT_EQ(flag->yscale, 3);
    EXPECT_EQ(flag->angle, 45);
    EXPECT_EQ(flag->imageIndex, 1);
    const CLayerElement* tile = flag->next;
    EXPECT_TRUE(tile->visible);
    EXPECT_EQ(tile->sourceX, 32);
    EXPECT_EQ(tile->width, 16);

    const CLayerElement* ground = Layer_FindById(r, 120)->head;
    EXPECT_EQ(ground->tileset, 0);
    EXPECT_EQ(ground->width, 3);
    // The last cell, 268435462, is 0x10000006: tile 6 with a high bit set. The whole word has to
    // survive loading, not just the tile index.
    EXPECT_EQ(ground->cells, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0x10000006}));
    EXPECT_EQ(ground->name, "Ground");

    // Effect parameters: a colour becomes four floats, records of one name one parameter, file
    // names are skipped; an effect layer affects what lies below it too.
    const LayerEffectInfo* fx = Layer_FindById(r, 9)->effectInfo;
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->type, "_filter_glow");
    EXPECT_FALSE(fx->singleLayerOnly);
    // Five records leave two parameters: the three g_Size records merge into one, and g_Image, a
    // file name, is dropped.
    ASSERT_EQ(fx->params.size(), 2u);
    // The bytes of "#FF00FF80" come out from last to first: 80 gives 128 / 255, then FF gives 1,
    // 00 gives 0 and FF gives 1.
    EXPECT_EQ(fx->params[0].numbers, (std::vector<float>{128.0f / 255.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(fx->params[1].name, "g_Size");
    EXPECT_EQ(fx->params[1].numbers, (std::vector<float>{1, 2, 3}));

    // Layers made at run time number on from the largest loaded id.
    EXPECT_EQ(Layer_Create(nullptr, 0, nullptr)->id, 121);
}

TEST_F(RoomLoading, TheLiveCopyBindsItsLayersInDataOrder)
{
    CRoom live;
    EnterRoom(&live, 0);
    CRoom* loaded = Room_Data(0);
    EXPECT_EQ(LayerIds(&live), LayerIds(loaded));
    const CLayer* units = Layer_FindById(&live, 7);
    // Copying turns the template's reversed list round again, so the live layer is back in
    // manifest order.
    EXPECT_EQ(InstanceIds(units), (std::vector<int32_t>{100007, 100008, 100009}));
    std::vector<int32_t> loadedIds = ElementIds(Layer_FindById(loaded, 7));
    // The template lists its elements in the opposite order, so its ids are reversed before they
    // are compared with the live ones.
    std::reverse(loadedIds.begin(), loadedIds.end());
    EXPECT_EQ(ElementIds(units), loadedIds);                 // element ids survive the copy
    for (const CLayerElement* e = units->head; e; e = e->next) {
        ASSERT_NE(e->instance, nullptr);
        EXPECT_TRUE(e->live);
        EXPECT_TRUE(e->instance->flags & INSTANCE_ON_LAYER);
        EXPECT_EQ(e->instance->layer_id, 7);
        // The layer's depth wins over the object's own: obj_a has 5 and obj_b has -3, yet all
        // three instances end up at 100.
        EXPECT_EQ(e->instance->depth, 100);
        EXPECT_EQ(Layer_GetInstanceLayerId(&live, e->instanceId), 7);
    }
    EXPECT_EQ(ElementTypes(Layer_FindById(&live, 4)), (std::vector<int32_t>{kLayerElement_Tile, kLayerElement_Sprite}));
    const CLayerElement* ground = Layer_FindById(&live, 120)->head;
    EXPECT_EQ(ground->cells, Layer_FindById(loaded, 120)->head->cells);
    // Equal cells in a different buffer: the live room can change its tiles without touching the
    // template, from which the room may be entered again.
    EXPECT_NE(ground->cells.data(), Layer_FindById(loaded, 120)->head->cells.data());
    EXPECT_EQ(ground->mask, kTileDefaultMask);
    EXPECT_EQ(live.tiles.size(), 1u);
    // The tile record's colour is 0x80FFFFFF, whose top byte becomes the alpha of the live tile.
    EXPECT_FLOAT_EQ(live.tiles[0].alpha, 128.0f / 255.0f);
    // The template's own elements stay data.
    EXPECT_FALSE(Layer_FindById(loaded, 7)->head->live);
    EXPECT_EQ(Layer_FindById(loaded, 7)->head->instance, nullptr);
}

TEST_F(RoomLoading, LoadingTheSameDataTwiceGivesTheSameRecords)
{
    // The loader copies the records out of the block: nothing in it is rewritten.
    const std::vector<uint8_t> before = LoadedBytes();
    const std::vector<RoomInstanceRecord> first = Room_Data(0)->instanceRecords;
    CRoom again;
    // The block refers to the loaded bytes without copying them, so a loader that patched offsets
    // or codes in place would show up in the comparison with `before`.
    DataBlock block{LoadedBytes().data(), LoadedBytes().size()};
    uint32_t entry = 0;
    const size_t room = ChunkData(LoadedBytes(), "ROOM");
    // The chunk's data starts with a four-byte word, followed by the entry offsets; the word at +4
    // is therefore the offset of room 0's entry.
    std::memcpy(&entry, &LoadedBytes()[room + 4], 4);
    ASSERT_TRUE(again.LoadFromChunk(block, entry));
    // The second load goes into the same object on purpose. It must replace what the first one
    // read, or the record count below would double from 3 to 6.
    ASSERT_TRUE(again.LoadFromChunk(block, entry));
    ASSERT_EQ(again.instanceRecords.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(again.instanceRecords[k].creationCode, first[k].creationCode);
        EXPECT_EQ(again.instanceRecords[k].preCreateCode, first[k].preCreateCode);
    }
    EXPECT_EQ(LoadedBytes(), before);
    EXPECT_EQ(LayerIds(&again), LayerIds(Room_Data(0)));      // reloading replaces the layers
}

// An entry cut short by the block's end: the fields that lie inside are read, and the entry loads
// only when every field its version needs (up to the layer count at +88) lies inside.
TEST_F(RoomLoading, AnEntryCutShortByTheEndOfTheBlockReadsWhatLiesInside)
{
    const size_t room = ChunkData(LoadedBytes(), "ROOM");
    uint32_t entry = 0;
    std::memcpy(&entry, &LoadedBytes()[room + 4], 4);
    // The layer count at +88 is four bytes long, so 92 is the shortest length that loads, and 91
    // cuts it by a single byte. The shorter lengths end among the earlier fields.
    for (const size_t kept : {size_t(120), size_t(92), size_t(91), size_t(88), size_t(40), size_t(38), size_t(36), size_t(20)}) {
        std::vector<uint8_t> bytes = LoadedBytes();
        const uint64_t at = bytes.size();
        // Puts the first `kept` bytes of the entry at the very end of a copy of the block. Offsets
        // inside the entry count from the start of the block, so they still reach the original
        // name. The source is LoadedBytes() and not `bytes`, because a vector can't insert a range
        // of itself.
        bytes.insert(bytes.end(), LoadedBytes().begin() + entry, LoadedBytes().begin() + entry + kept);
        CRoom r;
        EXPECT_EQ(r.LoadFromChunk(DataBlock{bytes.data(), bytes.size()}, at), kept >= 92) << kept;
        // The name and width are checked even for refused lengths: a failed load still leaves the
        // fields that it could read.
        EXPECT_STREQ(r.name, "rm_map") << kept;
        EXPECT_EQ(r.width, 320) << kept;
        EXPECT_EQ(r.height, kept >= 16 ? 240 : 0) << kept;
        if (kept >= 40) {
            EXPECT_TRUE(r.viewsEnabled) << kept;
            EXPECT_EQ(r.entryVersion, 2) << kept;
        }
    }
}

TEST_F(RoomLoading, ADamagedEntryIsRefused)
{
    DataBlock block{LoadedBytes().data(), LoadedBytes().size()};
    const size_t room = ChunkData(LoadedBytes(), "ROOM");
    uint32_t entry = 0;
    std::memcpy(&entry, &LoadedBytes()[room + 4], 4);
    struct Case { uint32_t field, value; };
    // Each case overwrites one word of an otherwise good entry with a value far beyond the size of
    // the block. A fresh copy per case keeps the damage from adding up.
    for (Case c : {Case{48, 0xFFFFFFF0u}, Case{88, 0xFFFFFF00u}, Case{0, 0xFFFFFFFFu}}) {
        std::vector<uint8_t> damaged = LoadedBytes();
        std::memcpy(&damaged[entry + c.field], &c.value, 4);
        CRoom r;
        EXPECT_FALSE(r.LoadFromChunk(DataBlock{damaged.data(), damaged.size()}, entry)) << c.field;
    }
    CRoom r;
    // The entry would start 8 bytes before the block's end, which is too short for the fixed
    // fields of any entry.
    EXPECT_FALSE(r.LoadFromChunk(block, LoadedBytes().size() - 8));
}

// ---- Instance lists and layers of a live room ------------------------------------------------

class LiveRoom : public testing::Test {
protected:
    void SetUp() override
    {
        // These tests load no game file, so the flag is set by hand instead of depending on which
        // test ran before.
        g_CurrentGeneration = true;
        Run_CurrentRoom = &room;
    }
    void TearDown() override { Run_CurrentRoom = nullptr; }

    // Makes an instance without an object type and places it by depth. Instance_Create() has
    // already linked it into the current room, so it is taken out first, and the depth is set
    // before the two calls that use it to choose a place in the active list and an automatic
    // layer.
    CInstance* Add(float depth)
    {
        CInstance* i = Instance_Create(-1, 0, 0);
        Room_UnlinkInstance(&room, i);
        i->depth = depth;
        Room_LinkByDepth(&room, i);
        Layer_AddInstanceByDepth(&room, i);
        return i;
    }
    CRoom room;
};

TEST_F(LiveRoom, ANewRoomHasTheDefaults)
{
    CRoom fresh;
    EXPECT_EQ(fresh.width, 640);
    EXPECT_EQ(fresh.height, 480);
    EXPECT_EQ(fresh.speed, 30);
    EXPECT_EQ(fresh.colour, 0xC0C0C0);
    EXPECT_TRUE(fresh.showColour);
    EXPECT_FALSE(fresh.viewsEnabled);
    for (const RoomView& v : fresh.views) {
        EXPECT_EQ(v.wview, 640);
        EXPECT_EQ(v.hview, 480);
        EXPECT_EQ(v.hborder, 32);
        EXPECT_EQ(v.vspeed, -1);
    }
}

// Clearing has to remove user layers and automatic ones alike, together with the way from an
// instance id to its element. A layer made afterwards must be found again, so the lookup has to
// keep working after the clear.
TEST_F(LiveRoom, ClearedLayersAreNoLongerFoundAndNewOnesAre)
{
    CRoom fresh;                                             // no layers yet: every lookup misses
    EXPECT_EQ(Layer_FindById(&fresh, 0), nullptr);
    EXPECT_EQ(Layer_FindElement(&fresh, 0, nullptr), nullptr);
    EXPECT_EQ(Layer_FindInstanceElement(&fresh, 0), nullptr);
    CInstance* a = Add(10);
    const int32_t user = Layer_Create(&room, 3, "User")->id;
    const int32_t automatic = a->layer_id;
    ASSERT_NE(Layer_FindInstanceElement(&room, a->id), nullptr);
    Layer_ClearRoomLayers(&room);
    EXPECT_EQ(Layer_FindById(&room, user), nullptr);
    EXPECT_EQ(Layer_FindById(&room, automatic), nullptr);
    EXPECT_EQ(Layer_FindInstanceElement(&room, a->id), nullptr);
    const int32_t again = Layer_Create(&room, 3, "Again")->id;
    ASSERT_NE(Layer_FindById(&room, again), nullptr);
    EXPECT_EQ(Layer_FindById(&room, again)->name, "Again");
}

TEST_F(LiveRoom, TheActiveListKeepsDepthOrderAndCreationOrderAtEqualDepth)
{
    CInstance* a = Add(10);
    CInstance* b = Add(10);
    CInstance* c = Add(5);
    CInstance* d = Add(20);
    CInstance* e = Add(10);
    // Smaller depths come first: 5, then the three at 10 in the order they were made, then 20. The
    // late `e` lands behind `b` but ahead of `d`.
    EXPECT_EQ(ActiveIds(&room), (std::vector<int32_t>{c->id, a->id, b->id, e->id, d->id}));
    EXPECT_EQ(room.activeTail, d);
    EXPECT_EQ(room.activeCount, 5);
    Room_UnlinkInstance(&room, b);
    EXPECT_EQ(ActiveIds(&room), (std::vector<int32_t>{c->id, a->id, e->id, d->id}));
    Room_UnlinkInstance(&room, b);                           // not listed: nothing happens
    EXPECT_EQ(room.activeCount, 4);
    // Two instances at depth 10 share one automatic layer; user layers are never chosen by depth.
    Layer_Create(&room, 10, "User");
    CInstance* f = Add(10);
    EXPECT_EQ(f->layer_id, a->layer_id);
    EXPECT_TRUE(Layer_FindById(&room, a->layer_id)->autoManaged);
}

// The moving instance starts alone on a layer at depth 100, with another layer at 110, and each
// case uses a fresh room. Going to 110 joins the other layer and leaves one. Going to 105 passes
// no other layer, so its own layer just takes the new depth. Going to 130 passes the layer at 110,
// so it gets a new layer and two remain.
TEST_F(LiveRoom, ADepthChangeMovesTheInstanceBetweenAutomaticLayers)
{
    struct Case { float to; bool mergesIntoOther, keepsItsLayer; };
    for (Case c : {Case{110, true, false}, Case{105, false, true}, Case{130, false, false}}) {
        CRoom r;
        Run_CurrentRoom = &r;
        auto add = [&](float depth) {
            CInstance* i = Instance_Create(-1, 0, 0);
            Room_UnlinkInstance(&r, i);
            i->depth = depth;
            Room_LinkByDepth(&r, i);
            Layer_AddInstanceByDepth(&r, i);
            return i;
        };
        CInstance* other = add(110);
        CInstance* moving = add(100);
        const int32_t own = moving->layer_id;
        ASSERT_NE(own, other->layer_id);

        moving->depth = c.to;
        Layer_UpdateInstanceDepth(&r, moving);
        const CLayer* now = Layer_FindById(&r, moving->layer_id);
        ASSERT_NE(now, nullptr) << c.to;
        EXPECT_EQ(now->depth, int32_t(c.to)) << c.to;
        EXPECT_EQ(moving->layer_id == other->layer_id, c.mergesIntoOther) << c.to;
        EXPECT_EQ(moving->layer_id == own, c.keepsItsLayer) << c.to;
        if (!c.keepsItsLayer) {
            // A layer left without its only instance is removed, whether the instance joined
            // another layer or got a new one.
            EXPECT_EQ(Layer_FindById(&r, own), nullptr) << c.to;
        }
        EXPECT_EQ(r.layerCount, c.mergesIntoOther ? 1 : 2) << c.to;
    }
    // The room of the last case has been destroyed, so the current room goes back to the
    // fixture's.
    Run_CurrentRoom = &room;
}

TEST_F(LiveRoom, DeactivatedInstancesSitAtTheTailOfTheirLayer)
{
    CInstance* a = Add(0);
    CInstance* b = Add(0);
    CLayer* layer = Layer_FindById(&room, a->layer_id);
    a->flags |= INSTANCE_DEACTIVATED;
    // Setting the flag moves nothing by itself; this call reads it and puts the element at the
    // tail.
    Layer_MoveInstanceElement(&room, a);
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{b->id, a->id}));
    // A sprite element goes before the deactivated instance's element.
    CLayerElement* sprite = Layer_TakeElement(kLayerElement_Sprite);
    Layer_AddElement(&room, layer, sprite, true);
    // InstanceIds() shows -1 for an element that is not an instance, here the sprite.
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{b->id, -1, a->id}));
    a->flags &= ~INSTANCE_DEACTIVATED;
    Layer_MoveInstanceElement(&room, a);
    // Once the flag is cleared, the same call brings the element to the head of the layer, ahead
    // of `b`, and not back to some remembered place.
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{a->id, b->id, -1}));
}

TEST_F(LiveRoom, AddingAnInstanceTwiceChangesNothing)
{
    CInstance* a = Add(0);
    CLayer* layer = Layer_FindById(&room, a->layer_id);
    // The instance still carries INSTANCE_ON_LAYER here, so this covers the plain repeat. The next
    // step clears the flag to reach the second check, which finds the element itself.
    Layer_AddInstance(&room, layer, a);
    EXPECT_EQ(layer->count, 1);
    // An element bound to an instance not flagged as on a layer: the "multiple times" report.
    a->flags &= ~INSTANCE_ON_LAYER;
    Layer_AddInstance(&room, layer, a);
    EXPECT_EQ(layer->count, 1);
}

TEST_F(LiveRoom, RemovingDeadInstancesTakesThemOffTheirLayers)
{
    CInstance* a = Add(0);
    CInstance* b = Add(0);
    const int32_t layer = a->layer_id;
    // Marking an instance as destroyed leaves it in the lists; Room_RemoveDeadInstances() takes it
    // out. The layer survives the first pass because `b` is still on it, and goes with the second.
    a->flags |= INSTANCE_DESTROYED;
    Room_RemoveDeadInstances(&room);
    EXPECT_EQ(ActiveIds(&room), (std::vector<int32_t>{b->id}));
    EXPECT_EQ(InstanceIds(Layer_FindById(&room, layer)), (std::vector<int32_t>{b->id}));
    b->flags |= INSTANCE_DESTROYED;
    Room_RemoveDeadInstances(&room);
    EXPECT_EQ(Layer_FindById(&room, layer), nullptr);        // an automatic layer goes when emptied
    EXPECT_EQ(room.activeHead, nullptr);
    EXPECT_EQ(room.activeTail, nullptr);
}

TEST_F(LiveRoom, MassDestructionRebuildsTheTreeOnceFromTheSurvivors)
{
    // The two counts stand on either side of the limit: 250 dead instances are removed one by one,
    // 251 cause a rebuild.
    for (int dead : {250, 251}) {
        CInstance* live = Add(0);
        std::vector<CInstance*> doomed;
        for (int k = 0; k < dead; ++k) doomed.push_back(Add(0));
        // Gives the survivor the state of an instance that is in the tree with a valid box. Both
        // bits are then known beforehand, so a change in either shows that the tree was rebuilt.
        live->flags = (live->flags | INSTANCE_IN_COLLISION_TREE) & ~INSTANCE_BBOX_DIRTY;
        for (CInstance* i : doomed) i->flags |= INSTANCE_DESTROYED;
        Room_RemoveDeadInstances(&room);
        EXPECT_EQ(ActiveIds(&room), std::vector<int32_t>{live->id}) << dead;
        // A rebuilt tree starts every survivor afresh: out of the tree, its box to be recomputed.
        EXPECT_EQ((live->flags & INSTANCE_BBOX_DIRTY) != 0, dead > 250) << dead;
        EXPECT_EQ((live->flags & INSTANCE_IN_COLLISION_TREE) == 0, dead > 250) << dead;
        // Removes the survivor too, so the next round starts with an empty room and counts just
        // its own dead.
        live->flags |= INSTANCE_DESTROYED;
        Room_RemoveDeadInstances(&room);
    }
}

TEST_F(LiveRoom, ACopyHasItsOwnInstancesAndCameras)
{
    CInstance* a = Add(5);
    CInstance* b = Add(1);
    a->x = 12;
    // Moves `b` to the deactivated list by hand, so the copy has to walk both lists and keep each
    // instance in the right one.
    Room_UnlinkInstance(&room, b);
    b->flags |= INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    Room_AppendDeactivated(&room, b);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 33;
    room.views[0].cameraId = camera->id;

    CRoom copy;
    copy.Assign(&room, false, false);
    ASSERT_EQ(copy.activeCount, 1);
    ASSERT_EQ(copy.deactivatedCount, 1);
    EXPECT_NE(copy.activeHead, a);
    EXPECT_EQ(copy.activeHead->id, a->id);
    EXPECT_EQ(copy.activeHead->x, 12);
    // The copies keep the ids of their sources, so a lookup by id now leads to the copy and no
    // longer to `a`.
    EXPECT_EQ(Instance_FindById(a->id), copy.activeHead);
    EXPECT_NE(copy.deactivatedHead, b);
    EXPECT_EQ(copy.deactivatedHead->id, b->id);
    EXPECT_TRUE(copy.deactivatedHead->flags & INSTANCE_IN_DEACTIVATED_LIST);
    // The copy's view shows through a clone: ending the copy's room leaves the source's camera.
    const int32_t cloned = copy.views[0].cameraId;
    EXPECT_NE(cloned, camera->id);
    ASSERT_NE(g_CameraManager.GetCamera(cloned), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(cloned)->viewX, 33);
    // A view without a camera stays without one; only an existing camera is cloned.
    EXPECT_EQ(copy.views[1].cameraId, -1);

    // The copies are released while the copy's lists still lead to them, and then the lists are
    // emptied. After that the originals are registered again, because their ids had been taken
    // over by the copies.
    for (CInstance* i : {copy.activeHead, copy.deactivatedHead}) Instance_Release(i);
    Room_ForgetInstances(&copy);
    Instance_Register(a);
    Instance_Register(b);
    g_CameraManager.DestroyCamera(cloned);
    g_CameraManager.DestroyCamera(camera->id);
    // The view must not keep the id of a camera that has just been destroyed.
    room.views[0].cameraId = -1;
}

} // namespace

namespace {

// The editor's room as its manifest gives it: absent keys take the editor room's values.
TEST(BuilderRooms, TheEditorsRoomFormatLoads)
{
    ASSERT_TRUE(LoadManifest(R"({
      "objects": [{"name": "obj_realmsmith"}, {"name": "obj_tile", "depth": 7}],
      "rooms": [{"name": "rm_map", "caption": "", "width": 656, "height": 480, "speed": 60,
                 "persistent": false, "colour": 0, "show_colour": true, "creation_code": null,
                 "views_enabled": true, "clear_view_background": false, "clear_display_buffer": true,
                 "views": [{"visible": true, "view": [0, 0, 400, 320], "port": [0, 0, 800, 640],
                            "border": [32, 32], "speed": [-1, -1], "follow": -1}],
                 "layers": [{"name": "Water", "id": 0, "depth": 600, "type": "instances",
                             "visible": true, "instances": [100001, 100002]}],
                 "instances": [{"id": 100000, "object": "obj_realmsmith", "x": 200, "y": 160,
                                "scale": [1, 1], "angle": 0, "colour": 4294967295, "image_speed": 1,
                                "image_index": 0, "creation_code": null, "pre_creation_code": null},
                               {"id": 100001, "object": "obj_tile"}, {"id": 100002, "object": "obj_tile", "x": 8}]},
                {"name": "rm_defaults", "views": [{}], "instances": [{"object": 0}]}]})"));
    const CRoom* map = Room_Data(0);
    EXPECT_EQ(map->speed, 60);
    EXPECT_EQ(map->colour, 0);
    EXPECT_TRUE(map->viewsEnabled);
    EXPECT_TRUE(map->clearDisplayBuffer);
    EXPECT_EQ(map->views[0].wport, 800);
    EXPECT_EQ(map->views[0].object, -1);
    // A creation code written as null is read like an absent one.
    EXPECT_EQ(map->instanceRecords[0].creationCode, -1);
    EXPECT_EQ(map->instanceRecords[0].x, 200);

    CRoom live;
    EnterRoom(&live, 0);
    // The layer is called "Water" in the manifest, so the lookup by name ignores case.
    const CLayer* water = Layer_FindByName(&live, "water");
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(InstanceIds(water), (std::vector<int32_t>{100001, 100002}));
    // The object type has depth 7, but an instance listed by a layer takes the layer's depth.
    EXPECT_EQ(Instance_FindById(100001)->depth, 600);
    // The instance no layer lists goes on an automatic layer of its depth.
    const CInstance* smith = Instance_FindById(100000);
    ASSERT_NE(smith, nullptr);
    EXPECT_TRUE(Layer_FindById(&live, smith->layer_id)->autoManaged);
    EXPECT_EQ(ActiveIds(&live).front(), 100000);             // depth 0 before the layer's 600

    const CRoom* defaults = Room_Data(1);
    // Absent keys are filled from the editor room's values: a width of 656, and a 400 wide view
    // shown in a port 640 high.
    EXPECT_EQ(defaults->width, 656);
    EXPECT_EQ(defaults->views[0].wview, 400);
    EXPECT_EQ(defaults->views[0].hport, 640);
    // Ids run on across rooms: the first room uses 100000 to 100002, so the instance without an id
    // here gets the next one.
    EXPECT_EQ(defaults->instanceRecords[0].id, 100003);       // the next id after the largest
    // The live room is a local of this test and there is no fixture to reset the pointer, so it is
    // cleared here.
    Run_CurrentRoom = nullptr;
}

TEST(BuilderRooms, MistakesAreNamed)
{
    struct Case { const char* manifest, *error; };
    // Each manifest holds one mistake, so the error can come from nowhere else. The tile layer,
    // for example, is 2 x 2 and needs four cells but lists one.
    const Case cases[] = {
        {R"({"rooms": [{"caption": "x"}]})", "a room needs a \"name\""},
        {R"({"rooms": [{"name": "r", "layers": [{"type": "clouds"}]}]})", "a layer's \"type\""},
        {R"({"rooms": [{"name": "r", "layers": [{"instances": [5]}]}]})", "lists instance 5, which the room does not hold"},
        {R"({"rooms": [{"name": "r", "instances": [{"id": 9}], "layers": [{"instances": [9]}, {"instances": [9]}]}]})", "instance 9 is on two layers"},
        {R"({"rooms": [{"name": "r", "layers": [{"id": 1}, {"id": 1}]}]})", "two layers with id 1"},
        {R"({"rooms": [{"name": "r", "instances": [{"object": "nobody"}]}]})", "no object type is named \"nobody\""},
        {R"({"rooms": [{"name": "r", "layers": [{"type": "tiles", "width": 2, "height": 2, "cells": [1]}]}]})", "width x height tile words"},
        {R"({"rooms": [{"name": "r", "views": [{"port": [1, 2]}]}]})", "\"port\" must hold 4 numbers"},
        {R"({"rooms": [{"name": "r", "wobble": 1}]})", "unknown key \"wobble\" in a room"},
    };
    for (const Case& c : cases) {
        datafile::DataDesc desc;
        std::string error;
        EXPECT_FALSE(datafile::DataDesc_ParseManifest(c.manifest, "", &desc, &error)) << c.manifest;
        // Looks for the expected text anywhere in the message, so wording around it may change as
        // long as the mistake is still named.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.manifest << " -> " << error;
    }
}

} // namespace
