// Skeletal animation glue: skeleton sprites, the per-instance skeleton state and run-time skins.
//
// A skeleton sprite (sprite type 2) holds a `CSkeletonSprite`: an atlas and skeleton data read by
// the skeleton layer (Compat/Skeleton), shared read-only by every `CSkeletonInstance` made from it.
// The engine drives a skeleton by frame numbers like an image index: `UpdatePose` turns a frame,
// position, scale and angle into a posed skeleton, advancing the animation state by the frames
// stepped (forwards, backwards, or across the loop boundary in either direction).
//
// Frame rate R: with a current-generation header the game's frame rate, otherwise the current
// room's speed (30 without a room); lengths used while posing take a sprite's own playback speed
// when it is given in frames per second.
//
// Atlas pages are bound to textures through a `SkelPageRecord` kept in each page's renderer slot:
// a data-file sprite's pages take its texture-page entries in order, pages read from files get a
// texture of their own decoded from PNG. Records are freed only while a skeleton sprite disposes
// its atlas (custom attachments' one-page atlases borrow their textures and keep their records).
// Posing, drawing and collisions are all main-thread work.
#pragma once

#include "Compat/Skeleton/Skel.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sprite/Sprite_Kinds.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CDS_List;
struct TPageEntry;

// The renderer object of an atlas page.
struct SkelPageRecord {
    TPageEntry* pageEntry = nullptr;
    int32_t textureId = -1;
    uint8_t borrowed = 0;           // 1: the texture belongs to someone else
};
int32_t SkelPage_Texture(const SkelAtlasPage* page);   // -1 without record or texture

extern bool g_SkeletonBlendModes;   // draw_enable_skeleton_blendmodes; off at start

class CSkeletonSprite final : public SpriteSkeleton {
public:
    explicit CSkeletonSprite(const char* path);                  // "%s%s.atlas" and "%s%s.json" beside it
    // From a data-file block: the JSON text followed by the atlas text; pages bind to `entries`.
    CSkeletonSprite(const char* text, uint32_t jsonLength, uint32_t atlasLength, TPageEntry** entries,
                    int entryCount, const int32_t* pageSizes, int pageCount);
    ~CSkeletonSprite() override;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    bool IsLoaded() const { return reader && data && atlas; }
    int32_t GetAtlasPageCount() const;
    int32_t GetAtlasPageTexture(int n) const;
    bool IsPremultiplied() const { return premultiplied != 0; }
    void ListAnimations(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    void ListSlotData(CDS_List* list) const;

    // ---- Drawing (SkeletonAnimation_Draw.cpp); colours 0xBBGGRR --------------------------------
    void RenderSkeleton(Skeleton* skeleton, uint32_t colour, float alpha);
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // The sprite's draw: Draw when the skeleton loaded, nothing otherwise.
    void DrawFrame(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha) override;
    void DrawAnimation(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    void DrawInstanceSkeleton(class CSkeletonInstance* source, const char* animation, const char* skin, float frame,
                              float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       CSprite* sprite);
    // ---- Slots at a point (SkeletonAnimation_Bounds.cpp) ---------------------------------------
    void FindSlotsAtPoint(CInstance* instance, float frame, float x, float y, float xscale, float yscale,
                          float angle, float px, float py, int list);

    SkelJsonReader* reader = nullptr;
    SkelData* data = nullptr;
    SkelAtlas* atlas = nullptr;
    SkelClipper* clipper = nullptr;     // made on first use by drawing
    uint8_t premultiplied = 0;

private:
    void Parse(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength, const char* directory);
};

// A skin made at run time (skeleton_skin_create); object kind 23.
class CSkeletonSkin : public KKObjectBase {
public:
    explicit CSkeletonSkin(SkelSkin* skin);
    ~CSkeletonSkin() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;
    void ClearWeakRefs() override;
    void AddUser();
    void RemoveUser();

    SkelSkin* skin;
    uint8_t ownsSkin = 1;
    int32_t userCount = 0;
};

// Bounding boxes and polygons in room pixels.
struct SkelBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(SkelData* data);
    void CopyFrom(CSkeletonInstance* source);

    // ---- Animations and tracks -----------------------------------------------------------------
    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance);
    void SetMix(const char* from, const char* to, float duration);
    void ClearTrack(int track);
    bool IsTrackFinished(int track) const;
    bool IsTrackLooping(int track) const;
    std::string GetTrackAnimationName(int track) const;
    float GetAnimationLengthFrames(const CSprite* sprite, int track) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    float GetTrackFrame(int track) const;
    void SetTrackFrame(int track, float frame);
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;
    void SetSkin(const char* name);
    std::string GetSkinName() const;
    void UpdatePose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
                    const CSprite* sprite);

    // ---- Attachments, skins, slots and bones ---------------------------------------------------
    void CreateAttachmentFromSprite(const char* name, CSprite* sprite, int imageIndex, float x, float y, float xscale,
                                    float yscale, float angle, uint32_t colour, float alpha, bool replace);
    void CreateCustomAttachment(const char* name, const char* pageName, int32_t textureId, int width, int height,
                                float u0, float v0, float u1, float v1, float x, float y, float xscale, float yscale,
                                float angle, const SkelColour& colour, bool replace);
    bool DestroyCustomAttachment(const char* name);
    SkelAttachment* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    void SetAttachment(const char* slot, const char* name, bool customOnly);
    void ReplaceAttachmentInSlots(SkelAttachment* old, SkelAttachment* replacement);
    std::string GetSlotAttachmentName(const char* slot) const;
    CSkeletonSkin* CreateSkin(const char* name, const std::vector<std::string>& skins);
    void SetCustomSkin(CSkeletonSkin* skin);
    float GetSlotAlpha(const char* slot) const;
    void SetSlotAlpha(const char* slot, float alpha);
    int32_t GetSlotColour(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    bool GetBoneData(const char* bone, int map) const;
    bool SetBoneData(const char* bone, int map);
    bool GetBoneState(const char* bone, int map) const;
    bool SetBoneState(const char* bone, int map);
    void ListSlots(CDS_List* list) const;

    // ---- Bounds and collision (SkeletonAnimation_Bounds.cpp) -----------------------------------
    bool GetBoundingBox(float frame, float x, float y, float xscale, float yscale, float angle, SkelBox* out);
    bool GetMinMax(SkelBox* out);
    int GetBoundsCount();
    bool GetBoundingBoxPolygon(int n, std::string* name, int* count, std::vector<float>* points);
    struct Pose { float frame, x, y, xscale, yscale, angle; };
    bool CollisionPoint(const Pose& p, float px, float py);
    bool CollisionLine(const Pose& p, float x1, float y1, float x2, float y2);
    bool CollisionRectangle(const Pose& p, float x1, float y1, float x2, float y2);
    bool CollisionEllipse(const Pose& p, const SkelBox& rect);
    bool CollisionSkeleton(const Pose& p, CSkeletonInstance* other, const Pose& otherPose);
    bool CollisionMask(const Pose& p, const CSprite* other, const SkelBox& otherBox, int imageIndex, float ox, float oy,
                       float oxscale, float oyscale, float oangle);
    void DrawBounds() const;

    // ---- Fields --------------------------------------------------------------------------------
    float lastFrame = 0;
    int32_t lastDirection = 0;
    uint8_t drawCollision = 0;
    uint8_t dirty = 0;
    float angle = 0;
    std::vector<SkelAttachmentRef> customAttachments;
    std::vector<SkelAtlas*> customAtlases;
    Skeleton* skeleton = nullptr;
    SkelBounds* bounds = nullptr;
    const SkelAnimation* currentAnimation = nullptr;
    SkelAnimState* state = nullptr;
    SkelAnimStateData* stateData = nullptr;
    SkelData* data = nullptr;
    CSkeletonSkin* customSkin = nullptr;
    CSkeletonSprite* sprite = nullptr;

    // Drops everything made from the skeleton data (its sprite is going away): the state stays,
    // empty, and every operation answers as without a skeleton.
    void Detach();

private:
    void ReleaseCustomSkin();
};

// What the glue asks of the engine instance it poses or draws for. The instances sit above the
// resources, so the frame fills this table at start-up (Run_InstallWorldHooks, with
// Files/Run/SkeletonAnimation_Instances.h); Skeleton_ResetInstanceHooks puts the defaults back: no
// instance has a state or a sprite, images run at speed 1, events go nowhere, rooms run at 30.
struct SkeletonInstanceHooks {
    CSkeletonInstance* (*stateOf)(CInstance* instance);     // its skeleton state, made on first use
    const CSprite* (*spriteOf)(const CInstance* instance);  // the sprite it shows, null for none
    float (*imageSpeedOf)(const CInstance* instance);
    void (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
    float (*roomSpeed)();                                   // the current room's speed, 30 without one
};
extern SkeletonInstanceHooks g_SkeletonInstanceHooks;
void Skeleton_ResetInstanceHooks();

// The sprite's skeleton glue, null for other sprites or a skeleton that did not load.
CSkeletonSprite* SkeletonSprite_Of(const CSprite* sprite);
// The sprites' skeleton readers (Sprite_Kinds.h), which start-up installs with
// Skeleton_InstallSpriteReaders: the SPRT skeleton block at `at` (page entries, format words and
// texts; false when it does not fit), and a ".json" skeleton file beside its ".atlas" (on success
// the sprite is a skeleton sprite sized from its attachments).
bool SpriteSkeleton_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at);
bool SpriteSkeleton_LoadFromFile(CSprite* sprite, const char* path);
void Skeleton_InstallSpriteReaders();
// Skeleton sprites of the game data that failed to load: counted with the last one's message,
// reported once as one runtime error when start-up has loaded the data
// (Skeleton_ReportLoadErrors); the record is the game's and goes with it (Skeleton_ResetErrors).
int Skeleton_ErrorCount();
void Skeleton_ReportLoadErrors();
void Skeleton_ResetErrors();
// Detaches every skeleton state made from the data (before the data is freed).
void Skeleton_DetachStatesOf(const SkelData* data);
// Frames of a skeleton sprite's first animation; 1 without skeleton data.
int32_t Skeleton_FirstAnimationFrames(const CSprite* sprite);
// The frame rate that converts frames and seconds (sprite-aware when a sprite is given).
float Skeleton_FrameRate(const CSprite* sprite);
// Width and height of a skeleton from its attachments (set-up pose, else the first animation
// that shows one). Only "measured" sets them; bounds that are not finite or pass an int's range
// are "out of range" (with `Skel_LastError`): the skeleton is damaged.
enum SkeletonSize { SKELETON_SIZE_NONE, SKELETON_SIZE_MEASURED, SKELETON_SIZE_OUT_OF_RANGE };
SkeletonSize Skeleton_ComputeSize(CSkeletonSprite* sprite, int* width, int* height);
bool Skeleton_ComputeAttachmentBounds(Skeleton* skeleton, SkelBox* out);
