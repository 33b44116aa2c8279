// Skeleton sprites: loading the atlas and skeleton data, binding atlas pages to textures, the
// page queries and the name lists of a skeleton.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/LoadSave.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>

namespace {

// Pages of an atlas read from the data file, handed out to the page hook in order.
struct PendingPages {
    // A count above zero makes PageCreated take sizes and entries from here; zero makes it load
    // page images from files. The cursor is the index of the next page to hand out.
    int count = 0, cursor = 0;
    std::vector<int32_t> width, height;
    std::vector<TPageEntry*> entries;
} g_Pending;
// Raised only around the calls in which this code may delete an atlas. PageDisposed does nothing
// while it is false.
bool g_DisposingSpriteAtlas = false;

// Save area first, then the bundle.
uint8_t* ReadEither(const std::string& path, uint32_t* size)
{
    // A file in the save area hides the bundle file of the same path. The callers release the
    // buffer with MemoryManager::Free, and size stays unwritten when neither place has the file.
    if (LoadSave_SaveFileExists(path.c_str())) return LoadSave_ReadSaveFile(path.c_str(), size);
    if (LoadSave_BundleFileExists(path.c_str())) return LoadSave_ReadBundleFile(path.c_str(), size);
    return nullptr;
}

// Runs once the page has its name and gives it a size and a SkelPageRecord. A page whose image
// cannot be read or decoded gets no record, so SkelPage_Texture returns -1 for it.
void PageCreated(SkelAtlasPage* page, const char* directory)
{
    if (g_Pending.count > 0) {
        const int i = g_Pending.cursor;
        auto* record = new SkelPageRecord();
        record->pageEntry = size_t(i) < g_Pending.entries.size() ? g_Pending.entries[size_t(i)] : nullptr;
        page->rendererObject = record;
        page->width = g_Pending.width[size_t(i)], page->height = g_Pending.height[size_t(i)];
        // The cursor stops on the last entry, which keeps the index in range. With a count of 2,
        // three atlas pages take entries 0, 1 and 1.
        if (g_Pending.cursor < g_Pending.count - 1) ++g_Pending.cursor;
        return;
    }
    uint32_t size = 0;
    uint8_t* file = ReadEither(std::string(directory ? directory : "") + page->name, &size);
    if (!file) return;
    int w = 0, h = 0;
    void* pixels = ReadPNG_FromMemory(file, size, &w, &h, false);
    if (pixels) {
        auto* record = new SkelPageRecord();
        // The size is in bytes at four per pixel, so a 64 by 32 page passes 8192.
        record->textureId = GR_Texture_CreateFromPixels(w, h, pixels, uint32_t(w) * uint32_t(h) * 4);
        page->rendererObject = record;
        page->width = w, page->height = h;
    }
    // Comes after the texture is created from the pixels, and also runs when decoding gave none.
    ReadPNG_Free();
    MemoryManager::Free(file);
}

void PageDisposed(SkelAtlasPage* page)
{
    if (!g_DisposingSpriteAtlas) return;
    auto* record = static_cast<SkelPageRecord*>(page->rendererObject);
    if (!record) return;
    // Only a texture the record owns is freed: -1 stands for no texture, and a borrowed one is
    // left alone. A page entry is never freed here.
    if (record->textureId != -1 && !record->borrowed) GR_Texture_Free(record->textureId);
    delete record;
    page->rendererObject = nullptr;
}

void AddName(CDS_List* list, const std::string& name)
{
    RValue v;
    RValue_InitString(&v, name.c_str());
    list->Add(&v);
    RValue_Free(&v);
}

}  // namespace

// A page entry takes precedence over the record's own texture. Its texturePage is read on each
// call, so a later change to the entry is picked up.
int32_t SkelPage_Texture(const SkelAtlasPage* page)
{
    const auto* record = page ? static_cast<const SkelPageRecord*>(page->rendererObject) : nullptr;
    if (!record) return -1;
    return record->pageEntry ? record->pageEntry->texturePage : record->textureId;
}

// The hooks must be set before the atlas is read, and the atlas must exist before the JSON reader,
// which is built on it. If the JSON fails, data is null while atlas and reader stay for the
// destructor to delete.
void CSkeletonSprite::Parse(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength,
                            const char* directory)
{
    Skel_SetPageHooks(PageCreated, PageDisposed);
    // An atlas the reader refuses is deleted inside it: the records of its pages made so far go too.
    g_DisposingSpriteAtlas = true;
    atlas = SkelAtlas::FromText(atlasText, atlasLength, directory);
    g_DisposingSpriteAtlas = false;
    if (!atlas) {
        g_ErrorConsole.Output("Error: %s\n", Skel_LastError());
        return;
    }
    if (!atlas->regions.empty()) {
        const SkelAtlasRegion* r = atlas->regions[0];
        g_ErrorConsole.Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
    }
    const SkelAtlasPage* p = atlas->pages[0];
    g_ErrorConsole.Output("First page name: %s, size: %d, %d\n", p->name.c_str(), p->width, p->height);
    reader = new SkelJsonReader(atlas);
    data = reader->Read(json, jsonLength);
    if (data) g_ErrorConsole.Output("Default skin name: %s\n", data->defaultSkin ? data->defaultSkin->name.c_str() : "");
    else g_ErrorConsole.Output("Error: %s\n", reader->error.c_str());
}

CSkeletonSprite::CSkeletonSprite(const char* path)
{
    // Directory (with its separator) and base name without the extension.
    const std::string full = path ? path : "";
    // For "sprites/hero.json" the directory is "sprites/" and the base "hero", giving
    // "sprites/hero.atlas" and "sprites/hero.json". The extension is cut after the split, so a dot
    // in a folder name does no harm.
    const size_t sep = full.find_last_of("/\\");
    const std::string directory = sep == std::string::npos ? std::string() : full.substr(0, sep + 1);
    std::string base = sep == std::string::npos ? full : full.substr(sep + 1);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
    // Resets the count to zero, so PageCreated loads the page images from the atlas's directory.
    g_Pending = PendingPages();
    uint32_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasText = ReadEither(directory + base + ".atlas", &atlasSize);
    uint8_t* json = ReadEither(directory + base + ".json", &jsonSize);
    if (atlasText && json)
        Parse(reinterpret_cast<const char*>(json), jsonSize, reinterpret_cast<const char*>(atlasText), atlasSize,
              directory.c_str());
    else Skel_SetLastError("The skeleton's atlas or JSON file cannot be read");
    // Either buffer may have been read without the other, so each is released on its own.
    if (atlasText) MemoryManager::Free(atlasText);
    if (json) MemoryManager::Free(json);
}

// The text holds the JSON with the atlas directly behind it: with a jsonLength of 100, the atlas
// starts at text + 100. pageSizes holds width and height pairs, so page 1 uses elements 2 and 3.
CSkeletonSprite::CSkeletonSprite(const char* text, uint32_t jsonLength, uint32_t atlasLength, TPageEntry** entries,
                                 int entryCount, const int32_t* pageSizes, int pageCount)
{
    g_Pending = PendingPages();
    g_Pending.count = pageCount;
    for (int i = 0; i < pageCount; ++i) {
        g_Pending.width.push_back(pageSizes[2 * i]);
        g_Pending.height.push_back(pageSizes[2 * i + 1]);
        g_Pending.entries.push_back(i < entryCount ? entries[i] : nullptr);
    }
    if (text) Parse(text, jsonLength, text + jsonLength, atlasLength, "");
    // Drops the borrowed entry pointers and the count once parsing is over, so no later page
    // creation picks them up.
    g_Pending = PendingPages();
}

CSkeletonSprite::~CSkeletonSprite()
{
    // States must let go of the data while it still exists, hence before the delete.
    if (data) Skeleton_DetachStatesOf(data);
    delete data;
    delete reader;
    delete clipper;
    g_DisposingSpriteAtlas = true;
    // The hooks are shared by all atlases, so they are set again to make sure this delete reaches
    // PageDisposed, which frees the page records and owned textures.
    Skel_SetPageHooks(PageCreated, PageDisposed);
    delete atlas;
    g_DisposingSpriteAtlas = false;
}

int32_t CSkeletonSprite::GetAtlasPageCount() const { return atlas ? int32_t(atlas->pages.size()) : 0; }

int32_t CSkeletonSprite::GetAtlasPageTexture(int n) const
{
    if (!atlas || atlas->pages.empty()) return -1;
    // Any index outside the atlas falls back to page 0: with three pages, -1 and 3 both give the
    // first page. Negative values are caught before the cast to size_t.
    if (n < 1 || size_t(n) >= atlas->pages.size()) n = 0;
    return SkelPage_Texture(atlas->pages[size_t(n)]);
}

// Names are appended in the skeleton's order without clearing the list. A null list or missing
// data adds nothing.
void CSkeletonSprite::ListAnimations(CDS_List* list) const
{
    if (list && data)
        for (const SkelAnimation* a : data->animations) AddName(list, a->name);
}

void CSkeletonSprite::ListBones(CDS_List* list) const
{
    if (list && data)
        for (const SkelBoneData* b : data->bones) AddName(list, b->name);
}

void CSkeletonSprite::ListSkins(CDS_List* list) const
{
    if (list && data)
        for (const SkelSkin* s : data->skins) AddName(list, s->name);
}

void CSkeletonSprite::ListSlots(CDS_List* list) const
{
    if (list && data)
        for (const SkelSlotData* s : data->slots) AddName(list, s->name);
}

// Creates one map per slot and appends its id as a number. The maps outlive this call, since the
// list receives only their ids.
void CSkeletonSprite::ListSlotData(CDS_List* list) const
{
    if (!list || !data) return;
    for (const SkelSlotData* s : data->slots) {
        const char* attachment = s->attachmentName.empty() ? "(none)" : s->attachmentName.c_str();
        // Each of the three pairs is a key, a number and a text; the number is 0.0 because all the
        // values are text.
        const int map = DsMap_CreateWithPairs(3, "name", 0.0, s->name.c_str(), "bone", 0.0, s->boneData->name.c_str(),
                                              "attachment", 0.0, attachment);
        const RValue v = RValue(double(map));
        list->Add(&v);
    }
}

// The type is checked before the cast, and a skeleton that did not load counts as none, so callers
// need only test for null.
CSkeletonSprite* SkeletonSprite_Of(const CSprite* sprite)
{
    if (!sprite || sprite->type != SPRITE_SKELETON || !sprite->skeleton) return nullptr;
    auto* s = static_cast<CSkeletonSprite*>(sprite->skeleton);
    return s->IsLoaded() ? s : nullptr;
}
