// The texture table and the texture-page entries.
//
// A texture id indexes the table; entries are never removed while the game runs, only marked
// free, and the first free entry is reused before the table grows. A `TPageEntry` is one image
// packed on a texture page, used in place inside the loaded data file.
//
// Texture values that scripts hold are texture ids or page-entry addresses. An address is only
// ever taken back when it is a known page entry (one of the data file's, an embedded image's or a
// sprite's own): any other number is no texture, so a script cannot make the runtime read through
// an address of its choosing.
//
// Whether a page is resident, and its loading on demand, are the texture groups' (drawing's
// GR_Texture_Get, Graphics_Texture.h); the table only holds what each entry has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct D3DTexture;

struct TextureEntry {
    D3DTexture* texture;
    int16_t width, height;
    float texelWidth, texelHeight;
    int16_t textureWidth, textureHeight;
    int32_t mipLevels;
    int32_t pageIndex;
    int32_t groupPage;
    int32_t group;
    int32_t loadFailed;
    bool inUse;
    bool borrowed;
    bool internalGroup;
};

#pragma pack(push, 1)
struct TPageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t boundingWidth, boundingHeight;
    int16_t texturePage;
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22);

// ---- Creation (each returns the new id, -1 on failure) -------------------------------------------
int GR_Texture_CreateFromPageData(const void* data, uint32_t size, bool scaled);
int GR_Texture_CreateFromPixels(int width, int height, const void* data, uint32_t size);
int GR_Texture_CreateFromFileData(const void* data, uint32_t size);
int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage);
int GR_Texture_CreateRenderTarget(int width, int height, bool renderTarget, int extraFlags, int kind);
int GR_Texture_CreateFromD3DTexture(D3DTexture* object, int width, int height);

// ---- Texture values ----------------------------------------------------------------------------
void GR_Texture_RegisterPageEntry(const TPageEntry* entry);     // an entry scripts may hold
void GR_Texture_UnregisterPageEntry(const TPageEntry* entry);
// The loaded file's entries, registered at once (kept sorted, looked up by halving); they stay
// until the unload.
// Takes the entries; `entries` is left with the storage of the list it replaces, emptied, so that
// a loader reusing it allocates nothing the next time.
void GR_Texture_RegisterFilePageEntries(std::vector<const TPageEntry*>&& entries);
bool GR_Texture_IsPageEntry(const void* address);
void GR_Texture_ForgetPageEntries();   // the unload: none of the entries lives on
// A script's texture value: -1 none; below the table's count a texture id (*id); a registered page
// entry (*entry, *id its page's texture id); anything else none. False for none.
bool GR_Texture_ResolveValue(intptr_t value, int* id, TPageEntry** entry);

// ---- Lookup ------------------------------------------------------------------------------------
int GR_Texture_Count();
// The table's entries by id, for the lookup below, inline since every draw call of a texture makes
// it; only this module's functions change the table.
extern std::vector<TextureEntry*>& g_TextureTable;
// Null for an id out of the table or not in use.
inline TextureEntry* GR_Texture_GetEntry(int id) {
    if (id < 0 || std::size_t(id) >= g_TextureTable.size() || !g_TextureTable[std::size_t(id)]->inUse) return nullptr;
    return g_TextureTable[std::size_t(id)];
}

// The page's own device texture to draw from, made resident first (at once) where its texture
// group loads it on demand; null when it has none of its own. The device's draws from a texture
// value (vertex_submit) take it so; the texture groups fill the source (Graphics_InstallHooks).
// The default, with none installed, is the texture object the entry holds as it is.
D3DTexture* GR_Texture_ResidentTexture(int id);
void GR_Texture_SetResidentSource(D3DTexture* (*source)(int id));   // null puts the default back

// ---- Release -----------------------------------------------------------------------------------
// The entry's texture object let go (a borrowed one only forgotten), and the entry itself unless
// it is a data-file page. Leaves its texture group's status as it is: drawing's GR_Texture_Free
// also marks the group not present.
void GR_Texture_Release(int id);
void GR_Texture_FreeAll();
void GR_Texture_ClearTable();

// ---- Textured quads ----------------------------------------------------------------------------
// Six default 2D vertices of the vertex batch for the quad TL, TR, BR, BL with the texture
// rectangle (uLeft, vTop)-(uRight, vBottom), at the current depth.
void GR_Texture_WriteQuad(D3DTexture* texture, float xTL, float yTL, float xTR, float yTR, float xBR, float yBR,
                          float xBL, float yBL, float uLeft, float vTop, float uRight, float vBottom, uint32_t colourTL,
                          uint32_t colourTR, uint32_t colourBR, uint32_t colourBL);
