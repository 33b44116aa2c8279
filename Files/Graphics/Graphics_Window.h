// Window operations behind the window built-ins, the view-port table and the letterbox.
//
// The room drawing fills view-port records 0-7 each frame from the room's views; the world maps
// window points through them into the room (Files/Run/Run_ViewMapping.h). Graphics_Window.cpp
// holds the table and the letterbox, Graphics_WindowM.cpp the operations on the main window.
#pragma once

#include <cstdint>
#include <vector>

constexpr int VIEW_PORT_COUNT = 32;

struct ViewPortRecord {
    uint8_t inUse;
    float viewX, viewY, viewW, viewH;       // room units
    float portX, portY, portW, portH;       // application-surface pixels
    float angle;                            // degrees
    int32_t surfaceId;                      // -1: the view draws to the screen
    int32_t cameraId;
};
extern ViewPortRecord g_ViewPorts[VIEW_PORT_COUNT];
// Port pixels per application-surface pixel of the views' bounding port rectangle; the room
// drawing sets them each frame (1 outside its view loop).
extern float g_RoomToPortScaleX, g_RoomToPortScaleY;

// ---- View ports -------------------------------------------------------------------------------
void Window_ResetViewPorts();               // all free; the application surface on
void Window_SetViewPort(int index, float portX, float portY, float portW, float portH, float viewX,
                        float viewY, float viewW, float viewH, float angle, int surfaceId, int cameraId);
void Window_ClearViewPort(int index);
void Window_GetLetterboxRect(int* left, int* top, int* right, int* bottom);
void Window_LetterboxOffsets(int* ox, int* oy);

// ---- Window operations ------------------------------------------------------------------------
extern bool g_Wallpaper;                    // -wallpaper: the window is a desktop wallpaper

// Back to the start: no fullscreen request, no size limits, black, no caption, cursor 0. The
// main window's destruction runs it, so the next pass of the restart loop starts afresh.
void Window_ResetOperations();
bool Window_GetFullscreen();
void Window_SetFullscreen(bool on);
int  Window_GetClientWidth();
int  Window_GetClientHeight();
int  Window_BackBufferWidth();              // the display's back buffer; the client size before it exists
int  Window_BackBufferHeight();
int  Window_GetX();                         // client origin on the screen
int  Window_GetY();
void Window_SetPosition(int x, int y);
void Window_SetSize(int w, int h);
void Window_SetRectangle(int x, int y, int w, int h);
void Window_Center();
void Window_SetMinWidth(int v);
void Window_SetMinHeight(int v);
void Window_SetMaxWidth(int v);
void Window_SetMaxHeight(int v);
void Window_GetSizeLimits(int* minW, int* minH, int* maxW, int* maxH);   // -1 = no limit
uint32_t Window_GetColour();                // colour & 0xFFFFFF
void Window_SetColour(uint32_t colour);     // stored with alpha 0xFF
const char* Window_GetCaption();
void Window_SetCaption(const char* text);   // null = ""
int  Window_GetCursor();
void Window_SetCursor(int cursor);
void Window_MouseSet(int x, int y);         // only while the window has the focus
int  Window_MouseWindowX();
int  Window_MouseWindowY();
int  Window_GetInitialWidth();
int  Window_GetInitialHeight();

// Outputs: n entries of eight numbers (overlap with the given rectangle, then the output's
// rectangle; the overlap is zero when there is none).
int  Window_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* list);
// The output best showing a rectangle: largest overlap, else the nearest when allowed, else -1.
int  Window_FindBestMonitor(int x, int y, int w, int h, int n, const std::vector<double>& list, bool allowNearest);
void Window_KeepOnScreen();
