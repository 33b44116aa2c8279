// Instance bounding boxes and the collision tests (see the header for the design).
//
// In the game's pixel-exact mode boxes are whole pixels with inclusive right and bottom edges,
// and the box rejections use a margin of 1 on the right and bottom; otherwise edges are exact and
// the margin is 0 (or a hair below it for points, ellipses and lines). Tests that are not precise
// count an overlap only when it is at least half a pixel wide and high.
#include "Files/Run/Run_Collision.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Run/SkeletonAnimation_Instances.h"

#include "Files/Data/Data_Options.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr float kPi = 3.1415927f;

bool PixelExact() { return g_Options.boundingBoxEdgeMode; }
float ShapeMargin() { return PixelExact() ? 1.0f : -0.00001f; }      // points, ellipses, lines
float BoxMargin() { return PixelExact() ? 1.0f : 0.0f; }              // rectangles, instances

bool HasShape(const CSprite* s) { return s && s->frameCount != 0; }

// The first step of every test: a skeleton is posed and boxed by its bounding polygons, and a box
// still dirty is recomputed.
void Refresh(CInstance* i)
{
    Skeleton_PoseInstanceBox(i);
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
}

SpriteRect BoxOf(const CInstance* i) { return {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom}; }

// The placement handed to the whole-pixel tests: the position rounded.
SpritePlacement RoundedPlacement(const CInstance* i)
{
    // In the default rounding mode nearbyint takes halves to the even number: 2.5 gives 2, 3.5
    // gives 4.
    return {std::nearbyint(i->x), std::nearbyint(i->y), i->image_xscale, i->image_yscale, i->image_angle};
}
SpritePlacement Placement(const CInstance* i) { return {i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle}; }

int Frame(const CInstance* i) { return int(i->ImageIndex()); }

// The mask's box relative to the position, scaled, before rotation.
SpriteRect RelativeBox(const CSprite* s, float xscale, float yscale)
{
    if (s->nineSlice && s->nineSlice->enabled) return s->GetScaledBBox(xscale, yscale);
    // The mask's right and bottom are inclusive, hence the + 1: columns 0 to 15 with origin 8 give
    // -8 to 8. At scale -1 they give 8 to -8, so callers must not rely on left being below right.
    return {(std::min(s->bboxLeft, s->bboxRight) - float(s->xOrigin)) * xscale,
            (std::min(s->bboxTop, s->bboxBottom) - float(s->yOrigin)) * yscale,
            (std::max(s->bboxLeft, s->bboxRight) - float(s->xOrigin) + 1) * xscale,
            (std::max(s->bboxTop, s->bboxBottom) - float(s->yOrigin) + 1) * yscale};
}

// Overlap of at least half a pixel in each direction.
bool HalfPixelOverlap(float l1, float t1, float r1, float b1, float l2, float t2, float r2, float b2)
{
    // Both ends of the overlap are rounded and compared: 10.2 to 10.4 gives 10 and 10, no overlap,
    // while 10.2 to 10.8 gives 10 and 11. Only a difference is tested, so the callers must already
    // have rejected boxes that lie apart.
    const float L = std::floor(std::max(l1, l2) + 0.5f), R = std::floor(std::min(r1, r2) + 0.5f);
    if (L == R) return false;
    const float T = std::floor(std::max(t1, t2) + 0.5f), B = std::floor(std::min(b1, b2) + 0.5f);
    return T != B;
}

// ---- Separating axes ----------------------------------------------------------------------------
struct Axis {
    float nx, ny;
    bool valid;
};

// The unit normal of the edge from p to q: (0, 0) to (4, 0) gives (0, 1). Coinciding points have
// no direction and would divide by zero, so they give an invalid axis, which the tests skip.
Axis EdgeAxis(float px, float py, float qx, float qy)
{
    const float ex = qx - px, ey = qy - py, len = std::sqrt(ex * ex + ey * ey);
    if (!(len > 0)) return {0, 0, false};
    return {-ey / len, ex / len, true};
}

// The range the points cover along the axis. It starts from point 0, so n must be at least 1.
void Project(const float* xs, const float* ys, int n, const Axis& a, float* lo, float* hi)
{
    *lo = *hi = xs[0] * a.nx + ys[0] * a.ny;
    for (int k = 1; k < n; ++k) {
        const float d = xs[k] * a.nx + ys[k] * a.ny;
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
}
}  // namespace

// ---- Oriented boxes -----------------------------------------------------------------------------
bool OrientedBox::OverlapsBox(const OrientedBox& o) const
{
    // Separating axes: convex shapes are apart when their ranges on some edge normal are apart. In
    // a box from GetOrientedBox the first two edges meet at a right angle and the other two are
    // parallel to them, so two axes per box are enough.
    const Axis axes[4] = {EdgeAxis(x[0], y[0], x[1], y[1]), EdgeAxis(x[1], y[1], x[2], y[2]),
                          EdgeAxis(o.x[0], o.y[0], o.x[1], o.y[1]), EdgeAxis(o.x[1], o.y[1], o.x[2], o.y[2])};
    for (const Axis& a : axes) {
        if (!a.valid) continue;
        float aLo, aHi, bLo, bHi;
        Project(x, y, 4, a, &aLo, &aHi);
        Project(o.x, o.y, 4, a, &bLo, &bHi);
        // Touching counts as apart: the ranges 0 to 4 and 4 to 8 do not overlap.
        if (aHi <= bLo || aLo >= bHi) return false;
    }
    return true;
}

bool OrientedBox::OverlapsEllipse(float cx, float cy, float rx, float ry) const
{
    // Squash x so that the ellipse becomes a circle of radius |ry|.
    const float k = rx != 0 ? std::fabs(ry / rx) : 1.0f, r = std::fabs(ry);
    // With rx 20 and ry 10, k is 0.5 and the box's x values are halved along with the centre. The
    // axes are then taken from the squashed corners, because squashing changes the normals of a
    // turned box.
    float xs[4];
    for (int i = 0; i < 4; ++i) xs[i] = x[i] * k;
    cx *= k;
    for (int e = 0; e < 2; ++e) {
        const Axis a = EdgeAxis(xs[e], y[e], xs[e + 1], y[e + 1]);
        if (!a.valid) continue;
        float lo, hi;
        Project(xs, y, 4, a, &lo, &hi);
        const float c = cx * a.nx + cy * a.ny;
        if (c - r >= hi || c + r <= lo) return false;
    }
    return true;
}

bool OrientedBox::OverlapsSegment(float x1, float y1, float x2, float y2) const
{
    const float sx[2] = {x1, x2}, sy[2] = {y1, y2};
    // The segment adds its own normal to the box's two. On that axis it shrinks to a single value,
    // which has to lie strictly inside the box's range. A segment of zero length has no such axis,
    // and the box's normals decide alone.
    const Axis axes[3] = {EdgeAxis(x[0], y[0], x[1], y[1]), EdgeAxis(x[1], y[1], x[2], y[2]), EdgeAxis(x1, y1, x2, y2)};
    for (const Axis& a : axes) {
        if (!a.valid) continue;
        float bLo, bHi, sLo, sHi;
        Project(x, y, 4, a, &bLo, &bHi);
        Project(sx, sy, 2, a, &sLo, &sHi);
        if (bHi <= sLo || sHi <= bLo) return false;
    }
    return true;
}

bool OrientedBox::ContainsPoint(float px, float py) const
{
    // The point must lie strictly between the box's ends on both normals, so a point on the border
    // is outside.
    for (int e = 0; e < 2; ++e) {
        const Axis a = EdgeAxis(x[e], y[e], x[e + 1], y[e + 1]);
        if (!a.valid) continue;
        float lo, hi;
        Project(x, y, 4, a, &lo, &hi);
        const float d = px * a.nx + py * a.ny;
        if (d >= hi || d <= lo) return false;
    }
    return true;
}

// ---- Boxes --------------------------------------------------------------------------------------
CSprite* Instance_MaskSprite(const CInstance* i)
{
    // A negative mask_index means the instance has no mask of its own and collides with its
    // sprite. The result can be null, which the callers check.
    return Sprite_GetByIndex(i->mask_index >= 0 ? i->mask_index : i->sprite_index);
}

RTreeRect Collision_RectOf(const CInstance* i)
{
    // Sorted, because the stored box can be reversed: a sprite scaled to 0 in pixel-exact mode
    // ends with its right edge one below its left.
    return {std::min(i->bbox_left, i->bbox_right), std::min(i->bbox_top, i->bbox_bottom),
            std::max(i->bbox_left, i->bbox_right), std::max(i->bbox_top, i->bbox_bottom)};
}

void Compute_BoundingBox(CInstance* i, bool updateTree)
{
    ProfilerNamed phase(kPhaseComputeBoundingBox);
    // Taken before the fields change, since the tree update at the end is given the rectangle the
    // instance had until now.
    const RTreeRect old = Collision_RectOf(i);
    const CSprite* s = Instance_MaskSprite(i);
    // Without a sprite the box shrinks to the position, and the tests later turn the instance down
    // through HasShape.
    if (!s) {
        i->bbox_left = i->bbox_right = i->x;
        i->bbox_top = i->bbox_bottom = i->y;
        i->flags &= ~(INSTANCE_PRECISE | INSTANCE_BBOX_DIRTY);
        return;
    }
    if (Skeleton_IsSkeletonSprite(s)) {
        Skeleton_InstanceBoundingBox(i);
        i->flags &= ~INSTANCE_BBOX_DIRTY;
        if (updateTree) Collision_UpdateInstance(i, old);
        return;
    }
    const bool exact = PixelExact();
    const bool nine = s->nineSlice && s->nineSlice->enabled;
    const float xs = i->image_xscale, ys = i->image_yscale;
    if (i->image_angle != 0) {
        SpriteRect r = RelativeBox(s, xs, ys);
        // Makes up for the 1 taken off after the rounding below. The unrotated nine-slice branch
        // stores its edges without taking anything off.
        if (nine && exact) {
            r.right += 1;
            r.bottom += 1;
        }
        const float a = i->image_angle * kPi / 180.0f, c = std::cos(a), sn = std::sin(a);
        // A corner (u, v) lands at x + c*u + sn*v and y + c*v - sn*u, as y grows downward.
        // Smallest and largest terms are picked separately, so the four corners need not be built.
        // At 90 degrees a box of -8 to 8 by -4 to 4 gives x - 4 to x + 4 and y - 8 to y + 8.
        float left = i->x + std::min(c * r.left, c * r.right) + std::min(sn * r.bottom, sn * r.top);
        float right = i->x + std::max(c * r.left, c * r.right) + std::max(sn * r.bottom, sn * r.top);
        float top = i->y + std::min(c * r.top, c * r.bottom) - std::max(sn * r.right, sn * r.left);
        float bottom = i->y + std::max(c * r.top, c * r.bottom) - std::min(sn * r.right, sn * r.left);
        if (exact) {
            left = std::nearbyint(left);
            top = std::nearbyint(top);
            right = std::nearbyint(right) - 1;
            bottom = std::nearbyint(bottom) - 1;
        }
        i->bbox_left = left, i->bbox_top = top, i->bbox_right = right, i->bbox_bottom = bottom;
    } else if (nine) {
        const SpriteRect r = s->GetScaledBBox(xs, ys);
        i->bbox_left = i->x + r.left, i->bbox_top = i->y + r.top;
        i->bbox_right = i->x + r.right, i->bbox_bottom = i->y + r.bottom;
    } else {
        // Columns 0 to 15 with origin 8 at x 100 give 92 to 108, and 92 to 107 once pixel-exact
        // mode takes off its 1.
        float left = (s->bboxLeft - float(s->xOrigin)) * xs + i->x;
        float right = xs * (s->bboxRight - s->bboxLeft + 1) + left;
        if (exact) {
            left = std::nearbyint(left);
            right = std::nearbyint(right);
        }
        // A negative scale puts right below left: at scale -1 the same mask gives 108 and 92.
        if (left > right) std::swap(left, right);
        float top = (s->bboxTop - float(s->yOrigin)) * ys + i->y;
        float bottom = ys * (s->bboxBottom - s->bboxTop + 1) + top;
        if (exact) {
            top = std::nearbyint(top);
            bottom = std::nearbyint(bottom);
        }
        if (top > bottom) std::swap(top, bottom);
        // Done after the swaps, so that the 1 comes off the larger edge, which turns it into the
        // last pixel covered.
        if (exact) {
            right -= 1;
            bottom -= 1;
        }
        i->bbox_left = left, i->bbox_top = top, i->bbox_right = right, i->bbox_bottom = bottom;
    }
    // Any non-zero value sets the flag, while CollisionPoint and CollisionInstance ask the sprite
    // for exactly 1.
    i->flags = s->precise ? i->flags | INSTANCE_PRECISE : i->flags & ~INSTANCE_PRECISE;
    i->flags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree) Collision_UpdateInstance(i, old);
}

OrientedBox CInstance::GetOrientedBox() const
{
    OrientedBox box;
    const CSprite* s = Instance_MaskSprite(this);
    // Without a sprite the box is returned as it was constructed.
    if (!s) return box;
    const SpriteRect r = RelativeBox(s, image_xscale, image_yscale);
    // The angle is negated because y grows downward: at 90 degrees the offset (8, 0) turns to (0,
    // -8), which is above the position.
    const float t = -image_angle * kPi / 180.0f, c = std::cos(t), sn = std::sin(t);
    const float ox = x - 0.5f, oy = y - 0.5f;
    // The corners run around the box: left top, right top, right bottom, left bottom. The edge
    // tests rely on neighbours in the array being joined by a side.
    const float us[4] = {r.left, r.right, r.right, r.left}, vs[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int k = 0; k < 4; ++k) {
        box.x[k] = c * us[k] - sn * vs[k] + ox;
        box.y[k] = c * vs[k] + sn * us[k] + oy;
    }
    return box;
}

// ---- Tests --------------------------------------------------------------------------------------
bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    Refresh(this);
    const float m = ShapeMargin();
    if (flags & INSTANCE_GONE_MASK) return false;
    // The left and top edges belong to the box; the right and bottom ones, with the margin added,
    // do not.
    if (px >= bbox_right + m || px < bbox_left || py >= bbox_bottom + m || py < bbox_top) return false;
    const CSprite* s = Instance_MaskSprite(this);
    if (!HasShape(s)) return false;
    if (Skeleton_IsSkeletonSprite(s)) return Skeleton_CollidePoint(this, px, py);
    if (s->rotatedRect && !GetOrientedBox().ContainsPoint(px, py)) return false;
    if (precise && s->precise == 1)
        return s->CollidePoint(Frame(this), RoundedPlacement(this), std::nearbyint(px), std::nearbyint(py));
    return true;
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    Refresh(this);
    const float m = BoxMargin();
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // A rectangle that ends exactly at the box's left or top edge gets past this. In pixel-exact
    // mode the two share a pixel there; otherwise HalfPixelOverlap turns it down at the end.
    if (minX >= bbox_right + m || bbox_left > maxX || minY >= bbox_bottom + m || bbox_top > maxY) return false;
    if (flags & INSTANCE_GONE_MASK) return false;
    const CSprite* s = Instance_MaskSprite(this);
    if (!HasShape(s)) return false;
    if (Skeleton_IsSkeletonSprite(s)) return Skeleton_CollideRectangle(this, x1, y1, x2, y2);
    if (s->rotatedRect) {
        OrientedBox q;
        const float qx[4] = {x1, x2, x1, x2}, qy[4] = {y1, y1, y2, y2};
        std::copy(qx, qx + 4, q.x);
        std::copy(qy, qy + 4, q.y);
        if (!GetOrientedBox().OverlapsBox(q)) return false;
    }
    if (precise && (flags & INSTANCE_PRECISE)) {
        SpriteRect r{minX, minY, maxX, maxY};
        if (PixelExact()) r = {std::nearbyint(minX), std::nearbyint(minY), std::nearbyint(maxX), std::nearbyint(maxY)};
        return s->CollideRectangle(Frame(this), BoxOf(this), RoundedPlacement(this), r);
    }
    // Pixel-exact boxes that passed the rejection share at least one whole pixel, so nothing more
    // is needed.
    if (PixelExact()) return true;
    return HalfPixelOverlap(minX, minY, maxX, maxY, bbox_left, bbox_top, bbox_right, bbox_bottom);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    Refresh(this);
    const float m = ShapeMargin();
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox_right + m || bbox_left > maxX || minY >= bbox_bottom + m || bbox_top > maxY) return false;
    if (flags & INSTANCE_GONE_MASK) return false;
    // If a side rounds to nothing, rx or ry would be 0 and the corner test below would divide by
    // it. Such a flat ellipse, for example from 10.1 to 10.4, is tested as a rectangle.
    if (std::nearbyint(x1) == std::nearbyint(x2) || std::nearbyint(y1) == std::nearbyint(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const SpriteRect rr{std::nearbyint(minX), std::nearbyint(minY), std::nearbyint(maxX), std::nearbyint(maxY)};
    const float cx = (rr.left + rr.right) / 2, cy = (rr.top + rr.bottom) / 2;
    const float rx = (rr.right - rr.left) / 2, ry = (rr.bottom - rr.top) / 2;
    const float ux = (x1 + x2) / 2, uy = (y1 + y2) / 2;   // the unrounded centre
    // With the centre off the box both sideways and up or down, the ellipse reaches the box only
    // if it holds a corner. For an ellipse from 0 to 20 both ways and a corner at 18, 18, u and v
    // are 0.8 and the sum is 1.28, so it misses although the rectangles overlap.
    if ((ux < bbox_left || ux > bbox_right) && (uy < bbox_top || uy > bbox_bottom)) {
        const float corners[4][2] = {{bbox_left, bbox_top}, {bbox_left, bbox_bottom}, {bbox_right, bbox_top}, {bbox_right, bbox_bottom}};
        bool inside = false;
        for (const auto& c : corners) {
            const float u = (c[0] - cx) / rx, v = (c[1] - cy) / ry;
            if (u * u + v * v <= 1) {
                inside = true;
                break;
            }
        }
        if (!inside) return false;
    }
    const CSprite* s = Instance_MaskSprite(this);
    if (!HasShape(s)) return false;
    if (Skeleton_IsSkeletonSprite(s)) return Skeleton_CollideEllipse(this, rr.left, rr.top, rr.right, rr.bottom);
    if (s->rotatedRect && !GetOrientedBox().OverlapsEllipse(ux, uy, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2))
        return false;
    if (precise && (flags & INSTANCE_PRECISE)) return s->CollideEllipse(Frame(this), BoxOf(this), RoundedPlacement(this), rr);
    return true;
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    Refresh(this);
    const float m = ShapeMargin();
    if (std::min(x1, x2) >= bbox_right + m || bbox_left > std::max(x1, x2) || std::min(y1, y2) >= bbox_bottom + m ||
        bbox_top > std::max(y1, y2))
        return false;
    if (flags & INSTANCE_GONE_MASK) return false;
    // The clipping takes x1 as the left end. The y values are swapped too, so that the line stays
    // the same.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip to the box's horizontal extent.
    if (bbox_left > x1 && x2 != x1) {
        // y1 moves along the slope before x1 is overwritten, because the slope needs the old x1. A
        // line from 0, 0 to 20, 10 clipped at 10 starts at 10, 5. Vertical lines are left out, as
        // they would divide by zero.
        y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    const float g = bbox_right + m;
    if (g < x2 && x2 != x1) {
        y2 = y2 + (g - x2) * (y2 - y1) / (x2 - x1);
        x2 = g;
    }
    // Only the clipped line can show this. A line from 0, 0 to 100, 100 passes the first rejection
    // for a box 60 to 80 across and 0 to 20 down, but after clipping its y values start at 60,
    // below the box.
    if ((bbox_top > y1 && bbox_top > y2) || (y1 >= bbox_bottom + m && y2 >= bbox_bottom + m)) return false;
    const CSprite* s = Instance_MaskSprite(this);
    if (!HasShape(s)) return false;
    if (Skeleton_IsSkeletonSprite(s)) return Skeleton_CollideLine(this, x1, y1, x2, y2);
    if (s->rotatedRect && !GetOrientedBox().OverlapsSegment(x1, y1, x2, y2)) return false;
    if (precise && (flags & INSTANCE_PRECISE))
        return s->CollideLine(Frame(this), BoxOf(this), RoundedPlacement(this), std::nearbyint(x1), std::nearbyint(y1),
                              std::nearbyint(x2), std::nearbyint(y2));
    return true;
}

bool CInstance::CollisionInstance(CInstance* other, bool refreshBoxes)
{
    if (!other || other == this) return false;
    if ((flags & INSTANCE_GONE_MASK) || (other->flags & INSTANCE_GONE_MASK)) return false;
    ProfilerNamed phase(kPhaseCollisionInstance);
    // With refreshBoxes false the stored boxes are used as they stand, so the caller must have
    // brought both up to date.
    if (refreshBoxes) {
        Refresh(other);
        Refresh(this);
    }
    const float m = BoxMargin();
    if (other->bbox_left >= bbox_right + m || bbox_left >= other->bbox_right + m || other->bbox_top >= bbox_bottom + m ||
        bbox_top >= other->bbox_bottom + m)
        return false;
    const CSprite* a = Instance_MaskSprite(this);
    const CSprite* b = Instance_MaskSprite(other);
    if (!HasShape(a) || !HasShape(b)) return false;
    if (Skeleton_IsSkeletonSprite(a) || Skeleton_IsSkeletonSprite(b)) return Skeleton_CollideInstances(this, a, other, b);
    const bool anyPrecise = a->precise == 1 || b->precise == 1;
    // The upright box of a turned instance is larger than its shape, so the turned boxes are
    // compared first and can spare the pixel test. Without a precise mask or rotatedRect, a turned
    // instance collides with its upright box.
    if (a->rotatedRect || b->rotatedRect || (anyPrecise && (image_angle != 0 || other->image_angle != 0)))
        if (!GetOrientedBox().OverlapsBox(other->GetOrientedBox())) return false;
    if (anyPrecise) {
        // Both pixel tests get the exact positions here, where the point, rectangle, ellipse and
        // line tests pass rounded ones.
        if (PixelExact())
            return a->CollideSpriteLegacy(Frame(this), BoxOf(this), Placement(this), b, Frame(other), BoxOf(other),
                                          Placement(other));
        return a->CollideSprite(Frame(this), BoxOf(this), Placement(this), b, Frame(other), BoxOf(other), Placement(other));
    }
    if (PixelExact()) return true;
    return HalfPixelOverlap(bbox_left, bbox_top, bbox_right, bbox_bottom, other->bbox_left, other->bbox_top,
                            other->bbox_right, other->bbox_bottom);
}
