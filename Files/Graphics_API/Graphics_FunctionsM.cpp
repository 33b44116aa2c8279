// Minimal stand-in for the viewport module, to be replaced.
#include "Files/Graphics_API/Graphics_FunctionsM.h"

namespace {
int g_Port[4] = {-1, -1, -1, -1};
}

void GR_D3D_SetViewportAndScissor(int x, int y, int width, int height)
{
    g_Port[0] = x; g_Port[1] = y; g_Port[2] = width; g_Port[3] = height;
}

void GR_D3D_GetPort(int* x, int* y, int* width, int* height)
{
    *x = g_Port[0]; *y = g_Port[1]; *width = g_Port[2]; *height = g_Port[3];
}
