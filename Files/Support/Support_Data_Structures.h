// Minimal stand-in for the data-structure records (the grid only), to be replaced by that module.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

class KKObjectBase;

struct CDS_Grid {
    RValue* m_pCells;           // width x height values, cell (x, y) at x + y * width; null when empty
    int32_t m_Width;            // as requested
    int32_t m_Height;           // as requested
    KKObjectBase* m_pProxy;     // collector proxy, null until a collectable value is stored
};

int DsGrid_Create(int width, int height);      // index of a new grid, every cell the number 0
CDS_Grid** DsGrid_GetTable(int* count);        // the grid table; slots of destroyed grids are null
CDS_Grid* DsGrid_Get(int index);               // null for an index without a grid
void DsGrid_Destroy(int index);                // releases the cells and frees the record
