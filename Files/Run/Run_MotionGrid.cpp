// Motion grids (see the header).
#include "Files/Run/Run_MotionGrid.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Path/Path_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>

namespace {
// Owns the grids: they are made in MotionGrid_Create and deleted by MotionGrid_Destroy or
// MotionGrid_FreeAll.
std::vector<CGrid*> g_grids;

// The search ring of cell indices, shared by every grid; its capacity is a power of two.
struct CellRing {
    std::vector<int32_t> storage;
    int32_t head = 0, tail = 0, count = 0;
    // Keeps the storage, so the next search starts with the capacity already grown.
    void Clear() { head = tail = count = 0; }
    void Push(int32_t cell)
    {
        const int32_t capacity = int32_t(storage.size());
        // The first push allocates. After that the ring doubles one slot early, so that head equal
        // to tail only ever means empty: at 4096 slots, the push that finds 4095 cells queued
        // grows it to 8192.
        if (capacity == 0) storage.resize(4096);
        else if ((tail + 1) % capacity == head) {
            std::vector<int32_t> grown(size_t(capacity) * 2);
            // Copies from head onwards so that the oldest cell lands at index 0; a plain resize
            // would tear a wrapped queue apart and lose its order.
            for (int32_t k = 0; k < count; ++k) grown[size_t(k)] = storage[size_t((head + k) % capacity)];
            storage.swap(grown);
            head = 0;
            tail = count;
        }
        storage[size_t(tail)] = cell;
        tail = (tail + 1) % int32_t(storage.size());
        ++count;
    }
    // Needs count above 0, which FindPath tests before each call.
    int32_t Pop()
    {
        const int32_t cell = storage[size_t(head)];
        head = (head + 1) % int32_t(storage.size());
        --count;
        return cell;
    }
};
CellRing g_ring;

// Has no bounds check of its own: callers test Inside first or stay within clamped ranges. With 10
// rows, cell (3, 4) is at index 34.
int32_t& CellAt(CGrid* g, int32_t h, int32_t v) { return g->cells[size_t(h) * size_t(g->rows) + size_t(v)]; }
bool Inside(const CGrid* g, int32_t h, int32_t v) { return h >= 0 && v >= 0 && h < g->columns && v < g->rows; }
} // namespace

// Takes the corners in either order and includes the cells of both. With left 0 and cells 16 wide,
// x from 10 to 40 covers columns 0 to 2.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    int32_t c1 = (std::min(x1, x2) - left) / cellWidth, c2 = (std::max(x1, x2) - left) / cellWidth;
    int32_t r1 = (std::min(y1, y2) - top) / cellHeight, r2 = (std::max(y1, y2) - top) / cellHeight;
    // Clamping keeps CellAt in range. A rectangle wholly past the right edge gives c1 above c2, so
    // the loops do not run.
    c1 = std::max(c1, 0), r1 = std::max(r1, 0);
    c2 = std::min(c2, columns - 1), r2 = std::min(r2, rows - 1);
    for (int32_t h = c1; h <= c2; ++h)
        for (int32_t v = r1; v <= r2; ++v) CellAt(this, h, v) = value;
}

bool CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (!instance) return false;
    // The cell range below is read from the bounding box, so a stale one must be recomputed first.
    if (instance->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(instance, true);
    // Pulls each edge slightly inwards, so a box that ends exactly on a cell border does not block
    // the next cell. With left 0 and cells 16 wide, a right edge of 32 gives column 1; with e at 0
    // it gives column 2.
    const float e = g_Options.boundingBoxEdgeMode ? 0.0f : 0.0001f;
    const int32_t c1 = std::max(0, int32_t(std::trunc((instance->bbox_left + e - float(left)) / float(cellWidth))));
    const int32_t c2 = std::min(columns - 1, int32_t(std::trunc((instance->bbox_right - e - float(left)) / float(cellWidth))));
    const int32_t r1 = std::max(0, int32_t(std::trunc((instance->bbox_top + e - float(top)) / float(cellHeight))));
    const int32_t r2 = std::min(rows - 1, int32_t(std::trunc((instance->bbox_bottom - e - float(top)) / float(cellHeight))));
    const CSprite* sprite = Sprite_GetByIndex(instance->sprite_index);
    // Without the per-cell test the whole box range is blocked. The test is made when the caller
    // asks for it, or when an instance without its own mask has a sprite marked rotatedRect.
    const bool perCell = precise || (instance->mask_index < 0 && sprite && sprite->rotatedRect);
    for (int32_t h = c1; h <= c2; ++h)
        for (int32_t v = r1; v <= r2; ++v) {
            int32_t& cell = CellAt(this, h, v);
            if (!perCell) {
                cell = -1;
                continue;
            }
            // A blocked cell stays blocked whatever the collision test says, so the test is saved.
            if (cell == -1) continue;
            const float x1 = float(left + h * cellWidth), y1 = float(top + v * cellHeight);
            // The last pixel of the cell is the far edge: a cell 16 wide at 0 tests 0 to 15,
            // leaving 16 to its neighbour.
            if (instance->CollisionRectangle(x1, y1, x1 + float(cellWidth) - 1, y1 + float(cellHeight) - 1, true)) cell = -1;
        }
    return true;
}

// On success the path runs from the exact start point through cell centres to the exact goal
// point. On failure the path is left untouched.
bool CGrid::FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowdiag)
{
    if (!path) return false;
    g_ring.Clear();
    // Must be asked before dividing: integer division rounds towards zero, so -5 / 16 would pass
    // for column 0. The right and bottom edges count as outside.
    const auto outside = [&](int32_t x, int32_t y) {
        return x < left || x >= left + columns * cellWidth || y < top || y >= top + rows * cellHeight;
    };
    if (outside(xs, ys)) return false;
    const int32_t hs = (xs - left) / cellWidth, vs = (ys - top) / cellHeight;
    if (CellAt(this, hs, vs) < 0 || outside(xg, yg)) return false;
    const int32_t hg = (xg - left) / cellWidth, vg = (yg - top) / cellHeight;
    if (CellAt(this, hg, vg) < 0) return false;
    const auto freeCell = [&](int32_t h, int32_t v) { return Inside(this, h, v) && CellAt(this, h, v) == 0; };
    // The start is labelled 1, not 0, because 0 means free and not yet visited.
    CellAt(this, hs, vs) = 1;
    g_ring.Push(hs * rows + vs);
    bool found = false;
    while (g_ring.count > 0) {
        // Undoes the packing used by Push: with 10 rows, index 34 is column 3, row 4. n is the
        // label this cell got when it was queued.
        const int32_t c = g_ring.Pop(), h = c / rows, v = c % rows, n = cells[size_t(c)];
        // Cells may remain in the ring here; the Clear at the start of the next search drops them.
        if (h == hg && v == vg) {
            found = true;
            break;
        }
        // All the flags are worked out before any neighbour is labelled. Labelling the left cell
        // first would make it count as taken and drop the diagonals that depend on it.
        const bool l = freeCell(h - 1, v), r = freeCell(h + 1, v), u = freeCell(h, v - 1), d = freeCell(h, v + 1);
        const bool ld = allowdiag && l && d && freeCell(h - 1, v + 1), lu = allowdiag && l && u && freeCell(h - 1, v - 1);
        const bool rd = allowdiag && r && d && freeCell(h + 1, v + 1), ru = allowdiag && r && u && freeCell(h + 1, v - 1);
        const struct { bool take; int32_t h, v; } next[] = {
            {l, h - 1, v}, {r, h + 1, v}, {u, h, v - 1}, {d, h, v + 1},
            {ld, h - 1, v + 1}, {lu, h - 1, v - 1}, {rd, h + 1, v + 1}, {ru, h + 1, v - 1},
        };
        for (const auto& m : next) {
            if (!m.take || CellAt(this, m.h, m.v) != 0) continue;
            // Labelling on push rather than on pop keeps a second cell from queueing the same
            // neighbour again.
            CellAt(this, m.h, m.v) = n + 1;
            g_ring.Push(m.h * rows + m.v);
        }
    }
    if (found) {
        path->Clear();
        path->SetKind(kPathKindStraight);
        path->SetClosed(false);
        // The route is built from the goal back to the start. If both points share a cell, the
        // walk below does not run and the path has just these two points.
        path->AddPoint(float(xg), float(yg), 100);
        int32_t h = hg, v = vg;
        // The four straight moves come first, so the loop can stop at 4 without diagonals, and
        // with them a straight move wins over a diagonal one of equal label.
        const int32_t moves[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        while (h != hs || v != vs) {
            // Any cell but the start has a label of 2 or more, so want is at least 1 and matches
            // neither a free cell (0) nor a blocked one (-1).
            const int32_t want = CellAt(this, h, v) - 1;
            bool moved = false;
            for (int k = 0; k < (allowdiag ? 8 : 4) && !moved; ++k) {
                const int32_t nh = h + moves[k][0], nv = v + moves[k][1];
                if (Inside(this, nh, nv) && CellAt(this, nh, nv) == want) h = nh, v = nv, moved = true;
            }
            if (!moved) break;      // labels always lead back; a guard against an endless walk
            // The start cell adds no centre, as the exact start point is added after the loop.
            if (h != hs || v != vs)
                path->AddPoint(float(left + h * cellWidth + cellWidth / 2), float(top + v * cellHeight + cellHeight / 2), 100);
        }
        path->AddPoint(float(xs), float(ys), 100);
        path->Reverse();
    }
    // Needed after a failed search too: a label left behind would no longer equal 0, and the next
    // search would treat that cell as taken. Blocked cells are negative and stay.
    for (int32_t& cell : cells)
        if (cell > 0) cell = 0;
    return found;
}

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    auto* g = new CGrid;
    g->left = left, g->top = top;
    // A cell size below 1 would divide by zero; a negative count makes no cells.
    g->cellWidth = std::max(1, cellWidth), g->cellHeight = std::max(1, cellHeight);
    g->columns = std::max(0, columns), g->rows = std::max(0, rows);
    g->cellCount = g->columns * g->rows;
    g->cells.assign(size_t(g->cellCount), 0);
    // Takes the lowest empty slot: with grids 0, 1 and 2, destroying 1 makes the next grid 1
    // again.
    for (size_t k = 0; k < g_grids.size(); ++k)
        if (!g_grids[k]) {
            g_grids[k] = g;
            return int32_t(k);
        }
    g_grids.push_back(g);
    return int32_t(g_grids.size()) - 1;
}

// The functions that take an id go through here, so a negative id, one past the table and a
// destroyed grid are all handled as null.
CGrid* MotionGrid_Get(int32_t id) { return id >= 0 && size_t(id) < g_grids.size() ? g_grids[size_t(id)] : nullptr; }

void MotionGrid_Destroy(int32_t id)
{
    if (CGrid* g = MotionGrid_Get(id)) {
        delete g;
        // The slot is emptied, not erased, since erasing would shift the ids of later grids.
        g_grids[size_t(id)] = nullptr;
    }
}

void MotionGrid_FreeAll()
{
    // Null entries need no test, as deleting null does nothing. With the table emptied, ids start
    // from 0 again.
    for (CGrid* g : g_grids) delete g;
    g_grids.clear();
    g_grids.shrink_to_fit();
}

void MotionGrid_ClearAll(int32_t id)
{
    if (CGrid* g = MotionGrid_Get(id)) std::fill(g->cells.begin(), g->cells.end(), 0);
}

void MotionGrid_AddCell(int32_t id, int32_t h, int32_t v)
{
    CGrid* g = MotionGrid_Get(id);
    if (g && Inside(g, h, v)) CellAt(g, h, v) = -1;
}

void MotionGrid_ClearCell(int32_t id, int32_t h, int32_t v)
{
    CGrid* g = MotionGrid_Get(id);
    if (g && Inside(g, h, v)) CellAt(g, h, v) = 0;
}

int32_t MotionGrid_GetCell(int32_t id, int32_t h, int32_t v)
{
    CGrid* g = MotionGrid_Get(id);
    // The answer for a bad id or an outside cell equals the blocked value, so callers see such a
    // place as blocked.
    return g && Inside(g, h, v) ? CellAt(g, h, v) : -1;
}

void MotionGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (CGrid* g = MotionGrid_Get(id)) g->SetRectangle(x1, y1, x2, y2, -1);
}

void MotionGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (CGrid* g = MotionGrid_Get(id)) g->SetRectangle(x1, y1, x2, y2, 0);
}

void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise)
{
    if (CGrid* g = MotionGrid_Get(id)) g->AddInstance(instance, precise);
}

bool MotionGrid_Path(int32_t id, CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowdiag)
{
    CGrid* g = MotionGrid_Get(id);
    return g && g->FindPath(path, xs, ys, xg, yg, allowdiag);
}

void MotionGrid_Draw(int32_t id)
{
    CGrid* g = MotionGrid_Get(id);
    if (!g) return;
    for (int32_t h = 0; h < g->columns; ++h)
        for (int32_t v = 0; v < g->rows; ++v) {
            // Only a negative cell is drawn as blocked; the same colour goes to all four corners,
            // giving a flat fill.
            const uint32_t c = CellAt(g, h, v) < 0 ? 0xFFu : 0x8000u;
            const float x1 = float(g->left + h * g->cellWidth), y1 = float(g->top + v * g->cellHeight);
            GR_Draw_RectangleColour(x1, y1, x1 + float(g->cellWidth), y1 + float(g->cellHeight), c, c, c, c, false);
        }
}

void MotionGrid_ToDsGrid(int32_t id, int32_t dsGrid)
{
    CGrid* g = MotionGrid_Get(id);
    CDS_Grid* ds = DsGrid_Get(dsGrid);
    if (!g || !ds) {
        RaiseRuntimeErrorText("Invalid source or destination grid");
        return;
    }
    // The copy uses the same (h, v) on both sides, so both sizes must agree; on a mismatch nothing
    // is written.
    if (ds->m_Width != g->columns || ds->m_Height != g->rows) {
        RaiseRuntimeErrorText("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t h = 0; h < g->columns; ++h)
        for (int32_t v = 0; v < g->rows; ++v) {
            RValue number(double(CellAt(g, h, v)));
            ds->CellOp(CDS_Grid::OP_SET, ds->Cell(h, v), &number);
        }
}

// Either pointer may be null. If ids 0 to 3 were made and 1 and 3 destroyed, the count is 2, the
// last used id 2 and the table length 4; with no grid the last id is -1.
int32_t MotionGrid_Stats(int32_t* lastUsedId, int32_t* tableLength)
{
    int32_t count = 0, last = -1;
    for (size_t k = 0; k < g_grids.size(); ++k)
        if (g_grids[k]) ++count, last = int32_t(k);
    if (lastUsedId) *lastUsedId = last;
    if (tableLength) *tableLength = int32_t(g_grids.size());
    return count;
}
