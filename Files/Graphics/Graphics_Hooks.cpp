#include "Files/Graphics/Graphics_Hooks.h"

#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_Surface.h"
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
}
