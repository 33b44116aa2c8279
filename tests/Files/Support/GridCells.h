// A grid's cells as texts, for the tests of what fills grids (the CSV reader and load_csv).
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Support/Support_Data_Structures.h"

#include <string>
#include <vector>

using Grid = std::vector<std::vector<std::string>>;

// The grid's cells, row by row; "#" marks a cell that is not a string.
inline Grid Cells(int index)
{
    Grid rows;
    CDS_Grid* g = DsGrid_Get(index);
    if (!g) return rows;
    for (int y = 0; y < g->m_Height; ++y) {
        rows.emplace_back();
        for (int x = 0; x < g->m_Width; ++x) {
            const RValue& v = g->m_pCells[x + y * g->m_Width];
            rows.back().push_back(RValue_GetKind(&v) == RVK_STRING ? v.AsString() : "#");
        }
    }
    return rows;
}
