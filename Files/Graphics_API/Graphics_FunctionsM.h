// Minimal stand-in for the viewport module (port, viewport and scissor), to be replaced.
#pragma once

void GR_D3D_SetViewportAndScissor(int x, int y, int width, int height);
void GR_D3D_GetPort(int* x, int* y, int* width, int* height);   // the port last set, -1 each at first
