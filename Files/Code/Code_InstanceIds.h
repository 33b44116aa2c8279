// The instance-id table: id -> instance, for every live instance (Run registers and unregisters
// them). Buckets by id AND mask, each a doubly linked list appended at its tail and searched from
// its head, so the first entry of an id wins. There are 512 buckets until the table holds more than
// two entries a bucket; then the buckets double (the entries keep their order within a bucket), so
// that a lookup stays short with any number of instances. The table goes back to its 512 buckets
// when it is empty again. The lookup is inline: compiled code, the interpreter and the built-ins
// address instances by id all the time.
#pragma once

#include <cstdint>

class KKObjectBase;

struct InstanceIdNode {
    InstanceIdNode* previous;
    InstanceIdNode* next;
    int32_t id;
    KKObjectBase* instance;
};
struct InstanceIdBucket {
    InstanceIdNode* head = nullptr;
    InstanceIdNode* tail = nullptr;
};
constexpr int32_t kInstanceIdBuckets = 512;   // the buckets of an empty table
extern InstanceIdBucket* g_InstanceIds;       // g_InstanceIdMask + 1 buckets
extern uint32_t g_InstanceIdMask;

inline InstanceIdNode* InstanceIds_FindNode(int32_t id)
{
    for (InstanceIdNode* n = g_InstanceIds[uint32_t(id) & g_InstanceIdMask].head; n; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

// The instance of `id`, or null (a negative id is never an instance's).
inline KKObjectBase* InstanceIds_Find(int32_t id)
{
    if (id < 0) return nullptr;
    InstanceIdNode* n = InstanceIds_FindNode(id);
    return n ? n->instance : nullptr;
}

void InstanceIds_Add(int32_t id, KKObjectBase* instance);      // at the tail of the id's bucket
void InstanceIds_Remove(int32_t id, KKObjectBase* instance);   // the entry of `id` holding `instance`
int32_t InstanceIds_Count();
