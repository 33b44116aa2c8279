// Texture groups, embedded images and the texture load manager (design note in the header).
#include "Files/Graphics/Graphics_TextureGroup.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_File.h"
#include "Files/Image/Image_Decode.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Image/Image_QOI.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_JobPool.h"
#include "Platform/Mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

// Both pointers lead into the loaded data block; nothing is copied, so the block has to outlive
// this list.
struct EmbeddedImage {
    const char* name;
    TPageEntry* entry;
};

// These containers live on the heap behind references and are never deleted, so no destructor runs
// on them at program exit while a late worker might still look at them.
std::vector<TextureGroup>& g_Groups = *new std::vector<TextureGroup>;
std::vector<EmbeddedImage>& g_Embedded = *new std::vector<EmbeddedImage>;
TPageEntry* g_Fallback = nullptr;
TextureLoadManager* g_Manager = nullptr;
Mutex* g_Lock = nullptr;

// Does nothing until the manager has created the lock. Guards nest: Update holds one while a
// decode job run inside the call takes another in PageDecoded, so the mutex must let its owning
// thread lock it again.
struct Guard {
    Guard() { if (g_Lock) g_Lock->Lock(); }
    ~Guard() { if (g_Lock) g_Lock->Unlock(); }
};

// Owns data and pixels through raw pointers and has no destructor, so a request may only be
// dropped after FinishTexture or TextureLoadManager_Destroy has freed them.
struct TextureRequest {
    int32_t serial, textureId;
    bool upload;
    std::string fileName;
    uint8_t* data = nullptr;                    // the page file's bytes
    uint32_t size = 0;
    void* pixels = nullptr;                     // decoded on a job worker
    int32_t pixelWidth = 0, pixelHeight = 0;
    int32_t decoder = -1;                       // -1 none, 1 PNG, 2 QOI-like
    // 0 new, 1 find and read the file, 2 waiting for the read, 3 bytes ready to decode, 4 waiting
    // for the decode, 5 make the texture from the bytes, 6 make it and upload the decoded pixels,
    // 7 upload through prefetch, 8 done, 10 finished and removable. Failures are 11 no table
    // entry, 12 unreadable file, 13 failed decode; the next step turns them into 10.
    int32_t state = 0;
    bool cancelled = false;
    bool asynchronous = false;                  // in the manager's list, read and decoded by the workers
};

struct GroupRequest {
    int32_t serial, group;
    bool upload;
    bool synchronous = false;                   // its page requests run to the end at once
    // 0 asks for the pages, 1 waits for them, then 2 complete, 3 cancelled, 5 no such group or 6
    // failed. Each of those four outcomes lasts one step and becomes 4, finished.
    int32_t state = 0;
    bool cancelled = false;
};

std::list<TextureRequest>& g_TextureRequests = *new std::list<TextureRequest>;
std::list<GroupRequest>& g_GroupRequests = *new std::list<GroupRequest>;
int32_t g_TextureSerial = 0, g_GroupSerial = 0;

int32_t NextSerial(int32_t* counter)
{
    // Wraps to 0 after INT32_MAX, which avoids signed overflow and keeps serials non-negative.
    const int32_t s = *counter;
    *counter = s == INT32_MAX ? 0 : s + 1;
    return s;
}

bool ReadList(const DataBlock& block, uint32_t at, std::vector<int32_t>* out)
{
    out->clear();
    // Offset 0 means the list is absent, which counts as an empty list and not as an error.
    if (at == 0) return true;
    uint32_t count;
    // The count is checked against the space left before anything is allocated. With a block of
    // 100 bytes and a list at 80, (100 - 80 - 4) / 4 = 4 values fit, so a count of 5 is refused
    // and the list stays empty.
    if (!block.U32(at, &count) || uint64_t(count) > (block.size - at - 4) / 4) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) block.I32(at + 4 + 4 * uint64_t(i), &(*out)[i]);
    return true;
}

bool Internal(const TextureGroup& g) { return std::strncmp(g.name, "__KK__", 6) == 0; }

std::string PageFileName(const TextureEntry* e)
{
    // Directory "tex", group "level", page 2 and extension ".png" give "tex/level_2.png"; an empty
    // directory gives "level_2.png". The extension must bring its own dot. Longer names are cut at
    // 259 characters.
    char text[260];
    if (const TextureGroup* g = TextureGroup_Get(e->group)) {
        if (*g->directory) std::snprintf(text, sizeof text, "%s/%s_%d%s", g->directory, g->name, e->groupPage, g->extension);
        else std::snprintf(text, sizeof text, "%s_%d%s", g->name, e->groupPage, g->extension);
    } else {
        // A page outside the groups is named by its page index, so index 7 gives
        // "texture_7.kktex".
        std::snprintf(text, sizeof text, "texture_%d.kktex", e->pageIndex);
    }
    return text;
}

// Ends a page request. A failed one marks its entry, so that its group's request ends as failed,
// and names the page file and the fault on the error console.
void FinishTexture(TextureRequest& r, bool failed, const char* fault = nullptr)
{
    if (failed && fault && !r.fileName.empty())
        g_ErrorConsole.Output("Failed to load texture page %s: %s\n", r.fileName.c_str(), fault);
    if (TextureEntry* e = GR_Texture_GetEntry(r.textureId)) {
        // The mark stays on the entry until MakePageTexture succeeds for it, and
        // TextureGroup_UpdateStatus turns it into the group's anyFailed.
        if (failed) e->loadFailed = -1;
        GR_Texture_UpdateGroupStatus(r.textureId);
    }
    MemoryManager::Free(r.data);
    MemoryManager::Free(r.pixels);
    r.data = nullptr;
    r.pixels = nullptr;
    // Only the state ends here; a request in the list is erased by the next pass of Update.
    r.state = 10;
}

// ---- Worker completions --------------------------------------------------------------------------
// A completion finds its request by serial under the lock and moves it on only while it waits for
// that completion; a request cancelled or gone meanwhile leaves the completion to free what it
// brought. While a page decodes, its bytes belong to the decode job, not to the request.
TextureRequest* FindRequest(int32_t serial)
{
    for (TextureRequest& r : g_TextureRequests)
        if (r.serial == serial) return &r;
    return nullptr;
}

// Takes ownership of the block. The serial travels in the user value because the request may have
// been erased by the time the read ends.
void PageRead(uint8_t* block, uint32_t size, uint64_t user)
{
    Guard guard;
    TextureRequest* r = FindRequest(int32_t(uint32_t(user)));
    // Only state 2 expects a read. Any other state means the request has moved on, and storing the
    // block would overwrite what it holds.
    if (!r || r->state != 2) {
        MemoryManager::Free(block);
        return;
    }
    r->data = block;
    r->size = block ? size : 0;
    // A request that wants the page on the GPU goes on to the decoder (3); otherwise the texture
    // is made straight from the file bytes (5).
    r->state = !block ? 12 : r->upload ? 3 : 5;
}

// Carries the bytes and a serial, not a pointer to the request, since the request can be cancelled
// and erased while the job still reads the bytes.
struct PageDecode {
    int32_t serial;
    uint8_t* data;
    uint32_t size;
};

void PageDecoded(void* pixels, int width, int height, PageDecode* job)
{
    {
        Guard guard;
        TextureRequest* r = FindRequest(job->serial);
        if (r && r->state == 4) {
            // The file bytes go back to the request along with the pixels, because state 6 still
            // creates the texture object from them before uploading.
            r->data = job->data;
            r->size = job->size;
            r->pixels = pixels;
            r->pixelWidth = width;
            r->pixelHeight = height;
            r->state = pixels ? 6 : 13;
        } else {
            MemoryManager::Free(job->data);
            MemoryManager::Free(pixels);
        }
    }
    // The completion owns the job record. QueueDecode deletes it only when queueing failed, so
    // exactly one of the two does.
    delete job;
}

void PngDecoded(void* pixels, int width, int height, void* user) { PageDecoded(pixels, width, height, static_cast<PageDecode*>(user)); }
void QoiDecoded(void* pixels, int width, int height, void* user, bool allowDownscale)
{
    // Scaling happens here on the worker, before the pixels are handed over. A failed decode skips
    // it and reaches PageDecoded as null, which becomes state 13.
    if (pixels) Image_DownscaleByGlobalScale(pixels, width, height, allowDownscale);
    PageDecoded(pixels, width, height, static_cast<PageDecode*>(user));
}

// The page file holds the QOI-like format, plain or wrapped in bzip2.
bool CompactPage(const TextureRequest& r)
{
    uint32_t magic = 0;
    // Data shorter than four bytes leaves magic at 0, which matches neither format. The copy also
    // avoids an unaligned read.
    if (r.size >= 4) std::memcpy(&magic, r.data, 4);
    return magic == 0x716F6966u || magic == 0x716F7A32u;
}

// A compact page's 12-byte header: its size one the decoders take.
bool CompactHeaderSound(const TextureRequest& r)
{
    int width = 0, height = 0;
    // The length test comes first, so that the header is parsed only when all 12 bytes are there.
    return r.size >= 12 && QOI_GetSize(r.data, &width, &height) && width > 0 && height > 0 &&
           Image_SizeAllowed(width, height);
}

// Hands the page's bytes to a decode job (state 4); false when the data is no PNG or QOI-like page
// or the job could not be queued, the request keeping its bytes.
bool QueueDecode(TextureRequest& r)
{
    uint32_t magic = 0;
    if (r.size >= 4) std::memcpy(&magic, r.data, 4);
    const int decoder = magic == 0x474E5089u ? 1 : CompactPage(r) ? 2 : -1;
    if (decoder < 0) return false;
    auto* job = new PageDecode{r.serial, r.data, r.size};
    // From here the job owns the bytes. Were the pointer left in the request, cancelling it would
    // free memory that the worker is still reading.
    r.data = nullptr;
    r.size = 0;
    r.decoder = decoder;
    r.state = 4;
    // Without workers the job runs inside the call and its completion finds the request waiting.
    const bool queued = decoder == 1 ? ReadPNG_QueueJob(job->data, job->size, PngDecoded, job, true)
                                     : QOI_QueueJob(job->data, job->size, QoiDecoded, job, true);
    // On success the request is not touched again: a job that ran inside the call has already
    // moved it to 6 or 13.
    if (queued) return true;
    // The bytes return to the request, but its state is still 4. The caller must change it, as
    // StepTexture does with 5, or the request would wait for a completion that never comes.
    r.data = job->data;
    r.size = job->size;
    r.decoder = -1;
    delete job;
    return false;
}

// The texture object of a page made from its file's bytes (which it copies); fills the entry.
D3DTexture* MakePageTexture(TextureRequest& r, TextureEntry* e)
{
    g_DebugConsole.Output("Loaded texture - %s - %d(%08x)\n", r.fileName.c_str(), int(r.size), r.size);
    D3DTextureInfo info;
    D3DTexture* t = GR_D3D_CreateTextureFromFileData(r.data, r.size, &info, false);
    // The bytes are freed whether or not creation worked, so after this call the request no longer
    // has any.
    MemoryManager::Free(r.data);
    r.data = nullptr;
    if (!t) return nullptr;
    t->tableId = r.textureId;
    e->texture = t;
    // The entry now owns its texture. Callers get here only when it had none or a borrowed one, so
    // the pointer replaced above needs no release.
    e->borrowed = false;
    e->loadFailed = 0;
    e->width = e->textureWidth = int16_t(t->width);
    e->height = e->textureHeight = int16_t(t->height);
    // Size of one texel in texture coordinates: a width of 256 gives 1/256 = 0.00390625. A zero
    // size gives 1 and avoids the division.
    e->texelWidth = t->width > 0 ? 1.0f / float(t->width) : 1.0f;
    e->texelHeight = t->height > 0 ? 1.0f / float(t->height) : 1.0f;
    return t;
}

// One step of a page request; returns when the request reaches state 10.
void StepTexture(TextureRequest& r)
{
    TextureEntry* e = GR_Texture_GetEntry(r.textureId);
    if (r.state == 0) {
        // The first step does no file work. RequestTexture relies on this to have an asynchronous
        // request in the list before its read can complete.
        r.state = e ? 1 : 11;
        return;
    }
    // Tested ahead of the waiting states, so a cancelled request ends at once and does not hang on
    // until its worker is done.
    if (r.cancelled) return FinishTexture(r, false);   // a read or decode under way frees its own
    if (r.state == 2 || r.state == 4) return;          // waiting for a worker
    if (r.state == 12) return FinishTexture(r, true, "the file cannot be read");
    if (r.state == 13) return FinishTexture(r, true, "its image data is damaged");
    if (r.state >= 11) return FinishTexture(r, true);
    if (!e) return FinishTexture(r, true);
    const bool owns = e->texture && !e->borrowed;
    // Another request, perhaps a synchronous one, loaded the page while this one was reading or
    // decoding. Its bytes and pixels are dropped, as making a second texture would overwrite the
    // entry's own.
    if (owns && (r.state == 3 || r.state == 5 || r.state == 6)) {
        MemoryManager::Free(r.data);
        MemoryManager::Free(r.pixels);
        r.data = nullptr;
        r.pixels = nullptr;
        r.state = r.upload && r.state != 6 ? 7 : 8;
        return;
    }
    // A synchronous load without upload runs 0, 1, 5, 8, 10. An asynchronous upload from the
    // bundle runs 0, 1, 2, 3, 4, 6, 8, 10 when its decode can be queued, and takes 5 and 7 in
    // place of 4 and 6 when it cannot.
    switch (r.state) {
    case 1:
        if (owns) {
            r.state = r.upload ? 7 : 8;
            return;
        }
        r.fileName = PageFileName(e);
        // A page in the save area takes precedence over the bundled one. It is read right here,
        // even for an asynchronous request.
        if (LoadSave_SaveFileExists(r.fileName.c_str())) {
            r.data = LoadSave_ReadSaveFile(r.fileName.c_str(), &r.size);
        } else if (r.asynchronous && g_pJobManager) {
            // Set before the read starts, because PageRead discards its block unless it finds the
            // request in state 2.
            r.state = 2;
            if (!LoadSave_ReadBundleFileAsync(r.fileName.c_str(), PageRead, uint64_t(uint32_t(r.serial))))
                FinishTexture(r, true, "the file cannot be read");
            return;
        } else {
            r.data = LoadSave_ReadBundleFile(r.fileName.c_str(), &r.size);
        }
        if (!r.data) return FinishTexture(r, true, "the file cannot be read");
        // A synchronous request skips the decode job, since its loop in RequestTexture could not
        // wait for one.
        r.state = r.asynchronous && r.upload ? 3 : 5;
        return;
    case 3:
        if (!r.data) return FinishTexture(r, true);
        // Data that no decode job takes is not yet a failure; state 5 still tries to make a
        // texture from the raw bytes.
        if (!QueueDecode(r)) r.state = 5;
        return;
    case 5:
        if (!r.data) return FinishTexture(r, true);
        // A compact page is decoded only when it reaches the GPU: its header is checked now, so
        // that a page that can never draw is not counted present.
        if (CompactPage(r) && !CompactHeaderSound(r)) return FinishTexture(r, true, "its header is damaged");
        if (!MakePageTexture(r, e)) return FinishTexture(r, true, "it is no image");
        r.state = r.upload ? 7 : 8;
        return;
    case 6: {
        D3DTexture* t = MakePageTexture(r, e);
        if (!t) return FinishTexture(r, true);
        GR_D3D_UploadTexturePixels(t, r.pixels, r.pixelWidth, r.pixelHeight);
        MemoryManager::Free(r.pixels);
        r.pixels = nullptr;
        r.state = 8;
        return;
    }
    case 7:
        GR_D3D_PrefetchTexture(e->texture);
        // The prefetch result is not returned, so the presence of device resources tells whether
        // the upload worked.
        if (!e->texture->resources) {
            // The page cannot draw: it goes, as a page that never loaded, and the fallback stands in.
            GR_Texture_Release(r.textureId);
            return FinishTexture(r, true, "its image data is damaged");
        }
        r.state = 8;
        return;
    default:
        FinishTexture(r, false);
        return;
    }
}

// Advances a group request by one state. The pages do the loading through requests of their own;
// the group only starts them and then watches the flags.
void StepGroup(GroupRequest& r)
{
    TextureGroup* g = TextureGroup_Get(r.group);
    switch (r.state) {
    case 0:
        if (!g) {
            r.state = 5;
            return;
        }
        // Ids without a table entry are skipped. Pages already loaded are requested too, and their
        // requests pass quickly to 7 or 8.
        for (int32_t id : g->textures)
            if (GR_Texture_GetEntry(id)) g_Manager->RequestTexture(id, r.upload, r.synchronous);
        r.state = 1;
        return;
    case 1:
        if (r.cancelled) r.state = 3;
        else if (!g) r.state = 5;
        else {
            // The flags are only as fresh as the last update, so they are recomputed from the page
            // entries before being judged.
            TextureGroup_UpdateStatus(r.group);
            // Failure is tested first, so that one damaged page ends the request; the group could
            // never become complete and would be waited for without end.
            if (g->anyFailed) r.state = 6;
            else if (g->allPresent && (!r.upload || g->allOnGPU)) r.state = 2;
        }
        return;
    default:
        r.state = 4;
        return;
    }
}

}  // namespace

// 0 logs nothing, 1 logs textures that belong to a group, and 2 or more also logs table textures
// without one.
int g_TextureDebugLevel = 0;

namespace {

// The line of an upload or release; `what` is "unpacked" or "flushed".
void LogTexture(const D3DTexture* t, const char* what)
{
    // A tableId of -1 marks a texture that is not in the table, so there is no entry or group to
    // report.
    if (!t || g_TextureDebugLevel == 0 || t->tableId == -1) return;
    const TextureEntry* e = GR_Texture_GetEntry(t->tableId);
    if (const TextureGroup* g = e ? TextureGroup_Get(e->group) : nullptr)
        g_DebugConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what, g->name, t->tableId,
                              t->width, t->height);
    else if (g_TextureDebugLevel > 1)
        g_DebugConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, t->tableId, t->width,
                              t->height);
}

}  // namespace

void Texture_LogUnpacked(const D3DTexture* texture) { LogTexture(texture, "unpacked"); }
void Texture_LogFlushed(const D3DTexture* texture) { LogTexture(texture, "flushed"); }

// Shows the flags as they were last computed and does not refresh them, unlike
// TextureGroup_GetStatus.
void TextureGroup_DrawInfo()
{
    const float line = DebugOverlay_LineHeight();
    int widest = 0;
    for (const TextureGroup& g : g_Groups)
        if (!Internal(g)) widest = std::max(widest, DebugOverlay_TextWidth(g.name, INT32_MAX));
    // The status column clears the longest name by 20 and starts no further left than 210: a
    // widest name of 250 puts it at 10 + 270 = 280.
    const float statusX = 10.0f + float(std::max(200, widest + 20));
    float y = 10;
    DebugOverlay_Print(10, y, 0xFFFFFFFFu, "Texture Group Info");
    y += line * 2;
    DebugOverlay_Print(10, y, 0xFFFFFFFFu, "Name:");
    DebugOverlay_Print(statusX, y, 0xFFFFFFFFu, "Status:");
    y += line;
    for (size_t i = 0; i < g_Groups.size(); ++i) {
        const TextureGroup& g = g_Groups[i];
        if (Internal(g)) continue;
        const char* status;
        if (g.allOnGPU) status = "Fetched";
        else if (!g_Manager) status = "Unknown";
        else if (g_Manager->HasGroupRequest(int(i), false)) status = g.allPresent ? "Loaded" : "Loading";
        else status = g.allPresent ? "Loaded" : "Unloaded";
        DebugOverlay_Print(10, y, 0xFFFFFFFFu, "%s", g.name);
        DebugOverlay_Print(statusX, y, 0xFFFFFFFFu, "%s", status);
        y += line;
    }
}

// ---- Chunks ----------------------------------------------------------------------------------------
bool TextureGroup_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    TextureLoadManager_Create();                        // the groups' pages load through it
    int32_t version;
    uint32_t count;
    if (length < 8 || !block.I32(at, &version) || !block.U32(at + 4, &count)) return Data_Complain("the header does not fit the chunk"), false;
    if (version > 1) return Data_Complain("version %d is not supported", version), false;
    // An 8-byte header is followed by one 4-byte offset per group, so a chunk of 28 bytes holds at
    // most (28 - 8) / 4 = 5 groups.
    if (uint64_t(count) > (length - 8) / 4) return Data_Complain("%u groups do not fit the chunk", count), false;
    // Replaces the previous groups, so pointers obtained from TextureGroup_Get before a load must
    // not be used after it.
    g_Groups.assign(count, TextureGroup{});
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record;
        block.U32(at + 8 + 4 * uint64_t(i), &record);
        TextureGroup& g = g_Groups[i];
        const char* texts[3] = {nullptr, nullptr, nullptr};
        uint32_t lists[4];
        // A record is 32 bytes: three string fields at 0, 4 and 8, the load type at 12 and four
        // list offsets at 16 to 28. Checking the whole record first covers the reads below.
        if (!block.Contains(record, 32) || !block.StringField(record, &texts[0]) || !block.StringField(record + 4, &texts[1]) ||
            !block.StringField(record + 8, &texts[2]))
            return Data_Complain("texture group %u lies outside the file", i), false;
        // Absent strings become empty ones, because later code compares and dereferences these
        // pointers without a null test.
        g.name = texts[0] ? texts[0] : "";
        g.directory = texts[1] ? texts[1] : "";
        g.extension = texts[2] ? texts[2] : "";
        block.I32(record + 12, &g.loadType);
        for (int k = 0; k < 4; ++k) block.U32(record + 16 + 4 * uint64_t(k), &lists[k]);
        if (!ReadList(block, lists[0], &g.textures) || !ReadList(block, lists[1], &g.sprites) ||
            !ReadList(block, lists[2], &g.fonts) || !ReadList(block, lists[3], &g.tilesets))
            return Data_Complain("a list of texture group %u lies outside the file", i), false;
        // Load type 0 starts out as present; this is the same type that UnloadGroup refuses to
        // unload.
        g.allPresent = g.loadType == 0;
    }
    return true;
}

bool EmbeddedImages_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    int32_t version;
    uint32_t count;
    if (length < 8 || !block.I32(at, &version) || !block.U32(at + 4, &count)) return Data_Complain("the header does not fit the chunk"), false;
    if (version != 1) return Data_Complain("version %d is not supported", version), false;
    if (uint64_t(count) > (length - 8) / 8) return Data_Complain("%u images do not fit the chunk", count), false;
    g_Embedded.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        uint32_t entry;
        // Each image has two 4-byte offsets, name then entry, after the 8-byte header. For image 2
        // they lie at 24 and 28 from the chunk's start.
        block.U32(at + 12 + 8 * uint64_t(i), &entry);
        if (!block.StringField(at + 8 + 8 * uint64_t(i), &name) || !name || !block.Contains(entry, sizeof(TPageEntry)))
            return Data_Complain("embedded image %u lies outside the file", i), false;
        // The entry is used in place and stays writable, so the block must remain loaded and
        // unmoved while the entry is in use.
        auto* tpe = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(block.base) + entry);
        g_Embedded.push_back({name, tpe});
        GR_Texture_RegisterPageEntry(tpe);
    }
    // The first image whose name contains the text wins; with no match the fallback is null.
    g_Fallback = EmbeddedImage_Find("fallbacktexture", true);
    return true;
}

// Turns the page indexes read from the data into texture table ids, in place. Run it once per
// load, before TextureGroup_MarkTextures: a second run would map ids that are already mapped.
void TextureGroup_ResolveTextureIds()
{
    const int pages = Binding_TexturePageCount();
    for (TextureGroup& g : g_Groups)
        for (int32_t& id : g.textures)
            if (id >= 0 && id < pages) id = Binding_PageTexture(id);
}

void TextureGroup_MarkTextures()
{
    for (size_t i = 0; i < g_Groups.size(); ++i) {
        int page = 0;
        // Only ids with an entry are numbered, so a list of 4, 9 and 7 where 9 has none gives
        // pages 0 and 1. These numbers go into the page file names. A texture listed in two groups
        // ends up with the later one.
        for (int32_t id : g_Groups[i].textures)
            if (TextureEntry* e = GR_Texture_GetEntry(id)) {
                e->group = int32_t(i);
                e->groupPage = page++;
                e->internalGroup = Internal(g_Groups[i]);
            }
    }
}

// Leaves the manager and its requests alone. A group request still waiting then finds no group at
// its index and ends through state 5.
void TextureGroup_Reset()
{
    g_Groups.clear();
    g_Embedded.clear();
    g_Fallback = nullptr;
}

int TextureGroup_Count() { return int(g_Groups.size()); }

TextureGroup* TextureGroup_Get(int index)
{
    return index >= 0 && size_t(index) < g_Groups.size() ? &g_Groups[size_t(index)] : nullptr;
}

// The first group with the name wins. A null name or no match returns null and sets the index to
// -1.
TextureGroup* TextureGroup_FindByName(const char* name, int* index)
{
    for (size_t i = 0; name && i < g_Groups.size(); ++i)
        if (std::strcmp(g_Groups[i].name, name) == 0) {
            if (index) *index = int(i);
            return &g_Groups[i];
        }
    if (index) *index = -1;
    return nullptr;
}

// Compares table ids, so it gives the right group only once TextureGroup_ResolveTextureIds has
// run. It scans the lists in order and returns the first match.
TextureGroup* TextureGroup_FindByTexture(int textureId, int* index)
{
    for (size_t i = 0; i < g_Groups.size(); ++i)
        for (int32_t id : g_Groups[i].textures)
            if (id == textureId) {
                if (index) *index = int(i);
                return &g_Groups[i];
            }
    if (index) *index = -1;
    return nullptr;
}

void TextureGroup_UpdateStatus(int group)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) return;
    // Starts from true and is disproved page by page, so a group without textures counts as
    // present and on the GPU.
    g->allPresent = g->allOnGPU = true;
    g->anyFailed = false;
    for (int32_t id : g->textures) {
        const TextureEntry* e = GR_Texture_GetEntry(id);
        if (e && e->loadFailed) g->anyFailed = true;
        if (!e || !e->texture || e->borrowed) {
            g->allPresent = g->allOnGPU = false;
            // The scan stops at the first page that is not present, so anyFailed covers the pages
            // up to and including that one. A failure further down shows once the earlier pages
            // are loaded.
            break;
        }
        if (!e->texture->resources) g->allOnGPU = false;
    }
}

// Returns -1 for no such group or no manager, 0 unloaded, 1 loading, 2 loaded but not all on the
// GPU, 3 all on the GPU. The flags are refreshed first.
int TextureGroup_GetStatus(int group)
{
    const TextureGroup* g = TextureGroup_Get(group);
    if (!g || !g_Manager) return -1;
    TextureGroup_UpdateStatus(group);
    if (g->allOnGPU) return 3;
    if (g_Manager->HasGroupRequest(group, false) && !g->allPresent) return 1;
    return g->allPresent ? 2 : 0;
}

TPageEntry* EmbeddedImage_Find(const char* name, bool bySubstring)
{
    for (const EmbeddedImage& e : g_Embedded)
        if (bySubstring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0) return e.entry;
    return nullptr;
}

TPageEntry* EmbeddedImage_FindFallback() { return g_Fallback; }

// ---- Manager -----------------------------------------------------------------------------------------
TextureLoadManager* TextureLoadManager_Get() { return g_Manager; }

namespace {
int NoSpriteTexture(int) { return -1; }
// Never null, since clearing the source puts NoSpriteTexture back; callers can call it without a
// test.
int (*g_SpriteTexture)(int) = NoSpriteTexture;
} // namespace

void TextureLoadManager_SetSpriteTextureSource(int (*firstFrameTexture)(int sprite))
{
    g_SpriteTexture = firstFrameTexture ? firstFrameTexture : NoSpriteTexture;
}

int TextureLoadManager_FallbackSpriteTexture()
{
    return g_Manager && g_Manager->fallbackSprite >= 0 ? g_SpriteTexture(g_Manager->fallbackSprite) : -1;
}

TextureLoadManager* TextureLoadManager_Create()
{
    if (!g_Manager) {
        g_Manager = new TextureLoadManager();
        // The lock is made once and outlives the manager: Destroy still holds it on return, and
        // workers may finish later and take it.
        if (!g_Lock) g_Lock = new Mutex("TextureLoadMutex");
    }
    return g_Manager;
}

// Jobs still running are not waited for. Their completions find no request and free what they
// bring. Serials are not reset, so a late completion does not match a request made by the next
// manager.
void TextureLoadManager_Destroy()
{
    Guard guard;
    for (TextureRequest& r : g_TextureRequests) {
        MemoryManager::Free(r.data);
        MemoryManager::Free(r.pixels);
    }
    g_TextureRequests.clear();
    g_GroupRequests.clear();
    delete g_Manager;
    g_Manager = nullptr;
    g_TextureDebugLevel = 0;
}

// With uploadKind false any unfinished request counts, otherwise only one that uploads. A
// cancelled request still counts until Update has ended it.
bool TextureLoadManager::HasTextureRequest(int textureId, bool uploadKind) const
{
    Guard guard;
    for (const TextureRequest& r : g_TextureRequests)
        if (r.textureId == textureId && r.state != 10 && (!uploadKind || r.upload)) return true;
    return false;
}

bool TextureLoadManager::HasGroupRequest(int group, bool uploadKind) const
{
    Guard guard;
    for (const GroupRequest& r : g_GroupRequests)
        if (r.group == group && r.state != 4 && (!uploadKind || r.upload)) return true;
    return false;
}

// The result is true even when loading fails; the outcome has to be read from the entry.
// Duplicates are not filtered, and a later one finds the page loaded and ends.
bool TextureLoadManager::RequestTexture(int textureId, bool upload, bool synchronous)
{
    TextureRequest r{NextSerial(&g_TextureSerial), textureId, upload, {}};
    r.asynchronous = !synchronous && asyncLoading;
    // A synchronous request never enters the list, so no completion could find it. It must keep
    // clear of the waiting states 2 and 4, or this loop would not end.
    if (!r.asynchronous) {
        while (r.state != 10) StepTexture(r);
        return true;
    }
    Guard guard;
    StepTexture(r);
    g_TextureRequests.push_back(std::move(r));
    return true;
}

bool TextureLoadManager::RequestGroup(int group, bool upload, bool synchronous)
{
    GroupRequest r{NextSerial(&g_GroupSerial), group, upload};
    if (synchronous || !asyncLoading) {
        // The pages run to the end in the first step, so the second decides: a group that is
        // still incomplete then (say, a page without device resources) has failed.
        r.synchronous = true;
        StepGroup(r);
        StepGroup(r);
        // Without this a group still waiting would stay in state 1 and the loop below would spin
        // forever, as nothing else is going to load its pages.
        if (r.state == 1) r.state = 6;
        while (r.state != 4) StepGroup(r);
        return true;
    }
    Guard guard;
    StepGroup(r);
    g_GroupRequests.push_back(r);
    return true;
}

// True only when this call itself loaded the group completely. A group already loaded, already
// requested, merely queued or failed gives false, so false is not a sign of an error.
bool TextureLoadManager::LoadGroup(int group, bool upload, bool async)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) {
        g_DebugConsole.Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    TextureGroup_UpdateStatus(group);
    if ((g->allPresent && (!upload || g->allOnGPU)) || HasGroupRequest(group, upload)) return false;
    if (async && asyncLoading) {
        RequestGroup(group, upload, false);
        return false;
    }
    RequestGroup(group, upload, true);
    TextureGroup_UpdateStatus(group);
    return g->allPresent && (!upload || g->allOnGPU);
}

bool TextureLoadManager::UnloadGroup(int group)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (!g) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->loadType == 0) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n", g->name);
        return false;
    }
    // Cancelling comes first; a page request still under way would otherwise load its page again
    // after it was freed.
    CancelGroupRequests(group, true);
    // Vertices already batched may use these textures, so they are drawn before the textures go.
    VertexBuilder_Flush();
    for (int32_t id : g->textures) GR_Texture_Free(id);
    TextureGroup_UpdateStatus(group);
    return true;
}

// Moves each request on by at most one step per call. An asynchronous upload from the bundle with
// workers needs at least four calls: start the read, queue the decode, make and upload the
// texture, finish. Pages go before groups, so a group sees this pass's results.
void TextureLoadManager::Update()
{
    Guard guard;
    for (auto it = g_TextureRequests.begin(); it != g_TextureRequests.end();) {
        if (it->state != 10) StepTexture(*it);
        it = it->state == 10 ? g_TextureRequests.erase(it) : std::next(it);
    }
    for (auto it = g_GroupRequests.begin(); it != g_GroupRequests.end();) {
        if (it->state != 4) StepGroup(*it);
        it = it->state == 4 ? g_GroupRequests.erase(it) : std::next(it);
    }
}

// Only sets a mark; the request ends and leaves the list in a later Update.
void TextureLoadManager::CancelTextureRequests(int textureId, bool alsoGroups)
{
    Guard guard;
    for (TextureRequest& r : g_TextureRequests)
        if (r.textureId == textureId) r.cancelled = true;
    if (!alsoGroups) return;
    // Passing false spares the group's other pages and keeps the two cancel functions from calling
    // each other in a circle.
    if (const TextureEntry* e = GR_Texture_GetEntry(textureId)) CancelGroupRequests(e->group, false);
}

void TextureLoadManager::CancelGroupRequests(int group, bool alsoPages)
{
    Guard guard;
    for (GroupRequest& r : g_GroupRequests)
        if (r.group == group) r.cancelled = true;
    if (!alsoPages) return;
    if (const TextureGroup* g = TextureGroup_Get(group))
        for (int32_t id : g->textures) CancelTextureRequests(id, false);
}

// Counts what is in the list, including cancelled requests not yet removed. Synchronous requests
// never appear here.
int TextureLoadManager::PendingTextureRequests() const
{
    Guard guard;
    return int(g_TextureRequests.size());
}

// With several requests for one texture, the oldest in the list answers; -1 means there is none.
int TextureLoadManager::RequestState(int textureId) const
{
    Guard guard;
    for (const TextureRequest& r : g_TextureRequests)
        if (r.textureId == textureId) return r.state;
    return -1;
}

int TextureLoadManager::PendingGroupRequests() const
{
    Guard guard;
    return int(g_GroupRequests.size());
}
