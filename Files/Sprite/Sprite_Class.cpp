// The sprite record, the sprite table and the SPRT chunk (design note in the header).
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Platform/MemoryManager.h"
#include "Files/Data/Data_File.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Loads sprites from the game's data block into a table indexed by number, and builds, copies and
// frees the images, textures, page entries and masks they draw and collide with. Sprite_Load
// creates one record per list entry and lets LoadFromChunk point it at entries and masks inside
// the block, so that memory must outlive the sprites. Run-time sprites go from bitmaps to
// textures, then to page entries, and finally to masks, each step reading what the one before it
// made. The records, the name strings and the name map are shared state that must change together,
// which SetSlotName does for a single slot.
CInstance* g_InstanceBeingDrawn = nullptr;

namespace {
// Reports success, so a skeleton sprite in the data still loads as a record with no skeleton and
// does not fail the whole sprite list.
bool NoSkeletonFromChunk(CSprite*, const DataBlock&, uint64_t) { return true; }
// Reports failure, unlike the chunk reader, so a caller learns that no skeleton was read from the
// file.
bool NoSkeletonFromFile(CSprite*, const char*) { return false; }
constexpr SpriteSkeletonReaders kNoSkeletonReaders = {NoSkeletonFromChunk, NoSkeletonFromFile};
}  // namespace

SpriteSkeletonReaders g_SpriteSkeletonReaders = kNoSkeletonReaders;
void Sprite_ResetSkeletonReaders() { g_SpriteSkeletonReaders = kNoSkeletonReaders; }

namespace {

// Process-lifetime tables (never destroyed under code that still draws at exit).
std::vector<CSprite*>& g_Sprites = *new std::vector<CSprite*>;
std::vector<char*>& g_Names = *new std::vector<char*>;                       // owned, parallel
// The keys are copies of the names, so freeing a slot's string never leaves the map pointing at
// released memory.
std::unordered_map<std::string, int32_t>& g_NameMap = *new std::unordered_map<std::string, int32_t>;

char* CopyName(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Replaces or, with null, removes a slot's name in the string table, the map and the record
// together. The old string is freed before the new one is copied, so text must not point at the
// slot's current name.
void SetSlotName(int32_t index, const char* text)
{
    char*& slot = g_Names[size_t(index)];
    if (slot) {
        auto it = g_NameMap.find(slot);
        // Two slots can carry the same name, and the map then holds the one named last. If slots 3
        // and 5 are both named "a", the map says 5, and renaming slot 3 must leave that entry
        // alone.
        if (it != g_NameMap.end() && it->second == index) g_NameMap.erase(it);
        delete[] slot;
        slot = nullptr;
    }
    if (text) {
        slot = CopyName(text);
        g_NameMap[slot] = index;
    }
    if (CSprite* s = g_Sprites[size_t(index)]) {
        // The record borrows the slot's string, so it has to be repointed whenever the slot
        // changes. A deleted slot has no record and is skipped.
        s->name = slot;
        s->index = index;
    }
}

}  // namespace

// The inner fmod keeps the sign of a, so b is added to lift a negative remainder, and the outer
// fmod brings a positive one back into range. For a = -370 and b = 360 the steps give -10, 350 and
// 350; for a = 10 they give 10, 370 and 10.
double Math_FModPositive(double a, double b)
{
    if (b <= 0) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}

// ---- Record ----------------------------------------------------------------------------------------
CSprite::CSprite() = default;

// Destruction relies on Clear alone, so a newly added field that owns memory has to be released
// there.
CSprite::~CSprite() { Clear(); }

// Keeps the array and its length and marks each freed slot -1, so a second call frees nothing
// twice.
void CSprite::FreeTextures()
{
    for (int i = 0; i < textureCount; ++i)
        if (textures[i] >= 0) {
            GR_Texture_Free(textures[i]);
            textures[i] = -1;
        }
}

void CSprite::FreeMasks()
{
    // Masks the sprite does not own are left in place, pointer and count included.
    if (!masksOwned) return;
    for (int i = 0; i < maskCount; ++i) delete[] masks[i].data;
    delete[] masks;
    masks = nullptr;
    maskCount = 0;
    masksOwned = 0;
}

namespace {
// The list of entries is the sprite's own either way; the entries only when it made them (those
// of the data file lie in the file).
void FreeOwnedEntries(CSprite* s)
{
    // ownedPageEntryCount bounds the loop because the array can be longer than the number of
    // entries made. Each entry is unregistered before it is deleted, so the register never holds a
    // dead address.
    if (s->pageEntriesOwned && s->pageEntries) {
        for (int i = 0; i < s->ownedPageEntryCount; ++i) {
            GR_Texture_UnregisterPageEntry(s->pageEntries[i]);
            delete s->pageEntries[i];
        }
    }
    delete[] s->pageEntries;
    s->pageEntries = nullptr;
    s->pageEntriesOwned = 0;
    s->ownedPageEntryCount = 0;
}
}  // namespace

// Leaves an empty bitmap sprite that can be filled again. The name and index are dropped too, so
// code that clears a sprite still in the table must set them again, as Sprite_Load does through
// SetSlotName.
void CSprite::Clear()
{
    delete skeleton;
    skeleton = nullptr;
    SpriteVector_Free(this);
    FreeOwnedEntries(this);
    // The loop needs bitmapCount, so the count is zeroed only after the images and their array are
    // gone. Null images are allowed.
    for (int i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    sequence.reset();
    Sprite_SetNineSlice(this, nullptr);
    FreeTextures();
    delete[] textures;
    textures = nullptr;
    textureCount = 0;
    FreeMasks();
    frameCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    xOrigin = yOrigin = 0;
    transparent = 1;
    smooth = 0;
    preload = 1;
    bboxMode = 0;
    precise = 1;
    name = nullptr;
    index = 0;
    type = SPRITE_BITMAP;
}

// The remainder in C++ takes the sign of the dividend, so negative frames need the correction:
// with 4 frames, -1 becomes 3 and 5 becomes 1. A sprite without frames also gives 0, so callers
// test frameCount before indexing with the result.
int CSprite::WrapFrame(int frame) const
{
    if (frameCount <= 0) return 0;
    int f = frame % frameCount;
    return f < 0 ? f + frameCount : f;
}

TPageEntry* CSprite::GetPageEntry(int frame) const
{
    if (!pageEntries || frameCount <= 0) return nullptr;
    return pageEntries[WrapFrame(frame)];
}

int CSprite::GetTextureId(int frame) const
{
    if (frameCount <= 0 || type != SPRITE_BITMAP) return -1;
    if (pageEntries) {
        const TPageEntry* e = pageEntries[WrapFrame(frame)];
        return e ? e->texturePage : -1;
    }
    // The texture array may be absent or shorter than frameCount, so the wrapped frame is checked
    // against its own length.
    const int f = WrapFrame(frame);
    return textures && f < textureCount ? textures[f] : -1;
}

intptr_t CSprite::GetTexture(int frame) const
{
    if (type == SPRITE_VECTOR || frameCount <= 0) return -1;
    // The address of the entry itself is the value here, so it changes when CreatePageEntries
    // replaces the entries. A frame whose entry is null gives 0 and not -1.
    if (pageEntries) return reinterpret_cast<intptr_t>(pageEntries[WrapFrame(frame)]);
    const int f = WrapFrame(frame);
    return textures && f < textureCount ? textures[f] : -1;
}

// Takes the distance from the origin to the farthest corner, rounded up, so a circle of that
// radius covers the image at any rotation. A 64 x 32 sprite with its origin at (16, 16) has its
// farthest corner 48 across and 16 down, about 50.6 away, which gives 51.
void CSprite::ComputeBoundingRadius()
{
    float best = 0;
    for (float a : {float(xOrigin), float(width - xOrigin)})
        for (float b : {float(yOrigin), float(height - yOrigin)}) best = std::max(best, std::ceil(std::sqrt(a * a + b * b)));
    boundingRadius = int32_t(best);
}

// Makes one texture per frame from the bitmaps, replacing earlier ones. Owned page entries copy
// these ids, so CreatePageEntries has to run afterwards or the entries keep the freed ids.
void CSprite::CreateTextures()
{
    FreeTextures();
    // Frames taken from data-file entries already have their texture page, so no textures are made
    // for them.
    if (pageEntries && !pageEntriesOwned) return;
    delete[] textures;
    textures = nullptr;
    textureCount = 0;
    if (frameCount <= 0 || !bitmaps) return;
    textureCount = frameCount;
    textures = new int32_t[size_t(frameCount)];
    for (int i = 0; i < frameCount; ++i) {
        // Set before the checks so that a frame without a usable bitmap keeps -1, which
        // FreeTextures and the getters treat as no texture.
        textures[i] = -1;
        CBitmap32* b = i < bitmapCount ? bitmaps[i] : nullptr;
        if (!b || !b->IsValid()) continue;
        textures[i] = GR_Texture_CreateFromPixels(b->GetWidth(), b->GetHeight(), b->Pixels(),
                                                  uint32_t(b->GetData()->byteSize));
        if (preload && textures[i] >= 0) GR_Texture_Preload(textures[i]);
    }
}

// Builds entries whose source, target and bounding sizes all equal the bitmap's size, so each
// frame covers its whole texture. Data-file entries are kept as they are.
void CSprite::CreatePageEntries()
{
    if (pageEntries && !pageEntriesOwned) return;
    FreeOwnedEntries(this);
    if (bitmapCount <= 0) return;
    // The array covers frameCount even when there are fewer bitmaps, and starts zeroed, so getters
    // that index by frame find null for the extra frames.
    pageEntries = new TPageEntry*[size_t(std::max(bitmapCount, frameCount))]();
    for (int i = 0; i < bitmapCount; ++i) {
        auto* e = new TPageEntry{};
        const int16_t w = int16_t(bitmaps[i] ? bitmaps[i]->GetWidth() : 0);
        const int16_t h = int16_t(bitmaps[i] ? bitmaps[i]->GetHeight() : 0);
        e->sourceWidth = e->targetWidth = e->boundingWidth = w;
        e->sourceHeight = e->targetHeight = e->boundingHeight = h;
        // The id is copied at this moment, with -1 for a frame that has no texture.
        e->texturePage = int16_t(textures && i < textureCount ? textures[i] : -1);
        pageEntries[i] = e;
        GR_Texture_RegisterPageEntry(e);
    }
    // Set once the entries exist; from here on FreeOwnedEntries unregisters and deletes them.
    pageEntriesOwned = 1;
    ownedPageEntryCount = bitmapCount;
}

void CSprite::ComputeBoundingBox()
{
    ComputeBoundingRadius();
    // A manual box is kept as it was set; only the radius above is refreshed.
    if (bboxMode == 2) return;
    if (!transparent || bboxMode == 1) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = float(width - 1);
        bboxBottom = float(height - 1);
    }
    if (frameCount <= 0) bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    // Vector sprites, full-image mode and sprites without bitmaps stop here. A data-file sprite
    // therefore does not have its stored box replaced by a union of pixels.
    if (type == SPRITE_VECTOR || bboxMode == 1 || bitmapCount <= 0) return;
    // Automatic: the union of the frames' opaque pixels, from an inverted start, so a sprite
    // without any opaque pixel keeps (width - 1, height - 1, 0, 0).
    BitmapRect box{float(width - 1), float(height - 1), 0, 0};
    for (int i = 0; i < bitmapCount; ++i) {
        if (!bitmaps[i]) continue;
        const BitmapRect r = bitmaps[i]->GetOpaqueBounds();
        // Right before left marks a frame with nothing opaque, which must not widen the union.
        if (r.right < r.left) continue;
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
    }
    bboxLeft = box.left;
    bboxTop = box.top;
    bboxRight = box.right;
    bboxBottom = box.bottom;
}

// Builds one bit per pixel, set where alpha is not zero. Sprites that are not precise, or have no
// bitmaps, end up without run-time masks, and GetMaskData then falls back to those of the data
// file.
void CSprite::BuildMasksFromBitmaps()
{
    FreeMasks();
    if (!precise || bitmapCount <= 0) return;
    // Rows are padded to whole bytes: a width of 10 gives 17 >> 3 = 2 bytes. Pixel x = 9 is then
    // bit 0x80 >> 1 = 0x40 of the row's second byte.
    const int rowBytes = (width + 7) >> 3;
    maskCount = separateMasks ? bitmapCount : 1;
    masks = new SpriteMask[size_t(maskCount)];
    masksOwned = 1;
    for (int m = 0; m < maskCount; ++m) {
        masks[m].size = rowBytes * height;
        masks[m].data = new uint8_t[size_t(masks[m].size)]();
        // A combined mask (separateMasks clear) is every frame's mask OR-ed together.
        const int first = separateMasks ? m : 0, last = separateMasks ? m : bitmapCount - 1;
        for (int f = first; f <= last; ++f) {
            const CBitmap32* b = bitmaps[f];
            if (!b || !b->IsValid()) continue;
            // A bitmap may differ in size from the sprite. The smaller size limits the loop so
            // that neither the pixels nor the mask are overrun, and uncovered mask bits stay
            // clear.
            const int w = std::min(width, b->GetWidth()), h = std::min(height, b->GetHeight());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (b->Pixels()[size_t(y) * size_t(b->GetWidth()) + size_t(x)] >> 24)
                        masks[m].data[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    }
}

// Run-time masks take precedence over data-file masks. Frames wrap by the number of masks, so
// frame -1 of 4 separate masks uses mask 3, while a combined mask serves any frame.
const uint8_t* CSprite::GetMaskData(int frame) const
{
    if (masks && maskCount > 0) {
        const int m = separateMasks ? ((frame % maskCount) + maskCount) % maskCount : 0;
        return masks[m].data;
    }
    if (!dataMasks || dataMaskCount <= 0) return nullptr;
    const int m = separateMasks ? ((frame % dataMaskCount) + dataMaskCount) % dataMaskCount : 0;
    // Stored masks lie back to back, each height rows long: at 10 x 8 a mask takes 16 bytes, so
    // mask 2 starts at byte 32.
    return dataMasks + size_t(m) * size_t(height) * size_t((width + 7) >> 3);
}

SpriteRect CSprite::GetFrameBBox(int frame) const
{
    SpriteRect r;
    // Frames are not wrapped here, which is why the arrays below can be indexed directly.
    if (frame < 0 || frame >= frameCount) return r;
    if (type == SPRITE_VECTOR) {
        const auto* data = static_cast<const VectorSpriteData*>(vectorData);
        if (data && size_t(frame) < data->frames.size()) {
            const VectorFrame& f = data->frames[size_t(frame)];
            r = {f.left, f.top, f.right, f.bottom};
        }
        return r;
    }
    if (const TPageEntry* e = pageEntries ? pageEntries[frame] : nullptr) {
        // The right and bottom edges lie one past the trimmed image: a targetX of 4 and a
        // sourceWidth of 10 give a right edge of 14.
        r = {float(e->targetX), float(e->targetY), float(e->targetX + e->sourceWidth), float(e->targetY + e->sourceHeight)};
        return r;
    }
    if (frame < bitmapCount && bitmaps[frame]) {
        const BitmapRect b = bitmaps[frame]->GetOpaqueBounds();
        r = {b.left, b.top, b.right, b.bottom};
    }
    return r;
}

TBitmap* CSprite::GetFrameBitmap(int frame) const
{
    if (type != SPRITE_BITMAP || frame < 0 || frame >= frameCount || frame >= bitmapCount || !bitmaps[frame]) return nullptr;
    return bitmaps[frame]->ToTBitmap();
}

// Collects the new bitmaps in a separate list and swaps them in only when all frames have been
// read, so a failure leaves the existing bitmaps untouched. Page entries and textures are not
// changed.
bool CSprite::RebuildBitmapsFromPages()
{
    if (type != SPRITE_BITMAP || !pageEntries || frameCount < 1) return false;
    std::vector<CBitmap32*> frames;
    auto fail = [&frames] {
        for (CBitmap32* b : frames) delete b;
        return false;
    };
    for (int f = 0; f < frameCount; ++f) {
        const TPageEntry* e = pageEntries[f];
        const TextureEntry* t = e ? GR_Texture_Get(e->texturePage) : nullptr;
        // A borrowed texture is not read, so a single frame on such a page makes the whole rebuild
        // fail.
        D3DTexture* page = t && !t->borrowed ? t->texture : nullptr;
        if (!page) return fail();
        uint8_t* read = GR_D3D_ReadTexturePixels(page, e->sourceX, e->sourceY, e->sourceWidth, e->sourceHeight);
        if (!read) return fail();
        // A page stored at a reduced scale holds the trimmed image smaller than it is drawn.
        const int scale = std::max(1, e->sourceWidth > 0 ? int(float(e->targetWidth) / float(e->sourceWidth)) : 1);
        // The bitmap is made at the stored scale. With a sourceWidth of 64 and a targetWidth of
        // 128 the scale is 2, so a boundingWidth of 200 gives 100 pixels and a targetX of 20
        // places the image at 10.
        const int w = std::max(1, e->boundingWidth / scale), h = std::max(1, e->boundingHeight / scale);
        auto* frameBitmap = new CBitmap32(w, h, 0);
        uint32_t* px = frameBitmap->Pixels();
        // The trimmed image covers only part of the frame, so the border around it has to start
        // transparent.
        std::fill(px, px + size_t(w) * size_t(h), 0u);
        const int ox = e->targetX / scale, oy = e->targetY / scale;
        for (int y = 0; y < e->sourceHeight; ++y)
            for (int x = 0; x < e->sourceWidth; ++x)
                if (ox + x >= 0 && ox + x < w && oy + y >= 0 && oy + y < h)
                    std::memcpy(&px[size_t(oy + y) * size_t(w) + size_t(ox + x)],
                                read + (size_t(y) * size_t(e->sourceWidth) + size_t(x)) * 4, 4);
        MemoryManager::Free(read);
        frames.push_back(frameBitmap);
    }
    // The old images are deleted only now that no step can fail any more.
    for (int i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    delete[] bitmaps;
    bitmaps = new CBitmap32*[frames.size()];
    std::copy(frames.begin(), frames.end(), bitmaps);
    bitmapCount = int32_t(frames.size());
    return true;
}

// A source of another type leaves this sprite unchanged. The source must be a different object,
// because Clear runs before its fields are read. The name and index are not copied.
void CSprite::CopyFrom(const CSprite& source)
{
    if (source.type != SPRITE_BITMAP) return;
    Clear();
    width = source.width;
    height = source.height;
    bboxLeft = source.bboxLeft;
    bboxTop = source.bboxTop;
    bboxRight = source.bboxRight;
    bboxBottom = source.bboxBottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bboxMode = source.bboxMode;
    precise = source.precise;
    xOrigin = source.xOrigin;
    yOrigin = source.yOrigin;
    frameCount = source.frameCount;
    boundingRadius = source.boundingRadius;
    dataMasks = source.dataMasks;
    dataMaskCount = source.dataMaskCount;
    separateMasks = source.separateMasks;
    const bool shared = source.pageEntries && !source.pageEntriesOwned;
    if (shared) {
        // Only the list is new; the entries still belong to the data file. Each sprite needs its
        // own list because FreeOwnedEntries deletes the list whoever owns the entries.
        pageEntries = new TPageEntry*[size_t(frameCount)];
        std::copy(source.pageEntries, source.pageEntries + frameCount, pageEntries);
    }
    if (source.bitmapCount > 0) {
        bitmapCount = source.bitmapCount;
        bitmaps = new CBitmap32*[size_t(bitmapCount)];
        // Bitmaps are copied one by one, since each sprite deletes its own.
        for (int i = 0; i < bitmapCount; ++i) bitmaps[i] = source.bitmaps[i] ? new CBitmap32(*source.bitmaps[i]) : nullptr;
    }
    // Textures come first because the page entries copy their ids. Both need frameCount and the
    // bitmaps set above.
    CreateTextures();
    if (!shared) CreatePageEntries();
    BuildMasksFromBitmaps();
    if (source.nineSlice) Sprite_SetNineSlice(this, CNineSliceData::CopyOf(*source.nineSlice));
}

// ---- SPRT ------------------------------------------------------------------------------------------
// Entry layout: name, width, height, box left, right, bottom, top, transparent, smooth, preload,
// box mode, collision kind, x and y origin, then a frame count or -1 for the versioned layout.
bool CSprite::LoadFromChunk(const DataBlock& block, uint64_t entry)
{
    Clear();
    auto i32 = [&](uint64_t offset) {
        int32_t v = 0;
        block.I32(entry + offset, &v);
        return v;
    };
    // Covers the fifteen 4-byte fields at offsets 0 to 56, so the fixed reads below cannot fail
    // and return the fallback 0.
    if (!block.Contains(entry, 60)) return false;
    width = i32(4);
    height = i32(8);
    bboxLeft = float(i32(12));
    // The stored order is left, right, bottom, top, not the order of the record's fields.
    bboxRight = float(i32(16));
    bboxBottom = float(i32(20));
    bboxTop = float(i32(24));
    transparent = i32(28) != 0;
    smooth = i32(32) != 0;
    preload = i32(36) != 0;
    bboxMode = i32(40);
    const int32_t kind = i32(44);
    precise = kind == 1;
    rotatedRect = kind == 2;
    xOrigin = i32(48);
    yOrigin = i32(52);
    int32_t count = i32(56);
    uint64_t at = entry + 60;
    uint32_t nineSliceAt = 0, sequenceAt = 0;
    const bool current = g_GameHeader.majorVersion >= 2;
    // In this layout the kind of sprite is stored in the entry; otherwise it stays the bitmap type
    // that Clear set.
    if (count == -1) {
        count = 0;
        uint32_t version = 0;
        if (!block.U32(entry + 60, &version) || !block.I32(entry + 64, &type)) return false;
        at = entry + 68;
        if (current) {
            if (!block.F32(entry + 68, &playbackSpeed) || !block.I32(entry + 72, &playbackSpeedType)) return false;
            at = entry + 76;
            // Each optional offset exists only from its version on, and it moves the start of the
            // body. With major version 2 or later the body begins at byte 76 for version 1, 80 for
            // version 2 and 84 for version 3.
            if (version > 1) {
                if (!block.U32(at, &sequenceAt)) return false;
                at += 4;
            }
            if (version > 2) {
                if (!block.U32(at, &nineSliceAt)) return false;
                at += 4;
            }
        }
    }
    frameCount = count;
    if (current && sequenceAt) {
        // The sprite's own sequence; its origin is the sprite's.
        sequence = Sequence_ReadEmbedded(block, uint64_t(sequenceAt) + 4);
        if (sequence) {
            xOrigin = int32_t(sequence->xorigin);
            yOrigin = int32_t(sequence->yorigin);
        }
    }
    if (type == SPRITE_BITMAP) {
        uint32_t frames = uint32_t(count);
        // A zero in the fixed part means that the real frame count opens the body.
        if (current && count == 0) {
            if (!block.U32(at, &frames)) return false;
            at += 4;
        }
        // Limits the count to the 4-byte offsets that fit in the rest of the block before anything
        // is allocated: size 1000 with at = 900 allows 25. The min keeps the unsigned subtraction
        // from wrapping when at lies past the end.
        if (frames > (block.size - std::min(block.size, at)) / 4) return false;
        frameCount = int32_t(frames);
        // Zeroed, so the list holds only null or valid pointers if a later offset is rejected.
        if (frames) pageEntries = new TPageEntry*[frames]();
        for (uint32_t f = 0; f < frames; ++f) {
            uint32_t offset = 0;
            block.U32(at + 4 * uint64_t(f), &offset);
            if (offset && !block.Contains(offset, sizeof(TPageEntry))) return false;
            // The entry is used where it lies in the block. pageEntriesOwned stays 0 from Clear,
            // so it is never deleted through the sprite. An offset of 0 means the frame has no
            // entry.
            pageEntries[f] = offset ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(block.base) + offset) : nullptr;
        }
        at += 4 * uint64_t(frames);
        uint32_t masksStored = 0;
        if (!block.U32(at, &masksStored)) return false;
        at += 4;
        // Negative sizes count as 0, which the next check refuses when masks are stored.
        const uint64_t maskBytes = uint64_t(std::max(height, 0)) * uint64_t((std::max(width, 0) + 7) >> 3);
        if (masksStored && (maskBytes == 0 || !block.Contains(at, maskBytes * masksStored))) return false;
        dataMaskCount = int32_t(masksStored);
        dataMasks = masksStored ? block.base + at : nullptr;
        // One mask per frame means separate masks; with any other count, such as 1 mask for 8
        // frames, GetMaskData uses the first for all of them.
        separateMasks = masksStored == frames;
        ComputeBoundingRadius();
    } else if (type == SPRITE_SKELETON) {
        if (!g_SpriteSkeletonReaders.fromChunk(this, block, at)) return false;
    } else if (type == SPRITE_VECTOR) {
        if (!SpriteVector_LoadFromChunk(this, block, at)) return false;
    }
    if (current && nineSliceAt) {
        int32_t w[10];
        if (!block.Contains(nineSliceAt, 40)) return false;
        // The ten values are four edges, the enabled flag and five tile modes, in that order.
        for (int k = 0; k < 10; ++k) block.I32(nineSliceAt + 4 * uint64_t(k), &w[k]);
        CNineSliceData* ns = new CNineSliceData();
        ns->left = w[0];
        ns->top = w[1];
        ns->right = w[2];
        ns->bottom = w[3];
        ns->enabled = w[4] != 0;
        for (int k = 0; k < 5; ++k) ns->tileMode[k] = w[5 + k];
        ns->geometry.dirty = 1;
        Sprite_SetNineSlice(this, ns);
    }
    return true;
}

// Reads the list before resetting, so a list that does not fit the chunk leaves the present
// sprites in place. A fault in a later entry is found after the reset, and the sprites read up to
// then stay in the table.
bool Sprite_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    DataEntryList list;
    if (!DataBlock_EntryList(block, chunkOffset, chunkLength, &list)) return Data_Complain("the sprite list does not fit the chunk"), false;
    Sprite_Reset();
    // Slots start null, so those after a failing entry read as deleted sprites.
    g_Sprites.assign(list.count, nullptr);
    g_Names.assign(list.count, nullptr);
    const DataChunkFault fault = DataBlock_ForEachNamedEntry(block, list, "the sprite", [&](uint32_t i, uint32_t offset, const char* text) {
        auto* s = new CSprite();
        // Stored before loading so that the table owns the record even when its entry is rejected,
        // and Sprite_Reset can delete it.
        g_Sprites[i] = s;
        if (!s->LoadFromChunk(block, offset)) return false;
        // Has to follow LoadFromChunk, whose Clear would wipe the name and index set here.
        SetSlotName(int32_t(i), text);
        return true;
    });
    if (fault.what) return Data_Complain("%s of sprite %u lies outside the file", fault.what, fault.entry), false;
    return true;
}

// ---- Table -----------------------------------------------------------------------------------------
CSprite* Sprite_GetByIndex(int32_t index)
{
    return index >= 0 && size_t(index) < g_Sprites.size() ? g_Sprites[size_t(index)] : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_GetByIndex(index) != nullptr; }

int32_t Sprite_FindByName(const char* name)
{
    if (!name) return -1;
    auto it = g_NameMap.find(name);
    return it == g_NameMap.end() ? -1 : it->second;
}

// An existing sprite without a name gives the same text as a missing one, so use Sprite_Exists to
// test for existence.
const char* Sprite_GetName(int32_t index)
{
    const CSprite* s = Sprite_GetByIndex(index);
    return s && s->name ? s->name : "<undefined>";
}

// Counts by walking the table, so use Sprite_TableSize as the limit when looping over indices.
int32_t Sprite_Count()
{
    return int32_t(std::count_if(g_Sprites.begin(), g_Sprites.end(), [](CSprite* s) { return s != nullptr; }));
}

int32_t Sprite_TableSize() { return int32_t(g_Sprites.size()); }

int32_t Sprite_AddEmpty()
{
    const int32_t index = int32_t(g_Sprites.size());
    // Both arrays grow before SetSlotName, which indexes them both.
    g_Sprites.push_back(new CSprite());
    g_Names.push_back(nullptr);
    // The prefix takes 11 characters, the largest index 10 and the terminator 1, so 22 of the 32
    // bytes suffice.
    char text[32];
    std::snprintf(text, sizeof text, "__newsprite%d", index);
    SetSlotName(index, text);
    return index;
}

void Sprite_SetName(int32_t index, const char* name)
{
    if (index >= 0 && size_t(index) < g_Names.size()) SetSlotName(index, name);
}

// Stops at the first live sprite from the end: with 7 slots, slot 4 live and slots 5 and 6
// deleted, a size of 4 leaves 5 slots. Sprite_AddEmpty hands out the dropped indices again. Names
// are popped without being freed, which relies on Sprite_Delete having released them.
void Sprite_TrimTable(int32_t size)
{
    while (int32_t(g_Sprites.size()) > std::max(size, 0) && !g_Sprites.back()) {
        g_Sprites.pop_back();
        g_Names.pop_back();
    }
}

// A live sprite is returned unchanged. A deleted slot gets a blank record that stays unnamed until
// Sprite_SetName, because Sprite_Delete cleared the slot's name.
CSprite* Sprite_Revive(int32_t index)
{
    if (index < 0 || size_t(index) >= g_Sprites.size()) return nullptr;
    if (!g_Sprites[size_t(index)]) {
        g_Sprites[size_t(index)] = new CSprite();
        g_Sprites[size_t(index)]->index = index;
        g_Sprites[size_t(index)]->name = g_Names[size_t(index)];
    }
    return g_Sprites[size_t(index)];
}

// Only the lookup by name is lost: the slot keeps its string, so Sprite_GetName still returns it.
void Sprite_RemoveName(const char* name)
{
    if (name) g_NameMap.erase(name);
}

bool Sprite_Delete(int32_t index)
{
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) return false;
    // Runs while the record is still in the table, so the record's borrowed name pointer is
    // cleared along with the freed string.
    SetSlotName(index, nullptr);
    g_Sprites[size_t(index)] = nullptr;     // out of the table before its settings are let go
    delete s;
    return true;
}

void Sprite_Reset()
{
    for (size_t i = 0; i < g_Sprites.size(); ++i) {
        CSprite* s = g_Sprites[i];
        g_Sprites[i] = nullptr;             // the sprites after it may share its nine-slice settings
        delete s;
        // Freed after the sprite, which borrows this string.
        delete[] g_Names[i];
    }
    g_Sprites.clear();
    g_Names.clear();
    g_NameMap.clear();
}

void Sprite_FreeAll() { Sprite_Reset(); }

void Sprite_InitTextures()
{
    for (CSprite* s : g_Sprites)
        if (s) {
            // The order matters, as the entries take the ids made here. Sprites using data-file
            // entries leave both calls without building anything.
            s->CreateTextures();
            s->CreatePageEntries();
        }
}
