// Skeleton bounds and collision: a skeleton sprite has no mask; its collision shape is the set of
// bounding-box polygons of the posed skeleton. Every test poses first, so the answer reflects the
// pose given. Rectangles and polygons collide by crossing edges: one wholly inside a bounding
// polygon without crossing a tested segment does not collide. Ellipses and sprite masks are
// sampled at every integer pixel of the overlap, stopping at the first hit.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Works on the instance itself, not on a copy, so the bounds the collision tests read afterwards
// are those of pose `p`.
void PoseAt(CSkeletonInstance* s, const CSkeletonInstance::Pose& p)
{
    s->UpdatePose(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, nullptr, nullptr);
}

// Columns or rows of the overlap of [a0, a1] and [b0, b1], truncated, inclusive.
void Overlap(float a0, float a1, float b0, float b1, int* from, int* to)
{
    *from = int(std::max(a0, b0));
    *to = int(std::min(a1, b1));
}

// Tells on which side of the line from a to b the point p lies, by the sign of a cross product; 0
// means on the line. From (0,0) to (10,0) with p at (5,3) it gives 0 * 5 - 10 * 3 = -30. The
// callers compare strictly, so a point exactly on an edge is not inside.
float Edge(float xa, float ya, float xb, float yb, float px, float py)
{
    return (yb - ya) * (px - xa) - (xb - xa) * (py - ya);
}

}  // namespace

// Without any bounding box it returns false before posing and leaves `out` unchanged.
bool CSkeletonInstance::GetBoundingBox(float frame, float x, float y, float xscale, float yscale, float a, SkelBox* out)
{
    if (!bounds || bounds->Count() == 0) return false;
    // Outside of drawing there is no current instance, and UpdatePose then gets null for the
    // sprite.
    CInstance* self = g_InstanceBeingDrawn;
    UpdatePose(frame, x, y, xscale, yscale, a, nullptr, self ? g_SkeletonInstanceHooks.spriteOf(self) : nullptr);
    *out = {bounds->minX, bounds->minY, bounds->maxX, bounds->maxY};
    return true;
}

// Measures the skeleton in its present pose, unlike GetBoundingBox, which applies the one it is
// given. The bounds are computed from the bones' world transforms, so these have to be brought up
// to date first.
bool CSkeletonInstance::GetMinMax(SkelBox* out)
{
    if (!skeleton || !bounds) return false;
    Skel_SetYDown(true);
    skeleton->UpdateWorldTransform();
    bounds->Update(*skeleton, true);
    if (bounds->Count() == 0) return false;
    *out = {bounds->minX, bounds->minY, bounds->maxX, bounds->maxY};
    return true;
}

// The bounds are refreshed so that the count belongs to the skeleton as it stands.
// GetBoundingBoxPolygon accepts `n` from 0 to one less than this count.
int CSkeletonInstance::GetBoundsCount()
{
    if (!skeleton || !bounds) return 0;
    bounds->Update(*skeleton, true);
    return bounds->Count();
}

// Each output may be null when the caller does not want it, and none is written when the result is
// false.
bool CSkeletonInstance::GetBoundingBoxPolygon(int n, std::string* name, int* count, std::vector<float>* points)
{
    if (!skeleton || !bounds) return false;
    Skel_SetYDown(true);
    skeleton->UpdateWorldTransform();
    bounds->Update(*skeleton, true);
    // Checked only after the update, because the update decides how many boxes there are.
    if (n < 0 || n >= bounds->Count()) return false;
    if (name) *name = bounds->boxes[size_t(n)]->name;
    // The polygon is a flat list of x and y values, so 8 floats are 4 points.
    if (count) *count = int(bounds->polygons[size_t(n)].size() / 2);
    if (points) *points = bounds->polygons[size_t(n)];
    return true;
}

bool CSkeletonInstance::CollisionPoint(const Pose& p, float px, float py)
{
    PoseAt(this, p);
    return bounds && bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollisionLine(const Pose& p, float x1, float y1, float x2, float y2)
{
    PoseAt(this, p);
    return bounds && bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollisionRectangle(const Pose& p, float x1, float y1, float x2, float y2)
{
    PoseAt(this, p);
    if (!bounds) return false;
    // The diagonal comes first, then the four sides. It finds polygons that lie inside the
    // rectangle without touching a side: in a rectangle from (0,0) to (10,10), a box from (4,3) to
    // (6,7) is crossed by the diagonal alone.
    const float segments[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (bounds->IntersectsSegment(s[0], s[1], s[2], s[3])) return true;
    return false;
}

// `r` is the box around the ellipse. A pixel hits when it passes three tests, cheapest first:
// inside the ellipse, inside the width and height of the bounds, inside a bounding polygon.
bool CSkeletonInstance::CollisionEllipse(const Pose& p, const SkelBox& r)
{
    PoseAt(this, p);
    if (!bounds || !skeleton || bounds->Count() == 0) return false;
    int i0, i1, j0, j1;
    // Bounds from 2.6 to 9.9 against a box from 5 to 20 give columns 5 to 9. Ranges that lie
    // apart, such as 2 to 4 and 8 to 12, give 8 to 4, and the loop does not run.
    Overlap(bounds->minX, bounds->maxX, r.left, r.right, &i0, &i1);
    Overlap(bounds->minY, bounds->maxY, r.top, r.bottom, &j0, &j1);
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const float rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    const float w = bounds->maxX - bounds->minX, h = bounds->maxY - bounds->minY;
    // The skeleton's origin measured from the top left corner of its bounds; adding it turns an
    // offset from the origin into a position within the `w` by `h` box.
    const float ox = skeleton->x - bounds->minX, oy = skeleton->y - bounds->minY;
    // An unscaled, unturned pose needs no inverse transform, only a shift by whole pixels.
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    const float a = -p.angle * 3.1415927f / 180.0f, s = std::sin(a), c = std::cos(a);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            // Scales the ellipse to a unit circle round 0. A pixel exactly one radius to the side
            // of the centre gives 1 and still counts.
            const float ex = (float(i) - cx) / rx, ey = (float(j) - cy) / ry;
            if (ex * ex + ey * ey > 1) continue;
            float u, v;
            if (plain) {
                // With p.x at 100 and ox at 20 the left edge is int(79.5) = 79, so column 85 gives
                // u = 6.
                u = float(i - int(p.x - ox - 0.5f)), v = float(j - int(p.y - oy - 0.5f));
            } else {
                const float dx = float(i) - p.x, dy = float(j) - p.y;
                // Takes the pixel relative to the pose's position, turns it by the negated angle,
                // divides by the scale and moves it from the origin to the corner of the box.
                u = std::floor((dy * s + dx * c) / p.xscale + ox), v = std::floor((dy * c - dx * s) / p.yscale + oy);
            }
            if (u < 0 || u >= w || v < 0 || v >= h) continue;
            if (bounds->ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Tests every edge of the other skeleton's polygons against the polygons of this one, so both have
// to be posed before the loop reads their bounds.
bool CSkeletonInstance::CollisionSkeleton(const Pose& p, CSkeletonInstance* other, const Pose& otherPose)
{
    PoseAt(this, p);
    if (!other || !bounds) return false;
    PoseAt(other, otherPose);
    if (!other->bounds) return false;
    for (const auto& poly : other->bounds->polygons) {
        const size_t n = poly.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // The modulo closes the polygon: with 4 points, the edge from point 3 leads back to
            // point 0.
            const size_t m = (k + 1) % n;
            if (bounds->IntersectsSegment(poly[2 * k], poly[2 * k + 1], poly[2 * m], poly[2 * m + 1])) return true;
        }
    }
    return false;
}

// Walks the pixels shared by the skeleton's bounds and `box`, maps each back into the other
// sprite's image, and reports a hit where the mask is set and a bounding polygon contains the
// pixel.
bool CSkeletonInstance::CollisionMask(const Pose& p, const CSprite* other, const SkelBox& box, int imageIndex,
                                      float ox, float oy, float oxscale, float oyscale, float oangle)
{
    PoseAt(this, p);
    if (!other || other->frameCount < 1 || !bounds || bounds->Count() == 0) return false;
    const uint8_t* mask = other->GetMaskData(other->WrapFrame(imageIndex));
    // The mask holds one bit per pixel and each row starts on a new byte, so a width of 13 takes 2
    // bytes.
    const int rowBytes = (other->width + 7) >> 3;
    int i0, i1, j0, j1;
    Overlap(bounds->minX, bounds->maxX, box.left, box.right, &i0, &i1);
    Overlap(bounds->minY, bounds->maxY, box.top, box.bottom, &j0, &j1);
    const float a = -oangle * 0.017453292f, s = std::sin(a), c = std::cos(a);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            const float dx = float(i) - ox, dy = float(j) - oy;
            // Undoes the sprite's placement: position, rotation, scale, then the origin added
            // back. Without rotation, 10 pixels right of `ox` at scale 2 with an origin of 8 is
            // image column 13.
            const int n = int((dy * s + dx * c) * (1 / oxscale) + float(other->xOrigin));
            if (n < 0 || n >= other->width) continue;
            const int o = int((dy * c - dx * s) * (1 / oyscale) + float(other->yOrigin));
            if (o < 0 || o >= other->height) continue;
            // A sprite without a mask is solid over its whole image. The highest bit is the
            // leftmost pixel: column 10 is in byte 1 under 0x80 >> 2 = 0x20.
            const bool set = !mask || (mask[size_t(o) * size_t(rowBytes) + size_t(n >> 3)] & (0x80 >> (n & 7))) != 0;
            if (set && bounds->ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Fills the list with the names of the slots whose attachment covers the point. The list is
// emptied as soon as it is found, so no hit, or no skeleton, leaves it empty and not with old
// names.
void CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, float frame, float x, float y, float xscale, float yscale,
                                       float a, float px, float py, int listIndex)
{
    CDS_List* list = DsList_GetChecked(listIndex);
    if (!list) return;
    list->Clear();
    CSkeletonInstance* own = instance ? g_SkeletonInstanceHooks.stateOf(instance) : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    // With no instance, or one without skeleton state, a temporary state is posed instead; it is
    // released on return.
    if (!own) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        own = temporary.get();
    }
    if (!own->skeleton) return;
    own->UpdatePose(frame, x, y, xscale, yscale, a, instance, nullptr);
    std::vector<const SkelSlot*> hits;
    float w[8];
    for (const SkelSlot* slot : own->skeleton->slots) {
        const SkelAttachment* att = slot->attachment;
        if (!att) continue;
        bool hit = false;
        if (att->type == SKEL_REGION) {
            static_cast<const SkelRegionAttachment*>(att)->ComputeWorldVertices(slot->bone, w, 0, 2);
            hit = true;
            // The four corners form a closed outline, and the point is inside only when it lies on
            // the negative side of all four edges. The first edge that fails ends the loop.
            for (int k = 0; k < 4 && hit; ++k) {
                const int m = (k + 1) % 4;
                hit = Edge(w[2 * k], w[2 * k + 1], w[2 * m], w[2 * m + 1], px, py) < 0;
            }
        } else if (att->type == SKEL_BOUNDING_BOX || att->type == SKEL_MESH) {
            const auto* v = static_cast<const SkelVertexAttachment*>(att);
            // worldVerticesLength counts floats, two for each point.
            std::vector<float> pts(size_t(v->worldVerticesLength));
            v->ComputeWorldVertices(*slot, 0, v->worldVerticesLength, pts.data(), 0, 2);
            const size_t n = pts.size() / 2;
            if (att->type == SKEL_BOUNDING_BOX) {
                // A polygon without points must start as a miss, because the loop would not run to
                // reject it.
                hit = n > 0;
                for (size_t k = 0; k < n && hit; ++k) {
                    const size_t m = (k + 1) % n;
                    // Bounding boxes are tested for the positive side, the opposite of regions and
                    // mesh triangles. Needing the same side for every edge is a test for convex
                    // outlines.
                    hit = Edge(pts[2 * k], pts[2 * k + 1], pts[2 * m], pts[2 * m + 1], px, py) > 0;
                }
            } else {
                const auto& tri = static_cast<const SkelMeshAttachment*>(att)->triangles;
                // Each three entries index the corners of one triangle, and the first triangle
                // that contains the point settles it. The bound `t + 2` passes over an incomplete
                // last group.
                for (size_t t = 0; t + 2 < tri.size() && !hit; t += 3) {
                    const float* A = &pts[2 * size_t(tri[t])];
                    const float* B = &pts[2 * size_t(tri[t + 1])];
                    const float* C = &pts[2 * size_t(tri[t + 2])];
                    hit = Edge(A[0], A[1], B[0], B[1], px, py) < 0 && Edge(B[0], B[1], C[0], C[1], px, py) < 0 &&
                          Edge(C[0], C[1], A[0], A[1], px, py) < 0;
                }
            }
        }
        if (hit) hits.push_back(slot);
    }
    // Backwards, so the name of the last slot hit comes first in the list.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        RValue v;
        RValue_InitString(&v, (*it)->data.name.c_str());
        list->Add(&v);
        RValue_Free(&v);
    }
}

// ---- Sizes of skeleton sprites ------------------------------------------------------------------
bool Skeleton_ComputeAttachmentBounds(Skeleton* sk, SkelBox* out)
{
    // Only widens `out`, so the caller has to pass a box that is already valid or an inverted one.
    // Regions and meshes count; bounding boxes and other attachments do not affect the size. The
    // result tells whether at least one region or mesh was attached.
    bool any = false;
    float w[8];
    for (const SkelSlot* slot : sk->slots) {
        const SkelAttachment* att = slot->attachment;
        if (!att) continue;
        std::vector<float> pts;
        if (att->type == SKEL_REGION) {
            static_cast<const SkelRegionAttachment*>(att)->ComputeWorldVertices(slot->bone, w, 0, 2);
            pts.assign(w, w + 8);
        } else if (att->type == SKEL_MESH) {
            const auto* m = static_cast<const SkelMeshAttachment*>(att);
            pts.resize(size_t(m->worldVerticesLength));
            m->ComputeWorldVertices(*slot, 0, m->worldVerticesLength, pts.data(), 0, 2);
        } else {
            continue;
        }
        for (size_t i = 0; i + 1 < pts.size(); i += 2) {
            out->left = std::min(out->left, pts[i]), out->right = std::max(out->right, pts[i]);
            out->top = std::min(out->top, pts[i + 1]), out->bottom = std::max(out->bottom, pts[i + 1]);
        }
        any = true;
    }
    return any;
}

// Measures the setup pose and, when that shows nothing, the first animation that shows something
// at its start. `width` and `height` are written only when the result is SKELETON_SIZE_MEASURED.
SkeletonSize Skeleton_ComputeSize(CSkeletonSprite* sprite, int* width, int* height)
{
    if (!sprite || !sprite->data) return SKELETON_SIZE_NONE;
    Skel_SetYDown(true);
    // A local instance is posed for the measuring, so the pose of an instance in use is not
    // disturbed.
    CSkeletonInstance t(sprite);
    if (!t.skeleton) return SKELETON_SIZE_NONE;
    Skeleton& sk = *t.skeleton;
    // Adding 0.5 before the cut to int rounds to the nearest pixel: 63.6 becomes 64 and 63.4
    // becomes 63.
    auto size = [&](const SkelBox& b) {
        // The negated test also refuses NaN; a box that reaches 2^31 has no int size.
        const float w = b.right - b.left + 0.5f, h = b.bottom - b.top + 0.5f;
        if (!(w >= 0 && w < 2147483648.0f && h >= 0 && h < 2147483648.0f)) {
            Skel_SetLastError("The skeleton's bounds are out of range");
            return SKELETON_SIZE_OUT_OF_RANGE;
        }
        *width = int(w), *height = int(h);
        return SKELETON_SIZE_MEASURED;
    };
    // An inverted box, with left and top at the largest value and right and bottom at the
    // smallest, so the first vertex replaces all four sides.
    SkelBox b{2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f};
    sk.SetToSetupPose();
    sk.UpdateWorldTransform();
    if (Skeleton_ComputeAttachmentBounds(&sk, &b)) return size(b);
    for (const SkelAnimation* a : sprite->data->animations) {
        SkelBox r{2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f};
        // Every round starts from the setup pose again, so nothing an earlier animation changed
        // carries over into the measurement of the next.
        sk.SetToSetupPose();
        a->Apply(sk, -1, 0, false, nullptr, 1, true);
        sk.UpdateWorldTransform();
        const bool any = Skeleton_ComputeAttachmentBounds(&sk, &r);
        // Only this fallback cuts the sides to whole pixels before measuring: -3.7 to 10.9 becomes
        // -3 to 10 and gives a width of 13, where the uncut box would give 15.
        r = {std::trunc(r.left), std::trunc(r.top), std::trunc(r.right), std::trunc(r.bottom)};
        // The first animation with a visible attachment decides, even when its size is out of
        // range; later ones are not tried.
        if (any) return size(r);
    }
    return SKELETON_SIZE_NONE;
}
