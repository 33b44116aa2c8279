// The mapping of pointer positions from window coordinates to room coordinates through the view
// ports of drawing (Graphics_Window.h), and back.
//
// A window point maps through the letterbox of the application surface into port pixels, and
// through the view (legacy view rectangle and angle, or the camera's inverse view-projection)
// into the current room. When views overlap, the one with the higher index wins; without a
// current room the window point is the room point.
#pragma once

// Window point to room point through one view port; false (nothing written) when unusable.
bool Window_WindowToViewRoom(int index, int x, int y, int* rx, int* ry);
void Window_WindowToRoom(int x, int y, int* rx, int* ry);  // through the view under the point
int  Window_ViewPortAt(int x, int y);       // view port under a window point, or -1
// Room point to port pixels through one view port (px, py: the rounded point when unusable).
void Window_RoomToViewPort(int index, float x, float y, int* px, int* py);
int  Window_DeviceMouseRoomX(int device);   // mouse_x, device_mouse_x, ...; 0 above device 9
int  Window_DeviceMouseRoomY(int device);
int  Window_ViewMouseRoomX(int view);       // window_view_mouse_get_x; the mouse's room point
int  Window_ViewMouseRoomY(int view);       //   when the view port is unusable
