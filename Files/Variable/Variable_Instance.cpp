// Built-in instance variables: the fields and operations of an instance that scripts read and
// write as variables (x, image_index, alarm[n], phy_speed_x, ...).
//
// The table below is the registration order, and the order is the id: instance variables take ids
// 0 .. n - 1 before any global built-in. Each row names its getter and its setter (none: read-only;
// the registry then raises "unable to set built in variable %s\n"). Setters that call an instance
// operation leave every consequence (speeds recomputed, box marked, collision queue) to it.
//
// Getters and setters also receive a self that is not an instance (a struct, or none) when compiled
// code reads a built-in of such a self; they never touch instance fields then: getters give
// undefined (id gives -1, image_index 0) and setters change nothing.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Update.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"
#include "Platform/Timing.h"

#include <cmath>

using namespace VarShape;

namespace {

// ---- Plain fields -------------------------------------------------------------------------------

template <float CInstance::*F>
bool GetFloat(CInstance* self, int, RValue* result)
{
    // The test must come first, as self may be something without these fields. The float is
    // widened to double, so a field set to 0.1 reads back as about 0.100000001.
    return IsInstance(self) ? SetNumber(result, self->*F) : SetUndefined(result);
}

template <int32_t CInstance::*F>
bool GetInt(CInstance* self, int, RValue* result)
{
    return IsInstance(self) ? SetNumber(result, self->*F) : SetUndefined(result);
}

// A bare store that tells nobody about the change. It suits fields such as xstart, from which
// nothing else has to be recomputed at once; others need SetMotionFloat, SetThrough or a setter of
// their own.
template <float CInstance::*F>
bool SetFloat(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) self->*F = ToFloat(value);
    return true;
}

// A field that decides whether the instance can move (Run_MotionSet.h).
template <float CInstance::*F>
bool SetMotionFloat(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    // Must be declared before the store: its constructor runs while the field still has the old
    // value and its destructor after the new one is in place. It takes self, so the instance test
    // has to come even earlier.
    MotionSetWatch watch(self);
    self->*F = ToFloat(value);
    return true;
}

// A getter reading a float through an instance operation.
template <float (CInstance::*Op)() const>
bool GetThrough(CInstance* self, int, RValue* result)
{
    // Used where the value is not a field this table can read directly, as with xprevious and
    // yprevious.
    return IsInstance(self) ? SetNumber(result, (self->*Op)()) : SetUndefined(result);
}

// A setter handing the value as a float to an instance operation.
template <void (CInstance::*Op)(float)>
bool SetThrough(CInstance* self, int, RValue* value)
{
    // The value is narrowed to float before the operation sees it, and nothing is stored here. A
    // new field with side effects belongs in an operation like these, not in SetFloat.
    if (IsInstance(self)) (self->*Op)(ToFloat(value));
    return true;
}

template <int32_t Bit>
bool GetBit(CInstance* self, int, RValue* result)
{
    // Gives 1 or 0, never the bit's own value, so scripts can compare the result with true.
    return IsInstance(self) ? SetNumber(result, (self->flags & Bit) ? 1 : 0) : SetUndefined(result);
}

// Leaves the other flags alone. It does not test self, so callers must check IsInstance first, as
// the three setters that use it do.
void PutBit(CInstance* self, int32_t bit, bool on)
{
    if (on) self->flags |= bit;
    else self->flags &= ~bit;
}

// This setter and SetBitHalf below differ just in how a number becomes a flag. visible and
// persistent use this one and the timeline flags the other, so exchanging them in a row can change
// what a fractional value means to a script.
template <int32_t Bit>
bool SetBitNonzero(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) PutBit(self, Bit, ToFlagNonzero(value));
    return true;
}

template <int32_t Bit>
bool SetBitHalf(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) PutBit(self, Bit, ToFlagHalf(value));
    return true;
}

// ---- Position, identity, flags and ordering -----------------------------------------------------

bool SetX(CInstance* self, int, RValue* value)
{
    // SetPosition takes both coordinates, so the current y is passed back in. Storing x directly
    // would skip whatever the operation does about a move.
    if (IsInstance(self)) self->SetPosition(ToFloat(value), self->y);
    return true;
}

bool SetY(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) self->SetPosition(self->x, ToFloat(value));
    return true;
}

bool GetId(CInstance* self, int, RValue* result)
{
    // Anything that is not an instance gets the plain number -1 and not a reference.
    if (!IsInstance(self)) return SetNumber(result, -1);
    // The id sits in the low 32 bits under a fixed pattern in the high bits: id 100001 (0x186A1)
    // becomes 0x7FF80000000186A1. This needs an id that is not negative, because widening a
    // negative one would set all the high bits and bury the pattern.
    result->i64 = int64_t(self->id) | int64_t(0x7FF8000000000000);
    result->kind = RVK_REF;
    return true;
}

bool GetAlarm(CInstance* self, int index, RValue* result)
{
    // The limit of 12 must be the same here and in SetAlarm, or a read and a write with the same
    // index could reach different alarms.
    return IsInstance(self) ? SetNumber(result, self->GetAlarm(Element(index, 12))) : SetUndefined(result);
}

bool SetAlarm(CInstance* self, int index, RValue* value)
{
    // The count is cut towards zero and not rounded, so 29.9 sets 29 and 0.9 sets 0.
    if (IsInstance(self)) self->SetAlarm(Element(index, 12), Real_TruncToInt32(Num(value)));
    return true;
}

bool SetSolid(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    if (ToFlagNonzero(value)) {
        // Both flags are set before the collision code is told, so it finds the instance already
        // solid and its box marked for recomputing.
        self->flags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        Collision_MarkMoved(self);
    } else {
        // Cleared before the call below, so Collision_SolidCleared sees the instance as no longer
        // solid. The bounding box is not marked, since losing solidity does not change its shape.
        self->flags &= ~INSTANCE_SOLID;
        Collision_SolidCleared(self);   // stays in the tree while its object is tracked
    }
    return true;
}

bool SetDepth(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    const float depth = ToFloat(value);
    // Writing the same depth again queues nothing, which matters for scripts that assign it every
    // step. The comparison is made after narrowing to float: 0.1 as a double would differ from the
    // stored 0.1 and queue a change each time.
    if (depth == self->depth) return true;
    self->depth = depth;
    // The new depth is visible to reads at once, while the reordering that follows from it is
    // handed to a queue.
    Instance_QueueDepthChange(self);
    return true;
}

template <float CInstance::*Edge>
bool GetBBox(CInstance* self, int, RValue* result)
{
    if (!IsInstance(self)) return SetUndefined(result);
    // The box is computed on demand: changes to the instance set the dirty flag, and without this
    // call a read after such a change would return the old edge.
    if (self->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(self, false);
    // The edge is cut to a whole number towards zero, so 31.9 reads as 31 and -0.5 as 0.
    return SetNumber(result, int32_t(self->*Edge));
}

// ---- Sprite and image ---------------------------------------------------------------------------

bool SetSpriteIndex(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) self->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}

// The image index of anything that is not an instance is 0.
bool GetImageIndex(CInstance* self, int, RValue* result)
{
    return SetNumber(result, IsInstance(self) ? self->GetImageIndex() : 0.0);
}

bool GetImageSingle(CInstance* self, int, RValue* result)
{
    if (!IsInstance(self)) return SetUndefined(result);
    // While the image is animating the answer is -1; with a speed of 0 it is the current image
    // index. This mirrors SetImageSingle, where a negative value starts the animation.
    return SetNumber(result, self->image_speed != 0 ? -1.0 : double(self->ImageIndex()));
}

bool SetImageSingle(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    const double v = Num(value);
    // One number carries two meanings. Writing -1 sets the speed to 1 and leaves the image index
    // alone; writing 3 selects image 3 and sets the speed to 0, so a later read takes the index
    // branch of GetImageSingle.
    if (v < 0) {
        self->SetImageSpeed(1.0f);
    } else {
        self->SetImageIndex(float(v));
        self->SetImageSpeed(0);
    }
    return true;
}

bool GetImageNumber(CInstance* self, int, RValue* result)
{
    return IsInstance(self) ? SetNumber(result, self->GetImageNumber()) : SetUndefined(result);
}

// A sprite measure times a scale: 0 when the instance's sprite does not exist.
template <int32_t CSprite::*Measure, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* self, int, RValue* result)
{
    if (!IsInstance(self)) return SetUndefined(result);
    const CSprite* sprite = Sprite_GetByIndex(self->sprite_index);
    // The sign of the scale is kept: a sprite 32 wide with an image_xscale of -2 gives -64. The
    // product is formed in double, so fractional scales are not rounded to whole pixels.
    return SetNumber(result, sprite ? double(sprite->*Measure) * double(self->*Scale) : 0.0);
}

bool SetImageAlpha(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    self->image_alpha = ToFloat(value);
    // Has to follow the store, because the flag must be brought up to date with the new alpha.
    // SetImageBlend below does the same for the colour.
    self->UpdateUntransformedFlag();
    return true;
}

bool GetImageBlend(CInstance* self, int, RValue* result)
{
    return IsInstance(self) ? SetNumber(result, self->image_blend) : SetUndefined(result);
}

bool SetImageBlend(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    self->image_blend = KKGU32(value, 0);
    self->UpdateUntransformedFlag();
    return true;
}

bool SetMaskIndex(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) self->SetMaskIndex(ToIntFloatFirst(value));
    return true;
}

// ---- Path and timeline state --------------------------------------------------------------------

// A state field, or the fallback while the instance has no state block.
template <auto Field, int Fallback>
bool GetPathField(CInstance* self, int, RValue* result)
{
    if (!IsInstance(self)) return SetUndefined(result);
    // Reads pathState directly, so merely looking at a path variable does not need a state block.
    // The fallback comes from the row: -1 for path_index and the timeline values, 0 for the
    // remaining path values.
    return SetNumber(result, self->pathState ? double(self->pathState->*Field) : double(Fallback));
}

template <float InstancePathState::*F>
bool SetPathFloat(CInstance* self, int, RValue* value)
{
    // The result of PathState() is used without a test, so it must supply a block even where the
    // pathState pointer is still null. Reading the field through pathState here would crash for an
    // instance that has none.
    if (IsInstance(self)) self->PathState()->*F = ToFloat(value);
    return true;
}

template <int32_t InstancePathState::*F>
bool SetPathIntFloatFirst(CInstance* self, int, RValue* value)
{
    // Same access as SetPathFloat, for the whole-number fields; path_endaction and timeline_index
    // use it.
    if (IsInstance(self)) self->PathState()->*F = ToIntFloatFirst(value);
    return true;
}

// ---- Event payload ------------------------------------------------------------------------------

bool GetAsyncLoad(CInstance*, int, RValue* result) { return SetNumber(result, g_AsyncLoadIndex); }
bool GetEventData(CInstance*, int, RValue* result) { return SetNumber(result, EventData_Map); }

// ---- Physics ------------------------------------------------------------------------------------
//
// Body values are in world units and radians; scripts see pixels and degrees. scale = world units
// per pixel of the room's physics world; game speed = the clock's rate on delta time, else the
// room speed.

constexpr double kRadToDeg = 180.0 / 3.1415927;

// Returns null unless the instance has both a physics object and a body inside it. The row
// expressions further down use p.body with no test of their own, so they must be reached through
// this function.
CPhysicsObject* PhysicsOf(CInstance* self) { return IsInstance(self) && self->physics && self->physics->body ? self->physics : nullptr; }

double GameSpeed()
{
    // Follows the same choice as the room_speed variable, so speeds per step agree with the rate a
    // script reads there.
    if (Game_UseDeltaTime) return g_GameClock.GetFPS();
    return Run_CurrentRoom ? double(Run_CurrentRoom->speed) : 0.0;
}

// Getters: undefined without a physics object; Scaled ones also without a room physics world.
using BodyRead = double (*)(const CPhysicsObject& p);
using ScaledRead = double (*)(const CPhysicsObject& p, double scale);

// Read is a template argument, which lets a row supply a small lambda and still end up as a plain
// getter function. The lambda must not capture anything, or it would not convert to the function
// pointer type.
template <BodyRead Read>
bool GetBody(CInstance* self, int, RValue* result)
{
    const CPhysicsObject* p = PhysicsOf(self);
    return p ? SetNumber(result, Read(*p)) : SetUndefined(result);
}

template <ScaledRead Read>
bool GetScaled(CInstance* self, int, RValue* result)
{
    const CPhysicsObject* p = PhysicsOf(self);
    const CPhysicsWorld* world = Physics_RoomWorld(Run_CurrentRoom);
    if (!p || !world) return SetUndefined(result);
    // Reads divide by the scale and writes multiply by it. With a scale of 0.1, a body at 5 world
    // units reads as pixel 50, and writing 50 puts it back at 5.
    return SetNumber(result, Read(*p, world->scale));
}

// Setter preconditions. World setters first need a room (none: nothing done, success) with a
// physics world; every setter needs the instance's physics object.
CPhysicsObject* PhysicsForWrite(CInstance* self)
{
    CPhysicsObject* p = PhysicsOf(self);
    // The message reads self->objectIndex, so self must be an instance. SetBody and SetWorld both
    // return early for anything else before they get here.
    if (!p)
        RaiseRuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                          Object_Name(self->objectIndex));
    return p;
}

// 1: go on (world and object found); 0: stop with success; -1: stop with failure.
int WorldForWrite(CInstance* self, CPhysicsObject** p, CPhysicsWorld** world)
{
    // The order of the tests decides what a script is told: no room is passed over silently, a
    // room without physics raises the room message, and the object is examined last. An object
    // without physics in such a room therefore gets the room message.
    if (!Run_CurrentRoom) return 0;
    *world = Physics_RoomWorld(Run_CurrentRoom);
    if (!*world) {
        RaiseRuntimeError("Can not set any physics properties as physics has not been in this room.");
        return -1;
    }
    *p = PhysicsForWrite(self);
    // The two output pointers may be used just when 1 is returned; on the other results one or
    // both are left null.
    return *p ? 1 : -1;
}

using BodyWrite = void (*)(CPhysicsObject& p, double value);
using WorldWrite = void (*)(CPhysicsObject& p, double value, double scale);

template <BodyWrite Write>
bool SetBody(CInstance* self, int, RValue* value)
{
    // A self that is not an instance counts as success, while an instance without physics fails
    // with an error.
    if (!IsInstance(self)) return true;
    CPhysicsObject* p = PhysicsForWrite(self);
    // No room or world is asked for, so rows built on SetBody are limited to properties that need
    // no pixel scale.
    if (!p) return false;
    Write(*p, Num(value));
    return true;
}

template <WorldWrite Write>
bool SetWorld(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    CPhysicsObject* p = nullptr;
    CPhysicsWorld* world = nullptr;
    const int go = WorldForWrite(self, &p, &world);
    // Turns the three-way answer into the setter's result: 0 becomes true, so the script goes on,
    // and -1 becomes false after the error has been raised.
    if (go <= 0) return go == 0;
    Write(*p, Num(value), world->scale);
    return true;
}

// Converts world units per second into pixels per step. A velocity of 6 with a scale of 0.1 at 60
// steps per second gives 6 / 0.1 / 60 = 1. The phy_speed_x setter runs it backwards: 1 * 0.1 * 60
// = 6.
double SpeedX(const CPhysicsObject& p, double scale) { return p.body->GetLinearVelocity().x / scale / GameSpeed(); }
double SpeedY(const CPhysicsObject& p, double scale) { return p.body->GetLinearVelocity().y / scale / GameSpeed(); }

// Contact point queries: a negative index raises; no such point leaves the result unset.
using ContactQuery = bool (CPhysicsWorld::*)(const CInstance*, int, float*, float*) const;

template <ContactQuery Query, bool UseX>
bool GetContact(CInstance* self, int index, RValue* result, const char* name)
{
    const CPhysicsObject* p = PhysicsOf(self);
    const CPhysicsWorld* world = Physics_RoomWorld(Run_CurrentRoom);
    if (!p || !world) return SetUndefined(result);
    // Tested after the physics lookup, so an instance without physics reads undefined even with a
    // negative index and no error is raised.
    if (index < 0) {
        RaiseRuntimeError("Invalid index passed to %s %d", name, index);
        return false;
    }
    float x = 0, y = 0;
    // The query fills in both coordinates and UseX picks one, so reading x and y of the same point
    // runs it twice. A point that is not found still counts as success.
    if (!(world->*Query)(self, index, &x, &y)) return true;
    return SetNumber(result, UseX ? x : y);     // points come back in pixels, normals as unit vectors
}

// The text is used in the error message for a negative index, so it should match the name in the
// table row.
bool GetCollisionX(CInstance* s, int i, RValue* r) { return GetContact<&CPhysicsWorld::GetCollisionPoint, true>(s, i, r, "phy_collision_x"); }
bool GetCollisionY(CInstance* s, int i, RValue* r) { return GetContact<&CPhysicsWorld::GetCollisionPoint, false>(s, i, r, "phy_collision_y"); }
bool GetNormalX(CInstance* s, int i, RValue* r) { return GetContact<&CPhysicsWorld::GetCollisionNormal, true>(s, i, r, "phy_col_normal_x"); }
bool GetNormalY(CInstance* s, int i, RValue* r) { return GetContact<&CPhysicsWorld::GetCollisionNormal, false>(s, i, r, "phy_col_normal_y"); }

bool GetCollisionPoints(CInstance* self, int, RValue* result)
{
    if (!PhysicsOf(self)) return SetUndefined(result);
    const CPhysicsWorld* world = Physics_RoomWorld(Run_CurrentRoom);
    // An instance with physics in a room without a physics world has 0 points, whereas one without
    // physics got undefined above.
    return SetNumber(result, world ? world->GetCollisionPointCount(self) : 0);
}

// ---- Display and sequences ----------------------------------------------------------------------

bool GetDisplayAA(CInstance*, int, RValue* result) { return SetNumber(result, GR_D3D_GetMsaaSupported()); }
bool GetDeltaTime(CInstance*, int, RValue* result) { return SetNumber(result, double(Run_DeltaTime)); }
bool GetWebGL(CInstance*, int, RValue* result) { return SetNumber(result, 1); }

bool GetLayer(CInstance* self, int, RValue* result)
{
    if (!IsInstance(self)) return SetUndefined(result);
    // The flag decides, not layer_id: SetLayer stores the requested number even when no such layer
    // exists, so the field alone does not prove that the instance is on a layer.
    if (!(self->flags & INSTANCE_ON_LAYER)) return SetNumber(result, -1);
    // The id is looked up again and not returned from the field, so a layer that can no longer be
    // found reads as -1.
    const CLayer* layer = Run_CurrentRoom ? Layer_FindById(Run_CurrentRoom, self->layer_id) : nullptr;
    return SetNumber(result, layer ? layer->id : -1);
}

bool SetLayer(CInstance* self, int, RValue* value)
{
    if (!IsInstance(self)) return true;
    // The instance is taken off its old layer while layer_id still names that layer; the new
    // number is stored afterwards.
    Layer_RemoveInstance(Run_CurrentRoom, self);
    // Stored whether or not the layer exists. If the lookup below finds nothing, the instance is
    // added to no layer and the assignment still succeeds.
    self->layer_id = Real_TruncToInt32(Num(value));
    if (Run_CurrentRoom)
        if (CLayer* layer = Layer_FindById(Run_CurrentRoom, self->layer_id)) Layer_AddInstance(Run_CurrentRoom, layer, self);
    return true;
}

bool GetSequenceInstance(CInstance* self, int, RValue* result)
{
    // Without a sequence the script gets undefined and never an object value holding a null
    // pointer.
    if (!IsInstance(self) || !self->sequenceInstance) return SetUndefined(result);
    result->obj = self->sequenceInstance;
    result->kind = RVK_OBJECT;
    return true;
}

bool SetDrawnBySequence(CInstance* self, int, RValue* value)
{
    if (IsInstance(self)) PutBit(self, INSTANCE_DRAWN_BY_SEQUENCE, KKGB(value, 0));
    return true;
}

// These four macros wrap a row's expression in a lambda. The names p, v and scale are visible
// inside it and must be used as spelled here. A comma in the expression has to sit inside
// parentheses, or the preprocessor takes it for a second macro argument.
#define BODY(expr) [](const CPhysicsObject& p) -> double { return (expr); }
#define SCALED(expr) [](const CPhysicsObject& p, double scale) -> double { return (expr); }
#define BODY_SET(stmt) [](CPhysicsObject& p, double v) { stmt; }
#define WORLD_SET(stmt) [](CPhysicsObject& p, double v, double scale) { stmt; }

// Some physics rows need care. Reads of phy_rotation and phy_angular_velocity convert to degrees,
// but writes pass v on unconverted, so SetRotation and the object's SetAngularVelocity must expect
// script units. Setters for one axis pass the body's present value for the other, or it would be
// lost. The on/off properties test v > 0.5, so exactly 0.5 means off. phy_speed is the length of
// the two speeds: 3 and 4 give 5.
const BuiltinVariableRow kInstanceRows[] = {
    // Position and motion
    {"x", GetFloat<&CInstance::x>, SetX},
    {"y", GetFloat<&CInstance::y>, SetY},
    {"xprevious", GetThrough<&CInstance::XPrevious>, SetThrough<&CInstance::SetXPrevious>},
    {"yprevious", GetThrough<&CInstance::YPrevious>, SetThrough<&CInstance::SetYPrevious>},
    {"xstart", GetFloat<&CInstance::xstart>, SetFloat<&CInstance::xstart>},
    {"ystart", GetFloat<&CInstance::ystart>, SetFloat<&CInstance::ystart>},
    {"hspeed", GetFloat<&CInstance::hspeed>, SetThrough<&CInstance::SetHSpeed>},
    {"vspeed", GetFloat<&CInstance::vspeed>, SetThrough<&CInstance::SetVSpeed>},
    {"direction", GetFloat<&CInstance::direction>, SetThrough<&CInstance::SetDirection>},
    {"speed", GetFloat<&CInstance::speed>, SetThrough<&CInstance::SetSpeed>},
    {"friction", GetFloat<&CInstance::friction>, SetMotionFloat<&CInstance::friction>},
    {"gravity", GetFloat<&CInstance::gravity>, SetMotionFloat<&CInstance::gravity>},
    {"gravity_direction", GetFloat<&CInstance::gravity_direction>, SetFloat<&CInstance::gravity_direction>},
    // Identity, flags and ordering
    {"in_collision_tree", GetBit<INSTANCE_IN_COLLISION_TREE>, nullptr},
    {"object_index", GetInt<&CInstance::objectIndex>, nullptr},
    {"id", GetId, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetBit<INSTANCE_SOLID>, SetSolid},
    {"visible", GetBit<INSTANCE_VISIBLE>, SetBitNonzero<INSTANCE_VISIBLE>},
    {"managed", GetBit<INSTANCE_MANAGED>, nullptr},
    {"persistent", GetBit<INSTANCE_PERSISTENT>, SetBitNonzero<INSTANCE_PERSISTENT>},
    {"depth", GetFloat<&CInstance::depth>, SetDepth},
    {"bbox_left", GetBBox<&CInstance::bbox_left>, nullptr},
    {"bbox_right", GetBBox<&CInstance::bbox_right>, nullptr},
    {"bbox_top", GetBBox<&CInstance::bbox_top>, nullptr},
    {"bbox_bottom", GetBBox<&CInstance::bbox_bottom>, nullptr},
    // Sprite and image
    {"sprite_index", GetInt<&CInstance::sprite_index>, SetSpriteIndex},
    {"image_index", GetImageIndex, SetThrough<&CInstance::SetImageIndex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<&CSprite::width, &CInstance::image_xscale>, nullptr},
    {"sprite_height", GetSpriteMeasure<&CSprite::height, &CInstance::image_yscale>, nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&CSprite::xOrigin, &CInstance::image_xscale>, nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&CSprite::yOrigin, &CInstance::image_yscale>, nullptr},
    {"image_xscale", GetFloat<&CInstance::image_xscale>, SetThrough<&CInstance::SetImageXScale>},
    {"image_yscale", GetFloat<&CInstance::image_yscale>, SetThrough<&CInstance::SetImageYScale>},
    {"image_angle", GetFloat<&CInstance::image_angle>, SetThrough<&CInstance::SetImageAngle>},
    {"image_alpha", GetFloat<&CInstance::image_alpha>, SetImageAlpha},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetFloat<&CInstance::image_speed>, SetThrough<&CInstance::SetImageSpeed>},
    {"mask_index", GetInt<&CInstance::mask_index>, SetMaskIndex},
    // Path and timeline
    {"path_index", GetPathField<&InstancePathState::pathIndex, -1>, nullptr},
    {"path_position", GetPathField<&InstancePathState::pathPosition, 0>, SetThrough<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetPathField<&InstancePathState::pathPositionPrevious, 0>,
     SetThrough<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetPathField<&InstancePathState::pathSpeed, 0>, SetPathFloat<&InstancePathState::pathSpeed>},
    {"path_scale", GetPathField<&InstancePathState::pathScale, 0>, SetPathFloat<&InstancePathState::pathScale>},
    {"path_orientation", GetPathField<&InstancePathState::pathOrientation, 0>, SetPathFloat<&InstancePathState::pathOrientation>},
    {"path_endaction", GetPathField<&InstancePathState::pathEndAction, 0>, SetPathIntFloatFirst<&InstancePathState::pathEndAction>},
    {"timeline_index", GetPathField<&InstancePathState::timelineIndex, -1>, SetPathIntFloatFirst<&InstancePathState::timelineIndex>},
    {"timeline_position", GetPathField<&InstancePathState::timelinePosition, -1>, SetPathFloat<&InstancePathState::timelinePosition>},
    {"timeline_speed", GetPathField<&InstancePathState::timelineSpeed, -1>, SetPathFloat<&InstancePathState::timelineSpeed>},
    {"timeline_running", GetBit<INSTANCE_TIMELINE_RUNNING>, SetBitHalf<INSTANCE_TIMELINE_RUNNING>},
    {"timeline_loop", GetBit<INSTANCE_TIMELINE_LOOP>, SetBitHalf<INSTANCE_TIMELINE_LOOP>},
    // Event payload
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    // Physics
    {"phy_rotation", GetBody<BODY(p.body->GetAngle() * kRadToDeg)>, SetBody<BODY_SET(p.SetRotation(float(v)))>},
    {"phy_position_x", GetScaled<SCALED(p.body->GetPosition().x / scale)>,
     SetWorld<WORLD_SET(p.SetPosition(float(v * scale), p.body->GetPosition().y))>},
    {"phy_position_y", GetScaled<SCALED(p.body->GetPosition().y / scale)>,
     SetWorld<WORLD_SET(p.SetPosition(p.body->GetPosition().x, float(v * scale)))>},
    {"phy_angular_velocity", GetBody<BODY(p.body->GetAngularVelocity() * kRadToDeg)>, SetBody<BODY_SET(p.SetAngularVelocity(float(v)))>},
    {"phy_linear_velocity_x", GetScaled<SCALED(p.body->GetLinearVelocity().x / scale)>,
     SetWorld<WORLD_SET(p.SetLinearVelocity(float(v * scale), p.body->GetLinearVelocity().y))>},
    {"phy_linear_velocity_y", GetScaled<SCALED(p.body->GetLinearVelocity().y / scale)>,
     SetWorld<WORLD_SET(p.SetLinearVelocity(p.body->GetLinearVelocity().x, float(v * scale)))>},
    {"phy_speed_x", GetScaled<SpeedX>,
     SetWorld<WORLD_SET(p.SetLinearVelocity(float(v * scale * GameSpeed()), p.body->GetLinearVelocity().y))>},
    {"phy_speed_y", GetScaled<SpeedY>,
     SetWorld<WORLD_SET(p.SetLinearVelocity(p.body->GetLinearVelocity().x, float(v * scale * GameSpeed())))>},
    {"phy_angular_damping", GetBody<BODY(p.body->GetAngularDamping())>, SetBody<BODY_SET(p.body->SetAngularDamping(float(v)))>},
    {"phy_linear_damping", GetBody<BODY(p.body->GetLinearDamping())>, SetBody<BODY_SET(p.body->SetLinearDamping(float(v)))>},
    {"phy_bullet", GetBody<BODY(p.body->IsBullet() ? 1 : 0)>, SetBody<BODY_SET(p.body->SetBullet(v > 0.5))>},
    {"phy_fixed_rotation", GetBody<BODY(p.body->IsFixedRotation() ? 1 : 0)>, SetBody<BODY_SET(p.body->SetFixedRotation(v > 0.5))>},
    {"phy_active", GetBody<BODY(p.body->IsEnabled() ? 1 : 0)>, SetBody<BODY_SET(p.body->SetEnabled(v > 0.5))>},
    {"phy_mass", GetBody<BODY(p.body->GetMass())>, nullptr},
    {"phy_inertia", GetBody<BODY(p.body->GetInertia())>, nullptr},
    {"phy_com_x", GetScaled<SCALED(p.body->GetWorldCenter().x / scale)>, nullptr},
    {"phy_com_y", GetScaled<SCALED(p.body->GetWorldCenter().y / scale)>, nullptr},
    {"phy_speed", GetScaled<SCALED(std::sqrt(SpeedX(p, scale) * SpeedX(p, scale) + SpeedY(p, scale) * SpeedY(p, scale)))>, nullptr},
    {"phy_dynamic", GetBody<BODY(p.body->GetType() == b2_dynamicBody ? 1 : 0)>, nullptr},
    {"phy_kinematic", GetBody<BODY(p.body->GetType() == b2_kinematicBody ? 1 : 0)>, nullptr},
    {"phy_sleeping", GetBody<BODY(p.body->IsAwake() ? 0 : 1)>, nullptr},
    {"phy_position_xprevious", GetScaled<SCALED(p.previousX / scale)>, nullptr},
    {"phy_position_yprevious", GetScaled<SCALED(p.previousY / scale)>, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
    {"phy_collision_x", GetCollisionX, nullptr},
    {"phy_collision_y", GetCollisionY, nullptr},
    {"phy_col_normal_x", GetNormalX, nullptr},
    {"phy_col_normal_y", GetNormalY, nullptr},
    // Display and sequences
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebGL, nullptr},
    {"layer", GetLayer, SetLayer},
    {"in_sequence", GetBit<INSTANCE_IN_SEQUENCE>, nullptr},
    {"sequence_instance", GetSequenceInstance, nullptr},
    {"drawn_by_sequence", GetBit<INSTANCE_DRAWN_BY_SEQUENCE>, SetDrawnBySequence},
};

} // namespace

// Must run before Variable_BuiltIn_RegisterGlobal, whose first step marks the end of the instance
// variables.
void Variable_BuiltIn_RegisterInstance() { Variable_RegisterRows(kInstanceRows, std::size(kInstanceRows)); }
