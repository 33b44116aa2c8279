// Per-frame bump arena for temporary texts handed to built-ins.
//
// Memory from FrameArena_Alloc is valid until the next FrameArena_Reset (once per frame). When a
// request does not fit, the expected demand grows by 3/2 and an overflow block of that size is
// chained; the reset frees the overflow blocks and resizes the main block to the demand, so the
// arena grows until one frame's demand fits in its main block and never shrinks.
#pragma once

#include <cstdint>

struct FrameArena {
    uint8_t* m_main = nullptr;       // main block
    int64_t m_mainSize = 0;
    uint8_t* m_pos = nullptr;        // current position in the current block
    int64_t m_remaining = 0;         // bytes left in the current block
    int64_t m_demand = 0;            // total demand the arena expects per frame
    void* m_overflow = nullptr;      // overflow blocks, each beginning with the link to the next
};

extern FrameArena g_FrameArena;

void* FrameArena_Alloc(int64_t n);   // n bytes, 8-byte aligned, valid until the next reset
void FrameArena_Reset();
void FrameArena_Free();              // every block, no demand: the arena as at start (a game's end)
