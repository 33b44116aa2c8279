// Minimal stand-in for the room views, cameras, GUI transform and font page size that the mouse
// mapping and the virtual keys read, to be replaced by the room, camera and font modules.
#pragma once

#include <cstdint>

#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Context.h"   // Run_CurrentRoom: the current room; null = none

extern bool g_UseCameras;               // camera mode instead of legacy views
extern float g_RoomToPortScaleX, g_RoomToPortScaleY;   // default 1

struct CCamera {
    float viewProj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float invViewProj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    bool changed = false;
    int updates = 0;
    void Update() { changed = false; ++updates; }
};

class CCameraManager {
public:
    static CCamera* GetCamera(int id);
    static void SetCameraStandIn(int id, CCamera* camera);   // tests: null removes
};

// The window-to-GUI matrix (row vectors; m[row][column]) and the display GUI size (-1 = unset).
extern float g_WindowToGUI[4][4];
extern int g_GUIWidth, g_GUIHeight;

// The texture-page size of fonts rasterised at run time.
extern int32_t Font_TexturePageSize;
