// Game save and load (see the header).
#include "Files/Run/Run_GameSave.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Support/Support_DebugEvents.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Run/Input_VirtualKey.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_SaveStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// The queued load owns its bytes (a file's contents, or a copy of the caller's buffer), so the
// buffer may be deleted or reused before the load is applied.
std::unique_ptr<IBuffer> g_queued;

// The status values of items 2-18, read whole before any is applied.
struct RunState {
    int32_t gameId, room, newRoom, transition, score, showScore, showScoreWritten;
    std::string captionScore;
    int32_t lives, showLives;
    std::string captionLives;
    double health;
    int32_t showHealth;
    std::string captionHealth;
    int32_t cursor, drawnFrames, drawEnabled;
};

const char* CaptionText(const CountedString* s) { return s && s->m_text ? s->m_text : ""; }

void WriteState(SaveWriter& o)
{
    o.S32(kGameSaveMagic);
    o.S32(Game_Id), o.S32(Room_CurrentIndex), o.S32(NewRoom), o.S32(Game_TransitionKind), o.S32(Game_Score);
    o.Bool(Game_ShowScore), o.Bool(Game_ShowScoreWritten), o.Text(CaptionText(Game_CaptionScore));
    o.S32(Game_Lives), o.Bool(Game_ShowLives), o.Text(CaptionText(Game_CaptionLives));
    o.F64(Game_Health), o.Bool(Game_ShowHealth), o.Text(CaptionText(Game_CaptionHealth));
    o.S32(Game_CursorSprite), o.S32(Run_DrawnFrames), o.Bool(g_DrawEventEnabled);
}

bool ReadState(SaveReader& in, RunState* s)
{
    if (in.S32() != kGameSaveMagic || !in.ok) return false;
    s->gameId = in.S32(), s->room = in.S32(), s->newRoom = in.S32(), s->transition = in.S32(), s->score = in.S32();
    s->showScore = in.S32(), s->showScoreWritten = in.S32(), s->captionScore = in.Text();
    s->lives = in.S32(), s->showLives = in.S32(), s->captionLives = in.Text();
    s->health = in.F64(), s->showHealth = in.S32(), s->captionHealth = in.Text();
    s->cursor = in.S32(), s->drawnFrames = in.S32(), s->drawEnabled = in.S32();
    return in.ok;
}

void SetCaption(CountedString*& caption, const std::string& text)
{
    if (caption) CountedString_ReleaseRecord(caption);
    caption = CountedString_Create(text.c_str());
}

void ApplyState(const RunState& s)
{
    Game_Id = s.gameId, Room_CurrentIndex = s.room, NewRoom = s.newRoom, Game_TransitionKind = s.transition;
    Game_Score = s.score, Game_ShowScore = s.showScore != 0, Game_ShowScoreWritten = s.showScoreWritten != 0;
    SetCaption(Game_CaptionScore, s.captionScore);
    Game_Lives = s.lives, Game_ShowLives = s.showLives != 0;
    SetCaption(Game_CaptionLives, s.captionLives);
    Game_Health = s.health, Game_ShowHealth = s.showHealth != 0;
    SetCaption(Game_CaptionHealth, s.captionHealth);
    Game_CursorSprite = s.cursor, Run_DrawnFrames = s.drawnFrames, g_DrawEventEnabled = s.drawEnabled != 0;
}

// The camera section holds a slot count and, per slot, a presence word and a record of fixed
// size whose id names its slot. Checked before the camera manager reads it, so a damaged count
// or id can neither run the reader for ages nor size the camera table on its word.
constexpr int64_t kCameraRecordBytes = 4 + 6 * 16 * 4 + 9 * 4 + 4 + 3 * 4 + 4 + 4;

bool CamerasWellFormed(IBuffer* b)
{
    const int32_t start = b->m_position;
    SaveReader in{b};
    const int32_t count = in.Count(4);
    for (int32_t k = 0; k < count && in.ok; ++k) {
        const int32_t present = in.S32();
        if (present != 1) continue;
        if (in.Left() < kCameraRecordBytes) in.ok = false;
        const int32_t id = in.S32();
        if (id < 0 || id >= count) in.ok = false;
        if (in.ok) b->Seek(1, int(kCameraRecordBytes - 4));
    }
    b->Seek(0, start);
    return in.ok;
}

// The instances a room holds, in both lists.
template <typename F>
void EachInstance(CRoom* room, F&& f)
{
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i;) {
            CInstance* next = i->next;
            f(i);
            i = next;
        }
}

// Hands a room's instances back to the collector (no events) and deletes the room.
void DiscardRoom(CRoom* room, bool onLayers)
{
    EachInstance(room, [&](CInstance* i) {
        if (onLayers) Layer_RemoveInstance(room, i);
        Room_UnlinkInstance(room, i);
        Instance_Release(i);
    });
    delete room;
}

// Reads the room slots into fresh rooms; on success replaces every live room and its instances.
bool ReadRooms(IBuffer* b, int32_t currentIndex)
{
    SaveReader in{b};
    const int32_t n = in.Count(4);
    const int32_t lastId = in.S32(), lastTile = in.S32();
    if (!in.ok) return false;
    CRoom* current = Run_CurrentRoom;
    // The running room's instances leave the id table while the saved ones are read, so that
    // both can be told apart; they come back when the stream is refused.
    std::vector<CInstance*> running;
    if (current) EachInstance(current, [&](CInstance* i) {
        if (Instance_FindById(i->id) == i) {
            running.push_back(i);
            Instance_Unregister(i);
        }
    });
    const int32_t keepLastId = Instance_LastId;
    std::vector<CRoom*> read(size_t(n), nullptr);
    bool ok = true;
    for (int32_t k = 0; k < n && ok; ++k) {
        const int32_t present = in.S32();
        if (!in.ok) ok = false;
        else if (present != 0) {
            auto* room = new CRoom();
            read[size_t(k)] = room;
            ok = room->Deserialise(b, k == currentIndex);
        }
    }
    if (!ok || currentIndex < 0 || currentIndex >= n || !read[size_t(currentIndex)]) {
        for (size_t k = 0; k < read.size(); ++k)
            if (read[k]) {
                DiscardRoom(read[k], int32_t(k) == currentIndex);
            }
        for (CInstance* i : running) Instance_Register(i);
        Instance_LastId = keepLastId;
        Collision_RebuildTree(false);
        return false;
    }
    // Accepted: the old world goes, the saved one comes in.
    std::vector<CRoom*>& live = Run_LiveRooms();
    for (size_t k = 0; k < live.size(); ++k)
        if (live[k]) DiscardRoom(live[k], live[k] == current);
    if (current && std::find(live.begin(), live.end(), current) == live.end()) DiscardRoom(current, true);
    live = std::move(read);
    Instance_LastId = lastId;
    Room_SetLastTileId(lastTile);
    Run_CurrentRoom = live[size_t(currentIndex)];
    Room_UpdateRenderSize();
    for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
        if (Instance_FindById(i->id) != i) {
            Instance_Register(i);
            Collision_AddInstance(i);
            Layer_AddInstanceByDepth(Run_CurrentRoom, i);
        }
    Collision_RebuildTree(true);
    return true;
}

void LoadFailed(const char* what) { g_ErrorConsole.Output("WARNING: Game load failed, %s\n", what); }

// A buffer of the same kind holding a copy of the whole block (the readers go by the capacity).
std::unique_ptr<IBuffer> CopyOf(const IBuffer* source)
{
    std::unique_ptr<IBuffer> copy;
    if (source->m_type == eBuffer_Fast) copy = std::make_unique<Buffer_Fast>(source->m_size, source->m_type, source->m_alignment);
    else copy = std::make_unique<Buffer_Standard>(source->m_size, source->m_type, source->m_alignment);
    if (source->m_size > 0) std::memcpy(copy->m_data, source->m_data, size_t(source->m_size));
    copy->m_usedSize = source->m_usedSize;
    copy->m_position = 0;
    return copy;
}

bool AlreadyQueued()
{
    if (!g_queued) return false;
    g_ErrorConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
    return true;
}
} // namespace

void SaveGame_Write(IBuffer* buffer)
{
    SaveWriter o{buffer};
    WriteState(o);
    Variable_Global_Serialise(buffer);
    g_CameraManager.Serialise(buffer);
    std::vector<CRoom*>& live = Run_LiveRooms();
    o.S32(int32_t(live.size()));
    o.S32(Instance_LastId);
    o.S32(Room_LastTileId());
    for (CRoom* room : live) {
        o.Bool(room != nullptr);
        if (room) room->Serialise(buffer);
    }
    IO_SaveVirtualKeys(buffer);
    if (Debug_EventsWanted()) Debug_AddEvent(2, "Save game");
}

bool SaveGame_ToFile(const char* fileName)
{
    if (!fileName) return false;
    IBuffer buffer(131072, eBuffer_Grow, 1);
    SaveGame_Write(&buffer);
    // Written whole to a temporary file and renamed over the name.
    return LoadSave_WriteSaveFile(fileName, buffer.m_data, uint32_t(buffer.m_usedSize));
}

bool SaveGame_ToBuffer(int32_t bufferIndex)
{
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) return false;
    SaveGame_Write(buffer);
    return true;
}

bool LoadGame_FromFile(const char* fileName)
{
    if (!fileName) {
        g_ErrorConsole.Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    uint32_t size = 0;
    uint8_t* data = LoadSave_SaveFileExists(fileName) ? LoadSave_ReadSaveFile(fileName, &size)
                                                      : LoadSave_ReadBundleFile(fileName, &size);
    if (!data) {
        char mapped[LOADSAVE_MAX_PATH];
        if (LoadSave_MapBundlePath(mapped, sizeof mapped, fileName) != 0) mapped[0] = 0;
        g_ErrorConsole.Output("WARNING: Game load failed, %s not found\n", mapped[0] ? mapped : fileName);
        return false;
    }
    if (AlreadyQueued() || size > uint32_t(kBuffer_MaxSize)) {
        MemoryManager::Free(data);
        return false;
    }
    auto buffer = std::make_unique<IBuffer>(int(size), eBuffer_Grow, 1);
    buffer->Write(data, 1, int(size));
    buffer->m_position = 0;
    MemoryManager::Free(data);
    g_queued = std::move(buffer);
    if (Debug_EventsWanted()) Debug_AddEvent(2, "Load game");
    return true;
}

bool LoadGame_FromBuffer(int32_t bufferIndex)
{
    if (AlreadyQueued()) return false;
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) {
        g_ErrorConsole.Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    g_queued = CopyOf(buffer);
    if (Debug_EventsWanted()) Debug_AddEvent(2, "Load game");
    return true;
}

bool LoadGame_Pending() { return g_queued != nullptr; }

bool LoadGame_Apply()
{
    const std::unique_ptr<IBuffer> buffer = std::move(g_queued);
    if (!buffer) return false;
    if (buffer->m_position != 0) buffer->Seek(0, 0);
    return LoadGame_Read(buffer.get());
}

bool LoadGame_Read(IBuffer* buffer)
{
    SaveReader in{buffer};
    RunState state;
    if (!ReadState(in, &state)) {
        if (in.ok) return false;                // another magic number: ignored
        LoadFailed("the save ends inside its header");
        return false;
    }
    // What is replaced before the rooms are read is kept aside and put back on a refusal.
    IBuffer globals, cameras, keys;
    Variable_Global_Serialise(&globals);
    g_CameraManager.Serialise(&cameras);
    IO_SaveVirtualKeys(&keys);
    const auto putBack = [&](const char* why) {
        for (IBuffer* b : {&globals, &cameras, &keys}) b->Seek(0, 0);
        Variable_Global_DeSerialise(&globals);
        g_CameraManager.Deserialise(&cameras);
        IO_LoadVirtualKeys(&keys);
        LoadFailed(why);
        return false;
    };
    try {
        if (!Variable_Global_DeSerialise(buffer)) return putBack("its global variables are damaged");
        if (!CamerasWellFormed(buffer)) return putBack("its cameras are damaged");
        g_CameraManager.Deserialise(buffer);
        if (!ReadRooms(buffer, state.room)) return putBack("its rooms are damaged");
    } catch (const KKPFLException&) {
        // A reader raised (the globals' format check): the running game goes on.
        return putBack("the save does not fit this game");
    }
    ApplyState(state);
    if (!IO_LoadVirtualKeys(buffer)) LoadFailed("its virtual keys are damaged");
    return true;
}
