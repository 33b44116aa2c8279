// The room table and the room order.
#include "Files/Run/Room_Resource.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Support/Support_ResourceNames.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/cArray.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

namespace {
// The table owns its rooms. The game data's rooms (thousands in a large game, each about a
// kilobyte) are made in one block: such a room is destroyed in place and the block freed when the
// table is emptied. A room added at run time is a heap room of its own.
class RoomTable : public cArray<CRoom> {
public:
    ~RoomTable() override { Empty(); }
    bool ReleaseAt(int64_t index) override
    {
        if (!InRange(index)) return false;
        if (CRoom* room = m_data[index]) {
            if (InBlock(room)) room->~CRoom();
            else delete room;
        }
        m_data[index] = nullptr;
        return true;
    }
    void Empty()
    {
        Clear();
        MemoryManager::Free(m_block);
        m_block = nullptr;
        m_blockRooms = 0;
    }
    // Storage for `count` rooms of an emptied table; null when there is none to be had.
    CRoom* MakeBlock(uint32_t count)
    {
        if (count == 0) return nullptr;
        m_block = static_cast<CRoom*>(MemoryManager::Alloc(uint64_t(count) * sizeof(CRoom), __FILE__, __LINE__, false));
        m_blockRooms = m_block ? count : 0;
        return m_block;
    }

private:
    bool InBlock(const CRoom* room) const
    {
        const auto at = reinterpret_cast<uintptr_t>(room), first = reinterpret_cast<uintptr_t>(m_block);
        return m_block && at >= first && at < first + m_blockRooms * sizeof(CRoom);
    }
    CRoom* m_block = nullptr;
    size_t m_blockRooms = 0;
};

RoomTable g_Rooms;
// Parallel to g_Rooms, null for a slot without a name. The game data's names are its own texts
// (the table is emptied before the file goes); a room added at run time names itself in
// g_AddedRoomNames, whose texts keep their place as it grows.
std::vector<const char*> g_RoomNames;
std::deque<std::string> g_AddedRoomNames;
std::vector<int32_t> g_RoomOrder;
int32_t g_LastTileId = 0;

int32_t Append(CRoom* room, std::string name)
{
    const auto index = int32_t(g_Rooms.Length());
    g_Rooms.SetLength(index + 1);
    g_Rooms.Set(index, room);
    g_AddedRoomNames.push_back(std::move(name));
    g_RoomNames.resize(size_t(index) + 1);
    g_RoomNames[size_t(index)] = g_AddedRoomNames.back().c_str();
    return index;
}
} // namespace

void Room_Init()
{
    g_Rooms.Empty();
    g_RoomNames.clear();
    g_AddedRoomNames.clear();
    g_RoomOrder.clear();
    GUI_ResetSettings();
    g_RoomToPortScaleX = g_RoomToPortScaleY = 1.0f;
}

void Room_SetOrder(const int32_t* rooms, int32_t count)
{
    g_RoomOrder.assign(rooms, rooms + (count > 0 ? count : 0));
}

void Room_SetLastInstanceId(int32_t id) { Instance_LastId = id; }
void Room_SetLastTileId(int32_t id) { g_LastTileId = id; }
int32_t Room_LastTileId() { return g_LastTileId; }

CRoom* Room_Data(int32_t index) { return g_Rooms.Get(index); }
bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }

const char* Room_Name(int32_t index)
{
    if (index < 0 || size_t(index) >= g_RoomNames.size() || !g_RoomNames[size_t(index)]) return "<undefined>";
    return g_RoomNames[size_t(index)];
}

int32_t Room_Number() { return int32_t(g_Rooms.Length()); }

int32_t Room_FindByName(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_RoomNames.size(); ++i)
        if (g_Rooms.Get(int64_t(i)) && g_RoomNames[i] && std::strcmp(g_RoomNames[i], name) == 0) return int32_t(i);
    return -1;
}

int32_t Room_OrderCount() { return int32_t(g_RoomOrder.size()); }

// An empty order has no first or last room: -1, rather than reading past the order.
int32_t Room_First() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.front(); }
int32_t Room_Last() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.back(); }

int32_t Room_Next(int32_t room)
{
    const auto n = int32_t(g_RoomOrder.size());
    if (n < 2) return -1;
    for (int32_t i = n - 2; i >= 0; --i)
        if (g_RoomOrder[size_t(i)] == room) return g_RoomOrder[size_t(i) + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const auto n = int32_t(g_RoomOrder.size());
    if (n < 2) return -1;
    for (int32_t i = 1; i < n; ++i)
        if (g_RoomOrder[size_t(i)] == room) return g_RoomOrder[size_t(i) - 1];
    return -1;
}

int32_t Room_Add()
{
    auto* room = new CRoom;
    room->CreateEmptyData();
    return Append(room, Resource_NewName("__newroom", int32_t(g_RoomNames.size())));
}

int32_t Room_Duplicate(int32_t index)
{
    CRoom* source = Room_Data(index);
    if (!source) return -1;
    auto* room = new CRoom;
    room->ownsDescription = true;
    room->Assign(source, false, false);
    // The copy's views share the source's cameras: ending a room must not destroy them.
    for (const RoomView& view : room->views)
        if (view.cameraId != -1)
            if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->roomOwned = false;
    return Append(room, Resource_NewName("__newroom", int32_t(g_RoomNames.size())));
}

bool Room_Assign(int32_t destination, int32_t source)
{
    CRoom* from = Room_Data(source);
    if (!from || !Room_Exists(destination)) return false;
    auto* room = new CRoom;
    room->Assign(from, false, true);
    g_Rooms.ReleaseAt(destination);
    g_Rooms.Set(destination, room);
    return true;
}

// The ROOM chunk: an entry list, position = room index. Of each entry only the name (its first
// u32) is read here; the room reads the rest itself.
bool Room_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    DataEntryList list;
    std::vector<const char*> names;
    const uint64_t bound = block.TextBound();   // the walk writes nothing into the block
    const bool ok = Data_CheckedEntryList(block, chunkOffset, chunkLength, "room list", &list, [&](uint32_t i, uint32_t entry) {
        if (names.empty()) names.resize(list.count, nullptr);
        if (block.Contains(entry, 4) && block.StringWithin(block.WordAt(entry), bound, &names[i])) return true;
        Data_Complain("room %u lies outside the file or names no string", i);
        return false;
    });
    if (!ok) return false;
    names.resize(list.count, nullptr);
    g_Rooms.Empty();
    g_Rooms.SetLength(int64_t(list.count));
    g_RoomNames.assign(list.count, nullptr);
    g_AddedRoomNames.clear();
    uint32_t present = 0;
    for (uint32_t i = 0; i < list.count; ++i) present += list.At(block, i) != 0;
    CRoom* const storage = g_Rooms.MakeBlock(present);
    uint32_t made = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t entry = list.At(block, i);
        if (!entry) continue;
        CRoom* room = storage ? new (storage + made++) CRoom : new CRoom;
        if (!room->LoadNewFromChunk(block, entry)) {
            if (storage) room->~CRoom();
            else delete room;
            Data_Complain("room %u (%s) is damaged", i, names[i] ? names[i] : "");
            return false;
        }
        g_Rooms.Set(int64_t(i), room);
        g_RoomNames[i] = names[i];
    }
    return true;
}
