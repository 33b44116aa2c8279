// Minimal stand-in for the physics module's instance body and room world, to be replaced by the
// physics module: the body values the instance variables read and write (in world units and
// radians), the world's scale and the contact being reported.
#pragma once

#include <vector>

class CInstance;
struct CRoom;

struct PhysicsBody {
    float x = 0, y = 0, angle = 0;              // position (world units), angle (radians)
    float vx = 0, vy = 0, angularVelocity = 0;  // world units and radians per second
    float linearDamping = 0, angularDamping = 0;
    float mass = 0, inertia = 0;                // inertia about the centre of mass
    float localCentreX = 0, localCentreY = 0, worldCentreX = 0, worldCentreY = 0;
    int type = 2;                               // 0 static, 1 kinematic, 2 dynamic
    bool awake = true, bullet = false, fixedRotation = false, active = true;
};

struct CPhysicsObject {
    PhysicsBody body;
    float previousX = 0, previousY = 0;

    void SetPosition(float nx, float ny);       // angle kept, body woken
    void SetRotation(float degrees);            // position kept, body woken
    void SetAngularVelocity(float degreesPerSecond);   // ignored for static bodies; woken
    void SetLinearVelocity(float nvx, float nvy);
};

struct PhysicsContactPoint {
    float x, y, normalX, normalY;               // world units
};

struct CPhysicsWorld {
    float scale = 0.1f;                         // world units per pixel
    const CInstance* reportedInstance = nullptr;    // instance of the contact being reported
    std::vector<PhysicsContactPoint> points;

    int GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int index, float* outX, float* outY) const;
    bool GetCollisionNormal(const CInstance* instance, int index, float* outX, float* outY) const;
};

CPhysicsWorld* Physics_RoomWorld(const CRoom* room);   // null without a room or a world
