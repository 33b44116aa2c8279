// Surface and screen built-ins: lifetime, targets, drawing, copies, pixel read-back and PNG saving.
// Every surface operation goes through the surface table and target stack (Graphics_Surface).
#include "Files/Function/Function_Graphics.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by Existing and CopyRect, so a draw, a pixel read, a save and a copy report a missing
// surface in the same words.
constexpr const char* kMissingSurface = "Trying to use non-existing surface.";

inline float F(RValue* a, int i) { return KKGF(a, i); }
// Colours are read as a signed 32-bit integer and reinterpreted as unsigned, so the bit pattern is
// kept: -1 becomes 0xFFFFFFFF.
inline uint32_t C(RValue* a, int i) { return uint32_t(KKGI32(a, i)); }

// The surface named by argument i, or null after the missing-surface error.
const CSurface* Existing(RValue* a, int i)
{
    // Callers have to test the result: when the raise returns, control goes on with null, and each
    // caller then skips its work and leaves its result untouched.
    const CSurface* s = Surface_Get(KKGI32(a, i));
    if (!s) RaiseRuntimeError("%s", kMissingSurface);
    return s;
}

// Reads a rectangle of a surface and writes it as a PNG; nothing when the read-back fails.
void SaveRegion(int id, const char* filename, int x, int y, int w, int h)
{
    // The area is multiplied as double because an int product could overflow: 65536 by 65536 is
    // 4294967296, beyond 32 bits. The sign test comes first, so two negative sides cannot pass as
    // a positive area.
    if (w <= 0 || h <= 0 || !Limits_CheckSize(double(w) * double(h), 4)) return;
    uint8_t* pixels = GR_D3D_ReadTexturePixels(GR_Texture_GetGPUTexture(Surface_GetTexture(id)), x, y, w, h);
    if (!pixels) return;
    write_png_file(filename, pixels, w, h);
    // The read-back hands over a buffer that this function has to release, and it does so only
    // after the PNG has been written from it.
    MemoryManager::Free(pixels);
}

// Reads a rectangle of the screen, makes it opaque and writes it as a PNG.
void SaveScreen(const char* filename, int x, int y, int w, int h)
{
    // Each side is clamped to zero before multiplying, otherwise -10 by -20 would count as an area
    // of 200. Doubles keep large products from overflowing.
    if (!Limits_CheckSize(std::max(double(w), 0.0) * std::max(double(h), 0.0), 4)) return;
    // The read may report a size other than the one asked for, so rw and rh start as the request
    // and are passed by address. The alpha loop and the PNG must use them, not w and h, to match
    // the buffer.
    int rw = w, rh = h;
    uint8_t* pixels = GR_D3D_ReadScreen(w, h, x, y, &rw, &rh);
    if (!pixels) return;
    // Pixels are four bytes each with alpha last, so pixel 2 has its alpha at byte 11. The count
    // is formed in size_t to avoid int overflow.
    for (size_t i = 0; i < size_t(rw) * size_t(rh); ++i) pixels[i * 4 + 3] = 255;
    write_png_file(filename, pixels, rw, rh);
    MemoryManager::Free(pixels);
}

// Copies a source rectangle onto dest at (x, y). Blending stays on (with the blend factors in
// force) for every destination but surface 0, which takes the source pixels unblended.
void CopyRect(RValue* a, int xs, int ys, int ws, int hs, bool whole)
{
    // The arguments are destination, x, y, source. The part variant's source rectangle follows as
    // arguments 4 to 7, which its caller has already read into xs, ys, ws and hs.
    const int dest = KKGI32(a, 0), x = KKGI32(a, 1), y = KKGI32(a, 2), src = KKGI32(a, 3);
    // Both ids are checked before anything is changed, so the error path leaves the target stack
    // and the render states as they were.
    if (!Surface_Exists(dest) || !Surface_Exists(src)) {
        RaiseRuntimeError("%s", kMissingSurface);
        return;
    }
    // For a whole copy the caller passes zeros, and the size is filled in here, once the source is
    // known to exist.
    if (whole) {
        ws = Surface_GetWidth(src);
        hs = Surface_GetHeight(src);
    }
    // The copy is bracketed: target set, states pushed, then states popped and target reset in
    // reverse order. Leaving out the pop would let the blend and depth settings leak into later
    // drawing; leaving out the reset would keep dest as the target.
    Surface_SetTarget(0, dest);
    g_RenderStateManager.PushStates();
    // The destination id itself serves as the flag: id 0 switches blending off, while an id such
    // as 3 is non-zero and switches it on.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, dest);
    g_RenderStateManager.SetRenderState(RS_ZENABLE, 0);
    GR_D3D_CopyTextureRect(GR_Texture_GetGPUTexture(Surface_GetTexture(dest)), x, y,
                           GR_Texture_GetGPUTexture(Surface_GetTexture(src)), xs, ys, ws, hs);
    g_RenderStateManager.PopStates();
    Surface_ResetTarget();
}

// Reads a one by one rectangle and returns its four bytes as one integer. A failed read gives 0,
// which a caller cannot tell from a pixel whose bytes are all zero.
uint32_t ReadPixel(int id, int x, int y)
{
    uint8_t* p = GR_D3D_ReadTexturePixels(GR_Texture_GetGPUTexture(Surface_GetTexture(id)), x, y, 1, 1);
    if (!p) return 0;
    uint32_t v;
    // memcpy takes the bytes in memory order and needs no alignment of the buffer, unlike a read
    // through a cast pointer.
    std::memcpy(&v, p, 4);
    MemoryManager::Free(p);
    return v;
}

// Arguments 0 and 1 are a room position; it is mapped to integer pixel coordinates before the
// screen is read.
uint32_t ScreenPixel(RValue* a)
{
    int px = 0, py = 0;
    Window_RoomToViewPort(0, F(a, 0), F(a, 1), &px, &py);
    return GR_D3D_GetPixel(px, py);
}

} // namespace

// ---- Lifetime and queries ----------------------------------------------------------------------

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    const int w = KKGI32(a, 0), h = KKGI32(a, 1);
    if (w < 1 || h < 1) {
        RaiseRuntimeError("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    Result_SetReal(result, Surface_Create(w, h, -1));
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The result is set before the error is raised, so -1 is in place however the raise ends.
    Result_SetReal(result, -1.0);
    RaiseRuntimeError("surface_create_ext() not supported");
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    const int id = KKGI32(a, 0), w = KKGI32(a, 1), h = KKGI32(a, 2);
    // Both sides must lie in 1 to 8192. The test comes before the id is looked at, so it covers
    // the application surface as well.
    if (w < 1 || w > 8192 || h < 1 || h > 8192) {
        RaiseRuntimeError("Invalid surface dimensions");
        return;
    }
    // The application surface is not resized here. The requested size is stored and the pending
    // flag set, so the 1 returned means the request was accepted, and the surface may still have
    // its old size when the script continues.
    if (id == ApplicationSurface_Id) {
        g_ApplicationSurfaceRequestedWidth = w;
        g_ApplicationSurfaceRequestedHeight = h;
        g_ApplicationSurfaceResizePending = true;
        Result_SetReal(result, 1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        RaiseRuntimeError("Surface does not exist");
        return;
    }
    if (Surface_Resize(id, w, h)) Result_SetReal(result, 1.0);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int id = KKGI32(a, 0);
    // Negative ids are ignored without an error, so a script may free a variable that still holds
    // -1.
    if (id < 0) return;
    // A surface on the target stack must not be freed, since the stack still refers to it. The
    // script has to reset the target first.
    if (Surface_InUse(id)) {
        RaiseRuntimeError("Surface in use via surface_set_target(). It can not be freed until it has been removed from "
                          "the surface stack.");
        return;
    }
    Surface_Free(id, false);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    Result_SetReal(result, Surface_Exists(KKGI32(a, 0)) ? 1.0 : 0.0);
}
void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* a) { Result_SetReal(result, Surface_GetWidth(KKGI32(a, 0))); }
void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* a) { Result_SetReal(result, Surface_GetHeight(KKGI32(a, 0))); }

// The texture id carried as a pointer value; -1 (a number) when absent.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    const int texture = Surface_GetTexture(KKGI32(a, 0));
    // Only negative ids count as absent. Texture 0 is valid and comes back as a pointer value
    // whose bits are zero, not as the number -1.
    if (texture < 0) {
        Result_SetReal(result, -1.0);
        return;
    }
    // The old content must be released before kind and ptr are overwritten, or the reference it
    // held would be lost.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_PTR;
    // Going through intptr_t widens the int to pointer size before the cast. The result is an id
    // in pointer form and must not be dereferenced.
    result.ptr = reinterpret_cast<void*>(intptr_t(texture));
}

// The flag is stored inverted: disabling with true makes g_SurfaceDepth false, and the getter
// below turns that back into 1.
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* a) { g_SurfaceDepth = !KKGB(a, 0); }
void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, g_SurfaceDepth ? 0.0 : 1.0); }

// ---- Targets -----------------------------------------------------------------------------------

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    Result_SetReal(result, Surface_SetTarget(0, KKGI32(a, 0)) ? 1.0 : 0.0);
}
// Argument 0 picks the target slot and argument 1 the surface; the plain variant above is the same
// call with slot 0.
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    Result_SetReal(result, Surface_SetTarget(KKGI32(a, 0), KKGI32(a, 1)) ? 1.0 : 0.0);
}
void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Surface_GetTarget()); }
void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    Result_SetReal(result, Surface_GetTargetExt(KKGI32(a, 0)));
}
void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetReal(result, Surface_ResetTarget() ? 1.0 : 0.0);
}

// ---- Drawing a surface -------------------------------------------------------------------------

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0)) Surface_Draw(s->id, F(a, 1), F(a, 2));
}
void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawExt(s->id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), F(a, 7));
}
void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawGeneral(s->id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9),
                            C(a, 10), C(a, 11), C(a, 12), C(a, 13), F(a, 14));
}
// Surface_DrawPart reports a missing surface itself.
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Drawn at scale 1 with white as a neutral blend colour and the current draw alpha; the
    // extended variant takes these four values from arguments 7 to 10.
    Surface_DrawPart(KKGI32(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), 1.0f, 1.0f, 0xFFFFFF,
                     GR_Draw_GetAlpha());
}
void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    Surface_DrawPart(KKGI32(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), C(a, 9),
                     F(a, 10));
}
void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawStretched(s->id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), 0xFFFFFF, GR_Draw_GetAlpha());
}
void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawStretched(s->id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), F(a, 6));
}
// Tiled over the current room; without a room nothing at all.
void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The room supplies the width and height of the tiled area. As this test comes first, a
    // missing surface is not reported either while there is no room.
    if (!Run_CurrentRoom) return;
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawTiled(s->id, F(a, 1), F(a, 2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(Run_CurrentRoom->width),
                          float(Run_CurrentRoom->height), 0xFFFFFF, GR_Draw_GetAlpha());
}
void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (!Run_CurrentRoom) return;
    if (const CSurface* s = Existing(a, 0))
        Surface_DrawTiled(s->id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), true, true, 0.0f, 0.0f,
                          float(Run_CurrentRoom->width), float(Run_CurrentRoom->height), C(a, 5), F(a, 6));
}

// ---- Copies, pixels and files ------------------------------------------------------------------

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* a) { CopyRect(a, 0, 0, 0, 0, true); }
void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    CopyRect(a, KKGI32(a, 4), KKGI32(a, 5), KKGI32(a, 6), KKGI32(a, 7), false);
}

void F_SurfaceGetpixelExt(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    // The full 32-bit value is converted from unsigned to double, which is exact, so 0xFFFFFFFF
    // arrives as 4294967295 and not as -1.
    if (const CSurface* s = Existing(a, 0)) Result_SetReal(result, double(ReadPixel(s->id, KKGI32(a, 1), KKGI32(a, 2))));
}
void F_SurfaceGetpixel(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    if (const CSurface* s = Existing(a, 0))
        Result_SetReal(result, double(ReadPixel(s->id, KKGI32(a, 1), KKGI32(a, 2)) & 0xFFFFFFu));
}
void F_DrawGetpixelExt(RValue& result, CInstance*, CInstance*, int, RValue* a) { Result_SetReal(result, double(ScreenPixel(a))); }
void F_DrawGetpixel(RValue& result, CInstance*, CInstance*, int, RValue* a)
{
    Result_SetReal(result, double(ScreenPixel(a) & 0xFFFFFFu));
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const CSurface* s = Existing(a, 0);
    if (s) SaveRegion(s->id, KKGS(a, 1), 0, 0, s->width, s->height);
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const CSurface* s = Existing(a, 0);
    if (s) SaveRegion(s->id, KKGS(a, 1), KKGI32(a, 2), KKGI32(a, 3), KKGI32(a, 4), KKGI32(a, 5));
}

// The part of the window in which the application surface is shown.
void F_ScreenSave(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    Window_GetLetterboxRect(&left, &top, &right, &bottom);
    // The rectangle is given by its edges, so the size is their difference: left 100 and right 740
    // give a width of 640. An empty rectangle writes no file.
    if (right - left > 0 && bottom - top > 0) SaveScreen(KKGS(a, 0), left, top, right - left, bottom - top);
}

// Window client pixels, clipped to the client area.
void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    int x = KKGI32(a, 1), y = KKGI32(a, 2), w = KKGI32(a, 3), h = KKGI32(a, 4);
    // The width has to shrink before x is zeroed, as it needs the old x: x -10 with w 50 becomes x
    // 0 with w 40, keeping the right edge in place.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    // Runs after x has been moved into range. With a client width of 640, x 600 and w 100 leave
    // 40; an x beyond the client area gives a negative w, which the test below turns away.
    w = std::min(w, Window_GetClientWidth() - x);
    h = std::min(h, Window_GetClientHeight() - y);
    if (w < 1 || h < 1) return;
    SaveScreen(KKGS(a, 0), x, y, w, h);
}
