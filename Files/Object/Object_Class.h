// Object types and their event maps.
//
// An object type (CObject) is the class of instances: the sprite, depth, mask and flags new
// instances start with, the physics settings of its instances, the lists of its live instances
// and the map from each event (type, subtype) to the code that handles it.
//
// Inheritance is resolved once, when the OBJT chunk has been read (Object_ResolveInheritance):
// every object type then holds in its own map the events it inherits (the nearest ancestor wins),
// and a collision event aimed at an object type with descendants is also entered against each of
// those descendants. Dispatch is one map lookup, with no walk up the parent chain. Invariants:
//   1. A CEvent is owned by the object type that defined it (its `owner`) and stored once in that
//      type's map; other maps hold the same pointer, so `owner` tells inherited from own.
//   2. The parent relation has no cycle: a parent that would close one is refused at load.
//   3. `allInstances` of a type holds its own instances and those of all its descendants;
//      `ownInstances` only those whose type is exactly this one.
//
// OBJT chunk (offsets from the entry; v = the header's bytecode version, g_BytecodeVersion):
//   entry list (u32 count, count u32 entry offsets, 0 = empty slot); slot = object index
//   +0  u32 name (string offset)          +4  i32 sprite (bit 31 dropped when bits 28-30 are clear)
//   +8  u32 visible   +12 u32 managed     +16 u32 solid   +20 i32 depth   +24 u32 persistent
//   +28 i32 parent (-1 none)              +32 i32 mask sprite (-1 none)
//   v >= 6: +36 u32 uses physics, +40 u32 is sensor, +44 i32 shape, +48 f32 density,
//           +52 f32 restitution, +56 i32 group, +60 f32 linear damping, +64 f32 angular damping,
//           +68 i32 vertex count n;
//           v >= 9: +72 f32 friction, +76 u32 awake, +80 u32 kinematic, +84 n x {f32 x, f32 y}
//           6 <= v < 9: +72 n x {f32 x, f32 y} (friction 0.2, awake, not kinematic)
//   then (at +36 for v < 6) the event-type list: an entry list whose k-th entry is the list of
//   events of type k; that list is an entry list of event entries {u32 subtype; entry list of
//   actions}; only the first action counts: its u32 at +32 is the event's code id.
#pragma once

#include <unordered_set>
#include <vector>

#include "Files/Data/Data_Block.h"
#include "Platform/CRobinHoodMap.h"

#include <cstdint>

class CCode;
class CInstance;

// Event types (the position of an event list in an OBJT entry is its type).
enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,            // subtype: alarm number
    EVENT_STEP = 3,             // 0 step, 1 begin step, 2 end step
    EVENT_COLLISION = 4,        // subtype: the other object type
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
};

// Object type flags.
enum : uint32_t {
    OBJECT_SOLID = 0x01,
    OBJECT_VISIBLE = 0x02,
    OBJECT_PERSISTENT = 0x04,
    OBJECT_COLLISIONS_NEEDED = 0x08,        // set by the collision-pair table
    OBJECT_COLLISION_INDEX = 0x10,          // instances enter the collision spatial index
    OBJECT_COLLISIONS_REGISTERED = 0x20,    // collisions registered at run time
    OBJECT_COLLISIONS_RESOLVED = 0x40,      // ResolveCollisionEvents has run
    OBJECT_MANAGED = 0x80,                  // instances take part in rollback synchronisation
    OBJECT_FLAGS_NEW = 0x12,                // value after construction
};

// Event key: type in the upper half, the signed subtype sign-extended below it.
inline int64_t Event_Key(int32_t type, int32_t subtype) { return int64_t(uint64_t(int64_t(type)) << 32) | int64_t(subtype); }
inline int32_t Event_KeyType(int64_t key) { return int32_t(key >> 32); }
inline int32_t Event_KeySubtype(int64_t key) { return int32_t(uint32_t(uint64_t(key))); }

// One event handler: the code entry that runs it, and the object type that defined it.
class CEvent {
public:
    CEvent() = default;
    ~CEvent();                                  // frees the code entry
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the action list at `actionList` (an entry list in the block) and, when the game has a
    // code chunk or runs compiled code, makes the code entry of the first action's code id. False
    // when the list or its first action lies outside the block.
    bool Load(const DataBlock& block, uint64_t actionList);
    // Runs the code with `argument_relative` cleared for the run; the run's result. In line:
    // compiled event code, the passes' common case, is called without a result value.
    inline bool Execute(CInstance* self, CInstance* other);

    CCode* code = nullptr;                      // null when the game has no code for it
    int32_t owner = -1;                         // defining object type; -1 for a timeline moment

private:
    static bool RunWithResult(CInstance* self, CInstance* other, CCode* run);
};

// A list of instances with its own nodes (an object type's instance lists).
struct ObjectInstanceNode {
    ObjectInstanceNode* next;
    ObjectInstanceNode* prev;
    CInstance* instance;
};
// `items` holds the same instances in the same order as one array, which the frame's event passes
// walk by index: no pointer chase from node to node, so the instances' loads overlap.
struct SLinkedList {
    ObjectInstanceNode* head = nullptr;
    ObjectInstanceNode* tail = nullptr;
    int32_t count = 0;
    std::vector<CInstance*> items;              // list order; null where one left during a walk
    int32_t holes = 0;
    // No instance in the list has a bit of INSTANCE_SKIP_MASK while `clean` and g_InstanceSkipStamp
    // is still `cleanAt` (a pass that read every entry's flags found none).
    bool clean = false;
    uint64_t cleanAt = 0;

    SLinkedList() = default;
    ~SLinkedList();
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    // `skipped`: the instance has a bit of INSTANCE_SKIP_MASK (the list is no longer known clean).
    void Append(CInstance* instance, bool skipped);
    bool RemoveFirst(CInstance* instance);      // false when no node holds it
    void RemoveAll(const std::unordered_set<const CInstance*>& going);   // in one pass over the list
    void Clear();                               // frees every node
    void CloseHoles();                          // drops the null entries of `items`
    bool KnownClean(uint64_t skipStamp) const { return clean && cleanAt == skipStamp; }

private:
    void Unlink(ObjectInstanceNode* n);         // out of the node chain; the node freed or retired
};

// A walk over instance lists (InstanceIterator) brackets itself with these, nested freely. While
// any walk runs, a node taken out of a list stays allocated with its next link, so a walker
// standing on it steps on into the rest of the list; the nodes are freed when the last walk ends.
// In the same way an entry of `items` only becomes null during walks, and the arrays close their
// holes when the last walk ends, so an index into `items` stays valid for the whole walk.
void InstanceList_WalkBegin();
void InstanceList_WalkEnd();

struct ObjectPhysicsVertex {
    float x, y;
};

class CObject {
public:
    explicit CObject(int32_t objectIndex);
    ~CObject();                                 // Clear, then both maps; its instances lose their type
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Fills the type from its OBJT entry (layout above) and makes its own events. False on an
    // entry that does not fit the block; `what` then names the damaged part.
    bool LoadFromChunk(const DataBlock& block, uint64_t entry, const char** what);

    CEvent* GetEvent(int32_t type, int32_t subtype) const;     // own or inherited, null when none
    bool HasEvent(int32_t type, int32_t subtype) const;
    CEvent* GetOwnEvent(int32_t type, int32_t subtype) const;  // only when this type defined it

    // Own list, then all-lists of this type and ancestors; `skipped` as SLinkedList::Append takes it.
    void AddInstance(CInstance* instance, bool skipped);
    void RemoveInstance(CInstance* instance);   // the first node of each of those lists
    bool IsDescendantOf(int32_t ancestor) const;

    void InheritEvents();                       // ancestors' entries missing here, nearest first
    void RemoveInheritedEvents();               // keeps only the events this type defined
    void ResolveCollisionEvents();              // once per type (flag 0x40)
    void PushCollisionEvent(CEvent* event, CObject* target, int32_t type);
    void MarkCollisionRegistered();             // 0x20 here and on every child, unless 0x08/0x20 set

    void SetName(const char* text);             // copy; null or empty gives no name
    void TakeName(char* text);                  // keeps an allocator-owned text
    const char* Name() const { return name; }
    void Clear();                               // defaults, no name, no instances, no events

    char* name = nullptr;
    CObject* parent = nullptr;
    CRobinHoodMap<int32_t, CObject*> children{4};
    CRobinHoodMap<int64_t, CEvent*> events{8};
    ObjectPhysicsVertex* physicsVertices = nullptr;
    bool usesPhysics = false, isSensor = false, awake = false, kinematic = false;
    int32_t collisionShape = 0, group = 0;
    float density = 0, restitution = 0, linearDamping = 0, angularDamping = 0, friction = 0;
    int32_t vertexCount = 0;
    SLinkedList ownInstances;                   // instances of exactly this type
    SLinkedList allInstances;                   // of this type and of every descendant
    uint32_t flags = OBJECT_FLAGS_NEW;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t index = -1;

private:
    void DeleteOwnEvents();
};

// ---- The object table ------------------------------------------------------------------------------

void Object_Init();                             // an empty table (512 buckets), count 0
// Loads the OBJT chunk at block offset `chunkOffset`; resolves inheritance and adds the internal
// object type. False on a damaged chunk (one line on the error console; the table is left empty).
bool Object_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
CObject* Object_Find(int32_t index);            // null when none
bool Object_Exists(int32_t index);
const char* Object_Name(int index);             // "<undefined>" when none
int32_t Object_FindByName(const char* name);    // first in bucket order, -1 when none
int32_t Object_Count();                         // the next free index
int32_t Object_InternalIndex();                 // the internal object type, -1 before loading
int32_t Object_Add();                           // "__KKInternalObject__<index>" at index = count
bool Object_Delete(int32_t index);              // true, also when there is no such type
void Object_ResolveInheritance();
void Object_ClearAllInstanceLists();
// Takes the instances in `going` out of every type's lists, one pass a list: a teardown of many
// instances then does not search the lists once for each.
void Object_RemoveInstances(const std::unordered_set<const CInstance*>& going);
bool Object_Prepare();
void Object_FreeAll();
bool Object_SomeManaged();                      // an entry had a non-zero managed word
bool Object_SpriteMarked();                     // a sprite word had bit 31 with bits 28-30 clear

// A type is about to go (its destructor): the world's instances of its own list stop naming it.
// Installed from start-up by the layer that keeps the instances (Run_InstallWorldHooks); null
// puts the no-op back.
void Object_SetTypeGoneListener(void (*listener)(CObject* type));

// Calls f(CObject*) for every object type in bucket order.
template <typename F>
void Object_ForEach(F&& f);

// ---- template definitions ----
#include "Platform/Hash.h"
Hash<CObject>* Object_Table();                  // null before Object_Init
template <typename F>
void Object_ForEach(F&& f)
{
    if (Hash<CObject>* table = Object_Table()) table->ForEach([&](int32_t, CObject* o) { f(o); });
}

#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_RunState.h"

inline bool CEvent::Execute(CInstance* self, CInstance* other)
{
    // Only locals after the run: the code may delete this event (a timeline edited by its moment).
    // argument_relative is restored on every exit, a script exception passing through included.
    CCode* run = code;
    struct RelativeGuard {
        bool saved = ArgumentRelative;
        ~RelativeGuard() { ArgumentRelative = saved; }
    } guard;
    ArgumentRelative = false;
    return Code_RunCompiledEvent(self, other, run) || RunWithResult(self, other, run);
}
