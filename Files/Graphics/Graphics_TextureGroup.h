// Texture groups, embedded images and the texture load manager.
//
// The TGIN chunk declares texture groups: each lists TXTR pages (turned into texture ids once the
// pages have entries), sprites, fonts and tilesets, and says whether its pages live inside the data
// file (load type 0) or in external page files beside it (load type 1), read on demand. The EMBI
// chunk names a few page entries; the first whose name contains "fallbacktexture" stands in while a
// page loads.
//
// The load manager queues requests for single pages and whole groups. Asynchronous requests are
// advanced one state per frame by TextureLoadManager::Update; synchronous ones run to the end at
// once. Texture request states: 0 start -> 1 read the page file (a page from the save area, or any
// page of a synchronous request, at once; otherwise on a job worker: 2 waiting for the read) ->
// with upload, 3 hand PNG and QOI-like pages to a decode job (4 waiting for the pixels) -> 6 make
// the texture object and build its device resources from the pixels; other pages (and those of
// requests without upload) 5 make the texture object -> 7 (upload) -> 8 done -> 10 finished;
// 11..14 failed (12 unread, 13 undecodable) -> 10; 9 cancelled -> 10. Worker completions find
// their request by serial under the lock; texture objects are made on the main thread only.
// Group requests:
// 0 queue a request per page -> 1 wait for all pages (or a failure) -> 2/3 succeeded, 5/6 failed ->
// 4 finished. The lists are guarded by the recursive lock "TextureLoadMutex".
//
// Group status flags: `allPresent` every page has its own texture object, `allOnGPU` every page
// also has device resources, `anyFailed` some page failed to load. Status codes: -1 unknown group
// or no manager, 0 unloaded, 1 loading, 2 loaded, 3 fetched.
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <vector>

struct TPageEntry;

struct TextureGroup {
    const char* name = "";
    const char* directory = "";
    const char* extension = "";
    int32_t loadType = 0;                       // 0 inside the data file, 1 external page files
    bool allPresent = true, allOnGPU = false, anyFailed = false;
    std::vector<int32_t> textures;              // texture ids (TXTR page indices until resolved)
    std::vector<int32_t> sprites, fonts, tilesets;
};

bool TextureGroup_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);     // TGIN
bool EmbeddedImages_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);   // EMBI
void TextureGroup_ResolveTextureIds();          // page indices -> texture ids (after TXTR)
void TextureGroup_MarkTextures();               // group index and internal flag of each entry
void TextureGroup_Reset();                      // forgets every group and embedded image

int TextureGroup_Count();
TextureGroup* TextureGroup_Get(int index);
TextureGroup* TextureGroup_FindByName(const char* name, int* index);
TextureGroup* TextureGroup_FindByTexture(int textureId, int* index);
void TextureGroup_UpdateStatus(int group);
int TextureGroup_GetStatus(int group);

// Texture debug messages: 0 none, 1 uploads and releases of textures of a group, 2 also those of
// textures outside any group (set by texture_debug_messages; a device texture without a table id
// is never reported). Lines go to the debug console.
extern int g_TextureDebugLevel;
struct D3DTexture;
void Texture_LogUnpacked(const D3DTexture* texture);
void Texture_LogFlushed(const D3DTexture* texture);

// The "Texture Group Info" panel of the debug overlay: each group outside "__KK__" with its status.
void TextureGroup_DrawInfo();

TPageEntry* EmbeddedImage_Find(const char* name, bool bySubstring);
TPageEntry* EmbeddedImage_FindFallback();       // picked after loading; null without one

enum TextureRequestKind { TEXTURE_REQUEST_PAGE, TEXTURE_REQUEST_GROUP };

class TextureLoadManager {
public:
    bool implicitLoading = true;                // pages load when first drawn
    bool asyncLoading = true;                   // requests advance one step per frame
    int32_t fallbackSprite = -1;                // sprite whose first frame stands in, -1 the image
    bool debug = false;                         // the texture-group panel of the debug overlay is asked for

    // Page requests (the texture table's on-demand loading). True when one was queued or ran.
    bool RequestTexture(int textureId, bool upload, bool synchronous);
    bool HasTextureRequest(int textureId, bool uploadKind) const;
    bool RequestGroup(int group, bool upload, bool synchronous);
    bool HasGroupRequest(int group, bool uploadKind) const;

    bool LoadGroup(int group, bool upload, bool async);
    bool UnloadGroup(int group);
    void Update();                              // once per frame, start of the draw step
    void CancelTextureRequests(int textureId, bool alsoGroups);
    void CancelGroupRequests(int group, bool alsoPages);
    int PendingTextureRequests() const;
    int RequestState(int textureId) const;      // state of the texture's first request, -1 none
    int PendingGroupRequests() const;
};

TextureLoadManager* TextureLoadManager_Get();   // null until created
// The texture id the fallback sprite lends a page that cannot be had (its first frame's), -1 with
// no manager, no fallback sprite or no such sprite. The sprites are above drawing: they give the
// texture id of a sprite's first frame through the source, filled at start-up
// (Sprite_InstallDrawingHooks); null puts the default back, which knows no sprite.
int TextureLoadManager_FallbackSpriteTexture();
void TextureLoadManager_SetSpriteTextureSource(int (*firstFrameTexture)(int sprite));
TextureLoadManager* TextureLoadManager_Create(); // at start-up, before the data file is read
void TextureLoadManager_Destroy();
