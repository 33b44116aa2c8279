// The JSON skeleton reader (json-c).
//
// Read: "skeleton" {"hash", "spine" (version), "width", "height"}; "bones" [{"name", "parent",
// "length", "x", "y", "rotation", "scaleX", "scaleY", "shearX", "shearY", "transform"}]; "slots"
// [{"name", "bone", "color" (RRGGBBAA), "dark" (RRGGBB), "attachment", "blend"}]; "skins" as an
// array [{"name", "attachments": {slot: {name: attachment}}}] or as an object {skin: {slot: ...}};
// attachments of type "region", "mesh", "boundingbox", "clipping" and "point" (others are skipped);
// "events" {name: {"int", "float", "string"}}; "animations" {name: {"bones": {bone: {"rotate",
// "translate", "scale", "shear"}}, "slots": {slot: {"attachment", "color"}}, "events": [...]}} with
// key curves "stepped", [cx1, cy1, cx2, cy2] or "curve" cx1 with "c2", "c3", "c4".
// Not read: constraints (IK, transform, path), deform and draw-order keys, linked meshes, paths.
// Every number must be finite and within a float's range, and those that count or index (triangle
// indices, vertex counts, bone indices, event integers) whole within their own range: a file with
// any other value is refused, naming the key. Every failure names what is wrong; nothing is
// half-built on failure.
#include "Compat/Skeleton/Skel.h"
#include "Compat/Skeleton/Skel_Timelines.h"

#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Thrown by the helpers and by Reader at the first bad value. SkelJsonReader::Read catches it and
// turns the text into its error, so code in between needs no failure paths.
struct Fail {
    std::string text;
};

// Yields null for a missing key, for a parent that is not an object, and for a JSON null, which
// json-c stores as a null pointer. The node returned is borrowed from the tree and must not be
// released.
json_object* Get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    return o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// A number of the file as a float; refuses NaN, infinities and what a float cannot hold.
float Finite(double v, const char* key)
{
    // The test is written as a negated <= because comparisons with NaN are false, so NaN is
    // refused too. It runs on the double, before a narrowing that would be undefined for values a
    // float cannot hold.
    if (!(std::fabs(v) <= double(FLT_MAX))) throw Fail{std::string("Number out of range: ") + key};
    return float(v);
}

// A number that counts or indexes: whole-number range [lo, hi] (NaN fails too).
int Whole(double v, double lo, double hi, const std::string& what)
{
    // The range is checked before the cast, since converting a double outside int's range is
    // undefined.
    if (!(v >= lo && v <= hi)) throw Fail{what + " out of range"};
    return int(v);
}

// A missing key or a value of another type, such as the string "12", quietly gives the fallback; a
// number that is out of range throws instead.
float Num(json_object* o, const char* key, float fallback)
{
    json_object* v = Get(o, key);
    if (!v || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))) return fallback;
    return Finite(json_object_get_double(v), key);
}

// Goes through double, which holds every 32-bit int exactly, so the limits compare without
// rounding. Types other than numbers give the fallback, as in Num.
int Int(json_object* o, const char* key, int fallback)
{
    json_object* v = Get(o, key);
    if (!v || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))) return fallback;
    return Whole(json_object_get_double(v), double(INT_MIN), double(INT_MAX), std::string(key));
}

// Returns a copy, so the result outlives the JSON tree. A number or object under the key gives the
// fallback rather than its text form.
std::string Str(json_object* o, const char* key, const char* fallback = "")
{
    json_object* v = Get(o, key);
    return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : fallback;
}

// True for a value of any type except null. A "parent" that is a number therefore counts as
// present and is looked up under an empty name, while a null parent means a root bone.
bool Has(json_object* o, const char* key) { return Get(o, key) != nullptr; }

// "RRGGBBAA" (or "RRGGBB"): false when not hexadecimal.
bool ParseColour(const std::string& text, SkelColour* out, bool withAlpha)
{
    // Text longer than needed is accepted and its tail ignored; six digits are too few when alpha
    // is wanted.
    const size_t need = withAlpha ? 8 : 6;
    if (text.size() < need) return false;
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < need / 2; ++i) {
        // Each pair gets its own terminated buffer, so that strtol cannot run on into the next
        // channel's digits.
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // Both characters must be consumed: "4G" stops after one and "G4" after none, and either
        // refuses the whole colour.
        if (end != pair + 2) return false;
        // Maps 0..255 to 0..1: "FF" gives 1 and "80" gives 128 / 255, about 0.502.
        c[i] = float(v) / 255.0f;
    }
    // Written only once every pair has parsed, so after a failure the caller's colour is
    // unchanged. Without alpha the fourth channel stays 1.
    out->Set(c[0], c[1], c[2], c[3]);
    return true;
}

// Anything but an array gives an empty list, so callers detect missing data by its size. Each
// element is range-checked before it is scaled.
std::vector<float> Floats(json_object* array, float scale = 1)
{
    std::vector<float> out;
    if (!array || !json_object_is_type(array, json_type_array)) return out;
    const size_t n = json_object_array_length(array);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Finite(json_object_get_double(json_object_array_get_idx(array, i)), "list value") * scale);
    return out;
}

// Applies the optional easing of one key, where index is the key's position in its timeline.
// Without a usable "curve" nothing is set and the entry keeps what SkelCurves holds for it.
void ReadCurve(json_object* key, size_t index, SkelCurves* curves)
{
    json_object* c = Get(key, "curve");
    if (!c) return;
    if (json_object_is_type(c, json_type_string)) {
        if (std::strcmp(json_object_get_string(c), "stepped") == 0) curves->SetStepped(index);
        return;
    }
    // Extra elements are ignored; an array shorter than four matches no branch and sets nothing.
    if (json_object_is_type(c, json_type_array) && json_object_array_length(c) >= 4) {
        const std::vector<float> f = Floats(c);
        curves->SetBezier(index, f[0], f[1], f[2], f[3]);
        return;
    }
    // In the flat form "curve" is cx1 itself and the other three have defaults: "curve": 0.25 with
    // "c3": 0.75 sets the curve 0.25, 0, 0.75, 1.
    if (json_object_is_type(c, json_type_double) || json_object_is_type(c, json_type_int))
        curves->SetBezier(index, Finite(json_object_get_double(c), "curve"), Num(key, "c2", 0), Num(key, "c3", 1), Num(key, "c4", 1));
}

// Largest triangle, bone or per-vertex bone index a vertex list may name.
constexpr double kMostIndex = 65535;

// Vertices of a vertex attachment: unweighted when the list holds exactly two values per vertex.
void ReadVertices(json_object* map, int vertexCount, float scale, SkelVertexAttachment* a)
{
    // Read unscaled, because a weighted list mixes counts, bone indices and weights with the
    // coordinates, and only the coordinates may be scaled.
    const std::vector<float> v = Floats(Get(map, "vertices"));
    // Counts floats, not vertices: x and y for each vertex, whichever form the list has.
    a->worldVerticesLength = vertexCount * 2;
    if (v.size() == size_t(vertexCount) * 2) {
        for (float f : v) a->vertices.push_back(f * scale);
        return;
    }
    // Weighted form: each vertex is a bone count followed by that many groups of bone, x, y,
    // weight. With scale 1, the list 2, 0, 10, 5, 0.75, 3, -4, 6, 0.25 is one vertex: bones gets
    // 2, 0, 3 and vertices gets 10, 5, 0.75, -4, 6, 0.25.
    for (size_t i = 0; i < v.size();) {
        const int count = Whole(v[i++], 0, kMostIndex, "Vertex bone count of " + a->name);
        a->bones.push_back(count);
        for (int k = 0; k < count && i + 3 < v.size() + 1; ++k, i += 4) {
            if (i + 3 >= v.size()) throw Fail{"Mesh vertex list is cut short: " + a->name};
            a->bones.push_back(Whole(v[i], 0, kMostIndex, "Vertex bone index of " + a->name));
            a->vertices.push_back(v[i + 1] * scale);
            a->vertices.push_back(v[i + 2] * scale);
            // The weight is a share, not a length, so it is not scaled.
            a->vertices.push_back(v[i + 3]);
        }
    }
}

// Builds one SkelData from a parsed tree. The section methods fill the skeleton through d_,
// finding earlier items by name, and report problems by throwing Fail. The loader is held by
// reference and must outlive the reader.
class Reader {
public:
    Reader(const SkelAtlasAttachmentLoader& loader, float scale) : loader_(loader), scale_(scale) {}

    SkelData* Read(json_object* root)
    {
        // The unique_ptr holds the skeleton until the last section succeeds, so a Fail from any of
        // them destroys it; d_ is only a borrowed pointer to it.
        auto data = std::make_unique<SkelData>();
        d_ = data.get();
        if (json_object* s = Get(root, "skeleton")) {
            d_->hash = Str(s, "hash");
            d_->version = Str(s, "spine");
            d_->width = Num(s, "width", 0), d_->height = Num(s, "height", 0);
        }
        // The order matters: slots look up bones, skins look up slots, and animations look up
        // bones, slots and events.
        Bones(Get(root, "bones"));
        Slots(Get(root, "slots"));
        Skins(Get(root, "skins"));
        // Turns the end names gathered by Attachment into slot pointers. The clip pointers are raw
        // and rely on the skins still holding those attachments.
        for (const auto& [slotName, clip] : clipEnds_) clip->endSlot = d_->FindSlot(slotName);
        Events(Get(root, "events"));
        Animations(Get(root, "animations"));
        return data.release();
    }

private:
    void Bones(json_object* list)
    {
        // Bones are the one required section; the others may be absent.
        if (!list || !json_object_is_type(list, json_type_array)) throw Fail{"Skeleton has no bones"};
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* b = json_object_array_get_idx(list, i);
            auto* bone = new SkelBoneData();
            d_->bones.push_back(bone);
            bone->index = int(i);
            bone->name = Str(b, "name");
            if (Has(b, "parent")) {
                bone->parent = d_->FindBone(Str(b, "parent"));
                // The bone is already in the list under its name, so one that names itself can
                // find itself and must be refused. A parent listed later is not found yet, so
                // every parent has a lower index than its children.
                if (!bone->parent || bone->parent == bone) throw Fail{"Parent bone not found: " + Str(b, "parent")};
            }
            // The load scale applies to lengths and positions only; angles, shears and scale
            // factors are taken as they stand.
            bone->length = Num(b, "length", 0) * scale_;
            bone->x = Num(b, "x", 0) * scale_, bone->y = Num(b, "y", 0) * scale_;
            bone->rotation = Num(b, "rotation", 0);
            bone->scaleX = Num(b, "scaleX", 1), bone->scaleY = Num(b, "scaleY", 1);
            bone->shearX = Num(b, "shearX", 0), bone->shearY = Num(b, "shearY", 0);
            const std::string mode = Str(b, "transform", "normal");
            // An unknown mode name is not an error and is read as "normal".
            bone->transformMode = mode == "onlyTranslation"          ? SKEL_ONLY_TRANSLATION
                                  : mode == "noRotationOrReflection" ? SKEL_NO_ROTATION_OR_REFLECTION
                                  : mode == "noScale"                ? SKEL_NO_SCALE
                                  : mode == "noScaleOrReflection"    ? SKEL_NO_SCALE_OR_REFLECTION
                                                                     : SKEL_INHERIT_ALL;
        }
        if (d_->bones.empty()) throw Fail{"Skeleton has no bones"};
    }

    void Slots(json_object* list)
    {
        if (!list) return;
        if (!json_object_is_type(list, json_type_array)) throw Fail{"Skeleton slots are not a list"};
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* s = json_object_array_get_idx(list, i);
            auto* slot = new SkelSlotData();
            d_->slots.push_back(slot);
            slot->index = int(i);
            slot->name = Str(s, "name");
            slot->boneData = d_->FindBone(Str(s, "bone"));
            if (!slot->boneData) throw Fail{"Slot bone not found: " + Str(s, "bone")};
            // Only a colour that is present is checked, and unlike attachment colours a malformed
            // one refuses the file.
            if (Has(s, "color") && !ParseColour(Str(s, "color"), &slot->colour, true))
                throw Fail{"Slot colour is not RRGGBBAA: " + slot->name};
            if (Has(s, "dark")) {
                // A malformed dark colour does not refuse the file; it leaves the slot without
                // one.
                slot->hasDarkColour = ParseColour(Str(s, "dark"), &slot->darkColour, false);
                slot->darkColour.a = 1;
            }
            slot->attachmentName = Str(s, "attachment");
            const std::string blend = Str(s, "blend", "normal");
            slot->blendMode = blend == "additive"   ? SKEL_BLEND_ADDITIVE
                              : blend == "multiply" ? SKEL_BLEND_MULTIPLY
                              : blend == "screen"   ? SKEL_BLEND_SCREEN
                                                    : SKEL_BLEND_NORMAL;
        }
    }

    void Skins(json_object* skins)
    {
        if (!skins) return;
        // In the array form the skin's name is a field and its slots sit under "attachments"; in
        // the object form the name is the key and the value is the slot map itself.
        if (json_object_is_type(skins, json_type_array)) {
            for (size_t i = 0; i < json_object_array_length(skins); ++i) {
                json_object* s = json_object_array_get_idx(skins, i);
                Skin(Str(s, "name"), Get(s, "attachments"));
            }
        } else if (json_object_is_type(skins, json_type_object)) {
            json_object_object_foreach(skins, name, map) Skin(name, map);
        }
        d_->defaultSkin = d_->FindSkin("default");
    }

    void Skin(const std::string& name, json_object* slots)
    {
        auto* skin = new SkelSkin(name);
        d_->skins.push_back(skin);
        // The skin is registered first, so one without attachments still exists and can be found
        // by name.
        if (!slots || !json_object_is_type(slots, json_type_object)) return;
        json_object_object_foreach(slots, slotName, attachments) {
            SkelSlotData* slot = d_->FindSlot(slotName);
            if (!slot) throw Fail{std::string("Skin slot not found: ") + slotName};
            if (!json_object_is_type(attachments, json_type_object)) continue;
            json_object_object_foreach(attachments, key, map) {
                SkelAttachmentRef a = Attachment(key, map);
                // Stored under the slot index and the JSON key, which may differ from the
                // attachment's own name. A null reference is a type that is not read, and is
                // skipped.
                if (a) skin->SetAttachment(slot->index, key, a);
            }
        }
    }

    // The name defaults to the key and the path to the name: key "head" with "name": "face" and no
    // path looks for "face", and with neither both are "head". A missing type means a region.
    SkelAttachmentRef Attachment(const std::string& key, json_object* map)
    {
        const std::string name = Str(map, "name", key.c_str());
        const std::string path = Str(map, "path", name.c_str());
        const std::string type = Str(map, "type", "region");
        if (type == "region") {
            SkelAttachmentRef ref = loader_.Create(SKEL_REGION, name, path);
            if (!ref) throw Fail{Skel_LastError()};
            auto* r = static_cast<SkelRegionAttachment*>(ref.get());
            r->x = Num(map, "x", 0) * scale_, r->y = Num(map, "y", 0) * scale_;
            r->scaleX = Num(map, "scaleX", 1), r->scaleY = Num(map, "scaleY", 1);
            r->rotation = Num(map, "rotation", 0);
            // The default of 32 is in file units, so it is scaled like a given size.
            r->width = Num(map, "width", 32) * scale_, r->height = Num(map, "height", 32) * scale_;
            if (Has(map, "color")) ParseColour(Str(map, "color"), &r->colour, true);
            // Comes after the position, scale, rotation and size are set, so that the offsets are
            // worked out from the final values.
            r->UpdateOffset();
            return ref;
        }
        if (type == "mesh") {
            SkelAttachmentRef ref = loader_.Create(SKEL_MESH, name, path);
            if (!ref) throw Fail{Skel_LastError()};
            auto* m = static_cast<SkelMeshAttachment*>(ref.get());
            m->regionUVs = Floats(Get(map, "uvs"));
            // Going through float loses nothing here, as whole numbers up to 65535 are exact in a
            // float.
            for (float t : Floats(Get(map, "triangles")))
                m->triangles.push_back(uint16_t(Whole(t, 0, kMostIndex, "Mesh triangle index of " + name)));
            const int count = int(m->regionUVs.size() / 2);
            // The vertex count comes from the UV pairs: six values make three vertices, so indices
            // 0 to 2 are valid. The check keeps triangles from pointing past the vertices.
            for (uint16_t t : m->triangles)
                if (t >= count) throw Fail{"Mesh triangle index out of range: " + name};
            ReadVertices(map, count, scale_, m);
            m->width = Num(map, "width", 0) * scale_, m->height = Num(map, "height", 0) * scale_;
            if (Has(map, "color")) ParseColour(Str(map, "color"), &m->colour, true);
            // Called with the region the mesh already has, now that regionUVs is filled.
            m->SetRegion(m->region);
            return ref;
        }
        if (type == "boundingbox" || type == "clipping") {
            SkelAttachmentRef ref = loader_.Create(type == "clipping" ? SKEL_CLIPPING : SKEL_BOUNDING_BOX, name, path);
            auto* v = static_cast<SkelVertexAttachment*>(ref.get());
            // Each vertex takes two values at least: a larger count is damage.
            const double values = double(Floats(Get(map, "vertices")).size());
            // The bound is taken from the list's real length, so eight values allow at most four
            // vertices. It is applied before ReadVertices doubles the count, which keeps that
            // product from overflowing.
            ReadVertices(map, Whole(Num(map, "vertexCount", 0), 0, values / 2, "Vertex count of " + name), scale_, v);
            if (type == "clipping") clipEnds_.push_back({Str(map, "end"), static_cast<SkelClippingAttachment*>(v)});
            return ref;
        }
        if (type == "point") {
            auto p = std::make_shared<SkelPointAttachment>(name);
            p->x = Num(map, "x", 0) * scale_, p->y = Num(map, "y", 0) * scale_, p->rotation = Num(map, "rotation", 0);
            return p;
        }
        return nullptr;   // linked meshes and paths are not read
    }

    void Events(json_object* events)
    {
        if (!events || !json_object_is_type(events, json_type_object)) return;
        json_object_object_foreach(events, name, map) {
            auto* e = new SkelEventData();
            d_->events.push_back(e);
            e->name = name;
            // These three values are defaults: an event key in an animation that leaves one out
            // takes it from here.
            e->intValue = Int(map, "int", 0);
            e->floatValue = Num(map, "float", 0);
            e->stringValue = Str(map, "string");
        }
    }

    // The animation owns the timeline; the raw pointer returned stays valid as the list grows,
    // because only the unique_ptrs move, not the timelines.
    template <typename T>
    static T* Add(SkelAnimation* a, SkelTimeline::Kind kind, int target)
    {
        auto t = std::make_unique<T>();
        t->kind = kind;
        t->target = target;
        T* raw = t.get();
        a->timelines.push_back(std::move(t));
        return raw;
    }

    // Shared loop for all timelines: it checks and stores the time, then has the callback append
    // that key's values, so times and values stay in step. The callback's index is also the one
    // used for curves.
    static void Keys(json_object* list, const std::function<void(json_object*, size_t)>& each, SkelAnimation* a,
                     SkelTimeline* t)
    {
        if (!list || !json_object_is_type(list, json_type_array)) return;
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* key = json_object_array_get_idx(list, i);
            const float time = Num(key, "time", 0);
            // Equal times are allowed, only a step back is refused. A missing time reads as 0, so
            // it fails after any key with a positive time.
            if (!t->times.empty() && time < t->times.back()) throw Fail{"Keys out of time order in " + a->name};
            t->times.push_back(time);
            each(key, i);
        }
        // The animation lasts until the latest key of any timeline: last keys at 0.8 and 1.2 give
        // 1.2.
        if (!t->times.empty()) a->duration = std::max(a->duration, t->times.back());
    }

    void Animations(json_object* animations)
    {
        if (!animations || !json_object_is_type(animations, json_type_object)) return;
        json_object_object_foreach(animations, name, map) {
            auto* a = new SkelAnimation();
            d_->animations.push_back(a);
            a->name = name;
            if (json_object* bones = Get(map, "bones"); bones && json_object_is_type(bones, json_type_object)) {
                json_object_object_foreach(bones, boneName, timelines) {
                    SkelBoneData* bone = d_->FindBone(boneName);
                    if (!bone) throw Fail{std::string("Bone not found: ") + boneName};
                    if (json_object* k = Get(timelines, "rotate")) {
                        auto* t = Add<SkelRotateTimeline>(a, SkelTimeline::ROTATE, bone->index);
                        Keys(k, [&](json_object* key, size_t i) {
                            // Both key names are accepted, and "angle" wins when both are present.
                            t->angles.push_back(Has(key, "angle") ? Num(key, "angle", 0) : Num(key, "value", 0));
                            ReadCurve(key, i, &t->curves);
                        }, a, t);
                    }
                    // One table drives the three two-value timelines. A missing axis falls back to
                    // 1 for scale and 0 otherwise, and only translation takes the load scale: with
                    // scale_ 0.5, a translate key holding just "x": 10 stores 5 and 0.
                    const struct { const char* key; SkelTimeline::Kind kind; float fallback, scale; } pairs[] = {
                        {"translate", SkelTimeline::TRANSLATE, 0, scale_},
                        {"scale", SkelTimeline::SCALE, 1, 1},
                        {"shear", SkelTimeline::SHEAR, 0, 1},
                    };
                    for (const auto& p : pairs) {
                        json_object* k = Get(timelines, p.key);
                        if (!k) continue;
                        auto* t = Add<SkelPairTimeline>(a, p.kind, bone->index);
                        Keys(k, [&](json_object* key, size_t i) {
                            t->values.push_back(Num(key, "x", p.fallback) * p.scale);
                            t->values.push_back(Num(key, "y", p.fallback) * p.scale);
                            ReadCurve(key, i, &t->curves);
                        }, a, t);
                    }
                }
            }
            if (json_object* slots = Get(map, "slots"); slots && json_object_is_type(slots, json_type_object)) {
                json_object_object_foreach(slots, slotName, timelines) {
                    SkelSlotData* slot = d_->FindSlot(slotName);
                    if (!slot) throw Fail{std::string("Slot not found: ") + slotName};
                    if (json_object* k = Get(timelines, "attachment")) {
                        auto* t = Add<SkelAttachmentTimeline>(a, SkelTimeline::ATTACHMENT, slot->index);
                        // A missing or null name is stored as an empty string, so names keeps one
                        // entry per key.
                        Keys(k, [&](json_object* key, size_t) { t->names.push_back(Str(key, "name")); }, a, t);
                    }
                    json_object* k = Get(timelines, "color");
                    if (!k) k = Get(timelines, "rgba");
                    if (k) {
                        auto* t = Add<SkelColourTimeline>(a, SkelTimeline::COLOUR, slot->index);
                        Keys(k, [&](json_object* key, size_t i) {
                            SkelColour c;
                            // A key with neither name is opaque white; with malformed text c keeps
                            // its initial value. The inner string lives until the end of the
                            // statement, long enough for Str to copy from its c_str().
                            ParseColour(Str(key, "color", Str(key, "rgba", "ffffffff").c_str()), &c, true);
                            // Four floats per key, so key i starts at 4 * i.
                            t->values.insert(t->values.end(), {c.r, c.g, c.b, c.a});
                            ReadCurve(key, i, &t->curves);
                        }, a, t);
                    }
                }
            }
            if (json_object* events = Get(map, "events")) {
                // Events belong to the animation as a whole, not to a bone or slot, so the target
                // is just 0.
                auto* t = Add<SkelEventTimeline>(a, SkelTimeline::EVENT, 0);
                Keys(events, [&](json_object* key, size_t) {
                    SkelEvent e;
                    e.data = d_->FindEvent(Str(key, "name"));
                    if (!e.data) throw Fail{"Event not found: " + Str(key, "name")};
                    e.time = Num(key, "time", 0);
                    // Values on the key override the event's defaults one by one, so a key may
                    // change the int and inherit the float.
                    e.intValue = Int(key, "int", e.data->intValue);
                    e.floatValue = Num(key, "float", e.data->floatValue);
                    // Records whether the string is the key's own, since stringValue is filled
                    // either way.
                    e.hasString = Has(key, "string");
                    e.stringValue = e.hasString ? Str(key, "string") : e.data->stringValue;
                    t->events.push_back(e);
                }, a, t);
            }
        }
    }

    const SkelAtlasAttachmentLoader& loader_;
    float scale_;
    SkelData* d_ = nullptr;
    std::vector<std::pair<std::string, SkelClippingAttachment*>> clipEnds_;
};

}  // namespace

// Returns a new skeleton that the caller owns, or null with the reason both in error and in
// Skel_SetLastError.
SkelData* SkelJsonReader::Read(const char* json, size_t length)
{
    error.clear();
    if (!json) {
        error = "No skeleton text";
        Skel_SetLastError(error);
        return nullptr;
    }
    json_tokener* tok = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tok, json, int(length));
    // Fetched before the tokener is freed, as the status lives inside it. Text that stops midway
    // gives a status other than success and is refused below.
    const json_tokener_error err = json_tokener_get_error(tok);
    json_tokener_free(tok);
    if (!root || err != json_tokener_success) {
        error = std::string("Invalid skeleton JSON: ") + json_tokener_error_desc(err);
        if (root) json_object_put(root);
        Skel_SetLastError(error);
        return nullptr;
    }
    SkelData* data = nullptr;
    try {
        Reader reader(loader_, scale);
        data = reader.Read(root);
    } catch (const Fail& f) {
        error = f.text;
        Skel_SetLastError(error);
    }
    // Released on success and on failure alike, and only after reading, because the reader works
    // on nodes borrowed from this tree.
    json_object_put(root);
    return data;
}
