// Tilemaps and tiles drawn on the software device, compared pixel for pixel with a reference.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"
#include "tests/Files/Sprite/SpriteKit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Draws tilemaps, tile elements, legacy tiles and layer backgrounds on a 12 x 8 headless screen
// and checks the pixels read back, the vertices emitted or the error and shader state left behind.
// Both fixtures open the screen, load a small data file built in memory and take a layer element
// for the test to fill in; teardown returns that element before closing the screen. Tile draws are
// queued in the vertex builder, so a test flushes before it looks at the result. Expected colours
// come from the same PagePixel function that filled the page.
constexpr int W = 12, H = 8;
using Screen = HeadlessScreen<W, H>;

// Tileset 0: 2 x 2 tiles on an 8 x 4 page, four columns, eight tiles, two frames per tile: tile t
// shows image tile t, then t + 1 (tile 7's second frame is 0: nothing).
class TilemapDraw : public testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        // The view is as large as the screen, so one drawing unit is one pixel and the tests can
        // use draw positions as pixel positions.
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        datafile::DataDesc d;
        d.pages.push_back({RawImage(8, 4, PagePixel), 8, 4, 0});
        d.textureEntries.push_back({0, 0, 8, 4, 0, 0, 8, 4, 8, 4, 0});
        datafile::BackgroundDesc b;
        b.name = "ts";
        b.textureEntry = 0;
        b.hasTileset = true;
        b.tileset.tileWidth = b.tileset.tileHeight = 2;
        b.tileset.columns = 4;
        b.tileset.tileCount = 8;
        for (uint32_t t = 0; t < 8; ++t) b.tileset.frames.push_back({t, t == 7 ? 0 : t + 1});
        d.backgrounds.push_back(b);
        ASSERT_TRUE(LoadDesc(d, &bytes));
        map = Layer_TakeElement(kLayerElement_Tilemap);
        map->tileset = 0;
    }
    void TearDown() override
    {
        Layer_ReturnElement(map);
        // The mask is a global that a test may overwrite; putting the default back keeps the
        // change out of the next test.
        Layer_GlobalTileMask = kTileDefaultMask;
        Screen::Close();
    }
    // Gives the map its size and its cell words, row by row: cell (x, y) is cells[y * w + x], so
    // cells must hold w * h words. The mask and frame of the map stay as they were.
    void Cells(int32_t w, int32_t h, std::vector<uint32_t> cells)
    {
        map->width = w, map->height = h;
        map->cells = std::move(cells);
    }
    // The page pixel a screen pixel of a drawn tile word shows: image tile K, the word's turns.
    static uint32_t TilePixel(uint32_t k, uint32_t word, int dx, int dy)
    {
        // Works backwards from screen to page, so the quarter turn is undone first and mirror and
        // flip after it; another order gives other pixels once turns are combined. Image tile 5
        // with rotate and mirror at dx 0, dy 0: the turn gives u 0, v 1, the mirror makes u 1, and
        // the page pixel is (1 * 2 + 1, 1 * 2 + 1) = (3, 3).
        int u = dx, v = dy;
        if (word & kTileRotate) u = dy, v = 1 - dx;   // a quarter turn clockwise
        if (word & kTileMirror) u = 1 - u;
        if (word & kTileFlip) v = 1 - v;
        return PagePixel(int(k % 4) * 2 + u, int(k / 4) * 2 + v);
    }
    static std::vector<uint32_t> Read()
    {
        // Without the flush, tiles still pending in the vertex builder would be missing from the
        // pixels.
        VertexBuilder_Flush();
        return Screen::Read();
    }

    std::vector<uint8_t> bytes;
    CLayerElement* map = nullptr;
};

TEST_F(TilemapDraw, CellsShowTheirTilesWithMirrorFlipAndRotate)
{
    // Six cells covering each turn alone, one pair of turns and an empty cell. Drawn at (1, 2)
    // they cover x 1 to 6 and y 2 to 5; the rest of the screen must stay black.
    const std::vector<uint32_t> words = {1, 2 | kTileMirror, 0, 5 | kTileMirror | kTileRotate, 6 | kTileFlip, 3 | kTileRotate};
    Cells(3, 2, words);
    Layer_DrawTilemapAt(map, 1, 2, 0);
    const std::vector<uint32_t> s = Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t want = Screen::kBlack;
            // Integer division rounds towards zero, so x = 0 also gives cx 0; that is why the test
            // below checks x and y as well as the cell. Pixel (4, 3) falls in cell (1, 0), at dx
            // 1, dy 1 of its tile.
            const int cx = (x - 1) / 2, cy = (y - 2) / 2;
            if (x >= 1 && y >= 2 && cx < 3 && cy < 2) {
                const uint32_t word = words[size_t(cy * 3 + cx)];
                // Index 0 means an empty cell, although image tile 0 has pixels on the page.
                if (word & kTileIndexMask) want = TilePixel(word & kTileIndexMask, word, (x - 1) % 2, (y - 2) % 2);
            }
            ASSERT_EQ(Screen::At(s, x, y), want) << x << "," << y;
        }
}

TEST_F(TilemapDraw, MasksFramesAndBadWordsDecideWhatIsDrawn)
{
    struct Case {
        const char* what;
        uint32_t word, globalMask, elementMask;
        float frame;
        int32_t shows;                          // image tile seen at the cell, -1 nothing
        bool mirrored;
    };
    const Case cases[] = {
        {"plain", 3, kTileDefaultMask, kTileDefaultMask, 0, 3, false},
        {"second frame", 3, kTileDefaultMask, kTileDefaultMask, 1, 4, false},
        {"frame entry 0", 7, kTileDefaultMask, kTileDefaultMask, 1, -1, false},
        {"global mask clears the turns", 3 | kTileMirror, 0x7FFFF, kTileDefaultMask, 0, 3, false},
        {"element mask keeps the mirror", 3 | kTileMirror, kTileDefaultMask, kTileDefaultMask, 0, 3, true},
        {"index past the tile count", 9, kTileDefaultMask, kTileDefaultMask, 0, -1, false},
        {"index far past", kTileIndexMask, kTileDefaultMask, kTileDefaultMask, 0, -1, false},
    };
    for (const Case& c : cases) {
        VertexBuilder_Flush();
        // The cases share one cell, so each starts from black; otherwise a case that shows nothing
        // would still see the tile of the case before.
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        Cells(1, 1, {c.word});
        Layer_GlobalTileMask = c.globalMask;
        map->mask = c.elementMask;
        map->frame = c.frame;
        Layer_DrawTilemapAt(map, 0, 0, 0);
        const std::vector<uint32_t> s = Read();
        // One corner pixel is enough to tell the mirror: tile 3 starts at page pixel (6, 0),
        // mirrored it shows (7, 0) there.
        const uint32_t want = c.shows < 0 ? Screen::kBlack : TilePixel(uint32_t(c.shows), c.mirrored ? kTileMirror : 0, 0, 0);
        EXPECT_EQ(Screen::At(s, 0, 0), want) << c.what;
    }
}

TEST_F(TilemapDraw, OnlyTheCellsTheRectangleTouchesAreEmitted)
{
    Cells(100, 100, std::vector<uint32_t>(10000, 1));
    std::vector<VertexBatchRecord> batches;
    VertexBuilder_SetCapture(&batches);
    // Tiles are 2 pixels wide, and the cells starting exactly at x = 12 and y = 8 still touch the
    // rectangle. That makes 7 columns by 5 rows, 35 cells of 6 vertices, 210 in all, where the
    // whole map would take 60000.
    Layer_DrawTilemapElement(LayerDrawRect{0, 0, float(W), float(H)}, nullptr, map, 0);
    // Flushed while the capture is still on, so the last batch is recorded too; the capture is
    // then removed because it points to a local vector.
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    int vertices = 0;
    for (const VertexBatchRecord& b : batches) vertices += b.count;
    EXPECT_EQ(vertices, (W / 2 + 1) * (H / 2 + 1) * 6);
}

// A tile element and a block of legacy tiles draw only the tiles whose rectangle, at the layer's
// offset, overlaps the drawing rectangle (edges touching count; negative scales span backwards).
TEST_F(TilemapDraw, TilesOutsideTheRectangleAreNotDrawn)
{
    CLayer layer;
    const LayerDrawRect rect{0, 0, float(W), float(H)};
    // Worked on x with a width of 2: at -2 the tile spans -2 to 0 and touches the left edge, at -3
    // it ends at -1 and is skipped. A layer at -16 brings 20 back to 4. With scale -1, x = 14
    // spans 14 down to 12 and touches the right edge.
    const struct {
        float x, y, xscale, layerX;
        bool drawn;
    } cases[] = {
        {4, 4, 1, 0, true},     {20, 4, 1, 0, false},  {float(W), 4, 1, 0, true},   {-2, 4, 1, 0, true},
        {-3, 4, 1, 0, false},   {20, 4, 1, -16, true}, {4, 4, 1, 30, false},        {float(W) + 2, 4, -1, 0, true},
    };
    CLayerElement* tile = Layer_TakeElement(kLayerElement_Tile);
    tile->live = true;
    tile->tileset = 0;
    tile->width = tile->height = 2;
    tile->visible = true;
    CLayerElement* block = Layer_TakeElement(kLayerElement_OldTiles);
    block->live = true;
    RoomTile t;
    t.background = 0;
    t.width = t.height = 2;
    t.visible = true;
    for (const auto& c : cases) {
        layer.x = c.layerX;
        tile->x = c.x, tile->y = c.y, tile->xscale = c.xscale;
        t.x = c.x, t.y = c.y, t.xscale = c.xscale;
        block->tiles = {t};
        for (CLayerElement* e : {tile, block}) {
            VertexBuilder_Flush();
            // Vertices are counted instead of pixels, since a tile that only touches an edge is
            // emitted but covers no pixel of the screen. One tile is two triangles, 6 vertices.
            const int before = VertexBuilder_PendingCount();
            Layer_DrawElement(rect, &layer, e, 0);
            EXPECT_EQ(VertexBuilder_PendingCount(), before + (c.drawn ? 6 : 0))
                << (e == tile ? "tile" : "legacy tile") << " at " << c.x << " layer " << c.layerX;
        }
    }
    VertexBuilder_Flush();
    Layer_ReturnElement(tile);
    Layer_ReturnElement(block);
}

TEST_F(TilemapDraw, DrawTileUsesTheDrawColourAndAPositiveFrame)
{
    // White leaves the tile's colours unchanged, so they can be compared with the page directly.
    GR_Draw_SetColour(0xFFFFFF);
    Tile_Draw(0, 3, -1, 2, 2, 0);                // frame -1 is the last frame: image tile 4
    Tile_Draw(0, 7, -1, 6, 2, 0);                // its last frame shows nothing
    Tile_Draw(0, 12, 0, 8, 4, 0);                // beyond the tile count: nothing
    Tile_Draw(5, 3, 0, 0, 0, 0);                 // no such tileset
    const std::vector<uint32_t> s = Read();
    EXPECT_EQ(Screen::At(s, 2, 2), TilePixel(4, 0, 0, 0));
    EXPECT_EQ(Screen::At(s, 3, 3), TilePixel(4, 0, 1, 1));
    EXPECT_EQ(Screen::At(s, 6, 2), Screen::kBlack);
    EXPECT_EQ(Screen::At(s, 8, 4), Screen::kBlack);
    EXPECT_EQ(Screen::At(s, 0, 0), Screen::kBlack);
}

// Background elements: a sprite tiled from the layer's corner whatever its origin, a flat fill of
// the element's colour without a sprite, and the nine-slice refusal.
class BackgroundDraw : public testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        datafile::DataDesc d;
        d.pages.push_back({RawImage(4, 4, PagePixel), 4, 4, 0});
        d.textureEntries.push_back({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        datafile::SpriteDesc s;
        s.name = "spr_bg";
        s.width = s.height = 4;
        // An origin away from the corner makes a shift visible: if the draw honoured it, the
        // sprite would start at (-2, -2) and screen pixel (0, 0) would show page pixel (2, 2).
        s.xOrigin = s.yOrigin = 2;
        s.frames = {0};
        d.sprites.push_back(s);
        ASSERT_TRUE(LoadDesc(d, &bytes));
        element = Layer_TakeElement(kLayerElement_Background);
        element->background = new LayerBackground();
        element->background->visible = true;
    }
    void TearDown() override
    {
        Layer_ReturnElement(element);
        Screen::Close();
    }
    std::vector<uint8_t> bytes;
    CLayerElement* element = nullptr;
    const LayerDrawRect rect{0, 0, float(W), float(H)};
};

TEST_F(BackgroundDraw, SpritesTileFromTheLayerCornerAndNoSpriteFillsWithTheColour)
{
    LayerBackground& b = *element->background;
    b.sprite = 0;
    Layer_DrawBackgroundElement(rect, nullptr, element);
    VertexBuilder_Flush();
    auto got = Screen::Read();
    EXPECT_EQ(Screen::At(got, 0, 0), PagePixel(0, 0));     // the origin does not move it
    EXPECT_EQ(Screen::At(got, 3, 3), PagePixel(3, 3));
    // The sprite covers pixels 0 to 3 both ways; a second copy beside it would reach (5, 5).
    EXPECT_EQ(Screen::At(got, 5, 5), Screen::kBlack);       // not tiled
    EXPECT_EQ(Sprite_GetByIndex(0)->xOrigin, 2);            // and the origin is kept

    b.sprite = -1;
    b.blend = 0x00FF00;
    b.alpha = 1;
    Layer_DrawBackgroundElement(rect, nullptr, element);
    got = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Screen::At(got, x, y), ScreenRgba(0, 255, 0)) << x << "," << y;

    // The green of the previous fill is still on the screen, and the blend is changed so that a
    // hidden background drawn by mistake would show.
    b.visible = false;
    b.blend = 0x0000FF;
    Layer_DrawBackgroundElement(rect, nullptr, element);
    EXPECT_EQ(Screen::At(Screen::Read(), 1, 1), ScreenRgba(0, 255, 0));
}

TEST_F(BackgroundDraw, NineSliceSpritesAreRefused)
{
    CNineSliceData* ns = new CNineSliceData();
    ns->enabled = true;
    Sprite_SetNineSlice(Sprite_GetByIndex(0), ns);
    element->background->sprite = 0;
    // Cleared first, so the message compared below can only come from this draw.
    Error_ClearLast();
    Layer_DrawBackgroundElement(rect, nullptr, element);
    EXPECT_EQ(std::string(Error_LastMessage()), "Background can't draw sprites that have nine-slice drawing enabled\n");
    Sprite_SetNineSlice(Sprite_GetByIndex(0), nullptr);
}

// A layer's shader is current while its elements draw and the built-in shaders come back after.
TEST_F(BackgroundDraw, LayerShadersAreSetAndResetAroundTheLayer)
{
    datafile::DataDesc d;
    datafile::ShaderDesc sh;
    sh.name = "sh_layer";
    sh.vertex = datafile::DataFile_ShaderContainer("kk_default_vs", 0);
    sh.pixel = datafile::DataFile_ShaderContainer("kk_tint_ps", 1);
    sh.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    d.shaders.push_back(sh);
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadShaderChunk(d, &file));
    // Index -1 stands for a layer without a shader and leaves the current one null, which means
    // the built-in shaders.
    Layer_SetShader(-1);
    EXPECT_EQ(g_CurrentShader, nullptr);
    Layer_SetShader(0);
    EXPECT_EQ(g_CurrentShader, Shader_Get(0));
    Layer_ResetShader(-1);                      // a layer without shader resets nothing
    EXPECT_EQ(g_CurrentShader, Shader_Get(0));
    Layer_ResetShader(0);
    EXPECT_EQ(g_CurrentShader, nullptr);
    // The fixture's teardown does not free shaders, so the test does it here, while the screen is
    // still open.
    Shader_FreeAll();
    D3DShader_FreeAll();
}

} // namespace
