/*
 * Builds the sound and group tables from the data file, then moves each group's sound data in and
 * out of memory. Audio_Load creates the sounds, Audio_WAVs points them at their bytes, and Prepare
 * turns those bytes into something the mixer or the Ogg player can use. Audio_PrepareSounds must
 * run on a live engine before any group is loaded, because AudioGroup_LoadGroup refuses a group
 * whose soundCount is still 0. Loading and unloading only begin in their own calls;
 * AudioGroup_Tick completes both on a later frame.
 */
#include "Files/Sound/Audio_Group.h"

#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_Options.h"
#include "Files/Data/Data_File.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The position in this table is the group's id, so AudioGroup_Find can index it directly. It stays
// empty when audio is off or no group list was read, and the sounds then all count as group 0.
std::vector<CAudioGroup*> g_groups;

// Indexed by the state number, so the order must match states 0 to 3.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

void SetState(CAudioGroup* g, int state)
{
    g->state = state;
    g_DebugConsole.Output("Audio group %d -> %s\n", g->id, kStateNames[state]);
}

// Kind code -> file-streamed, compressed, decode-on-load.
void ApplyKind(cAudio_Sound* s, int32_t kind)
{
    // The flags are cleared first, so a code that no branch handles, such as 101, ends like kind
    // 0: no flag set, and Prepare treats the data as a WAV image. Codes 1 to 99 set both the
    // streamed and the compressed flag.
    s->fileStreamed = s->compressed = s->decodeOnLoad = false;
    if (kind < 100) s->fileStreamed = s->compressed = kind > 0;
    else if (kind == 100) s->fileStreamed = s->compressed = true;
    else if (kind == 102) s->compressed = true;
    else if (kind == 103) s->decodeOnLoad = true;
}

// The data entry a sound points at: its 32-bit length, then that many bytes.
uint32_t EntryLength(const cAudio_Sound* s)
{
    uint32_t n = 0;
    // Copied bytewise because the entry may sit at an unaligned address. The data pointer must not
    // be null; Prepare checks that before it calls.
    std::memcpy(&n, s->data, 4);
    return n;
}

// Runs on the loader thread, or directly inside AudioGroup_LoadGroup when that thread can't be
// started. Sounds that have nothing to prepare are counted too, so the progress still reaches 100.
int64_t PrepareGroup(Thread* thread)
{
    auto* g = static_cast<CAudioGroup*>(thread->userData);
    for (cAudio_Sound* s : g_Audio.sounds) {
        if (!s || s->group != g->id) continue;
        s->Prepare(g->id);
        // Taken only after Prepare, so AudioGroup_GetProgress never waits for a whole decode. With
        // 8 sounds and 3 done, the progress is 300 / 8 = 37.
        std::lock_guard<Mutex> hold(*g->lock);
        ++g->preparedCount;
        g->progress = g->soundCount > 0 ? g->preparedCount * 100 / g->soundCount : 100;
    }
    return 0;
}

bool VoicePlaysGroup(int id)
{
    for (CNoise* v : g_Audio.voices) {
        if (!v->active) continue;
        const cAudio_Sound* s = Audio_FindSound(v->soundId);
        if (s && s->group == id) return true;
    }
    return false;
}

} // namespace

// ---- Chunks --------------------------------------------------------------------------------------
bool Audio_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    g_LoaderConsole->Output("Audio_Load()\n");
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "sound list", &list, [&](uint32_t i, uint32_t entry) {
        const char* name;
        const char* file;
        // 36 bytes cover the last field read below, four bytes at offset 32.
        if (block.Contains(entry, 36) && block.StringField(entry, &name) && block.StringField(entry + 12, &file)) return true;
        Data_Complain("sound %u lies outside the file or names no string", i);
        return false;
    });
    if (!ok) return false;
    // The old table goes only now that the whole new list has passed its check; a refused list
    // leaves it as it was.
    for (cAudio_Sound*& s : g_Audio.sounds) {
        delete s;
        s = nullptr;
    }
    g_Audio.sounds.assign(list.count, nullptr);
    g_Audio.names.assign(list.count, std::string());
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t entry = 0;
        list.Entry(block, i, &entry);
        // An empty entry keeps its null slot, so later sounds still sit at the index that serves
        // as their id.
        if (!entry) continue;
        const char* name = nullptr;
        const char* file = nullptr;
        int32_t kind = 0, group = 0, dataIndex = 0;
        float volume = 1.0f;
        block.StringField(entry, &name);
        block.I32(entry + 4, &kind);
        block.StringField(entry + 12, &file);
        block.F32(entry + 20, &volume);
        block.I32(entry + 28, &group);
        block.I32(entry + 32, &dataIndex);
        auto* s = new cAudio_Sound();
        s->fileName = file;
        s->gain.Set(volume, 0.0f);
        s->audioDataIndex = dataIndex;
        s->mixerBuffer = 0;
        s->group = group;
        ApplyKind(s, kind);
        g_Audio.sounds[i] = s;
        g_Audio.names[i] = name ? name : "";
    }
    return true;
}

// Entries that are missing or don't fit leave their sound without data, and Prepare then refuses
// that sound. The result is false only when the list itself can't be read, which is decided before
// any sound is touched.
bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* start, uint64_t startSize, int group)
{
    g_LoaderConsole->Output("Audio_WAVs()\n");
    const DataBlock block{start, startSize};
    const uint64_t at = uint64_t(chunk - start);
    DataEntryList list;
    if (!DataBlock_EntryList(block, at, length, &list)) return false;
    for (cAudio_Sound* s : g_Audio.sounds) {
        if (!s) continue;
        // Without a group table no other group could ever be loaded, so every sound falls back to
        // group 0.
        if (g_groups.empty()) s->group = 0;
        if (s->group != group) continue;
        uint32_t offset = 0, size = 0;
        s->data = nullptr;
        if (s->audioDataIndex < 0 || !list.Entry(block, uint32_t(s->audioDataIndex), &offset) || offset == 0) continue;
        // The sum is made in 64 bits because an offset near the 32-bit limit would wrap when 4 is
        // added. The pointer is left on the length word, not on the sound bytes, as EntryLength
        // expects.
        if (block.U32(offset, &size) && block.Contains(uint64_t(offset) + 4, size)) s->data = start + offset;
    }
    return true;
}

// Stricter than Audio_WAVs: one entry running past the end rejects the whole chunk before anything
// is bound.
bool Audio_WAVsChunk(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "sound data list", &list, [&](uint32_t i, uint32_t entry) {
        uint32_t size = 0;
        if (block.U32(entry, &size) && block.Contains(uint64_t(entry) + 4, size)) return true;
        Data_Complain("sound data %u runs past the end of the file", i);
        return false;
    });
    return ok && Audio_WAVs(block.base + at, length, block.base, block.size, 0);
}

bool AudioGroup_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    g_LoaderConsole->Output("AudioGroup_Load()\n");
    if (!g_Options.audioEnabled) return true;
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "audio group list", &list, [&](uint32_t i, uint32_t entry) {
        const char* name;
        if (block.StringField(entry, &name)) return true;
        Data_Complain("audio group %u names no string", i);
        return false;
    });
    if (!ok) return false;
    // Joins the old groups' loader threads and frees their data, once the new list is known to be
    // good.
    AudioGroup_Destroy();
    for (uint32_t i = 0; i < list.count; ++i) {
        auto* g = new CAudioGroup();
        g->id = int32_t(i);
        g->gain.Set(1.0f, 0.0f);
        uint32_t entry = 0;
        const char* name = nullptr;
        // A group without an entry is still created, with an empty name, so that ids keep matching
        // positions.
        if (list.Entry(block, i, &entry) && entry) block.StringField(entry, &name);
        g->name = name ? name : "";
        g_groups.push_back(g);
    }
    return true;
}

// ---- Preparing sounds ----------------------------------------------------------------------------
bool cAudio_Sound::Prepare(int groupId)
{
    // A sound without data, or one of another group, is turned away here, which lets callers run
    // this over the whole sound table.
    if (g_AudioNoAudio || !data) return false;
    if (g_groups.empty()) group = 0;
    if (group != groupId) return false;
    const uint32_t n = EntryLength(this);
    if (fileStreamed) {
        // Forgets the path found earlier, so the next Play looks the file up again.
        resolvedPath = nullptr;
    } else if (decodeOnLoad) {
        compressedData = data + 4;
        compressedSize = n;
        const ALuint b = DecompressOgg(this);
        if (b) {
            alBufferOwnData(b);
            mixerBuffer = int32_t(b);
        }
    } else if (compressed) {
        // Only points into the loaded image, past the length word, so that image must stay in
        // memory while the sound can play.
        compressedData = data + 4;
        compressedSize = n;
    } else {
        // A failure is only noted in fault; ReportFault prints it later from the main thread.
        const ALuint b = alCreateBufferFromWavImage(data + 4, n, &fault);
        if (alGetError() == 0 && b) mixerBuffer = int32_t(b);
    }
    return true;
}

void cAudio_Sound::ReportFault()
{
    if (!fault) return;
    g_ErrorConsole.Output("Failed to load sound %s: %s\n", fileName ? static_cast<const char*>(fileName) : "", fault);
    fault = nullptr;
}

// Counts first, then reserves and fills each group's list. Sounds whose group is outside the table
// are left out of these lists, and only group 0 is prepared here.
void Audio_PrepareSounds()
{
    if (!Audio_IsLive()) return;
    for (CAudioGroup* g : g_groups) {
        g->soundCount = 0;
        g->fillCount = 0;
        g->sounds.clear();
    }
    for (cAudio_Sound* s : g_Audio.sounds)
        if (s && s->group >= 0 && size_t(s->group) < g_groups.size()) ++g_groups[size_t(s->group)]->soundCount;
    for (CAudioGroup* g : g_groups) g->sounds.reserve(size_t(g->soundCount));
    for (cAudio_Sound* s : g_Audio.sounds) {
        if (!s || s->group < 0 || size_t(s->group) >= g_groups.size()) continue;
        CAudioGroup* g = g_groups[size_t(s->group)];
        g->sounds.push_back(s);
        ++g->fillCount;
    }
    for (cAudio_Sound* s : g_Audio.sounds)
        if (s) s->Prepare(0), s->ReportFault();
}

// ---- Groups --------------------------------------------------------------------------------------
CAudioGroup* AudioGroup_Find(int id) { return id >= 0 && size_t(id) < g_groups.size() ? g_groups[size_t(id)] : nullptr; }
int AudioGroup_Count() { return int(g_groups.size()); }

// True means that loading has begun, not that the group can play yet. Group 0, empty groups and
// groups in any state but 0 are refused.
bool AudioGroup_LoadGroup(int id)
{
    CAudioGroup* g = id > 0 ? AudioGroup_Find(id) : nullptr;
    if (!g || g->soundCount == 0 || g->state != 0) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", id);
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(name, &size);
    if (!image) {
        g_ErrorConsole.Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t chunkLength = 0;
    if (size >= 16) std::memcpy(&chunkLength, image + 12, 4);
    // The size test comes first, so the tag is not read from a short file and size - 16 can't
    // wrap. A 100-byte file may hold a chunk of at most 84 bytes.
    if (size < 16 || std::memcmp(image + 8, "AUDO", 4) != 0 || chunkLength == 0 || chunkLength > size - 16 ||
        !Audio_WAVs(image + 16, chunkLength, image, size, id)) {
        g_ErrorConsole.Output("Format error loading %s\n", name);
        MemoryManager::Free(image);
        return false;
    }
    MemoryManager::Free(g->data);
    g->data = image;
    g->dataSize = size;
    SetState(g, 1);
    g->preparedCount = 0;
    g->progress = 0;
    if (!g->loader) {
        g->loader = new Thread();
        g->lock = new Mutex("TermMutex");
    }
    g->loader->Join();
    g->loaderStarted = g->loader->Start(PrepareGroup, g, "Audio group load thread", kThreadPriority_Normal);
    // Without a thread the work is done here at once. PrepareGroup finds its group through
    // userData, so that is set by hand, and the state stays 1 until the next tick.
    if (!g->loaderStarted) {
        g->loader->userData = g;
        PrepareGroup(g->loader);
    }
    return true;
}

// Voices are only silenced here. The data stays in place until AudioGroup_Tick finds no active
// voice using the group.
bool AudioGroup_UnloadGroup(int id)
{
    CAudioGroup* g = id > 0 ? AudioGroup_Find(id) : nullptr;
    if (!g || g->state != 2) return false;
    SetState(g, 3);
    for (CNoise* v : g_Audio.voices) {
        if (!v->active) continue;
        const cAudio_Sound* s = Audio_FindSound(v->soundId);
        if (s && s->group == id) Audio_StopVoice(v, false);
    }
    return true;
}

bool AudioGroup_IsLoaded(int id)
{
    if (id == 0) return true;
    const CAudioGroup* g = AudioGroup_Find(id);
    return g && g->state == 2;
}

int AudioGroup_GetProgress(int id)
{
    if (id == 0) return 100;
    CAudioGroup* g = AudioGroup_Find(id);
    if (!g) return 0;
    if (g->state == 2) return 100;
    if (g->state == 1 && g->loader) {
        std::lock_guard<Mutex> hold(*g->lock);
        return g->progress;
    }
    return 0;
}

const char* AudioGroup_GetName(int id)
{
    const CAudioGroup* g = AudioGroup_Find(id);
    return g ? g->name.c_str() : "<undefined>";
}

void AudioGroup_StopAll(int id)
{
    for (CNoise* v : g_Audio.voices) {
        if (!v->active) continue;
        const cAudio_Sound* s = Audio_FindSound(v->soundId);
        if (s && s->group == id) Audio_StopVoice(v, false);
    }
}

void AudioGroup_SetGain(int id, float gain, float milliseconds)
{
    // The comparison also turns a NaN gain into 0.
    if (CAudioGroup* g = AudioGroup_Find(id)) g->gain.Set(gain > 0.0f ? gain : 0.0f, milliseconds);
}

float AudioGroup_GetGain(int id)
{
    const CAudioGroup* g = AudioGroup_Find(id);
    // An unknown id gives 1, which leaves the product in CNoise::GetGain unchanged for a voice
    // without a sound.
    return g ? g->gain.Get() : 1.0f;
}

void AudioGroup_Tick()
{
    for (size_t i = 1; i < g_groups.size(); ++i) {
        CAudioGroup* g = g_groups[i];
        if (g->state == 3 && !VoicePlaysGroup(g->id)) {
            // The mixer buffers go before the file image, since a WAV buffer plays straight from
            // those bytes.
            for (cAudio_Sound* s : g->sounds) s->FreeBuffer();
            MemoryManager::Free(g->data);
            g->data = nullptr;
            for (cAudio_Sound* s : g->sounds) {
                s->data = nullptr;
                s->compressedData = nullptr;
                s->compressedSize = 0;
            }
            SetState(g, 0);
        } else if (g->state == 1 && g->loader && !g->loader->IsRunning()) {
            SetState(g, 2);
            // A thread that has finished still has to be joined; one that never started must not
            // be.
            if (g->loaderStarted) g->loader->Join();
            for (cAudio_Sound* s : g->sounds) s->ReportFault();
            // Each pair is passed as key, number, string.
            const int map = DsMap_CreateWithPairs(2, "type", 0.0, "audiogroup_load", "group_id", double(g->id),
                                                  static_cast<const char*>(nullptr));
            AsyncEvent_PostMap(map, 72);
        }
    }
    for (CAudioGroup* g : g_groups) g->gain.Update();
}

void AudioGroup_Destroy()
{
    for (CAudioGroup* g : g_groups) {
        // The loader uses the group and its lock, so it has to finish before either is deleted.
        if (g->loader) g->loader->Join();
        delete g->loader;
        delete g->lock;
        MemoryManager::Free(g->data);
        delete g;
    }
    g_groups.clear();
}
