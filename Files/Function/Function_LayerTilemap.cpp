// The tile word, tilemap and legacy tile built-ins (conventions in Function_LayerKit.h).
//
// A tilemap's cells are tile words: the tile index in bits 0-18 and the mirror, flip and rotate
// flags in bits 28-30; the other bits are kept as given. Cells are stored unmasked; the tilemap's
// mask and the global mask only take part in the index checks of the setters and in drawing. The
// size of a tilemap is computed in 64 bits and refused beyond kTilemapMaxCells.
#include "Files/Background/Background_Main.h"
#include "Files/Function/Function_LayerKit.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

#include <algorithm>
#include <cmath>

namespace layerfn {
namespace {

// These two serve as the Get argument of SetField and GetField, which check the argument count
// before calling them.
CLayerElement* TilemapOf(RValue* args) { return ElementArg(TargetRoom(), &args[0], kLayerElement_Tilemap); }
CLayerElement* TileOf(RValue* args) { return ElementArg(TargetRoom(), &args[0], kLayerElement_Tile); }

// The tilemap of argument 0, or null after writing "<name>() - couldn't find specified tilemap".
CLayerElement* ReportedTilemap(RValue* args, bool onLayer)
{
    // Stays null when the element is found without a layer, which counts as missing only if
    // onLayer is set.
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(TargetRoom(), &args[0], kLayerElement_Tilemap, &layer);
    if (e && (!onLayer || layer)) return e;
    g_ErrorConsole.Output("%s() - couldn't find specified tilemap\n", CallName());
    return nullptr;
}

// Goes through a signed 32-bit value, so a word with bit 31 set comes out negative: 0x80000001
// gives -2147483647.
void ResultWord(RValue& result, uint32_t word) { Result_SetReal(result, double(int32_t(word))); }

// ---- Tile words ------------------------------------------------------------------------------

LAYER_BUILTIN(F_TileSetEmpty)
{
    // Clears the index and keeps the flags: 0x10000005 becomes 0x10000000.
    if (Count(argc, 1)) ResultWord(result, uint32_t(KKGI32(args, 0)) & ~kTileIndexMask);
}
LAYER_BUILTIN(F_TileSetIndex)
{
    // The old index has to be cleared first, or the two would mix: index 5 ORed over 2 would give
    // 7. The new index is not masked, so it must lie within 0 to 524287 to leave the higher bits
    // alone.
    if (Count(argc, 2)) ResultWord(result, (uint32_t(KKGI32(args, 0)) & ~kTileIndexMask) | uint32_t(KKGI32(args, 1)));
}
template <uint32_t Bit>
LAYER_BUILTIN(F_TileSetFlag)
{
    if (!Count(argc, 2)) return;
    const uint32_t word = uint32_t(KKGI32(args, 0));
    // 0.5 itself clears the flag, and so does NaN, since the comparison is then false.
    ResultWord(result, KKGR(args, 1) > 0.5 ? word | Bit : word & ~Bit);
}
LAYER_BUILTIN(F_TileGetEmpty)
{
    // Flags are ignored, so a word holding only a mirror bit still counts as empty.
    if (Count(argc, 1)) Result_SetReal(result, (uint32_t(KKGI32(args, 0)) & kTileIndexMask) == 0 ? 1 : 0);
}
LAYER_BUILTIN(F_TileGetIndex)
{
    if (Count(argc, 1)) Result_SetReal(result, uint32_t(KKGI32(args, 0)) & kTileIndexMask);
}
template <uint32_t Bit>
LAYER_BUILTIN(F_TileGetFlag)
{
    if (Count(argc, 1)) Result_SetReal(result, (uint32_t(KKGI32(args, 0)) & Bit) ? 1 : 0);
}

// ---- Tilemap elements ------------------------------------------------------------------------

LAYER_BUILTIN(F_TilemapCreate)
{
    if (!Count(argc, 6)) return;
    CRoom* room = TargetRoom();
    CLayer* l = CreatorLayer(room, &args[0], "\n");
    if (!l) return;
    // Negative sizes become 0, which gives a tilemap without cells rather than an error.
    const int32_t width = std::max(0, KKGI32(args, 4)), height = std::max(0, KKGI32(args, 5));
    // The size is checked before an element is taken, so a refused tilemap leaves nothing to undo.
    const int64_t cells = Layer_TilemapCellCount(width, height);
    if (cells < 0) {
        RaiseRuntimeErrorText("layer_tilemap_create() - tilemap is too large");
        return;
    }
    CLayerElement* e = Layer_TakeElement(kLayerElement_Tilemap);
    // The tileset is stored without being looked up; a missing one shows only when a later call
    // needs its data.
    e->tileset = KKGI32(args, 3);
    e->x = KKGF(args, 1);
    e->y = KKGF(args, 2);
    e->width = width;
    e->height = height;
    // Cells are kept row by row, width * height of them, and start as word 0, which tile_get_empty
    // reports as empty.
    e->cells.assign(size_t(cells), 0u);
    Result_SetReal(result, AddNewElement(room, l, e));
}

LAYER_BUILTIN(F_TilemapExists)
{
    if (!Count(argc, 2)) return;
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) g_ErrorConsole.Output("layer_tilemap_exists() - specified tilemap not found\n");
    // The id has to be on the given layer and belong to a tilemap; an element of another kind
    // gives 0.
    const CLayerElement* e = FirstWithId(l, KKGI32(args, 1));
    Result_SetReal(result, e && e->type == kLayerElement_Tilemap ? 1 : 0);
}

LAYER_BUILTIN(F_TilemapGetId)
{
    if (!Count(argc, 1)) return;
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) g_ErrorConsole.Output("layer_tilemap_get_id() - specified tilemap not found\n");
    // The tilemap is found by carrying the same name as its layer. Only the first element with
    // that name is looked at, so if it is of another kind the result is -1, even with a tilemap
    // further on. An unnamed layer gives -1 too.
    const CLayerElement* e = l && !l->name.empty() ? FirstNamed(l, l->name.c_str()) : nullptr;
    Result_SetReal(result, e && e->type == kLayerElement_Tilemap ? e->id : -1);
}

template <bool Width>
LAYER_BUILTIN(F_TilemapResize)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayerElement* e = TilemapOf(args);
    if (!e) return;
    const int32_t n = KKGI32(args, 1);
    // One size is replaced and the other passed on as it stands. The result is -1 whether or not
    // the resize succeeds, so a refusal is known only by the raised error.
    if (!Layer_ResizeTilemap(e, Width ? n : e->width, Width ? e->height : n))
        RaiseRuntimeError("%s() - tilemap is too large", CallName());
}

// The tileset of a tilemap, raising "<name>() - could not find tileset for this map<end>" without one.
const CBackground* TilesetOrRaise(const CLayerElement* e, const char* end = "")
{
    // The tileset is looked up anew on each call and may be missing, so callers test for null
    // before using it.
    const CBackground* ts = Background_Data(e->tileset);
    if (!ts) RaiseRuntimeError("%s() - could not find tileset for this map%s", CallName(), end);
    return ts;
}

template <bool Width>
LAYER_BUILTIN(F_TilemapTileSize)
{
    // A missing tilemap gives -1 silently, while a tilemap whose tileset is missing raises an
    // error.
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    const CLayerElement* e = TilemapOf(args);
    if (!e) return;
    if (const CBackground* ts = TilesetOrRaise(e)) Result_SetReal(result, Width ? ts->GetTileWidth() : ts->GetTileHeight());
}

// Once this holds, row * width + column is a valid index for any cell inside the width and height.
// The product is taken in 64 bits because 70000 by 70000 would not fit in 32.
bool HasCells(const CLayerElement* e) { return !e->cells.empty() && int64_t(e->cells.size()) >= int64_t(e->width) * e->height; }

// A tilemap without cells fails here as well, so tilemap_get raises on a 0 by 0 map, where
// tilemap_set only writes a console line.
bool CellsOrRaise(const CLayerElement* e, const char* end = "")
{
    if (HasCells(e)) return true;
    RaiseRuntimeError("%s() - tilemap element corrupted%s", CallName(), end);
    return false;
}

// Whether the word's index passes the tileset's count under both masks.
bool IndexFits(const CLayerElement* e, const CBackground* ts, uint32_t word)
{
    // The masks can bring an index into range: with a tilemap mask of 0xFF and all global bits
    // set, index 0x105 is tested as 5. Flags never count, because kTileIndexMask removes them.
    return int64_t(e->mask & Layer_GlobalTileMask & word & kTileIndexMask) < int64_t(ts->GetTileCount());
}

LAYER_BUILTIN(F_TilemapGet)
{
    if (!Count(argc, 3)) return;
    Result_SetReal(result, -1);
    const CLayerElement* e = ReportedTilemap(args, false);
    if (!e || !CellsOrRaise(e)) return;
    const int32_t cx = KKGI32(args, 1), cy = KKGI32(args, 2);
    // A cell outside the map is no error: the result stays -1 and nothing is written to the
    // console.
    if (cx < 0 || cy < 0 || cx >= e->width || cy >= e->height) return;
    // Row-major index: in a map 10 wide, column 3 of row 2 is cell 23. Both factors are widened
    // before multiplying, so a large map cannot overflow 32 bits.
    Result_SetReal(result, e->cells[size_t(cy) * size_t(e->width) + size_t(cx)]);
}

LAYER_BUILTIN(F_TilemapSet)
{
    if (!Count(argc, 4)) return;
    Result_SetBool(result, false);
    CLayerElement* e = ReportedTilemap(args, false);
    if (!e) return;
    // Tested directly instead of through CellsOrRaise, so that an empty map gives a console line
    // and false, not an error.
    if (!HasCells(e)) {
        g_ErrorConsole.Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t word = uint32_t(KKGI32(args, 1));
    const int32_t cx = KKGI32(args, 2), cy = KKGI32(args, 3);
    if (cx < 0 || cy < 0 || cx >= e->width || cy >= e->height) return;
    const CBackground* ts = Background_Data(e->tileset);
    // Without a tileset there is no count to check against, and the word is stored as it is. The
    // pixel version differs: it raises when the tileset is missing.
    if (ts && !IndexFits(e, ts, word)) {
        g_ErrorConsole.Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    e->cells[size_t(cy) * size_t(e->width) + size_t(cx)] = word;
    // True is set only after the store, so every earlier return reports false.
    Result_SetBool(result, true);
}

// Room pixel (argument `at`, `at` + 1) to a cell of a tilemap on a layer, in 32-bit floats.
struct PixelCell {
    // Set once the cells and the tileset have been checked, so it can be non-null for a pixel that
    // lies outside the map.
    CLayerElement* tilemap = nullptr;
    const CBackground* tileset = nullptr;
    // The field callers test. It is set last, so when true the tilemap and tileset are non-null,
    // the map has cells, and column and row are filled in.
    bool inside = false;
    int32_t column = 0, row = 0;
};
// The getters pass 1 for `at`; the setter passes 2, because its tile word comes before the pixel.
PixelCell CellAtPixel(RValue* args, int at, const char* end)
{
    PixelCell p;
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(TargetRoom(), &args[0], kLayerElement_Tilemap, &layer);
    if (!e || !layer) {
        g_ErrorConsole.Output("%s() - couldn't find specified tilemap\n", CallName());
        return p;
    }
    if (!CellsOrRaise(e, end)) return p;
    const CBackground* ts = TilesetOrRaise(e, end);
    if (!ts) return p;
    p.tilemap = e;
    p.tileset = ts;
    const float tw = float(ts->GetTileWidth()), th = float(ts->GetTileHeight());
    // A tile size of 0 would make the reciprocals below divide by zero.
    if (!(tw > 0) || !(th > 0)) return p;
    // The layer's offset adds to the tilemap's own. With a layer at 100, a tilemap at 20 and a
    // pixel at 200, dx is 80; with tiles 32 wide that is 2.5 tiles, so column 2.
    const float dx = KKGF(args, at) - (e->x + layer->x), dy = KKGF(args, at + 1) - (e->y + layer->y);
    // The negated tests also turn away NaN, which must not reach the integer conversion. The far
    // edges are outside: for 10 tiles of 32, 319 is in and 320 is out.
    if (!(dx >= 0) || dx >= tw * float(e->width) || !(dy >= 0) || dy >= th * float(e->height)) return p;
    const float rw = 1.0f / tw, rh = 1.0f / th;
    p.column = int32_t(std::floor(dx * rw));
    p.row = int32_t(std::floor(dy * rh));
    p.inside = true;
    return p;
}
size_t CellIndex(const PixelCell& p)
{
    // Multiplying by a rounded reciprocal can push a pixel just short of the far edge up to the
    // next cell, one past the end, so both values are clamped. Call this only when p.inside is
    // true: the width and height are then at least 1, which the clamp needs.
    const int32_t c = std::clamp(p.column, 0, p.tilemap->width - 1), r = std::clamp(p.row, 0, p.tilemap->height - 1);
    return size_t(c) + size_t(r) * size_t(p.tilemap->width);
}

LAYER_BUILTIN(F_TilemapGetAtPixel)
{
    if (!Count(argc, 3)) return;
    Result_SetReal(result, -1);
    const PixelCell p = CellAtPixel(args, 1, "");
    if (p.inside) Result_SetReal(result, p.tilemap->cells[CellIndex(p)]);
}

LAYER_BUILTIN(F_TilemapSetAtPixel)
{
    if (!Count(argc, 4)) return;
    Result_SetBool(result, false);
    const PixelCell p = CellAtPixel(args, 2, "\n");
    if (!p.inside) return;
    const uint32_t word = uint32_t(KKGI32(args, 1));
    // Runs after the inside test, which guarantees that the tileset pointer is set. An index that
    // does not fit leaves the cell unchanged and the result false.
    if (!IndexFits(p.tilemap, p.tileset, word)) {
        g_ErrorConsole.Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    p.tilemap->cells[CellIndex(p)] = word;
    Result_SetBool(result, true);
}

// Cells are not read here, but CellAtPixel still demands them, so a map without cells raises an
// error.
template <bool Column>
LAYER_BUILTIN(F_TilemapCellAtPixel)
{
    if (!Count(argc, 3)) return;
    Result_SetReal(result, -1);
    const PixelCell p = CellAtPixel(args, 1, "");
    if (p.inside) Result_SetReal(result, Column ? p.column : p.row);
}

LAYER_BUILTIN(F_TilemapClear)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(TargetRoom(), &args[0], kLayerElement_Tilemap, &layer);
    // A missing tilemap, or one not on a layer, is skipped silently, unlike in the setters that
    // report it; a map without cells raises.
    if (!e || !layer || !CellsOrRaise(e)) return;
    // The word goes into every cell with its flags and without an index check.
    std::fill(e->cells.begin(), e->cells.end(), uint32_t(KKGI32(args, 1)));
}

LAYER_BUILTIN(F_TilemapSetMask)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    if (CLayerElement* e = ReportedTilemap(args, false)) e->mask = KKGU32(args, 1);
}
LAYER_BUILTIN(F_TilemapSetGlobalMask)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    // One value shared by all tilemaps. It is ANDed with each map's own mask in IndexFits, so a
    // change here alters which indices the setters accept everywhere.
    Layer_GlobalTileMask = KKGU32(args, 0);
}
LAYER_BUILTIN(F_TilemapGetGlobalMask)
{
    if (Count(argc, 0)) Result_SetReal(result, Layer_GlobalTileMask);
}
LAYER_BUILTIN(F_TilemapGetFrame)
{
    if (!Count(argc, 1)) return;
    // An unknown id also writes a console line, which the getters made from GetField do not do.
    const CLayerElement* e = ReportedTilemap(args, false);
    Result_SetReal(result, e ? e->frame : -1);
}

// The drawing depth of the immediate draws: the forced one, else the caller's.
float DrawDepth(CInstance* self)
{
    // The forced depth is returned as it is, without the limits applied below.
    if (Layer_ForceDepth) return Layer_ForcedDepth;
    // A caller that is missing or not an ordinary instance draws at depth 0.
    const float d = self && self->m_objectKind == OBJECT_KIND_INSTANCE ? self->depth : 0.0f;
    // NaN is the only value unequal to itself. It is replaced first, because clamp would hand it
    // back unchanged.
    return d != d ? 0.0f : std::clamp(d, -16000.0f, 16000.0f);
}

LAYER_BUILTIN(F_DrawTile)
{
    if (!Count(argc, 5)) return;
    Result_SetReal(result, -1);
    const int32_t tileset = KKGI32(args, 0);
    // Argument 0 is a tileset index, not a tilemap element.
    const CBackground* ts = Background_Data(tileset);
    if (!ts) {
        g_ErrorConsole.Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = uint32_t(KKGI32(args, 1));
    // Neither mask applies to a tile drawn on its own, so the plain index is compared with the
    // count: with 64 tiles, 63 draws and 64 is refused.
    if (int64_t(word & kTileIndexMask) >= int64_t(ts->GetTileCount())) {
        g_ErrorConsole.Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Tile_Draw(tileset, word, KKGI32(args, 2), KKGF(args, 3), KKGF(args, 4), DrawDepth(self));
}

LAYER_BUILTIN(F_DrawTilemap)
{
    if (!Count(argc, 3)) return;
    Result_SetReal(result, -1);
    const CLayerElement* e = ReportedTilemap(args, false);
    if (!e || !CellsOrRaise(e)) return;
    // The position comes from the arguments, and the tilemap does not have to be on a layer.
    Layer_DrawTilemapAt(e, KKGF(args, 1), KKGF(args, 2), DrawDepth(self));
}

// ---- Legacy tiles ----------------------------------------------------------------------------

LAYER_BUILTIN(F_TileCreate)
{
    if (!Count(argc, 8)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    CLayer* l = LayerArg(room, &args[0]);
    // A missing layer writes a console line and returns -1, where layer_tilemap_create raises an
    // error. The test precedes Layer_TakeElement, so no element is taken for nothing.
    if (!l) {
        g_ErrorConsole.Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerElement* e = Layer_TakeElement(kLayerElement_Tile);
    e->tileset = KKGI32(args, 3);
    e->x = KKGF(args, 1);
    e->y = KKGF(args, 2);
    e->sourceX = KKGI32(args, 4);
    e->sourceY = KKGI32(args, 5);
    e->width = KKGI32(args, 6);
    e->height = KKGI32(args, 7);
    e->visible = true;
    Result_SetReal(result, AddNewElement(room, l, e));
}

LAYER_BUILTIN(F_TileExists)
{
    if (argc != 1 && argc != 2) {
        // argc cannot be -1, so this call always fails and raises the built-in's own wrong-count
        // message.
        Count(argc, -1);
        return;
    }
    CRoom* room = TargetRoom();
    // With one argument, an element of any kind in the room counts. With two, the element must be
    // on the given layer and be a tile.
    if (argc == 1) {
        Result_SetReal(result, ElementArg(room, &args[0]) ? 1 : 0);
        return;
    }
    const CLayerElement* e = FirstWithId(LayerArg(room, &args[0]), KKGI32(args, 1));
    Result_SetReal(result, e && e->type == kLayerElement_Tile ? 1 : 0);
}

LAYER_BUILTIN(F_TileVisible)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    // Any number that is not 0 shows the tile (NaN too).
    if (CLayerElement* e = TileOf(args)) e->visible = KKGR(args, 1) != 0;
}

LAYER_BUILTIN(F_TileRegion)
{
    if (!Count(argc, 5)) return;
    Result_SetReal(result, -1);
    // The four values are stored as given, without a check against the image or for negative
    // sizes.
    if (CLayerElement* e = TileOf(args)) {
        e->sourceX = KKGI32(args, 1);
        e->sourceY = KKGI32(args, 2);
        e->width = KKGI32(args, 3);
        e->height = KKGI32(args, 4);
    }
}

LAYER_BUILTIN(F_TileGetRegion)
{
    if (!Count(argc, 1)) return;
    const CLayerElement* e = TileOf(args);
    // A missing tile gives the number -1, not an array, so a script has to tell the two apart. The
    // array has the order layer_tile_region takes, so its values can be passed straight back.
    if (!e) Result_SetReal(result, -1);
    else ResultArray(result, {double(e->sourceX), double(e->sourceY), double(e->width), double(e->height)});
}

} // namespace

void RegisterTilemapRows()
{
    using E = CLayerElement;
    // Where a getter comes from GetField, its last template argument is the result for a missing
    // tilemap. The counts repeat those checked by the functions and must change with them.
    static const BuiltinRow rows[] = {
        {"tile_set_empty", F_TileSetEmpty, 1},
        {"tile_set_index", F_TileSetIndex, 2},
        {"tile_set_mirror", F_TileSetFlag<kTileMirror>, 2},
        {"tile_set_flip", F_TileSetFlag<kTileFlip>, 2},
        {"tile_set_rotate", F_TileSetFlag<kTileRotate>, 2},
        {"tile_get_empty", F_TileGetEmpty, 1},
        {"tile_get_index", F_TileGetIndex, 1},
        {"tile_get_mirror", F_TileGetFlag<kTileMirror>, 1},
        {"tile_get_flip", F_TileGetFlag<kTileFlip>, 1},
        {"tile_get_rotate", F_TileGetFlag<kTileRotate>, 1},
        {"layer_tilemap_create", F_TilemapCreate, 6},
        {"layer_tilemap_destroy", F_ElementDestroy, 1},
        {"layer_tilemap_exists", F_TilemapExists, 2},
        {"layer_tilemap_get_id", F_TilemapGetId, 1},
        {"tilemap_tileset", SetField<TilemapOf, &E::tileset>, 2},
        {"tilemap_x", SetField<TilemapOf, &E::x>, 2},
        {"tilemap_y", SetField<TilemapOf, &E::y>, 2},
        {"tilemap_get_x", GetField<TilemapOf, &E::x, -1>, 1},
        {"tilemap_get_y", GetField<TilemapOf, &E::y, -1>, 1},
        {"tilemap_get_tileset", GetField<TilemapOf, &E::tileset, -1>, 1},
        {"tilemap_get_width", GetField<TilemapOf, &E::width, -1>, 1},
        {"tilemap_get_height", GetField<TilemapOf, &E::height, -1>, 1},
        {"tilemap_set_width", F_TilemapResize<true>, 2},
        {"tilemap_set_height", F_TilemapResize<false>, 2},
        {"tilemap_get_tile_width", F_TilemapTileSize<true>, 1},
        {"tilemap_get_tile_height", F_TilemapTileSize<false>, 1},
        {"tilemap_get", F_TilemapGet, 3},
        {"tilemap_set", F_TilemapSet, 4},
        {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
        {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
        {"tilemap_get_cell_x_at_pixel", F_TilemapCellAtPixel<true>, 3},
        {"tilemap_get_cell_y_at_pixel", F_TilemapCellAtPixel<false>, 3},
        {"tilemap_clear", F_TilemapClear, 2},
        {"tilemap_set_mask", F_TilemapSetMask, 2},
        {"tilemap_get_mask", GetField<TilemapOf, &E::mask, -1>, 1},
        {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
        {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
        {"tilemap_get_frame", F_TilemapGetFrame, 1},
        {"draw_tile", F_DrawTile, 5},
        {"draw_tilemap", F_DrawTilemap, 3},
    };
    BuiltinRows_Add(rows);
}

void RegisterTileRows()
{
    using E = CLayerElement;
    // Missing tiles read as 1 for the scales, -1 for the sprite and 0 for the other GetField rows.
    // layer_tile_get_sprite returns the tileset field, the one layer_tile_change writes.
    // layer_tile_exists is listed with 2 arguments, though its function also takes 1.
    static const BuiltinRow rows[] = {
        {"layer_tile_create", F_TileCreate, 8},
        {"layer_tile_destroy", F_ElementDestroy, 1},
        {"layer_tile_exists", F_TileExists, 2},
        {"layer_tile_change", SetField<TileOf, &E::tileset>, 2},
        {"layer_tile_x", SetField<TileOf, &E::x>, 2},
        {"layer_tile_y", SetField<TileOf, &E::y>, 2},
        {"layer_tile_xscale", SetField<TileOf, &E::xscale>, 2},
        {"layer_tile_yscale", SetField<TileOf, &E::yscale>, 2},
        {"layer_tile_alpha", SetField<TileOf, &E::alpha>, 2},
        {"layer_tile_blend", SetField<TileOf, &E::blend>, 2},
        {"layer_tile_visible", F_TileVisible, 2},
        {"layer_tile_region", F_TileRegion, 5},
        {"layer_tile_get_region", F_TileGetRegion, 1},
        {"layer_tile_get_sprite", GetField<TileOf, &E::tileset, -1>, 1},
        {"layer_tile_get_xscale", GetField<TileOf, &E::xscale, 1>, 1},
        {"layer_tile_get_yscale", GetField<TileOf, &E::yscale, 1>, 1},
        {"layer_tile_get_x", GetField<TileOf, &E::x, 0>, 1},
        {"layer_tile_get_y", GetField<TileOf, &E::y, 0>, 1},
        {"layer_tile_get_alpha", GetField<TileOf, &E::alpha, 0>, 1},
        {"layer_tile_get_blend", GetField<TileOf, &E::blend, 0>, 1},
        {"layer_tile_get_visible", GetField<TileOf, &E::visible, 0>, 1},
    };
    BuiltinRows_Add(rows);
}

} // namespace layerfn
