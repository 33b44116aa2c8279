// Sprites added, replaced, duplicated, assigned and deleted at run time.
//
// Image files are read from the save area when the file is there, else from the bundle, and decoded
// by their first bytes (PNG, GIF, JPEG). The image is a strip of frames side by side: frame width =
// image width / frames (integer division, so trailing columns may go unused). A failure leaves the
// table as it was: the slot taken for a new sprite is given back.
#include "Files/Code/Code_Console.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Image/Image_GIF.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Image/Image_JPEG.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/IO/LoadSave.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"
#include "Files/Sprite/Sprite_Listeners.h"
#include "Platform/MemoryManager.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The save area is asked first, so a saved file hides a bundled one of the same path. With neither
// present the result is null and size is left as the caller set it. The buffer passes to the
// caller; LoadFileData is where it is freed.
uint8_t* ReadImageFile(const char* path, uint32_t* size)
{
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, size);
    if (LoadSave_BundleFileExists(path)) return LoadSave_ReadBundleFile(path, size);
    return nullptr;
}

// A ".kks" file (any case) holds vector shape data.
bool IsVectorFile(const char* path)
{
    // The length test comes first because path + n - 4 would point before the string for a path
    // shorter than the extension.
    const size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".kks") == 0;
}

// The index and name are carried across Clear, so the slot keeps its identity while its contents
// are replaced. A damaged blob therefore leaves a cleared sprite that still has both.
bool LoadVectorFile(CSprite* sprite, const uint8_t* data, uint32_t size, int xorig, int yorig)
{
    const int32_t index = sprite->index;
    const char* name = sprite->name;
    sprite->Clear();
    sprite->index = index, sprite->name = name;
    return sprite->LoadVectorData(data, size, xorig, yorig);
}

// Decodes the bytes read from path into the sprite and frees them. A file whose image cannot be
// decoded gets the download's message with its path, after the decoder's own lines of the cause.
bool LoadFileData(CSprite* sprite, const char* path, uint8_t* data, uint32_t size, int frames, bool precise,
                  bool removeBack, bool smooth, int xorig, int yorig)
{
    const bool vector = IsVectorFile(path);
    const bool ok = vector ? LoadVectorFile(sprite, data, size, xorig, yorig)
                           : Sprite_LoadFromImageData(sprite, data, size, frames, precise, removeBack, smooth, xorig, yorig);
    // The buffer ends here on success and on failure, so the loaded sprite must not hold pointers
    // into it and callers must not touch it afterwards.
    MemoryManager::Free(data);
    // Vector files are left out because LoadVectorData prints its own message naming the damaged
    // record.
    if (!ok && !vector) g_ErrorConsole.Output("Failed to decode data in Sprite_Add %s\n", path);
    return ok;
}

// The skeleton reader gets the path before the file is read here; when it accepts, the frame
// count, flags and origin passed in are not used. Otherwise a file that cannot be read gives false
// without a message from this function.
bool LoadFromFile(CSprite* sprite, const char* path, int frames, bool precise, bool removeBack, bool smooth, int xorig,
                  int yorig)
{
    if (g_SpriteSkeletonReaders.fromFile(sprite, path)) return true;
    uint32_t size = 0;
    uint8_t* data = ReadImageFile(path, &size);
    return data && LoadFileData(sprite, path, data, size, frames, precise, removeBack, smooth, xorig, yorig);
}

// Textures, page entries, box, radius and masks of a sprite whose `bitmaps` were just set.
void FinishFrames(CSprite* sprite, bool precise, int xorig, int yorig)
{
    // The caller must have set width, height, frameCount, bitmapCount and bitmaps. The origin and
    // the precise flag are stored before the calls below, which build the derived data from the
    // sprite's fields.
    sprite->bboxMode = 0;
    sprite->preload = 1;
    sprite->precise = precise;
    sprite->xOrigin = xorig;
    sprite->yOrigin = yorig;
    sprite->CreateTextures();
    sprite->CreatePageEntries();
    sprite->ComputeBoundingBox();
    sprite->ComputeBoundingRadius();
    sprite->BuildMasksFromBitmaps();
}

bool IsUrl(const char* path) { return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0; }

void StartDownload(const char* url, int32_t index, int frames, bool precise, bool removeBack, bool smooth, int xorig, int yorig)
{
    // The record carries the slot's index rather than a sprite pointer, so a sprite deleted while
    // the download runs is found missing in Sprite_AddAsyncDone. It lives on the heap until
    // Sprite_AddAsyncFree deletes it, and the three switches travel packed in its flags.
    auto* record = new SpriteRequest{index, frames, xorig, yorig,
                                     (precise ? SPRITE_REQUEST_PRECISE : 0) | (removeBack ? SPRITE_REQUEST_REMOVEBACK : 0) |
                                         (smooth ? SPRITE_REQUEST_SMOOTH : 0)};
    Http_UsedByScripts = 1;     // the transport reports its errors from now on
    LoadSave_HttpGet(url, Sprite_AddAsyncDone, Sprite_AddAsyncFree, record);
}

// Meant for the index Sprite_AddEmpty has just returned: the sprite is deleted first, then the
// table is trimmed at that index.
void GiveBackLastSlot(int32_t index)
{
    Sprite_Delete(index);
    Sprite_TrimTable(index);
}

}  // namespace

bool Sprite_LoadFromImageData(CSprite* sprite, const uint8_t* data, uint32_t size, int frames, bool precise, bool removeBack,
                  bool smooth, int xorig, int yorig)
{
    // The signature tests below read the first four bytes, so shorter data is refused before they
    // run.
    if (size < 4) return false;
    int w = 0, h = 0;
    if (data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        void* px = ReadPNG_FromMemory(data, size, &w, &h, false);
        const bool ok = px && Sprite_LoadFromPixels(sprite, static_cast<const uint32_t*>(px), w, h, frames, precise,
                                                    removeBack, smooth, xorig, yorig);
        // The pixels belong to the PNG reader, so they are released through it, and not before
        // Sprite_LoadFromPixels has read them. The GIF and JPEG buffers further down go back to
        // the memory manager instead.
        ReadPNG_Free();
        return ok;
    }
    void* px = nullptr;
    // Four letters are enough to accept both GIF87a and GIF89a. Data with no known signature
    // leaves px null, and the sprite is then returned untouched with false.
    if (std::memcmp(data, "GIF8", 4) == 0) px = ReadGIF(data, size, &w, &h);
    else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) px = ReadJPEG(data, size, &w, &h);
    const bool ok = px && Sprite_LoadFromPixels(sprite, static_cast<const uint32_t*>(px), w, h, frames, precise,
                                                removeBack, smooth, xorig, yorig);
    MemoryManager::Free(px);
    return ok;
}

// Turns one strip of pixels into separate frame bitmaps and finishes the sprite from them. Clear
// runs before the pixels are checked, so after a failure the former frames are gone; the index and
// name stay and frameCount is 0. The pixels remain the caller's.
bool Sprite_LoadFromPixels(CSprite* sprite, const uint32_t* pixels, int width, int height, int frames, bool precise,
                           bool removeBack, bool smooth, int xorig, int yorig)
{
    const int32_t index = sprite->index;
    const char* name = sprite->name;
    sprite->Clear();
    sprite->index = index;
    sprite->name = name;
    sprite->transparent = removeBack;
    sprite->smooth = smooth;
    // A frame count of zero or less is taken as one, which also keeps the division for the frame
    // width valid.
    sprite->frameCount = frames < 1 ? 1 : frames;
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromPixels(pixels, width, height));
    std::unique_ptr<IBitmap> strip(loader ? loader->GetFrame(0) : nullptr);
    if (!strip) {
        g_ErrorConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        sprite->frameCount = 0;
        return false;
    }
    // The last argument keeps the source alpha exactly when the background is not to be removed.
    std::unique_ptr<CBitmap32> whole(CBitmap32::FromBitmap(strip.get(), removeBack, smooth, !removeBack));
    // A strip 130 wide with 4 frames gives 32 per frame and leaves 2 columns unused. More frames
    // than columns, such as 4 frames in 3 columns, gives 0 and is refused below.
    const int frameWidth = width / sprite->frameCount;
    if (!whole || !whole->IsValid() || frameWidth < 1) {
        sprite->frameCount = 0;
        return false;
    }
    sprite->width = frameWidth;
    sprite->height = height;
    sprite->bitmapCount = sprite->frameCount;
    // Frame i is cut at x = i * frameWidth, so frames 32 wide start at 0, 32, 64 and so on. The
    // cut bitmaps must stand on their own, since the whole strip is destroyed on return.
    sprite->bitmaps = new CBitmap32*[size_t(sprite->frameCount)];
    for (int i = 0; i < sprite->frameCount; ++i)
        sprite->bitmaps[i] = CBitmap32::FromRect(*whole, i * frameWidth, 0, frameWidth, height);
    FinishFrames(sprite, precise, xorig, yorig);
    return true;
}

// Makes a one-frame sprite of the bitmap's full size. The bitmap stays the caller's, as a new
// CBitmap32 is made from it. On failure the sprite has already been cleared and keeps its index,
// its name and the two flags just set.
bool CSprite::CreateFromBitmap(IBitmap* bitmap, bool precise, bool removeBack, bool smooth, int xorig, int yorig,
                               bool keepAlpha)
{
    const int32_t keptIndex = index;
    const char* keptName = name;
    Clear();
    index = keptIndex;
    name = keptName;
    transparent = removeBack;
    this->smooth = smooth;
    CBitmap32* frame = bitmap ? CBitmap32::FromBitmap(bitmap, removeBack, smooth, keepAlpha) : nullptr;
    if (!frame || !frame->IsValid()) {
        delete frame;
        return false;
    }
    width = frame->GetWidth();
    height = frame->GetHeight();
    frameCount = bitmapCount = 1;
    bitmaps = new CBitmap32*[1]{frame};
    FinishFrames(this, precise, xorig, yorig);
    return true;
}

// Appends one frame. The first frame fixes the sprite's size and later ones are resized to it: a
// 64 x 64 bitmap added to a 32 x 32 sprite becomes 32 x 32. A bitmap that cannot be converted
// leaves the sprite unchanged.
bool CSprite::AddBitmapFrame(IBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha)
{
    CBitmap32* frame = bitmap ? CBitmap32::FromBitmap(bitmap, removeBack, smooth, keepAlpha) : nullptr;
    if (!frame || !frame->IsValid()) {
        delete frame;
        return false;
    }
    if (bitmapCount == 0) {
        width = frame->GetWidth();
        height = frame->GetHeight();
    } else if (frame->GetWidth() != width || frame->GetHeight() != height) {
        frame->Resize(width, height);
    }
    auto** grown = new CBitmap32*[size_t(bitmapCount) + 1];
    // The frame pointers move to the longer array, so deleting the old array must not delete the
    // frames themselves.
    std::copy(bitmaps, bitmaps + bitmapCount, grown);
    grown[bitmapCount] = frame;
    delete[] bitmaps;
    bitmaps = grown;
    frameCount = ++bitmapCount;
    CreateTextures();
    CreatePageEntries();
    ComputeBoundingBox();
    BuildMasksFromBitmaps();
    return true;
}

// The slot is taken before loading. For a URL its index is returned at once and the sprite stays
// empty until the download is done; a failed download does not give the slot back. A file that
// fails to load does, and returns -1.
int32_t Sprite_Add(const char* path, int frames, bool precise, bool removeBack, bool smooth, int xorig, int yorig)
{
    if (!path) return -1;
    const int32_t index = Sprite_AddEmpty();
    if (IsUrl(path)) {
        StartDownload(path, index, frames, precise, removeBack, smooth, xorig, yorig);
        return index;
    }
    if (!LoadFromFile(Sprite_GetByIndex(index), path, frames, precise, removeBack, smooth, xorig, yorig)) {
        GiveBackLastSlot(index);
        return -1;
    }
    return index;
}

// A URL starts a download and returns false, since nothing has been replaced yet; the image
// arrives through Sprite_AddAsyncDone. True therefore means that a file was loaded during the
// call.
bool Sprite_Replace(int32_t index, const char* path, int frames, bool precise, bool removeBack, bool smooth, int xorig,
                    int yorig)
{
    if (index < 0 || index >= Sprite_TableSize() || !path) return false;
    if (IsUrl(path)) {
        // The slot needs a live sprite before the download ends, because the completion skips an
        // index without one.
        if (!Sprite_GetByIndex(index)) Sprite_Revive(index);
        StartDownload(path, index, frames, precise, removeBack, smooth, xorig, yorig);
        return false;
    }
    if (CSprite* live = Sprite_GetByIndex(index); live && g_SpriteSkeletonReaders.fromFile(live, path)) return true;
    uint32_t size = 0;
    uint8_t* data = ReadImageFile(path, &size);
    // The read comes before the revival, so a missing file leaves a deleted slot deleted.
    if (!data) return false;
    CSprite* s = Sprite_GetByIndex(index);
    if (!s) s = Sprite_Revive(index);
    return LoadFileData(s, path, data, size, frames, precise, removeBack, smooth, xorig, yorig);
}

int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_GetByIndex(index);
    if (!source) return -1;
    const int32_t copy = Sprite_AddEmpty();
    CSprite* s = Sprite_GetByIndex(copy);
    const char* name = s->name;
    s->CopyFrom(*source);
    // A copy of a sprite drawn from the game's pages reads them back, so that it can be edited;
    // its frames keep the size they are drawn at when a page holds them at a reduced scale.
    if (s->bitmapCount == 0 && s->RebuildBitmapsFromPages()) {
        // The entries are copied by value because the ones in the sprite are replaced below, while
        // their drawn sizes are still needed.
        std::vector<TPageEntry> kept;
        for (int f = 0; f < s->frameCount; ++f) kept.push_back(*s->pageEntries[f]);
        // Here the array of pointers is freed but not the entries it points to, which the sprite
        // does not own. The pointer is cleared so that the freed array is not used again.
        if (!s->pageEntriesOwned) {
            delete[] s->pageEntries;
            s->pageEntries = nullptr;
        }
        s->CreateTextures();
        s->CreatePageEntries();
        for (int f = 0; f < s->frameCount && s->pageEntries; ++f) {
            const TPageEntry& k = kept[size_t(f)];
            // The factor is a whole number taken from the widths and used for both axes: an entry
            // 32 wide drawn at 64 gives 2, and one drawn at 48 gives 1. A source width of 0 gives
            // 1.
            const int scale = k.sourceWidth > 0 ? int(float(k.targetWidth) / float(k.sourceWidth)) : 1;
            TPageEntry* e = s->pageEntries[f];
            e->targetWidth = int16_t(e->targetWidth * scale);
            e->targetHeight = int16_t(e->targetHeight * scale);
            e->boundingWidth = e->targetWidth;
            e->boundingHeight = e->targetHeight;
        }
    }
    // CopyFrom took these over from the source; the copy needs its own index and the name its slot
    // was given.
    s->index = copy;
    s->name = name;
    return copy;
}

// The source must exist, while an empty destination slot inside the table is revived. The
// destination keeps its own index and name.
bool Sprite_Assign(int32_t destination, int32_t source)
{
    const CSprite* from = Sprite_GetByIndex(source);
    if (!from || destination < 0 || destination >= Sprite_TableSize()) return false;
    CSprite* to = Sprite_GetByIndex(destination);
    if (!to) to = Sprite_Revive(destination);
    // Assigning a sprite to itself ends here, before CopyFrom would have the same object as source
    // and target.
    if (to == from) return true;
    const char* name = to->name;
    to->CopyFrom(*from);
    to->index = destination;
    to->name = name;
    return true;
}

// Takes an empty slot and returns the heap record that Sprite_AddAsyncDone expects for it. The
// caller must see that the record reaches Sprite_AddAsyncFree. The record stores frames ahead of
// the origin, unlike the parameter order.
SpriteRequest* Sprite_AddEmptyWithRequest(int32_t* index, int xorig, int yorig, int frames, int flags)
{
    auto* record = new SpriteRequest{Sprite_AddEmpty(), frames, xorig, yorig, flags};
    if (index) *index = record->index;
    return record;
}

// Builds the result map on each outcome, then loads the image if the answer was 200, the data is
// complete and the sprite still exists. A complete 404 page reports status 0 with http_status 404
// and leaves the sprite alone.
int Sprite_AddAsyncDone(HTTP_REQ_CONTEXT* request, void* record, int* asyncMap)
{
    const auto* r = static_cast<const SpriteRequest*>(record);
    const bool hasData = request->m_pData && HttpRequest_Complete(request);
    *asyncMap = DsMap_CreateWithPairs(4, "filename", 0.0, request->m_pUrl, "id", double(r->index), nullptr, "http_status",
                                      double(request->m_status), nullptr, "status", hasData ? 0.0 : -1.0, nullptr);
    CSprite* sprite = Sprite_GetByIndex(r->index);
    if (request->m_status != 200 || !hasData || !sprite) return kSpriteAsyncSubtype;
    const bool removeBack = (r->flags & SPRITE_REQUEST_REMOVEBACK) != 0;
    if (!Sprite_LoadFromImageData(sprite, request->m_pData, uint32_t(request->m_bytesReceived), r->frames, (r->flags & SPRITE_REQUEST_PRECISE) != 0,
                      removeBack, (r->flags & SPRITE_REQUEST_SMOOTH) != 0, r->xorig, r->yorig))
        g_ErrorConsole.Output("Failed to decode data in Sprite_Add %s\n", request->m_pUrl ? request->m_pUrl : "");
    // Runs after a failed decode too, because the load may already have cleared the sprite.
    Sprite_RefreshInstanceBBoxes(r->index);
    return kSpriteAsyncSubtype;
}

void Sprite_AddAsyncFree(HTTP_REQ_CONTEXT* request)
{
    delete static_cast<SpriteRequest*>(request->m_pUserData);
    // Clearing the pointer makes a repeated call harmless, as deleting null does nothing.
    request->m_pUserData = nullptr;
}

// The functions are handed over as untyped pointers, so the compiler will not notice if a
// parameter list changes here and the code calling an entry does not follow.
void Sprite_InstallExtensionEntries()
{
    Extension_ProvideEntry(36, reinterpret_cast<void*>(Sprite_AddAsyncDone));
    Extension_ProvideEntry(37, reinterpret_cast<void*>(Sprite_AddAsyncFree));
    Extension_ProvideEntry(38, reinterpret_cast<void*>(Sprite_AddEmptyWithRequest));
}

namespace {
int FirstFrameTexture(int index)
{
    const CSprite* s = Sprite_GetByIndex(index);
    return s ? s->GetTextureId(0) : -1;
}
} // namespace

void Sprite_InstallDrawingHooks() { TextureLoadManager_SetSpriteTextureSource(FirstFrameTexture); }

// Draws a circle on a temporary 64 x 64 surface and makes it the sprite's single precise frame.
// The target is reset before the surface is freed. Surface failures return -1; an index without a
// sprite is returned unchanged with nothing made.
int32_t Sprite_MakePlaceholder(int32_t index)
{
    const int surface = Surface_Create(64, 64, -1);
    if (surface < 0) return -1;
    if (!Surface_SetTarget(0, surface)) {
        Surface_Free(surface, false);
        return -1;
    }
    GR_Draw_Circle(32, 32, 32, false);
    std::unique_ptr<IBitmap> bitmap(Surface_GetBitmap(surface, 0, 0, 64, 64));
    if (CSprite* s = bitmap ? Sprite_GetByIndex(index) : nullptr) s->CreateFromBitmap(bitmap.get(), true, false, false, 0, 0, true);
    Surface_ResetTarget();
    Surface_Free(surface, false);
    return index;
}

namespace {
void NoInstances(int32_t) {}
void (*g_replacedListener)(int32_t) = NoInstances;
} // namespace

// Null puts the empty listener back, so Sprite_RefreshInstanceBBoxes can call through the pointer
// without a test.
void Sprite_SetReplacedListener(void (*listener)(int32_t index)) { g_replacedListener = listener ? listener : NoInstances; }

void Sprite_RefreshInstanceBBoxes(int32_t index) { g_replacedListener(index); }
