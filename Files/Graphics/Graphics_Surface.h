// Surfaces and the render-target stack.
//
// A surface is a render-target texture addressed by a small id. The table maps ids to
// `CSurface` records; a surface exists while its record is in the table. New ids come from a
// counter that only moves forward past ids in use, so a freed id is not handed out again until
// the counter wraps round to it.
//
// Four target slots name the surfaces drawing goes to (-1: the back buffer for slot 0, nothing
// for slots 1..3). `Surface_SetTarget` on slot 0 pushes one stack entry (viewport, view area,
// view and projection matrices, sprite-culling switch and the four target ids) and, when the target
// changes, one device render-target level; `Surface_ResetTarget` pops one entry and restores what
// it saved, popping the device level only when the targets differ. Invariants:
//   1. The stack never holds more than kSurfaceStackMax entries; a set beyond that is refused.
//   2. Setting the surface that already is the target still pushes an entry, so every set is
//      undone by exactly one reset.
//   3. A surface that is a target or saved in any entry (`Surface_InUse`) is never resized.
// Everything runs on the main thread.
#pragma once

#include <cstdint>

struct IBitmap;

struct CSurface {
    int32_t id;
    int32_t texture;        // texture-table id, -1 while there is none
    int32_t width, height;
};

constexpr int kSurfaceStackMax = 17;
constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEADu);

// The application surface's record: its id (kNoApplicationSurface while there is none) and size.
extern int32_t ApplicationSurface_Id;
extern int g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight;
extern bool g_ApplicationSurfaceEnabled;       // the room is drawn through it (true at start)

// A resize of the application surface asked by a script, applied by the next frame's drawing.
extern bool g_ApplicationSurfaceResizePending;
extern int g_ApplicationSurfaceRequestedWidth, g_ApplicationSurfaceRequestedHeight;

// The surface-depth flag: surfaces get a depth buffer while it is set (true at start).
extern bool g_SurfaceDepth;

// ---- Table -------------------------------------------------------------------------------------
int Surface_Create(int width, int height, int id);    // id < 0: a new id; returns the id or -1
bool Surface_Free(int id, bool force);                // the application surface only when forced
void Surface_FreeAll();
void Surface_Reset();                                 // as Surface_FreeAll, and ids, targets and switches as at start (shutdown)
bool Surface_Resize(int id, int width, int height);
bool Surface_Exists(int id);
int Surface_Count();                                  // surfaces held
CSurface* Surface_Get(int id);
int Surface_GetWidth(int id);                         // -1 when absent
int Surface_GetHeight(int id);
int Surface_GetTexture(int id);                       // texture id, -1 when absent
bool Surface_InUse(int id);
CSurface* Surface_ReleaseTexture(int id);
// A new 32-bit bitmap of the rectangle (zero outside the surface), or null.
IBitmap* Surface_GetBitmap(int id, int x, int y, int w, int h);

// ---- Targets -----------------------------------------------------------------------------------
bool Surface_SetTarget(int slot, int id);
bool Surface_ResetTarget();
int Surface_GetTarget();
int Surface_GetTargetExt(int slot);                   // -1 for a slot outside 0..3
int Surface_StackCount();

// The compiled code's direct entry for surface_set_target: slot 0, the same flag.
bool Graphics_SurfaceSetTarget(int id);

// ---- Drawing (angles in degrees, colours 0xBBGGRR) -----------------------------------------------
void Surface_Draw(int id, float x, float y);
void Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
void Surface_DrawStretched(int id, float x, float y, float w, float h, uint32_t colour, float alpha);
bool Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                      uint32_t colour, float alpha);
void Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                       float top, float width, float height, uint32_t colour, float alpha);
