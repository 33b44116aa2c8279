// The room and layer sections of a game save: written, read into a fresh room, compared.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "tests/Files/Run/RoomTestKit.h"

using namespace roomtest;

namespace {

// Saves one room into a buffer, reads it back into a second, empty room and compares the two. The
// fixture owns both rooms and the buffer. A test fills `saved` with layers, elements and
// instances, and `RoundTrip` then writes it, rewinds and reads into `restored`. `Run_CurrentRoom`
// follows the work: it points at `saved` while the room is built and at `restored` during the
// read. The last test calls the write and the read directly, to see each of them refuse.
class RoomState : public testing::Test {
protected:
    void SetUp() override
    {
        g_CurrentGeneration = true;
        Run_CurrentRoom = &saved;
        // The refusal test compares the last error message, so one left by an earlier test must
        // not still be there.
        Error_ClearLast();
    }
    // The rooms are members of the fixture and die after this call, so the global must not go on
    // pointing at one of them.
    void TearDown() override { Run_CurrentRoom = nullptr; }

    // Writes `saved`, rewinds and reads the state into `restored`.
    bool RoundTrip(bool registerInstances = true)
    {
        saved.Serialise(&buffer);
        buffer.Seek(0, 0);
        // The switch comes before the read because the restored tilemaps are expected to be live,
        // which depends on their room being the current one.
        Run_CurrentRoom = &restored;
        return restored.Deserialise(&buffer, registerInstances);
    }
    // Adds a 3 by 2 tilemap to a layer of `saved`. Only the mask and the first cell value vary, so
    // that two maps on one layer can be told apart later.
    CLayerElement* Tilemap(CLayer* layer, uint32_t mask, uint32_t first)
    {
        CLayerElement* t = Layer_TakeElement(kLayerElement_Tilemap);
        t->tileset = 2;
        t->name = "map";
        t->x = 4, t->y = 5;
        t->width = 3, t->height = 2;
        t->frame = 1;
        // Six cells for 3 x 2. With `first` = 10 they are 10, 11, 12, 13, 14 and then 10 again
        // with the mirror flag, which shows that flag bits survive along with the index.
        t->cells = {first, first + 1, first + 2, first + 3, first + 4, first | kTileMirror};
        t->mask = mask;
        Layer_AddElement(&saved, layer, t, true);
        return t;
    }

    CRoom saved;
    CRoom restored;
    IBuffer buffer;
};

TEST_F(RoomState, ASavedRoomComesBackEqual)
{
    saved.caption = "Saved";
    saved.width = 300, saved.height = 200, saved.speed = 45, saved.persistent = true, saved.colour = 0x123456, saved.showColour = false;
    saved.backgrounds[2].visible = true, saved.backgrounds[2].index = 4, saved.backgrounds[2].x = 1.5f, saved.backgrounds[2].alpha = 0.25f;
    saved.viewsEnabled = true;
    // The fractions are deliberate: 10.7 must come back as 10, not 11, so the value is cut and not
    // rounded.
    saved.views[1].visible = true, saved.views[1].xview = 10.7f, saved.views[1].yview = 3.2f, saved.views[1].wport = 320;
    saved.views[1].cameraId = 5;
    RoomTileRecord record;
    // The colour has a top byte of 0x80. The restored tile's `blend` is compared with 0xFF00FF,
    // the low three bytes alone.
    record.x = 7, record.depth = 100, record.id = 10000004, record.colour = 0x80FF00FF;
    saved.tiles.push_back(RoomTile_FromRecord(record));

    CLayer* ground = Layer_Create(&saved, 100, "Ground");
    ground->x = 3, ground->hspeed = 0.5f, ground->visible = false, ground->shader = 2;
    // Both maps go on the same layer with different masks, so a mask stored once per layer would
    // show up as a mismatch.
    Tilemap(ground, 0x7FFFF, 10);
    Tilemap(ground, kTileDefaultMask, 20);
    CLayerElement* sprite = Layer_TakeElement(kLayerElement_Sprite);
    sprite->spriteIndex = 3, sprite->angle = 30, sprite->blend = 0xFF00FF, sprite->x = 9;
    Layer_AddElement(&saved, ground, sprite, true);
    CLayer* sky = Layer_Create(&saved, 900, "Sky");
    CLayerElement* bg = Layer_TakeElement(kLayerElement_Background);
    bg->background = new LayerBackground;
    bg->background->sprite = 6, bg->background->vtiled = true, bg->background->imageSpeed = 0.5f;
    Layer_AddElement(&saved, sky, bg, true);
    CLayerElement* tile = Layer_TakeElement(kLayerElement_Tile);
    tile->visible = true, tile->tileset = 1, tile->sourceX = 16, tile->width = 8;
    Layer_AddElement(&saved, sky, tile, true);
    RValue begin(4.0);
    Layer_SetScriptBegin(sky, &begin);

    // Instances: one on the user layer, one by depth, one deactivated.
    auto add = [&](float depth) {
        // The position is derived from the depth: `add(100)` stands at (100, 200), which the last
        // checks rely on.
        CInstance* i = Instance_Create(-1, depth, 2 * depth);
        // The instance is taken out of the room's list before its depth changes and linked again
        // afterwards, so that its place follows the new depth.
        Room_UnlinkInstance(&saved, i);
        i->depth = depth;
        Room_LinkByDepth(&saved, i);
        return i;
    };
    CInstance* onGround = add(100);
    Layer_AddInstance(&saved, ground, onGround);
    CInstance* byDepth = add(50);
    // Depth 50 matches neither user layer (100 and 900), so this instance is expected on an
    // automatically managed layer.
    Layer_AddInstanceByDepth(&saved, byDepth);
    CInstance* asleep = add(70);
    Layer_AddInstanceByDepth(&saved, asleep);
    // A deactivated instance belongs to the other list, so it leaves the active one first, then
    // gets both flags, then is appended.
    Room_UnlinkInstance(&saved, asleep);
    asleep->flags |= INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    Room_AppendDeactivated(&saved, asleep);
    // Taken after `asleep` has left the active list and before the read, as the expected order of
    // the active instances.
    const std::vector<int32_t> ids = ActiveIds(&saved);
    // The restored room's instances are new records with the saved ids.
    for (CInstance* i : {onGround, byDepth, asleep}) Instance_Unregister(i);

    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(restored.caption, "Saved");
    EXPECT_EQ(restored.width, 300);
    EXPECT_EQ(restored.speed, 45);
    EXPECT_TRUE(restored.persistent);
    EXPECT_EQ(restored.colour, 0x123456);
    EXPECT_FALSE(restored.showColour);
    EXPECT_EQ(restored.backgrounds[2].index, 4);
    EXPECT_EQ(restored.backgrounds[2].x, 1.5f);
    EXPECT_EQ(restored.backgrounds[2].alpha, 0.25f);
    EXPECT_TRUE(restored.viewsEnabled);
    EXPECT_EQ(restored.views[1].xview, 10);                  // views come back as whole numbers
    EXPECT_EQ(restored.views[1].yview, 3);
    EXPECT_EQ(restored.views[1].wport, 320);
    EXPECT_EQ(restored.views[1].cameraId, 5);
    ASSERT_EQ(restored.tiles.size(), 1u);
    EXPECT_EQ(restored.tiles[0].id, 10000004);
    EXPECT_EQ(restored.tiles[0].blend, 0xFF00FFu);
    EXPECT_EQ(restored.lastTileIndex, 0);

    EXPECT_EQ(LayerIds(&restored), LayerIds(&saved));
    const CLayer* g = Layer_FindById(&restored, ground->id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, "Ground");
    EXPECT_EQ(g->x, 3);
    EXPECT_EQ(g->hspeed, 0.5f);
    EXPECT_FALSE(g->visible);
    EXPECT_EQ(g->shader, 2);
    std::vector<const CLayerElement*> maps;
    for (const CLayerElement* e = g->head; e; e = e->next)
        if (e->type == kLayerElement_Tilemap) maps.push_back(e);
    ASSERT_EQ(maps.size(), 2u);
    for (const CLayerElement* m : maps) {
        // The maps may come back in either order, so the first cell, 10 or 20, decides which
        // expectations apply.
        const bool first = m->cells[0] == 10;
        EXPECT_EQ(m->mask, first ? 0x7FFFFu : kTileDefaultMask);
        EXPECT_EQ(m->cells.size(), 6u);
        EXPECT_EQ(m->cells[5], (first ? 10u : 20u) | kTileMirror);
        EXPECT_EQ(m->width, 3);
        EXPECT_EQ(m->name, "map");
        EXPECT_EQ(m->frame, 1);
        EXPECT_TRUE(m->live);                                // the restored room is current
    }
    const CLayer* s = Layer_FindById(&restored, sky->id);
    EXPECT_EQ(s->scriptBegin.AsReal(), 4);
    EXPECT_EQ(ElementTypes(s).size(), 2u);

    // Instances come back through the lists and are placed by their layer, else by depth.
    EXPECT_EQ(ActiveIds(&restored), ids);
    EXPECT_EQ(restored.deactivatedCount, 1);
    EXPECT_EQ(restored.deactivatedHead->id, asleep->id);
    const CInstance* back = Instance_FindById(onGround->id);
    ASSERT_NE(back, nullptr);
    // A different pointer under the same id proves that the read made a new record and the lookup
    // did not return the old one.
    EXPECT_NE(back, onGround);
    EXPECT_EQ(back->layer_id, ground->id);
    EXPECT_EQ(back->x, 100);
    EXPECT_EQ(back->y, 200);
    const CInstance* other = Instance_FindById(byDepth->id);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(Layer_FindById(&restored, other->layer_id)->autoManaged);
}

// A begin script held as a method value reads back as -1, and a sequence element is missing from
// the restored layer, while the layer itself and the read both succeed.
TEST_F(RoomState, StructScriptsAndUnsavedElementKindsAreLeftOut)
{
    CLayer* l = Layer_Create(&saved, 0, "L");
    RValue method;
    Method_Create(&method, [](CInstance*, CInstance*, RValue& r, int, RValue**) -> RValue& { return r; }, nullptr);
    Layer_SetScriptBegin(l, &method);
    RValue_FreeIfRef(&method);
    CLayerElement* sequence = Layer_TakeElement(kLayerElement_Sequence);
    Layer_AddElement(&saved, l, sequence, false);
    ASSERT_TRUE(RoundTrip());
    const CLayer* back = Layer_FindById(&restored, l->id);
    EXPECT_EQ(back->scriptBegin.AsReal(), -1);
    EXPECT_EQ(back->count, 0);
}

TEST_F(RoomState, APhysicsRoomOrADamagedSaveIsRefused)
{
    saved.physicsWorldFlag = true;
    saved.Serialise(&buffer);
    EXPECT_STREQ(Error_LastMessage(), "ERROR: game_save unavailable for rooms using physics");
    // Nothing may have been written before the refusal, and the same buffer then takes the valid
    // save below.
    EXPECT_EQ(buffer.m_usedSize, 0);

    saved.physicsWorldFlag = false;
    Layer_Create(&saved, 0, "L");
    saved.Serialise(&buffer);
    // Cut short, the read fails instead of reading on.
    IBuffer cut(buffer.m_data, buffer.m_usedSize - 6, eBuffer_Fixed, 1, false);
    // The copy ends six bytes before the written data does, so only the tail is missing and the
    // reader must notice it there. `RoundTrip` would read the whole buffer.
    EXPECT_FALSE(restored.Deserialise(&cut, true));
}

} // namespace
