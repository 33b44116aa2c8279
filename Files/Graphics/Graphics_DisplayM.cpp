// Minimal stand-in for the display record, to be replaced by the display module.
#include "Files/Graphics/Graphics_DisplayM.h"

#include "Files/Graphics/Graphics_Window.h"

DisplayRecord g_Display;
int Display_AAMask = 0;

int Display_ClientWidth() { return g_Display.clientWidth > 0 ? g_Display.clientWidth : Window_GetClientWidth(); }
int Display_ClientHeight() { return g_Display.clientHeight > 0 ? g_Display.clientHeight : Window_GetClientHeight(); }
int Display_BackBufferWidth() { return g_Display.backBufferWidth > 0 ? g_Display.backBufferWidth : Display_ClientWidth(); }
int Display_BackBufferHeight() { return g_Display.backBufferHeight > 0 ? g_Display.backBufferHeight : Display_ClientHeight(); }
