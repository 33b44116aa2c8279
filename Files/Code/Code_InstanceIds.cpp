/*
 * Keeps the entries of the id table in step with its bucket array. Adding may grow the array
 * before the entry is linked, and removing the last entry goes back to the static array. Both go
 * through Rehash, which relinks the existing nodes and allocates none.
 */
#include "Files/Code/Code_InstanceIds.h"

namespace {
InstanceIdBucket g_firstBuckets[kInstanceIdBuckets];   // the table's buckets until it grows
int32_t g_count = 0;

// The bucket count is a power of two, so the mask acts as a modulo: with 512 buckets, id 100001
// lands in bucket 161.
InstanceIdBucket& BucketOf(int32_t id) { return g_InstanceIds[uint32_t(id) & g_InstanceIdMask]; }

void Append(InstanceIdBucket& b, InstanceIdNode* n)
{
    n->previous = b.tail;
    n->next = nullptr;
    if (b.tail) b.tail->next = n;
    else b.head = n;
    b.tail = n;
}

// Moves every entry into `count` buckets, bucket by bucket and each from its head, so the entries
// of one id keep their order.
void Rehash(uint32_t count)
{
    InstanceIdBucket* old = g_InstanceIds;
    const uint32_t oldCount = g_InstanceIdMask + 1;
    InstanceIdBucket* fresh = count == uint32_t(kInstanceIdBuckets) ? g_firstBuckets : new InstanceIdBucket[count];
    g_InstanceIds = fresh;
    g_InstanceIdMask = count - 1;
    for (uint32_t i = 0; i < oldCount; ++i) {
        for (InstanceIdNode* n = old[i].head; n;) {
            // Append overwrites n->next, so the successor is read first.
            InstanceIdNode* next = n->next;
            Append(BucketOf(n->id), n);
            n = next;
        }
        // The static array is used again later, so it must not keep stale heads.
        old[i] = InstanceIdBucket();
    }
    if (old != g_firstBuckets) delete[] old;
}
} // namespace

InstanceIdBucket* g_InstanceIds = g_firstBuckets;
uint32_t g_InstanceIdMask = uint32_t(kInstanceIdBuckets - 1);

void InstanceIds_Add(int32_t id, KKObjectBase* instance)
{
    // With 512 buckets, the 1025th entry triggers the doubling.
    if (uint32_t(g_count) >= 2 * (g_InstanceIdMask + 1) && g_InstanceIdMask < (1u << 24)) Rehash(2 * (g_InstanceIdMask + 1));
    Append(BucketOf(id), new InstanceIdNode{nullptr, nullptr, id, instance});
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
        if (--g_count == 0 && g_InstanceIds != g_firstBuckets) Rehash(uint32_t(kInstanceIdBuckets));
        return;
    }
}

int32_t InstanceIds_Count() { return g_count; }
