// Sprites: the sprite record, the sprite table with its name map, and the SPRT chunk.
//
// A sprite is one or more frames of one size with an origin, a bounding box and collision-mask
// settings. A bitmap sprite draws its frames from texture-page entries: either the data file's own
// (used in place, never owned) or, for sprites made at run time, one owned entry per frame that
// covers the frame's own texture, made from the frame's `CBitmap32`. Invariants:
//   1. `pageEntriesOwned` == the entries were made by CreatePageEntries; only then does the sprite
//      free them, and only then are they registered as texture values scripts may hold.
//   2. `textures[i]` is -1 or a run-time texture id the sprite owns (freed through the table).
//   3. The table's two arrays (records and names) always have the same length; a deleted sprite
//      leaves a null slot and indices are never reused.
//   4. The name map compares names, not only their hashes: two names never share a key.
// Drawing is in Sprite_Draw.cpp, nine-slice settings in Sprite_NineSlice.h, run-time creation in
// Sprite_Runtime.cpp.
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CBitmap32;
struct IBitmap;
class TBitmap;
class CInstance;
class CNineSliceData;
struct CSequence;
class SpriteSkeleton;
class KKObjectBase;
struct TPageEntry;

extern CInstance* g_InstanceBeingDrawn;         // the instance whose sprite is being drawn, or null

enum SpriteType : int32_t { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };

// How an instance shows its sprite: the image (a frame number), where, scaled, turned and tinted.
struct SpriteTransform {
    float image, x, y, xscale, yscale, angle;
    uint32_t blend;
    float alpha;
};

struct SpriteMask {
    int32_t size = 0;           // bytes of data
    uint8_t* data = nullptr;    // height rows of (width + 7) >> 3 bytes, most significant bit first
};

// A rectangle in room or frame pixels (left <= right, top <= bottom unless stated otherwise).
struct SpriteRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Where an instance places a sprite: position, scales and angle in degrees.
struct SpritePlacement {
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();                                   // frees what the sprite owns, resets the record
    bool LoadFromChunk(const DataBlock& block, uint64_t entry);   // one SPRT entry
    void CopyFrom(const CSprite& source);           // bitmap sprites only; shares data-file entries

    // Run-time frames: textures and whole-texture page entries from `bitmaps`.
    void CreateTextures();
    void CreatePageEntries();
    void FreeTextures();
    // Makes the sprite one frame of the bitmap's pixels (its previous contents cleared), or appends
    // the bitmap as a frame (the first frame sets the size, later ones are scaled to it). With
    // keepAlpha the pixels are taken as they are, else background removal keys on the bottom-left
    // pixel. False when the bitmap cannot be converted; the sprite then stays as it was (added) or
    // empty (created).
    bool CreateFromBitmap(IBitmap* bitmap, bool precise, bool removeBack, bool smooth, int xorig, int yorig,
                          bool keepAlpha);
    bool AddBitmapFrame(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha);
    void ComputeBoundingRadius();
    void ComputeBoundingBox();                      // from bboxMode and the frames' opaque pixels
    void BuildMasksFromBitmaps();                   // precise masks of run-time frames
    void FreeMasks();
    const uint8_t* GetMaskData(int frame) const;    // null: no mask, every pixel counts

    int WrapFrame(int frame) const;                 // into 0 .. frameCount - 1 (positive modulo)
    // The frame's texture value: its page entry (as an address) when the sprite has entries, else
    // its texture id; -1 for a vector sprite or a sprite without frames.
    intptr_t GetTexture(int frame) const;
    TPageEntry* GetPageEntry(int frame) const;      // null without entries
    int GetTextureId(int frame) const;              // the texture id of the frame, -1 none
    // The frame's box in frame pixels: a vector frame's bounds, a page entry's trimmed image, else
    // the opaque pixels of its bitmap; all zero for a frame out of range.
    SpriteRect GetFrameBBox(int frame) const;
    // A new 32-bit bitmap of the frame's pixels (the caller deletes it); null for a frame out of
    // range, a non-bitmap sprite or one without frame bitmaps.
    TBitmap* GetFrameBitmap(int frame) const;
    // Gives a sprite drawn from texture pages a bitmap per frame read back from its pages (each
    // frame at its drawn size); false for a non-bitmap sprite or when a page cannot be read.
    bool RebuildBitmapsFromPages();

    // ---- Collision masks and precise tests (Sprite_Mask.cpp) ----------------------------------
    // The box relative to the placing point for the given scales, before rotation.
    SpriteRect GetScaledBBox(float xscale, float yscale) const;
    // Rebuilds box and masks: kind 0 precise, 1 rectangle (no masks), 2 ellipse, 3 diamond;
    // `tolerance` is the alpha threshold in the top byte. The automatic box (mode 0) also trims
    // owned frame entries to their frames' pixels with alpha (TrimOwnedEntries).
    void SetCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind, uint32_t tolerance);
    void TrimOwnedEntries();
    // One frame's mask of a kind, OR-ed with `previous` when given.
    void BuildMask(const uint8_t* previous, SpriteMask* out, const CBitmap32* bitmap, int32_t kind) const;
    // Pixel tests; `box` is the instance's bounding box in room pixels. Point, rectangle, ellipse
    // and line take whole-pixel positions.
    bool CollideSprite(int frame, const SpriteRect& box, const SpritePlacement& at, const CSprite* other,
                       int otherFrame, const SpriteRect& otherBox, const SpritePlacement& otherAt) const;
    bool CollideSpriteLegacy(int frame, const SpriteRect& box, const SpritePlacement& at, const CSprite* other,
                             int otherFrame, const SpriteRect& otherBox, const SpritePlacement& otherAt) const;
    bool CollidePoint(int frame, const SpritePlacement& at, float px, float py) const;
    bool CollideRectangle(int frame, const SpriteRect& box, const SpritePlacement& at, const SpriteRect& rect) const;
    bool CollideEllipse(int frame, const SpriteRect& box, const SpritePlacement& at, const SpriteRect& rect) const;
    bool CollideLine(int frame, const SpriteRect& box, const SpritePlacement& at, float x1, float y1, float x2,
                     float y2) const;

    // ---- Drawing (Sprite_Draw.cpp): angles in degrees, colours 0xBBGGRR ----------------------
    void DrawExt(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // As `owner` shows the sprite; a skeleton or vector sprite is drawn as g_InstanceBeingDrawn = owner.
    void DrawInstance(const SpriteTransform& t, CInstance* owner);
    void DrawSimple(float subimg, float x, float y);
    void DrawStretched(int subimg, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(int subimg, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    void DrawGeneral(int subimg, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(int subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int subimg, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                   float top, float width, float height, uint32_t colour, float alpha);

    // ---- Vector sprites (Sprite_Vector.cpp) ---------------------------------------------------
    bool LoadVectorData(const uint8_t* blob, size_t size, int xorig, int yorig);   // false: nothing loaded
    void FreeVectorData();
    void DrawVector(int frame, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha);
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                         float top, float width, float height, uint32_t colour, float alpha);

    // ---- Fields, in order --------------------------------------------------------------------
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;                // run-time masks (owned while masksOwned)
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;              // run-time frame images, owned
    int32_t textureCount = 0;
    int32_t* textures = nullptr;                // texture ids made from bitmaps, -1 none
    TPageEntry** pageEntries = nullptr;         // one per frame; data-file entries or owned
    SpriteSkeleton* skeleton = nullptr;         // of a skeleton sprite, owned (Sprite_Kinds.h)
    const uint8_t* dataMasks = nullptr;         // masks stored in the data file (not owned)
    const char* name = nullptr;                 // borrows the table's string
    void* vectorFrames = nullptr;
    void* vectorData = nullptr;                 // VectorSpriteData of a vector sprite
    std::shared_ptr<CSequence> sequence;      // the sequence that drives the sprite, or none
    CNineSliceData* nineSlice = nullptr;
    KKObjectBase* gcProxy = nullptr;            // keeps nineSlice reachable while the collector runs
    int32_t vectorFrameCount = 0;
    int32_t bboxMode = 0;                       // 0 automatic, 1 full image, 2 manual
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;   // inclusive
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t boundingRadius = 0;
    int32_t ownedPageEntryCount = 0;
    int32_t index = 0;
    int32_t dataMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;              // 0 frames per second, 1 frames per game frame
    int32_t type = SPRITE_BITMAP;
    uint8_t vectorFromData = 0;
    uint8_t precise = 1;
    uint8_t rotatedRect = 0;
    uint8_t masksOwned = 0;
    uint8_t transparent = 1;
    uint8_t smooth = 0;
    uint8_t preload = 1;
    uint8_t separateMasks = 1;
    uint8_t pageEntriesOwned = 0;
};

// ---- The sprite table (main thread) -------------------------------------------------------------
bool Sprite_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);   // SPRT
CSprite* Sprite_GetByIndex(int32_t index);      // null out of range or deleted
bool Sprite_Exists(int32_t index);
int32_t Sprite_FindByName(const char* name);    // -1 when no sprite has exactly that name
const char* Sprite_GetName(int32_t index);      // "<undefined>" for no sprite
int32_t Sprite_Count();                         // live sprites
int32_t Sprite_TableSize();                     // slots, deleted ones included
int32_t Sprite_AddEmpty();                      // a new empty sprite named "__newsprite%d"
void Sprite_RemoveName(const char* name);
void Sprite_Reset();                            // deletes every sprite and name
void Sprite_FreeAll();                          // shutdown
void Sprite_InitTextures();                     // run-time textures and entries of every sprite
void Sprite_SetName(int32_t index, const char* name);   // replaces the slot's name (map included)
void Sprite_TrimTable(int32_t size);            // drops the (deleted) slots from `size` on
CSprite* Sprite_Revive(int32_t index);          // a new empty record in a deleted slot

// Run-time creation and changes (Sprite_Runtime.cpp).
// Decodes PNG, GIF or JPEG data (told by their first bytes) into the sprite; false for other or
// damaged data.
bool Sprite_LoadFromImageData(CSprite* sprite, const uint8_t* data, uint32_t size, int frames, bool precise,
                              bool removeBack, bool smooth, int xorig, int yorig);
// A path beginning "http://" or "https://" is downloaded through the HTTP layer: the sprite stays
// empty (its index is the result at once) until the download's completion decodes it and posts
// the asynchronous event of subtype 60 with {"filename", "id", "http_status", "status"}.
int32_t Sprite_Add(const char* path, int frames, bool precise, bool removeBack, bool smooth, int xorig, int yorig);
bool Sprite_Replace(int32_t index, const char* path, int frames, bool precise, bool removeBack, bool smooth, int xorig,
                    int yorig);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
bool Sprite_Delete(int32_t index);
// What a sprite download carries to its completion. Flags: 1 precise, 2 remove background,
// 4 smooth, 8 carried but not read.
struct SpriteRequest {
    int32_t index, frames, xorig, yorig, flags;
};
enum : int32_t { SPRITE_REQUEST_PRECISE = 1, SPRITE_REQUEST_REMOVEBACK = 2, SPRITE_REQUEST_SMOOTH = 4, SPRITE_REQUEST_EXTRA = 8 };
constexpr int kSpriteAsyncSubtype = 60;
// Appends an empty sprite (*index) and a request record for it the caller owns (delete).
SpriteRequest* Sprite_AddEmptyWithRequest(int32_t* index, int xorig, int yorig, int frames, int flags);
struct HTTP_REQ_CONTEXT;
int Sprite_AddAsyncDone(HTTP_REQ_CONTEXT* request, void* record, int* asyncMap);   // the event subtype
void Sprite_AddAsyncFree(HTTP_REQ_CONTEXT* request);
// Gives the extensions' runner interface the three entries above (slots 38, 36 and 37).
void Sprite_InstallExtensionEntries();
// Gives drawing what it asks of sprites by index: the load manager's fallback sprite's first frame
// (TextureLoadManager_SetSpriteTextureSource). Start-up installs it.
void Sprite_InstallDrawingHooks();
// Fills the sprite with a 64 x 64 filled circle in the drawing colour; its index, -1 when the
// circle could not be drawn.
int32_t Sprite_MakePlaceholder(int32_t index);
// The sprite changed: tells the replaced listener (Sprite_Listeners.h), through which the frame
// gives every instance of the current room showing the sprite, active or deactivated, a new box.
void Sprite_RefreshInstanceBBoxes(int32_t index);

// A sprite made from RGBA pixels (red in the low byte) cut into `frames` frames side by side.
bool Sprite_LoadFromPixels(CSprite* sprite, const uint32_t* pixels, int width, int height, int frames, bool precise,
                           bool removeBack, bool smooth, int xorig, int yorig);

// Sprite culling: whether a sphere around (x, y) can be seen in the current view.
bool Sprite_IsVisible(float x, float y, float z, float radius);
// Whether a sphere (centre x, y, z; null: the world origin) scaled by the world matrix reaches
// into the view frustum; touching a plane from inside counts as inside.
bool Sprite_SphereInFrustum(const float* centre, float radius);

// fmod(fmod(a, b) + b, b), in [0, b); a unchanged when b <= 0.
double Math_FModPositive(double a, double b);
