#include "Files/Code/Code_RValuePool.h"

#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

constexpr uint64_t kBlockBytes = 1048608;
constexpr int32_t kCellsPerBlock = 65534;
static_assert(kCellsPerBlock * sizeof(RValue) + 2 * sizeof(RValue) <= kBlockBytes, "block holds its cells");

struct PoolState {
    void* lastBlock = nullptr;     // blocks chain through their first word
    RValue* next = nullptr;        // next never-used cell of the current block
    int32_t leftInBlock = 0;
    RValue* freeList = nullptr;
    int64_t handedOut = 0;
    int64_t poolFree = 0;
    int64_t listFree = 0;
};
PoolState g_pool;

RValue*& LinkOf(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

void NewBlock()
{
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(kBlockBytes, __FILE__, __LINE__, false));
    std::memset(block, 0x78, kBlockBytes);
    *reinterpret_cast<void**>(block) = g_pool.lastBlock;
    g_pool.lastBlock = block;
    // Cells start 16 bytes in: past the link word and aligned for the 8-byte payload.
    g_pool.next = reinterpret_cast<RValue*>(block + 16);
    g_pool.leftInBlock = kCellsPerBlock;
    g_pool.poolFree += kCellsPerBlock;
}

} // namespace

RValue* RValuePool_AllocCell()
{
    ++g_pool.handedOut;
    if (RValue* cell = g_pool.freeList) {
        g_pool.freeList = LinkOf(cell);
        --g_pool.listFree;
        return cell;
    }
    if (g_pool.leftInBlock == 0) NewBlock();
    --g_pool.leftInBlock;
    --g_pool.poolFree;
    return g_pool.next++;
}

void RValuePool_FreeCell(RValue* cell, RValueCellBatch* batch)
{
    if (!cell) return;
    --g_pool.handedOut;
    if (batch) {
        LinkOf(cell) = batch->head;
        if (!batch->tail) batch->tail = cell;
        batch->head = cell;
        return;
    }
    LinkOf(cell) = g_pool.freeList;
    g_pool.freeList = cell;
    ++g_pool.listFree;
}

void RValuePool_SpliceBatch(RValueCellBatch* batch)
{
    if (!batch->head) return;
    int64_t n = 0;
    for (RValue* c = batch->head; c; c = LinkOf(c)) ++n;
    LinkOf(batch->tail) = g_pool.freeList;
    g_pool.freeList = batch->head;
    g_pool.listFree += n;
    batch->head = batch->tail = nullptr;
}

uint64_t RValuePool_GetFreeBytes() { return uint64_t(g_pool.poolFree + g_pool.listFree) * sizeof(RValue); }

RValuePoolStats RValuePool_GetStats() { return {g_pool.handedOut, g_pool.poolFree, g_pool.listFree}; }
