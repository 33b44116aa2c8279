#include "Files/Code/Code_RValuePool.h"

#include "Platform/MemoryManager.h"

namespace {

constexpr int kCellChunkBlock = 1048576;   // chunk = block + cell + 16 = 1,048,608 bytes

// The pool's bucket. Freed cells are pushed on top of the never-used ones (a chunk is added only
// when the free list is empty), so while listFree > 0 the next cell taken is a freed one.
class CellBucket final : public CBucketBase {
public:
    constexpr CellBucket() : CBucketBase(int(sizeof(RValue)), kCellChunkBlock, false) {}
    // Puts a chain head..tail of n elements (linked through their first word) on top.
    void Splice(void* head, void* tail, int n)
    {
        for (void* e = head;;) {
            void* next = *static_cast<void**>(e);
            if (e == tail) {
                *static_cast<void**>(e) = freeList;
                KK_POOL_POISON(e, elementSize);
                break;
            }
            KK_POOL_POISON(e, elementSize);
            e = next;
        }
        freeList = head;
        freeCount += n;
        usedCount -= n;
    }
};

constinit CellBucket g_bucket;
int64_t g_listFree = 0;   // cells freed back and not taken again

RValue*& LinkOf(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

} // namespace

RValue* RValuePool_AllocCell()
{
    auto* cell = static_cast<RValue*>(g_bucket.AllocElement(false));
    if (cell && g_listFree > 0) --g_listFree;
    return cell;
}

void RValuePool_FreeCell(RValue* cell, RValueCellBatch* batch)
{
    if (!cell) return;
    if (batch) {
        LinkOf(cell) = batch->head;
        if (!batch->tail) batch->tail = cell;
        batch->head = cell;
        ++batch->count;
        return;
    }
    g_bucket.PushFree(cell);
    ++g_listFree;
}

void RValuePool_SpliceBatch(RValueCellBatch* batch)
{
    if (!batch->head) return;
    g_bucket.Splice(batch->head, batch->tail, int(batch->count));
    g_listFree += batch->count;
    batch->head = batch->tail = nullptr;
    batch->count = 0;
}

uint64_t RValuePool_GetFreeBytes() { return uint64_t(g_bucket.FreeCount()) * sizeof(RValue); }

RValuePoolStats RValuePool_GetStats()
{
    return {g_bucket.UsedCount(), g_bucket.FreeCount() - g_listFree, g_listFree};
}
