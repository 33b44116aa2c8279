// The application surface and the GUI transform (design note in the header).
#include "Files/Graphics/Graphics_GUI.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cmath>

// Still holds the previous frame's state while AppSurface_Upkeep runs. The difference from
// g_ApplicationSurfaceEnabled is how a switch back on is noticed.
bool g_AppSurfaceInUse = true;
int g_AppSurfaceWantedWidth = -1, g_AppSurfaceWantedHeight = -1;
int32_t g_GUIWidth = -1, g_GUIHeight = -1;
bool g_GUIPassActive = false;
Matrix44 g_InverseGUIMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
KukuGuiState g_KukuGui;

namespace {

// A power of two, so a float holds it exactly and the == tests in GUI_BuildMatrices are reliable.
constexpr float kNoOffset = 2147483648.0f;

float BackBufferW() { return float(GR_D3D_GetBackBufferWidth()); }
float BackBufferH() { return float(GR_D3D_GetBackBufferHeight()); }

// A divisor that cannot be zero: a zero (or NaN) scale or size counts as 1.
float Safe(float v) { return v != 0.0f && !std::isnan(v) ? v : 1.0f; }

// If either side is not positive, both are taken from the game header, each at least 1. A wanted
// size of -1 x 300 with a header of 0 x 768 becomes 1 x 768. The result is stored, so later frames
// keep it.
void WantedSize(int* w, int* h)
{
    if (g_AppSurfaceWantedWidth <= 0 || g_AppSurfaceWantedHeight <= 0) {
        g_AppSurfaceWantedWidth = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : 1;
        g_AppSurfaceWantedHeight = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : 1;
    }
    *w = g_AppSurfaceWantedWidth;
    *h = g_AppSurfaceWantedHeight;
}

// The copy of an unscaled surface at a whole-pixel place inside the target: with blending off
// and white at full alpha the textured quad writes exactly the surface's texels, so the texels
// are copied straight (neither side multisampled, the copy inside the port). The textures of
// that copy into the current target, or false when it cannot be made straight.
bool StraightCopy(const CSurface* s, const float r[4], D3DTexture** from, D3DTexture** to)
{
    // r is x, y, width, height as AppSurface_Fit returns them. The comparisons are exact on
    // purpose: a 320x240 surface at x = 10.5 would need filtering, so it is refused here and drawn
    // as a quad instead.
    if (r[2] != float(s->width) || r[3] != float(s->height) || r[0] != std::floor(r[0]) || r[1] != std::floor(r[1]) ||
        r[0] < 0 || r[1] < 0)
        return false;
    D3DTexture* source = GR_Texture_GetGPUTexture(s->texture);
    D3DTexture* target = GR_D3D_GetRenderTarget(0);
    if (!target) target = GR_D3D_GetScreenTarget();
    if (!source || !target || source == target || !source->resources || !target->resources ||
        !source->resources->texture || !target->resources->texture || source->resources->msaaTexture ||
        target->resources->msaaTexture)
        return false;
    int px = 0, py = 0, pw = 0, ph = 0;
    // A resource copy ignores the viewport, so the clipping a drawn quad would get has to be ruled
    // out here. With a port of 800x600 at 0,0, a 640 wide surface at x = 200 ends at 840 and is
    // refused.
    GR_D3D_GetPort(&px, &py, &pw, &ph);
    const int x = int(r[0]), y = int(r[1]);
    if (x < px || y < py || x + s->width > px + pw || y + s->height > py + ph || x + s->width > target->width ||
        y + s->height > target->height)
        return false;
    *from = source;
    *to = target;
    return true;
}

bool CopyUnscaled(const CSurface* s, const float r[4])
{
    D3DTexture *source = nullptr, *target = nullptr;
    if (!StraightCopy(s, r, &source, &target)) return false;
    // The null box copies the whole source. This goes to the device context at once, ahead of
    // vertices still queued, so the caller must flush the vertex builder first.
    GR_D3D_Context->CopySubresourceRegion(target->resources->texture, 0, uint32_t(r[0]), uint32_t(r[1]), 0,
                                          source->resources->texture, 0, nullptr);
    return true;
}

} // namespace

// ---- Application surface ---------------------------------------------------------------------

void AppSurface_Upkeep()
{
    if (g_ApplicationSurfaceEnabled) {
        // While the surface was off, the branch below overwrote the wanted size with the back
        // buffer's, so the kept size must be put back before WantedSize reads it.
        if (!g_AppSurfaceInUse && g_KukuGui.savedSurfaceWidth > 0 && g_KukuGui.savedSurfaceHeight > 0) {
            g_AppSurfaceWantedWidth = g_KukuGui.savedSurfaceWidth;
            g_AppSurfaceWantedHeight = g_KukuGui.savedSurfaceHeight;
        }
        int w = 0, h = 0;
        WantedSize(&w, &h);
        if (ApplicationSurface_Id < 0 || !Surface_Exists(ApplicationSurface_Id)) {
            const int id = Surface_Create(w, h, -1);
            // Surface_Create ran before this id was known as the application surface's, so it
            // could not update the reported size; that is done here. A failure stores -1, and the
            // next frame tries again.
            ApplicationSurface_Id = id;
            if (id >= 0) {
                g_ApplicationSurfaceWidth = w;
                g_ApplicationSurfaceHeight = h;
            }
        }
        if (g_ApplicationSurfaceResizePending) {
            // Cleared before the attempt, so a request is tried once and not repeated every frame.
            // The wanted size follows only on success; if the resize lost the surface, the next
            // upkeep makes it again at the old size.
            g_ApplicationSurfaceResizePending = false;
            const int pw = g_ApplicationSurfaceRequestedWidth, ph = g_ApplicationSurfaceRequestedHeight;
            if (ApplicationSurface_Id >= 0 && Surface_Resize(ApplicationSurface_Id, pw, ph)) {
                g_AppSurfaceWantedWidth = pw;
                g_AppSurfaceWantedHeight = ph;
            }
        }
    } else {
        // With the surface off, the reported application surface size is the back buffer's,
        // refreshed every frame.
        g_AppSurfaceWantedWidth = GR_D3D_GetBackBufferWidth();
        g_AppSurfaceWantedHeight = GR_D3D_GetBackBufferHeight();
        // Forced, because Surface_Free otherwise refuses the application surface. It must run
        // before the id is overwritten, or the surface could no longer be found.
        if (ApplicationSurface_Id >= 0 && Surface_Exists(ApplicationSurface_Id)) Surface_Free(ApplicationSurface_Id, true);
        ApplicationSurface_Id = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_AppSurfaceWantedWidth;
        g_ApplicationSurfaceHeight = g_AppSurfaceWantedHeight;
    }
    // Updated last, so the next call can still tell that the setting changed in between.
    g_AppSurfaceInUse = g_ApplicationSurfaceEnabled;
}

// Fills out with x, y, width, height. The rectangle passes through unchanged when the aspect is
// not kept or the surface has no size, which also avoids a division by zero.
void AppSurface_Fit(float sw, float sh, float left, float top, float width, float height, bool keepAspect, float out[4])
{
    out[0] = left;
    out[1] = top;
    out[2] = width;
    out[3] = height;
    if (!keepAspect || sw <= 0.0f || sh <= 0.0f) return;
    const float fitted = width / (sw / sh);
    // Too tall a rectangle: bars above and below. 320x240 into 640x600 gives fitted = 480, so the
    // height becomes 480 and the top moves down by 60.
    if (height > fitted) {
        out[3] = sh / sw * width;
        out[1] = top + (height - out[3]) / 2.0f;
    } else if (height < fitted) {
        // Too wide a rectangle: bars left and right. 320x240 into 1920x1080 gives fitted = 1440,
        // more than 1080, so the width becomes 1440 and the left edge moves in by 240.
        out[2] = sw / sh * height;
        out[0] = left + (width - out[2]) / 2.0f;
    }
}

bool AppSurface_CopyCoversTarget(int32_t id, float left, float top, float width, float height, bool keepAspect)
{
    const CSurface* s = Surface_Get(id);
    if (!s || !GR_Texture_GetGPUTexture(s->texture)) return false;
    float r[4];
    AppSurface_Fit(float(s->width), float(s->height), left, top, width, height, keepAspect, r);
    D3DTexture *source = nullptr, *target = nullptr;
    // target is set only when StraightCopy succeeds, so that test must stay first in the chain.
    return StraightCopy(s, r, &source, &target) && r[0] == 0 && r[1] == 0 && s->width == target->width &&
           s->height == target->height;
}

void AppSurface_DrawToWindow(int32_t id, float left, float top, float width, float height, bool keepAspect, bool record)
{
    // Queued draws must reach the target before the copy, which bypasses the vertex queue;
    // otherwise they would land on top of it.
    VertexBuilder_Flush();
    const CSurface* s = Surface_Get(id);
    if (!s || !GR_Texture_GetGPUTexture(s->texture)) return;
    if (record)
        for (int state : {8, 1, 21, 13, 12, 5, 25}) GR_D3D_SetRenderState(state, 0);
    float r[4];
    AppSurface_Fit(float(s->width), float(s->height), left, top, width, height, keepAspect, r);
    if (!CopyUnscaled(s, r)) Surface_DrawStretched(id, r[0], r[1], r[2], r[3], 0xFFFFFF, 1.0f);
    // The stretched fallback is only queued, so it has to go out while the states set above still
    // apply, before FlushAll puts the cached ones back.
    VertexBuilder_Flush();
    if (record) g_RenderStateManager.FlushAll();
}

// ---- GUI transform ---------------------------------------------------------------------------

void GUI_BuildMatrices(GUITransform* t)
{
    const float W = BackBufferW(), H = BackBufferH();
    const bool noSurface = ApplicationSurface_Id == kNoApplicationSurface;
    // An explicit GUI size wins, then the application surface's size, and the back buffer's when
    // there is no such surface.
    const float gw = float(g_GUIWidth >= 0 ? g_GUIWidth : noSurface ? int(W) : g_ApplicationSurfaceWidth);
    const float gh = float(g_GUIHeight >= 0 ? g_GUIHeight : noSurface ? int(H) : g_ApplicationSurfaceHeight);
    int l = 0, tp = 0, rt = 0, bt = 0;
    Window_GetLetterboxRect(&l, &tp, &rt, &bt);
    if (g_KukuGui.maximise) {
        // View space has its origin at the middle of the back buffer, so half the size is taken
        // off. An offset of 10 in a 1280 wide buffer gives -630.
        t->offsetX = (g_KukuGui.xOffset == kNoOffset ? 0.0f : g_KukuGui.xOffset) - std::floor(W * 0.5f);
        t->offsetY = (g_KukuGui.yOffset == kNoOffset ? 0.0f : g_KukuGui.yOffset) - std::floor(H * 0.5f);
        t->scaleX = Safe(g_KukuGui.xScale);
        t->scaleY = Safe(g_KukuGui.yScale);
    } else {
        // Only the letterbox's size is used, which takes it to be centred. A 1440 wide rectangle
        // and a 320 unit GUI give a scale of 4.5 and an offset of -720.
        t->scaleX = Safe(float(rt - l) / Safe(gw));
        t->scaleY = Safe(float(bt - tp) / Safe(gh));
        t->offsetX = -float(rt - l) * 0.5f;
        t->offsetY = -float(bt - tp) * 0.5f;
    }
    Matrix_Identity(t->matrix);
    t->matrix.m[0] = t->scaleX;
    t->matrix.m[5] = t->scaleY;
    t->matrix.m[12] = t->offsetX;
    t->matrix.m[13] = t->offsetY;
    // Moves the GUI plane to the middle of the 1 to 32000 depth range that GUI_ResetTransform
    // gives the projection.
    t->matrix.m[14] = 16000.0f;
    Matrix_Identity(t->inverse);
    t->inverse.m[0] = 1.0f / t->scaleX;
    t->inverse.m[5] = 1.0f / t->scaleY;
    // Undoes both the offset and the centred origin. With W = 1920, scale 4.5 and offset -720 this
    // is -240 / 4.5 = -53.33, so window pixel 240, the letterbox's left edge, maps to GUI 0.
    t->inverse.m[12] = -(W * 0.5f + t->offsetX) / t->scaleX;
    t->inverse.m[13] = -(H * 0.5f + t->offsetY) / t->scaleY;
    t->inverse.m[14] = -1.0f;
}

// Solves scale * g + offset for the back buffer's edges and rounds outwards, so nothing partly
// visible is culled. W = 1920, scale 4.5 and offset -720 give -53.33 and 373.33, hence -54 and
// 374.
CullRect GUI_Bounds(const GUITransform& t)
{
    const float W = BackBufferW(), H = BackBufferH();
    return {float(int32_t(std::floor((-W * 0.5f - t.offsetX) / t.scaleX))),
            float(int32_t(std::floor((-H * 0.5f - t.offsetY) / t.scaleY))),
            float(int32_t(std::ceil((W * 0.5f - t.offsetX) / t.scaleX))),
            float(int32_t(std::ceil((H * 0.5f - t.offsetY) / t.scaleY)))};
}

// The stored inverse, the view matrix and the culling rectangle all come from one GUITransform, so
// mouse conversion and culling agree with what is drawn.
void GUI_UpdateTransform()
{
    GUITransform t;
    GUI_BuildMatrices(&t);
    g_InverseGUIMatrix = t.inverse;
    GR_D3D_SetMatrix(MATRIX_VIEW, t.matrix);
    GR_D3D_SetCullRect(GUI_Bounds(t));
    GR_MarkViewsDirty();
}

// The viewport covers the whole back buffer, not the letterbox, because the GUI offsets are
// measured from the back buffer's centre. Surface_ResetTarget also calls this when the last target
// is popped during the GUI pass.
void GUI_ResetTransform()
{
    const int W = GR_D3D_GetBackBufferWidth(), H = GR_D3D_GetBackBufferHeight();
    GR_D3D_SetViewPort(0, 0, W, H);
    Matrix44 projection;
    Matrix_BuildOrtho(projection, float(W), -float(H), 1.0f, 32000.0f);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, projection);
    GUI_UpdateTransform();
}

void GUI_ResetSettings()
{
    g_GUIWidth = g_GUIHeight = -1;
    g_KukuGui.maximise = false;
    g_KukuGui.xOffset = g_KukuGui.yOffset = kNoOffset;
    g_KukuGui.xScale = g_KukuGui.yScale = 1.0f;
    g_KukuGui.surfaceAutoDraw = true;
    g_KukuGui.argumentChecks = true;
    // Until the next draw pass builds it again, touches and mouse-to-GUI conversions map through
    // the start's identity, not the transform the last game drew its GUI with.
    Matrix_Identity(g_InverseGUIMatrix);
}

// Uses the inverse from the latest GUI_UpdateTransform, so a changed GUI size counts only after
// that has run. With scale 4.5 and m[12] = -53.33, window x 960 gives 160.
float GUI_WindowToGUI(float x, float y, float* gx, float* gy)
{
    const float* m = g_InverseGUIMatrix.m;
    *gx = x * m[0] + y * m[4] + m[12];
    *gy = x * m[1] + y * m[5] + m[13];
    return *gy;
}
