#include "Files/Code/Code_FrameArena.h"

#include "Platform/MemoryManager.h"

#include <algorithm>

FrameArena g_FrameArena;

namespace {
constexpr int64_t kAlign = 8;    // every carve starts 8-byte aligned (arena records hold RValues)
constexpr int64_t kLink = 8;     // link word at the start of an overflow block

uint8_t* AlignUp(uint8_t* p) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kAlign - 1) & ~uintptr_t(kAlign - 1)); }
}

void* FrameArena_Alloc(int64_t n)
{
    FrameArena& a = g_FrameArena;
    if (n < 0) n = 0;
    int64_t pad = a.m_pos ? AlignUp(a.m_pos) - a.m_pos : 0;
    if (a.m_remaining - pad < n) {
        a.m_demand = std::max(a.m_demand * 3 / 2, n * 3 / 2);
        a.m_demand = std::max(a.m_demand, n);   // n * 3 / 2 rounds down for n = 1
        auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(a.m_demand + kLink), __FILE__, __LINE__, true));
        *reinterpret_cast<void**>(block) = a.m_overflow;
        a.m_overflow = block;
        a.m_pos = block + kLink;
        a.m_remaining = a.m_demand;
        pad = 0;
    }
    uint8_t* p = a.m_pos + pad;
    a.m_pos = p + n;
    a.m_remaining -= pad + n;
    return p;
}

void FrameArena_Reset()
{
    FrameArena& a = g_FrameArena;
    while (a.m_overflow) {
        void* next = *static_cast<void**>(a.m_overflow);
        MemoryManager::Free(a.m_overflow);
        a.m_overflow = next;
    }
    if (a.m_demand != a.m_mainSize) {
        a.m_main = static_cast<uint8_t*>(MemoryManager::Realloc(a.m_main, uint64_t(a.m_demand), __FILE__, __LINE__));
        a.m_mainSize = a.m_demand;
    }
    a.m_pos = a.m_main;
    a.m_remaining = a.m_mainSize;
}

void FrameArena_Free()
{
    FrameArena& a = g_FrameArena;
    a.m_demand = a.m_mainSize;   // the reset then frees the overflow blocks and keeps the main one
    FrameArena_Reset();
    MemoryManager::Free(a.m_main);
    a = FrameArena{};
}
