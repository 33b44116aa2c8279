// The cameras' world half: following an instance, the update script, and the cameras of a room's
// views at its start and end. The camera table and its matrices are drawing's (Graphics_Camera.h);
// what the table reads of the current room, its size and its views' cameras, it gets through the
// hooks Camera_InstallRoomHooks fills from start-up.
#pragma once

struct CCamera;
struct CRoom;
struct RoomView;

// The update script, else follow the target (an instance id, or the first live instance of an
// object); the matrices are rebuilt when the rectangle moved.
void Camera_Update(CCamera* camera);
// A new camera with a room view's stored rectangle and follow settings.
CCamera* Camera_CreateFromView(const RoomView& view);
// Room start: in layer mode a camera for each view that has none, the script instance and the
// view slots; the render size of the room's views.
void Camera_RoomStart();
// Room end: the view cameras of a persistent room are kept, the other room-owned ones destroyed.
void Camera_RoomEnd(CRoom* room);
void Camera_InstallRoomHooks();   // the current room's size and view cameras, for the camera table
