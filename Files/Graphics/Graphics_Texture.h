// The texture table, texture-page entries and the textured-quad routines.
//
// A texture id indexes the table; entries are never removed while the game runs, only marked
// free, and the first free entry is reused before the table grows. A `TPageEntry` is one image
// packed on a texture page, used in place inside the loaded data file. The quad routines turn an
// entry or a page entry plus a transform into six default 2D vertices of the vertex batch.
//
// Texture values that scripts hold are texture ids or page-entry addresses. An address is only
// ever taken back when it is a known page entry (one of the data file's, an embedded image's or a
// sprite's own): any other number is no texture, so a script cannot make the runtime read through
// an address of its choosing.
#pragma once

#include <cstdint>
#include <vector>

struct D3DTexture;
struct IBitmap;

struct TextureEntry {
    D3DTexture* texture;
    int16_t width, height;
    float texelWidth, texelHeight;
    int16_t textureWidth, textureHeight;
    int32_t mipLevels;
    int32_t pageIndex;
    int32_t groupPage;
    int32_t group;
    int32_t loadFailed;
    bool inUse;
    bool borrowed;
    bool internalGroup;
};

#pragma pack(push, 1)
struct TPageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t boundingWidth, boundingHeight;
    int16_t texturePage;
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22);

// ---- Creation (each returns the new id, -1 on failure) -------------------------------------------
int GR_Texture_CreateFromPageData(const void* data, uint32_t size, bool scaled);
int GR_Texture_CreateFromPixels(int width, int height, const void* data, uint32_t size);
int GR_Texture_CreateFromFileData(const void* data, uint32_t size);
int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage);
int GR_Texture_CreateRenderTarget(int width, int height, bool renderTarget, int extraFlags, int kind);
int GR_Texture_CreateFromD3DTexture(D3DTexture* object, int width, int height);
int GR_Texture_CreateFromBitmap(IBitmap* bitmap);   // first frame's pixels; -1 for null or not 32-bit

// ---- Texture values ----------------------------------------------------------------------------
void GR_Texture_RegisterPageEntry(const TPageEntry* entry);     // an entry scripts may hold
void GR_Texture_UnregisterPageEntry(const TPageEntry* entry);
// The loaded file's entries, registered at once (kept sorted, looked up by halving); they stay
// until the unload.
// Takes the entries; `entries` is left with the storage of the list it replaces, emptied, so that
// a loader reusing it allocates nothing the next time.
void GR_Texture_RegisterFilePageEntries(std::vector<const TPageEntry*>&& entries);
bool GR_Texture_IsPageEntry(const void* address);
void GR_Texture_ForgetPageEntries();   // the unload: none of the entries lives on
// A script's texture value: -1 none; below the table's count a texture id (*id); a registered page
// entry (*entry, *id its page's texture id); anything else none. False for none.
bool GR_Texture_ResolveValue(intptr_t value, int* id, TPageEntry** entry);

// ---- Lookup and residency ----------------------------------------------------------------------
int GR_Texture_Count();
TextureEntry* GR_Texture_GetEntry(int id);
bool GR_Texture_EnsureLoaded(int id, bool reportReady, bool force, bool synchronous, bool viaGroup);
TextureEntry* GR_Texture_Get(int id, bool reportReady = false, bool force = false, bool synchronous = false,
                             bool viaGroup = true);
D3DTexture* GR_Texture_GetGPUTexture(int id);
float GR_Texture_GetUVWidth(int id);
float GR_Texture_GetUVHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);

// ---- Release -----------------------------------------------------------------------------------
void GR_Texture_Free(int id);
void GR_Texture_UpdateGroupStatus(int id);
void GR_Texture_FreeAll();
void GR_Texture_ClearTable();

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
void GR_Texture_WriteQuad(D3DTexture* texture, float xTL, float yTL, float xTR, float yTR, float xBR, float yBR,
                          float xBL, float yBL, float uLeft, float vTop, float uRight, float vBottom, uint32_t colourTL,
                          uint32_t colourTR, uint32_t colourBR, uint32_t colourBL);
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
