// Surfaces and the render-target stack (design note in the header).
//
// A stack entry saves the device layer's view area and matrices and the active camera; in layer
// mode a new target is viewed whole through the default camera. When the stack empties during
// the GUI pass, the GUI transform comes back.
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Support/Support_DebugEvents.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

int32_t ApplicationSurface_Id = kNoApplicationSurface;
int g_ApplicationSurfaceWidth = -1, g_ApplicationSurfaceHeight = -1;
bool g_ApplicationSurfaceEnabled = true;
bool g_ApplicationSurfaceResizePending = false;
int g_ApplicationSurfaceRequestedWidth = -1, g_ApplicationSurfaceRequestedHeight = -1;
bool g_SurfaceDepth = true;

namespace {

// Each surface is held by pointer, so a CSurface* stays valid while others are added or removed,
// until its own entry is erased.
std::map<int, std::unique_ptr<CSurface>> g_Surfaces;
int32_t g_NextId = 0;
// The surface id bound to each render-target slot, -1 where none is set.
int32_t g_Targets[4] = {-1, -1, -1, -1};

// What Surface_SetTarget saves for slot 0 and Surface_ResetTarget restores. All four target ids
// are kept, so one reset also undoes changes made to slots 1 to 3 in between. camera is -1 when
// none was active.
struct StackEntry {
    int port[4];
    ViewArea area;
    Matrix44 view, projection;
    uint8_t cullingOff;
    int32_t targets[4];
    int32_t camera;
};
StackEntry g_Stack[kSurfaceStackMax];
int g_StackCount = 0;

constexpr float kDegToRad = 0.017453292f;

bool TargetsDiffer(const int32_t saved[4])
{
    for (int i = 0; i < 4; ++i)
        if (saved[i] != g_Targets[i]) return true;
    return false;
}

} // namespace

// ---- Table -------------------------------------------------------------------------------------

CSurface* Surface_Get(int id)
{
    auto it = g_Surfaces.find(id);
    return it == g_Surfaces.end() ? nullptr : it->second.get();
}

bool Surface_Exists(int id) { return Surface_Get(id) != nullptr; }

// A negative id makes a new surface; any other id gives an existing one a new texture, which is
// how Surface_Resize uses it. The old texture is not freed here, so it must be released
// beforehand. Returns the id, or -1 on failure.
int Surface_Create(int width, int height, int id)
{
    CSurface* s;
    if (id < 0) {
        // Numbers move upwards, so a freed id is not handed out again until Surface_Reset: after
        // surface 5 is made the search starts at 6.
        id = g_NextId;
        while (Surface_Exists(id)) ++id;
        g_Surfaces[id] = std::make_unique<CSurface>(CSurface{id, -1, 0, 0});
        s = g_Surfaces[id].get();
        g_NextId = id + 1;
    } else {
        s = Surface_Get(id);
        if (!s) return -1;
    }
    // A size that is not positive skips the texture and takes the same failure path as a texture
    // that could not be made.
    const int texture = width > 0 && height > 0 ? GR_Texture_CreateRenderTarget(width, height, true, g_SurfaceDepth ? 4 : 0, 4)
                                                : -1;
    if (texture >= 0 && GR_Texture_GetEntry(texture)) {
        // Width 0 marks an entry made just above; Surface_Resize sets -1 so that its call logs no
        // creation.
        if (Debug_EventsWanted() && s->width == 0) Debug_AddEvent(4, "Create %ix%i surface (id %i)", width, height, id);
        s->texture = texture;
        s->width = width;
        s->height = height;
        if (id == ApplicationSurface_Id) {
            g_ApplicationSurfaceWidth = width;
            g_ApplicationSurfaceHeight = height;
        }
        return id;
    }
    // The application surface then reports 1x1. Its id is left as it is, and AppSurface_Upkeep,
    // finding no such surface, makes a new one.
    if (id == ApplicationSurface_Id) g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 1;
    g_Surfaces.erase(id);
    return -1;
}

// Frees the texture but keeps the table entry, which still holds the old texture number. Callers
// must therefore erase the entry or overwrite the number straight away.
CSurface* Surface_ReleaseTexture(int id)
{
    CSurface* s = Surface_Get(id);
    if (!s) return nullptr;
    for (int32_t t : g_Targets)
        if (t == id) {
            // Takes the surface off the device before its texture goes. The reset rewrites
            // g_Targets, so the loop must not go on.
            Surface_ResetTarget();
            break;
        }
    if (s->texture >= 0) GR_Texture_Free(s->texture);
    return s;
}

// Without force the application surface is refused, so only callers that mean to drop it can do
// so.
bool Surface_Free(int id, bool force)
{
    if (!force && id == ApplicationSurface_Id) return false;
    CSurface* s = Surface_Get(id);
    if (!s) return false;
    // Queued vertices may still refer to this texture, so they are drawn before it is freed.
    VertexBuilder_Flush();
    Surface_ReleaseTexture(id);
    g_Surfaces.erase(id);
    if (Debug_EventsWanted()) Debug_AddEvent(4, "Free surface (id %i)", id);
    return true;
}

// Graphics_InstallHooks registers this for lost targets. The application surface's id is cleared
// too, so the next upkeep makes a new one.
void Surface_FreeAll()
{
    std::vector<int> ids;
    for (const auto& entry : g_Surfaces) ids.push_back(entry.first);
    for (int id : ids) Surface_ReleaseTexture(id);
    g_Surfaces.clear();
    ApplicationSurface_Id = kNoApplicationSurface;
}

void Surface_Reset()
{
    // Comes first, because releasing a bound surface pops the target stack, which the lines below
    // then empty.
    Surface_FreeAll();
    g_NextId = 0;
    for (int32_t& t : g_Targets) t = -1;
    g_StackCount = 0;
    g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
    g_ApplicationSurfaceEnabled = true;
    g_ApplicationSurfaceResizePending = false;
    g_ApplicationSurfaceRequestedWidth = g_ApplicationSurfaceRequestedHeight = -1;
    // The next game's surface takes its own window size, not the size this one made or kept
    // while it was switched off.
    g_AppSurfaceWantedWidth = g_AppSurfaceWantedHeight = -1;
    g_AppSurfaceInUse = true;
    g_SurfaceDepth = true;
}

int Surface_Count() { return int(g_Surfaces.size()); }

// Looks through the saved entries as well as the current targets. With A set and then B, only B is
// current, but A is bound again on the next reset and so still counts as used.
bool Surface_InUse(int id)
{
    for (int i = 0; i < g_StackCount; ++i)
        for (int32_t t : g_Stack[i].targets)
            if (t == id) return true;
    for (int32_t t : g_Targets)
        if (t == id) return true;
    return false;
}

// Keeps the id but not the contents, as the surface gets a new texture. If that cannot be made,
// Surface_Create erases the entry and the id stops existing.
bool Surface_Resize(int id, int width, int height)
{
    if (Surface_InUse(id)) {
        RaiseRuntimeError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                          "from the surface stack.");
        return false;
    }
    // Anything queued with the old texture must be drawn before it is released.
    VertexBuilder_Flush();
    CSurface* s = Surface_ReleaseTexture(id);
    if (!s) return false;
    if (Debug_EventsWanted()) Debug_AddEvent(4, "Resize surface to %ix%i (id %i)", width, height, id);
    s->texture = -1;
    s->width = -1;   // a resize, not a creation: no creation event
    if (id == ApplicationSurface_Id) g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 1;
    return Surface_Create(width, height, id) >= 0;
}

int Surface_GetWidth(int id)
{
    // Answered from the globals rather than the table, so a size is available even when the
    // surface is switched off; it is then the back buffer's.
    if (id == ApplicationSurface_Id) return g_ApplicationSurfaceWidth;
    const CSurface* s = Surface_Get(id);
    return s ? s->width : -1;
}

int Surface_GetHeight(int id)
{
    if (id == ApplicationSurface_Id) return g_ApplicationSurfaceHeight;
    const CSurface* s = Surface_Get(id);
    return s ? s->height : -1;
}

int Surface_GetTexture(int id)
{
    const CSurface* s = Surface_Get(id);
    return s ? s->texture : -1;
}

// Returns a new 32-bit bitmap that the caller owns, or null when nothing can be read. A rectangle
// partly or wholly outside the surface still gives a full w x h bitmap, with zeros where there is
// no surface.
IBitmap* Surface_GetBitmap(int id, int x, int y, int w, int h)
{
    // An empty rectangle has no pixels to grab (and no buffer size to compute).
    if (w <= 0 || h <= 0 || !GR_D3D_Device) return nullptr;
    // Multiplied as doubles, since 65536 x 65536 would already overflow an int.
    if (!Limits_CheckSize(double(w) * double(h), 4)) return nullptr;   // the bitmap is w x h whatever overlaps
    const CSurface* s = Surface_Get(id);
    D3DTexture* texture = s ? GR_Texture_GetGPUTexture(s->texture) : nullptr;
    if (!texture) return nullptr;
    // Brings the texture up to date with draws still in the queue before it is read.
    VertexBuilder_Flush();
    // Widened to 64 bits because x + w can pass the int range for a large x.
    const bool inside = x >= 0 && y >= 0 && int64_t(x) + w <= texture->width && int64_t(y) + h <= texture->height;
    if (!inside)
        g_ErrorConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                              w, h);
    // The read-back leaves the parts outside the texture zero, and gives nothing when it misses.
    uint8_t* pixels = GR_D3D_ReadTexturePixels(texture, x, y, w, h);
    // No pixels for a rectangle inside the surface is a real failure. Outside it may only mean
    // that nothing overlapped, and the rows are then zeroed below.
    if (!pixels && inside) return nullptr;
    TBitmap* bitmap = new TBitmap();
    bitmap->SetFormat(kBitmap32);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    // Copied row by row through Lock, as the bitmap decides where each row lies. The source is
    // packed: at w = 10, row 3 starts at byte 120.
    for (int row = 0; row < h; ++row) {
        void* dst = nullptr;
        int stride = 0;
        bitmap->Lock(row, &dst, &stride);
        if (!dst) continue;
        if (pixels) std::memcpy(dst, pixels + size_t(row) * size_t(w) * 4, size_t(w) * 4);
        else std::memset(dst, 0, size_t(w) * 4);
        bitmap->Unlock();
    }
    MemoryManager::Free(pixels);
    return bitmap;
}

// ---- Targets -----------------------------------------------------------------------------------

bool Surface_SetTarget(int slot, int id)
{
    // Slot 0 saves the whole drawing state on the stack and views the new surface in full; slots 1
    // to 3 only bind an extra target. Each successful call for slot 0 needs its own
    // Surface_ResetTarget.
    if (slot < 0 || slot > 3) return false;
    const bool changes = id != g_Targets[slot];
    if (changes) {
        if (!GR_D3D_Device) return false;
        // Draws queued so far belong to the old target and must go out before it changes.
        VertexBuilder_Flush();
    }
    CSurface* s = Surface_Get(id);
    if (!s) {
        RaiseRuntimeError("Trying to set a surface target that does not exist.");
        return false;
    }
    D3DTexture* texture = GR_Texture_GetGPUTexture(s->texture);
    if (!texture) return false;
    if (g_StackCount >= kSurfaceStackMax) {
        RaiseRuntimeError("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (slot != 0) {
        // No stack entry is made for these slots. The next reset restores them from the ids saved
        // when slot 0 was set: if slot 1 was -1 then and is 7 now, it goes back to -1.
        if (!changes) return true;
        g_Targets[slot] = id;
        return GR_D3D_SetRenderTarget(slot, texture);
    }
    StackEntry& e = g_Stack[g_StackCount++];
    // Must be read before the device is switched below, or the new target's viewport and matrices
    // would be saved instead of the old ones.
    GR_D3D_GetPort(&e.port[0], &e.port[1], &e.port[2], &e.port[3]);
    e.area = GR_D3D_GetViewArea();
    GR_D3D_GetMatrix(MATRIX_VIEW, e.view);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, e.projection);
    e.cullingOff = g_SpriteCullingOff;
    std::copy(g_Targets, g_Targets + 4, e.targets);
    const CCamera* active = g_CameraManager.GetActiveCamera();
    e.camera = active ? active->id : -1;
    // Setting the same surface again still adds an entry, so sets and resets stay paired, but the
    // device is left alone. The matching reset finds equal targets and leaves it alone too.
    if (!changes) return true;
    if (!GR_D3D_PushRenderTarget()) {
        RaiseRuntimeError("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_D3D_SetRenderTarget(0, texture)) return false;
    GR_D3D_SetViewPort(0, 0, s->width, s->height);
    if (g_CurrentGeneration) Camera_SetActiveViewArea(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    else GR_D3D_SetViewArea(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    // Recorded only after the device has accepted the target.
    g_Targets[0] = id;
    return true;
}

bool Surface_ResetTarget()
{
    if (g_StackCount == 0) {
        RaiseRuntimeError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackEntry& e = g_Stack[g_StackCount - 1];
    // The device's own target stack was pushed only for a real change, so it is popped only when
    // the saved ids differ from the current ones.
    const bool changes = TargetsDiffer(e.targets);
    if (changes) {
        if (!GR_D3D_Device) return false;
        VertexBuilder_Flush();
        // Tested before the count goes down, so a failed pop leaves the entry in place.
        if (!GR_D3D_PopRenderTarget()) return false;
    }
    // e stays readable after this, since the stack is a fixed array and the entry is not
    // overwritten before the function ends.
    --g_StackCount;
    std::copy(e.targets, e.targets + 4, g_Targets);
    g_SpriteCullingOff = e.cullingOff;
    if (changes) {
        GR_D3D_SetViewPort(e.port[0], e.port[1], e.port[2], e.port[3]);
        // An area without a size is not applied; the saved matrices below still restore the view.
        if (e.area.width > 0.0f && e.area.height > 0.0f)
            GR_D3D_SetViewArea(e.area.x, e.area.y, e.area.width, e.area.height, e.area.angle);
        // Follows the view area so that the matrices saved with the entry have the last word.
        GR_D3D_SetMatrices(nullptr, &e.view, &e.projection);
        if (g_CurrentGeneration) g_CameraManager.SetActiveCamera(e.camera);
    }
    // Back in the window during the GUI pass, the GUI transform is built afresh, which also takes
    // in a GUI size changed while the surface was the target.
    if (g_StackCount == 0 && g_GUIPassActive) GUI_ResetTransform();
    return true;
}

int Surface_GetTarget() { return g_Targets[0]; }
int Surface_GetTargetExt(int slot) { return slot >= 0 && slot <= 3 ? g_Targets[slot] : -1; }
int Surface_StackCount() { return g_StackCount; }
bool Graphics_SurfaceSetTarget(int id) { return Surface_SetTarget(0, id); }

// ---- Drawing -----------------------------------------------------------------------------------

void Surface_Draw(int id, float x, float y)
{
    // An id without a surface draws nothing and raises no error, unlike in Surface_DrawPart.
    if (const CSurface* s = Surface_Get(id)) GR_Texture_DrawSimple(s->texture, x, y);
}

void Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    // The angle arrives in degrees and the texture layer is given radians: 90 becomes about
    // 1.5708.
    if (const CSurface* s = Surface_Get(id))
        GR_Texture_Draw(s->texture, 0.0f, 0.0f, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

void Surface_DrawStretched(int id, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Get(id);
    // Written as !(w > 0) so that NaN is turned away too. The checks on the surface's own size
    // guard the divisions below.
    if (!s || !(w > 0.0f) || !(h > 0.0f) || s->width < 1 || s->height <= 0) return;
    // The wanted size becomes a scale: a 320 wide surface drawn 640 wide gets 2.
    GR_Texture_Draw(s->texture, 0.0f, 0.0f, x, y, w / float(s->width), h / float(s->height), 0.0f, colour, alpha);
}

bool Surface_DrawPart(int id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                      uint32_t colour, float alpha)
{
    const CSurface* s = Surface_Get(id);
    if (!s) {
        // A missing surface is an error here, and the false result tells the caller that nothing
        // was drawn.
        RaiseRuntimeError("Trying to use non-existing surface.");
        return false;
    }
    GR_Texture_DrawPart(s->texture, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
    return true;
}

void Surface_DrawGeneral(int id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (const CSurface* s = Surface_Get(id))
        GR_Texture_DrawGeneral(s->texture, left, top, w, h, x, y, xscale, yscale, angle * kDegToRad, c1, c2, c3, c4,
                               alpha);
}

void Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                       float top, float width, float height, uint32_t colour, float alpha)
{
    if (const CSurface* s = Surface_Get(id))
        GR_Texture_DrawTiled(s->texture, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, left, top, width, height,
                             colour, alpha);
}
