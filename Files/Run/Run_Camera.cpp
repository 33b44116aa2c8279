// The cameras' world half (design note in the header).
#include "Files/Run/Run_Camera.h"

#include "Files/Code/Code_GC.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_Instance.h"

#include <algorithm>
#include <cmath>

namespace {

// A live instance that a follow or a lookup may use.
bool Followable(const CInstance* i) { return i && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY)); }

// Numbers from 100000 up are taken as instance ids, smaller ones as object indices: 100005 is an
// instance, 7 an object. An id whose instance is not followable gives null, with no other
// candidate tried.
CInstance* FindFollowed(int32_t target)
{
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        return Followable(i) ? i : nullptr;
    }
    CObject* object = Object_Find(target);
    if (!object) return nullptr;
    for (ObjectInstanceNode* n = object->allInstances.head; n; n = n->next)
        if (Followable(n->instance)) return n->instance;
    return nullptr;
}

// One axis of the follow: the new corner for a target at t.
float FollowAxis(float t, float border, float corner, float size, float roomSize, bool haveRoom, float speed)
{
    float n;
    // A border of half the view or more leaves no free zone, so the target is centred. Otherwise
    // the corner moves just enough: with size 320, border 32, corner 0 and t 300 it becomes 300 +
    // 32 - 320 = 12.
    if (2.0f * border >= size) n = t - size / 2.0f;
    else if (corner > t - border) n = t - border;
    else if (t + border > corner + size) n = t + border - size;
    else n = corner;
    // The lower clamp comes first, so a view wider than the room gets a negative corner: 320 in a
    // room of 200 gives -120.
    n = std::max(0.0f, n);
    if (haveRoom && n + size > roomSize) n = roomSize - size;
    // The limit is applied last and counts from the old corner, so it can delay the room clamp. A
    // negative speed means no limit; 0 holds the corner still.
    if (speed >= 0.0f) {
        if (corner - n > speed) n = corner - speed;
        if (n - corner > speed) n = corner + speed;
    }
    return n;
}

bool CurrentRoomSize(float* width, float* height)
{
    const CRoom* room = Run_CurrentRoom;
    if (!room) return false;
    *width = float(room->width);
    *height = float(room->height);
    return true;
}

bool CurrentRoomViewCameras(int32_t ids[8])
{
    const CRoom* room = Run_CurrentRoom;
    if (!room) return false;
    for (int n = 0; n < 8; ++n) ids[n] = room->views[n].cameraId;
    return true;
}

} // namespace

void Camera_Update(CCamera* camera)
{
    CCamera& c = *camera;
    // A true result from the update script replaces following, even when a target is set.
    if (!c.RunScript(c.updateScript) && c.target >= 0) {
        if (CInstance* i = FindFollowed(c.target)) {
            if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
            // Floored first, so a target at 10.9 is followed as if it stood at 10.
            const float tx = std::floor(i->x), ty = std::floor(i->y);
            const CRoom* room = Run_CurrentRoom;
            c.viewX = FollowAxis(tx, c.borderX, c.viewX, c.viewWidth, room ? float(room->width) : 0.0f, room != nullptr, c.speedX);
            c.viewY = FollowAxis(ty, c.borderY, c.viewY, c.viewHeight, room ? float(room->height) : 0.0f, room != nullptr, c.speedY);
            c.RebuildMatrices();
        }
    }
    if (c.viewDirty) c.RebuildMatrices();
}

CCamera* Camera_CreateFromView(const RoomView& entry)
{
    CCamera* c = g_CameraManager.CreateCamera();
    // The cast through int32_t drops fractions, as the save does with these fields.
    c->viewX = float(int32_t(entry.xview));
    c->viewY = float(int32_t(entry.yview));
    c->viewWidth = float(int32_t(entry.wview));
    c->viewHeight = float(int32_t(entry.hview));
    c->speedX = float(entry.hspeed);
    c->speedY = float(entry.vspeed);
    c->borderX = float(entry.hborder);
    c->borderY = float(entry.vborder);
    c->target = entry.object;
    c->angle = 0.0f;
    // BuildMatrices takes the centre: a 320 by 180 view at 0, 0 passes 160, 90.
    c->BuildMatrices(c->viewX + c->viewWidth / 2.0f, c->viewY + c->viewHeight / 2.0f);
    return c;
}

void Camera_RoomStart()
{
    // In layer mode each view of a room shows through a camera of its own, made from the view's
    // stored rectangle the first time the live room starts and kept with a persistent room.
    if (CRoom* room = Run_CurrentRoom; room && g_CurrentGeneration)
        for (RoomView& v : room->views)
            if (!g_CameraManager.GetCamera(v.cameraId)) {
                CCamera* c = Camera_CreateFromView(v);
                c->roomOwned = true;
                v.cameraId = c->id;
            }
    if (!Camera_ScriptInstance) {
        auto* instance = new CInstance(0, Object_InternalIndex());
        GC_RegisterObject(instance);    // a root of every collection while it is held (Code_GC)
        Camera_ScriptInstance = instance;
    }
    // Comes after the loop, since CurrentRoomViewCameras reads the camera ids the loop has just
    // stored in the views.
    g_CameraManager.RebuildViewSlots();
    Room_UpdateRenderSize();
}

void Camera_RoomEnd(CRoom* room)
{
    if (!room) return;
    // The marks must be set before EndRoom, which decides by them which cameras stay.
    for (const RoomView& v : room->views)
        if (CCamera* c = g_CameraManager.GetCamera(v.cameraId)) c->keepWithRoom = room->persistent;
    g_CameraManager.EndRoom();
}

void Camera_InstallRoomHooks() { Camera_SetRoomHooks({CurrentRoomSize, CurrentRoomViewCameras}); }
