/*
 * Carries out the instance commands on Run_CurrentRoom. Creation links a new instance by depth,
 * puts it on a layer and only then runs its events in RunCreation. Destruction runs events, sets
 * flags and moves Run_GoneStamp, and the unlinking waits for Run_RemoveDeadInstances. Targets are
 * resolved through InstanceIterator, an object's instance list or the two caches of live and
 * deactivated instances. The region calls hand their rectangle to the cache visitors through
 * g_region, so it has to be filled before the cache is asked for.
 */
#include "Files/Run/Run_Command.h"
#include "Files/Sprite/Sprite_Class.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_VarMap.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_Input.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_InstanceIterator.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Run/Run_PendingLists.h"
#include "Files/Run/Run_Update.h"

#include <cfloat>

int32_t Run_DestroyedCount = 0;
int32_t Run_PendingDestroyCount = 0;
// Compared only for equality with the value of the last walk, so wrapping past the largest
// uint32_t does no harm.
uint32_t Run_GoneStamp = 0;

bool Run_RemoveDeadInstances(CRoom* room)
{
    // Set on the first call to one less than the stamp, so that call walks whatever the stamp is;
    // with a stamp of 0 the unsigned subtraction wraps to 4294967295.
    static uint32_t walkedAt = Run_GoneStamp - 1;
    if (walkedAt == Run_GoneStamp) return false;
    walkedAt = Run_GoneStamp;   // taken first: a death during the walk brings the next one
    Room_RemoveDeadInstances(room);
    return true;
}

namespace {
// Plain pointers without ownership. An entry can change state after it was listed, so users that
// act on the entries test the flags again.
std::vector<CInstance*> g_activeCache, g_deactivatedCache;

bool g_activeDirty = false, g_deactivatedDirty = false;

constexpr int32_t kLiveMask = INSTANCE_SKIP_MASK;       // destroyed, deactivated, pending destroy
constexpr int32_t kDeadMask = INSTANCE_GONE_MASK;       // destroyed, pending destroy

bool IsLive(const CInstance* i) { return !(i->flags & kLiveMask); }
// Compares the whole masked value, not one bit: an instance that is deactivated and also destroyed
// or pending destroy fails, so it is not activated again.
bool IsDeactivatedOnly(const CInstance* i) { return (i->flags & kLiveMask) == INSTANCE_DEACTIVATED; }

// The region of the last region call.
struct Region {
    // Kept at file level because the visitors are plain function pointers and can carry no
    // rectangle of their own. right and bottom are edges, not sizes.
    bool inside = false;
    float left = 0, top = 0, right = 0, bottom = 0;
} g_region;

bool BoxOutside(CInstance* i)
{
    // The box is brought up to date before the edges are compared; a moved instance would
    // otherwise be judged by its old place.
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
    // Strict comparisons make a shared edge count as overlap: with a region right of 100, a
    // bbox_left of 100 is not outside, 101 is.
    return float(i->bbox_top) > g_region.bottom || g_region.top > float(i->bbox_bottom) ||
           float(i->bbox_left) > g_region.right || g_region.left > float(i->bbox_right);
}

// Without a sprite or mask an instance is judged by its position (an index whose sprite was
// deleted names none).
bool Outside(CInstance* i)
{
    if (Sprite_Exists(i->sprite_index) || Sprite_Exists(i->mask_index)) return BoxOutside(i);
    return i->y > g_region.bottom || g_region.top > i->y || i->x > g_region.right || i->x < g_region.left;
}

void ActivateIfInRegion(CInstance* i)
{
    // The inequality serves both modes: with inside true, an overlapping instance gives false !=
    // true and is activated; with inside false, one beyond the edges gives true != false and is
    // activated.
    if (Outside(i) != g_region.inside && IsDeactivatedOnly(i)) i->Activate();
}

// Needs no liveness test, since RebuildCache calls the visitor of the active cache for live
// instances only.
void DeactivateIfInRegion(CInstance* i)
{
    if (BoxOutside(i) != g_region.inside) i->Deactivate();
}

// Pre-Create, the creation struct, Create; the created flag.
CInstance* RunCreation(CInstance* instance, KKObjectBase* owner, KKObjectBase* createStruct)
{
    // Ownership by a sequence is recorded before the first event, so Pre-Create and Create can
    // already see it.
    if (owner) {
        instance->flags |= INSTANCE_IN_SEQUENCE | 0x10000 | 0x800000;
        instance->sequenceInstance = owner;
    }
    PerformInstanceEvent(instance, instance, EVENT_PRECREATE, 0);
    // Placed between the events: the struct's values replace what Pre-Create set, and Create can
    // read them.
    Command_ApplyCreateStruct(instance, createStruct);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
    // Set last, so the flag is still clear while both events run.
    instance->flags |= INSTANCE_CREATED;
    return instance;
}

// A new instance of the object in the room, linked by depth.
CInstance* AddInstance(int32_t object, float x, float y, float depth)
{
    CRoom* room = Run_CurrentRoom;
    CInstance* i = Instance_Create(object, x, y);
    Room_UnlinkInstance(room, i);
    i->depth = depth;
    Room_LinkByDepth(room, i);
    return i;
}

bool ObjectChecked(int32_t object)
{
    // An existing object can still be refused here; then the caller returns null without the error
    // raised below.
    if (Object_Exists(object)) return Managed_MayCreateInstance(object);
    RaiseRuntimeError("Creating instance for non-existing object: %d", object);
    return false;
}


void RebuildCache(std::vector<CInstance*>& cache, bool& dirty, bool active, InstanceVisitor visitor)
{
    cache.clear();
    // Cleared before the walk, so a mark set by a visitor during it survives and brings another
    // rebuild.
    dirty = false;
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Activation changes flags at once but the room lists only at the flush. While the queue is
    // not empty, a just activated instance may still stand in the deactivated list, so both lists
    // are searched and the flags decide.
    const bool pending = Run_PendingLists[PENDING_ACTIVATION].count > 0;
    auto take = [&](CInstance* head, bool wanted) {
        for (CInstance* i = head; i;) {
            // Read before the visitor runs, as the visitor may change the instance's state.
            CInstance* next = i->next;
            if (wanted ? IsLive(i) : IsDeactivatedOnly(i)) {
                cache.push_back(i);
                if (visitor) visitor(i);
            }
            i = next;
        }
    };
    if (active) {
        take(room->activeHead, true);
        if (pending) take(room->deactivatedHead, true);
    } else {
        if (pending) take(room->activeHead, false);
        take(room->deactivatedHead, false);
    }
}

// Passes on whatever the iterator yields, without a liveness test; each f checks the flags it
// cares about.
template <typename F>
void ForTarget(CInstance* self, CInstance* other, int32_t target, F&& f)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i; (i = it.Current()); it.Advance()) f(i);
}

template <bool Nearest>
CInstance* Extreme(float x, float y, int32_t target)
{
    CRoom* room = Run_CurrentRoom;
    if (!room || target >= 100000) return nullptr;
    CInstance* best = nullptr;
    // Both starting values lose to the first ordinary distance. The furthest search starts below
    // zero so that an instance exactly on the point, at distance 0, can still be the answer.
    float bestDistance = Nearest ? FLT_MAX : -1.0f;
    auto consider = [&](CInstance* i) {
        if (!IsLive(i)) return;
        // Squared distances keep the same order and save the root: from (0, 0), an instance at (3,
        // 4) gives 25 and one at (6, 0) gives 36, so the first is nearest and the second furthest.
        // On a tie the earlier in the list stays.
        const float dx = i->x - x, dy = i->y - y, d = dx * dx + dy * dy;
        if (Nearest ? d < bestDistance : d > bestDistance) {
            bestDistance = d;
            best = i;
        }
    };
    if (target == kTargetAll) {
        for (CInstance* i = room->activeHead; i; i = i->next) consider(i);
    } else if (CObject* o = Object_Find(target)) {
        for (ObjectInstanceNode* n = o->allInstances.head; n; n = n->next) consider(n->instance);
    }
    return best;
}
} // namespace

void Result_SetInstance(RValue& result, int32_t id)
{
    RValue_FreeIfRef(&result);
    // The id fills the low 32 bits. The cast to uint32_t keeps a negative id such as -4 from
    // spreading its sign bits over the upper half.
    result.i64 = int64_t(uint64_t(0x7FF80000u) << 32 | uint32_t(id));
    result.flags = 0;
    result.kind = RVK_REF;
}

CInstance* Command_Create(int32_t object, float x, float y, int32_t depth, KKObjectBase* owner, KKObjectBase* createStruct)
{
    // The room is tested first, so without one the call returns null and raises no error about the
    // object.
    if (!Run_CurrentRoom || !ObjectChecked(object)) return nullptr;
    CInstance* i = AddInstance(object, x, y, float(depth));
    Layer_AddInstanceByDepth(Run_CurrentRoom, i);
    return RunCreation(i, owner, createStruct);
}

namespace {
CInstance* CreateOn(CLayer* layer, int32_t object, float x, float y, KKObjectBase* owner, KKObjectBase* createStruct)
{
    // Takes the layer's depth, so the place in the room's depth order agrees with the layer it is
    // added to.
    CInstance* i = AddInstance(object, x, y, layer->depth);
    Layer_AddInstance(Run_CurrentRoom, layer, i);
    return RunCreation(i, owner, createStruct);
}
} // namespace

CInstance* Command_CreateLayer(int32_t object, float x, float y, int32_t layerId, KKObjectBase* owner, KKObjectBase* createStruct)
{
    if (!ObjectChecked(object) || !Run_CurrentRoom) return nullptr;
    CLayer* layer = Layer_FindById(Run_CurrentRoom, layerId);
    if (!layer) {
        // An unknown id is only reported on the console, whereas an unknown name in
        // Command_CreateLayerByName raises a runtime error.
        g_ErrorConsole.Output("Specified layer does not exist\n");
        return nullptr;
    }
    return CreateOn(layer, object, x, y, owner, createStruct);
}

CInstance* Command_CreateLayerByName(int32_t object, float x, float y, const char* name, KKObjectBase* owner,
                                     KKObjectBase* createStruct)
{
    if (!ObjectChecked(object) || !Run_CurrentRoom) return nullptr;
    CLayer* layer = Layer_FindByName(Run_CurrentRoom, name);
    if (!layer) {
        RaiseRuntimeError("instance_create_layer :: specified layer \"%s\" does not exist", name ? name : "");
        return nullptr;
    }
    return CreateOn(layer, object, x, y, owner, createStruct);
}

namespace {

// A method bound to the creation struct, now in the instance's own variable: the instance gets a
// copy bound to itself, and the struct's method follows, so that calls made through either run
// with the new instance as self and not with the struct that only carried the values.
void RebindStructMethod(CInstance* instance, KKObjectBase* createStruct, int32_t id, RValue* structValue)
{
    RValue* slot = Variable_OwnSlot(instance, id);
    if (!slot || RValue_GetKind(slot) != RVK_OBJECT || !slot->obj || !slot->obj->IsMethod()) return;
    auto* shared = static_cast<CScriptRef*>(slot->obj);
    // Only a method bound to this very struct is rebound; one that is unbound or bound to
    // something else keeps its binding.
    if (RValue_GetKind(&shared->m_boundSelf) != RVK_OBJECT || shared->m_boundSelf.obj != createStruct) return;
    RValue copy;
    Method_CopyBoundTo(shared, instance, &copy);
    if (RValue_GetKind(structValue) == RVK_OBJECT && structValue->obj && structValue->obj->IsMethod())
        Method_BindSelf(static_cast<CScriptRef*>(structValue->obj), instance);   // the struct's own value
    RValue_Assign(slot, &copy);
    // Tells the collector that the instance now refers to the new copy, which was stored straight
    // into the slot.
    GC_WriteBarrier(instance, copy.obj);
}

} // namespace

void Command_ApplyCreateStruct(CInstance* instance, KKObjectBase* createStruct)
{
    if (!createStruct) return;
    // A method is rebound only after its value was stored successfully, because RebindStructMethod
    // reads it back from the instance's own slot.
    createStruct->ForEachMember([&](int32_t id, RValue* value) {
        if (value && Variable_SetBySlot(instance, id, ARRAY_INDEX_NONE, value))
            RebindStructMethod(instance, createStruct, id, value);
    });
}

namespace {

// Command_Change once the object is known to exist.
void ChangeExisting(CInstance* instance, int32_t object, bool performEvents)
{
    // Changing into the object it already has does nothing and runs no events, even when
    // performEvents is set.
    if (object == instance->objectIndex) return;
    if (instance->m_objectKind != OBJECT_KIND_INSTANCE) {
        RaiseRuntimeError("not an instance");
        return;
    }
    if (!performEvents) {
        instance->ChangeObject(object);
        return;
    }
    // An instance whose destruction has begun, for example one that changes itself in its Destroy
    // event, does not run these two events again.
    if (!(instance->flags & INSTANCE_DESTROY_STARTED)) {
        PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
        PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    // The order matters: Destroy and Clean Up belong to the old object, Pre-Create and Create to
    // the new one.
    instance->ChangeObject(object);
    PerformInstanceEvent(instance, instance, EVENT_PRECREATE, 0);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
}

bool CheckChangeTarget(int32_t object)
{
    if (Object_Exists(object)) return true;
    RaiseRuntimeError("Asking to change into non-existing object: %d", object);
    return false;
}

// Calls f on every live instance of the room's active list whose shape holds the point; the
// successor is read first, so f may destroy or change the instance.
template <typename F>
void ForInstancesAtPoint(float x, float y, F&& f)
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Begun only after the room test, so the early return above leaves no walk open.
    InstanceList_WalkBegin();
    for (CInstance* i = room->activeHead; i;) {
        CInstance* next = i->next;
        if (IsLive(i) && Instance_ContainsPoint(i, x, y)) f(i);
        i = next;
    }
    InstanceList_WalkEnd();
}

}   // namespace

void Command_Change(CInstance* instance, int32_t object, bool performEvents)
{
    // A managed instance keeps its type while the rollback layer holds the managed-object lock.
    if (instance && instance->object && (instance->object->flags & OBJECT_MANAGED) && g_ManagedChangeLock > 0) {
        RaiseRuntimeError("Unable to change managed object: %s", g_ManagedChangeReason);
        return;
    }
    if (CheckChangeTarget(object)) ChangeExisting(instance, object, performEvents);
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents)
{
    // Checked once before the walk, so a missing object raises one error and not one for each
    // instance at the point.
    if (!CheckChangeTarget(object)) return;
    ForInstancesAtPoint(x, y, [&](CInstance* i) { ChangeExisting(i, object, performEvents); });
}

void Command_PositionDestroy(float x, float y)
{
    ForInstancesAtPoint(x, y, [](CInstance* i) { Command_Destroy(i); });
}

void Command_Destroy(CInstance* instance)
{
    if (!instance || instance->m_objectKind != OBJECT_KIND_INSTANCE) {
        RaiseRuntimeError("not an instance");
        return;
    }
    if (instance->flags & INSTANCE_DESTROY_STARTED) return;
    // Set before the events, so a destroy call on the same instance from inside them returns at
    // the test above.
    instance->flags |= INSTANCE_DESTROY_STARTED;
    PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    // Set after both events, so an active instance still counts as live while they run.
    instance->flags |= INSTANCE_DESTROYED;
    ++Run_DestroyedCount;
    // Moving the stamp makes the next Run_RemoveDeadInstances walk the room. After that only the
    // cache that can hold the instance is marked, chosen by its deactivated flag.
    Run_NoteGone();
    (instance->flags & INSTANCE_DEACTIVATED ? g_deactivatedDirty : g_activeDirty) = true;
}

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool executeEvent, bool noDefer)
{
    ForTarget(self, other, target, [&](CInstance* i) {
        // While the rollback layer holds the managed-object lock a managed instance must not go; once
        // the game data is loaded the error ends the call, before that the destroy goes on.
        if (i->object && (i->object->flags & OBJECT_MANAGED) && g_ManagedChangeLock > 0)
            RaiseRuntimeError("Unable to destroy managed object during draw or destroy event and before the rollback start event.");
        if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) return;
        // During rollback a managed instance is only marked, with the frame of the request, unless
        // noDefer asks for the destruction now. A repeated request returns early and keeps the
        // first frame.
        if (!noDefer && (i->flags & INSTANCE_MANAGED) && Run_IsRollbackActive()) {
            if (i->flags & INSTANCE_PENDING_DESTROY) return;
            i->flags |= INSTANCE_PENDING_DESTROY;
            ++Run_PendingDestroyCount;
            Run_NoteGone();
            i->destroyFrame = Run_GetRollbackFrame();
            // Remembers whether events were wanted; the other branch clears a flag left from
            // before.
            i->flags = executeEvent ? i->flags | INSTANCE_DESTROY_DEFERRED : i->flags & ~INSTANCE_DESTROY_DEFERRED;
            return;
        }
        if (executeEvent) {
            Command_Destroy(i);
            return;
        }
        // Without executeEvent only the Destroy event is left out; Clean Up still runs.
        PerformInstanceEvent(i, i, EVENT_CLEANUP, 0);
        i->flags |= INSTANCE_DESTROYED;
        ++Run_DestroyedCount;
        Run_NoteGone();
    });
}

void Instance_DestroyDirect(CInstance* self, CInstance* other, int argc, RValue** args)
{
    // Without arguments the caller itself is destroyed, and its events run unless a second
    // argument says otherwise.
    const int32_t target = argc > 0 ? RValue_ToInt32(args[0]) : kTargetSelf;
    const bool execute = argc > 1 ? RValue_ToBool(args[1]) : true;
    Instance_Destroy(self, other, target, execute, false);
}

int32_t Command_InstanceNumber(int32_t target)
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return 0;
    if (target == kTargetAll) {
        int32_t n = 0;
        for (CInstance* i = room->activeHead; i; i = i->next) n += IsLive(i);
        return n;
    }
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        return i && IsLive(i) ? 1 : 0;
    }
    CObject* o = Object_Find(target);
    if (!o) return 0;
    int32_t n = 0;
    // Instances waiting for a type change are left out here, since this list still reflects their
    // old object. They are counted below by their present one: of three instances of A, one just
    // changed to an unrelated B leaves 2 for A and adds 1 to B.
    for (ObjectInstanceNode* node = o->allInstances.head; node; node = node->next)
        n += !(node->instance->flags & (kLiveMask | INSTANCE_OBJECT_CHANGE_PENDING));
    auto ofTarget = [&](CInstance* i) { return i->objectIndex == target || (i->object && i->object->IsDescendantOf(target)); };
    const InstancePendingList& changed = Run_PendingLists[PENDING_TYPE_CHANGED];
    for (int32_t k = 0; k < changed.count; ++k) n += IsLive(changed.data[k]) && ofTarget(changed.data[k]);
    const InstancePendingList& activated = Run_PendingLists[PENDING_ACTIVATION];
    for (int32_t k = 0; k < activated.count; ++k) {
        CInstance* i = activated.data[k];
        // Adds instances that are live by their flags but have not yet left the deactivated list.
        n += IsLive(i) && (i->flags & INSTANCE_IN_DEACTIVATED_LIST) && ofTarget(i);
    }
    return n;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return Extreme<true>(x, y, target); }
CInstance* Command_InstanceFurthest(float x, float y, int32_t target) { return Extreme<false>(x, y, target); }

CInstance* Command_InstanceFind(CInstance* self, CInstance* other, int32_t target, int32_t n)
{
    // Starts at -1 so the first live instance has index 0. A negative n, or one past the last live
    // instance, gives null.
    int32_t count = -1;
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i; (i = it.Current()); it.Advance())
        if (IsLive(i) && ++count == n) return i;
    return nullptr;
}

bool Command_InstanceExists(CInstance* self, CInstance* other, int32_t target)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i; (i = it.Current()); it.Advance())
        if (IsLive(i)) return true;
    return false;
}

void InstanceList_MarkDirty() { g_activeDirty = g_deactivatedDirty = true; }

const std::vector<CInstance*>& InstanceList_GetActive(InstanceVisitor visitor)
{
    // An empty cache is rebuilt as well, so a room without live instances is walked on each call.
    // The result refers to the shared cache, which a later call may refill.
    if (g_activeDirty || visitor || g_activeCache.empty()) RebuildCache(g_activeCache, g_activeDirty, true, visitor);
    return g_activeCache;
}

const std::vector<CInstance*>& InstanceList_GetDeactivated(InstanceVisitor visitor)
{
    if (g_deactivatedDirty || visitor || g_deactivatedCache.empty())
        RebuildCache(g_deactivatedCache, g_deactivatedDirty, false, visitor);
    return g_deactivatedCache;
}

void Instance_ActivateAll()
{
    // A copy, so that a rebuild of the shared cache during the loop cannot invalidate the
    // iteration.
    const std::vector<CInstance*> list = InstanceList_GetDeactivated(nullptr);
    for (CInstance* i : list)
        if (IsDeactivatedOnly(i)) i->Activate();
}

void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target)
{
    if (target == kTargetSelf || target == kTargetOther) {
        CInstance* i = target == kTargetSelf ? self : other;
        if (i && !(i->flags & kDeadMask)) i->Activate();
        return;
    }
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        if (i && IsDeactivatedOnly(i)) i->Activate();
        return;
    }
    const std::vector<CInstance*> list = InstanceList_GetDeactivated(nullptr);
    for (CInstance* i : list) {
        if (!IsDeactivatedOnly(i)) continue;
        // An object target also takes in instances of its descendants.
        if (target == kTargetAll || i->objectIndex == target || (i->object && i->object->IsDescendantOf(target))) i->Activate();
    }
}

void Instance_DeactivateTarget(CInstance* self, CInstance* other, int32_t target)
{
    // Collected first and deactivated afterwards, so the iterator does not run over instances
    // whose state is changing.
    std::vector<CInstance*> hit;
    ForTarget(self, other, target, [&](CInstance* i) {
        if (IsLive(i)) hit.push_back(i);
    });
    for (CInstance* i : hit) i->Deactivate();
}

void Instance_DeactivateAll(CInstance* self, bool notMe)
{
    const std::vector<CInstance*> list = InstanceList_GetActive(nullptr);
    for (CInstance* i : list)
        if (IsLive(i)) i->Deactivate();
    // The caller is deactivated with the rest and then activated again, unless it is destroyed or
    // pending destroy.
    if (notMe && self && !(self->flags & kDeadMask)) self->Activate();
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    // Sizes become edges: left 10 and width 20 give right 30. Passing the visitor forces a
    // rebuild, so every deactivated instance is tested even when the cache was clean.
    g_region = {inside, left, top, left + width, top + height};
    InstanceList_GetDeactivated(ActivateIfInRegion);
}

void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside, bool notMe)
{
    g_region = {inside, left, top, left + width, top + height};
    InstanceList_GetActive(DeactivateIfInRegion);
    // Activated again only if it is deactivated now; a caller the region left alone is not
    // touched.
    if (notMe && self && !(self->flags & kDeadMask) && (self->flags & INSTANCE_DEACTIVATED)) self->Activate();
}
