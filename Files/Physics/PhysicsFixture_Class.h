// Fixture definitions: a shape and its material, described once by scripts and bound to any number
// of instances. Global resources addressed by ids from a counter that never reuses a value.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;

enum PhysicsShapeKind { kShapeNone, kShapeCircle, kShapeEdge, kShapePolygon, kShapeChain };

class CPhysicsFixture {
public:
    float linearDamping = 0, angularDamping = 0;
    bool awake = true;
    std::vector<b2Vec2> points;                 // metres
    bool hasPoints = false;                     // a point list was started (polygon, chain, edge)
    int pointCapacity = 0;
    bool kinematic = false, closedChain = false;
    int id = 0;
    // The library definition: shape, material, and our 32-bit filter.
    PhysicsShapeKind shapeKind = kShapeNone;
    std::unique_ptr<b2Shape> shape;
    float friction = 0.2f, restitution = 0, density = 0;
    bool sensor = false;
    uint32_t categoryBits = 1, maskBits = 0xFFFF;
    int16_t groupIndex = 0;

    void SetBoxShape(float halfWidth, float halfHeight);
    void SetCircleShape(float radius);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    bool AddPoint(float x, float y);
    bool BuildShape(CInstance* instance);       // false: the polygon or chain cannot be made
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int id);
bool PhysicsFixture_Delete(int id);
void PhysicsFixture_DeleteAll();

// Moves a shape by an offset (circle centre, edge ends, polygon and chain vertices).
void Physics_MoveShape(b2Shape* shape, b2Vec2 offset);
