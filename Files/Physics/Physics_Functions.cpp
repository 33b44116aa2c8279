// The physics built-ins, registered as the "Physics.." group. Each acts on the current room's
// world; pixels and degrees on the script side are converted here.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_InstanceIterator.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cmath>
#include <cstdio>

// Turns script calls into work on the world, body, joint, fixture definition and particle classes,
// keeping almost no logic of its own. A call passes from its table row to a B_ wrapper that packs
// the arguments, then to the F_ body, which looks up its target, raises an error text or quietly
// stops when a required one is absent, and hands over scaled values. State lives outside these
// functions: fixture definitions are found by id, while the world holds the joints, the particles
// and one group definition under construction. Scripts therefore work in sequences: make a world,
// shape a fixture definition, bind it to instances, then join or push the resulting bodies.
// Particle groups go through begin, a shape call, optional points and end, all writing to that one
// shared definition.
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int category, int sprite, int frame, bool extended,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha);

namespace {
// Used by WorldOrRaise unless the caller passes a text of its own, as the pause, particle and
// particle drawing calls do.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
// Raised when there is no room at all, which the world settings tell apart from a room that has no
// world.
constexpr const char* kNoRoomForWorld = "No room is available to create a physics world for";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoJoint = "A joint does not exist";
// Angles are multiplied by this on the way in: 90 degrees becomes about 1.5708 radians. Where a
// script angle also has to change direction, the minus sign is written at the call.
constexpr float kDegToRad = kPhysicsPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPhysicsPi;

// Declares F_name, defines the B_name wrapper with the plain argc/argv signature, then opens the
// definition of F_name, so the braces after the macro become its body. The count n fixes the
// ArgList type, so an index used in the body has to stay below it. B_name is what the ROW table
// refers to.
#define PHYSICS_BUILTIN(name, n)                                                                        \
    void F_##name(RValue&, CInstance*, CInstance*, const ArgList<n>&);                                  \
    void B_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv)            \
    {                                                                                                   \
        ArgList<n> a(argc, argv);                                                                       \
        F_##name(result, self, other, a);                                                               \
    }                                                                                                   \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                   \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] const ArgList<n>& a)

// Raising does not replace the return: null still comes back afterwards, so a caller has to test
// the result before using it.
CPhysicsWorld* WorldOrRaise(const char* message = kNoWorld)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) RaiseRuntimeErrorText(message);
    return w;
}

// The world settings: no room and no world raise different texts.
CPhysicsWorld* WorldForSettings()
{
    // The room is tested first because WorldOrRaise would report a missing room with the text for
    // a missing world.
    if (!Run_CurrentRoom) {
        RaiseRuntimeErrorText(kNoRoomForWorld);
        return nullptr;
    }
    return WorldOrRaise();
}

// Gives the physics object only when it also has a body, so a caller may use p->body without
// another test. A null instance is accepted and gives null.
CPhysicsObject* BodyOf(CInstance* self)
{
    return self && self->physics && self->physics->body ? self->physics : nullptr;
}

// The caller's body with a world, for the body control built-ins.
CPhysicsObject* ControlledBody(CInstance* self, CPhysicsWorld** world)
{
    // The body is looked up before the world, so an instance without one gets the body text even
    // in a room that has no world. On success both the returned object and *world are non-null.
    CPhysicsObject* p = BodyOf(self);
    if (!p) {
        RaiseRuntimeErrorText(kNoBody);
        return nullptr;
    }
    *world = WorldOrRaise();
    // With no world the error is already raised and null is returned, so callers need to test only
    // the returned object.
    return *world ? p : nullptr;
}

// Calls f for each instance the target resolves to, passing over those whose flags match
// INSTANCE_SKIP_MASK. The iterator advances after f returns, so f runs while the iterator still
// stands on that instance.
template <typename F>
void WalkTarget(int32_t target, CInstance* self, CInstance* other, F&& f)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i; (i = it.Current()); it.Advance())
        if (!(i->flags & INSTANCE_SKIP_MASK)) f(i);
}

// ---- World ----

PHYSICS_BUILTIN(physics_world_create, 1)
{
    // Tested here because a new world has to be stored in a room, which then owns it and deletes
    // it.
    if (!Run_CurrentRoom) {
        RaiseRuntimeErrorText(kNoRoomForWorld);
        return;
    }
    const float scale = KKGF(a, 0);
    const int speed = Physics_FrameRate();
    // A second call keeps the existing world with its bodies and joints and changes only the two
    // settings. Lengths already stored in metres are not converted: a body at 100 pixels under
    // scale 0.1 lies at 10 metres, and under a new scale of 0.05 the same 10 metres read as 200
    // pixels.
    if (CPhysicsWorld* w = Physics_CurrentWorld()) {
        w->scale = scale;
        w->updateSpeed = speed;
    } else {
        Run_CurrentRoom->physicsWorld = new CPhysicsWorld(scale, speed);
    }
}

PHYSICS_BUILTIN(physics_world_gravity, 2)
{
    // Gravity is handed over as given, without the scale, unlike positions and sizes.
    if (CPhysicsWorld* w = WorldForSettings()) w->SetGravity(KKGF(a, 0), KKGF(a, 1));
}

PHYSICS_BUILTIN(physics_world_update_speed, 1)
{
    if (CPhysicsWorld* w = WorldForSettings()) w->updateSpeed = KKGI32(a, 0);
}

PHYSICS_BUILTIN(physics_world_update_iterations, 1)
{
    if (CPhysicsWorld* w = WorldForSettings()) w->iterations = KKGI32(a, 0);
}

PHYSICS_BUILTIN(physics_pause_enable, 1)
{
    // The text carries the function name, so this does not go through WorldForSettings; a missing
    // room and a missing world read the same here.
    if (CPhysicsWorld* w = WorldOrRaise("physics_pause_enable() The current room does not have a physics world representation"))
        w->paused = KKGB(a, 0);
}

// ---- Fixture definitions ----

CPhysicsFixture* FixtureOrRaise(int id)
{
    // Fixture definitions are looked up by id independently of any room, so this can succeed where
    // no world exists.
    CPhysicsFixture* f = PhysicsFixture_Find(id);
    if (!f) RaiseRuntimeErrorText(kNoFixture);
    return f;
}

// Creates a definition only. Nothing enters the world until a bind call uses it on an instance.
PHYSICS_BUILTIN(physics_fixture_create, 0) { Result_SetReal(result, PhysicsFixture_Create()->id); }

PHYSICS_BUILTIN(physics_fixture_delete, 1) { PhysicsFixture_Delete(KKGI32(a, 0)); }

PHYSICS_BUILTIN(physics_fixture_set_box_shape, 3)
{
    CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0));
    // The world is asked for only once the definition is found, so a call raises at most one of
    // the two errors. It is needed for its scale: the shape is stored in metres, 32 pixels at 0.1
    // becoming 3.2, and a later change of scale does not reach it.
    CPhysicsWorld* w = f ? WorldOrRaise() : nullptr;
    if (w) f->SetBoxShape(KKGF(a, 1) * w->scale, KKGF(a, 2) * w->scale);
}

PHYSICS_BUILTIN(physics_fixture_set_circle_shape, 2)
{
    CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0));
    CPhysicsWorld* w = f ? WorldOrRaise() : nullptr;
    if (w) f->SetCircleShape(KKGF(a, 1) * w->scale);
}

PHYSICS_BUILTIN(physics_fixture_set_edge_shape, 5)
{
    CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0));
    CPhysicsWorld* w = f ? WorldOrRaise() : nullptr;
    if (w) {
        // Both end points are scaled alike: (0, 0) to (200, 0) at 0.1 gives an edge 20 metres
        // long.
        const float s = w->scale;
        f->SetEdgeShape(KKGF(a, 1) * s, KKGF(a, 2) * s, KKGF(a, 3) * s, KKGF(a, 4) * s);
    }
}

PHYSICS_BUILTIN(physics_fixture_set_polygon_shape, 1)
{
    // Selecting the polygon type involves no lengths, so no world is needed. The points follow
    // through physics_fixture_add_point, which does need one.
    if (CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0))) f->SetPolygonShape();
}

PHYSICS_BUILTIN(physics_fixture_set_chain_shape, 2)
{
    // Argument 1 is read as a bool and passed on to the chain; its points are likewise added
    // afterwards.
    if (CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0))) f->SetChainShape(KKGB(a, 1));
}

PHYSICS_BUILTIN(physics_fixture_add_point, 3)
{
    CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0));
    CPhysicsWorld* w = f ? WorldOrRaise() : nullptr;
    // AddPoint judges the point, and a false return becomes the script error. The && keeps it from
    // being called when the definition or the world is missing.
    if (w && !f->AddPoint(KKGF(a, 1) * w->scale, KKGF(a, 2) * w->scale))
        RaiseRuntimeErrorText("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// The statement sees the definition as f and the arguments as a. Commas in it have to stay inside
// parentheses, otherwise the preprocessor would split it into further macro arguments.
#define FIXTURE_SETTER(name, stmt)                                                                      \
    PHYSICS_BUILTIN(name, 2)                                                                            \
    {                                                                                                   \
        if (CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0))) { stmt; }                                \
    }

// These change the definition and need no world. Friction is raised to at least 0, so -0.5 is
// stored as 0; with the 0.0f as first argument of std::max, a NaN also becomes 0. The group index
// is held in 16 bits, which limits it to -32768..32767. Two fixtures sharing a positive group
// collide whatever their category bits, and two sharing a negative one do not.
FIXTURE_SETTER(physics_fixture_set_density, f->density = KKGF(a, 1))
FIXTURE_SETTER(physics_fixture_set_restitution, f->restitution = KKGF(a, 1))
FIXTURE_SETTER(physics_fixture_set_friction, f->friction = std::max(0.0f, KKGF(a, 1)))
FIXTURE_SETTER(physics_fixture_set_collision_group, f->groupIndex = int16_t(KKGI32(a, 1)))
FIXTURE_SETTER(physics_fixture_set_sensor, f->sensor = KKGB(a, 1))
FIXTURE_SETTER(physics_fixture_set_linear_damping, f->linearDamping = KKGF(a, 1))
FIXTURE_SETTER(physics_fixture_set_angular_damping, f->angularDamping = KKGF(a, 1))
FIXTURE_SETTER(physics_fixture_set_awake, f->awake = KKGB(a, 1))

PHYSICS_BUILTIN(physics_fixture_set_kinematic, 1)
{
    // Takes no value and can only switch the property on; no call in this group sets it back to
    // false.
    if (CPhysicsFixture* f = FixtureOrRaise(KKGI32(a, 0))) f->kinematic = true;
}

// ---- Binding and fixture properties ----

void Bind(RValue& result, CInstance* self, int fixture, int target, float ox, float oy)
{
    // Set before the checks, so the early returns leave -1 as the answer.
    Result_SetReal(result, -1);
    CPhysicsFixture* d = FixtureOrRaise(fixture);
    if (!d) return;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        RaiseRuntimeErrorText("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    // One definition may be bound to many instances, each through its own BindFixture call. The
    // script gets the value from the last instance visited: with three instances the first two
    // values are dropped, and with no match -1 remains. The offsets pass through unscaled, in
    // pixels.
    int last = -1;
    WalkTarget(target, self, self, [&](CInstance* i) { last = w->BindFixture(d, i, ox, oy, false); });
    Result_SetReal(result, last);
}

// The same as the extended form with an offset of (0, 0).
PHYSICS_BUILTIN(physics_fixture_bind, 2) { Bind(result, self, KKGI32(a, 0), KKGI32(a, 1), 0, 0); }
PHYSICS_BUILTIN(physics_fixture_bind_ext, 4) { Bind(result, self, KKGI32(a, 0), KKGI32(a, 1), KKGF(a, 2), KKGF(a, 3)); }

PHYSICS_BUILTIN(physics_remove_fixture, 2)
{
    Result_SetReal(result, -1);
    if (!Physics_CurrentWorld()) {
        RaiseRuntimeErrorText("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    const int index = KKGI32(a, 1);
    // The target may match several instances, and the answer describes the last one that has a
    // body: 1 if it held a fixture with that index, 0 if not. It stays -1 when no matched instance
    // has a body.
    WalkTarget(KKGI32(a, 0), self, other, [&](CInstance* i) {
        if (CPhysicsObject* p = BodyOf(i)) Result_SetReal(result, p->RemoveFixture(index) ? 1 : 0);
    });
}

// The getter is a template argument, so one body of code serves density, friction and restitution.
// A caller without a body raises an error and gets -1; the world is not consulted, as these values
// carry no pixel lengths.
template <float (CPhysicsObject::*Get)(int) const>
void FixtureGet(RValue& result, CInstance* self, int index)
{
    CPhysicsObject* p = BodyOf(self);
    if (!p) {
        RaiseRuntimeErrorText(kNoBody);
        Result_SetReal(result, -1);
        return;
    }
    Result_SetReal(result, (p->*Get)(index));
}

// The setting twin of FixtureGet. Its result is 0 whether or not the value could be set.
template <void (CPhysicsObject::*Set)(int, float)>
void FixtureSet(RValue& result, CInstance* self, int index, float value)
{
    Result_SetReal(result, 0);
    CPhysicsObject* p = BodyOf(self);
    if (!p) {
        RaiseRuntimeErrorText(kNoBody);
        return;
    }
    (p->*Set)(index, value);
}

PHYSICS_BUILTIN(physics_get_density, 1) { FixtureGet<&CPhysicsObject::GetDensity>(result, self, KKGI32(a, 0)); }
PHYSICS_BUILTIN(physics_get_friction, 1) { FixtureGet<&CPhysicsObject::GetFriction>(result, self, KKGI32(a, 0)); }
PHYSICS_BUILTIN(physics_get_restitution, 1) { FixtureGet<&CPhysicsObject::GetRestitution>(result, self, KKGI32(a, 0)); }
PHYSICS_BUILTIN(physics_set_density, 2) { FixtureSet<&CPhysicsObject::SetDensity>(result, self, KKGI32(a, 0), KKGF(a, 1)); }
PHYSICS_BUILTIN(physics_set_friction, 2)
{
    // A negative friction is stored as 0. The library mixes two frictions as the square root of
    // their product, so one negative value against a positive one would give NaN in the contact.
    FixtureSet<&CPhysicsObject::SetFriction>(result, self, KKGI32(a, 0), std::max(0.0f, KKGF(a, 1)));
}
PHYSICS_BUILTIN(physics_set_restitution, 2) { FixtureSet<&CPhysicsObject::SetRestitution>(result, self, KKGI32(a, 0), KKGF(a, 1)); }

// ---- Body control ----

#define BODY_CONTROL(name, n, stmt)                                                                     \
    PHYSICS_BUILTIN(name, n)                                                                            \
    {                                                                                                   \
        CPhysicsWorld* w = nullptr;                                                                     \
        CPhysicsObject* p = ControlledBody(self, &w);                                                   \
        if (!p) return;                                                                                 \
        const float s = w->scale;                                                                       \
        (void)s;                                                                                        \
        stmt;                                                                                           \
    }

// The point of application is a position and is scaled; the force or impulse vector passes through
// in the library's units. At scale 0.1 a push at (100, 50) with (0, 20) acts at (10, 5) metres
// with the vector still (0, 20).
BODY_CONTROL(physics_apply_force, 4, p->ApplyForce(b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s), b2Vec2(KKGF(a, 2), KKGF(a, 3))))
BODY_CONTROL(physics_apply_impulse, 4, p->ApplyImpulse(b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s), b2Vec2(KKGF(a, 2), KKGF(a, 3))))
BODY_CONTROL(physics_apply_local_force, 4,
             p->ApplyLocalForce(b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s), b2Vec2(KKGF(a, 2), KKGF(a, 3))))
BODY_CONTROL(physics_apply_local_impulse, 4,
             p->ApplyLocalImpulse(b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s), b2Vec2(KKGF(a, 2), KKGF(a, 3))))

PHYSICS_BUILTIN(physics_apply_torque, 1)
{
    // Nothing is converted, so the body is enough and no world is asked for.
    if (CPhysicsObject* p = BodyOf(self)) p->ApplyTorque(KKGF(a, 0));
    else RaiseRuntimeErrorText(kNoBody);
}

// An angular impulse has no length to convert. In the mass properties the centre is scaled, while
// mass and inertia are taken as given.
BODY_CONTROL(physics_apply_angular_impulse, 1, p->ApplyAngularImpulse(KKGF(a, 0)))
BODY_CONTROL(physics_mass_properties, 4, p->SetMassProperties(KKGF(a, 0), KKGF(a, 1) * s, KKGF(a, 2) * s, KKGF(a, 3)))

PHYSICS_BUILTIN(physics_test_overlap, 4)
{
    // Zero stands for no overlap and is also the answer when the caller has no body.
    Result_SetReal(result, 0);
    CPhysicsWorld* w = nullptr;
    CPhysicsObject* p = ControlledBody(self, &w);
    if (!p) return;
    int target = KKGI32(a, 3);
    // -1 is replaced by the caller's own id before the search. ControlledBody has succeeded by
    // now, so self is known to be non-null.
    if (target == -1) target = self->id;
    const float x = KKGF(a, 0) * w->scale, y = KKGF(a, 1) * w->scale, angle = KKGF(a, 2) * kDegToRad;
    InstanceIterator it;
    it.Init(target, self, other, false);
    // The search ends at the first instance that overlaps. The position and angle are handed to
    // TestOverlap as the pose to try; this function does not itself move the caller.
    for (CInstance* i; (i = it.Current()); it.Advance())
        if (!(i->flags & INSTANCE_SKIP_MASK) && w->TestOverlap(self, i, x, y, angle)) {
            Result_SetReal(result, 1);
            return;
        }
}

// ---- Joints ----

// Finds the two instances and their bodies; null when the creator must stop.
bool JointBodies(const char* missingBody, int first, int second, CInstance* self, CInstance* other, b2Body** a, b2Body** b,
                 CPhysicsWorld** world)
{
    // Either value may be one of the special targets or an object type, for which the first
    // instance is used, so a joint links exactly two bodies even when the type has many instances.
    CInstance* i1 = Physics_FindInstance(first, self, other);
    CInstance* i2 = Physics_FindInstance(second, self, other);
    if (!i1 || !i2) {
        char text[256];
        // Names the first value that failed. When both are missing, that is the first argument.
        std::snprintf(text, sizeof text, "Unable to find instance: %d", i1 ? second : first);
        RaiseRuntimeErrorText(text);
        return false;
    }
    *world = Physics_CurrentWorld();
    if (!BodyOf(i1) || !BodyOf(i2)) {
        // Without a world a missing body is only a consequence, so the world text is raised
        // instead; the creator's own text is used when a world exists.
        RaiseRuntimeErrorText(*world ? missingBody : kNoWorld);
        return false;
    }
    if (!*world) {
        RaiseRuntimeErrorText(kNoWorld);
        return false;
    }
    *a = i1->physics->body;
    *b = i2->physics->body;
    (*a)->SetAwake(true);
    (*b)->SetAwake(true);
    // The library does not wake bodies when a joint is attached to them, so both were woken just
    // above. A sleeping pair would otherwise ignore the new joint until something else disturbed
    // it.
    return true;
}

// Opens each joint creator: it presets the result to -1, reads the two instances from arguments 0
// and 1, and leaves b1, b2, w and s declared for the rest of the body. It contains a return, so
// code after it runs only with two bodies and a world. The name is turned into text for the error
// message.
#define JOINT_PRELUDE(name, n)                                                                          \
    Result_SetReal(result, -1);                                                                         \
    b2Body* b1 = nullptr;                                                                               \
    b2Body* b2 = nullptr;                                                                               \
    CPhysicsWorld* w = nullptr;                                                                         \
    if (!JointBodies(#name ": An instance does not have an associated physics representation", KKGI32(a, 0), \
                     KKGI32(a, 1), self, other, &b1, &b2, &w))                                          \
        return;                                                                                         \
    const float s = w->scale;

PHYSICS_BUILTIN(physics_joint_distance_create, 7)
{
    JOINT_PRELUDE(physics_joint_distance_create, 7)
    b2DistanceJointDef d;
    const b2Vec2 p1(KKGF(a, 2) * s, KKGF(a, 3) * s), p2(KKGF(a, 4) * s, KKGF(a, 5) * s);
    // Initialize turns the world anchors into body-local ones and takes their present distance as
    // the length to hold. Anchors at (100, 100) and (130, 140) pixels are 50 apart, so at scale
    // 0.1 the joint keeps them 5 metres apart.
    d.Initialize(b1, b2, p1, p2);
    d.collideConnected = KKGB(a, 6);
    Result_SetReal(result, w->CreateJoint(d, kJointDistance)->id);
}

PHYSICS_BUILTIN(physics_joint_rope_create, 8)
{
    JOINT_PRELUDE(physics_joint_rope_create, 8)
    // A rope: a distance joint free to shrink to nothing, never longer than its maximum.
    b2DistanceJointDef d;
    d.bodyA = b1;
    d.bodyB = b2;
    // Initialize is not used for a rope, as it would fix the length at the present distance. The
    // anchors are therefore brought into each body's own frame by hand.
    d.localAnchorA = b1->GetLocalPoint(b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s));
    d.localAnchorB = b2->GetLocalPoint(b2Vec2(KKGF(a, 4) * s, KKGF(a, 5) * s));
    d.maxLength = KKGF(a, 6) * s;
    // The rest length exerts no pull, as the stiffness keeps its default of 0; the rope acts only
    // when the limit is reached. A maximum of 300 pixels at scale 0.1 lets the anchors drift
    // anywhere up to 30 metres apart.
    d.length = d.maxLength;
    d.minLength = 0;
    d.collideConnected = KKGB(a, 7);
    Result_SetReal(result, w->CreateJoint(d, kJointRope)->id);
}

PHYSICS_BUILTIN(physics_joint_revolute_create, 11)
{
    JOINT_PRELUDE(physics_joint_revolute_create, 11)
    b2RevoluteJointDef d;
    // Besides the anchor, this records the bodies' present relative angle as the zero of the
    // joint, so the limits below are measured from the pose at creation. A lower limit of -45
    // degrees is about -0.785 radians from there.
    d.Initialize(b1, b2, b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s));
    d.lowerAngle = KKGF(a, 4) * kDegToRad;
    d.upperAngle = KKGF(a, 5) * kDegToRad;
    d.enableLimit = KKGB(a, 6);
    d.maxMotorTorque = KKGF(a, 7);
    d.motorSpeed = KKGF(a, 8);
    d.enableMotor = KKGB(a, 9);
    d.collideConnected = KKGB(a, 10);
    Result_SetReal(result, w->CreateJoint(d, kJointRevolute)->id);
}

PHYSICS_BUILTIN(physics_joint_prismatic_create, 13)
{
    JOINT_PRELUDE(physics_joint_prismatic_create, 13)
    b2PrismaticJointDef d;
    b2Vec2 axis(KKGF(a, 4), KKGF(a, 5));
    // Only the direction of the axis counts: (3, 4) and (6, 8) both become (0.6, 0.8). It is not
    // scaled, being no length.
    axis.Normalize();
    d.Initialize(b1, b2, b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s), axis);
    // Limits are distances along the axis from the position the bodies have now: -50 and 50 pixels
    // at scale 0.1 allow 5 metres each way.
    d.lowerTranslation = KKGF(a, 6) * s;
    d.upperTranslation = KKGF(a, 7) * s;
    d.enableLimit = KKGB(a, 8);
    d.maxMotorForce = KKGF(a, 9);
    d.motorSpeed = KKGF(a, 10);
    d.enableMotor = KKGB(a, 11);
    d.collideConnected = KKGB(a, 12);
    Result_SetReal(result, w->CreateJoint(d, kJointPrismatic)->id);
}

PHYSICS_BUILTIN(physics_joint_pulley_create, 12)
{
    JOINT_PRELUDE(physics_joint_pulley_create, 12)
    b2PulleyJointDef d;
    // The ground anchors are fixed points of the world, so they are scaled from room pixels
    // directly and belong to neither body.
    const b2Vec2 g1(KKGF(a, 2) * s, KKGF(a, 3) * s), g2(KKGF(a, 4) * s, KKGF(a, 5) * s);
    const b2Vec2 an1 = b2Mul(b1->GetTransform(), b2Vec2(KKGF(a, 6), KKGF(a, 7)));
    const b2Vec2 an2 = b2Mul(b2->GetTransform(), b2Vec2(KKGF(a, 8), KKGF(a, 9)));
    d.Initialize(b1, b2, g1, g2, an1, an2, KKGF(a, 10));
    d.collideConnected = KKGB(a, 11);
    PhysicsJoint* j = w->CreateJoint(d, kJointPulley);
    // Initialize has worked these out as the distance from each ground anchor to its body anchor,
    // so they can be copied only after it has run.
    j->pulleyLengthA = d.lengthA;
    j->pulleyLengthB = d.lengthB;
    Result_SetReal(result, j->id);
}

PHYSICS_BUILTIN(physics_joint_wheel_create, 12)
{
    JOINT_PRELUDE(physics_joint_wheel_create, 12)
    b2WheelJointDef d;
    b2Vec2 axis(KKGF(a, 4), KKGF(a, 5));
    // The library expects a unit axis here, since movement along the suspension is measured by
    // projecting onto it.
    axis.Normalize();
    d.Initialize(b1, b2, b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s), axis);
    d.enableMotor = KKGB(a, 6);
    d.maxMotorTorque = KKGF(a, 7);
    d.motorSpeed = KKGF(a, 8);
    d.collideConnected = KKGB(a, 11);
    // Scripts give a frequency and a damping ratio, but the library wants stiffness and damping,
    // which depend on the masses. Two bodies of mass 2 count as a reduced mass of 1; at 1 Hz the
    // stiffness is (2 * pi)^2, about 39.5, and a ratio of 0.5 gives a damping of about 6.28. The
    // masses are read now, so the fixtures should be bound before the joint is made.
    b2LinearStiffness(d.stiffness, d.damping, KKGF(a, 9), KKGF(a, 10), b1, b2);
    PhysicsJoint* j = w->CreateJoint(d, kJointWheel);
    // The library joint holds only the derived stiffness and damping, so the record keeps the two
    // numbers the script gave.
    j->frequency = KKGF(a, 9);
    j->dampingRatio = KKGF(a, 10);
    Result_SetReal(result, j->id);
}

PHYSICS_BUILTIN(physics_joint_weld_create, 8)
{
    JOINT_PRELUDE(physics_joint_weld_create, 8)
    b2WeldJointDef d;
    d.Initialize(b1, b2, b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s));
    // Replaces the relative angle that Initialize took from the bodies, so it has to come after
    // that call. The sign changes because script angles and body angles turn opposite ways: 90
    // becomes about -1.5708 radians.
    d.referenceAngle = -KKGF(a, 4) * kDegToRad;
    d.collideConnected = KKGB(a, 7);
    // The angular counterpart of the wheel's conversion, using the bodies' rotational inertias
    // instead of their masses. A frequency of 0 gives a stiffness of 0, which the library treats
    // as a rigid weld.
    b2AngularStiffness(d.stiffness, d.damping, KKGF(a, 5), KKGF(a, 6), b1, b2);
    PhysicsJoint* j = w->CreateJoint(d, kJointWeld);
    j->frequency = KKGF(a, 5);
    j->dampingRatio = KKGF(a, 6);
    Result_SetReal(result, j->id);
}

PHYSICS_BUILTIN(physics_joint_friction_create, 7)
{
    JOINT_PRELUDE(physics_joint_friction_create, 7)
    b2FrictionJointDef d;
    d.Initialize(b1, b2, b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s));
    d.maxForce = KKGF(a, 4);
    d.maxTorque = KKGF(a, 5);
    d.collideConnected = KKGB(a, 6);
    // One check covers both limits, although its text mentions only the force. It reports and does
    // not stop: the joint is created whatever the outcome.
    Physics_Assert(std::isfinite(d.maxForce) && d.maxForce >= 0 && std::isfinite(d.maxTorque) && d.maxTorque >= 0,
                   L"b2IsValid(force) && force >= 0.0f");
    Result_SetReal(result, w->CreateJoint(d, kJointFriction)->id);
}

PHYSICS_BUILTIN(physics_joint_gear_create, 5)
{
    JOINT_PRELUDE(physics_joint_gear_create, 5)
    (void)s;
    // Arguments 2 and 3 are ids of existing joints, so those two have to be created before the
    // gear.
    PhysicsJoint* j1 = PhysicsJoint_Find(KKGI32(a, 2));
    PhysicsJoint* j2 = PhysicsJoint_Find(KKGI32(a, 3));
    if (!j1 || !j2) {
        RaiseRuntimeErrorText(kNoJoint);
        return;
    }
    // The library can gear only revolute and prismatic joints, as it needs one angle or one
    // translation from each. Any other kind ends the call without an error, leaving -1.
    auto geared = [](const PhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
    if (!geared(j1) || !geared(j2)) return;
    b2GearJointDef d;
    d.bodyA = b1;
    d.bodyB = b2;
    // The gear keeps pointers to both library joints, so it has to be destroyed before either of
    // them.
    d.joint1 = j1->joint;
    d.joint2 = j2->joint;
    d.ratio = KKGF(a, 4);
    d.collideConnected = false;
    Result_SetReal(result, w->CreateJoint(d, kJointGear)->id);
}

PhysicsJoint* JointOrRaise(int id)
{
    // The search is by id alone and asks for no world, so the joint calls built on it need no
    // world check of their own.
    PhysicsJoint* j = PhysicsJoint_Find(id);
    if (!j) RaiseRuntimeErrorText(kNoJoint);
    return j;
}

PHYSICS_BUILTIN(physics_joint_enable_motor, 2)
{
    if (PhysicsJoint* j = JointOrRaise(KKGI32(a, 0))) j->EnableMotor(KKGB(a, 1));
}

PHYSICS_BUILTIN(physics_joint_get_value, 2)
{
    // The result is written only when the joint exists; otherwise the error is raised and the
    // result is left untouched.
    if (PhysicsJoint* j = JointOrRaise(KKGI32(a, 0))) Result_SetReal(result, j->GetValue(KKGI32(a, 1)));
}

PHYSICS_BUILTIN(physics_joint_set_value, 3)
{
    if (PhysicsJoint* j = JointOrRaise(KKGI32(a, 0))) j->SetValue(KKGI32(a, 1), KKGF(a, 2));
}

PHYSICS_BUILTIN(physics_joint_delete, 1)
{
    // The success flag of DeleteJoint is dropped, so this call raises no error of its own for an
    // unknown id.
    if (CPhysicsWorld* w = WorldOrRaise()) w->DeleteJoint(KKGI32(a, 0));
}

// ---- Particles ----

#define PARTICLE_WORLD(name)                                                                            \
    CPhysicsWorld* w = WorldOrRaise(name "() The current room does not have a physics world representation"); \
    if (!w) return;                                                                                     \
    const float s = w->scale;                                                                           \
    (void)s;

PHYSICS_BUILTIN(physics_particle_create, 8)
{
    // Written before the world check, which returns from the function, so a room without a world
    // answers -1.
    Result_SetReal(result, -1);
    PARTICLE_WORLD("physics_particle_create")
    Result_SetReal(result, w->CreateParticle(KKGU32(a, 0), b2Vec2(KKGF(a, 1) * s, KKGF(a, 2) * s),
                                             b2Vec2(KKGF(a, 3) * s, KKGF(a, 4) * s), KKGU32(a, 5), KKGF(a, 6), KKGI32(a, 7)));
}

PHYSICS_BUILTIN(physics_particle_delete, 1)
{
    PARTICLE_WORLD("physics_particle_delete")
    const int i = KKGI32(a, 0);
    // The particle is only marked here and leaves with the next step, so indices stay valid for
    // the rest of the frame. After deleting index 2 of 5, the count still reads 5 until then. An
    // index out of range is ignored.
    if (i >= 0 && i < int(w->particles.size())) w->particles[size_t(i)].flags |= kParticleZombie;
}

PHYSICS_BUILTIN(physics_particle_delete_region_box, 4)
{
    PARTICLE_WORLD("physics_particle_delete_region_box")
    b2PolygonShape box;
    // SetAsBox takes half sizes around the given centre: 32 and 16 pixels at scale 0.1 clear an
    // area 6.4 by 3.2 metres.
    box.SetAsBox(KKGF(a, 2) * s, KKGF(a, 3) * s, b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s), 0);
    w->DestroyParticlesInShape(box);
}

PHYSICS_BUILTIN(physics_particle_delete_region_circle, 3)
{
    PARTICLE_WORLD("physics_particle_delete_region_circle")
    b2CircleShape circle;
    circle.m_p = b2Vec2(KKGF(a, 0) * s, KKGF(a, 1) * s);
    circle.m_radius = KKGF(a, 2) * s;
    w->DestroyParticlesInShape(circle);
}

PHYSICS_BUILTIN(physics_particle_delete_region_poly, 1)
{
    PARTICLE_WORLD("physics_particle_delete_region_poly")
    CDS_List* list = DsList_GetChecked(KKGI32(a, 0));
    if (!list) return;
    // The list holds x and y in turn. An odd last entry is ignored, so 7 values give 3 points, and
    // points after the eighth are dropped because a library polygon holds no more than 8.
    const int points = std::min(list->m_Size / 2, 8);
    if (points <= 0) return;
    std::vector<b2Vec2> v;
    for (int k = 0; k < points; ++k) {
        RValue* x = list->GetValue(2 * k);
        RValue* y = list->GetValue(2 * k + 1);
        v.emplace_back(float(RValue_ToReal(x)) * s, float(RValue_ToReal(y)) * s);
    }
    b2PolygonShape poly;
    // Set builds the convex hull, so the order of the points does not matter and a hollow in the
    // outline counts as inside.
    poly.Set(v.data(), int(v.size()));
    w->DestroyParticlesInShape(poly);
}

PHYSICS_BUILTIN(physics_particle_set_flags, 2)
{
    PARTICLE_WORLD("physics_particle_set_flags")
    const int i = KKGI32(a, 0);
    // Replaces the whole flag word and does not merge. Writing a value without the zombie bit
    // before the next step therefore cancels a pending delete.
    if (i >= 0 && i < int(w->particles.size())) w->particles[size_t(i)].flags = KKGU32(a, 1);
}

PHYSICS_BUILTIN(physics_particle_set_category_flags, 2)
{
    PARTICLE_WORLD("physics_particle_set_category_flags")
    const int category = KKGI32(a, 0);
    const uint32_t flags = KKGU32(a, 1);
    // Category 0 selects every particle, whatever its own category. As above, the old flags are
    // replaced as a whole, pending deletes included.
    for (PhysicsParticle& p : w->particles)
        if (category == 0 || int32_t(p.userData) == category) p.flags = flags;
}

// The text is separate from the name because the error messages of these getters do not always
// match the built-in's name. The expression may use w and s, which PARTICLE_WORLD declares, and is
// evaluated only when a world exists.
#define PARTICLE_GET(name, text, expr)                                                                  \
    PHYSICS_BUILTIN(name, 0)                                                                            \
    {                                                                                                   \
        PARTICLE_WORLD(text)                                                                            \
        Result_SetReal(result, (expr));                                                                 \
    }
// Here the error text is made from the name itself, so a setter needs only its statement.
#define PARTICLE_SET(name, stmt)                                                                        \
    PHYSICS_BUILTIN(name, 1)                                                                            \
    {                                                                                                   \
        PARTICLE_WORLD(#name)                                                                           \
        stmt;                                                                                           \
    }

// Of these settings only the radius is a length: 16 pixels at scale 0.1 is stored as 1.6 and read
// back as 16. The others are stored and returned as given.
PARTICLE_GET(physics_particle_count, "physics_particle_count", double(w->particles.size()))
PARTICLE_GET(physics_particle_get_max_count, "physics_particle_max_count", w->maxParticles)
PARTICLE_SET(physics_particle_set_max_count, w->maxParticles = KKGI32(a, 0))
PARTICLE_GET(physics_particle_get_radius, "physics_particle_radius", w->particleRadius / s)
PARTICLE_SET(physics_particle_set_radius, w->particleRadius = KKGF(a, 0) * s)
PARTICLE_GET(physics_particle_get_density, "physics_particle_density", w->particleDensity)
PARTICLE_SET(physics_particle_set_density, w->particleDensity = KKGF(a, 0))
PARTICLE_GET(physics_particle_get_damping, "physics_particle_damping", w->particleDamping)
PARTICLE_SET(physics_particle_set_damping, w->particleDamping = KKGF(a, 0))
PARTICLE_GET(physics_particle_get_gravity_scale, "physics_particle_gravity_scale", w->particleGravityScale)
PARTICLE_SET(physics_particle_set_gravity_scale, w->particleGravityScale = KKGF(a, 0))

// Writes the selected fields of particles [first, end) at the cursor and puts the cursor back.
void WriteParticleData(CPhysicsWorld* w, int buffer, uint32_t fields, int first, int end)
{
    IBuffer* b = Buffer_GetValidated(buffer);
    if (!b) return;
    const int count = int(w->particles.size());
    // The range has to lie inside the particle list, otherwise nothing is written. In an empty
    // world first = 0 already fails against count = 0, so even a request for all particles returns
    // here.
    if (first < 0 || first >= count || end < first || end > count) return;
    const int start = b->m_position;
    const float s = w->scale;
    for (int i = first; i < end; ++i) {
        const PhysicsParticle& p = w->particles[size_t(i)];
        // The bits select fields, and the order of writing is fixed: flags, position, velocity,
        // colour, category. A reader has to use the same mask to find its way. Bits 1 and 2
        // together give 12 bytes of values per particle, and all five give 28, before any
        // alignment the buffer adds.
        if (fields & 1) b->WriteTyped(eBuffer_U32, RValue(double(p.flags)));
        if (fields & 2) {
            b->WriteTyped(eBuffer_F32, RValue(double(p.position.x / s)));
            b->WriteTyped(eBuffer_F32, RValue(double(p.position.y / s)));
        }
        if (fields & 4) {
            b->WriteTyped(eBuffer_F32, RValue(double(p.velocity.x / s)));
            b->WriteTyped(eBuffer_F32, RValue(double(p.velocity.y / s)));
        }
        if (fields & 8) {
            // Packed as alpha, red, green, blue from the top byte down: red 255, green 128, blue 0
            // at full alpha gives 0xFFFF8000. The group definition unpacks script colours in
            // another order, with red lowest.
            const uint32_t c = uint32_t(p.colour[3]) << 24 | uint32_t(p.colour[0]) << 16 | uint32_t(p.colour[1]) << 8 | p.colour[2];
            b->WriteTyped(eBuffer_U32, RValue(double(c)));
        }
        if (fields & 16) b->WriteTyped(eBuffer_S32, RValue(double(int32_t(p.userData))));
    }
    // Returning to the starting position lets the script read the data at once, without a seek of
    // its own.
    b->Seek(0, start);
}

PHYSICS_BUILTIN(physics_particle_get_data, 2)
{
    // The result stays -1 on success too; the data reaches the script through the buffer.
    Result_SetReal(result, -1);
    PARTICLE_WORLD("physics_particle_data")
    WriteParticleData(w, KKGI32(a, 0), KKGU32(a, 1), 0, int(w->particles.size()));
}

PHYSICS_BUILTIN(physics_particle_get_data_particle, 3)
{
    Result_SetReal(result, -1);
    PARTICLE_WORLD("physics_particle_get_data_particle")
    const int i = KKGI32(a, 0);
    // A range of one particle. An index of -1 or one equal to the particle count is turned away by
    // the range check in WriteParticleData.
    WriteParticleData(w, KKGI32(a, 1), KKGU32(a, 2), i, i + 1);
}

PHYSICS_BUILTIN(physics_particle_group_get_data, 3)
{
    Result_SetReal(result, -1);
    PARTICLE_WORLD("physics_particle_group_get_data")
    PhysicsParticleGroup* g = w->Group(KKGI32(a, 0));
    // The particles of a group lie side by side, so first and count describe them fully. When the
    // slot holds no group, the buffer id is still put through its check, though nothing is
    // written.
    if (g) WriteParticleData(w, KKGI32(a, 1), KKGU32(a, 2), g->first, g->first + g->count);
    else Buffer_GetValidated(KKGI32(a, 1));
}

// ---- Particle groups ----

PHYSICS_BUILTIN(physics_particle_group_begin, 12)
{
    // Starts the definition that the shape calls and physics_particle_group_end work on. The
    // shape, radius and vertices are not touched here, so a shape call has to follow to choose
    // them. There is one definition per world, so two groups cannot be built at the same time.
    PARTICLE_WORLD("physics_particle_group_begin")
    ParticleGroupDef& d = w->groupDef;
    d.flags = KKGU32(a, 0);
    d.groupFlags = KKGU32(a, 1);
    d.position = b2Vec2(KKGF(a, 2) * s, KKGF(a, 3) * s);
    // The sign changes for the same reason as in the weld joint: script angles and body angles run
    // in opposite directions.
    d.angle = -KKGF(a, 4) * kDegToRad;
    d.linearVelocity = b2Vec2(KKGF(a, 5) * s, KKGF(a, 6) * s);
    d.angularVelocity = KKGF(a, 7) * kDegToRad;
    const uint32_t c = KKGU32(a, 8);
    // Red sits in the lowest byte of a script colour: 0x00A5FF gives red 255, green 165, blue 0.
    d.colour[0] = uint8_t(c & 0xFF);
    d.colour[1] = uint8_t((c >> 8) & 0xFF);
    d.colour[2] = uint8_t((c >> 16) & 0xFF);
    // Alpha comes as a fraction and is cut to a whole number, not rounded: 0.5 gives 127.5, stored
    // as 127.
    d.colour[3] = uint8_t(int(KKGF(a, 9) * 255.0f));
    d.strength = KKGF(a, 10);
    d.userData = KKGI32(a, 11);
}

PHYSICS_BUILTIN(physics_particle_group_circle, 2)
{
    PARTICLE_WORLD("physics_particle_group_circle")
    w->groupDef.shape = 1;
    // A negative radius counts as its size. The vertices are cleared below so that none remain
    // from an earlier polygon or box.
    w->groupDef.radius = std::fabs(KKGF(a, 0) * s);
    w->groupDef.vertices.clear();
}

PHYSICS_BUILTIN(physics_particle_group_box, 3)
{
    PARTICLE_WORLD("physics_particle_group_box")
    float hw = KKGF(a, 0), hh = KKGF(a, 1);
    // A size of exactly 0 becomes 1 pixel before scaling, so the box never collapses to a line
    // because of a zero argument.
    if (hw == 0) hw = 1;
    if (hh == 0) hh = 1;
    hw = std::fabs(hw * s);
    hh = std::fabs(hh * s);
    w->groupDef.shape = 2;
    // A box is stored as a plain four-cornered polygon centred on the origin, with the arguments
    // as half sizes: 20 and 10 at scale 0.1 give corners at (+-2, +-1) metres.
    w->groupDef.vertices = {b2Vec2(-hw, -hh), b2Vec2(hw, -hh), b2Vec2(hw, hh), b2Vec2(-hw, hh)};
}

PHYSICS_BUILTIN(physics_particle_group_polygon, 1)
{
    PARTICLE_WORLD("physics_particle_group_polygon")
    w->groupDef.shape = 2;
    // Begins with no points, so those of an earlier group cannot mix with the ones added next.
    w->groupDef.vertices.clear();
}

PHYSICS_BUILTIN(physics_particle_group_add_point, 3)
{
    // Points count only while the shape is a polygon or box and fewer than 8 are held; beyond that
    // they are dropped without an error.
    PARTICLE_WORLD("physics_particle_group_add_point")
    if (w->groupDef.shape == 2 && w->groupDef.vertices.size() < 8)
        w->groupDef.vertices.emplace_back(KKGF(a, 0) * s, KKGF(a, 1) * s);
}

PHYSICS_BUILTIN(physics_particle_group_end, 0)
{
    // Stays -1 when there is no world; otherwise the value from EndParticleGroup replaces it.
    Result_SetReal(result, -1);
    PARTICLE_WORLD("physics_particle_group_end")
    Result_SetReal(result, w->EndParticleGroup());
}

PHYSICS_BUILTIN(physics_particle_group_join, 2)
{
    // The order matters: argument 0 is passed as the group joined to, argument 1 as the group
    // joined from.
    PARTICLE_WORLD("physics_particle_group_join")
    w->JoinGroups(KKGI32(a, 0), KKGI32(a, 1));
}

PHYSICS_BUILTIN(physics_particle_group_delete, 1)
{
    PARTICLE_WORLD("physics_particle_group_delete")
    w->DeleteGroup(KKGI32(a, 0));
}

// An unknown group answers 0 without an error, so a script cannot tell it from a real zero. The
// expression may use g, w and s, and the conditional keeps it from running when g is null.
#define GROUP_GET(name, expr)                                                                           \
    PHYSICS_BUILTIN(name, 1)                                                                            \
    {                                                                                                   \
        PARTICLE_WORLD(#name)                                                                           \
        const PhysicsParticleGroup* g = w->Group(KKGI32(a, 0));                                         \
        Result_SetReal(result, g ? double(expr) : 0.0);                                                 \
    }

// Sums over a group's particles: centre and velocity are means, mass and inertia from the density.
struct GroupSums {
    // In metres and metres per second; the getters divide by the scale.
    b2Vec2 centre{0, 0}, velocity{0, 0};
    float mass = 0, inertia = 0;
};

GroupSums SumGroup(const CPhysicsWorld* w, const PhysicsParticleGroup* g)
{
    GroupSums sums;
    // An empty group returns zeros here, which also keeps the means below from dividing by a count
    // of 0.
    if (g->count == 0) return sums;
    // The side is twice the radius, hence the 4: with radius 1 and density 1 a particle weighs 4,
    // and a group of three weighs 12.
    const float m = w->particleDensity * 4 * w->particleRadius * w->particleRadius;   // one particle's square
    for (int i = g->first; i < g->first + g->count; ++i) {
        sums.centre += w->particles[size_t(i)].position;
        sums.velocity += w->particles[size_t(i)].velocity;
    }
    sums.centre *= 1.0f / float(g->count);
    sums.velocity *= 1.0f / float(g->count);
    sums.mass = m * float(g->count);
    // Needs a second pass because the centre is known only after the first. Each particle counts
    // as a point mass: two of mass 4 at x = 0 and x = 2 have their centre at 1 and give 4 * 1 + 4
    // * 1 = 8.
    for (int i = g->first; i < g->first + g->count; ++i) sums.inertia += m * (w->particles[size_t(i)].position - sums.centre).LengthSquared();
    return sums;
}

// The position is the stored one, set at creation and moved with the group, while the centre is
// the mean of the particles as they are now. Each getter built on SumGroup walks the whole group
// again, so its cost grows with the particle count. The angle passes through sine and cosine to
// bring it into -180..180 degrees: 3.5 radians, about 200.5 degrees, reads as about -159.5.
GROUP_GET(physics_particle_group_count, g->count)
GROUP_GET(physics_particle_group_get_x, g->position.x / s)
GROUP_GET(physics_particle_group_get_y, g->position.y / s)
GROUP_GET(physics_particle_group_get_centre_x, SumGroup(w, g).centre.x / s)
GROUP_GET(physics_particle_group_get_centre_y, SumGroup(w, g).centre.y / s)
GROUP_GET(physics_particle_group_get_vel_x, SumGroup(w, g).velocity.x / s)
GROUP_GET(physics_particle_group_get_vel_y, SumGroup(w, g).velocity.y / s)
GROUP_GET(physics_particle_group_get_angle, std::atan2(std::sin(g->angle), std::cos(g->angle)) * kRadToDeg)
GROUP_GET(physics_particle_group_get_ang_vel, 0.0f)
GROUP_GET(physics_particle_group_get_mass, SumGroup(w, g).mass)
GROUP_GET(physics_particle_group_get_inertia, SumGroup(w, g).inertia)
GROUP_GET(physics_particle_get_group_flags, g->groupFlags)

PHYSICS_BUILTIN(physics_particle_set_group_flags, 2)
{
    // Replaces the group's flags as a whole; an unknown group is ignored.
    PARTICLE_WORLD("physics_particle_set_group_flags")
    if (PhysicsParticleGroup* g = w->Group(KKGI32(a, 0))) g->groupFlags = KKGU32(a, 1);
}

// ---- Drawing ----

PHYSICS_BUILTIN(physics_particle_draw, 4)
{
    CPhysicsWorld* w = WorldOrRaise("physics_particles_draw() The current room does not have a physics world representation");
    // The plain form passes extended as false together with neutral values: scale 1, angle 0,
    // colour 0 and alpha 1.
    if (w) Physics_DrawParticles(w, KKGU32(a, 0), KKGI32(a, 1), KKGI32(a, 2), KKGI32(a, 3), false, 1, 1, 0, 0, 1);
}

PHYSICS_BUILTIN(physics_particle_draw_ext, 9)
{
    CPhysicsWorld* w = WorldOrRaise("physics_particles_draw() The current room does not have a physics world representation");
    // Shares its first four arguments with the plain form: type mask, category, sprite and frame.
    // The other five supply the scale, angle, colour and alpha.
    if (w)
        Physics_DrawParticles(w, KKGU32(a, 0), KKGI32(a, 1), KKGI32(a, 2), KKGI32(a, 3), true, KKGF(a, 4), KKGF(a, 5),
                              KKGF(a, 6), KKGU32(a, 7), KKGF(a, 8));
}

PHYSICS_BUILTIN(physics_world_draw_debug, 1)
{
    if (CPhysicsWorld* w = WorldOrRaise()) w->DrawDebug(KKGU32(a, 0));
}

PHYSICS_BUILTIN(physics_draw_debug, 0)
{
    // A world is required although only the caller's own body is drawn. A caller without a body
    // draws nothing and raises no error, unlike the body control calls.
    if (!WorldOrRaise()) return;
    if (CPhysicsObject* p = BodyOf(self)) p->DrawDebug();
}

// Builds the script name from the same token that names the B_ wrapper, so the two cannot drift
// apart.
#define ROW(name, n) {#name, B_##name, n}

// A new built-in needs both its definition above and a row here. The count in the row is written
// separately from the one in PHYSICS_BUILTIN, so the two have to be kept equal by hand, as the
// body reads its arguments through an ArgList of the latter size.
const BuiltinRow kPhysicsRows[] = {
    ROW(physics_world_create, 1), ROW(physics_world_gravity, 2), ROW(physics_world_update_speed, 1),
    ROW(physics_world_update_iterations, 1), ROW(physics_pause_enable, 1),
    ROW(physics_fixture_create, 0), ROW(physics_fixture_delete, 1), ROW(physics_fixture_set_box_shape, 3),
    ROW(physics_fixture_set_circle_shape, 2), ROW(physics_fixture_set_edge_shape, 5),
    ROW(physics_fixture_set_polygon_shape, 1), ROW(physics_fixture_set_chain_shape, 2), ROW(physics_fixture_add_point, 3),
    ROW(physics_fixture_set_density, 2), ROW(physics_fixture_set_restitution, 2), ROW(physics_fixture_set_friction, 2),
    ROW(physics_fixture_set_collision_group, 2), ROW(physics_fixture_set_sensor, 2),
    ROW(physics_fixture_set_linear_damping, 2), ROW(physics_fixture_set_angular_damping, 2),
    ROW(physics_fixture_set_awake, 2), ROW(physics_fixture_set_kinematic, 1),
    ROW(physics_fixture_bind, 2), ROW(physics_fixture_bind_ext, 4), ROW(physics_remove_fixture, 2),
    ROW(physics_get_density, 1), ROW(physics_get_friction, 1), ROW(physics_get_restitution, 1),
    ROW(physics_set_density, 2), ROW(physics_set_friction, 2), ROW(physics_set_restitution, 2),
    ROW(physics_apply_force, 4), ROW(physics_apply_impulse, 4), ROW(physics_apply_local_force, 4),
    ROW(physics_apply_local_impulse, 4), ROW(physics_apply_torque, 1), ROW(physics_apply_angular_impulse, 1),
    ROW(physics_mass_properties, 4), ROW(physics_test_overlap, 4),
    ROW(physics_joint_distance_create, 7), ROW(physics_joint_rope_create, 8), ROW(physics_joint_revolute_create, 11),
    ROW(physics_joint_prismatic_create, 13), ROW(physics_joint_pulley_create, 12), ROW(physics_joint_wheel_create, 12),
    ROW(physics_joint_weld_create, 8), ROW(physics_joint_friction_create, 7), ROW(physics_joint_gear_create, 5),
    ROW(physics_joint_enable_motor, 2), ROW(physics_joint_get_value, 2), ROW(physics_joint_set_value, 3),
    ROW(physics_joint_delete, 1),
    ROW(physics_particle_create, 8), ROW(physics_particle_delete, 1), ROW(physics_particle_delete_region_box, 4),
    ROW(physics_particle_delete_region_circle, 3), ROW(physics_particle_delete_region_poly, 1),
    ROW(physics_particle_set_flags, 2), ROW(physics_particle_set_category_flags, 2), ROW(physics_particle_count, 0),
    ROW(physics_particle_get_max_count, 0), ROW(physics_particle_set_max_count, 1), ROW(physics_particle_get_radius, 0),
    ROW(physics_particle_set_radius, 1), ROW(physics_particle_get_density, 0), ROW(physics_particle_set_density, 1),
    ROW(physics_particle_get_damping, 0), ROW(physics_particle_set_damping, 1),
    ROW(physics_particle_get_gravity_scale, 0), ROW(physics_particle_set_gravity_scale, 1),
    ROW(physics_particle_get_data, 2), ROW(physics_particle_get_data_particle, 3), ROW(physics_particle_group_get_data, 3),
    ROW(physics_particle_group_begin, 12), ROW(physics_particle_group_circle, 2), ROW(physics_particle_group_box, 3),
    ROW(physics_particle_group_polygon, 1), ROW(physics_particle_group_add_point, 3), ROW(physics_particle_group_end, 0),
    ROW(physics_particle_group_join, 2), ROW(physics_particle_group_delete, 1), ROW(physics_particle_group_count, 1),
    ROW(physics_particle_group_get_x, 1), ROW(physics_particle_group_get_y, 1),
    ROW(physics_particle_group_get_centre_x, 1), ROW(physics_particle_group_get_centre_y, 1),
    ROW(physics_particle_group_get_vel_x, 1), ROW(physics_particle_group_get_vel_y, 1),
    ROW(physics_particle_group_get_angle, 1), ROW(physics_particle_group_get_ang_vel, 1),
    ROW(physics_particle_group_get_mass, 1), ROW(physics_particle_group_get_inertia, 1),
    ROW(physics_particle_get_group_flags, 1), ROW(physics_particle_set_group_flags, 2),
    ROW(physics_particle_draw, 4), ROW(physics_particle_draw_ext, 9),
    ROW(physics_world_draw_debug, 1), ROW(physics_draw_debug, 0),
};
} // namespace

// The table has static storage, so it remains valid after this call returns. The function stands
// outside the unnamed namespace so that other source files can call it.
void InitFunctions_Physics() { BuiltinRows_Add(kPhysicsRows); }
