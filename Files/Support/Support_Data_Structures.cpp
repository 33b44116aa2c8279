// Minimal stand-in for the data-structure records (the grid only), to be replaced by that module.
#include "Files/Support/Support_Data_Structures.h"

#include "Platform/MemoryManager.h"

#include <new>

namespace {
CDS_Grid** g_Grids = nullptr;
int g_GridCount = 0;
int g_GridCapacity = 0;
} // namespace

int DsGrid_Create(int width, int height)
{
    if (g_GridCount == g_GridCapacity) {
        const int capacity = g_GridCapacity ? g_GridCapacity * 2 : 16;
        g_Grids = static_cast<CDS_Grid**>(
            MemoryManager::Realloc(g_Grids, uint64_t(capacity) * sizeof(CDS_Grid*), __FILE__, __LINE__));
        for (int i = g_GridCapacity; i < capacity; ++i) g_Grids[i] = nullptr;
        g_GridCapacity = capacity;
    }
    auto* grid = static_cast<CDS_Grid*>(MemoryManager::Alloc(sizeof(CDS_Grid), __FILE__, __LINE__, true));
    grid->m_Width = width;
    grid->m_Height = height;
    if (width > 0 && height > 0) {
        const uint64_t n = uint64_t(width) * uint64_t(height);
        grid->m_pCells = static_cast<RValue*>(MemoryManager::Alloc(n * sizeof(RValue), __FILE__, __LINE__, false));
        for (uint64_t i = 0; i < n; ++i) new (&grid->m_pCells[i]) RValue(0.0);
    }
    g_Grids[g_GridCount] = grid;
    return g_GridCount++;
}

CDS_Grid** DsGrid_GetTable(int* count)
{
    if (count) *count = g_GridCount;
    return g_Grids;
}

CDS_Grid* DsGrid_Get(int index)
{
    return index >= 0 && index < g_GridCount ? g_Grids[index] : nullptr;
}

void DsGrid_Destroy(int index)
{
    CDS_Grid* grid = DsGrid_Get(index);
    if (!grid) return;
    if (grid->m_pCells) {
        const uint64_t n = uint64_t(grid->m_Width) * uint64_t(grid->m_Height);
        for (uint64_t i = 0; i < n; ++i) RValue_Free(&grid->m_pCells[i]);
        MemoryManager::Free(grid->m_pCells);
    }
    MemoryManager::Free(grid);
    g_Grids[index] = nullptr;
}
