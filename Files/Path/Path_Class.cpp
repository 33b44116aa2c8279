// Path points, the rebuild of the computed polyline, and positions along it (design in the header).
#include "Files/Path/Path_Class.h"

#include "Files/Data/Data_Block.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a path's control points and turns them into the points that are followed and drawn. Edits,
// settings and transformations change m_points or a setting and then call Rebuild, which refills
// m_computed through AddComputed, directly for straight paths and by subdivision for smooth ones,
// and then sums the lengths. GetPosition reads only m_computed and m_length, and DrawVertices
// samples the path through it, so a change to m_points without Rebuild would stay invisible to
// both. Clear is the exception, as it empties both arrays itself.
PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

// Stays squared to avoid a square root: the 4 pixel limit in SubdivideSmooth becomes a comparison
// with 16.
float Distance2(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

int32_t ClampPrecision(int64_t p) { return int32_t(std::clamp<int64_t>(p, 0, kPathMaxPrecision)); }

} // namespace

// Path entry: name u32, kind u32, closed u32, precision u32, point count n u32, n x {x, y, speed} f32.
bool CPath::LoadFromChunk(const DataBlock& block, uint64_t offset)
{
    // The header reads and the size check come before Clear, so a failed load leaves the path as
    // it was. The count is widened to 64 bits before the multiplication, because a large count
    // times 12 could wrap in 32 bits and pass as a small size.
    uint32_t kind, closed, precision, count;
    if (!block.U32(offset + 4, &kind) || !block.U32(offset + 8, &closed) || !block.U32(offset + 12, &precision) ||
        !block.U32(offset + 16, &count) || !block.Contains(offset + 20, uint64_t(count) * 12))
        return false;
    Clear();
    m_kind = kind == 1 ? kPathKindSmooth : kPathKindStraight;
    m_closed = closed != 0;
    // The file's precision is clamped like the setter's: a large value would make 2^precision
    // points a curve.
    m_precision = ClampPrecision(int32_t(precision));
    m_points.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The reads below go untested because Contains has already covered the 12 bytes of every
        // point.
        const uint64_t at = offset + 20 + uint64_t(i) * 12;
        block.F32(at, &m_points[i].x);
        block.F32(at + 4, &m_points[i].y);
        block.F32(at + 8, &m_points[i].speed);
    }
    Rebuild();
    return true;
}

// ---- Points ------------------------------------------------------------------------------------

int32_t CPath::AddPoint(float x, float y, float speed)
{
    const auto index = int32_t(m_points.size());
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    // An index equal to the count is accepted and appends; AddPoint relies on this.
    if (index < 0 || index > int32_t(m_points.size())) return;
    // A full array grows with five spare places: with 6 points in a capacity of 6, room for at
    // least 12 is reserved.
    if (m_points.capacity() < m_points.size() + 1) m_points.reserve(m_points.size() + 1 + 5);
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= int32_t(m_points.size())) return;
    m_points[size_t(index)] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= int32_t(m_points.size())) return;
    m_points.erase(m_points.begin() + index);
    Rebuild();
}

void CPath::Clear()
{
    // Swapping with a temporary gives the memory back, which clear() would not do. Kind, closed
    // and precision keep their values.
    std::vector<PathPoint>().swap(m_points);
    std::vector<PathComputedPoint>().swap(m_computed);
    m_length = 0.0f;
}

void CPath::Append(const CPath* other)
{
    if (!other || other->m_points.empty()) return;
    // Copied first: other may be this path.
    const std::vector<PathPoint> add = other->m_points;
    m_points.insert(m_points.end(), add.begin(), add.end());
    Rebuild();
}

void CPath::Assign(const CPath* other)
{
    if (!other || other == this) return;
    // Writing the fields directly costs one Rebuild instead of one for each setter.
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_points = std::vector<PathPoint>(other->m_points.begin(), other->m_points.end());
    Rebuild();
}

// ---- Settings ----------------------------------------------------------------------------------

void CPath::SetKind(int32_t kind)
{
    m_kind = kind == kPathKindSmooth ? kPathKindSmooth : kPathKindStraight;
    Rebuild();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Rebuild();
}

void CPath::SetPrecision(int32_t precision)
{
    m_precision = ClampPrecision(precision);
    Rebuild();
}

// ---- Transformations ---------------------------------------------------------------------------

void CPath::GetCenter(float* x, float* y) const
{
    // The limits start reversed so that the first point replaces them. Without points they cancel
    // out: (-1e8 + 1e8) / 2 = 0.
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *x = (maxX + minX) / 2.0f;
    *y = (maxY + minY) / 2.0f;
}

template <typename F>
void CPath::AboutCentre(F transform)
{
    float cx, cy;
    // The centre is taken once, before any point moves, since moved points would change the
    // bounding box. The transform edits offsets from that centre in place.
    GetCenter(&cx, &cy);
    for (PathPoint& p : m_points) {
        float x = p.x - cx, y = p.y - cy;
        transform(x, y);
        p.x = x + cx;
        p.y = y + cy;
    }
    Rebuild();
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Rebuild();
}

void CPath::Flip() { AboutCentre([](float&, float& y) { y = -y; }); }
void CPath::Mirror() { AboutCentre([](float& x, float&) { x = -x; }); }

void CPath::Scale(float sx, float sy)
{
    AboutCentre([sx, sy](float& x, float& y) {
        x *= sx;
        y *= sy;
    });
}

void CPath::Rotate(float degrees)
{
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    AboutCentre([c, s](float& x, float& y) {
        // The new x waits in nx because the next line still needs the old one. At 90 degrees the
        // offset (1, 0) becomes (0, -1), which is counter-clockwise where y grows downwards.
        const float nx = c * x + s * y;
        y = c * y - s * x;
        x = nx;
    });
}

void CPath::Reverse()
{
    std::reverse(m_points.begin(), m_points.end());
    Rebuild();
}

// ---- Rebuild -----------------------------------------------------------------------------------

void CPath::AddComputed(const PathPoint& p)
{
    if (m_computed.size() == m_computed.capacity()) m_computed.reserve(m_computed.size() + 10);
    // The length is a placeholder until the summing loop in Rebuild sets it.
    m_computed.push_back({p.x, p.y, p.speed, 0.0f});
}

void CPath::Rebuild()
{
    // Unlike Clear, this keeps the capacity, so repeated rebuilds can reuse the memory.
    m_computed.clear();
    if (m_kind == kPathKindSmooth) {
        ComputeSmooth();
    } else {
        for (const PathPoint& p : m_points) AddComputed(p);
        if (m_closed && !m_points.empty()) AddComputed(m_points.front());
    }
    // Each point receives the running sum, so lengths never decrease, which the scan in
    // GetPosition depends on. A closed straight path through (0, 0) and (30, 40) gets the lengths
    // 0, 50 and 100.
    float length = 0.0f;
    for (size_t i = 0; i < m_computed.size(); ++i) {
        if (i > 0) {
            const float dx = m_computed[i].x - m_computed[i - 1].x, dy = m_computed[i].y - m_computed[i - 1].y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        m_computed[i].length = length;
    }
    m_length = length;
}

void CPath::ComputeSmooth()
{
    const auto n = int32_t(m_points.size());
    if (n == 0) return;
    if (!m_closed) AddComputed(m_points.front());
    // An open path has no curve around its two end points: 4 points give 2 curves, and 2 points
    // give none, leaving a straight line. With a single point the count is -1 and the loop is
    // skipped.
    const int32_t curves = m_closed ? n : n - 2;
    for (int32_t i = 0; i < curves; ++i) {
        // Curve i bends around point i + 1. The modulo wraps a closed path: with 3 points, curve 2
        // uses the points 2, 0 and 1.
        const PathPoint& a = m_points[size_t(i % n)];
        const PathPoint& b = m_points[size_t((i + 1) % n)];
        const PathPoint& c = m_points[size_t((i + 2) % n)];
        SubdivideSmooth(m_precision, Mid(a, b), b, Mid(b, c));
    }
    if (m_closed) {
        // At precision 0 the curves add no points, so there may be no first point to repeat.
        // Otherwise the repeat closes the loop and its last segment counts towards the length.
        if (!m_computed.empty()) {
            const PathComputedPoint first = m_computed.front();
            AddComputed({first.x, first.y, first.speed});
        }
    } else {
        AddComputed(m_points.back());
    }
}

// Appends the midpoints of the quadratic curve (u, v, w) in order along it, halving the first half
// by recursion and the second half by iteration until the control legs are 4 pixels or shorter.
void CPath::SubdivideSmooth(int32_t depth, PathPoint u, PathPoint v, PathPoint w)
{
    while (depth > 0) {
        // This is the curve's point at its middle. For u (0, 0), v (10, 0) and w (10, 10) it is
        // (7.5, 2.5); both legs have a squared length of 100, so both halves are divided further
        // if depth allows.
        const PathPoint m = {(u.x + 2.0f * v.x + w.x) / 4.0f, (u.y + 2.0f * v.y + w.y) / 4.0f,
                             (u.speed + 2.0f * v.speed + w.speed) / 4.0f};
        // The first half must be finished before m is added, or the points would be out of order
        // along the curve.
        if (Distance2(v, u) > 16.0f) SubdivideSmooth(depth - 1, u, Mid(u, v), m);
        AddComputed(m);
        if (Distance2(v, w) <= 16.0f) return;
        u = m;
        v = Mid(v, w);
        --depth;
    }
}

// ---- Queries -----------------------------------------------------------------------------------

PathPoint CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_points.size())) return {0.0f, 0.0f, 1.0f};
    return m_points[size_t(index)];
}

PathPosition CPath::GetPosition(float t) const
{
    const auto count = int32_t(m_computed.size());
    if (count == 0) return {0.0f, 0.0f, 100.0f};
    const PathComputedPoint& first = m_computed.front();
    // With no length there is nothing to interpolate along, as when all points coincide.
    if (count == 1 || m_length == 0.0f) return {first.x, first.y, first.speed};
    t = std::clamp(t, 0.0f, 1.0f);
    if (t == 0.0f) return {first.x, first.y, first.speed};
    const PathComputedPoint& last = m_computed.back();
    if (t == 1.0f) return {last.x, last.y, last.speed};
    const float d = m_length * t;
    // The scan stops at count - 2 at the latest, so point b + 1 exists. With lengths 0, 10 and 30
    // and t = 0.5, d is 15, b ends at 1 and f is (15 - 10) / 20 = 0.25.
    int32_t b = 0;
    while (b < count - 2 && !(d < m_computed[size_t(b) + 1].length)) ++b;
    const PathComputedPoint& p = m_computed[size_t(b)];
    const PathComputedPoint& q = m_computed[size_t(b) + 1];
    // Coinciding neighbours have equal lengths and would make the divisor below zero.
    if (q.length == p.length) return {p.x, p.y, p.speed};
    const float f = (d - p.length) / (q.length - p.length);
    return {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.speed + (q.speed - p.speed) * f};
}

// ---- Drawing -----------------------------------------------------------------------------------

std::vector<PathPosition> CPath::DrawVertices(float x, float y, bool absolute) const
{
    std::vector<PathPosition> out;
    // A length of 10 gives 2.5 and rounds to 2, while 14 gives 3.5 and rounds to 4. A length of 2
    // or less rounds to 0 and yields no vertices.
    const float m = std::nearbyint(m_length * 0.25f);   // the default rounding: halves to even
    if (m <= 0.0f) return out;
    float ox = x, oy = y;
    if (!absolute) {
        const PathPosition start = GetPosition(0.0f);
        // Taking the start position off makes the first vertex land on (x, y).
        ox = x - start.x;
        oy = y - start.y;
    }
    const auto vertices = int64_t(m) + (m_closed ? 1 : 0);
    const float step = 1.0f / float(vertices);
    out.reserve(size_t(vertices));
    float t = 0.0f;
    for (int64_t k = 0; k < vertices; ++k, t += step) {
        const PathPosition p = GetPosition(t);
        out.push_back({p.x + ox, p.y + oy, p.speed});
    }
    return out;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    const std::vector<PathPosition> strip = DrawVertices(x, y, absolute);
    if (strip.empty()) return;
    // The strip is built first because the allocation needs its exact vertex count.
    auto* v = static_cast<SColourVertex*>(
        VertexBuilder_AllocVerts(PRIM_LINESTRIP, nullptr, VF_COLOUR, int(strip.size())));
    if (!v) return;
    const uint32_t colour = GR_Draw_QuadColours(GR_Draw_GetColour(), GR_Draw_GetAlpha()).tl;
    const float z = GR_GetDepth();
    for (size_t k = 0; k < strip.size(); ++k) v[k] = {strip[k].x, strip[k].y, z, colour};
}
