// Bones, slots, skins and attachments of a posed skeleton, and the world transform.
//
// A bone's world transform composes its local transform (translation, rotation, scale, shear)
// with its parent's, parents first (the data lists parents before children). The transform mode
// says what the bone takes from its parent besides the position: everything, only the
// translation, everything but rotation (and reflection), or everything but scale (and reflection).
// The skeleton's own position and scale act on the root; the y-down switch flips the root's y.
#include "Compat/Skeleton/Skel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;
// Read anew in every bone update, so a change shows only after the next UpdateWorldTransform, and
// it applies to all skeletons at once.
bool g_YDown = false;
// The string is created on first use and never deleted, so static constructors and destructors
// elsewhere can still report errors through it.
std::string& LastError() { static std::string* s = new std::string; return *s; }

float CosD(float d) { return std::cos(d * kDeg); }
float SinD(float d) { return std::sin(d * kDeg); }

}  // namespace

void Skel_SetYDown(bool yDown) { g_YDown = yDown; }
bool Skel_GetYDown() { return g_YDown; }
// The pointer goes into the stored string, so a later Skel_SetLastError may invalidate it; copy
// the text to keep it.
const char* Skel_LastError() { return LastError().c_str(); }
void Skel_SetLastError(const std::string& text) { LastError() = text; }

// ---- Attachments ------------------------------------------------------------------------------
void SkelRegionAttachment::SetRegion(const SkelAtlasRegion* r)
{
    region = r;
    // A null region clears only the pointer; the sizes, offsets and uvs of the previous region
    // stay as they were.
    if (!r) return;
    regionOffsetX = r->offsetX, regionOffsetY = r->offsetY;
    regionWidth = float(r->width), regionHeight = float(r->height);
    regionOriginalWidth = float(r->originalWidth), regionOriginalHeight = float(r->originalHeight);
    // Corners bottom-left, top-left, top-right, bottom-right; v grows downwards on the page.
    if (r->rotate) {
        const float u[8] = {r->u, r->v, r->u2, r->v, r->u2, r->v2, r->u, r->v2};
        std::copy(u, u + 8, uvs);
    } else {
        // The bottom corners take v2 because v grows downwards. The corner order must match
        // `corner` in UpdateOffset, or the image lands on the wrong corners.
        const float u[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
        std::copy(u, u + 8, uvs);
    }
}

// Bakes size, scale, rotation and position into four bone-local corners. ComputeWorldVertices
// reads only `offset`, so this has to run again after SetRegion or after a change to any of those
// fields.
void SkelRegionAttachment::UpdateOffset()
{
    const float ow = regionOriginalWidth > 0 ? regionOriginalWidth : width;
    const float oh = regionOriginalHeight > 0 ? regionOriginalHeight : height;
    // Scale from region pixels to attachment units. An original size of zero was replaced by the
    // attachment's own size above, which leaves just the plain scale.
    const float rsx = ow > 0 ? width / ow * scaleX : scaleX, rsy = oh > 0 ? height / oh * scaleY : scaleY;
    const float rw = regionWidth > 0 ? regionWidth : width, rh = regionHeight > 0 ? regionHeight : height;
    // The attachment is centred on its origin, then moved in by the margin trimmed off the image.
    // With width 100, original width 50, offset 5, region width 40 and scaleX 1, rsx is 2, lx is
    // -50 + 10 = -40 and lx2 is -40 + 80 = 40.
    const float lx = -width / 2 * scaleX + regionOffsetX * rsx, ly = -height / 2 * scaleY + regionOffsetY * rsy;
    const float lx2 = lx + rw * rsx, ly2 = ly + rh * rsy;
    const float c = CosD(rotation), s = SinD(rotation);
    const float corner[8] = {lx, ly, lx, ly2, lx2, ly2, lx2, ly};
    for (int i = 0; i < 4; ++i) {
        const float px = corner[2 * i], py = corner[2 * i + 1];
        // Rotation comes first and the translation by x, y after it, so the attachment turns about
        // its own centre and not about the bone.
        offset[2 * i] = px * c - py * s + x;
        offset[2 * i + 1] = px * s + py * c + y;
    }
}

// Writes four x, y pairs, `stride` floats apart from `out[at]` on. The bone's world transform must
// be up to date.
void SkelRegionAttachment::ComputeWorldVertices(const SkelBone& bone, float* out, int at, int stride) const
{
    for (int i = 0; i < 4; ++i) {
        const float ox = offset[2 * i], oy = offset[2 * i + 1];
        out[at] = ox * bone.a + oy * bone.b + bone.worldX;
        out[at + 1] = ox * bone.c + oy * bone.d + bone.worldY;
        at += stride;
    }
}

// `start` and `count` are in floats, two per vertex, so vertices 2 to 4 are start 4, count 6.
// Vertices follow the slot's bone, or a weighted mix of the skeleton's bones when `bones` is
// filled.
void SkelVertexAttachment::ComputeWorldVertices(const SkelSlot& slot, int start, int count, float* out, int at,
                                                int stride) const
{
    const int end = start + count;
    if (bones.empty()) {
        const SkelBone& bone = slot.bone;
        for (int v = start; v + 1 < end && v + 1 < int(vertices.size()); v += 2, at += stride) {
            const float vx = vertices[size_t(v)], vy = vertices[size_t(v) + 1];
            out[at] = vx * bone.a + vy * bone.b + bone.worldX;
            out[at + 1] = vx * bone.c + vy * bone.d + bone.worldY;
        }
        return;
    }
    // Weighted: skip to the first requested vertex, then sum each vertex's weighted bone points.
    const std::vector<SkelBone*>& skeletonBones = slot.bone.skeleton.bones;
    // `b` walks `bones`, where each vertex stores its bone count and then that many indices; `f`
    // walks `vertices`, with x, y and weight per influence. For bones {2, 4, 7, 1, 4} the second
    // vertex begins at b = 3, f = 6.
    size_t b = 0, f = 0;
    for (int i = 0; i < start; i += 2) {
        const int n = bones[b];
        b += size_t(n) + 1;
        f += size_t(n) * 3;
    }
    for (int w = start; w < end && b < bones.size(); w += 2, at += stride) {
        float wx = 0, wy = 0;
        const int n = bones[b++];
        for (int k = 0; k < n && b < bones.size() && f + 2 < vertices.size(); ++k, ++b, f += 3) {
            const int index = bones[b];
            // An index out of range loses its share of the sum, but the loop header still advances
            // `b` and `f` together, so the following influences stay aligned.
            if (index < 0 || size_t(index) >= skeletonBones.size()) continue;
            const SkelBone& bone = *skeletonBones[size_t(index)];
            const float vx = vertices[f], vy = vertices[f + 1], weight = vertices[f + 2];
            // Each influence has its own x, y in that bone's space. The sum is not divided by the
            // total weight, so the weights of a vertex have to add up to 1.
            wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
            wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
        }
        out[at] = wx;
        out[at + 1] = wy;
    }
}

// Maps the mesh's own 0..1 coordinates in `regionUVs` into the region's rectangle on the page. It
// depends on `regionUVs`, so call it after they are filled or changed; a null region leaves all
// uvs zero.
void SkelMeshAttachment::SetRegion(const SkelAtlasRegion* r)
{
    region = r;
    uvs.assign(regionUVs.size(), 0.0f);
    if (!r) return;
    const float w = r->u2 - r->u, h = r->v2 - r->v;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        if (r->rotate) {
            // In a rotated region the page's u follows the mesh's v, and the page's v runs
            // backwards along the mesh's u. With u 0.2..0.4 and v 0.5..0.9, the point (0.25, 0.5)
            // becomes u = 0.2 + 0.5 * 0.2 = 0.3 and v = 0.9 - 0.25 * 0.4 = 0.8.
            uvs[i] = r->u + regionUVs[i + 1] * w;
            uvs[i + 1] = r->v + h - regionUVs[i] * h;
        } else {
            uvs[i] = r->u + regionUVs[i] * w;
            uvs[i + 1] = r->v + regionUVs[i + 1] * h;
        }
    }
}

// Returns null both for a region that isn't in the atlas and for a type not handled here; only the
// first case sets the last error.
SkelAttachmentRef SkelAtlasAttachmentLoader::Create(SkelAttachmentType type, const std::string& name,
                                                    const std::string& path) const
{
    // A path, when given, replaces the name as the atlas key, so differently named attachments can
    // share one image.
    const std::string& key = path.empty() ? name : path;
    switch (type) {
    case SKEL_REGION:
    case SKEL_MESH: {
        const SkelAtlasRegion* region = atlas_ ? atlas_->FindRegion(key) : nullptr;
        if (!region) {
            Skel_SetLastError("Region not found in atlas: " + key + " (" +
                              (type == SKEL_REGION ? "region" : "mesh") + " attachment: " + name + ")");
            return nullptr;
        }
        if (type == SKEL_REGION) {
            auto a = std::make_shared<SkelRegionAttachment>(name);
            a->path = path;
            // Fills the region sizes and uvs only; the corners still need UpdateOffset once size
            // and placement are set.
            a->SetRegion(region);
            return a;
        }
        auto m = std::make_shared<SkelMeshAttachment>(name);
        m->path = path;
        // Only the pointer is stored, since uvs are computed from `regionUVs`, which the new mesh
        // has yet to receive. SetRegion has to follow once they are there.
        m->region = region;
        return m;
    }
    case SKEL_BOUNDING_BOX: return std::make_shared<SkelBoundingBoxAttachment>(name);
    case SKEL_CLIPPING: return std::make_shared<SkelClippingAttachment>(name);
    case SKEL_POINT: return std::make_shared<SkelPointAttachment>(name);
    default: return nullptr;
    }
}

// ---- Skins --------------------------------------------------------------------------------------
void SkelSkin::SetAttachment(int slotIndex, const std::string& n, SkelAttachmentRef attachment)
{
    // An attachment already stored under the same slot and name is replaced.
    attachments[{slotIndex, n}] = std::move(attachment);
}

SkelAttachmentRef SkelSkin::GetAttachmentRef(int slotIndex, const std::string& n) const
{
    if (slotIndex < 0) return nullptr;
    auto it = attachments.find({slotIndex, n});
    return it == attachments.end() ? nullptr : it->second;
}

// The raw pointer carries no ownership: it stays valid only while this skin or another holder
// keeps the shared reference.
SkelAttachment* SkelSkin::GetAttachment(int slotIndex, const std::string& n) const
{
    return GetAttachmentRef(slotIndex, n).get();
}

void SkelSkin::AddSkin(const SkelSkin& other)
{
    // Attachments are shared with the other skin, not cloned, and the other skin's entry wins
    // where both have the same slot and name.
    for (const auto& [key, value] : other.attachments) attachments[key] = value;
}

// ---- Data ---------------------------------------------------------------------------------------
SkelData::~SkelData()
{
    // The data owns everything in these lists. Skeleton slots refer back to their slot data, so
    // skeletons have to be destroyed before it.
    for (auto* a : animations) delete a;
    for (auto* e : events) delete e;
    for (auto* s : skins) delete s;
    for (auto* s : slots) delete s;
    for (auto* b : bones) delete b;
}

// A linear search by exact name; the first match wins and null means none.
template <typename T>
static T* FindNamed(const std::vector<T*>& list, const std::string& name)
{
    for (T* item : list)
        if (item->name == name) return item;
    return nullptr;
}

SkelBoneData* SkelData::FindBone(const std::string& n) const { return FindNamed(bones, n); }
SkelSlotData* SkelData::FindSlot(const std::string& n) const { return FindNamed(slots, n); }
SkelSkin* SkelData::FindSkin(const std::string& n) const { return FindNamed(skins, n); }
SkelAnimation* SkelData::FindAnimation(const std::string& n) const { return FindNamed(animations, n); }
SkelEventData* SkelData::FindEvent(const std::string& n) const { return FindNamed(events, n); }

// ---- Bones --------------------------------------------------------------------------------------
void SkelBone::SetToSetupPose()
{
    // Only the local values are reset; the world transform keeps its old pose until the next
    // update.
    x = data.x, y = data.y, rotation = data.rotation, scaleX = data.scaleX, scaleY = data.scaleY;
    shearX = data.shearX, shearY = data.shearY;
}

// Reads the parent's finished matrix, so the parent must have been updated first in the same pass.
// The matrix columns (a, c) and (b, d) are the bone's x and y axes in world space.
void SkelBone::UpdateWorldTransform()
{
    appliedRotation = rotation;
    // World angles of the two axes before the parent is applied: rotation 30 without shear gives
    // 30 and 120. Unequal shears make the axes lose their right angle.
    const float rx = rotation + shearX, ry = rotation + 90 + shearY;
    const float la = CosD(rx) * scaleX, lb = CosD(ry) * scaleY, lc = SinD(rx) * scaleX, ld = SinD(ry) * scaleY;
    const float sx = skeleton.scaleX, sy = g_YDown ? -skeleton.scaleY : skeleton.scaleY;
    // The skeleton's position and scale enter here, and children receive them through the parent's
    // matrix.
    if (!parent) {
        a = la * sx, b = lb * sx, c = lc * sy, d = ld * sy;
        worldX = x * sx + skeleton.x;
        worldY = y * sy + skeleton.y;
        return;
    }
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    worldX = pa * x + pb * y + parent->worldX;
    worldY = pc * x + pd * y + parent->worldY;
    switch (data.transformMode) {
    case SKEL_INHERIT_ALL:
        // Returns before the final scaling, because the parent's matrix already contains the
        // skeleton's scale and it would be applied twice.
        a = pa * la + pb * lc, b = pa * lb + pb * ld, c = pc * la + pd * lc, d = pc * lb + pd * ld;
        return;
    case SKEL_ONLY_TRANSLATION:
        a = la, b = lb, c = lc, d = ld;
        break;
    case SKEL_NO_ROTATION_OR_REFLECTION: {
        // Keep the parent's scale and shear, drop its rotation.
        float s = pa * pa + pc * pc, prx;
        // `s` is the squared length of the parent's x axis, so axes of about 0.01 or shorter count
        // as collapsed and the angle is taken from the y axis instead.
        if (s > 0.0001f) {
            // The absolute determinant over the squared x length gives the ratio of y to x scale
            // and drops any reflection. A parent scaled 2 by 3 has 6 / 4 = 1.5, and so pd becomes
            // 2 * 1.5 = 3 again.
            s = std::fabs(pa * pd - pb * pc) / s;
            // The skeleton's scale is taken out here because the last line of the method
            // multiplies it back in.
            pa /= sx, pc /= sy;
            pb = pc * s, pd = pa * s;
            prx = std::atan2(pc, pa) / kDeg;
        } else {
            pa = 0, pc = 0;
            prx = 90 - std::atan2(pd, pb) / kDeg;
        }
        // Subtracting the parent's angle cancels the rotation still contained in pa and pc.
        const float qx = rotation + shearX - prx, qy = rotation + shearY - prx + 90;
        const float qa = CosD(qx) * scaleX, qb = CosD(qy) * scaleY, qc = SinD(qx) * scaleX, qd = SinD(qy) * scaleY;
        a = pa * qa - pb * qc, b = pa * qb - pb * qd, c = pc * qa + pd * qc, d = pc * qb + pd * qd;
        break;
    }
    case SKEL_NO_SCALE:
    case SKEL_NO_SCALE_OR_REFLECTION: {
        // The parent's rotation (through its axes) at unit scale.
        const float co = CosD(rotation), si = SinD(rotation);
        // The bone's x direction as the parent turns it, with the skeleton's scale divided out.
        float za = (pa * co + pb * si) / sx, zc = (pc * co + pd * si) / sy;
        float s = std::sqrt(za * za + zc * zc);
        // Brings the direction to unit length: (3, 4) has length 5 and becomes (0.6, 0.8). A
        // nearly zero vector is left alone, which avoids a huge factor.
        if (s > 0.00001f) s = 1 / s;
        za *= s, zc *= s;
        s = std::sqrt(za * za + zc * zc);
        // A mirrored parent flips the y axis in the mode that keeps reflection. Mirroring by the
        // skeleton's own scale is discounted: with y down alone, an unmirrored parent has a
        // negative determinant, but sx and sy differ in sign too, so nothing flips.
        if (data.transformMode == SKEL_NO_SCALE && ((pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))) s = -s;
        const float r = 3.14159265358979f / 2 + std::atan2(zc, za);
        const float zb = std::cos(r) * s, zd = std::sin(r) * s;
        // Only shear and scale remain to be applied, as the bone's rotation is already part of za
        // and zc.
        const float qa = CosD(shearX) * scaleX, qb = CosD(90 + shearY) * scaleY;
        const float qc = SinD(shearX) * scaleX, qd = SinD(90 + shearY) * scaleY;
        a = za * qa + zb * qc, b = za * qb + zb * qd, c = zc * qa + zd * qc, d = zc * qb + zd * qd;
        break;
    }
    }
    // Reached by every mode except SKEL_INHERIT_ALL; these built their matrix without the
    // skeleton's scale.
    a *= sx, b *= sx, c *= sy, d *= sy;
}

float SkelBone::GetWorldRotationX() const { return std::atan2(c, a) / kDeg; }
// The angle of the y axis itself, so an unrotated bone with y up gives 90, not 0.
float SkelBone::GetWorldRotationY() const { return std::atan2(d, b) / kDeg; }
// A length, so it is never negative and a mirrored bone can't be told from it. It includes the
// scale inherited from parents and skeleton.
float SkelBone::GetWorldScaleX() const { return std::sqrt(a * a + c * c); }
float SkelBone::GetWorldScaleY() const { return std::sqrt(b * b + d * d); }

void SkelBone::WorldToLocal(float wx, float wy, float* lx, float* ly) const
{
    const float det = a * d - b * c;
    // A bone scaled to zero has no inverse; the factor 0 then makes every point map to (0, 0)
    // without a division by zero.
    const float inv = det != 0 ? 1 / det : 0;
    const float dx = wx - worldX, dy = wy - worldY;
    *lx = (dx * d - dy * b) * inv;
    *ly = (dy * a - dx * c) * inv;
}

void SkelBone::LocalToWorld(float lx, float ly, float* wx, float* wy) const
{
    *wx = lx * a + ly * b + worldX;
    *wy = lx * c + ly * d + worldY;
}

// ---- Skeleton -----------------------------------------------------------------------------------
Skeleton::Skeleton(const SkelData& d) : data(d)
{
    for (const SkelBoneData* bd : d.bones) {
        // Looks the parent up among the bones built so far, which works only if parents come first
        // and each index equals the position in the data's list.
        SkelBone* parent = bd->parent ? bones[size_t(bd->parent->index)] : nullptr;
        bones.push_back(new SkelBone(*bd, *this, parent));
    }
    for (const SkelSlotData* sd : d.slots) {
        auto* slot = new SkelSlot(*sd, *bones[size_t(sd->boneData->index)]);
        slots.push_back(slot);
    }
    SetToSetupPose();
}

Skeleton::~Skeleton()
{
    // Slots go first because they refer to bones. `drawOrder` holds the same slot pointers and
    // must not be deleted as well.
    for (auto* s : slots) delete s;
    for (auto* b : bones) delete b;
}

SkelBone* Skeleton::FindBone(const std::string& n) const
{
    for (SkelBone* b : bones)
        if (b->data.name == n) return b;
    return nullptr;
}

SkelSlot* Skeleton::FindSlot(const std::string& n) const
{
    for (SkelSlot* s : slots)
        if (s->data.name == n) return s;
    return nullptr;
}

// Returns -1 for an unknown name, which the skin lookup accepts and answers with null.
int Skeleton::FindSlotIndex(const std::string& n) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->data.name == n) return int(i);
    return -1;
}

void Skeleton::SetSkin(const SkelSkin* newSkin)
{
    // Setting the current skin again does nothing, so it won't restore attachments changed since.
    if (newSkin == skin) return;
    if (newSkin) {
        for (size_t i = 0; i < slots.size(); ++i) {
            SkelSlot* slot = slots[i];
            if (skin) {
                // Only what the old skin showed moves over to the new one.
                if (slot->attachment && skin->GetAttachment(int(i), slot->attachment->name) == slot->attachment) {
                    // A slot whose attachment has no namesake in the new skin keeps showing the
                    // old one.
                    if (SkelAttachment* a = newSkin->GetAttachment(int(i), slot->attachment->name)) slot->attachment = a;
                }
            } else if (!slot->data.attachmentName.empty()) {
                // With no previous skin, the slots take their setup attachments from the new skin
                // where it has them.
                if (SkelAttachment* a = newSkin->GetAttachment(int(i), slot->data.attachmentName)) slot->attachment = a;
            }
        }
    }
    // Only the pointer is kept, so the skin must outlive its use here. Setting null leaves the
    // slots as they are and later lookups use the default skin alone.
    skin = newSkin;
}

bool Skeleton::SetSkinByName(const std::string& n)
{
    const SkelSkin* s = data.FindSkin(n);
    if (!s) return false;
    SetSkin(s);
    return true;
}

// The current skin takes precedence and the default skin fills in what it lacks.
SkelAttachment* Skeleton::GetAttachment(int slotIndex, const std::string& n) const
{
    if (n.empty()) return nullptr;
    if (skin)
        if (SkelAttachment* a = skin->GetAttachment(slotIndex, n)) return a;
    return data.defaultSkin ? data.defaultSkin->GetAttachment(slotIndex, n) : nullptr;
}

void Skeleton::SetBonesToSetupPose()
{
    for (SkelBone* b : bones) b->SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose()
{
    // Undoes any reordering: slots are drawn in data order again.
    drawOrder = slots;
    for (size_t i = 0; i < slots.size(); ++i) {
        SkelSlot* s = slots[i];
        s->colour = s->data.colour;
        s->darkColour = s->data.darkColour;
        s->hasDarkColour = s->data.hasDarkColour;
        // Resolved through the current skin; an empty setup name gives null and so clears the
        // slot.
        s->attachment = GetAttachment(int(i), s->data.attachmentName);
    }
}

void Skeleton::UpdateWorldTransform()
{
    // The constructor kept the data's order, so each parent is finished before its children read
    // it.
    for (SkelBone* b : bones) b->UpdateWorldTransform();
}

// ---- Bounds -------------------------------------------------------------------------------------
void SkelBounds::Update(const Skeleton& skeleton, bool updateBox)
{
    // Both lists are rebuilt together, so boxes[i] always belongs to polygons[i].
    boxes.clear();
    polygons.clear();
    for (const SkelSlot* slot : skeleton.slots) {
        if (!slot->attachment || slot->attachment->type != SKEL_BOUNDING_BOX) continue;
        const auto* box = static_cast<const SkelBoundingBoxAttachment*>(slot->attachment);
        std::vector<float> polygon(size_t(box->worldVerticesLength), 0.0f);
        box->ComputeWorldVertices(*slot, 0, box->worldVerticesLength, polygon.data(), 0, 2);
        boxes.push_back(box);
        polygons.push_back(std::move(polygon));
    }
    // The old limits stay in place here, and ContainsPoint tests against them, so it needs an
    // update with `updateBox` set.
    if (!updateBox) return;
    // Starts inside out, so that the first vertex replaces all four limits.
    minX = minY = 3.4e38f, maxX = maxY = -3.4e38f;
    for (const auto& p : polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
        }
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

// Counts the edges crossed to the left of the point; an odd number means inside. For a square from
// 0 to 10 and the point (5, 5), only the left edge counts.
bool SkelBounds::PolygonContains(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // One end is tested strictly and the other not, so a vertex shared by two edges isn't
        // counted twice. Horizontal edges never pass, which keeps the divisor below from being
        // zero.
        if ((yi < y && yj >= y) || (yj < y && yi >= y))
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
    }
    return inside;
}

// Segments cross when each one's ends lie on opposite sides of the other (touching counts); the
// sides are signed areas in double precision, so axis-aligned edges are exact.
bool SkelBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    auto side = [](double ax, double ay, double bx, double by, double px, double py) {
        const double v = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    };
    auto within = [](double a, double b, double v) { return v >= std::min(a, b) && v <= std::max(a, b); };
    // Starting from the last vertex makes the first edge the one that closes the polygon.
    double x3 = p[2 * (n - 1)], y3 = p[2 * (n - 1) + 1];
    for (size_t i = 0; i < n; ++i) {
        const double x4 = p[2 * i], y4 = p[2 * i + 1];
        const int d1 = side(x3, y3, x4, y4, x1, y1), d2 = side(x3, y3, x4, y4, x2, y2);
        const int d3 = side(x1, y1, x2, y2, x3, y3), d4 = side(x1, y1, x2, y2, x4, y4);
        if (d1 * d2 < 0 && d3 * d4 < 0) return true;
        // A zero side only says the point is on the edge's infinite line; the range checks confirm
        // that it lies between the ends. This also covers collinear overlap.
        if ((d1 == 0 && within(x3, x4, x1) && within(y3, y4, y1)) || (d2 == 0 && within(x3, x4, x2) && within(y3, y4, y2)) ||
            (d3 == 0 && within(x1, x2, x3) && within(y1, y2, y3)) || (d4 == 0 && within(x1, x2, x4) && within(y1, y2, y4)))
            return true;
        x3 = x4, y3 = y4;
    }
    return false;
}

bool SkelBounds::ContainsPoint(float x, float y) const
{
    if (polygons.empty() || x < minX || x > maxX || y < minY || y > maxY) return false;
    for (const auto& p : polygons)
        if (PolygonContains(p, x, y)) return true;
    return false;
}

// Tests edges only, so a segment wholly inside a polygon is not a hit. The box limits aren't used,
// so they needn't be current.
bool SkelBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (const auto& p : polygons)
        if (PolygonIntersectsSegment(p, x1, y1, x2, y2)) return true;
    return false;
}

// ---- Clipping -----------------------------------------------------------------------------------
// The clip polygon is taken as convex (a concave one clips to its own convex parts only roughly):
// each triangle is cut against every edge in turn and the remaining polygon is fanned out, its
// texture coordinates interpolated barycentrically from the triangle's.
void SkelClipper::ClipStart(const SkelSlot& slot, const SkelClippingAttachment* clip)
{
    // While one clip is active another can't start, and fewer than six floats don't make a
    // triangle.
    if (clip_ || !clip || clip->worldVerticesLength < 6) return;
    clip_ = clip;
    polygon_.assign(size_t(clip->worldVerticesLength), 0.0f);
    clip->ComputeWorldVertices(slot, 0, clip->worldVerticesLength, polygon_.data(), 0, 2);
    float area = 0;
    const size_t n = polygon_.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        area += polygon_[2 * j] * polygon_[2 * i + 1] - polygon_[2 * i] * polygon_[2 * j + 1];
    // ClipTriangles keeps what lies on the positive side of each edge, so the winding must give a
    // positive area. The square (0,0), (0,1), (1,1), (1,0) sums to -2 and is reversed.
    if (area < 0)
        for (size_t i = 0; i < n / 2; ++i) {
            std::swap(polygon_[2 * i], polygon_[2 * (n - 1 - i)]);
            std::swap(polygon_[2 * i + 1], polygon_[2 * (n - 1 - i) + 1]);
        }
}

void SkelClipper::ClipEnd(const SkelSlot& slot)
{
    // Compares addresses, so the slot must come from the same data as the clip. A clip whose end
    // slot never comes up lasts until the other ClipEnd is called.
    if (clip_ && clip_->endSlot == &slot.data) ClipEnd();
}

void SkelClipper::ClipEnd()
{
    clip_ = nullptr;
    polygon_.clear();
}

// `count` is in triangles, not indices. The results replace those of the previous call, and each
// triangle gets its own vertices. Without an active clip there are no edges and the triangles pass
// uncut.
void SkelClipper::ClipTriangles(const float* v, const uint16_t* tris, int count, const float* uv)
{
    clippedVertices.clear(), clippedUVs.clear(), clippedTriangles.clear();
    const size_t n = polygon_.size() / 2;
    std::vector<float> in, out;
    for (int t = 0; t < count; ++t) {
        const int i0 = tris[3 * t], i1 = tris[3 * t + 1], i2 = tris[3 * t + 2];
        const float ax = v[2 * i0], ay = v[2 * i0 + 1], bx = v[2 * i1], by = v[2 * i1 + 1], cx = v[2 * i2], cy = v[2 * i2 + 1];
        in = {ax, ay, bx, by, cx, cy};
        for (size_t e = 0; e < n && !in.empty(); ++e) {
            const float ex = polygon_[2 * e], ey = polygon_[2 * e + 1];
            const float fx = polygon_[2 * ((e + 1) % n)], fy = polygon_[2 * ((e + 1) % n) + 1];
            auto side = [&](float px, float py) { return (fx - ex) * (py - ey) - (fy - ey) * (px - ex); };
            out.clear();
            const size_t m = in.size() / 2;
            for (size_t k = 0; k < m; ++k) {
                const float px = in[2 * k], py = in[2 * k + 1];
                const float qx = in[2 * ((k + 1) % m)], qy = in[2 * ((k + 1) % m) + 1];
                const float sp = side(px, py), sq = side(qx, qy);
                if (sp >= 0) out.push_back(px), out.push_back(py);
                // The edge from p to q crosses the clip line, so the crossing point is added. With
                // sp = 2 and sq = -6, r is 2 / 8 = 0.25, a quarter of the way to q.
                if ((sp >= 0) != (sq >= 0)) {
                    const float r = sp / (sp - sq);
                    out.push_back(px + (qx - px) * r), out.push_back(py + (qy - py) * r);
                }
            }
            in.swap(out);
        }
        const size_t m = in.size() / 2;
        // Fewer than three corners left means the triangle lies outside the clip polygon.
        if (m < 3) continue;
        const float det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        // For a triangle without area, wa and wb become 0 and wc 1, so every corner takes the
        // third vertex's texture coordinates.
        const float inv = det != 0 ? 1 / det : 0;
        const uint16_t base = uint16_t(clippedVertices.size() / 2);
        for (size_t k = 0; k < m; ++k) {
            const float px = in[2 * k], py = in[2 * k + 1];
            const float wa = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) * inv;
            const float wb = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) * inv;
            const float wc = 1 - wa - wb;
            clippedVertices.push_back(px), clippedVertices.push_back(py);
            clippedUVs.push_back(uv[2 * i0] * wa + uv[2 * i1] * wb + uv[2 * i2] * wc);
            clippedUVs.push_back(uv[2 * i0 + 1] * wa + uv[2 * i1 + 1] * wb + uv[2 * i2 + 1] * wc);
        }
        // Cutting against a convex polygon leaves a convex one, so a fan from its first corner
        // covers it: five corners give (0,1,2), (0,2,3) and (0,3,4).
        for (size_t k = 1; k + 1 < m; ++k) {
            clippedTriangles.push_back(base);
            clippedTriangles.push_back(uint16_t(base + k));
            clippedTriangles.push_back(uint16_t(base + k + 1));
        }
    }
}
