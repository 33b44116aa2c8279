// The instance record and the instance-id registry.
//
// A CInstance is one live instance of an object type: a garbage-collected script object (kind 1)
// with position, motion, image, alarms, path and timeline state and its variables. Invariants:
//   1. While it is in the game (a room's lists or the carry list) it is a root of every collection;
//      Instance_Release hands it back to the collector, which frees it.
//   2. Ids resolve through one hash of 512 buckets (id AND 511), appended at a bucket's tail and
//      searched from its head; an instance leaves the hash when it leaves the game.
//   3. Motion components and polar motion stay in step in single precision; a component, speed or
//      direction within 0.0001 of a whole number becomes that number.
//   4. Activation flips the deactivated flag at once and queues the instance once; the room's
//      lists follow at the end-of-step flush.
// Lifecycle: Instance_Create (id, type defaults, object lists) -> active <-> deactivated ->
// destroy started -> destroyed (skipped, still linked) -> removed by the room -> released.
#pragma once

#include "Files/Code/Code_InstanceIds.h"
#include "Files/Code/Code_Object.h"

#include <cstddef>
#include <cstdint>

class CObject;
class IBuffer;
struct CPhysicsObject;
struct CRoom;

// Instance flag bits.
enum : int32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATED = 0x4,
    INSTANCE_BBOX_DIRTY = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROY_STARTED = 0x80,
    INSTANCE_CLEANED_UP = 0x100,        // its room ran Clean Up on it as the room ended
    INSTANCE_PRECISE = 0x200,           // the mask sprite asks for per-pixel tests
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOP = 0x1000,
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_IN_SEQUENCE = 0x20000,
    INSTANCE_OBJECT_CHANGE_PENDING = 0x40000,
    INSTANCE_IN_DEACTIVATED_LIST = 0x80000,
    INSTANCE_PENDING_DESTROY = 0x100000,
    INSTANCE_MANAGED = 0x200000,
    INSTANCE_DESTROY_DEFERRED = 0x400000,
    INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000,
    INSTANCE_SKIP_MASK = 0x100003,      // walks skip destroyed, deactivated and pending-destroy
    INSTANCE_GONE_MASK = 0x100001,      // reads through an instance value refuse these
};

// Moves on whenever an instance may have gained a bit of INSTANCE_SKIP_MASK (flagged, or its flags
// taken from another instance or a record): an instance list seen free of them at one value is
// still free of them while the value holds and nothing flagged joins it. Never reset, only compared.
extern uint64_t g_InstanceSkipStamp;
inline void Instance_NoteSkip() { ++g_InstanceSkipStamp; }

// The image walks of the update so far, modulo 2^31 (Run_Update moves it on at each walk). Never
// reset, only compared: an instance's `imageStep` is the value its stored image state is as of.
extern uint32_t g_ImageSteps;
constexpr uint32_t kImageStepMask = 0x7FFFFFFFu;
constexpr uint32_t kImageExact = 0x80000000u;   // an `imageStep` whose stored state is the state
// `value` after `steps` additions of `speed`, each rounded to single precision as the walk's is.
float Instance_ImageAfterSteps(float value, float speed, uint32_t steps);

// Path and timeline state, made on first need.
struct InstancePathState {
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0, pathSpeed = 0, pathScale = 0, pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;       // where the path is placed (Run_Path)
    int32_t timelineIndex = -1;
    float timelinePosition = 0, timelineSpeed = 1.0f, timelinePrevious = 0;
};

// One entry of an instance's object chain: its object type and each ancestor.
struct ObjectChainEntry {
    ObjectChainEntry* next = nullptr;
    int32_t objectIndex = -1;
};

class CInstance;
class CSkeletonInstance;
struct OrientedBox;

// A node of one of the collision module's instance lists (moved, due for a collision check).
struct CollisionListLink {
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    bool linked = false;
};

// The with-link node embedded in every instance.
struct InstanceWithLink {
    InstanceWithLink* next = nullptr;
    InstanceWithLink* prev = nullptr;
    void* list = nullptr;
};

constexpr size_t kInstanceAlignment = 128;

class CInstance : public KKObjectBase {
public:
    CInstance(int32_t id, int32_t objectIndex);
    ~CInstance() override;

    bool Mark(uint32_t* bitmap, int bitCount) override;
    void ClearWeakRefs() override;
    void Free(bool keepMap) override;           // the collector's sweep: variables, then the instance
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    void SetPosition(float nx, float ny) { if (nx != x || ny != y) MoveTo(nx, ny); }
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    void SetDirection(float value);
    void SetSpeed(float value);
    void AddMotion(float direction, float length);
    void ComputeSpeedDirection();               // speed and direction from the components, snapped
    void ComputeHV();                           // the components from speed and direction, snapped
    void ApplyFrictionAndGravity() { if (friction != 0 || gravity != 0) ApplyForces(); }   // once a step, no physics world
    void MarkMoved();                           // bbox dirty, queued for the collision system
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    void UpdateUntransformedFlag();
    void SetMaskIndex(int32_t index);
    // A new sprite: image_index back to 0 when past its frames; the skeleton state is renewed, or
    // kept when the sprite does not exist.
    void SetSpriteIndex(int32_t index);
    // image_index; with skeleton state it keeps the same fraction of the animation when the
    // current animation's length changed since the last read.
    float GetImageIndex();
    int GetImageNumber() const { return sprite_index < 0 ? 0 : SpriteFrameCount(); }
    // The previous position and image index as the update's image walk leaves them. An instance
    // without a sprite in the room the update walks is stepped lazily (Run_Update.cpp): while its
    // `imageStep` lags g_ImageSteps, each walk since would have set the previous position to the
    // position and added the image speed to the index, and that is applied when the state is read
    // or written, or when the position, the image speed or the sprite changes (CatchUpImage first).
    // kImageExact: the stored state is the state, as for an instance the walks step themselves or
    // one outside the walked room. Only the update makes an instance lazy; whatever takes the state
    // whole (a copy, a load, a restore) leaves it exact through MotionSet_TakenWhole, which makes
    // the next walk a whole one.
    // Only an instance without a sprite is ever lazy: one with a sprite (drawn, and read on its
    // first line) is answered without reading `imageStep`.
    bool ImageLagging() const { return sprite_index < 0 && imageStep != g_ImageSteps && imageStep != kImageExact; }
    float XPrevious() const { return ImageLagging() ? x : m_xprevious; }
    float YPrevious() const { return ImageLagging() ? y : m_yprevious; }
    float ImageIndex() const
    {
        return ImageLagging() ? Instance_ImageAfterSteps(m_imageIndex, image_speed, (g_ImageSteps - imageStep) & kImageStepMask)
                              : m_imageIndex;
    }
    void CatchUpImage() { if (ImageLagging()) CatchUpImageSteps(); }
    // The state stays lazy (an instance in the walked room stays stepped lazily) or exact.
    void SetXPrevious(float value) { CatchUpImage(); m_xprevious = value; }
    void SetYPrevious(float value) { CatchUpImage(); m_yprevious = value; }
    void SetImageIndex(float value) { CatchUpImage(); m_imageIndex = value; }
    void SetImageSpeed(float value) { CatchUpImage(); image_speed = value; }
    // Out of the walked room's active list: caught up, then exact.
    void LeaveImageWalk() { CatchUpImage(); imageStep = kImageExact; }
    int GetAlarm(int n) const { return n >= 0 && n < 12 ? alarm[n] : -1; }
    void SetAlarm(int n, int value) { if (n >= 0 && n < 12) alarm[n] = value; }
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    InstancePathState* PathState();             // made on first use
    // Path following (Run_Path.cpp): start, one step (true when the end was reached with a
    // non-zero speed), and the path index alone (-1 ends the path).
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    bool AdvancePath() { return pathState && AdvanceOnPath(); }
    void SetPathIndex(int32_t path);
    // The instance save record of a game save (Run_InstanceSave.cpp).
    void SaveToBuffer(IBuffer* buffer);
    bool LoadFromBuffer(IBuffer* buffer, bool addToObjectLists);   // false: the record ran past the data
    // Activation: the flag changes at once; the room's lists follow at the flush.
    void Activate();                            // queued once when it resides in the deactivated list
    void Deactivate();                          // queued once when it resides in the active list
    void SetDeactivated(bool deactivated);      // the flag alone, nothing queued
    // An object change in two halves: ChangeObject takes on the new type's mask, depth (outside
    // layer mode), solid, visible and persistent flags, sprite and physics body at once and queues
    // the instance; it stays in the first old type's instance lists until FinishObjectChange (the
    // flush) moves it to the new type's lists and re-links it by depth.
    void ChangeObject(int32_t objectIndex);
    void FinishObjectChange();
    // Takes the source's state: sprite, image, mask, depth, position, motion, box, object, alarms,
    // variables (its own are dropped), flags, path and timeline, layer. Not its id, creation
    // stamp, physics body, sequence head or list links.
    void CopyFrom(const CInstance* source, bool addToObjectLists);

    // Collision tests against the instance's mask sprite (Run_Collision.cpp).
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionInstance(CInstance* other, bool refreshBoxes);
    OrientedBox GetOrientedBox() const;

    // What the frame passes read comes first, in one 128-byte block. The first cache line holds
    // all that the update of an instance that neither moves nor uses alarms past 1 reads: the
    // flags, the sprite, the path state, the position, motion and image state and alarms 0 and 1.
    // The second holds alarms 2-11, the creation stamp (read only for instances a pass may meet
    // that were made after it began) and the active-list link. Instances are placed so that the
    // block starts a 128-byte boundary; the base is already aligned to a cache line, so the type
    // asks for no alignment beyond its base's (code that reads base fields of any object through
    // an instance pointer stays valid).
    static void* operator new(size_t size);
    static void operator delete(void* p);
    alignas(64) int32_t flags = INSTANCE_VISIBLE;
    int32_t sprite_index = -1;
    InstancePathState* pathState = nullptr;
    // The position is written through SetPosition, or after CatchUpImage (see XPrevious).
    float x = 0, y = 0, m_xprevious = 0, m_yprevious = 0;   // previous position: XPrevious, SetXPrevious
    float hspeed = 0, vspeed = 0, friction = 0, gravity = 0;
    float m_imageIndex = 0, image_speed = 1;   // the index: ImageIndex, SetImageIndex; the speed: SetImageSpeed
    int32_t alarm[12];
    int64_t createCounter = 0;                  // event pass counter at creation (Run_Event)
    CInstance* next = nullptr;                  // room active list or deactivated list

    int32_t id = 0;
    uint32_t imageStep = kImageExact;           // see XPrevious
    CObject* object = nullptr;
    CObject* oldObject = nullptr;               // the type whose lists it stays in until a pending change is applied
    int32_t objectIndex = -1;
    ObjectChainEntry* objectChain = nullptr;
    float xstart = 0, ystart = 0;
    float direction = 0, speed = 0, gravity_direction = 270;
    float bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;   // inclusive edges
    float depth = 0;
    float image_xscale = 1, image_yscale = 1, image_angle = 0, image_alpha = 1;
    uint32_t image_blend = 0xFFFFFF;
    int32_t mask_index = -1, layer_id = -1;
    bool untransformed = true;
    float sortDepth = 0;                        // depth under which it was last linked
    float lastImageNumber = -1;                 // frames GetImageIndex last saw (-1 after a sprite change)
    int16_t mouseOver = 2;                      // hover: bits 0-1 now (1 over, 2 not), 2-3 changed
    int64_t destroyFrame = -1;                  // rollback frame of a deferred destroy
    bool outsideRoom = false;                   // Outside Room was raised for this excursion
    bool carried = false;                       // came from the previous room; no creation events
    CInstance* prev = nullptr;
    InstanceWithLink withLink;
    CPhysicsObject* physics = nullptr;
    KKObjectBase* sequenceInstance = nullptr;
    float sequencePos = 0, lastSequencePos = 0, sequenceDir = 1;   // head over the sprite's own sequence
    CSkeletonInstance* skeletonAnimation = nullptr;   // skeleton state of a skeleton sprite, made on first use
    CollisionListLink movedLink, collisionCheckLink;
    int32_t collisionTestNumber = -1;           // collision pass in which it last looked for partners

private:
    // The out-of-line halves of the per-step calls above, past their quick tests.
    void MoveTo(float nx, float ny);
    void CatchUpImageSteps();
    void ApplyForces();
    bool AdvanceOnPath();
    int SpriteFrameCount() const;
};

// Where an instance's hot block starts, from the instance's address.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kInstanceHotOffset = offsetof(CInstance, flags);
#pragma GCC diagnostic pop

// Asks early for the line `at` bytes into the instance's hot block (its first by default). The
// instance may be null or already freed (a stale entry a walk looks ahead at): only the address
// is formed, nothing is read.
inline void Instance_PrefetchHot(const CInstance* instance, size_t at = 0)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(instance) + kInstanceHotOffset + at));
}

int32_t Instance_GetId(const KKObjectBase* instance);   // the instance id; -1 for a non-instance
// The live instance with that id, or null: the core's id table (Code_InstanceIds.h).
inline CInstance* Instance_FindById(int32_t id) { return static_cast<CInstance*>(InstanceIds_Find(id)); }
// True when the instance's type, or one of that type's ancestors, has index `objectIndex`.
bool Object_InstanceIsOf(const CInstance* instance, int32_t objectIndex);

// Makes an instance with the next id (or `id` when non-negative) of object type `objectIndex`,
// registers it and, when a room is current, appends it to the room's active list.
CInstance* Instance_Create(int32_t objectIndex, float x, float y, int32_t id = -1);
// A new instance with the source's id and state (CopyFrom, joining its type's lists), a root of the
// collector and in the id table; in no room's list (a room copy links it).
CInstance* Instance_CreateCopy(const CInstance* source);
// An instance for code the runtime runs outside any instance: id 0, of the internal object type,
// at (0, 0), in no list and not in the id table. The collector frees it once nothing holds it.
CInstance* Instance_CreateScratch();
// Unregisters the instance and takes it off the current room's lists; it stays for the collector.
void Instance_Remove(CInstance* instance);
// Registry moves of the room code: enter in / drop from the id table only.
void Instance_Register(CInstance* instance);
void Instance_Unregister(CInstance* instance);
// The instance leaves the game: out of the id table, its type's lists and every pending list, and
// no longer a root of the collector, which frees it. The caller has unlinked it from its room.
void Instance_Release(CInstance* instance);
// Every instance still in the id table leaves the game (shutdown, once the rooms are gone: an
// instance of a persistent room or of no room would keep its id into the next game), and ids
// start again where a new process starts them.
void Instance_ReleaseAll();
// The last instance id given out; the next instance gets one more.
extern int32_t Instance_LastId;

