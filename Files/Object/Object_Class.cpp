// Object types, their event maps and the object table (see the header for the design).
#include "Files/Object/Object_Class.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Main.h"
#include "Files/Data/Data_File.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Support/Support_ResourceNames.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

Hash<CObject>* g_Objects = nullptr;
// This is the next index to hand out, not the number of live types: empty slots of the chunk count
// towards it, and Object_Delete does not lower it.
int32_t g_ObjectCount = 0;
int32_t g_InternalIndex = -1;
bool g_SomeManaged = false;
bool g_SpriteMarked = false;

constexpr int kObjectBuckets = 512;

// Returns a copy made by the MemoryManager, which TakeName later frees with the same allocator. A
// failed allocation gives null, so the type simply ends up without a name.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, "Files\\Object\\Object_Class", 60, false));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Walks from `o` up through its ancestors by parent index; the walk stops at an index that names
// no object type. f returns true to stop early.
template <typename F>
void ForEachAncestorByIndex(const CObject* o, F&& f)
{
    // The loop has no step limit, so it relies on parent indices that form no cycle.
    // Object_ResolveInheritance sets a refused parent index back to -1 before the first
    // InheritEvents for that reason.
    for (int32_t p = o->parentIndex; p >= 0;) {
        CObject* a = Object_Find(p);
        if (!a || f(a)) return;
        p = a->parentIndex;
    }
}

} // namespace

// ---- CEvent --------------------------------------------------------------------------------------

CEvent::~CEvent() { delete code; }

// Three outcomes matter to the caller: false for a damaged block, true with `code` null for an
// event without code, and true with a code entry. LoadFromChunk keeps the event in the second case
// as well, so HasEvent can be true for an event that has nothing to run.
bool CEvent::Load(const DataBlock& block, uint64_t actionList)
{
    DataEntryList actions;
    // The length passed is what remains of the block after the list's start. The comparison comes
    // first because the subtraction is unsigned and would wrap to a huge length for an offset past
    // the end.
    if (!DataBlock_EntryList(block, actionList, actionList <= block.size ? block.size - actionList : 0, &actions))
        return false;
    uint32_t first = 0;
    if (actions.count == 0 || (actions.Entry(block, 0, &first), first == 0)) return true;   // no code
    uint32_t codeId;
    if (!block.U32(uint64_t(first) + 32, &codeId)) return false;
    if (g_pCodeChunk || g_CompiledBuild) code = new CCode(int32_t(codeId), 0);
    return true;
}

bool CEvent::RunWithResult(CInstance* self, CInstance* other, CCode* run)
{
    // The result is released in a destructor so that it also goes when the run leaves through an
    // exception.
    struct ResultGuard {
        RValue value;
        ~ResultGuard() { RValue_FreeIfRef(&value); }
    } result;
    return Code_Run(self, other, run, &result.value, 1);
}

// ---- SLinkedList ---------------------------------------------------------------------------------

namespace {
int g_WalkDepth = 0;
std::vector<ObjectInstanceNode*> g_RetiredNodes;   // unlinked during a walk, freed after it
std::vector<SLinkedList*> g_HoledLists;            // lists whose items got a hole during a walk

// Outside a walk the node is gone on return, so a caller must read `next` before it gets here.
// During a walk the node is only parked, with its links as they were.
void FreeNode(ObjectInstanceNode* n)
{
    if (g_WalkDepth > 0) g_RetiredNodes.push_back(n);
    else delete n;
}
} // namespace

void InstanceList_WalkBegin() { ++g_WalkDepth; }

void InstanceList_WalkEnd()
{
    if (g_WalkDepth > 0 && --g_WalkDepth == 0) {
        for (ObjectInstanceNode* n : g_RetiredNodes) delete n;
        g_RetiredNodes.clear();
        // The pending set is moved to a local first because CloseHoles erases its list from
        // g_HoledLists. Looping over the global directly would have its iterators invalidated by
        // that erase.
        std::vector<SLinkedList*> holed;
        holed.swap(g_HoledLists);
        for (SLinkedList* l : holed) l->CloseHoles();
    }
}

// Clear can enter this list in g_HoledLists when a walk is running, so the erase has to come after
// it. Otherwise the end of the walk would call CloseHoles on a destroyed list.
SLinkedList::~SLinkedList()
{
    Clear();
    g_HoledLists.erase(std::remove(g_HoledLists.begin(), g_HoledLists.end(), this), g_HoledLists.end());
}

// New entries go to the end of both the chain and the array, so indices already in use by a walk
// keep their meaning. The array may be reallocated, though, so a walker must hold an index and not
// a pointer or iterator into `items`.
void SLinkedList::Append(CInstance* instance, bool skipped)
{
    auto* n = new ObjectInstanceNode{nullptr, tail, instance};
    if (tail) tail->next = n;
    else head = n;
    tail = n;
    ++count;
    items.push_back(instance);
    if (skipped) clean = false;
}

// Neighbours and list ends are joined around the node, but the node's own `next` is left alone: a
// walker standing on it needs that link to go on. The caller still has to take the instance out of
// `items`.
void SLinkedList::Unlink(ObjectInstanceNode* n)
{
    if (n->prev) n->prev->next = n->next;
    else head = n->next;
    if (n->next) n->next->prev = n->prev;
    else tail = n->prev;
    FreeNode(n);
    --count;
}

// Takes out one occurrence, the first in both the chain and the array, which keeps the two in the
// same order. The search is linear, so for many instances at once RemoveAll is the cheaper way.
bool SLinkedList::RemoveFirst(CInstance* instance)
{
    for (ObjectInstanceNode* n = head; n; n = n->next) {
        if (n->instance != instance) continue;
        Unlink(n);
        const auto at = std::find(items.begin(), items.end(), instance);
        if (at != items.end()) {
            // With no walk running the array can shift down at once. During a walk a shift would
            // make an index skip an entry, so the slot becomes null and is counted as a hole.
            if (g_WalkDepth == 0) {
                items.erase(at);
            } else {
                *at = nullptr;
                // Only the step from zero to one hole registers the list, so three removals in one
                // walk enter it in g_HoledLists once.
                if (holes++ == 0) g_HoledLists.push_back(this);
            }
        }
        return true;
    }
    return false;
}

// Unlike RemoveFirst, this drops every occurrence of the given instances. The chain is handled
// first and the array second, the latter by compaction or by holes depending on whether a walk is
// running.
void SLinkedList::RemoveAll(const std::unordered_set<const CInstance*>& going)
{
    for (ObjectInstanceNode* n = head; n;) {
        ObjectInstanceNode* next = n->next;
        if (going.count(n->instance)) {
            Unlink(n);
        }
        n = next;
    }
    if (g_WalkDepth == 0) {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const CInstance* i) { return going.count(i) != 0; }), items.end());
        return;
    }
    for (CInstance*& i : items) {
        // Slots that are already null were counted when they were emptied; counting them again
        // would make `holes` exceed the real number.
        if (!i || !going.count(i)) continue;
        i = nullptr;
        if (holes++ == 0) g_HoledLists.push_back(this);
    }
}

void SLinkedList::Clear()
{
    for (ObjectInstanceNode* n = head; n;) {
        ObjectInstanceNode* next = n->next;
        FreeNode(n);
        n = next;
    }
    head = tail = nullptr;
    count = 0;
    if (g_WalkDepth == 0) {
        CloseHoles();
        items.clear();
    } else {
        // A walk may still index the array: empty it in place; the walk's end drops the holes.
        for (CInstance*& i : items) i = nullptr;
        // A list that already had holes is in the pending set, so it is added only when it had
        // none. The count is then set rather than increased: an array of five entries with two
        // holes ends with five holes, not seven.
        if (!items.empty() && holes == 0) g_HoledLists.push_back(this);
        holes = int32_t(items.size());
    }
}

void SLinkedList::CloseHoles()
{
    if (holes > 0) {
        items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
        holes = 0;
    }
    // Out of the pending set in case the list goes away before the walk ends.
    g_HoledLists.erase(std::remove(g_HoledLists.begin(), g_HoledLists.end(), this), g_HoledLists.end());
}

// ---- CObject -------------------------------------------------------------------------------------

namespace {
// There is one listener at most; setting another replaces it, and null means that nobody is told.
void (*g_TypeGone)(CObject*) = nullptr;
} // namespace

void Object_SetTypeGoneListener(void (*listener)(CObject* type)) { g_TypeGone = listener; }

CObject::CObject(int32_t objectIndex) : index(objectIndex) {}

CObject::~CObject()
{
    // The listener has to run before Clear, while ownInstances still lists the instances that must
    // stop naming this type.
    if (g_TypeGone) g_TypeGone(this);
    Clear();
    events.FreeElements();
    children.FreeElements();
}

// Deletes the events whose `owner` is this type and merely forgets the inherited ones, which
// belong to an ancestor. Other types may hold the same pointers, so they must drop them
// beforehand, as Object_Delete and Object_FreeAll arrange.
void CObject::DeleteOwnEvents()
{
    std::vector<CEvent*> own;
    events.ForEach([&](int64_t, CEvent* e) {
        if (e && e->owner == index) own.push_back(e);
    });
    events.Clear();
    // An own collision event is also entered against the target's descendants: delete each once.
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (CEvent* e : own) delete e;
}

void CObject::Clear()
{
    spriteIndex = -1;
    depth = 0;
    parent = nullptr;
    flags = OBJECT_FLAGS_NEW;
    parentIndex = -1;
    maskIndex = -1;
    SetName(nullptr);
    ownInstances.Clear();
    allInstances.Clear();
    DeleteOwnEvents();
    delete[] physicsVertices;
    physicsVertices = nullptr;
    vertexCount = 0;
}

// Reads the entry in file order and returns at the first part that does not fit, with `what`
// already naming that part. A failed type may be half filled; Object_Load deletes it, which also
// frees the events entered so far. The parent is only recorded as an index here, because its type
// may not have been loaded yet.
bool CObject::LoadFromChunk(const DataBlock& block, uint64_t entry, const char** what)
{
    Clear();
    uint32_t sprite, visible, managed, solid, persistent;
    int32_t depthWord, parentWord, maskWord;
    *what = "fields";
    if (!block.U32(entry + 4, &sprite) || !block.U32(entry + 8, &visible) || !block.U32(entry + 12, &managed) ||
        !block.U32(entry + 16, &solid) || !block.I32(entry + 20, &depthWord) || !block.U32(entry + 24, &persistent) ||
        !block.I32(entry + 28, &parentWord) || !block.I32(entry + 32, &maskWord))
        return false;

    // A sprite word with bits 28-30 clear carries a mark in bit 31 (the debug overlay shows it).
    if ((sprite & 0x70000000u) == 0) {
        // For example, 0x80000005 sets the mark and becomes sprite 5, while 0xFFFFFFFF has bits
        // 28-30 set, skips this branch and stays -1, no sprite.
        if (sprite & 0x80000000u) g_SpriteMarked = true;
        sprite &= 0x7FFFFFFFu;
    }
    spriteIndex = int32_t(sprite);
    // Bits are set or cleared on top of the defaults left by Clear, so OBJECT_COLLISION_INDEX
    // survives. A solid, invisible type that is neither persistent nor managed goes from 0x12 to
    // 0x13 and then to 0x11.
    auto setFlag = [&](uint32_t bit, uint32_t word) { flags = word ? flags | bit : flags & ~bit; };
    setFlag(OBJECT_SOLID, solid);
    setFlag(OBJECT_VISIBLE, visible);
    setFlag(OBJECT_PERSISTENT, persistent);
    setFlag(OBJECT_MANAGED, managed);
    if (managed) g_SomeManaged = true;
    depth = depthWord;
    parentIndex = parentWord;
    maskIndex = maskWord;

    // The event lists follow the variable-length physics part, so their start is worked out on the
    // way. With three vertices (24 bytes) they begin at +96 for versions 6 to 8 and at +108 from
    // version 9; before version 6 they stay at +36.
    uint64_t eventTypes = entry + 36;
    if (g_BytecodeVersion >= 6) {
        *what = "physics block";
        uint32_t physics, sensor;
        if (!block.U32(entry + 36, &physics) || !block.U32(entry + 40, &sensor) ||
            !block.I32(entry + 44, &collisionShape) || !block.F32(entry + 48, &density) ||
            !block.F32(entry + 52, &restitution) || !block.I32(entry + 56, &group) ||
            !block.F32(entry + 60, &linearDamping) || !block.F32(entry + 64, &angularDamping) ||
            !block.I32(entry + 68, &vertexCount))
            return false;
        usesPhysics = physics != 0;
        isSensor = sensor != 0;
        uint64_t vertices = entry + 72;
        if (g_BytecodeVersion >= 9) {
            uint32_t awakeWord, kinematicWord;
            if (!block.F32(entry + 72, &friction) || !block.U32(entry + 76, &awakeWord) ||
                !block.U32(entry + 80, &kinematicWord))
                return false;
            awake = awakeWord != 0;
            kinematic = kinematicWord != 0;
            vertices = entry + 84;
        } else {
            friction = 0.2f;
            awake = true;
            kinematic = false;
        }
        *what = "physics vertices";
        // The whole vertex array is checked before anything is allocated, so a damaged count
        // cannot ask for a huge array, and the reads in the loop below need no check of their own.
        // The count is widened to 64 bits before the multiplication so that it cannot overflow.
        // Resetting it on failure keeps it in step with the null array pointer.
        if (vertexCount < 0 || !block.Contains(vertices, uint64_t(vertexCount) * 8)) {
            vertexCount = 0;
            return false;
        }
        if (vertexCount > 0) physicsVertices = new ObjectPhysicsVertex[size_t(vertexCount)];
        for (int32_t v = 0; v < vertexCount; ++v) {
            block.F32(vertices + uint64_t(v) * 8, &physicsVertices[v].x);
            block.F32(vertices + uint64_t(v) * 8 + 4, &physicsVertices[v].y);
        }
        eventTypes = vertices + uint64_t(vertexCount) * 8;
    }

    *what = "event lists";
    DataEntryList types;
    if (!DataBlock_EntryList(block, eventTypes, eventTypes <= block.size ? block.size - eventTypes : 0, &types))
        return false;
    for (uint32_t k = 0; k < types.count; ++k) {
        uint32_t listAt;
        if (!types.Entry(block, k, &listAt)) return false;
        // A zero offset means that the type has no events of this kind; k still advances, because
        // the position is the event type. The same holds for a zero event offset in the inner
        // list.
        if (listAt == 0) continue;
        DataEntryList list;
        if (!DataBlock_EntryList(block, listAt, listAt <= block.size ? block.size - listAt : 0, &list)) return false;
        for (uint32_t e = 0; e < list.count; ++e) {
            uint32_t eventAt, subtype;
            if (!list.Entry(block, e, &eventAt)) return false;
            if (eventAt == 0) continue;
            if (!block.U32(eventAt, &subtype)) return false;
            auto* event = new CEvent();
            event->owner = index;
            // The action list starts right after the four-byte subtype. An event that fails to
            // load is not in the map yet, so it has to be deleted here.
            if (!event->Load(block, uint64_t(eventAt) + 4)) {
                delete event;
                return false;
            }
            // A second entry of the same key replaces the first.
            const int64_t key = Event_Key(int32_t(k), int32_t(subtype));
            // Deleting the old entry is right only because the map holds nothing but this type's
            // own events at this stage; inheritance is resolved after all types are loaded.
            if (CEvent** old = events.FindElement(key)) delete *old;
            events.Insert(key, event);
        }
    }
    return true;
}

CEvent* CObject::GetEvent(int32_t type, int32_t subtype) const
{
    CEvent** e = events.FindElement(Event_Key(type, subtype));
    return e ? *e : nullptr;
}

bool CObject::HasEvent(int32_t type, int32_t subtype) const { return GetEvent(type, subtype) != nullptr; }

CEvent* CObject::GetOwnEvent(int32_t type, int32_t subtype) const
{
    CEvent* e = GetEvent(type, subtype);
    return e && e->owner == index ? e : nullptr;
}

// The ancestors are reached through the `parent` pointers, so these must be set before instances
// are added. RemoveInstance follows the same chain, and a change of parent in between would leave
// entries behind in the old ancestors' lists.
void CObject::AddInstance(CInstance* instance, bool skipped)
{
    ownInstances.Append(instance, skipped);
    for (CObject* o = this; o; o = o->parent) o->allInstances.Append(instance, skipped);
}

void CObject::RemoveInstance(CInstance* instance)
{
    ownInstances.RemoveFirst(instance);
    for (CObject* o = this; o; o = o->parent) o->allInstances.RemoveFirst(instance);
}

// A type does not count as its own descendant, since the walk begins at its parent.
bool CObject::IsDescendantOf(int32_t ancestor) const
{
    bool found = false;
    ForEachAncestorByIndex(this, [&](CObject* a) {
        found = a->index == ancestor;
        return found;
    });
    return found;
}

// Copies pointers, not events, so `owner` keeps naming the ancestor. The order in which types are
// processed does not matter: if C descends from B and B from A, C takes B's entry for a key before
// A's, whether or not B has already inherited from A.
void CObject::InheritEvents()
{
    ForEachAncestorByIndex(this, [&](CObject* a) {
        a->events.ForEach([&](int64_t key, CEvent* e) {
            if (!events.Find(key)) events.Insert(key, e);
        });
        return false;
    });
}

// Entries that PushCollisionEvent made from this type's own events carry its index as owner and
// therefore stay. The keys are gathered first so that the map is not changed while it is being
// iterated.
void CObject::RemoveInheritedEvents()
{
    std::vector<int64_t> inherited;
    events.ForEach([&](int64_t key, CEvent* e) {
        if (!e || e->owner != index) inherited.push_back(key);
    });
    for (int64_t key : inherited) events.Remove(key);
}

// Enters the event against each descendant of `target`, going down child by child. Say this type
// has handlers for targets 10 and 12, 10 has children 11 and 12, and 12 has child 13: pushing from
// 10 fills 11 and stops at 12, and the push from 12 fills 13. The result is the same in either
// order.
void CObject::PushCollisionEvent(CEvent* event, CObject* target, int32_t type)
{
    std::vector<CObject*> kids;
    target->children.ForEach([&](int32_t, CObject* k) { kids.push_back(k); });
    for (CObject* k : kids) {
        const int64_t key = Event_Key(type, k->index);
        if (events.Find(key)) continue;     // an own or nearer entry for this child wins, with its subtree
        events.Insert(key, event);
        PushCollisionEvent(event, k, type);
    }
}

// Works in two steps: this type's entries are spread over their targets' descendants, then
// collision entries still missing are taken from the parent. The parent is resolved first so that
// its map already contains its own spread entries. An entry here, even a spread one, therefore
// wins over the parent's for the same target.
void CObject::ResolveCollisionEvents()
{
    if (flags & OBJECT_COLLISIONS_RESOLVED) return;
    if (parent && !(parent->flags & OBJECT_COLLISIONS_RESOLVED)) parent->ResolveCollisionEvents();

    struct Pair {
        CEvent* event;
        CObject* target;
    };
    std::vector<Pair> pairs;
    pairs.reserve(256);
    // The pairs are collected before any push because PushCollisionEvent inserts into the very map
    // being iterated here.
    events.ForEach([&](int64_t key, CEvent* e) {
        if (Event_KeyType(key) != EVENT_COLLISION) return;
        CObject* target = Object_Find(Event_KeySubtype(key));
        if (target && target->children.Count() > 0) pairs.push_back({e, target});
    });
    for (const Pair& p : pairs) PushCollisionEvent(p.event, p.target, EVENT_COLLISION);

    if (parent) {
        std::vector<std::pair<int64_t, CEvent*>> fromParent;
        parent->events.ForEach([&](int64_t key, CEvent* e) {
            if (Event_KeyType(key) == EVENT_COLLISION && Object_Exists(Event_KeySubtype(key)) && !events.Find(key))
                fromParent.emplace_back(key, e);
        });
        for (const auto& [key, e] : fromParent) events.Insert(key, e);
    }
    flags |= OBJECT_COLLISIONS_RESOLVED;
}

// A type that already has either flag ends the descent, so its children are not visited through
// it.
void CObject::MarkCollisionRegistered()
{
    if (flags & (OBJECT_COLLISIONS_NEEDED | OBJECT_COLLISIONS_REGISTERED)) return;
    flags |= OBJECT_COLLISIONS_REGISTERED;
    children.ForEach([](int32_t, CObject* k) { k->MarkCollisionRegistered(); });
}

// The copy is made before TakeName frees the old text, so passing the type's current name is fine.
void CObject::SetName(const char* text)
{
    TakeName(text && *text ? CopyText(text) : nullptr);
}

// Takes over the text, which must come from the MemoryManager or be null, and frees the name it
// replaces. Pointers obtained earlier from Name or Object_Name are then no longer valid.
void CObject::TakeName(char* text)
{
    MemoryManager::Free(name);
    name = text;
}

// ---- The object table ----------------------------------------------------------------------------

Hash<CObject>* Object_Table() { return g_Objects; }

// Also serves as the reset for a reload: an existing table is torn down with its types before the
// new one is made.
void Object_Init()
{
    if (g_Objects) Object_FreeAll();
    g_Objects = new Hash<CObject>(kObjectBuckets);
    g_ObjectCount = 0;
    g_InternalIndex = -1;
    g_SomeManaged = false;
    g_SpriteMarked = false;
}

CObject* Object_Find(int32_t index) { return g_Objects ? g_Objects->Find(index) : nullptr; }
bool Object_Exists(int32_t index) { return Object_Find(index) != nullptr; }

// A type without a name gives the same text as a missing type. The returned pointer otherwise
// belongs to the type and lasts until it is renamed or deleted.
const char* Object_Name(int index)
{
    CObject* o = Object_Find(index);
    return o && o->name ? o->name : "<undefined>";
}

// The comparison is case-sensitive, and types without a name are passed over. The iteration cannot
// be stopped early, so the test on `found` is what keeps the first match.
int32_t Object_FindByName(const char* name)
{
    int32_t found = -1;
    if (!name) return found;
    Object_ForEach([&](CObject* o) {
        if (found < 0 && o && o->name && std::strcmp(o->name, name) == 0) found = o->index;
    });
    return found;
}

int32_t Object_Count() { return g_ObjectCount; }

void Object_RemoveInstances(const std::unordered_set<const CInstance*>& going)
{
    if (going.empty()) return;
    Object_ForEach([&](CObject* o) {
        o->ownInstances.RemoveAll(going);
        o->allInstances.RemoveAll(going);
    });
}
int32_t Object_InternalIndex() { return g_InternalIndex; }
bool Object_SomeManaged() { return g_SomeManaged; }
bool Object_SpriteMarked() { return g_SpriteMarked; }

// The new index is the old count, so it cannot collide with a chunk slot: ten entries, three of
// them empty, still give index 10.
int32_t Object_Add()
{
    if (!g_Objects) Object_Init();
    const int32_t index = g_ObjectCount;
    auto* o = new CObject(index);
    o->SetName(Resource_NewName("__KKInternalObject__", index).c_str());
    g_Objects->Insert(index, o);
    ++g_ObjectCount;
    return index;
}

// Takes the type out of the table first, so that the loop below visits only the others, and
// destroys it last, because its instance list is still needed. Children keep their old
// parentIndex; walks by index end there, since Object_Find no longer finds the type.
bool Object_Delete(int32_t index)
{
    if (!g_Objects) return true;
    Hash<CObject>::Node* node = g_Objects->FindNode(index);
    if (!node) return true;
    CObject* gone = node->value;
    g_Objects->DeleteNode(node);
    // Nothing may keep a pointer into the type or its events: the maps of other types drop the
    // entries it owns (inherited or pushed), its children lose their parent pointer, its parent
    // loses the child.
    Object_ForEach([&](CObject* o) {
        std::vector<int64_t> keys;
        o->events.ForEach([&](int64_t key, CEvent* e) {
            if (e && e->owner == index) keys.push_back(key);
        });
        for (int64_t key : keys) o->events.Remove(key);
        if (o->parent == gone) o->parent = nullptr;
    });
    if (gone->parent) {
        // The loop that follows can iterate gone->allInstances directly because it removes only
        // from the ancestors' lists, never from the one it is walking.
        gone->parent->children.Remove(index);
        // Its instances and its descendants' leave the ancestors' lists: their chains now end
        // below the deleted type.
        for (ObjectInstanceNode* n = gone->allInstances.head; n; n = n->next)
            for (CObject* a = gone->parent; a; a = a->parent) a->allInstances.RemoveFirst(n->instance);
    }
    delete gone;
    return true;
}

// A parent that is already a descendant of `o` would close a cycle.
static bool ClosesCycle(const CObject* o, const CObject* parent)
{
    for (const CObject* p = parent; p; p = p->parent)
        if (p == o) return true;
    return false;
}

// Runs in separate passes whose order matters. All parents are linked first, refusing cycles; then
// events are inherited; then collision events are spread, which needs complete `children` maps and
// the inherited entries. It expects every type of the chunk to be in the table, since a parent may
// have a higher index than its child.
void Object_ResolveInheritance()
{
    Object_ForEach([](CObject* o) {
        if (o->parentIndex < 0 || o->parentIndex > 99999) return;
        CObject* p = Object_Find(o->parentIndex);
        if (!p) return;
        // The test starts at the parent itself, so a type that names itself as parent is refused
        // too. With 1 already under 2, an attempt to put 2 under 1 climbs from 1 to 2 and is also
        // refused.
        if (ClosesCycle(o, p)) {
            g_ErrorConsole.Output("Object %d: parent %d refused, it would make a cycle\n", o->index, o->parentIndex);
            // The index is reset along with the pointer staying null, as InheritEvents and
            // IsDescendantOf follow the index.
            o->parentIndex = -1;
            return;
        }
        o->parent = p;
        p->children.Insert(o->index, o);
    });
    const int64_t start = Timing_Time();
    Object_ForEach([](CObject* o) { o->InheritEvents(); });
    Object_ForEach([](CObject* o) { o->ResolveCollisionEvents(); });
    g_DebugConsole.Output("Collision Event time(microsecs)=%ld\n", long(Timing_Time() - start));
}

// Loads all types first, then resolves inheritance, then adds the internal type, which thus takes
// no part in inheritance. Any damage ends the loop and throws away everything loaded so far,
// leaving an empty table rather than a partial one.
bool Object_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    Object_Init();
    DataEntryList entries;
    uint32_t failed = 0;
    const char* what = "entry list";
    const bool listOk = DataBlock_EntryList(block, chunkOffset, chunkLength, &entries);
    bool ok = listOk;
    // The count is the number of slots, empty ones included, because the slot position is the
    // object index.
    if (ok) g_ObjectCount = int32_t(entries.count);
    for (uint32_t i = 0; ok && i < entries.count; ++i) {
        uint32_t at = 0, nameAt = 0;
        failed = i;
        what = "entry offset";
        if (!entries.Entry(block, i, &at)) ok = false;
        if (!ok || at == 0) continue;
        auto* o = new CObject(int32_t(i));
        if (!o->LoadFromChunk(block, at, &what)) ok = false;
        const char* name = nullptr;
        if (ok) {
            what = "name";
            // A zero name offset is valid and leaves the type unnamed; a non-zero offset that
            // yields no string counts as damage.
            ok = block.U32(at, &nameAt) && (nameAt == 0 || (name = block.String(nameAt)) != nullptr);
        }
        if (!ok) {
            delete o;
            break;
        }
        o->SetName(name);
        g_Objects->Insert(int32_t(i), o);
    }
    if (!ok) {
        if (!listOk) g_ErrorConsole.Output("OBJT chunk is damaged: %s\n", what);
        else g_ErrorConsole.Output("OBJT chunk is damaged: object %u, %s\n", failed, what);
        Object_Init();
        return false;
    }
    Object_ResolveInheritance();
    g_InternalIndex = Object_Add();
    ObjectLists();
    return true;
}

// Only the lists are emptied; the instances themselves are not owned here and are left alone.
void Object_ClearAllInstanceLists()
{
    Object_ForEach([](CObject* o) {
        o->ownInstances.Clear();
        o->allInstances.Clear();
    });
}

bool Object_Prepare()
{
    g_LoaderConsole->Output("Preparing %d objects:\n", g_ObjectCount);
    return true;
}

void Object_FreeAll()
{
    if (!g_Objects) return;
    // The internal type goes through Object_Delete while the table still exists, since that
    // function looks it up there.
    if (g_InternalIndex >= 0) Object_Delete(g_InternalIndex);
    g_ObjectCount = 0;
    g_InternalIndex = -1;
    std::vector<CObject*> all;
    // The types are gathered before the table is cleared, as the passes below still need all of
    // them.
    Object_ForEach([&](CObject* o) { all.push_back(o); });
    g_Objects->Clear();
    // Every map first drops what it holds of other types, so no type reads a freed event.
    for (CObject* o : all) o->RemoveInheritedEvents();
    // Types are deleted in table order, so a parent may go before its child; cutting the links
    // first leaves no `parent` pointing at a freed type.
    for (CObject* o : all) o->parent = nullptr;
    for (CObject* o : all) delete o;
    delete g_Objects;
    g_Objects = nullptr;
    ObjectLists();
}
