// Skeletal animation: a small runtime of bones, slots, skins, attachments and animations.
//
// The data side is read once and shared: `SkelAtlas` (text atlas: pages and regions) and
// `SkelData` (JSON skeleton: bones, slots, skins, events, animations). The per-use side is
// `Skeleton` (bone and slot state posed from the data), `SkelAnimState` (tracks with mixing that
// poses a skeleton), `SkelBounds` (the bounding-box polygons of a posed skeleton) and
// `SkelClipper` (clips triangles against a clipping attachment's polygon).
//
// Conventions:
//   1. Angles are degrees, counter-clockwise in the data's y-up space. With the y-down switch
//      (`Skel_SetYDown`) the root's y axis is flipped, so the same data poses on a y-down screen.
//   2. A bone's world transform is the 2 x 2 matrix {a b; c d} and the point (worldX, worldY); a
//      point (x, y) of the bone maps to (a x + b y + worldX, c x + d y + worldY).
//   3. Attachments are shared (`std::shared_ptr`): skins made at run time and the data's own skins
//      hold the same attachment objects; an attachment lives while any skin or slot needs it.
//   4. The data outlives every skeleton, state and bounds made from it.
// Poses move as: SetToSetupPose -> SkelAnimState::Apply -> UpdateWorldTransform -> read world
// vertices (drawing, bounds).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SkelColour {
    float r = 1, g = 1, b = 1, a = 1;
    void Set(float nr, float ng, float nb, float na) { r = nr, g = ng, b = nb, a = na; }
    void Clamp();
};

// ---- Atlas --------------------------------------------------------------------------------------
struct SkelAtlasPage {
    std::string name;
    int width = 0, height = 0;
    void* rendererObject = nullptr;     // the user's record for the page (texture binding)
};

struct SkelAtlasRegion {
    std::string name;
    SkelAtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;            // packed rectangle on the page
    int originalWidth = 0, originalHeight = 0;          // before whitespace was stripped
    float offsetX = 0, offsetY = 0;                     // of the packed image inside the original
    float u = 0, v = 0, u2 = 0, v2 = 0;                 // texture coordinates of the rectangle
    bool rotate = false;
};

// Called for every page made from text (with the atlas directory) and for every page disposed.
using SkelPageCreateHook = void (*)(SkelAtlasPage* page, const char* directory);
using SkelPageDisposeHook = void (*)(SkelAtlasPage* page);
void Skel_SetPageHooks(SkelPageCreateHook create, SkelPageDisposeHook dispose);

class SkelAtlas {
public:
    SkelAtlas() = default;
    ~SkelAtlas();                                       // calls the dispose hook for every page
    SkelAtlas(const SkelAtlas&) = delete;
    SkelAtlas& operator=(const SkelAtlas&) = delete;
    // Parses the text atlas; null (with `Skel_LastError`) when it holds no page or a number out of range.
    static SkelAtlas* FromText(const char* text, size_t length, const char* directory);
    SkelAtlasPage* AddPage(const char* name);           // no hook is called
    SkelAtlasRegion* AddRegion(const char* name, SkelAtlasPage* page);
    SkelAtlasRegion* FindRegion(const std::string& name) const;

    std::vector<SkelAtlasPage*> pages;                  // owned
    std::vector<SkelAtlasRegion*> regions;              // owned
};

// ---- Attachments ------------------------------------------------------------------------------
enum SkelAttachmentType : int { SKEL_REGION = 0, SKEL_BOUNDING_BOX = 1, SKEL_MESH = 2, SKEL_LINKED_MESH = 3,
                                SKEL_PATH = 4, SKEL_POINT = 5, SKEL_CLIPPING = 6 };
enum SkelBlendMode : int { SKEL_BLEND_NORMAL = 0, SKEL_BLEND_ADDITIVE = 1, SKEL_BLEND_MULTIPLY = 2, SKEL_BLEND_SCREEN = 3 };

class SkelBone;
class SkelSlot;
struct SkelSlotData;

struct SkelAttachment {
    explicit SkelAttachment(SkelAttachmentType t, std::string n) : type(t), name(std::move(n)) {}
    virtual ~SkelAttachment() = default;
    SkelAttachmentType type;
    std::string name;
};

struct SkelRegionAttachment : SkelAttachment {
    explicit SkelRegionAttachment(std::string n) : SkelAttachment(SKEL_REGION, std::move(n)) {}
    void SetRegion(const SkelAtlasRegion* r);           // texture coordinates and sizes of a region
    void UpdateOffset();                                // the four corners from placement and region
    // The four corners (bottom-left, top-left, top-right, bottom-right) in world space.
    void ComputeWorldVertices(const SkelBone& bone, float* out, int offset, int stride) const;

    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    SkelColour colour;
    const SkelAtlasRegion* region = nullptr;            // renderer object: the atlas region
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;
    float offset[8] = {};                               // corners in the bone's space
    float uvs[8] = {};
};

// Vertices in the bone's space (unweighted) or bone/weight lists (weighted).
struct SkelVertexAttachment : SkelAttachment {
    using SkelAttachment::SkelAttachment;
    void ComputeWorldVertices(const SkelSlot& slot, int start, int count, float* out, int offset, int stride) const;
    std::vector<int> bones;                             // weighted: per vertex {count, bone indices...}
    std::vector<float> vertices;                        // unweighted x, y; weighted x, y, weight triples
    int worldVerticesLength = 0;                        // floats of world vertices (2 per vertex)
};

struct SkelMeshAttachment : SkelVertexAttachment {
    explicit SkelMeshAttachment(std::string n) : SkelVertexAttachment(SKEL_MESH, std::move(n)) {}
    void SetRegion(const SkelAtlasRegion* r);           // maps regionUVs onto the region's rectangle
    std::string path;
    SkelColour colour;
    const SkelAtlasRegion* region = nullptr;
    std::vector<float> regionUVs, uvs;
    std::vector<uint16_t> triangles;
    float width = 0, height = 0;
};

struct SkelBoundingBoxAttachment : SkelVertexAttachment {
    explicit SkelBoundingBoxAttachment(std::string n) : SkelVertexAttachment(SKEL_BOUNDING_BOX, std::move(n)) {}
};

struct SkelClippingAttachment : SkelVertexAttachment {
    explicit SkelClippingAttachment(std::string n) : SkelVertexAttachment(SKEL_CLIPPING, std::move(n)) {}
    const SkelSlotData* endSlot = nullptr;              // clipping ends after this slot is drawn
};

struct SkelPointAttachment : SkelAttachment {
    explicit SkelPointAttachment(std::string n) : SkelAttachment(SKEL_POINT, std::move(n)) {}
    float x = 0, y = 0, rotation = 0;
};

using SkelAttachmentRef = std::shared_ptr<SkelAttachment>;

// Makes region and mesh attachments bound to the regions of an atlas (by path, else by name).
class SkelAtlasAttachmentLoader {
public:
    explicit SkelAtlasAttachmentLoader(const SkelAtlas* atlas) : atlas_(atlas) {}
    // Null (with `Skel_LastError`) when the region is missing from the atlas.
    SkelAttachmentRef Create(SkelAttachmentType type, const std::string& name, const std::string& path) const;

private:
    const SkelAtlas* atlas_;
};

// ---- Skins --------------------------------------------------------------------------------------
class SkelSkin {
public:
    explicit SkelSkin(std::string n) : name(std::move(n)) {}
    void SetAttachment(int slotIndex, const std::string& name, SkelAttachmentRef attachment);
    SkelAttachment* GetAttachment(int slotIndex, const std::string& name) const;   // null at slot -1
    SkelAttachmentRef GetAttachmentRef(int slotIndex, const std::string& name) const;
    void AddSkin(const SkelSkin& other);                // every attachment of the other, shared

    std::string name;
    std::map<std::pair<int, std::string>, SkelAttachmentRef> attachments;
};

// ---- Setup data ---------------------------------------------------------------------------------
enum SkelTransformMode : int { SKEL_INHERIT_ALL = 0, SKEL_ONLY_TRANSLATION, SKEL_NO_ROTATION_OR_REFLECTION,
                               SKEL_NO_SCALE, SKEL_NO_SCALE_OR_REFLECTION };

struct SkelBoneData {
    int index = 0;
    std::string name;
    SkelBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    SkelTransformMode transformMode = SKEL_INHERIT_ALL;
};

struct SkelSlotData {
    int index = 0;
    std::string name;
    SkelBoneData* boneData = nullptr;
    SkelColour colour;
    SkelColour darkColour;
    bool hasDarkColour = false;
    std::string attachmentName;                         // empty: none in the setup pose
    SkelBlendMode blendMode = SKEL_BLEND_NORMAL;
};

struct SkelEventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SkelEvent {
    const SkelEventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
};

class Skeleton;

// One keyed property of an animation.
class SkelTimeline {
public:
    enum Kind : int { ROTATE = 0, TRANSLATE, SCALE, SHEAR, ATTACHMENT, COLOUR, TWO_COLOUR, EVENT, DRAW_ORDER };
    virtual ~SkelTimeline() = default;
    // Poses `time` with weight `alpha`: from the setup pose when `fromSetup`, else from the current
    // value. `events` (may be null) receives the event keys in (lastTime, time].
    virtual void Apply(Skeleton& skeleton, float lastTime, float time, std::vector<const SkelEvent*>* events,
                       float alpha, bool fromSetup) const = 0;
    virtual int PropertyId() const = 0;                 // kind << 24 | target index
    Kind kind = ROTATE;
    int target = 0;                                     // bone or slot index
    std::vector<float> times;
};

struct SkelAnimation {
    std::string name;
    float duration = 0;
    std::vector<std::unique_ptr<SkelTimeline>> timelines;
    // Every timeline: fires events when `events` is given; `loop` wraps time into the duration.
    void Apply(Skeleton& skeleton, float lastTime, float time, bool loop, std::vector<const SkelEvent*>* events,
               float alpha, bool fromSetup) const;
    const SkelTimeline* FindEventTimeline() const;      // the first event timeline, or null
};

// Event keys of an event timeline (for queries of event times).
struct SkelEventTimeline : SkelTimeline {
    void Apply(Skeleton&, float lastTime, float time, std::vector<const SkelEvent*>* events, float, bool) const override;
    int PropertyId() const override { return EVENT << 24; }
    void Collect(float lastTime, float time, std::vector<const SkelEvent*>* out) const;   // keys in (last, time]
    std::vector<SkelEvent> events;
};

class SkelData {
public:
    ~SkelData();
    SkelBoneData* FindBone(const std::string& name) const;
    SkelSlotData* FindSlot(const std::string& name) const;
    SkelSkin* FindSkin(const std::string& name) const;
    SkelAnimation* FindAnimation(const std::string& name) const;
    SkelEventData* FindEvent(const std::string& name) const;

    std::vector<SkelBoneData*> bones;                   // owned, parents before children
    std::vector<SkelSlotData*> slots;                   // owned, setup draw order
    std::vector<SkelSkin*> skins;                       // owned, in data order
    SkelSkin* defaultSkin = nullptr;                    // the skin named "default", if any
    std::vector<SkelEventData*> events;                 // owned
    std::vector<SkelAnimation*> animations;             // owned, in data order
    float width = 0, height = 0;
    std::string version, hash;
};

// Reads skeleton JSON over an atlas; keeps the last error text.
class SkelJsonReader {
public:
    explicit SkelJsonReader(const SkelAtlas* atlas) : loader_(atlas) {}
    SkelData* Read(const char* json, size_t length);    // null on failure (see `error`)
    std::string error;
    float scale = 1;

private:
    SkelAtlasAttachmentLoader loader_;
};

// ---- Posed skeleton -----------------------------------------------------------------------------
void Skel_SetYDown(bool yDown);
bool Skel_GetYDown();
const char* Skel_LastError();                           // the text of the last reported failure
void Skel_SetLastError(const std::string& text);

class SkelBone {
public:
    SkelBone(const SkelBoneData& d, Skeleton& s, SkelBone* p) : data(d), skeleton(s), parent(p) { SetToSetupPose(); }
    void SetToSetupPose();
    void UpdateWorldTransform();                        // from the local values, parent already updated
    float GetWorldRotationX() const;
    float GetWorldRotationY() const;
    float GetWorldScaleX() const;
    float GetWorldScaleY() const;
    void WorldToLocal(float worldX, float worldY, float* localX, float* localY) const;
    void LocalToWorld(float localX, float localY, float* worldX, float* worldY) const;

    const SkelBoneData& data;
    Skeleton& skeleton;
    SkelBone* parent;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

class SkelSlot {
public:
    SkelSlot(const SkelSlotData& d, SkelBone& b) : data(d), bone(b) {}
    void SetAttachment(SkelAttachment* a) { attachment = a; }
    const SkelSlotData& data;
    SkelBone& bone;
    SkelColour colour;
    SkelColour darkColour;
    bool hasDarkColour = false;
    SkelAttachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(const SkelData& d);
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    SkelBone* FindBone(const std::string& name) const;
    SkelSlot* FindSlot(const std::string& name) const;
    int FindSlotIndex(const std::string& name) const;   // -1 when missing
    // Changes the skin: slots that show an attachment of the old skin show the new skin's one of
    // the same name; without an old skin the setup attachments of the new one are shown.
    void SetSkin(const SkelSkin* skin);
    bool SetSkinByName(const std::string& name);        // false when the data has no such skin
    SkelAttachment* GetAttachment(int slotIndex, const std::string& name) const;   // skin, then default
    void SetToSetupPose() { SetBonesToSetupPose(), SetSlotsToSetupPose(); }
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    void UpdateWorldTransform();
    SkelBone* Root() const { return bones.empty() ? nullptr : bones[0]; }

    const SkelData& data;
    std::vector<SkelBone*> bones;                       // owned, data order
    std::vector<SkelSlot*> slots;                       // owned, data order
    std::vector<SkelSlot*> drawOrder;
    const SkelSkin* skin = nullptr;
    SkelColour colour;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
};

// ---- Animation state ----------------------------------------------------------------------------
class SkelAnimStateData {
public:
    explicit SkelAnimStateData(const SkelData& d) : data(d) {}
    void SetMix(const SkelAnimation* from, const SkelAnimation* to, float duration);
    float GetMix(const SkelAnimation* from, const SkelAnimation* to) const;   // defaultMix when unset
    const SkelData& data;
    float defaultMix = 0;
    std::map<std::pair<const SkelAnimation*, const SkelAnimation*>, float> mixes;
};

struct SkelTrackEntry {
    const SkelAnimation* animation = nullptr;
    int trackIndex = 0;
    bool loop = false;
    float trackTime = 0;                                // seconds since the entry was set
    float lastTime = -1;                                // track time of the last apply (events)
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<SkelTrackEntry> mixingFrom;         // the entry being mixed out
    float AnimationTime() const;                        // the time inside the animation
};

enum SkelEventType : int { SKEL_EVENT_START = 0, SKEL_EVENT_INTERRUPT, SKEL_EVENT_END, SKEL_EVENT_COMPLETE,
                           SKEL_EVENT_DISPOSE, SKEL_EVENT_EVENT };

class SkelAnimState;
using SkelAnimListener = void (*)(SkelAnimState* state, int type, SkelTrackEntry* entry, const SkelEvent* event);

class SkelAnimState {
public:
    explicit SkelAnimState(SkelAnimStateData* d) : data(d) {}
    SkelTrackEntry* SetAnimation(int track, const SkelAnimation* animation, bool loop);
    SkelTrackEntry* SetEmptyAnimation(int track, float mixDuration);
    void ClearTrack(int track);
    SkelTrackEntry* GetCurrent(int track) const;
    int TrackCount() const { return int(tracks.size()); }
    void Update(float delta);
    // Poses the skeleton: track 0 mixes from its previous entry, later tracks override it.
    void Apply(Skeleton& skeleton);

    SkelAnimStateData* data;
    std::vector<std::unique_ptr<SkelTrackEntry>> tracks;
    SkelAnimListener listener = nullptr;
    void* userData = nullptr;
};

// The empty animation set by SetEmptyAnimation (no timelines, duration 0).
const SkelAnimation* Skel_EmptyAnimation();

// ---- Bounds and clipping --------------------------------------------------------------------------
class SkelBounds {
public:
    // Polygons of every slot that shows a bounding box; their box when `updateBox`.
    void Update(const Skeleton& skeleton, bool updateBox);
    bool ContainsPoint(float x, float y) const;         // some polygon holds the point (even-odd)
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
    int Count() const { return int(polygons.size()); }

    std::vector<const SkelBoundingBoxAttachment*> boxes;
    std::vector<std::vector<float>> polygons;           // world x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class SkelClipper {
public:
    void ClipStart(const SkelSlot& slot, const SkelClippingAttachment* clip);
    void ClipEnd(const SkelSlot& slot);                 // ends when the slot is the clip's end slot
    void ClipEnd();
    bool IsClipping() const { return clip_ != nullptr; }
    // Clips the triangles (vertices and uvs as x, y pairs); the results replace clipped*.
    void ClipTriangles(const float* vertices, const uint16_t* triangles, int triangleCount, const float* uvs);

    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;

private:
    const SkelClippingAttachment* clip_ = nullptr;
    std::vector<float> polygon_;                        // counter-clockwise, convex
};
