#include "Files/Graphics/Graphics_Hooks.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_SurfaceBuffer.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"

void Graphics_InstallHooks()
{
    DisplayListeners display;
    display.deviceReady = DebugOverlay_Init;
    display.targetsLost = Surface_FreeAll;
    display.resized = Window_KeepOnScreen;
    display.frameStarted = DebugOverlay_StartFrame;
    display.frameEnding = DebugOverlay_Draw;
    Display_SetListeners(display);
    BufferSurfaceHooks surfaces;
    surfaces.exists = Surface_Exists;
    surfaces.read = Surface_ToBuffer;
    surfaces.write = Surface_FromBuffer;
    Buffer_SetSurfaceHooks(surfaces);
}
