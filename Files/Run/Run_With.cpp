/*
 * Resolves the target of a with block into the instances it runs on. WithIterator_Gather saves the
 * caller's self and other, releases the iterator's old array and turns the target into one
 * instance or an array of them. Object indices go through WithIterator_CollectObject, which links
 * matches into the shared with-list, so an instance found twice runs once, and then empties that
 * list into the array. The result is the number of instances, 0 for none, or -1 for undefined and
 * the targets -4, -5 and -7.
 */
#include "Files/Run/Run_With.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_PendingLists.h"
#include "Platform/MemoryManager.h"

#include <cstddef>

namespace {

// The with-list: circular, anchored here. A linked node's `list` is the anchor; an unlinked node
// is self-linked (or never linked: all null) with no list.
InstanceWithLink g_WithAnchor{&g_WithAnchor, &g_WithAnchor, nullptr};
// Distance from an instance's start to its embedded node: the same for every instance, taken
// from the first instance linked.
std::ptrdiff_t g_WithLinkOffset = -1;

CInstance* InstanceOf(InstanceWithLink* node)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - g_WithLinkOffset);
}

void Unlink(InstanceWithLink* node)
{
    // Linking the node to itself makes a second Unlink harmless; a node that was never linked
    // still holds null pointers and must not come here.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
    node->list = nullptr;
}

bool Active(const CInstance* i) { return !(i->flags & INSTANCE_SKIP_MASK); }

CInstance** AllocTargets(int count)
{
    return static_cast<CInstance**>(
        MemoryManager::Alloc(uint64_t(count) * sizeof(CInstance*), "Files\\Code\\VM_Exec", 2700, false));
}

// Hands out `last` first and leaves the array [null, ...] with the cursor past its end.
int StartWalk(WithIterator* it, CInstance** self, CInstance** other, CInstance** targets, int count, CInstance* last)
{
    // For A, B and C the array is null, A, B, with C already in self. Read backwards from the
    // cursor it gives B, A and then null.
    targets[0] = nullptr;
    it->targets = targets;
    it->cursor = targets + count;
    *self = last;
    *other = it->savedSelf;
    return count;
}

} // namespace

// ---- The with-list -------------------------------------------------------------------------------

bool WithList_AppendWasLinked(CInstance* instance)
{
    InstanceWithLink* node = &instance->withLink;
    if (g_WithLinkOffset < 0) g_WithLinkOffset = reinterpret_cast<char*>(node) - reinterpret_cast<char*>(instance);
    // An instance already in the list moves to the tail instead of appearing twice: appending A to
    // A, B gives B, A.
    const bool linked = node->list == &g_WithAnchor;
    if (linked) Unlink(node);
    node->prev = g_WithAnchor.prev;
    node->next = &g_WithAnchor;
    g_WithAnchor.prev->next = node;
    g_WithAnchor.prev = node;
    node->list = &g_WithAnchor;
    return linked;
}

void WithList_Append(CInstance* instance) { WithList_AppendWasLinked(instance); }

void WithList_Clear()
{
    for (InstanceWithLink* n = g_WithAnchor.next; n != &g_WithAnchor;) {
        // Read before the node is linked to itself, or the loop would never leave it.
        InstanceWithLink* next = n->next;
        n->next = n->prev = n;
        n->list = nullptr;
        n = next;
    }
    g_WithAnchor.next = g_WithAnchor.prev = &g_WithAnchor;
}

int WithList_Count()
{
    int n = 0;
    for (InstanceWithLink* p = g_WithAnchor.next; p != &g_WithAnchor; p = p->next) ++n;
    return n;
}

// ---- WithIterator --------------------------------------------------------------------------------

int WithIterator_CollectObject(WithIterator* it, CInstance** self, CInstance** other, int32_t objectIndex)
{
    // Relies on it->savedSelf, which WithIterator_Gather has set, since StartWalk makes it the new
    // other.
    CObject* object = Object_Find(objectIndex);
    if (!object) return 0;
    WithList_Clear();
    for (ObjectInstanceNode* n = object->allInstances.head; n; n = n->next)
        if (n->instance && Active(n->instance)) WithList_Append(n->instance);
    for (const InstancePendingList& pending : Run_PendingLists)
        for (int32_t i = 0; i < pending.count; ++i) {
            CInstance* inst = pending.data[i];
            if (Active(inst) && Object_InstanceIsOf(inst, objectIndex)) WithList_Append(inst);
        }
    const int count = WithList_Count();
    if (count == 0) return 0;
    CInstance** targets = AllocTargets(count);
    if (!targets) {
        WithList_Clear();
        return 0;
    }
    // Slot 0 is kept for the null that StartWalk writes, and the final instance goes to self, so
    // count slots are enough. Unlinking on the way leaves the with-list empty for the next
    // gathering.
    int k = 1;
    CInstance* last = nullptr;
    for (InstanceWithLink* n = g_WithAnchor.next; n != &g_WithAnchor;) {
        InstanceWithLink* next = n->next;
        last = InstanceOf(n);
        if (next != &g_WithAnchor) targets[k++] = last;
        Unlink(n);
        n = next;
    }
    return StartWalk(it, self, other, targets, count, last);
}

int WithIterator_Gather(WithIterator* it, CInstance** self, CInstance** other, const RValue* target)
{
    it->savedSelf = *self;
    it->savedOther = *other;
    // Frees the array of an earlier gathering, so it->targets must be initialised before the first
    // call.
    MemoryManager::Free(it->targets);
    it->targets = it->cursor = nullptr;

    switch (RValue_GetKind(target)) {
    case RVK_OBJECT:
        if (!target->obj) return 0;     // a struct value without its object runs nothing
        *self = reinterpret_cast<CInstance*>(target->obj);   // CInstance derives from KKObjectBase
        *other = it->savedSelf;
        return 1;
    case RVK_UNDEFINED: return -1;
    case RVK_NUMBER: case RVK_STRING: case RVK_INT32: case RVK_INT64: case RVK_BOOL: case RVK_REF: break;
    default:
        // Before the game data is loaded the report returns: nothing runs then.
        RaiseRuntimeError("invalid with reference");
        return 0;
    }

    const int32_t t = RValue_ToInt32(target);
    switch (t) {
    // self stays as it is, so self and other both become the old self.
    case -1: case -6:
        *other = it->savedSelf;
        return 1;
    case -2:
        *self = it->savedOther;
        *other = it->savedSelf;
        return 1;
    case -3: {
        int count = 0;
        CInstance* last = nullptr;
        for (CInstance* i = Run_CurrentRoom ? Run_CurrentRoom->activeHead : nullptr; i; i = i->next)
            if (Active(i)) {
                ++count;
                last = i;
            }
        if (count == 0) return 0;
        CInstance** targets = AllocTargets(count);
        if (!targets) return 0;
        // Stops at count, which leaves out the final active instance because `last` already holds
        // it. With two active instances the array is null and the first one.
        int k = 1;
        for (CInstance* i = Run_CurrentRoom->activeHead; i && k < count; i = i->next)
            if (Active(i)) targets[k++] = i;
        return StartWalk(it, self, other, targets, count, last);
    }
    case -4: case -5: case -7: return -1;
    default: break;
    }
    if (t < 0) return 0;
    if (t < 100000) return WithIterator_CollectObject(it, self, other, t);
    CInstance* instance = Instance_FindById(t);
    // A deactivated instance is refused here, though Variable_GetOfTarget still reaches one by its
    // id.
    if (!instance || !Active(instance)) return 0;
    *self = instance;
    *other = it->savedSelf;
    return 1;
}
