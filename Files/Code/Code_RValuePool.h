// Member cell pool: the 16-byte RValue cells that objects' member maps point at.
//
// A cell comes from the global free-cell list first, else from the current pool block. Blocks are
// 1,048,608 bytes from the memory manager, filled with 0x78 and cut into 65,534 cells (the link
// word to the previous block and the alignment take the rest); blocks are never returned. Freed
// cells go to the global free-cell list, or to a caller's batch {head, tail} that is spliced onto
// the list later. A free cell's first word links to the next free cell.
//
// The pool is a private fixed-size element pool of the allocator (a CBucket of 16-byte elements in
// 1,048,608-byte chunks), used on the main thread only. A batch may be filled on another thread
// (the collector's): returning a cell to a batch touches nothing but the batch.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

struct RValueCellBatch {
    RValue* head = nullptr;
    RValue* tail = nullptr;   // the first cell returned to the batch
    int64_t count = 0;
};

RValue* RValuePool_AllocCell();                                    // contents undefined (0x78 or stale)
void RValuePool_FreeCell(RValue* cell, RValueCellBatch* batch);    // batch null: the global list
void RValuePool_SpliceBatch(RValueCellBatch* batch);               // moves a batch onto the global list
uint64_t RValuePool_GetFreeBytes();                                // (pool free + list free) * 16

struct RValuePoolStats {
    int64_t handedOut;     // cells currently handed out
    int64_t poolFree;      // cells never handed out in the pool blocks
    int64_t listFree;      // cells on the free-cell list
};
RValuePoolStats RValuePool_GetStats();
