// Drawing of layer elements: what the room draw pass calls for each layer it visits.
//
// The draw pass walks the room's layers from the deepest (the tail of the room's layer list, which
// is in ascending depth) to the nearest, so that the nearest is painted last: the depth test is off
// unless a game turns it on, and blending needs what lies behind drawn first. It runs each
// visible layer's begin script, draws its elements in list order and runs
// its end script. This module draws the elements that are not instances: backgrounds, sprites,
// tilemaps, single tiles, blocks of legacy tiles and (through the sequence module) sequences;
// instances (their Draw event or their sprite) stay with the draw pass. Tilemaps write their quads straight into the vertex batch
// and only for the cells the culling rectangle can show; tile words are checked against the
// tileset before they are used, so a damaged word draws nothing instead of reading outside the
// tileset's frame table.
#pragma once

#include <cstdint>

struct CRoom;
struct CLayer;
struct CLayerElement;

// The culling rectangle in room pixels (normally the view), and the depth the layer draws at.
struct LayerDrawRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The layers in drawing order: deepest first. Null at the end.
CLayer* Room_FirstLayerToDraw(CRoom* room);
CLayer* Room_NextLayerToDraw(CLayer* layer);

// Draws one element that is not an instance (those return false, as do elements that are not
// live); `z` is the drawing depth. Background elements are tiled over the rectangle.
bool Layer_DrawElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element, float z);
// The room-draw helpers of each kind (Layer_DrawElement picks one).
void Layer_DrawBackgroundElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element);
// A layer's shader (-1: none) is set before its elements and reset after them.
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
void Layer_DrawSpriteElement(const CLayer* layer, const CLayerElement* element);
// Tiles are drawn only where their rectangle, at the layer's offset, overlaps `rect`.
void Layer_DrawTileElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element);
void Layer_DrawOldTilesElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element);
// Whether the tile rectangle from (x, y) over width x xscale and height x yscale (either order)
// overlaps the rectangle, edges included.
bool Tile_Overlaps(float x, float y, float width, float height, float xscale, float yscale, const LayerDrawRect& rect);
// A tilemap's visible cells; with a layer its position is offset by the layer's x and y.
void Layer_DrawTilemapElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element, float z);
// A tilemap with its top-left corner at (x, y), every cell (draw_tilemap).
void Layer_DrawTilemapAt(const CLayerElement* element, float x, float y, float z);
// One tile word of a tileset in the current draw colour and alpha (draw_tile).
void Tile_Draw(int32_t tileset, uint32_t word, int32_t frame, float x, float y, float z);
// The layer depth forced by layer_force_draw_depth, or the layer's own.
float Layer_DrawDepth(const CLayer* layer);
extern bool Layer_ForceDepth;
extern float Layer_ForcedDepth;
