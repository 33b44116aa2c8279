#include "Files/Code/Code_InstanceIds.h"

InstanceIdBucket g_InstanceIds[kInstanceIdBuckets];

namespace {
int32_t g_count = 0;

InstanceIdBucket& BucketOf(int32_t id) { return g_InstanceIds[uint32_t(id) & uint32_t(kInstanceIdBuckets - 1)]; }
} // namespace

void InstanceIds_Add(int32_t id, KKObjectBase* instance)
{
    InstanceIdBucket& b = BucketOf(id);
    auto* n = new InstanceIdNode{b.tail, nullptr, id, instance};
    if (b.tail) b.tail->next = n;
    else b.head = n;
    b.tail = n;
    ++g_count;
}

void InstanceIds_Remove(int32_t id, KKObjectBase* instance)
{
    InstanceIdBucket& b = BucketOf(id);
    for (InstanceIdNode* n = b.head; n; n = n->next) {
        if (n->id != id || n->instance != instance) continue;
        (n->previous ? n->previous->next : b.head) = n->next;
        (n->next ? n->next->previous : b.tail) = n->previous;
        delete n;
        --g_count;
        return;
    }
}

int32_t InstanceIds_Count() { return g_count; }
