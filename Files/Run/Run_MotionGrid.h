// Motion grids: a rectangle of the room cut into equal cells, each free (0) or blocked (-1), and
// the shortest cell route between two points written into a path.
//
// Cells are stored column-major (cell (h, v) at h * rows + v). The search is breadth-first with a
// unit cost per move from the start cell: labels above 0 are distances from the start plus one
// and double as the visited set; the route is walked back from the goal through labels one less,
// and every label is reset to 0 in one sweep before the search returns. Diagonal moves are taken
// only when both orthogonal cells at the corner are free, so a route never cuts a blocked corner.
// All grids share one ring of cell indices that only grows.
//
// Grid ids are indices of one table; a destroyed grid leaves a null entry that the next grid
// reuses. Operations on an id that names no grid do nothing (or answer as their comment says).
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;

struct CGrid {
    int32_t left = 0, top = 0, cellWidth = 1, cellHeight = 1, columns = 0, rows = 0;
    std::vector<int32_t> cells;
    int32_t cellCount = 0;

    bool AddInstance(CInstance* instance, bool precise);
    bool FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowdiag);
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
};

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void MotionGrid_Destroy(int32_t id);
void MotionGrid_FreeAll();
CGrid* MotionGrid_Get(int32_t id);          // null for an id that names no grid
void MotionGrid_ClearAll(int32_t id);
void MotionGrid_AddCell(int32_t id, int32_t h, int32_t v);
void MotionGrid_ClearCell(int32_t id, int32_t h, int32_t v);
int32_t MotionGrid_GetCell(int32_t id, int32_t h, int32_t v);   // -1 for a bad id or a cell outside
void MotionGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise);
bool MotionGrid_Path(int32_t id, CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowdiag);
void MotionGrid_Draw(int32_t id);
// Copies the cells into a ds_grid of the same size; raises for a bad id or another size.
void MotionGrid_ToDsGrid(int32_t id, int32_t dsGrid);
int32_t MotionGrid_Stats(int32_t* lastUsedId, int32_t* tableLength);   // the number of grids
