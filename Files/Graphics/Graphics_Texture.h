// Drawing with the texture table: residency through the texture groups, and the textured-quad
// routines.
//
// The table itself, its entries and page entries, the texture values scripts hold, creation and
// release are the device's (TextureTableM.h). What drawing adds is the texture groups' part:
// GR_Texture_Get makes a page resident or asks the load manager for it, and lends a page that
// cannot be had the fallback sprite's or the fallback image's texture meanwhile. The quad
// routines turn an entry or a page entry plus a transform into six default 2D vertices of the
// vertex batch.
#pragma once

#include "Files/Graphics_API/WinMetro/TextureTableM.h"

#include <cstdint>

struct IBitmap;

int GR_Texture_CreateFromBitmap(IBitmap* bitmap);   // first frame's pixels; -1 for null or not 32-bit

// ---- Residency ---------------------------------------------------------------------------------
bool GR_Texture_EnsureLoaded(int id, bool reportReady, bool force, bool synchronous, bool viaGroup);
TextureEntry* GR_Texture_Get(int id, bool reportReady = false, bool force = false, bool synchronous = false,
                             bool viaGroup = true);
D3DTexture* GR_Texture_GetGPUTexture(int id);
float GR_Texture_GetUVWidth(int id);
float GR_Texture_GetUVHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);

// ---- Release -----------------------------------------------------------------------------------
void GR_Texture_Free(int id);                 // GR_Texture_Release, and its group no longer all present
void GR_Texture_UpdateGroupStatus(int id);

// ---- Textured quads (angles in radians) ----------------------------------------------------------
bool GR_Texture_DrawTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_Draw(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPartTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawPosTPE(TPageEntry* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawSimple(int id, float x, float y);
bool GR_Texture_DrawSimpleTPE(TPageEntry* tpe, float x, float y);
bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha);
// Tiles across the current view's culling rectangle (the four view arguments are not used).
bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             bool tileX, bool tileY, float viewLeft, float viewTop, float viewWidth,
                             float viewHeight, uint32_t colour, float alpha);
bool GR_Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, bool tileX,
                          bool tileY, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                          uint32_t colour, float alpha);
