// The path table (design and chunk layout in the header).
#include "Files/Path/Path_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Support/Support_ResourceNames.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stores the paths in a table of slots, each owning its path on the heap, and looks them up by
// index or name. Loading replaces the whole table, while Path_Add and Path_Duplicate both go
// through AppendSlot, which puts new paths at the end. Deleting empties a slot without removing
// it, so the other indices stay valid. Growth may move the slots and invalidate Slot pointers, but
// CPath pointers survive it.
struct Slot {
    std::unique_ptr<CPath> path;
    std::string name;
    bool named = false;         // a path put into an empty slot by Path_Assign has no name
};

// Count = slots.size(); the capacity is kept apart, as the growth rule is observable.
std::vector<Slot> g_Paths;
int32_t g_Capacity = 0;

Slot* SlotAt(int32_t index)
{
    return index >= 0 && size_t(index) < g_Paths.size() ? &g_Paths[size_t(index)] : nullptr;
}

int32_t AppendSlot(std::unique_ptr<CPath> path, bool exactCapacity)
{
    const auto index = int32_t(g_Paths.size());
    const int32_t count = index + 1;
    if (exactCapacity) {
        g_Capacity = count;
    } else if (g_Capacity < count) {
        // From capacity 10, an 11th slot gives 15. From 0 the product stays 0, so the first slot
        // takes the fallback of 0 + 11 = 11.
        g_Capacity = g_Capacity * 3 / 2;
        if (g_Capacity < count) g_Capacity = index + 11;
    }
    g_Paths.reserve(size_t(g_Capacity));
    g_Paths.push_back({std::move(path), Resource_NewName("__newpath", index), true});
    return index;
}

bool Damaged(const char* what, uint32_t entry)
{
    Console_ErrorPrintf("PATH chunk is damaged: %s of entry %u lies outside the data\n", what, entry);
    // Entries loaded before the damaged one are dropped too, so no partly loaded table remains.
    Path_FreeAll();
    return false;
}

} // namespace

bool Path_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    Path_FreeAll();
    DataEntryList list;
    if (!DataBlock_EntryList(block, chunkOffset, chunkLength, &list)) {
        Console_ErrorPrintf("PATH chunk is damaged: its entry list does not fit the chunk\n");
        return false;
    }
    // All slots exist before any entry is read, so a skipped entry leaves an empty slot and later
    // paths keep their index.
    g_Paths.resize(list.count);
    g_Capacity = int32_t(list.count);
    const DataChunkFault fault =
        DataBlock_ForEachNamedEntry(block, list, "the point list", [&](uint32_t i, uint32_t offset, const char* name) {
            auto path = std::make_unique<CPath>();
            if (!path->LoadFromChunk(block, offset)) return false;
            g_Paths[i] = {std::move(path), name, true};
            return true;
        });
    if (fault.what) return Damaged(fault.what, fault.entry);
    return true;
}

void Path_InitEmpty()
{
    std::vector<Slot>().swap(g_Paths);
    g_Capacity = 0;
}

void Path_FreeAll()
{
    std::vector<Slot>().swap(g_Paths);
    g_Capacity = 0;
}

CPath* Path_Data(int32_t index)
{
    Slot* s = SlotAt(index);
    return s ? s->path.get() : nullptr;
}

bool Path_Exists(int32_t index) { return Path_Data(index) != nullptr; }

const char* Path_Name(int32_t index)
{
    Slot* s = SlotAt(index);
    // A path without a name also gives "<undefined>". The pointer belongs to the slot's string, so
    // it must not be kept across a deletion, a reload or growth of the table.
    return s && s->path && s->named ? s->name.c_str() : "<undefined>";
}

int32_t Path_Count()
{
    int32_t n = 0;
    for (const Slot& s : g_Paths) n += s.path ? 1 : 0;
    return n;
}

int32_t Path_Number() { return int32_t(g_Paths.size()); }
int32_t Path_Capacity() { return g_Capacity; }

int32_t Path_FindByName(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_Paths.size(); ++i)
        if (g_Paths[i].path && g_Paths[i].named && g_Paths[i].name == name) return int32_t(i);
    return -1;
}

int32_t Path_Add() { return AppendSlot(std::make_unique<CPath>(), false); }

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Data(index);
    if (!source) return -1;
    auto copy = std::make_unique<CPath>();
    copy->Assign(source);
    // The exact capacity can lower the reported value: duplicating into slot 4 sets it to 5, even
    // if it was 11.
    return AppendSlot(std::move(copy), true);
}

bool Path_Assign(int32_t destination, int32_t source)
{
    const CPath* from = Path_Data(source);
    Slot* to = SlotAt(destination);
    if (!from || !to) return false;
    // This test follows the lookups, so assigning an empty slot to itself returns false without
    // raising the error.
    if (destination == source) {
        RaiseRuntimeError("ERROR: Can not assign a path to itself!");
        return false;
    }
    if (!to->path) to->path = std::make_unique<CPath>();
    // An existing destination keeps its CPath object and its name; only the contents change.
    to->path->Assign(from);
    return true;
}

bool Path_Delete(int32_t index)
{
    Slot* s = SlotAt(index);
    if (!s || !s->path) return false;
    // The empty slot is not refilled by Path_Add, but Path_Assign can put a path into it.
    s->path.reset();
    std::string().swap(s->name);
    s->named = false;
    return true;
}
