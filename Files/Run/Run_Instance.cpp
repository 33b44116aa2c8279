/*
 * Carries an instance through its life: creation and filing, motion, sprite and image state,
 * activation, change of type, copying and removal. A live instance is known in several places at
 * once (id table, room, type lists, collision, collector), and Instance_Remove and
 * Instance_Release undo that filing. Changes to position, shape or motion end in MarkMoved, which
 * leaves the bounding box to be recomputed later. Moves between lists are queued as pending while
 * the flags change at once. Image steps may be counted globally and added to an instance when its
 * state is next needed.
 */
#include "Files/Run/Run_Instance.h"

#include <cstddef>
#include <new>
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_VarMap.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Run/Run_PendingLists.h"
#include "Files/Run/Run_Update.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Run/SkeletonAnimation_Instances.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sprite/Sprite_Class.h"

#include <cmath>
#include <unordered_set>
#include <vector>

// The highest id given out so far. Instance_Create adds one before use, so the first automatic id
// is 100001.
int32_t Instance_LastId = 100000;

namespace {
// Degrees to radians in single precision.
float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

// A value within 0.0001 of a whole number becomes that number.
float Snapped(float v)
{
    // Clears the specks that single-precision sine and cosine leave, so that later tests against 0
    // work. A NaN fails the comparison and comes back unchanged.
    const float r = std::round(v);
    return std::fabs(v - r) < 0.0001f ? r : v;
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(alignof(CInstance) == alignof(KKObjectBase), "an instance asks for no alignment beyond its base's");
static_assert(offsetof(CInstance, flags) % 64 == 0, "the hot block of an instance starts a cache line");
static_assert(offsetof(CInstance, next) + sizeof(CInstance*) - offsetof(CInstance, flags) <= 128,
              "the hot block of an instance spans two cache lines");
static_assert(offsetof(CInstance, alarm) + 2 * sizeof(int32_t) - offsetof(CInstance, flags) == 64,
              "the update of an instance that neither moves nor uses alarms past 1 reads one cache line");
static_assert(offsetof(CInstance, imageStep) + sizeof(uint32_t) - offsetof(CInstance, flags) <= 128,
              "the lazy image state is read from the hot block");
namespace {
// The hot block fills one 128-byte aligned pair of cache lines: the line a pass reads and the
// one the processor fetches along with it are both of the block, so a walk over many instances
// keeps half as many lines. The allocation starts this much before the instance.
constexpr size_t kHotLead = (kInstanceAlignment - kInstanceHotOffset % kInstanceAlignment) % kInstanceAlignment;
// With an alignment of 128 and a hot block 192 bytes into the instance, the lead would be (128 -
// 64) % 128 = 64, which puts the block at byte 256 of the allocation. The outer remainder turns a
// full 128 into 0 when the block is already aligned.
static_assert(kHotLead % alignof(CInstance) == 0, "the instance keeps its own alignment");
} // namespace
#pragma GCC diagnostic pop

uint64_t g_InstanceSkipStamp = 0;
// The shared count of image steps. An instance's imageStep records the count it has caught up to,
// and the difference is what it still owes.
uint32_t g_ImageSteps = 0;

// Gives the float that adding speed to value steps times would give, rounding included, and avoids
// the loop where one multiplication is known to give the same result.
float Instance_ImageAfterSteps(float value, float speed, uint32_t steps)
{
    if (steps == 0) return value;
    // Adding nothing changes nothing after the first addition (which turns -0 into +0).
    if (speed == 0) return value + speed;
    // Where the index and the speed are whole multiples of 2^-k and every partial sum stays
    // within 24 bits of such multiples, each addition is exact and the sum is the same.
    for (int k = 0; k <= 8; ++k) {
        // Value 3 and speed 0.25 first fit at k = 2 as 12 and 1; ten steps reach 22, far below
        // 2^24, so the answer is 5.5 at once. A speed of 0.1 is no multiple of 1/256 and ends in
        // the loop.
        const double scale = double(1 << k), v = double(value) * scale, s = double(speed) * scale;
        if (v != std::trunc(v) || s != std::trunc(s)) continue;
        // A larger k only doubles these figures, so no later k could pass either.
        if (std::fabs(v) + double(steps) * std::fabs(s) >= 16777216.0) break;
        return float(double(value) + double(steps) * double(speed));
    }
    // Here each addition may round, and one multiplication could give a different last digit, so
    // the additions are repeated one by one.
    for (uint32_t n = 0; n < steps; ++n) value += speed;
    return value;
}

// Brings a lazily stepped instance up to date. The unsigned difference under the mask stays right
// when the counter wraps, provided fewer steps are owed than the mask can hold. The previous
// position becomes the present one, so this must run before x or y is changed.
void CInstance::CatchUpImageSteps()
{
    m_imageIndex = Instance_ImageAfterSteps(m_imageIndex, image_speed, (g_ImageSteps - imageStep) & kImageStepMask);
    m_xprevious = x;
    m_yprevious = y;
    imageStep = g_ImageSteps;
}

// The pointer returned lies kHotLead bytes inside the allocation. operator delete steps back by
// the same amount and passes the same alignment; the two must be changed together.
void* CInstance::operator new(size_t size)
{
    return static_cast<char*>(::operator new(size + kHotLead, std::align_val_t(kInstanceAlignment))) + kHotLead;
}
void CInstance::operator delete(void* p)
{
    if (p) ::operator delete(static_cast<char*>(p) - kHotLead, std::align_val_t(kInstanceAlignment));
}

// Files the instance nowhere: the id table, room, type lists and collision are up to the creating
// function. An alarm of -1 is off.
CInstance::CInstance(int32_t newId, int32_t newObjectIndex) : KKObjectBase(OBJECT_KIND_INSTANCE)
{
    id = newId;
    objectIndex = newObjectIndex;
    m_className = "instance";
    Event_SetCreateStamp(this, g_EventPassCounter);
    for (int& a : alarm) a = -1;
}

// Frees what the instance owns, such as its path state and object chain. The id table, room and
// type lists are not cleared here, so the instance must have left them through Instance_Remove or
// Instance_Release before it is deleted.
CInstance::~CInstance()
{
    Collision_RemoveInstance(this);             // never left behind in the tree or its lists
    g_PhysicsHooks.releaseInstance(this);
    Skeleton_ReleaseInstanceAnimation(this);
    delete pathState;
    while (objectChain) {
        ObjectChainEntry* n = objectChain->next;
        delete objectChain;
        objectChain = n;
    }
}

// The sequence instance is held by this instance, so it is marked along with it; otherwise the
// collector could free it while it is still in use.
bool CInstance::Mark(uint32_t* bitmap, int bitCount)
{
    bool marked = KKObjectBase::Mark(bitmap, bitCount);
    if (marked && sequenceInstance) sequenceInstance->Mark(bitmap, bitCount);
    return marked;
}

void CInstance::ClearWeakRefs()
{
    KKObjectBase::ClearWeakRefs();
    Instance_Remove(this);
}

// Unlinks first, so that no list still leads to the instance while its variables go. The object
// deletes itself, so the caller must not touch it afterwards.
void CInstance::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeVars(keepMap, nullptr);
    delete this;
}

void CInstance::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    ClearWeakRefs();
    FreeVars(keepMap, deferred);
    delete this;
}

void CInstance::MoveTo(float nx, float ny)
{
    if (std::isnan(nx) || std::isnan(ny)) MotionSet_Changed();
    // Catching up copies x and y into the previous position, so it has to come before the new
    // coordinates are stored.
    CatchUpImage();
    x = nx;
    y = ny;
    MarkMoved();
}

// Derives speed and direction from hspeed and vspeed. Room y grows downwards while directions run
// counter-clockwise, so the angle's sign is flipped: hspeed 3 with vspeed -3 gives atan2 -45 and
// direction 45, and vspeed 3 gives 360 - 45 = 315. With both at 0 the direction becomes 0.
void CInstance::ComputeSpeedDirection()
{
    float d;
    if (hspeed != 0) {
        const float a = float(std::atan2(vspeed, hspeed) * 180.0f / 3.1415927f);
        d = a <= 0 ? -a : 360 - a;
    } else {
        d = vspeed > 0 ? 270 : vspeed < 0 ? 90 : 0;
    }
    // The remainder follows the snapping because 359.99995 snaps to 360, which must become 0.
    direction = std::fmod(Snapped(d), 360.0f);
    speed = Snapped(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkMoved();
}

// The reverse of ComputeSpeedDirection. Direction 90 at speed 4 gives a cosine term of about
// -0.0000002, snapped to zero, and vspeed -4. The stored direction is left alone, so it survives a
// speed of 0.
void CInstance::ComputeHV()
{
    const float r = Radians(direction);
    hspeed = Snapped(std::cos(r) * speed);
    vspeed = Snapped(-std::sin(r) * speed);
    MarkMoved();
}

// Marks the box as stale and tells the collision code. Code that changes position, scale, angle,
// mask or sprite has to end here, or collision tests would go on using the old box.
void CInstance::MarkMoved()
{
    flags |= INSTANCE_BBOX_DIRTY;
    Collision_MarkMoved(this);
}

// The component setters recompute speed and direction, while SetSpeed and SetDirection recompute
// the components, so both forms of the motion agree. The watch is created before the change and
// lives until the recomputation is done.
void CInstance::SetHSpeed(float value)
{
    if (value == hspeed && !std::isnan(value)) return;
    MotionSetWatch watch(this);
    hspeed = value;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float value)
{
    if (value == vspeed && !std::isnan(value)) return;
    MotionSetWatch watch(this);
    vspeed = value;
    ComputeSpeedDirection();
}

void CInstance::SetDirection(float value)
{
    MotionSetWatch watch(this);
    // fmod keeps the sign of its argument, so negative results are lifted by a turn: -90 becomes
    // 270, and 725 becomes 5.
    float d = std::fmod(value, 360.0f);
    if (d < 0) d += 360.0f;
    direction = d;
    ComputeHV();
}

void CInstance::SetSpeed(float value)
{
    if (value == speed) return;
    MotionSetWatch watch(this);
    speed = value;
    ComputeHV();
}

// Adds a vector to the motion. Moving right at 3 and adding length 4 in direction 90 gives hspeed
// 3 and vspeed -4, hence speed 5 and a direction of about 53.13.
void CInstance::AddMotion(float dir, float length)
{
    MotionSetWatch watch(this);
    const float r = Radians(dir);
    hspeed += std::cos(r) * length;
    vspeed -= std::sin(r) * length;
    ComputeSpeedDirection();
}

// Friction comes first and changes the speed along the present direction; gravity is then added as
// a vector and may turn it.
void CInstance::ApplyForces()
{
    if (friction != 0) {
        const float n = speed > 0 ? speed - friction : speed + friction;
        // Friction that would carry the speed past zero stops the instance instead of reversing
        // it: 0.3 less 0.5 is -0.2, so the speed becomes 0. A negative speed is brought up towards
        // zero in the same way, and an instance at rest stays at rest.
        if ((speed > 0 && n < 0) || (speed < 0 && n > 0)) {
            speed = 0;
            ComputeHV();
        } else if (speed != 0 && n != speed) {
            speed = n;
            ComputeHV();
        }
    }
    if (gravity != 0) {
        const float r = Radians(gravity_direction);
        hspeed += std::cos(r) * gravity;
        vspeed -= std::sin(r) * gravity;
        ComputeSpeedDirection();
    }
}

void CInstance::SetImageXScale(float value)
{
    if (value == image_xscale) return;
    image_xscale = value;
    UpdateUntransformedFlag();
    MarkMoved();
}

void CInstance::SetImageYScale(float value)
{
    if (value == image_yscale) return;
    image_yscale = value;
    UpdateUntransformedFlag();
    MarkMoved();
}

void CInstance::SetImageAngle(float value)
{
    if (value == image_angle) return;
    image_angle = value;
    UpdateUntransformedFlag();
    MarkMoved();
}

// A cached answer to whether the sprite is drawn with neutral scale, angle, blend and alpha. Code
// that writes one of these five fields must call this afterwards, or the flag goes stale.
void CInstance::UpdateUntransformedFlag()
{
    untransformed = image_xscale == 1 && image_yscale == 1 && image_angle == 0 && image_blend == 0xFFFFFF &&
                    image_alpha == 1;
}

void CInstance::SetMaskIndex(int32_t index)
{
    if (index == mask_index) return;
    mask_index = index;
    MarkMoved();
}

namespace {
// The frames an instance shows of its sprite: a skeleton sprite's current animation (its first
// before the instance has skeleton state), else the frame count.
float FramesOf(const CInstance* instance, const CSprite* sprite)
{
    if (sprite->type != SPRITE_SKELETON) return float(sprite->frameCount);
    if (instance->skeletonAnimation) return instance->skeletonAnimation->GetAnimationLengthFrames(sprite, 0);
    return float(Skeleton_FirstAnimationFrames(sprite));
}
} // namespace

void CInstance::SetSpriteIndex(int32_t index)
{
    if (index == sprite_index) return;
    // The steps owed so far belong to the old state and are added before the sprite changes.
    CatchUpImage();
    // Only an instance without a sprite is stepped lazily: with one it is stepped by the walks,
    // which must find it.
    if (index >= 0 && imageStep != kImageExact) MotionSet_TakenWhole(this);
    // Forgets the old animation length, so GetImageIndex does not rescale the index by a ratio
    // between two different sprites.
    lastImageNumber = -1;
    sprite_index = index;
    int frames = 0;
    const CSprite* sprite = Sprite_GetByIndex(index);
    if (sprite) {
        frames = sprite->frameCount;
        Skeleton_ReleaseInstanceAnimation(this);    // a skeleton sprite makes its state on first use
    }
    // An index that still fits is kept: 3.7 stays with four frames, while 5 restarts at 0. A
    // missing sprite counts as 0 frames, so an index of 0 or more is reset.
    if (int(m_imageIndex) >= frames) {
        // A sprite played by its own sequence starts at its frames track's first keyframe.
        if (const SequenceTrack* track = Run_SpriteFramesTrack(sprite); track && SequenceTrack_Store(*track).Count() > 0)
            sequencePos = SequenceTrack_Store(*track).At(0).frame;
        m_imageIndex = 0;
    }
    MarkMoved();
}

// Keeps the image index at the same relative place when a skeleton animation's length changes:
// index 5 of 10 frames becomes 10 when the length is now 20, and the track's frame is scaled
// alike. The first call after a sprite change just records the length. Without skeleton state the
// index is returned as it is.
float CInstance::GetImageIndex()
{
    CatchUpImage();
    const CSprite* sprite = skeletonAnimation ? Sprite_GetByIndex(sprite_index) : nullptr;
    if (!sprite) return m_imageIndex;
    const float n = FramesOf(this, sprite), m = lastImageNumber;
    if (n <= 0) return m_imageIndex;
    if (m > 0 && n == m) return m_imageIndex;
    if (m > 0) {
        m_imageIndex *= n / m;
        skeletonAnimation->SetTrackFrame(0, skeletonAnimation->GetTrackFrame(0) * n / m);
    }
    lastImageNumber = n;
    return m_imageIndex;
}

int CInstance::SpriteFrameCount() const
{
    const CSprite* sprite = Sprite_GetByIndex(sprite_index);
    return sprite ? int(FramesOf(this, sprite)) : 0;
}

// Created on first use and owned by the instance, so the result is not null. Setting a path
// position is enough to create it.
InstancePathState* CInstance::PathState()
{
    if (!pathState) {
        pathState = new InstancePathState;
        MotionSet_Changed();
    }
    return pathState;
}

void CInstance::SetPathPosition(float value)
{
    // Positions are held within 0 to 1, so 1.5 is stored as 1.
    PathState()->pathPosition = value < 0 ? 0 : value > 1 ? 1 : value;
}

void CInstance::SetPathPositionPrevious(float value)
{
    PathState()->pathPositionPrevious = value < 0 ? 0 : value > 1 ? 1 : value;
}

// An instance is in the id table under its own id; an id taken over replaces the former holder.
void Instance_Register(CInstance* instance)
{
    if (InstanceIdNode* n = InstanceIds_FindNode(instance->id)) InstanceIds_Remove(instance->id, n->instance);
    InstanceIds_Add(instance->id, instance);
}

void Instance_Unregister(CInstance* instance) { InstanceIds_Remove(instance->id, instance); }

void Instance_ReleaseAll()
{
    // The instances are gathered first because releasing one takes its node out of the very chains
    // being walked.
    std::vector<CInstance*> all;
    all.reserve(size_t(InstanceIds_Count()));
    for (uint32_t b = 0; b <= g_InstanceIdMask; ++b)
        for (const InstanceIdNode* n = g_InstanceIds[b].head; n; n = n->next) all.push_back(static_cast<CInstance*>(n->instance));
    // Takes them all out of the types' lists in one call, with a set for the lookups, before the
    // single releases.
    Object_RemoveInstances(std::unordered_set<const CInstance*>(all.begin(), all.end()));
    for (CInstance* i : all) Instance_Release(i);
    Instance_LastId = 100000;
}

// Gives -1 for null, for other kinds of object, and for an instance whose id is no longer filed or
// now belongs to another instance.
int32_t Instance_GetId(const KKObjectBase* instance)
{
    if (!instance || instance->m_objectKind != OBJECT_KIND_INSTANCE) return -1;
    const auto* i = static_cast<const CInstance*>(instance);
    return Instance_FindById(i->id) == i ? i->id : -1;
}

// Known to the collector but, unlike a created instance, not made a root, and filed in no table,
// room or type list. Something reachable has to hold it for as long as it is needed.
CInstance* Instance_CreateScratch()
{
    auto* instance = new CInstance(0, Object_InternalIndex());
    GC_RegisterObject(instance);
    return instance;
}

// True for the instance's own type and for its ancestors. Without a type record, as after
// Instance_Release, the stored index is compared alone and ancestors do not count.
bool Object_InstanceIsOf(const CInstance* instance, int32_t objectIndex)
{
    if (!instance) return false;
    if (!instance->object) return instance->objectIndex == objectIndex;
    for (const CObject* o = instance->object; o; o = o->parent)
        if (o->index == objectIndex) return true;
    return false;
}

CInstance* Instance_Create(int32_t objectIndex, float x, float y, int32_t id)
{
    // A negative id asks for the next free one. A given id above the counter raises it, so later
    // automatic ids cannot collide: after 100050 the next one is 100051.
    if (id < 0) id = ++Instance_LastId;
    else if (id > Instance_LastId) Instance_LastId = id;
    auto* instance = new CInstance(id, objectIndex);
    instance->x = instance->xstart = instance->m_xprevious = x;
    instance->y = instance->ystart = instance->m_yprevious = y;
    instance->flags |= INSTANCE_BBOX_DIRTY;
    GC_RegisterObject(instance);
    // A live instance is a root of every collection until it leaves the game (Instance_Release).
    for (int g = 0; g < kGCGenerations; ++g) GCGeneration::AddObject(g, instance);
    Instance_Register(instance);
    if (Run_CurrentRoom) Room_AppendActive(Run_CurrentRoom, instance);
    // With an unknown type the instance still exists, filed by id and room, but has no chain, type
    // lists or defaults.
    if (CObject* object = Object_Find(objectIndex)) {
        // The object chain: the type, then each ancestor.
        instance->object = object;
        ObjectChainEntry** tail = &instance->objectChain;
        for (CObject* o = object; o; o = o->parent) {
            *tail = new ObjectChainEntry{nullptr, o->index};
            tail = &(*tail)->next;
        }
        object->AddInstance(instance, (instance->flags & INSTANCE_SKIP_MASK) != 0);
        // The type's defaults.
        instance->depth = instance->sortDepth = float(object->depth);
        instance->sprite_index = object->spriteIndex;
        instance->mask_index = object->maskIndex;
        const struct { uint32_t objectFlag; int32_t instanceFlag; } kDefaults[] = {
            {OBJECT_VISIBLE, INSTANCE_VISIBLE}, {OBJECT_SOLID, INSTANCE_SOLID}, {OBJECT_PERSISTENT, INSTANCE_PERSISTENT},
            {OBJECT_MANAGED, INSTANCE_MANAGED},
        };
        for (const auto& d : kDefaults)
            instance->flags = (object->flags & d.objectFlag) ? instance->flags | d.instanceFlag : instance->flags & ~d.instanceFlag;
    }
    g_PhysicsHooks.createInstanceBody(instance, Run_CurrentRoom);   // objects that use physics, in rooms with a world
    // Comes after the defaults, so that the sprite, mask and solid flag are already set when
    // collision learns of the instance.
    Collision_AddInstance(instance);
    return instance;
}

// The copy takes over the source's id: registering it drops the source's entry, and lookups find
// the copy from then on. Linking it into a room is left to the caller.
CInstance* Instance_CreateCopy(const CInstance* source)
{
    auto* instance = new CInstance(source->id, source->objectIndex);
    GC_RegisterObject(instance);
    for (int g = 0; g < kGCGenerations; ++g) GCGeneration::AddObject(g, instance);
    instance->CopyFrom(source, true);
    instance->id = source->id;
    Instance_Register(instance);
    return instance;
}

// Used on the way to deletion, through ClearWeakRefs. The room link is cut in the current room; an
// instance held by another room must be unlinked by its owner.
void Instance_Remove(CInstance* instance)
{
    Instance_Unregister(instance);
    if (Run_CurrentRoom) Room_UnlinkInstance(Run_CurrentRoom, instance);
    if (instance->object) instance->object->RemoveInstance(instance);
    Run_PendingRemove(instance);
    Collision_RemoveInstance(instance);
}


// Ends the instance's time in the game without deleting it: once it is no longer a root, the
// collector decides when it goes. The room's list is not touched here, so callers such as
// DiscardRoom unlink it first.
void Instance_Release(CInstance* instance)
{
    Instance_Unregister(instance);
    if (instance->object) instance->object->RemoveInstance(instance);
    // While a type change is pending, the old type's lists still hold the instance.
    if (instance->oldObject) instance->oldObject->RemoveInstance(instance);
    instance->oldObject = nullptr;
    // Its type is forgotten too (the index stays): the collector may free it after the types are.
    instance->object = nullptr;
    Run_ForgetInstance(instance);
    Collision_RemoveInstance(instance);
    for (int g = 0; g < kGCGenerations; ++g) GCGeneration::RemoveObject(g, instance);
}

namespace {
// An instance switched off and on again within a step must not be queued twice, so the list is
// searched first.
void QueueActivationChange(CInstance* instance)
{
    const InstancePendingList& list = Run_PendingLists[PENDING_ACTIVATION];
    for (int32_t k = 0; k < list.count; ++k)
        if (list.data[k] == instance) return;
    Run_PendingAdd(PENDING_ACTIVATION, instance);
}
} // namespace

// The flag is cleared at once, but the move back to the active list is queued, since a pass may be
// walking the lists. Collision is told because the instance counts again from now on.
void CInstance::Activate()
{
    const int32_t before = flags;
    if (flags & INSTANCE_IN_DEACTIVATED_LIST) QueueActivationChange(this);
    if (flags & INSTANCE_DEACTIVATED) Collision_MarkMoved(this);
    flags &= ~INSTANCE_DEACTIVATED;
    if (flags != before) InstanceList_MarkDirty();
}

void CInstance::Deactivate()
{
    const int32_t before = flags;
    if (!(flags & INSTANCE_IN_DEACTIVATED_LIST)) QueueActivationChange(this);
    flags |= INSTANCE_DEACTIVATED;
    if (flags != before) {
        Instance_NoteSkip();
        InstanceList_MarkDirty();
    }
}

// Changes the flag without queueing a move between lists, unlike Activate and Deactivate.
// Collision is told before the flag is overwritten, as the test needs the old value.
void CInstance::SetDeactivated(bool deactivated)
{
    const int32_t before = flags;
    if (!deactivated && (flags & INSTANCE_DEACTIVATED)) Collision_MarkMoved(this);
    flags = deactivated ? flags | INSTANCE_DEACTIVATED : flags & ~INSTANCE_DEACTIVATED;
    if (deactivated) Instance_NoteSkip();
    if (flags != before) InstanceList_MarkDirty();
}

// The first half of a type change: index, type record, flags and sprite switch at once, while the
// type lists and room order wait for FinishObjectChange.
void CInstance::ChangeObject(int32_t newObjectIndex)
{
    if (!(flags & INSTANCE_OBJECT_CHANGE_PENDING)) {
        flags |= INSTANCE_OBJECT_CHANGE_PENDING;
        Run_PendingAdd(PENDING_TYPE_CHANGED, this);
    }
    // Changing from A to B to C within a step must keep A, because A's lists are the ones that
    // still hold the instance.
    if (!oldObject) oldObject = object;         // several changes in one step remember the first type
    objectIndex = newObjectIndex;
    object = Object_Find(newObjectIndex);
    if (!object) return;
    mask_index = object->maskIndex;
    if (!g_CurrentGeneration) depth = float(object->depth);
    if (object->flags & OBJECT_SOLID) {
        flags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        Collision_MarkMoved(this);
    } else if (flags & INSTANCE_SOLID) {
        flags &= ~INSTANCE_SOLID;
        Collision_SolidCleared(this);
    }
    flags = (object->flags & OBJECT_VISIBLE) ? flags | INSTANCE_VISIBLE : flags & ~INSTANCE_VISIBLE;
    flags = (object->flags & OBJECT_PERSISTENT) ? flags | INSTANCE_PERSISTENT : flags & ~INSTANCE_PERSISTENT;
    SetSpriteIndex(object->spriteIndex);
    if (!g_CurrentGeneration) Instance_QueueDepthChange(this);
    // The body is rebuilt after the mask, sprite and solid flag have taken the new type's values.
    g_PhysicsHooks.recreateInstanceBody(this, Run_CurrentRoom);
    MarkMoved();
}

// The second half: moves the instance from the first type's lists to the final type's, then places
// it in the room again by depth. A deactivated instance skips the placing.
void CInstance::FinishObjectChange()
{
    if (oldObject) {
        oldObject->RemoveInstance(this);
        oldObject = nullptr;
        // One in the deactivated list is in no type's lists: its activation adds it to the new one.
        if (object && !(flags & INSTANCE_IN_DEACTIVATED_LIST)) object->AddInstance(this, (flags & INSTANCE_SKIP_MASK) != 0);
    }
    flags &= ~INSTANCE_OBJECT_CHANGE_PENDING;
    if ((flags & INSTANCE_DEACTIVATED) || !Run_CurrentRoom) return;
    Room_UnlinkInstance(Run_CurrentRoom, this);
    Room_LinkByDepth(Run_CurrentRoom, this);
}

// Overwrites this instance's state with the source's while keeping its own id and path start
// point. Fields are written directly instead of through the setters, so the image index is not
// reset by the new sprite and speed and direction are not recomputed.
void CInstance::CopyFrom(const CInstance* source, bool addToObjectLists)
{
    // Must precede the overwriting of object, or the old type's lists would keep a stale entry.
    if (object) object->RemoveInstance(this);
    object = nullptr;
    // The id stays: the id table files this instance under its own, and a copy that took the
    // source's would leave that entry behind when it goes. Callers that want the source's id
    // (a registry copy) set it and register.
    lastImageNumber = -1;
    Skeleton_CopyInstanceAnimation(this, source);
    MotionSet_TakenWhole(this);
    sprite_index = source->sprite_index;
    m_imageIndex = source->ImageIndex();   // the source's state as it stands
    image_speed = source->image_speed;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    x = source->x, y = source->y, xstart = source->xstart, ystart = source->ystart;
    m_xprevious = source->XPrevious(), m_yprevious = source->YPrevious();
    direction = source->direction, speed = source->speed, friction = source->friction;
    gravity_direction = source->gravity_direction, gravity = source->gravity;
    hspeed = source->hspeed, vspeed = source->vspeed;
    bbox_left = source->bbox_left, bbox_top = source->bbox_top;
    bbox_right = source->bbox_right, bbox_bottom = source->bbox_bottom;
    if (source->flags & INSTANCE_BBOX_DIRTY) MarkMoved();
    objectIndex = source->objectIndex;
    object = source->object;
    if (addToObjectLists && object) object->AddInstance(this, (flags & INSTANCE_SKIP_MASK) != 0);
    for (int a = 0; a < 12; ++a) alarm[a] = source->alarm[a];
    // The variables become the source's alone: those this instance had are dropped first.
    if (m_varMap) {
        // The ids are collected first because removing a variable changes the map being walked.
        std::vector<int32_t> own;
        m_varMap->ForEach([&](int32_t varId, RValue*) { own.push_back(varId); });
        for (int32_t varId : own) RemoveVar(varId);
    }
    if (source->m_varMap) {
        source->m_varMap->ForEach([&](int32_t varId, RValue* value) {
            if (value) RValue_Assign(GetOwnVar(varId), value);
        });
    }
    flags = source->flags;
    // These flags did not pass through Deactivate or SetDeactivated, so the bookkeeping is told of
    // them here.
    Run_NoteFlagsTaken(flags);
    untransformed = source->untransformed;
    if (source->pathState) {
        // The path itself and the timeline; where the path was placed stays this instance's own.
        InstancePathState* p = PathState();
        const float xstartOwn = p->pathXStart, ystartOwn = p->pathYStart;
        *p = *source->pathState;
        p->pathXStart = xstartOwn;
        p->pathYStart = ystartOwn;
        SetPathPosition(source->pathState->pathPosition);
    }
    layer_id = source->layer_id;
}
