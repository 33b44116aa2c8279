// Physics worlds over the rigid-body library.
//
// A room may own one CPhysicsWorld. Its library world holds the bodies, fixtures and joints; the
// particle system beside it is our own (the library has none). Scripts speak pixels and degrees,
// the library metres and radians: lengths are multiplied by the world's scale (metres per pixel)
// on the way in and divided on the way out; body angles relate to image_angle by a change of sign.
//
// Three gaps between what the runtime needs and what the library offers are closed here:
//   - Collision filters. The runtime hands out 32 category bits per world; the library's filter
//     holds 16. Every fixture we create carries a PhysicsFilter of its own (its user data) and the
//     library filter is left wide open; our contact filter decides each pair from the 32-bit bits
//     and the group index with the library's usual rule.
//   - The rope joint. The library folded it into the distance joint: a rope is a distance joint
//     whose length may shrink to 0 and never exceed the maximum. Our joint record keeps the kind
//     the script asked for, so reads and writes still see a rope.
//   - Assertions. The library's own checks are compiled out; the glue checks what the library
//     would assert on (finite non-negative limits, valid polygons and chains) and reports each
//     check through Physics_Assert, whose hook does nothing until Physics_InstallLogHook.
//
// Ownership: the room holds the only world pointer; an instance holds its CPhysicsObject, whose
// body lives in a world. A world being torn down releases the physics objects of every instance
// whose body it holds and the registry records of all its joints, so nothing outlives it.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <vector>

class CInstance;
struct CRoom;
class CPhysicsWorld;
class CPhysicsFixture;

constexpr float kPhysicsPi = 3.1415927f;

// ---- Assertion hook -----------------------------------------------------------------------------
using PhysicsAssertHook = void (*)(bool passed, const wchar_t* text);
void Physics_SetAssertHook(PhysicsAssertHook hook);      // null: checks report nowhere
void Physics_Assert(bool passed, const wchar_t* text);   // one check of the glue
void Physics_InstallLogHook();                           // failed checks become runtime errors

// ---- Fixture filters and user data --------------------------------------------------------------
struct PhysicsFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};
PhysicsFilter* Physics_FilterOf(const b2Fixture* fixture);   // every fixture of ours has one
bool Physics_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b);

// ---- Contacts -----------------------------------------------------------------------------------
struct PhysicsContactRecord {
    int count = 0;                              // manifolds held, 1..8
    b2Fixture* fixtureA = nullptr;              // null once removed
    b2Fixture* fixtureB = nullptr;
    // Of each manifold only what scripts read: its point count and its world points (the
    // latter as at the step that reported it). Kept small, as a frame may fill many records.
    int pointCounts[8] = {};
    struct { b2Vec2 normal, point0, point1; } worldPoints[8];   // metres
};

class PhysicsContactStack {
public:
    void Push(b2Contact* contact);
    PhysicsContactRecord* Pop();                // most recent first; null when empty
    int Count() const { return m_count; }
    PhysicsContactRecord* Record(int i) { return &m_records[size_t(i)]; }

private:
    // Record of each fixture pair (lower address first) pushed since the stack was last empty:
    // an open-addressed table kept from frame to frame, emptied by moving on to a new generation
    // (a slot of an older one is free), so a push allocates nothing once the table has grown.
    struct IndexSlot {
        const void* a = nullptr;
        const void* b = nullptr;
        uint32_t generation = 0;
        int record = 0;
    };
    IndexSlot* Slot(const void* a, const void* b);   // the pair's slot, or the free one it would take
    void GrowIndex();

    std::vector<PhysicsContactRecord> m_records = std::vector<PhysicsContactRecord>(10);
    int m_count = 0;
    std::vector<IndexSlot> m_slots = std::vector<IndexSlot>(64);   // a power of two, at most half full
    uint32_t m_generation = 0;
    int m_indexed = 0;                          // slots of the current generation
};

// ---- Bodies -------------------------------------------------------------------------------------
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int category);
    ~CPhysicsObject();                          // deletes its registered joints, then the body

    b2Body* body;
    CPhysicsWorld* world;
    float offsetX, offsetY;                     // pixels, body frame
    float previousX, previousY;                 // metres, before the last step
    int categoryIndex;
    int nextFixtureIndex = 0;
    std::map<int, b2Fixture*> fixtures;

    int AddFixture(b2Fixture* fixture);
    b2Fixture* Fixture(int index) const;
    float GetDensity(int index) const;
    float GetFriction(int index) const;
    float GetRestitution(int index) const;
    void SetDensity(int index, float value);
    void SetFriction(int index, float value);
    void SetRestitution(int index, float value);
    bool RemoveFixture(int index);

    void SetLinearVelocity(float vx, float vy);         // metres per second
    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);                 // metres
    void SetRotation(float degrees);
    void SetMassProperties(float mass, float cx, float cy, float inertia);
    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void DrawDebug() const;
};

// ---- Joints -------------------------------------------------------------------------------------
enum PhysicsJointKind { kJointRevolute = 1, kJointPrismatic = 2, kJointDistance = 3, kJointPulley = 4,
                        kJointGear = 6, kJointWheel = 7, kJointWeld = 8, kJointFriction = 9, kJointRope = 10 };

struct PhysicsJoint {
    CPhysicsWorld* world;
    b2Joint* joint;
    int id;
    int kind;
    float frequency = 0, dampingRatio = 0;      // spring of distance, wheel and weld joints
    float pulleyLengthA = 0, pulleyLengthB = 0; // metres, as set up

    void EnableMotor(bool flag);
    float GetValue(int code) const;
    void SetValue(int code, float value);
};

PhysicsJoint* PhysicsJoint_Find(int id);
PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// -1 self, -2 other, below 100000 the first instance of that object type, else an instance id.
CInstance* Physics_FindInstance(int value, CInstance* self, CInstance* other);

// ---- Particles ----------------------------------------------------------------------------------
// Flags the step acts on (the rest pass through to scripts unchanged).
constexpr uint32_t kParticleZombie = 1u << 1;   // removed by the next step
constexpr uint32_t kParticleWall = 1u << 2;     // never moves
constexpr uint32_t kGroupRigid = 1u << 1;       // moves as one piece

struct PhysicsParticle {
    b2Vec2 position, velocity;                  // metres, metres per second
    uint32_t flags = 0;
    uint8_t colour[4] = {0, 0, 0, 0};           // r, g, b, a
    int64_t userData = 0;                       // category
    int group = -1;                             // slot of its group, -1 none
};

struct PhysicsParticleGroup {
    uint32_t groupFlags = 0;
    int first = 0, count = 0;                   // particle range; the particles of a group lie together
    b2Vec2 position{0, 0};                      // as created, moved with the group
    float angle = 0;
    bool destroyAutomatically = true;
};

struct ParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    b2Vec2 position{0, 0}, linearVelocity{0, 0};
    float angle = 0, angularVelocity = 0;
    uint8_t colour[4] = {0, 0, 0, 0};
    float strength = 1;
    int shape = 0;                              // 0 none, 1 circle, 2 box or polygon
    float radius = 0;
    std::vector<b2Vec2> vertices;               // polygon, metres
    bool destroyAutomatically = true;
    int64_t userData = 0;
};

// ---- The world ----------------------------------------------------------------------------------
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* w) : world(w) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    CPhysicsWorld* world;
};
uint32_t Physics_DebugColour(const b2Color& colour);   // library colour to the runtime's

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* w) : world(w) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    CPhysicsWorld* world;
};

class CRunnerContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CRunnerDestructionListener : public b2DestructionListener {
public:
    explicit CRunnerDestructionListener(CPhysicsWorld* w) : world(w) {}
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;
    CPhysicsWorld* world;
};

struct PhysicsCategorySlot {
    int objectIndex = -1;
    uint32_t categoryBits = 0, maskBits = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int updateSpeed);
    CPhysicsWorld(const CPhysicsWorld& source);          // settings and gravity only
    ~CPhysicsWorld();
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    PhysicsContactStack contacts;
    PhysicsContactRecord* currentContact = nullptr;
    b2World* world;
    ParticleGroupDef groupDef;
    std::vector<PhysicsParticleGroup*> groups;           // slots; null empty
    CPhysicsDebugRender debugDraw{this};
    CRunnerContactListener listener{this};
    CRunnerContactFilter filter;
    CRunnerDestructionListener destruction{this};
    int updateSpeed;
    int iterations = 10;
    float scale;
    bool paused = false;
    PhysicsCategorySlot categories[32];

    // Particle system settings and state.
    std::vector<PhysicsParticle> particles;
    int maxParticles = 0;                       // 0: no limit
    float particleRadius = 1.0f, particleDensity = 1.0f, particleDamping = 0, particleGravityScale = 1;

    void SetGravity(float gx, float gy);

    // Bodies and fixtures.
    int BindFixture(CPhysicsFixture* definition, CInstance* instance, float ox, float oy, bool fromObject);
    int AssignCollisionCategory(int objectIndex);
    void DestroyBody(CPhysicsObject* object);
    void RemoveFixtureFromContacts(const b2Fixture* fixture);

    // The frame's step and its events.
    void Update(int frameRate, bool anyPath);
    void DispatchContacts();
    int GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int index, float* outX, float* outY) const;
    bool GetCollisionNormal(const CInstance* instance, int index, float* outX, float* outY) const;
    bool TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const;

    // Joints.
    PhysicsJoint* CreateJoint(const b2JointDef& definition, int kind);
    bool DeleteJoint(int id);

    // Particles.
    int CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, float alpha, int category);
    int EndParticleGroup();
    PhysicsParticleGroup* Group(int slot) const;
    void DestroyParticlesInShape(const b2Shape& shape);
    void JoinGroups(int to, int from);
    void DeleteGroup(int slot);
    void StepParticles(float dt);
    void ApplyParticlePressure(float dt);       // close pairs push apart (liquid-like)
    void CompactParticles();                    // drops zombies, keeps groups together

    void DrawDebug(uint32_t flags);

private:
    void Init(float scale, int updateSpeed, b2Vec2 gravity);
    const PhysicsContactRecord* ContactOf(const CInstance* instance) const;
};

CPhysicsWorld* Physics_RoomWorld(const CRoom* room);     // null without a room or a world
CPhysicsWorld* Physics_CurrentWorld();
// The room's own world: made from its data (scale, speed, gravity) when it loads with the physics
// flag, copied settings-only when the room is copied, deleted with the room or its reset.
void Physics_CreateRoomWorld(CRoom* room);
void Physics_CopyRoomWorld(CRoom* room, const CRoom* source);
void Physics_DestroyRoomWorld(CRoom* room);
// True when an active instance of the room has a path assigned (the step then moves it).
bool Physics_AnyPath(const CRoom* room);
// Releases the instance's physics object (its body, fixtures and registered joints).
void Physics_ReleaseInstance(CInstance* instance);
// Builds the instance's body from its object type's physics data in the room's world.
void Physics_CreateInstanceBody(CInstance* instance, CRoom* room);
void Physics_RecreateInstanceBody(CInstance* instance, CRoom* room);
// Frame rate the step divides by: the clock's rate on delta time, else the room speed.
int Physics_FrameRate();
// Steps the current room's world, if it has one; false when it has none.
bool Physics_StepCurrentWorld();
// Fills the frame's physics hooks (Run_WorldHooks.h) with the functions above; start-up calls it.
void Physics_InstallWorldHooks();
