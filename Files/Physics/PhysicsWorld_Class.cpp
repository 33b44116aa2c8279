// The world record, bodies and binding, contacts, the frame's step and joints (see the header).
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/Timing.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

// ---- Assertion hook -----------------------------------------------------------------------------

namespace {
// While this is null, Physics_Assert drops its checks silently; Physics_InstallLogHook points it
// at ReportAssert.
PhysicsAssertHook g_AssertHook = nullptr;
std::string g_AssertText;

void ReportAssert(bool passed, const wchar_t* text)
{
    // The hook is called for checks that hold as well, so those have to be filtered out here
    // before a runtime error is raised.
    if (passed) return;
    char message[512];
    // snprintf cuts the message to fit, so a long condition text loses its end rather than
    // overrunning the 512 bytes.
    std::snprintf(message, sizeof message, "%ls %s", text, g_AssertText.c_str());
    RaiseRuntimeErrorText(message);
}
} // namespace

// Replaces whichever hook was set before; passing nullptr turns reporting off.
void Physics_SetAssertHook(PhysicsAssertHook hook) { g_AssertHook = hook; }

void Physics_Assert(bool passed, const wchar_t* text)
{
    if (g_AssertHook) g_AssertHook(passed, text);
}

void Physics_InstallLogHook()
{
    g_AssertText.clear();
    g_AssertHook = ReportAssert;
}

// ---- Filters ------------------------------------------------------------------------------------

PhysicsFilter* Physics_FilterOf(const b2Fixture* fixture)
{
    // The pointer is the PhysicsFilter that CreateFixture allocated, or null once FreeFilter has
    // run. The const_cast is there because GetUserData is not a const method.
    return reinterpret_cast<PhysicsFilter*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// Decides by group first and by category masks second, and gives the same answer whichever way
// round the two filters are passed.
bool Physics_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b)
{
    // A shared non-zero group overrides the masks: two fixtures in group 3 collide, two in group
    // -3 do not. Group 0 or differing groups fall through to the masks.
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
    // Both sides must accept each other. With a = category 1, mask 2 and b = category 2, mask 1
    // both tests are non-zero and they collide; if b's mask were 0, the second test would fail.
    return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const PhysicsFilter* fa = Physics_FilterOf(a);
    const PhysicsFilter* fb = Physics_FilterOf(b);
    // A fixture whose filter has already been freed collides with nothing.
    return fa && fb && Physics_ShouldCollide(*fa, *fb);
}

namespace {
// Our fixtures: the library filter stays open, the 32-bit filter rides in the user data.
b2Fixture* CreateFixture(b2Body* body, const CPhysicsFixture& d, const b2Shape* shape)
{
    b2FixtureDef fd;
    fd.shape = shape;
    fd.friction = d.friction;
    fd.restitution = d.restitution;
    fd.density = d.density;
    fd.isSensor = d.sensor;
    // The fixture owns this filter, but the library knows nothing of it, so each way of destroying
    // a fixture has to go through FreeFilter.
    fd.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFilter{d.categoryBits, d.maskBits, d.groupIndex});
    return body->CreateFixture(&fd);
}

void FreeFilter(b2Fixture* fixture)
{
    delete Physics_FilterOf(fixture);
    // Zeroing the pointer makes a second call harmless. That matters in DestroyBody, where
    // FreeBodyFilters runs first and the library then reports the same fixtures to SayGoodbye,
    // which calls FreeFilter again.
    fixture->GetUserData().pointer = 0;
}

void FreeBodyFilters(b2Body* body)
{
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) FreeFilter(f);
}

CInstance* InstanceOf(const b2Body* body)
{
    // BindFixture stores the instance in the body's user data; a body made without one gives null,
    // which callers must test.
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

void Wake(b2Body* body)
{
    body->SetAwake(true);   // sets the flag and resets the sleep time
}

// Joint records of all worlds by id. The registry owns the records, so whoever erases an entry
// must also delete its record.
std::map<int, PhysicsJoint*> g_Joints;
// Incremented before use, so the first id is 1 and the ids of deleted joints are not handed out
// again.
int g_JointCounter = 0;
} // namespace

// ---- World lifecycle ----------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float s, int speed) { Init(s, speed, b2Vec2(0, 10)); }

// Copies only the settings: scale, update speed, gravity and iterations. Bodies, joints and
// collision categories of the source stay behind, so the copy starts empty.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
{
    Init(source.scale, source.updateSpeed, source.world->GetGravity());
    iterations = source.iterations;
}

void CPhysicsWorld::Init(float s, int speed, b2Vec2 gravity)
{
    updateSpeed = speed;
    scale = s;
    world = new b2World(gravity);
    // The listeners and the filter are members of this object and the library keeps their
    // addresses, so the library world must not outlive it.
    world->SetContactListener(&listener);
    world->SetContactFilter(&filter);
    world->SetDestructionListener(&destruction);
    world->SetDebugDraw(&debugDraw);
}

// Tears down in dependency order: instances' physics objects first, then leftover joints, then
// leftover filters, and the library world last, since the earlier steps still call into it.
CPhysicsWorld::~CPhysicsWorld()
{
    for (PhysicsParticleGroup*& g : groups) {
        delete g;
        g = nullptr;
    }
    particles.clear();
    // Destroying bodies also ends their contacts; with the listener detached, none of that is
    // reported back during teardown.
    world->SetContactListener(nullptr);
    // Instances whose bodies live here lose their physics objects; joint records leave the registry.
    std::vector<CInstance*> owners;
    // Owners are collected first because deleting a physics object destroys its body and unlinks
    // it from the very list walked here.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (CInstance* i = InstanceOf(b)) owners.push_back(i);
    for (CInstance* i : owners) {
        // Skips an instance that has since lost its physics object or got one in another world.
        if (i->physics && i->physics->world == this) {
            CPhysicsObject* p = i->physics;
            // Cleared before the delete, so the instance does not point at a half-destroyed object
            // while the destructor runs.
            i->physics = nullptr;
            delete p;
        }
    }
    // What remains are joints that no instance's physics object took along. Destroying a joint
    // directly does not call the destruction listener, so the record is deleted and erased by
    // hand.
    for (auto it = g_Joints.begin(); it != g_Joints.end();) {
        if (it->second->world == this) {
            world->DestroyJoint(it->second->joint);
            delete it->second;
            it = g_Joints.erase(it);
        } else {
            ++it;
        }
    }
    // Bodies without an instance still hold filters. Deleting the library world frees their
    // fixtures without calling the destruction listener, so the filters must go now.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) FreeBodyFilters(b);
    world->SetDestructionListener(nullptr);
    delete world;
}

void CPhysicsWorld::SetGravity(float gx, float gy)
{
    world->SetGravity(b2Vec2(gx, gy));
    // Without gravity there is nothing to set sleeping bodies in motion, so they are left asleep.
    if (gx == 0 && gy == 0) return;
    // The solver skips sleeping bodies, so a body at rest would ignore the new gravity until
    // something touched it.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) Wake(b);
}

CPhysicsWorld* Physics_RoomWorld(const CRoom* room)
{
    // A missing room and a room without a world both give null, so callers need only one test.
    return room ? static_cast<CPhysicsWorld*>(room->physicsWorld) : nullptr;
}

CPhysicsWorld* Physics_CurrentWorld() { return Physics_RoomWorld(Run_CurrentRoom); }

void Physics_CreateRoomWorld(CRoom* room)
{
    if (!room) return;
    // Any world the room already has is destroyed first, so calling this twice replaces the world
    // instead of leaking it.
    Physics_DestroyRoomWorld(room);
    // Sampled once here and kept as the world's updateSpeed; Update later compares it with the
    // frame rate of the moment.
    const int speed = Game_UseDeltaTime ? int(g_GameClock.GetFPS()) : room->speed;
    auto* w = new CPhysicsWorld(room->pixelsToMetres, speed);
    w->SetGravity(float(room->gravityX), float(room->gravityY));
    room->physicsWorld = w;
}

void Physics_CopyRoomWorld(CRoom* room, const CRoom* source)
{
    const CPhysicsWorld* from = Physics_RoomWorld(source);
    // Checked before anything is destroyed: with room equal to source, the next line would delete
    // the world about to be copied.
    if (!room || !from || room == source) return;
    Physics_DestroyRoomWorld(room);
    room->physicsWorld = new CPhysicsWorld(*from);
}

bool Physics_AnyPath(const CRoom* room)
{
    if (!room) return false;
    // A path state can exist without a running path; only an index of 0 or more counts.
    for (const CInstance* i = room->activeHead; i; i = i->next)
        if (i->pathState && i->pathState->pathIndex >= 0) return true;
    return false;
}

void Physics_DestroyRoomWorld(CRoom* room)
{
    if (!room) return;
    delete static_cast<CPhysicsWorld*>(room->physicsWorld);
    room->physicsWorld = nullptr;
}

// The frame rate Update divides by. With no current room it is 0, which makes Update return at
// once.
int Physics_FrameRate()
{
    if (Game_UseDeltaTime) return int(g_GameClock.GetFPS());
    return Run_CurrentRoom ? Run_CurrentRoom->speed : 0;
}

bool Physics_StepCurrentWorld()
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) return false;
    world->Update(Physics_FrameRate(), Physics_AnyPath(Run_CurrentRoom));
    // Reports that a world exists, not that time advanced: a paused world also returns true.
    return true;
}

void Physics_InstallWorldHooks()
{
    // The run code reaches physics through this table, so the entries must stay in the order in
    // which PhysicsWorldHooks declares them.
    g_PhysicsHooks = PhysicsWorldHooks{Physics_CreateRoomWorld, Physics_CopyRoomWorld, Physics_DestroyRoomWorld,
                                       Physics_CreateInstanceBody, Physics_RecreateInstanceBody,
                                       Physics_ReleaseInstance, Physics_StepCurrentWorld, PhysicsFixture_DeleteAll};
}

void CRunnerDestructionListener::SayGoodbye(b2Joint* joint)
{
    // A joint the library destroys with its body leaves the registry at once.
    if (PhysicsJoint* record = PhysicsJoint_FindByJoint(joint)) {
        // Erased before the delete, because the key is read from the record itself.
        g_Joints.erase(record->id);
        delete record;
    }
}

// The library calls this for each fixture that goes down with its body. When the body went through
// DestroyBody both steps have already been done and find nothing left to do.
void CRunnerDestructionListener::SayGoodbye(b2Fixture* fixture)
{
    world->RemoveFixtureFromContacts(fixture);
    FreeFilter(fixture);
}

// ---- Physics objects ----------------------------------------------------------------------------

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, float ox, float oy, int category)
    : body(b), world(w), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      categoryIndex(category)
{
}

CPhysicsObject::~CPhysicsObject()
{
    // A null body means DestroyBody has already run, and the joints and fixtures went with it.
    if (!body) return;
    // DeleteJoint unlinks edges from the list being walked, so the ids are gathered first. An id
    // that has vanished in the meantime is simply not found.
    std::vector<int> ids;
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
        if (PhysicsJoint* r = PhysicsJoint_FindByJoint(e->joint)) ids.push_back(r->id);
    for (int id : ids) world->DeleteJoint(id);
    world->DestroyBody(this);
}

int CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    fixtures[nextFixtureIndex] = fixture;
    // Indices only count up. After fixture 1 of 0, 1, 2 is removed, the next one is 3, so an old
    // index cannot come to mean a different fixture.
    return nextFixtureIndex++;
}

// Unknown or removed indices give null; the getters below turn that into 0 and the setters ignore
// the call.
b2Fixture* CPhysicsObject::Fixture(int index) const
{
    auto it = fixtures.find(index);
    return it == fixtures.end() ? nullptr : it->second;
}

float CPhysicsObject::GetDensity(int index) const { b2Fixture* f = Fixture(index); return f ? f->GetDensity() : 0; }
float CPhysicsObject::GetFriction(int index) const { b2Fixture* f = Fixture(index); return f ? f->GetFriction() : 0; }
float CPhysicsObject::GetRestitution(int index) const { b2Fixture* f = Fixture(index); return f ? f->GetRestitution() : 0; }

void CPhysicsObject::SetDensity(int index, float value)
{
    if (b2Fixture* f = Fixture(index)) {
        f->SetDensity(value);
        // The library does not recompute the mass when a density changes, so it has to be asked.
        // This also replaces values set earlier through SetMassProperties.
        body->ResetMassData();
    }
}

void CPhysicsObject::SetFriction(int index, float value) { if (b2Fixture* f = Fixture(index)) f->SetFriction(value); }
void CPhysicsObject::SetRestitution(int index, float value) { if (b2Fixture* f = Fixture(index)) f->SetRestitution(value); }

bool CPhysicsObject::RemoveFixture(int index)
{
    b2Fixture* f = Fixture(index);
    if (!f) return false;
    // Destroying a single fixture does not reach the destruction listener, so its clean-up is done
    // here. Both steps must come before DestroyFixture, since the filter pointer is read from the
    // fixture.
    world->RemoveFixtureFromContacts(f);
    FreeFilter(f);
    body->DestroyFixture(f);
    fixtures.erase(index);
    return true;
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    // The squared length is enough to tell moving from still and saves a square root.
    const float len2 = vx * vx + vy * vy;
    // A static body set moving becomes kinematic, so the velocity takes effect.
    if (len2 > 0 && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (len2 > 0) Wake(body);
        body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    Wake(body);
}

// Takes degrees per second and gives the body radians, without the sign change that BindFixture
// applies to image_angle: 90 becomes about 1.57. A static body keeps its state.
void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    if (body->GetType() != b2_staticBody) {
        const float w = degreesPerSecond * kPhysicsPi / 180.0f;
        body->SetAngularVelocity(w);
        if (w * w > 0) Wake(body);
    }
    Wake(body);
}

// Takes metres, not pixels: Update multiplies by scale before calling. The body is placed there
// directly with its angle kept, and nothing in between is tested for collision.
void CPhysicsObject::SetPosition(float x, float y)
{
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake(body);
}

// Turns the body about its own origin; degrees are converted to radians with no sign change.
void CPhysicsObject::SetRotation(float degrees)
{
    body->SetTransform(body->GetPosition(), degrees * kPhysicsPi / 180.0f);
    Wake(body);
}

// The centre is in the body's local space and the inertia is taken about the body's origin. The
// values last until the library recomputes the mass, as SetDensity makes it do.
void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia)
{
    b2MassData data;
    data.mass = mass;
    data.center = b2Vec2(cx, cy);
    data.I = inertia;
    body->SetMassData(&data);
}

// Point and force are in world space, and the library takes them in the opposite order. The force
// acts through all steps of the next Update, which clears forces only at its end.
void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 point, b2Vec2 force)
{
    // The point is moved and rotated with the body, the force only rotated. On a body turned by 90
    // degrees (pi/2), local force (1, 0) becomes world force (0, 1).
    ApplyForce(body->GetWorldPoint(point), body->GetWorldVector(force));
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse)
{
    ApplyImpulse(body->GetWorldPoint(point), body->GetWorldVector(impulse));
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyAngularImpulse(impulse, true);
}

void Physics_ReleaseInstance(CInstance* instance)
{
    if (!instance || !instance->physics) return;
    CPhysicsObject* p = instance->physics;
    instance->physics = nullptr;
    delete p;
}

// ---- Binding ------------------------------------------------------------------------------------

int CPhysicsWorld::AssignCollisionCategory(int o)
{
    // Each key packs two object indices into 64 bits, one per half. The key 0x0000000500000003
    // pairs objects 3 and 5, and looking up either one yields the other.
    const auto& pairs = ObjectLists_CollisionPairs();
    auto partnersOf = [&](int k, std::vector<int>* out) {
        int n = 0;
        for (uint64_t key : pairs) {
            const int lo = int(uint32_t(key)), hi = int(uint32_t(key >> 32));
            int other;
            if (lo == k) other = hi;
            else if (hi == k) other = lo;
            else continue;
            // A half of -1 stands for no object, so it does not count as a partner.
            if (other == -1) continue;
            ++n;
            if (out) out->push_back(other);
        }
        return n;
    };
    std::vector<int> partners;
    partnersOf(o, &partners);
    // An object without collision partners uses up no slot; BindFixture then gives it zero bits,
    // and only a shared positive group can make it collide.
    if (partners.empty()) return -1;
    // Climbs to the highest ancestor whose number of partners still equals the object's own, so
    // that families share one slot. If object 7 and parent 4 have three partners each and
    // grandparent 2 has five, k ends as 4.
    int k = o;
    for (CObject* obj = Object_Find(k); obj && obj->parentIndex >= 0 && Object_Find(obj->parentIndex);) {
        if (partnersOf(obj->parentIndex, nullptr) != int(partners.size())) break;
        k = obj->parentIndex;
        obj = Object_Find(k);
    }
    // An existing slot for k is looked for before a free one is taken, so an object keeps the same
    // category across binds. Each slot is one bit of a 32-bit mask, hence 32 of them.
    int slot = -1;
    for (int s = 0; s < 32 && slot < 0; ++s)
        if (categories[s].objectIndex == k) slot = s;
    for (int s = 0; s < 32 && slot < 0; ++s)
        if (categories[s].objectIndex == -1) {
            slot = s;
            // The slot number picks the bit: slot 3 gets category 8. The mask starts empty and is
            // filled below.
            categories[s] = {k, 1u << s, 0};
        }
    if (slot < 0) {
        RaiseRuntimeError("Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision overheads where possible.",
                          Object_Name(k));
        return -1;
    }
    // Masks are widened on both sides because the filter needs both to agree. If object 3 holds
    // slot 0 and object 5 now gets slot 1, slot 1's mask gains bit 1 and slot 0's gains bit 2.
    // Partners without a slot are linked when they get theirs.
    for (int p : partners)
        for (PhysicsCategorySlot& s : categories)
            if (s.objectIndex == p) {
                categories[slot].maskBits |= s.categoryBits;
                s.maskBits |= categories[slot].categoryBits;
            }
    return slot;
}

// Adds a fixture made from the definition to the instance, creating its body if it has none, and
// returns the fixture's index, or -1 if no shape could be built. The definition stays the caller's
// and can be bound again.
int CPhysicsWorld::BindFixture(CPhysicsFixture* d, CInstance* instance, float ox, float oy, bool fromObject)
{
    if (!d->BuildShape(instance)) return -1;
    if (!d->shape) {
        RaiseRuntimeError("No fixture shape data present for %s\n", Object_Name(instance->objectIndex));
        return -1;
    }
    const int c = AssignCollisionCategory(instance->objectIndex);
    d->categoryBits = c >= 0 ? categories[c].categoryBits : 0;
    d->maskBits = c >= 0 ? categories[c].maskBits : 0;
    // A positive density makes the body dynamic even when the kinematic flag is set; the flag only
    // chooses between kinematic and static for a density of 0.
    const b2BodyType type = d->density > 0 ? b2_dynamicBody : d->kinematic ? b2_kinematicBody : b2_staticBody;
    // image_angle counts degrees the opposite way to the body's radians, so 90 becomes about
    // -1.57. Update applies the inverse when it writes the angle back.
    const float theta = -instance->image_angle * kPhysicsPi / 180.0f;
    auto rotate = [theta](float x, float y) {
        if (x == 0 && y == 0) return b2Vec2(0, 0);
        return b2Vec2(x * std::cos(theta) - y * std::sin(theta), x * std::sin(theta) + y * std::cos(theta));
    };
    if (CPhysicsObject* p = instance->physics) {
        // Only the first fixture of an empty body decides its type; later ones join whatever type
        // it has.
        if (!p->body->GetFixtureList()) p->body->SetType(type);
        const b2Vec2 offset = rotate(ox * scale, oy * scale);
        // The shape belongs to the definition, so it is shifted, copied into the fixture by the
        // library, and shifted back. Without the shift back, a second bind would add the offset
        // twice.
        Physics_MoveShape(d->shape.get(), offset);
        b2Fixture* f = CreateFixture(p->body, *d, d->shape.get());
        Physics_MoveShape(d->shape.get(), -offset);
        return p->AddFixture(f);
    }
    // With object data the body itself sits at the offset and the shape stays at its origin.
    // Otherwise the body sits at the instance and the shape is shifted. Only the first case needs
    // an offset to get back to the instance.
    const b2Vec2 bodyOffset = fromObject ? rotate(ox, oy) : b2Vec2(0, 0);
    b2BodyDef bd;
    bd.type = type;
    // With x = 100, ox = -10 and no rotation the body goes to 110 pixels, times scale. Update
    // later computes 110 + (-10) and gets the instance's 100 back.
    bd.position = b2Vec2((instance->x - bodyOffset.x) * scale, (instance->y - bodyOffset.y) * scale);
    bd.angle = theta;
    bd.linearDamping = d->linearDamping;
    bd.angularDamping = d->angularDamping;
    bd.allowSleep = true;
    bd.awake = d->awake;
    // The link back to the instance that InstanceOf reads; the write-back and the contact dispatch
    // both depend on it.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->CreateBody(&bd);
    const b2Vec2 shapeOffset = fromObject ? b2Vec2(0, 0) : rotate(ox * scale, oy * scale);
    Physics_MoveShape(d->shape.get(), shapeOffset);
    b2Fixture* f = CreateFixture(body, *d, d->shape.get());
    auto* p = new CPhysicsObject(this, body, fromObject ? ox : 0, fromObject ? oy : 0, c);
    // Must be set before the loop below, which reaches each category through the owner's physics
    // object.
    instance->physics = p;
    const int index = p->AddFixture(f);
    Physics_MoveShape(d->shape.get(), -shapeOffset);
    // Categories given since earlier binds widen the masks of fixtures already made.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* owner = InstanceOf(b);
        // Bodies without a category keep their zero bits.
        if (!owner || !owner->physics || owner->physics->categoryIndex < 0) continue;
        const PhysicsCategorySlot& s = categories[owner->physics->categoryIndex];
        for (b2Fixture* fx = b->GetFixtureList(); fx; fx = fx->GetNext()) {
            PhysicsFilter* filterOf = Physics_FilterOf(fx);
            if (filterOf->categoryBits != s.categoryBits || filterOf->maskBits != s.maskBits) {
                filterOf->categoryBits = s.categoryBits;
                filterOf->maskBits = s.maskBits;
                // Changing the bits alone would leave pairs the library has already judged as they
                // were; this makes it ask the filter again. Doing so only for changed filters
                // spares the rest the work.
                fx->Refilter();
            }
        }
    }
    return index;
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (!object->body) return;
    // Both clean-ups need the fixture list, so they come before the library destroys the body.
    FreeBodyFilters(object->body);
    for (b2Fixture* f = object->body->GetFixtureList(); f; f = f->GetNext()) RemoveFixtureFromContacts(f);
    world->DestroyBody(object->body);   // its joints leave the registry through the listener
    // Marks the object as bodiless, so that a second call or the destructor returns at once. The
    // object itself is still the caller's to delete.
    object->body = nullptr;
    object->fixtures.clear();
}

// ---- Instance bodies from object data -----------------------------------------------------------

void Physics_CreateInstanceBody(CInstance* instance, CRoom* room)
{
    CObject* o = instance ? instance->object : nullptr;
    CPhysicsWorld* world = Physics_RoomWorld(room);
    if (!o || !o->usesPhysics || !Sprite_Exists(instance->sprite_index) || !world) return;
    const float s = world->scale;
    if (o->vertexCount <= 0) {
        g_DebugConsole.Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    CPhysicsFixture* d = PhysicsFixture_Create();
    const int id = d->id;
    float ox = 0, oy = 0;
    const ObjectPhysicsVertex* v = o->physicsVertices;
    const float xs = instance->image_xscale, ys = instance->image_yscale;
    // Shape 0 is a circle: vertex 0 holds the centre and the x of vertex 1 holds the radius, so
    // two vertices are needed.
    if (o->collisionShape == 0) {
        if (o->vertexCount < 2) {
            RaiseRuntimeError("Corrupt shape data for %s\n", o->name);
            PhysicsFixture_Delete(id);
            return;
        }
        // A circle stretched unevenly would be an ellipse, which the circle shape cannot
        // represent; the small tolerance absorbs rounding.
        if (std::fabs(xs - ys) >= 0.0001f) {
            RaiseRuntimeError("Image scale for physics object using circle collision should not vary across axes: %s\n", o->name);
            PhysicsFixture_Delete(id);
            return;
        }
        // The radius goes in as metres: with s = 0.1, a radius of 16 pixels and a scale of 2 it is
        // 3.2.
        d->SetCircleShape(s * v[1].x * xs);
        // Unlike the radius, the offset stays in pixels because BindFixture applies the scale. It
        // points from the circle's centre back to the instance, hence the minus.
        ox = -v[0].x * xs;
        oy = -v[0].y * xs;
    } else if (o->collisionShape == 1 || o->collisionShape == 2) {
        d->SetPolygonShape();
        const int n = o->vertexCount;
        // One negative scale mirrors the polygon and reverses its winding, so the vertices are
        // read backwards: 3, 2, 1, 0 for four of them. Two negative scales amount to a half turn
        // and keep the order.
        const bool mirrored = xs * ys < 0;
        for (int k = 0; k < n; ++k) {
            const ObjectPhysicsVertex& p = v[mirrored ? n - 1 - k : k];
            d->AddPoint(s * p.x * xs, s * p.y * ys);
        }
    }
    d->linearDamping = o->linearDamping;
    d->angularDamping = o->angularDamping;
    d->sensor = o->isSensor;
    d->groupIndex = int16_t(o->group);
    d->density = o->density;
    d->restitution = o->restitution;
    d->friction = o->friction;
    d->awake = o->awake;
    if (o->kinematic) d->kinematic = true;
    world->BindFixture(d, instance, ox, oy, true);
    // The body's fixture has its own copy of the shape and its own filter, so the definition is no
    // longer needed.
    PhysicsFixture_Delete(id);
}

void Physics_RecreateInstanceBody(CInstance* instance, CRoom* room)
{
    // The old body goes with its joints and its velocity; the new one starts from the instance's
    // current position, angle and scale. If the object does not use physics, the instance just
    // ends up without a body.
    Physics_ReleaseInstance(instance);
    if (instance->object && instance->object->usesPhysics) Physics_CreateInstanceBody(instance, room);
}

// ---- Contacts -----------------------------------------------------------------------------------

PhysicsContactStack::IndexSlot* PhysicsContactStack::Slot(const void* a, const void* b)
{
    // Masking replaces a modulo only while the slot count is a power of two; GrowIndex keeps it so
    // by doubling.
    const size_t mask = m_slots.size() - 1;
    // The products' high halves are well mixed; fold them onto the low bits the mask keeps.
    const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(a)) * 0x9E3779B97F4A7C15ull ^
                       uint64_t(reinterpret_cast<uintptr_t>(b)) * 0xC2B2AE3D27D4EB4Full;
    // Linear probing: it ends at the pair's own slot or at the first one from an older generation,
    // which counts as free. It cannot run forever because Push keeps the index at most half full.
    for (size_t k = size_t(h ^ (h >> 32)) & mask;; k = (k + 1) & mask) {
        IndexSlot& s = m_slots[k];
        if (s.generation != m_generation || (s.a == a && s.b == b)) return &s;
    }
}

void PhysicsContactStack::GrowIndex()
{
    // The vector is built at twice the size and then swapped in, so after the next line it holds
    // the former slots. They are entered anew because a larger mask changes their places; stale
    // ones are dropped.
    std::vector<IndexSlot> old(m_slots.size() * 2);
    old.swap(m_slots);
    for (const IndexSlot& s : old)
        if (s.generation == m_generation) *Slot(s.a, s.b) = s;
}

void PhysicsContactStack::Push(b2Contact* contact)
{
    b2WorldManifold wm;
    // Normal and points are computed and copied now, since the contact will have changed or gone
    // by the time DispatchContacts runs.
    contact->GetWorldManifold(&wm);
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    // An empty stack starts a new generation, which frees all index slots at once without touching
    // them.
    if (m_count == 0) {
        m_indexed = 0;
        if (++m_generation == 0) {   // wrapped: every slot is stale, mark them free for good
            for (IndexSlot& s : m_slots) s.generation = 0;
            m_generation = 1;
        }
    }
    // Ordering the two addresses makes (a, b) and (b, a) find the same slot. The record itself
    // keeps the contact's own A and B order, which the normal relies on.
    const void* lo = a < b ? static_cast<const void*>(a) : static_cast<const void*>(b);
    const void* hi = a < b ? static_cast<const void*>(b) : static_cast<const void*>(a);
    IndexSlot* slot = Slot(lo, hi);
    // The pair is already on the stack, for instance from an earlier step of the same Update, so
    // this manifold joins its record and the pair still gets one dispatch.
    if (slot->generation == m_generation) {
        PhysicsContactRecord& r = m_records[size_t(slot->record)];
        // A record holds eight manifolds; further ones are reported and dropped, while the
        // collision itself is still dispatched.
        if (r.count >= 8) {
            g_DebugConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.pointCounts[r.count] = contact->GetManifold()->pointCount;
        r.worldPoints[r.count] = {wm.normal, wm.points[0], wm.points[1]};
        ++r.count;
        return;
    }
    // Grows before the index would be more than half full. With 64 slots the 32nd pair still fits
    // (32 * 2 = 64) and the 33rd doubles the table.
    if (size_t(m_indexed + 1) * 2 > m_slots.size()) {
        GrowIndex();
        // Growing replaced the slot array, so the pointer found above no longer refers to it.
        slot = Slot(lo, hi);
    }
    *slot = {lo, hi, m_generation, m_count};
    ++m_indexed;
    if (m_count == int(m_records.size())) m_records.resize(m_records.size() + 10);
    PhysicsContactRecord& r = m_records[size_t(m_count++)];
    // Records are reused from frame to frame, so the count is set afresh; entries beyond it may be
    // left over from older pairs.
    r.count = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.pointCounts[0] = contact->GetManifold()->pointCount;
    r.worldPoints[0] = {wm.normal, wm.points[0], wm.points[1]};
}

// Takes the newest record first. The pointer leads into m_records, so it holds only until a later
// Push reuses that record or enlarges the vector.
PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (m_count <= 0) return nullptr;
    return &m_records[size_t(--m_count)];
}

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Contacts with a sensor are not solved and so do not reach PostSolve; they are recorded once,
    // when the touch begins. Solid contacts are recorded in each step that solves them.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->contacts.Push(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world->contacts.Push(contact); }

// Blanks the fixture in waiting records instead of removing them, which leaves the other records'
// positions as the index knows them. DispatchContacts skips a record with a blank side.
void CPhysicsWorld::RemoveFixtureFromContacts(const b2Fixture* fixture)
{
    for (int i = 0; i < contacts.Count(); ++i) {
        PhysicsContactRecord* r = contacts.Record(i);
        if (r->fixtureA == fixture) r->fixtureA = nullptr;
        if (r->fixtureB == fixture) r->fixtureB = nullptr;
    }
}

namespace {
// Self's Collision event with other, when self's type has one for other's type. The handler is
// looked up right before, so what an earlier handler changed (instance_change) is seen; most
// pairs have no handler at all and cost two look-ups.
void PerformCollision(CInstance* self, CInstance* other)
{
    const CObject* o = Object_Find(self->objectIndex);
    // The look-up lets pairs without a handler leave early. It applies only to
    // OBJECT_KIND_INSTANCE; other kinds go straight to PerformInstanceEvent.
    if (self->m_objectKind == OBJECT_KIND_INSTANCE && !(o && o->GetEvent(EVENT_COLLISION, other->objectIndex))) return;
    PerformInstanceEvent(self, other, EVENT_COLLISION, other->objectIndex);
}
} // namespace

// Turns the recorded contacts into Collision events. It runs after the step because the library's
// world is locked during its callbacks, and a handler may want to create or destroy bodies.
void CPhysicsWorld::DispatchContacts()
{
    constexpr uint32_t kGone = INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY;
    while (PhysicsContactRecord* r = contacts.Pop()) {
        if (!r->fixtureA || !r->fixtureB || !r->fixtureA->GetBody() || !r->fixtureB->GetBody()) continue;
        CInstance* a = InstanceOf(r->fixtureA->GetBody());
        CInstance* b = InstanceOf(r->fixtureB->GetBody());
        // Set only while the pair's handlers run; the collision point and normal queries read it
        // and find nothing at other times.
        currentContact = r;
        if (a && b && !(a->flags & kGone) && !(b->flags & kGone)) {
            // Each instance gets its turn as self, so a handler on either side of the pair is
            // found.
            PerformCollision(a, b);
            PerformCollision(b, a);
        }
        currentContact = nullptr;
    }
}

// Gives the contact being dispatched only if the instance owns one of its fixtures, so asking
// about a bystander yields null.
const PhysicsContactRecord* CPhysicsWorld::ContactOf(const CInstance* instance) const
{
    const PhysicsContactRecord* r = currentContact;
    if (!r || !instance) return nullptr;
    auto owns = [instance](const b2Fixture* f) { return f && f->GetBody() && InstanceOf(f->GetBody()) == instance; };
    return owns(r->fixtureA) || owns(r->fixtureB) ? r : nullptr;
}

int CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const
{
    const PhysicsContactRecord* r = ContactOf(instance);
    if (!r) return 0;
    int n = 0;
    // Adds up the manifolds: point counts of 2 and 1 give 3, and valid point indices then run from
    // 0 to 2.
    for (int m = 0; m < r->count; ++m) n += r->pointCounts[m];
    return n;
}

namespace {
// The manifold that holds point `index` of the record, and the point's place in it.
bool FindPoint(const PhysicsContactRecord* r, int index, int* manifold, int* point)
{
    // Counts the points in the manifolds already passed. With point counts 2 and 1, index 2 is not
    // below 2, so before becomes 2; then 2 + 1 > 2 picks manifold 1, point 0.
    int before = 0;
    for (int m = 0; m < r->count; ++m) {
        const int n = r->pointCounts[m];
        if (before + n > index) {
            *manifold = m;
            *point = index - before;
            return true;
        }
        before += n;
    }
    return false;
}
} // namespace

bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int index, float* outX, float* outY) const
{
    const PhysicsContactRecord* r = ContactOf(instance);
    int m = 0, k = 0;
    if (!r || index < 0 || !FindPoint(r, index, &m, &k)) return false;
    // A manifold has at most two points, so k is 0 or 1. Dividing by scale below turns metres into
    // pixels; on failure the outputs are left untouched.
    const b2Vec2 p = k == 0 ? r->worldPoints[m].point0 : r->worldPoints[m].point1;
    *outX = p.x / scale;
    *outY = p.y / scale;
    return true;
}

// The index counts points, not manifolds, so both points of one manifold give the same normal. It
// is a unit direction from fixture A to fixture B, whichever instance asks, and is not scaled.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int index, float* outX, float* outY) const
{
    const PhysicsContactRecord* r = ContactOf(instance);
    int m = 0, k = 0;
    if (!r || index < 0 || !FindPoint(r, index, &m, &k)) return false;
    *outX = r->worldPoints[m].normal.x;
    *outY = r->worldPoints[m].normal.y;
    return true;
}

bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const
{
    if (!instance->physics || !other->physics || !instance->physics->body || !other->physics->body) return false;
    // Tests the instance as if it stood at this pose, in metres and radians, without moving its
    // body; the other instance is taken where its body is now.
    const b2Transform at(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& there = other->physics->body->GetTransform();
    for (b2Fixture* f = instance->physics->body->GetFixtureList(); f; f = f->GetNext())
        for (b2Fixture* g = other->physics->body->GetFixtureList(); g; g = g->GetNext())
            if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, at, there)) return true;
    return false;
}

// ---- The step -----------------------------------------------------------------------------------

void CPhysicsWorld::Update(int frameRate, bool anyPath)
{
    ProfilerNamed phase(kPhasePhysicsWorldUpdate);
    // The rate is a divisor below; 0 is what Physics_FrameRate gives without a room.
    if (frameRate <= 0) return;
    // Path following runs here in place of the motion pass, paused or not: the instance moves
    // along its path and a body that the simulation does not move follows it.
    if (anyPath && Run_CurrentRoom) {
        const int64_t stamp = Event_PassStamp();
        for (CInstance* i = Run_CurrentRoom->activeHead; i;) {
            // Read ahead, because the event may take this instance out of the list.
            CInstance* next = i->next;
            if (i->pathState && !(i->flags & INSTANCE_SKIP_MASK)) {
                if (i->AdvancePath() && Event_InPass(i, stamp)) PerformInstanceEvent(i, i, EVENT_OTHER, 8);   // End of Path
                CPhysicsObject* p = i->physics;
                if (p && p->body && p->body->GetType() != b2_dynamicBody) p->SetPosition(i->x * scale, i->y * scale);
            }
            i = next;
        }
    }
    // Comes after path following, so a pause stops the simulation and its events but not the
    // paths.
    if (paused) return;
    // Releasing an instance destroys its body and so alters the list walked here; the release
    // therefore waits until the walk is over.
    std::vector<CInstance*> gone;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* i = InstanceOf(b);
        if (!i || !i->physics) continue;
        if (i->flags & INSTANCE_DESTROYED) gone.push_back(i);
        else {
            i->physics->previousX = b->GetPosition().x;
            i->physics->previousY = b->GetPosition().y;
        }
    }
    for (CInstance* i : gone) Physics_ReleaseInstance(i);
    // Number of steps this frame. Speed 60 at 30 frames gives 2 steps of 1/60 s; speed 90 at 60
    // frames gives 1.5, so one step of 1/90 s and one of half that. The total is 1/frameRate
    // either way.
    float n = float(updateSpeed) / float(frameRate);
    const float dt = 1.0f / float(updateSpeed);
    // By default the library clears forces after each step; here they must act through all steps
    // of the frame, so they are cleared once after the loop.
    world->SetAutoClearForces(false);
    while (n > 0) {
        const float step = n > 1 ? dt : n * dt;
        world->Step(step, iterations, iterations);
        StepParticles(step);
        n -= 1;
    }
    world->ClearForces();
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* i = InstanceOf(b);
        if (!i || !i->physics) continue;
        const float a = b->GetAngle();
        const float ox = i->physics->offsetX, oy = i->physics->offsetY;
        float rx = 0, ry = 0;
        // The stored offset is in pixels and turns with the body, so it is rotated by the current
        // angle and added after the position is divided by scale.
        if (ox != 0 || oy != 0) {
            rx = ox * std::cos(a) - oy * std::sin(a);
            ry = ox * std::sin(a) + oy * std::cos(a);
        }
        i->CatchUpImage();
        i->x = b->GetPosition().x / scale + rx;
        i->y = b->GetPosition().y / scale + ry;
        i->SetImageAngle(-a * 180.0f / kPhysicsPi);
        i->MarkMoved();
    }
    // Comes last, so that handlers see the instances at their new positions.
    DispatchContacts();
}

// ---- Joints -------------------------------------------------------------------------------------

PhysicsJoint* PhysicsJoint_Find(int id)
{
    auto it = g_Joints.find(id);
    return it == g_Joints.end() ? nullptr : it->second;
}

PhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint)
{
    // The registry is keyed by id, so finding a record by its library joint takes a walk through
    // all of them. Null means the joint is not registered.
    for (auto& [id, record] : g_Joints)
        if (record->joint == joint) return record;
    return nullptr;
}

// The kind must match the type of the definition, because the joint methods pick their casts by it
// alone.
PhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition, int kind)
{
    auto* record = new PhysicsJoint{this, world->CreateJoint(&definition), ++g_JointCounter, kind};
    g_Joints[record->id] = record;
    return record;
}

bool CPhysicsWorld::DeleteJoint(int id)
{
    PhysicsJoint* record = PhysicsJoint_Find(id);
    if (!record) return false;
    g_Joints.erase(id);
    // Uses the record's own world, so an id works even when called on another world. The library
    // does not report a joint destroyed directly, so the record is deleted here.
    record->world->world->DestroyJoint(record->joint);
    delete record;
    return true;
}

// Resolves a script value: -1 is self, -2 is other, 0 to 99999 is an object index that yields the
// first instance found in its list, and from 100000 on it is an instance id. Other negative values
// give null.
CInstance* Physics_FindInstance(int value, CInstance* self, CInstance* other)
{
    if (value == -1) return self;
    if (value == -2) return other;
    if (value < 100000) {
        CObject* o = value >= 0 ? Object_Find(value) : nullptr;
        if (!o) return nullptr;
        for (ObjectInstanceNode* n = o->allInstances.head; n; n = n->next)
            if (n->instance) return n->instance;
        return nullptr;
    }
    return Instance_FindById(value);
}

void PhysicsJoint::EnableMotor(bool flag)
{
    b2Body* a = joint->GetBodyA();
    b2Body* b = joint->GetBodyB();
    // Only these three kinds have a motor. Both bodies are woken, since a sleeping pair would not
    // be solved and the motor would do nothing.
    switch (kind) {
    case kJointRevolute: Wake(a); Wake(b); static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag); break;
    case kJointPrismatic: Wake(a); Wake(b); static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag); break;
    case kJointWheel: Wake(a); Wake(b); static_cast<b2WheelJoint*>(joint)->EnableMotor(flag); break;
    default: break;
    }
}

// Reads one property by its code. A code that is unknown or does not apply to this kind of joint
// gives 0; lengths and anchors are returned in pixels.
float PhysicsJoint::GetValue(int code) const
{
    const float s = world->scale;
    // The library stores impulses and multiplies by this to give forces and torques. It matches a
    // full step in Update; a speed of 0 yields zero forces instead of a division by zero.
    const float inv = world->updateSpeed > 0 ? float(world->updateSpeed) : 0;   // 1 / the step
    auto* rev = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* pri = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* whe = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    // A rope is a distance joint with a maximum length, so both kinds share the cast; the cases
    // below tell them apart by kind.
    auto* dis = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* wel = kind == kJointWeld ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* fri = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (code) {
    case 0: return joint->GetAnchorA().x / s;
    case 1: return joint->GetAnchorA().y / s;
    case 2: return joint->GetAnchorB().x / s;
    case 3: return joint->GetAnchorB().y / s;
    case 4: return joint->GetReactionForce(inv).x;
    case 5: return joint->GetReactionForce(inv).y;
    case 6: return joint->GetReactionTorque(inv);
    case 7: return rev ? rev->GetMotorSpeed() : pri ? pri->GetMotorSpeed() : whe ? whe->GetMotorSpeed() : 0;
    case 8: return rev ? rev->GetJointAngle() : wel ? wel->GetReferenceAngle() : 0;
    case 9: return rev ? rev->GetMotorTorque(inv) : whe ? whe->GetMotorTorque(inv) : 0;
    case 10: return rev ? rev->GetMaxMotorTorque() : whe ? whe->GetMaxMotorTorque() : 0;
    case 11: return pri ? pri->GetJointTranslation() / s : whe ? whe->GetJointTranslation() / s : 0;
    case 12: return pri ? pri->GetJointSpeed() : whe ? whe->GetJointLinearSpeed() : 0;
    case 13: return pri ? pri->GetMotorForce(inv) : 0;
    case 14: return pri ? pri->GetMaxMotorForce() : 0;
    case 15: return kind == kJointDistance ? dis->GetLength() / s : kind == kJointPulley ? pulleyLengthA / s : 0;
    case 16: return kind == kJointPulley ? pulleyLengthB / s : 0;
    // Damping ratio and frequency come from the record, since the library joint holds only the
    // stiffness and damping worked out from them.
    case 17: return kind == kJointDistance || whe || wel ? dampingRatio : 0;
    case 18: return kind == kJointDistance || whe || wel ? frequency : 0;
    case 19: return rev ? rev->GetLowerLimit() * 180.0f / kPhysicsPi : 0;
    case 20: return rev ? rev->GetUpperLimit() * 180.0f / kPhysicsPi : 0;
    case 21: return rev ? (rev->IsLimitEnabled() ? 1.0f : 0.0f) : 0;
    case 22: return kind == kJointRope ? dis->GetMaxLength() / s : 0;
    case 23: return fri ? fri->GetMaxTorque() : 0;
    case 24: return fri ? fri->GetMaxForce() : 0;
    default: return 0;
    }
}

namespace {
// The library takes springs as stiffness and damping; scripts give frequency and damping ratio.
void ApplySpring(PhysicsJoint& j)
{
    float stiffness = 0, damping = 0;
    b2Body* a = j.joint->GetBodyA();
    b2Body* b = j.joint->GetBodyB();
    // A weld resists rotation, so its spring follows from the bodies' inertia; the other two use
    // their masses.
    if (j.kind == kJointWeld) {
        b2AngularStiffness(stiffness, damping, j.frequency, j.dampingRatio, a, b);
        static_cast<b2WeldJoint*>(j.joint)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(j.joint)->SetDamping(damping);
        return;
    }
    // Uses the masses at this moment, so a later mass change has no effect until a value is set
    // again. For mass 2 against a static body, frequency 1 and ratio 0.5 give a stiffness of about
    // 79 and a damping of about 12.6.
    b2LinearStiffness(stiffness, damping, j.frequency, j.dampingRatio, a, b);
    if (j.kind == kJointDistance) {
        static_cast<b2DistanceJoint*>(j.joint)->SetStiffness(stiffness);
        static_cast<b2DistanceJoint*>(j.joint)->SetDamping(damping);
    } else if (j.kind == kJointWheel) {
        static_cast<b2WheelJoint*>(j.joint)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(j.joint)->SetDamping(damping);
    }
}

// NaN and infinity fail the first test, which v >= 0 alone would not do for positive infinity.
bool FiniteNonNegative(float v) { return std::isfinite(v) && v >= 0; }
} // namespace

// Writes one property by the code GetValue reads it with. Codes for measured values, and codes
// that do not fit the joint's kind, are ignored.
void PhysicsJoint::SetValue(int code, float value)
{
    auto* rev = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* pri = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* whe = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* fri = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    const bool spring = kind == kJointDistance || kind == kJointWheel || kind == kJointWeld;
    switch (code) {
    case 7:
        if (!rev && !pri && !whe) return;
        // Sleeping bodies are not solved, so without waking them the new speed would show no
        // effect.
        Wake(joint->GetBodyA());
        Wake(joint->GetBodyB());
        if (rev) rev->SetMotorSpeed(value);
        else if (pri) pri->SetMotorSpeed(value);
        else whe->SetMotorSpeed(value);
        return;
    case 10:
        if (rev) rev->SetMaxMotorTorque(value);
        else if (whe) whe->SetMaxMotorTorque(value);
        return;
    case 14: if (pri) pri->SetMaxMotorForce(value); return;
    case 15:
        // The value is handed to the library as it is, so callers must pass metres. Setting
        // minimum and maximum to it as well leaves the joint no range between them.
        if (kind == kJointDistance) {
            auto* d = static_cast<b2DistanceJoint*>(joint);
            d->SetLength(value);
            d->SetMinLength(value);
            d->SetMaxLength(value);
        }
        return;
    // Stiffness and damping are worked out together from both stored values, so changing either
    // one recomputes the pair.
    case 17: if (spring) { dampingRatio = value; ApplySpring(*this); } return;
    case 18: if (spring) { frequency = value; ApplySpring(*this); } return;
    // The library takes both limits at once and asserts that lower does not exceed upper. Going
    // from -10..10 to 20..30 therefore means setting the upper limit first.
    case 19: if (rev) rev->SetLimits(value * kPhysicsPi / 180.0f, rev->GetUpperLimit()); return;
    case 20: if (rev) rev->SetLimits(rev->GetLowerLimit(), value * kPhysicsPi / 180.0f); return;
    // The flag arrives as a float; anything above 0.5 enables the limit.
    case 21: if (rev) rev->EnableLimit(value > 0.5f); return;
    case 22:
        if (kind == kJointRope) {
            auto* d = static_cast<b2DistanceJoint*>(joint);
            d->SetMaxLength(value);
            d->SetLength(value);
        }
        return;
    case 23:
    case 24:
        if (!fri) return;
        // The library asserts on these; the glue checks instead and keeps the old value.
        Physics_Assert(FiniteNonNegative(value), L"b2IsValid(value) && value >= 0.0f");
        // The hook may return after reporting, so the value is rejected here as well.
        if (!FiniteNonNegative(value)) return;
        if (code == 23) fri->SetMaxTorque(value);
        else fri->SetMaxForce(value);
        return;
    default: return;
    }
}
