// The application surface and the GUI transform.
//
// The room is drawn into an off-screen surface, the application surface, which the draw pass
// copies into the window afterwards, letterboxed when the window keeps its aspect ratio. The
// surface is made lazily by the first drawn frame that wants it, resized only at the start of a
// drawn frame (a resize asked in between waits), and freed by the first frame after it was
// switched off; switching it on again brings back the size it had.
//
// The GUI is drawn after the copy, straight into the window, in GUI space: a fixed size scaled
// onto the letterbox rectangle (display_set_gui_size), or window pixels with a scale and offset
// (display_set_gui_maximise). The GUI matrix maps GUI units to the window; its inverse maps
// window pixels back (the mouse-to-GUI conversions). A zero GUI size or scale has no inverse: the
// scale then counts as 1, so the matrices never hold infinities.
#pragma once

#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include <cstdint>

// ---- Application surface ---------------------------------------------------------------------
extern bool g_AppSurfaceInUse;                  // used by this frame (enabled at its start)
extern int g_AppSurfaceWantedWidth, g_AppSurfaceWantedHeight;   // -1: the header's window size

// Makes, resizes or frees the application surface for this frame (start of the draw pass).
void AppSurface_Upkeep();
// Draws surface `id` into the rectangle of the window, aspect kept when asked; `record` sets the
// device states straight and re-applies the cached ones afterwards.
void AppSurface_DrawToWindow(int32_t id, float left, float top, float width, float height, bool keepAspect, bool record);
// True when that copy would replace every pixel of the current target straight (texels copied,
// no blending), so nothing drawn into the target before it can show.
bool AppSurface_CopyCoversTarget(int32_t id, float left, float top, float width, float height, bool keepAspect);
// The destination rectangle of that copy for a surface of sw x sh.
void AppSurface_Fit(float sw, float sh, float left, float top, float width, float height, bool keepAspect, float out[4]);

// The GUI and application-surface settings the built-ins set and the draw pass reads.
struct KukuGuiState {
    float xScale = 1, yScale = 1;                       // display_set_gui_maximise
    float xOffset = 2147483648.0f, yOffset = 2147483648.0f;   // 2^31: not given
    bool maximise = false;
    int32_t savedSurfaceWidth = 0, savedSurfaceHeight = 0;    // kept when the surface is switched off
    bool surfaceAutoDraw = true;
    bool argumentChecks = true;                         // pfl_release_mode
};
extern KukuGuiState g_KukuGui;

// ---- GUI transform ---------------------------------------------------------------------------
extern int32_t g_GUIWidth, g_GUIHeight;         // -1: the application surface's (or back buffer's) size
extern bool g_GUIPassActive;                    // the GUI events are running
extern Matrix44 g_InverseGUIMatrix;             // window pixels to GUI units

struct GUITransform {
    Matrix44 matrix, inverse;
    float scaleX, scaleY, offsetX, offsetY;
};
void GUI_BuildMatrices(GUITransform* out);
CullRect GUI_Bounds(const GUITransform& t);     // in GUI units
void GUI_ResetTransform();                      // viewport, projection, view, culling rectangle
void GUI_UpdateTransform();                     // the same without viewport and projection
void GUI_ResetSettings();   // sizes, maximise, scales, offsets, surface drawing, argument checks to defaults
// Window pixel to GUI units through the inverse GUI matrix.
float GUI_WindowToGUI(float x, float y, float* gx, float* gy);   // returns gy
