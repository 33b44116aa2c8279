// Minimal stand-in for the display record, to be replaced by the display module.
#include "Files/Graphics/Graphics_DisplayM.h"

DisplayRecord g_Display;

int GR_D3D_GetBackBufferWidth() { return g_Display.backBufferWidth; }
int GR_D3D_GetBackBufferHeight() { return g_Display.backBufferHeight; }
