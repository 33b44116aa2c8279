// Minimal stand-in for the physics body and world, to be replaced by the physics module.
#include "Files/Run/Run_Physics.h"

#include "Files/Room/Room_Class.h"

void CPhysicsObject::SetPosition(float nx, float ny)
{
    body.x = nx;
    body.y = ny;
    body.awake = true;
}

void CPhysicsObject::SetRotation(float degrees)
{
    // The body holds radians: 90 degrees is stored as about 1.5708.
    body.angle = degrees * 3.1415927f / 180.0f;
    body.awake = true;
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    // A body of type 0 keeps its old angular velocity, but is still woken below.
    if (body.type != 0) body.angularVelocity = degreesPerSecond * 3.1415927f / 180.0f;
    body.awake = true;
}

void CPhysicsObject::SetLinearVelocity(float nvx, float nvy)
{
    body.vx = nvx;
    body.vy = nvy;
    body.awake = true;
}

// The points belong to the one reported instance, so another instance gets 0.
int CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const
{
    return instance == reportedInstance ? int(points.size()) : 0;
}

bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int index, float* outX, float* outY) const
{
    // On false the outputs are left unwritten, so the caller must check the result before using
    // them. Valid indices run from 0 to the count minus 1.
    if (instance != reportedInstance || index < 0 || index >= int(points.size())) return false;
    *outX = points[index].x;
    *outY = points[index].y;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int index, float* outX, float* outY) const
{
    if (instance != reportedInstance || index < 0 || index >= int(points.size())) return false;
    *outX = points[index].normalX;
    *outY = points[index].normalY;
    return true;
}

CPhysicsWorld* Physics_RoomWorld(const CRoom* room)
{
    // The cast is unchecked: the room's physicsWorld must point to a CPhysicsWorld or be null.
    return room ? static_cast<CPhysicsWorld*>(room->physicsWorld) : nullptr;
}
