// One path: control points with speed factors, and the polyline actually followed.
//
// Invariant: the computed points and their cumulative lengths always match the control points and
// the settings (kind, closed, precision), because every mutator ends with Rebuild. A position
// along the path is then a scan over the precomputed lengths and one interpolation, with no
// allocation.
//
// Straight paths follow their points (and the first again when closed). Smooth paths follow one
// quadratic curve per point, from the middle of the segment before it to the middle of the segment
// after it, subdivided to a spacing of about 4 pixels and at most `precision` levels deep (at most
// 2^precision - 1 midpoints a curve); an open smooth path starts and ends on its end points.
#pragma once

#include <cstdint>
#include <vector>

struct DataBlock;

struct PathPoint {
    float x, y, speed;
};
struct PathComputedPoint {
    float x, y, speed;
    float length;               // distance along the path from the first computed point
};
struct PathPosition {
    float x, y, speed;
};

constexpr int32_t kPathKindStraight = 0;
constexpr int32_t kPathKindSmooth = 1;
constexpr int32_t kPathMaxPrecision = 8;

class CPath {
public:
    // Fills the path from the path entry at `offset` (layout in Path_Main.h); false when the entry
    // does not lie inside the block. The precision is clamped to 0..8 as the setter clamps it.
    bool LoadFromChunk(const DataBlock& block, uint64_t offset);

    // ---- Points (each mutator rebuilds) ------------------------------------------------------
    int32_t AddPoint(float x, float y, float speed);                    // index of the new point
    void InsertPoint(int32_t index, float x, float y, float speed);     // 0 <= index <= count
    void ChangePoint(int32_t index, float x, float y, float speed);     // 0 <= index < count
    void DeletePoint(int32_t index);                                    // 0 <= index < count
    void Clear();                                                       // no points, no computed points
    void Append(const CPath* other);                                    // other's points after ours
    void Assign(const CPath* other);                                    // kind, closed, precision, points

    // ---- Settings ----------------------------------------------------------------------------
    void SetKind(int32_t kind);                 // other than 0 and 1 become 0
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);       // clamped to 0..8

    // ---- Transformations (about the centre of the points' bounding box) ----------------------
    void Shift(float dx, float dy);
    void Flip();                                // negates y
    void Mirror();                              // negates x
    void Scale(float sx, float sy);
    void Rotate(float degrees);
    void Reverse();                             // reverses the point order
    void GetCenter(float* x, float* y) const;   // (0, 0) without points

    // ---- Queries -----------------------------------------------------------------------------
    PathPoint GetPoint(int32_t index) const;    // (0, 0, 1) out of range
    PathPosition GetPosition(float t) const;    // t in 0..1 along the length; (0, 0, 100) when empty
    float XPosition(float t) const { return GetPosition(t).x; }
    float YPosition(float t) const { return GetPosition(t).y; }
    float SpeedPosition(float t) const { return GetPosition(t).speed; }
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    int32_t GetComputedCount() const { return int32_t(m_computed.size()); }
    const PathComputedPoint* GetComputed() const { return m_computed.data(); }

    // ---- Drawing -----------------------------------------------------------------------------
    // The line-strip vertices Draw emits, offset by (x, y) when absolute is set, else so that the
    // path starts at (x, y): round(length / 4) of them (halves to even), one more when closed.
    std::vector<PathPosition> DrawVertices(float x, float y, bool absolute) const;
    // Draws the strip in the current draw colour and alpha at the current depth.
    void Draw(float x, float y, bool absolute) const;

private:
    void Rebuild();
    void ComputeSmooth();
    void SubdivideSmooth(int32_t depth, PathPoint u, PathPoint v, PathPoint w);
    void AddComputed(const PathPoint& p);
    template <typename F>
    void AboutCentre(F transform);              // shift by minus the centre, transform, shift back

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = kPathKindStraight;
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0.0f;
};
