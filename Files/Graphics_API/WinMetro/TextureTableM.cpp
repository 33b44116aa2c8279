// The texture table and the texture-page entries (design note in the header).
#include "Files/Graphics_API/WinMetro/TextureTableM.h"

#include "Files/Graphics_API/WinMetro/TextureQuadM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Platform/CRobinHoodMap.h"

#include <algorithm>
#include <vector>

// Lives for the whole process (entries are never removed while the game runs), so it is never
// destroyed under code that still draws during static destruction.
std::vector<TextureEntry*>& g_TextureTable = *new std::vector<TextureEntry*>;

namespace {

// Page entries scripts may hold, by address. Keyed as integers: the entries of a file lie a few
// bytes apart, and the integer key's multiplicative hash spreads them where a pointer key's
// (its address over 256) would put runs of them on one home slot.
CRobinHoodMap<uintptr_t, uint8_t>& g_PageEntries = *new CRobinHoodMap<uintptr_t, uint8_t>;
// The data file's entries, in address order: tens of thousands of them are listed in one pass of
// the load, far cheaper than as many inserts into the map above.
std::vector<const TPageEntry*>& g_FilePageEntries = *new std::vector<const TPageEntry*>;

int NewEntry() {
    for (size_t i = 0; i < g_TextureTable.size(); ++i)
        if (!g_TextureTable[i]->inUse) {
            *g_TextureTable[i] = TextureEntry{};
            g_TextureTable[i]->pageIndex = -1;
            g_TextureTable[i]->group = -1;
            return int(i);
        }
    auto* e = new TextureEntry{};
    e->pageIndex = -1;
    e->group = -1;
    g_TextureTable.push_back(e);
    return int(g_TextureTable.size() - 1);
}

// Fills sizes and texel sizes from the device texture and takes the entry into use.
int Adopt(D3DTexture* t, int width, int height) {
    if (!t) return -1;
    const int id = NewEntry();
    TextureEntry* e = g_TextureTable[size_t(id)];
    e->texture = t;
    e->width = int16_t(width);
    e->height = int16_t(height);
    e->textureWidth = int16_t(t->width);
    e->textureHeight = int16_t(t->height);
    e->texelWidth = t->width > 0 ? 1.0f / float(t->width) : 1.0f;
    e->texelHeight = t->height > 0 ? 1.0f / float(t->height) : 1.0f;
    e->inUse = true;
    e->borrowed = false;
    t->tableId = id;
    return id;
}

// The entry's own texture object as it is: the source without texture groups.
D3DTexture* HeldTexture(int id) {
    const TextureEntry* e = GR_Texture_GetEntry(id);
    return e && !e->borrowed ? e->texture : nullptr;
}
D3DTexture* (*g_ResidentSource)(int) = HeldTexture;

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------
int GR_Texture_CreateFromPageData(const void* data, uint32_t size, bool scaled) {
    if (!data) {
        const int id = NewEntry();
        TextureEntry* e = g_TextureTable[size_t(id)];
        e->width = e->height = 1;
        e->textureWidth = e->textureHeight = 1;
        e->texelWidth = e->texelHeight = 1.0f;
        e->inUse = true;
        return id;
    }
    D3DTextureInfo info;
    D3DTexture* t = GR_D3D_CreateTextureFromFileData(data, size, &info, scaled, true);
    return t ? Adopt(t, info.width, info.height) : -1;
}

int GR_Texture_CreateFromPixels(int width, int height, const void* data, uint32_t size) {
    if (uint64_t(size) == uint64_t(width) * uint64_t(height) * 4 && width > 0 && height > 0) {
        D3DTextureInfo info;
        return Adopt(D3DTexture_CreateFromPixels(data, width, height, &info), width, height);
    }
    D3DTextureInfo info;
    D3DTexture* t = GR_D3D_CreateTextureFromFileData(data, size, &info, false);
    return t ? Adopt(t, width, height) : -1;
}

int GR_Texture_CreateFromFileData(const void* data, uint32_t size) {
    D3DTextureInfo info;
    D3DTexture* t = GR_D3D_CreateTextureFromFileData(data, size, &info, false);
    return t ? Adopt(t, info.width, info.height) : -1;
}

int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage) {
    if (width <= 0 || height <= 0 || !coverage) return -1;
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0x00FFFFFFu | uint32_t(coverage[i]) << 24;
    D3DTextureInfo info;
    D3DTexture* t = D3DTexture_CreateFromPixels(px.data(), width, height, &info);
    const int id = Adopt(t, width, height);
    GR_D3D_PrefetchTexture(t);
    if (!t->resources) {
        GR_Texture_Release(id);
        return -1;
    }
    return id;
}

int GR_Texture_CreateRenderTarget(int width, int height, bool renderTarget, int extraFlags, int kind) {
    const uint32_t flags = (renderTarget ? (TEXF_RENDER_TARGET | TEXF_WANT_DEPTH) : 0u) | (uint32_t(extraFlags & 0xC) << 3);
    (void)kind;
    D3DTexture* t = D3DTexture_Create(width, height, 0, flags, TEX_FORMAT_RGBA8);
    return Adopt(t, t->width, t->height);
}

int GR_Texture_CreateFromD3DTexture(D3DTexture* object, int width, int height) { return Adopt(object, width, height); }

// ---- Texture values ----------------------------------------------------------------------------
void GR_Texture_RegisterPageEntry(const TPageEntry* entry) { if (entry) g_PageEntries.Insert(reinterpret_cast<uintptr_t>(entry), 1); }
void GR_Texture_UnregisterPageEntry(const TPageEntry* entry) { g_PageEntries.Remove(reinterpret_cast<uintptr_t>(entry)); }
void GR_Texture_RegisterFilePageEntries(std::vector<const TPageEntry*>&& entries)
{
    entries.insert(entries.end(), g_FilePageEntries.begin(), g_FilePageEntries.end());
    // A file lists its entries in address order, each once: one pass finds that out.
    if (std::adjacent_find(entries.begin(), entries.end(), std::greater_equal<>()) != entries.end()) {
        std::sort(entries.begin(), entries.end(), std::less<>());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    }
    g_FilePageEntries.swap(entries);
    entries.clear();
}
void GR_Texture_ForgetPageEntries()
{
    g_PageEntries.Clear();
    g_FilePageEntries.clear();
}
bool GR_Texture_IsPageEntry(const void* address)
{
    if (!address) return false;
    const auto* entry = static_cast<const TPageEntry*>(address);
    if (std::binary_search(g_FilePageEntries.begin(), g_FilePageEntries.end(), entry, std::less<>())) return true;
    return g_PageEntries.FindElement(reinterpret_cast<uintptr_t>(address)) != nullptr;
}

bool GR_Texture_ResolveValue(intptr_t value, int* id, TPageEntry** entry)
{
    *id = -1;
    *entry = nullptr;
    if (value == -1) return false;
    if (value >= 0 && value < intptr_t(g_TextureTable.size())) {
        *id = int(value);
        return true;
    }
    const void* address = reinterpret_cast<const void*>(value);
    if (!GR_Texture_IsPageEntry(address)) return false;
    *entry = static_cast<TPageEntry*>(const_cast<void*>(address));
    *id = (*entry)->texturePage;
    return true;
}

// ---- Lookup ------------------------------------------------------------------------------------
int GR_Texture_Count() { return int(g_TextureTable.size()); }

D3DTexture* GR_Texture_ResidentTexture(int id) { return g_ResidentSource(id); }
void GR_Texture_SetResidentSource(D3DTexture* (*source)(int id)) { g_ResidentSource = source ? source : HeldTexture; }

// ---- Release -----------------------------------------------------------------------------------
void GR_Texture_Release(int id) {
    TextureEntry* e = GR_Texture_GetEntry(id);
    if (!e) return;
    if (e->texture && !e->borrowed) GR_D3D_FreeTexture(e->texture);
    e->texture = nullptr;
    e->borrowed = false;
    if (e->pageIndex == -1) e->inUse = false;
}

void GR_Texture_FreeAll() {
    for (TextureEntry* e : g_TextureTable) {
        if (e->inUse && e->texture && !e->borrowed) GR_D3D_FreeTexture(e->texture);
        delete e;
    }
    g_TextureTable.clear();
}

void GR_Texture_ClearTable() {
    for (TextureEntry* e : g_TextureTable) delete e;
    g_TextureTable.clear();
}

// ---- Quads -------------------------------------------------------------------------------------
void GR_Texture_WriteQuad(D3DTexture* texture, float xTL, float yTL, float xTR, float yTR, float xBR, float yBR,
                          float xBL, float yBL, float uLeft, float vTop, float uRight, float vBottom, uint32_t cTL,
                          uint32_t cTR, uint32_t cBR, uint32_t cBL) {
    const float xs[4] = {xTL, xTR, xBR, xBL}, ys[4] = {yTL, yTR, yBR, yBL};
    const uint32_t c[4] = {cTL, cTR, cBR, cBL};
    texture_quad::EmitQuad(texture, xs, ys, uLeft, vTop, uRight, vBottom, c);
}
