// The background table (chunk layout in the header).
#include "Files/Background/Background_Main.h"

#include "Files/Code/Code_Console.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the game's backgrounds in a vector of slots, where position is the index scripts and rooms
// use, so slots are not compacted. Loading empties the table, sizes it from the entry list and
// fills a slot once its background has loaded completely. Lookups go through SlotAt, which turns a
// bad index into null, and a slot without a background counts as missing. Pointers and names
// handed out stay valid until the table is reloaded or freed.
struct Slot {
    std::unique_ptr<CBackground> background;
    std::string name;
};
std::vector<Slot> g_Backgrounds;

Slot* SlotAt(int32_t index)
{
    return index >= 0 && size_t(index) < g_Backgrounds.size() ? &g_Backgrounds[size_t(index)] : nullptr;
}

// Also empties the table, so that entries loaded before the damaged one do not remain as a partial
// set.
bool Damaged(const char* what, uint32_t entry)
{
    Console_ErrorPrintf("BGND chunk is damaged: %s of entry %u lies outside the data\n", what, entry);
    Background_FreeAll();
    return false;
}

} // namespace

bool Background_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    Background_FreeAll();
    DataEntryList list;
    if (!DataBlock_EntryList(block, chunkOffset, chunkLength, &list)) {
        Console_ErrorPrintf("BGND chunk is damaged: its entry list does not fit the chunk\n");
        return false;
    }
    // Sized before the entries are visited, so an index that is never filled stays an empty slot.
    g_Backgrounds.resize(list.count);
    const DataChunkFault fault =
        DataBlock_ForEachNamedEntry(block, list, "a field, the texture-page entry or the frames", [&](uint32_t i, uint32_t offset, const char* name) {
            auto background = std::make_unique<CBackground>();
            if (!background->LoadFromChunk(block, offset)) return false;
            g_Backgrounds[i] = {std::move(background), name};
            return true;
        });
    if (fault.what) return Damaged(fault.what, fault.entry);
    return true;
}

// Swapping with a temporary vector gives the memory back, which clear() would not do.
void Background_FreeAll() { std::vector<Slot>().swap(g_Backgrounds); }

void Background_Shutdown()
{
    for (Slot& s : g_Backgrounds) std::string().swap(s.name);
    for (Slot& s : g_Backgrounds)
        if (s.background) s.background->FreeTexture();
    // The textures are already released and their ids are -1, so the destructors do not free them
    // a second time.
    for (Slot& s : g_Backgrounds) s.background.reset();
    Background_FreeAll();
}

void Background_InitTextures()
{
    for (Slot& s : g_Backgrounds) {
        if (!s.background) continue;
        // The order matters: InitTexturePage copies the texture id that CreateTexture has just
        // set.
        s.background->CreateTexture();
        s.background->InitTexturePage();
    }
}

CBackground* Background_Data(int32_t index)
{
    Slot* s = SlotAt(index);
    return s ? s->background.get() : nullptr;
}

bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }

const char* Background_Name(int32_t index)
{
    Slot* s = SlotAt(index);
    return s && s->background ? s->name.c_str() : "<undefined>";
}

int32_t Background_Number() { return int32_t(g_Backgrounds.size()); }

int32_t Background_FindByName(const char* name)
{
    if (!name) return -1;
    // Slots without a background are skipped, so searching for an empty name cannot return an
    // empty slot.
    for (size_t i = 0; i < g_Backgrounds.size(); ++i)
        if (g_Backgrounds[i].background && g_Backgrounds[i].name == name) return int32_t(i);
    return -1;
}
