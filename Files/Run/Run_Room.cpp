#include "Files/Run/Run_Room.h"

#include "Files/Code/VM_Exec.h"
#include "Files/Code/Code_Caches.h"

#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Extension/Extension_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Reset.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Data/Data_File.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Input_VirtualKey.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Collision.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_PendingLists.h"
#include "Files/Run/Run_Update.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Support/Support_DebugEvents.h"
#include "Platform/Timing.h"

#include <string>
#include <unordered_set>
#include <vector>

bool Run_GameRunning = false;
bool Run_WaitingForDebugger = false;
int32_t Run_DrawnFrames = 0;

namespace {
std::vector<CRoom*> g_roomArray;                // live copies by room index; owned

struct CarriedInstance {
    CInstance* instance;
    std::string layerName;                      // "" when it was on no named layer
};
std::vector<CarriedInstance> g_carried;

bool g_gameEnding = false;
bool g_gameEndCodeTaken = false;
std::vector<int32_t> g_gameEndCodes;            // our own copy of the game-end code list
int32_t g_gameEndCount = 0;

void RemoveDead(CRoom* room)
{
    if (room) Room_RemoveDeadInstances(room);
}

void FlushAndRemoveDead()
{
    UpdateActiveLists();
    RemoveDead(Run_CurrentRoom);
}

// Runs one code entry by index with self and other; the result is discarded.
void RunCodeIndex(int32_t index, CInstance* self, CInstance* other)
{
    if (index < 0) return;
    CCode* run = new CCode(index, 0);
    RValue result;
    Code_RunOrError(self, other, run, &result, 1);
    RValue_FreeIfRef(&result);
    delete run;
}

void ResizeRoomArray(size_t length)
{
    while (g_roomArray.size() > length) {
        delete g_roomArray.back();
        g_roomArray.pop_back();
    }
    g_roomArray.resize(length, nullptr);
}

// Makes the room's placed instances without running their events; their ids in placement order.
std::vector<int32_t> CreatePlacedInstances(CRoom* room)
{
    std::vector<int32_t> ids;
    for (const RoomInstanceRecord& s : room->instanceRecords) {
        if (!Object_Exists(s.objectIndex)) continue;
        // An id already alive is a carried persistent instance: this one takes it over at the
        // room start and is the one the id names from here.
        CInstance* i = Instance_Create(s.objectIndex, float(s.x), float(s.y), s.id);
        Room_UnlinkInstance(room, i);          // on its layer, into the active list by depth
        Layer_BindPlaceholder(room, i);
        Room_LinkByDepth(room, i);
        i->image_xscale = s.xscale;
        i->image_yscale = s.yscale;
        i->image_angle = s.angle;
        i->SetImageSpeed(s.imageSpeed);
        i->SetImageIndex(float(s.imageIndex));
        i->image_blend = s.colour & 0xFFFFFF;
        i->image_alpha = float(s.colour >> 24) / 255.0f;
        i->UpdateUntransformedFlag();
        g_PhysicsHooks.recreateInstanceBody(i, room);     // its body takes the placed scale
        ids.push_back(s.id);
    }
    return ids;
}

bool InActiveList(const CRoom* room, const CInstance* instance)
{
    for (const CInstance* i = room->activeHead; i; i = i->next)
        if (i == instance) return true;
    return false;
}

// The layer a carried instance goes to: the room's layer of the name it left on, made at its depth
// when the room has none; -1 (a layer by depth) without a name.
int32_t TargetLayer(CRoom* room, const std::string& name, float depth)
{
    if (name.empty()) return -1;
    CLayer* layer = Layer_FindByName(room, name.c_str());
    if (!layer) layer = Layer_Create(room, Real_TruncToInt32(depth), name.c_str());
    return layer ? layer->id : -1;
}

// Hands every instance of both lists back to the collector and empties the lists.
void ReleaseInstances(CRoom* room)
{
    std::unordered_set<const CInstance*> going;
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i; i = i->next) going.insert(i);
    Object_RemoveInstances(going);   // out of the type lists at once: each release then finds nothing to search
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i;) {
            CInstance* next = i->next;
            Instance_Release(i);
            i = next;
        }
    Room_ForgetInstances(room);
}

// At game end the persistent rooms kept from earlier visits end with the game: their instances
// get Clean Up and leave it.
void EndKeptRooms()
{
    for (CRoom* room : g_roomArray) {
        if (!room) continue;
        Room_CleanUpInstances(room);
        ReleaseInstances(room);
    }
}

const RoomInstanceRecord* StoredInstanceOf(CRoom* room, int32_t id)
{
    for (const RoomInstanceRecord& s : room->instanceRecords)
        if (s.id == id) return &s;
    return nullptr;
}
} // namespace

CRoom* Run_LiveRoom(int32_t index)
{
    return index >= 0 && size_t(index) < g_roomArray.size() ? g_roomArray[size_t(index)] : nullptr;
}

std::vector<CRoom*>& Run_LiveRooms() { return g_roomArray; }

void Run_SetCurrentRoom(CRoom* room) { Run_CurrentRoom = room; }

int32_t Room_CountPresent()
{
    int32_t count = 0;
    for (int32_t i = 0; i < Room_Number(); ++i) count += Room_Data(i) != nullptr;
    return count;
}

// ---- Commands ----------------------------------------------------------------------------------

void Command_GotoRoom(int32_t room)
{
    if (NewRoom == kNewRoom_GameEnd || NewRoom == kNewRoom_Abort) {
        g_ErrorConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    Game_TransitionKind = 0;
    // The index is checked before it is stored, so a bad one never reaches the end of the frame.
    if (!Room_Exists(room)) {
        RaiseRuntimeError("Unexisting room number: %d", room);
        NewRoom = kNewRoom_Abort;
        return;
    }
    NewRoom = room;
}

namespace {
// A step along the room order; past its end the error, and an abort when the error returns.
void GotoNeighbour(int32_t end, int32_t (*neighbour)(int32_t), const char* pastTheEnd)
{
    if (Room_CurrentIndex != end) {
        Command_GotoRoom(neighbour(Room_CurrentIndex));
        return;
    }
    RaiseRuntimeErrorText(pastTheEnd);
    NewRoom = kNewRoom_Abort;
}
} // namespace

void Command_GotoNext() { GotoNeighbour(Room_Last(), Room_Next, "Moving to next room after the last room."); }
void Command_GotoPrevious() { GotoNeighbour(Room_First(), Room_Previous, "Moving to previous room before the first room."); }

void Command_GameRestart()
{
    NewRoom = kNewRoom_Restart;
    if (Debug_EventsWanted()) Debug_AddEvent(2, "Game restarted");
}

bool Command_GameEnding() { return g_gameEnding; }

int32_t Command_GameEndCodeCount()
{
    if (!g_gameEndCodeTaken) return int32_t(DataFile_GameEndScripts().size());
    return g_gameEndCount;
}

void Command_GameEnd()
{
    // The debugger holds its breakpoints back while it restarts the game: that is no end.
    if (g_VMSuspendBreakpoints) return;
    // The list is copied once: the loaded data file's memory is never written.
    if (!g_gameEndCodeTaken) {
        g_gameEndCodes = DataFile_GameEndScripts();
        g_gameEndCount = int32_t(g_gameEndCodes.size());
        g_gameEndCodeTaken = true;
    }
    g_gameEnding = true;
    for (int32_t k = 0; k < g_gameEndCount; ++k) {
        auto* self = reinterpret_cast<CInstance*>(g_pGlobal);
        RunCodeIndex(g_gameEndCodes[size_t(k)], self, self);
    }
    g_gameEndCount = -1;
    g_gameEnding = false;
    NewRoom = kNewRoom_GameEnd;
}

// ---- Room change -------------------------------------------------------------------------------

bool HandleNewRoom()
{
    const int32_t code = NewRoom;
    if (code == kNewRoom_None) return false;
    if (code == kNewRoom_GameEnd || code == kNewRoom_Abort) {
        NewRoom = kNewRoom_None;
        Run_GameRunning = false;
        g_Running = false;
        return true;
    }
    if (code == kNewRoom_Restart) {
        EndGame();
        NewRoom = kNewRoom_None;
        Gamepad_PostDiscoveredAll();        // the restarted game hears of the pads already there
        VM_RearmBreakpointsAfterRestart();
        StartGame();
        return false;
    }
    if (code < 0 || !Room_Exists(code)) {
        // Codes this loop does not know (a load request without a queued load) are dropped.
        NewRoom = kNewRoom_None;
        return false;
    }
    SwitchRoom(code);
    return false;
}

void SwitchRoom(int32_t index)
{
    if (Debug_EventsWanted()) Debug_AddEvent(2, "Room switch from %s to %s", Room_Name(Room_CurrentIndex), Room_Name(index));
    EndRoom(false);
    StartRoom(index, false);
}

void EndRoom(bool gameEnding)
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    FlushAndRemoveDead();
    const int32_t savedNewRoom = NewRoom;
    NewRoom = kNewRoom_None;                    // events run during the room end
    g_EffectsHooks.callRoomLayerEffects(room, "room_end", false);   // the effects first, then Room End
    PerformEventAll(EVENT_OTHER, 5);
    FlushAndRemoveDead();
    if (gameEnding) {
        PerformEventAll(EVENT_OTHER, 3);
        for (CInstance* i = room->activeHead; i;) {
            CInstance* next = i->next;
            if (i->flags & INSTANCE_PERSISTENT) PerformInstanceEvent(i, i, EVENT_CLEANUP, 0);
            i = next;
        }
        FlushAndRemoveDead();
    }
    NewRoom = savedNewRoom;
    g_ParticleHooks.roomEnd();
    Camera_RoomEnd(room);
    VirtualKey_ClearAll();
    Run_FlushActivations();

    // Persistent instances go with the game to the next room. No body outlives the room's
    // simulation: a persistent room binds its instances' bodies again on its next visit.
    g_carried.clear();
    g_carried.reserve(10);
    for (CInstance* i = room->activeHead; i; i = i->next) {
        g_PhysicsHooks.releaseInstance(i);
        if (!(i->flags & INSTANCE_PERSISTENT) || (i->flags & INSTANCE_SKIP_MASK)) continue;
        std::string layer;
        if (i->flags & INSTANCE_ON_LAYER) {
            if (CLayer* l = Layer_FindById(room, i->layer_id); l && !l->autoManaged) layer = l->name;
        }
        g_carried.push_back({i, layer});
    }
    for (const CarriedInstance& c : g_carried) {
        if (c.instance->flags & INSTANCE_ON_LAYER) Layer_RemoveInstance(room, c.instance);
        Room_UnlinkInstance(room, c.instance);
        if (c.instance->object) c.instance->object->RemoveInstance(c.instance);
    }
    FlushAndRemoveDead();

    if (room->persistent) {
        // The instances stay in the room's lists for the next visit, out of the registry, and
        // out of the image walks until then.
        for (CInstance* i = room->activeHead; i; i = i->next) {
            i->LeaveImageWalk();
            if (i->flags & INSTANCE_SKIP_MASK) continue;
            if (i->object) i->object->RemoveInstance(i);
            Instance_Unregister(i);
        }
        MotionSet_Changed();   // a visit again begins with a whole image walk
    } else {
        Room_CleanUpInstances(room);
        ReleaseInstances(room);
        Layer_ReleaseRoomElements(room);
        if (Room_CurrentIndex >= 0 && size_t(Room_CurrentIndex) < g_roomArray.size() && g_roomArray[size_t(Room_CurrentIndex)] == room) {
            g_roomArray[size_t(Room_CurrentIndex)] = nullptr;
            delete room;
        }
        Run_CurrentRoom = nullptr;
    }
    Run_PendingLists[PENDING_ACTIVATION].count = 0;
    Collision_Reset();
}

void StartRoom(int32_t index, bool first)
{
    NewRoom = kNewRoom_None;
    if (first) IO_Clear();
    if (index < 0) return;
    if (size_t(index) >= g_roomArray.size()) ResizeRoomArray(size_t(index) + 1);
    Room_CurrentIndex = index;
    CRoom* room = g_roomArray[size_t(index)];
    const bool created = room == nullptr;
    std::vector<int32_t> creation;
    if (!created) {
        // A persistent room visited before: its instances join the game again.
        for (CInstance* i = room->activeHead; i; i = i->next) {
            if (i->flags & INSTANCE_SKIP_MASK) continue;
            if (i->object) i->object->AddInstance(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
            g_PhysicsHooks.recreateInstanceBody(i, room);
            Instance_Register(i);
        }
        for (CInstance* i = room->deactivatedHead; i; i = i->next) g_PhysicsHooks.recreateInstanceBody(i, room);
        Run_CurrentRoom = room;
    } else {
        room = new CRoom;
        g_roomArray[size_t(index)] = room;
        if (CRoom* source = Room_Data(index)) room->Assign(source, true, true);
        Run_CurrentRoom = room;
        creation = CreatePlacedInstances(room);
    }
    g_ParticleHooks.roomStart();

    Camera_RoomStart();

    // Carried instances join this room, ahead of the creation events.
    for (const CarriedInstance& c : g_carried) {
        CInstance* i = c.instance;
        CInstance* placed = Instance_FindById(i->id);
        if (placed && placed != i && InActiveList(room, placed)) {
            // The persistent instance placed in this room takes over the carried one: its state,
            // and the carried one's layer in place of its own element. The carried one leaves.
            Layer_RemoveInstance(room, placed);
            placed->CopyFrom(i, true);
            Instance_Release(i);
            g_PhysicsHooks.recreateInstanceBody(placed, room);
            placed->carried = true;
            placed->flags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
            placed->layer_id = TargetLayer(room, c.layerName, placed->depth);
            Layer_AddInstanceByDepth(room, placed);
            Room_UnlinkInstance(room, placed);
            Room_LinkByDepth(room, placed);
            continue;
        }
        if (i->object) i->object->AddInstance(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
        i->flags |= INSTANCE_BBOX_DIRTY;
        g_PhysicsHooks.recreateInstanceBody(i, room);
        Room_LinkByDepth(room, i);
        Instance_Register(i);
        if (!c.layerName.empty()) i->layer_id = TargetLayer(room, c.layerName, i->depth);
        i->carried = true;
    }
    g_carried.clear();
    // Placeholders bind to the room's instances; the others are placed by their layer id or depth.
    Layer_StartRoom(room);
    Collision_RebuildTree(true);

    if (created) {
        for (int32_t id : creation) {
            CInstance* i = Instance_FindById(id);
            if (!i) continue;
            if (i->carried) {
                i->carried = false;
                continue;
            }
            if (i->flags & INSTANCE_GONE_MASK) continue;
            const RoomInstanceRecord* s = StoredInstanceOf(room, id);
            PerformInstanceEvent(i, i, EVENT_PRECREATE, 0);
            if (s && !(i->flags & INSTANCE_GONE_MASK)) RunCodeIndex(s->preCreateCode, i, i);
            if (i->flags & INSTANCE_GONE_MASK) continue;
            PerformInstanceEvent(i, i, EVENT_CREATE, 0);
            if (s && !(i->flags & INSTANCE_GONE_MASK)) RunCodeIndex(s->creationCode, i, i);
            i->flags |= INSTANCE_CREATED;
        }
    }
    for (CInstance* i = room->activeHead; i; i = i->next) i->carried = false;
    FlushAndRemoveDead();
    if (first) {
        PerformEventAll(EVENT_OTHER, 2);
        FlushAndRemoveDead();
    }
    if (created && room->creationCode >= 0) {
        const EventContextState saved = EventContext;
        EventContext.objectIndex = -1;
        EventContext.eventType = kEventType_RoomCreation;
        EventContext.eventNumber = -1;
        KKObjectBase* self = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        try {
            RunCodeIndex(room->creationCode, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self));
        } catch (...) {
            EventContext = saved;
            throw;
        }
        EventContext = saved;
    }
    PerformEventAll(EVENT_OTHER, 4);
    g_EffectsHooks.callRoomLayerEffects(nullptr, "room_start", false);
    FlushAndRemoveDead();
}

void StartGame()
{
    g_EffectsHooks.gameStart();
    g_DebugConsole.Output("Done g_EffectsManager.Init()\n");
    if (g_RenderStateManager.depth > 0) {   // back to the GPU state saved when the game was prepared
        g_RenderStateManager.PopStates();
        g_RenderStateManager.PushStates();
    }
    g_DebugConsole.Output("Done RenderStateManager\n");
    ObjectLists();
    CreateColPairs();
    g_DebugConsole.Output("Done ObjectLists\n");
    if (!Extension_Initialize(Instance_CreateScratch)) return;
    g_DebugConsole.Output("Done Extension_Initialize\n");
    ResizeRoomArray(size_t(Room_Number() > 0 ? Room_Number() : 0));
    if (!g_carried.empty()) {
        // Instances carried out of the last room of the previous run leave the game.
        g_DebugConsole.Output("Doing Persistent Instances\n");
        for (const CarriedInstance& c : g_carried) Instance_Release(c.instance);
        g_carried.clear();
        g_DebugConsole.Output("Done Persistent Instances\n");
    }
    if (Run_WaitingForDebugger) return;
    if (NewRoom == kNewRoom_GameEnd || NewRoom == kNewRoom_Abort) {
        g_ErrorConsole.Output("Game ended before loading first room\n");
        Run_GameRunning = false;
        g_Running = false;
        return;
    }
    if (NewRoom == kNewRoom_Restart || NewRoom == kNewRoom_None || !Room_Exists(NewRoom)) NewRoom = Room_First();
    g_DebugConsole.Output("About to startroom\n");
    StartRoom(NewRoom, true);
    if (NewRoom >= 0) SwitchRoom(NewRoom);
}

void Run_BeginGame()
{
    if (!Run_GameRunning) {
        g_gameEndCodeTaken = false;             // a new game takes its own game-end code list
        Run_GameRunning = true;
        g_Running = true;
        StartGame();
    }
    Run_WaitingForDebugger = false;
}

void EndGame()
{
    try {
        EndRoom(true);
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
    EndKeptRooms();
    ResizeRoomArray(0);
    Run_CurrentRoom = nullptr;
    Room_CurrentIndex = -1;
    // An extension that fails to finalise leaves the cursor, sounds and render states as they are.
    if (!Extension_Finalize(Instance_CreateScratch)) return;
    Window_SetCursor(0);
    Audio_StopAll(true);
    GR_Text_ResetState();                   // draw colour, alpha, font and alignments
    g_RenderStateManager.Reset();
    Collision_Reset();
    g_EffectsHooks.gameEnd();               // the layer effects of every room
    GC_Collect(4);
}

void Game_Prepare()
{
    if (g_CurrentGeneration) {
        GR_Draw_SetColour(g_Options.defaultDrawColour & 0xFFFFFF);
        g_GameClock.SetFPS(g_GameHeader.fps);
    }
    Game_Lives = -1;
    Game_Score = 0;
    Run_DrawnFrames = 0;
    Game_TransitionKind = 0;
    Game_CursorSprite = -1;
    Window_SetCursor(GameOptions.showCursor ? 0 : -1);
    GR_D3D_SetTextureFiltering((GameHeaderInfo.windowFlags & 0x8) != 0);   // the header's interpolation flag
}

void Run_InitGlobals()
{
    Game_InitState();
    Run_DrawnFrames = 0;
    Run_GameRunning = false;
    Run_WaitingForDebugger = false;
}

void Run_ResetGlobals()
{
    Game_Id = 0;
    // A game that ended or aborted leaves its request behind; the next game starts with none.
    NewRoom = kNewRoom_None;
    Run_GameRunning = false;   // the game has ended
    // The header read from its data file is not the next game's.
    GameHeaderInfo = GameHeaderInfoRecord{};
    // The global-variables object and the root container go with the collection, and the
    // collector's thread stops: the next load starts it with its own global object.
    Code_ResetGlobals();
}

void Run_FreePersistentInstances()
{
    for (const CarriedInstance& c : g_carried) Instance_Release(c.instance);
    g_carried.clear();
}

void Room_FreeAll()
{
    Run_CurrentRoom = nullptr;
    Room_CurrentIndex = -1;
    ResizeRoomArray(0);
    Run_DrawnFrames = 0;
    Layer_Reset();
}
