/*
 * Drives one step of a rollback game and supplies the callbacks through which the session saves,
 * restores and replays it. Rollback_Frame polls the session, hands over the local input and calls
 * Rollback_AdvanceFrame, which fetches the synchronized inputs, runs the update, moves the frame
 * number on and closes the frame. The session can call the same function again through the
 * listener to replay a frame. Both paths share g_Rollback, g_RollbackInput and the random
 * generator, so the game's generator state must be swapped in around simulation. Session events
 * update this shared state, and most are passed on to game events.
 */
#include "Files/Rollback/Rollback_Frame.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_WriteGuard.h"
#include "Files/Function/Function_Random.h"
#include "Files/Object/Object_Class.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Diff.h"
#include "Files/Rollback/Rollback_Input.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Rollback/Rollback_Snapshot.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Run/Run_Room.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/Timing.h"

#include <cstring>

namespace {

constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;

// Holds the managed-change lock with a reason for its scope.
struct ManagedLock {
    // The former reason is restored on exit, so locks may nest while the counter tracks the depth.
    // Only the pointer is kept, so the text must outlive the scope; string literals do.
    const char* previous;
    explicit ManagedLock(const char* reason) : previous(g_ManagedChangeReason)
    {
        ++g_ManagedChangeLock;
        g_ManagedChangeReason = reason;
    }
    ~ManagedLock()
    {
        --g_ManagedChangeLock;
        g_ManagedChangeReason = previous;
    }
};

// The generator state of the simulated game is swapped in around each part of the frame that
// belongs to the game, with reseeding refused there.
struct GameRandom {
    // Keeps the generator state that was active outside the game. Two of these must not overlap:
    // the inner one would load an outdated g_Rollback.randomState, and its end would lift the seed
    // lock while the outer one is still active.
    RandomState outer;
    GameRandom()
    {
        Random_GetState(&outer);
        Random_SetState(&g_Rollback.randomState);
        g_RandomSeedLocked = true;
    }
    ~GameRandom()
    {
        g_RandomSeedLocked = false;
        // The advanced game state has to be stored before the outer state is put back, since both
        // pass through the one live generator.
        Random_GetState(&g_Rollback.randomState);
        Random_SetState(&outer);
    }
};

void RaiseStartEvent(bool firstStart)
{
    RValue param;
    Rollback_NewStruct(&param);
    param.obj->AddReal("num_players", g_Rollback.numPlayers, kAttr);
    param.obj->AddReal("player_id", g_Rollback.localPlayerId, kAttr);
    param.obj->AddBool("first_start", firstStart, kAttr);
    // Event id 0 sets the start event apart from session events, which store their own code here.
    g_Rollback.eventId = 0;
    g_Rollback.SetEventParam(param.obj);
    PerformEventAll(EVENT_OTHER, kRollbackStartEvent);
}

// ---- The listener ----------------------------------------------------------------------------------
class PFSessionListener : public SessionListener {
public:
    bool SaveGameState(SavedState* out) override
    {
        // The order of writes is the snapshot format: frame, room, instances, previous inputs,
        // generator. LoadGameState, Rollback_PrintStateSummary and the state diff read it in this
        // order, so a change here has to be made in all of them.
        SnapshotWriter w;
        w.U64(uint64_t(g_Rollback.currentFrame));
        w.S32(Room_CurrentIndex);
        // The instance ids go to a list beside the buffer and are not part of the byte format. On
        // failure the caller's buffer is left as it was.
        if (!Rollback_SaveInstances(w, &out->idList)) return false;
        w.Raw(g_RollbackInput.previousInputs.data(), g_RollbackInput.previousInputs.size());
        RandomState rs;
        // Reads the live generator and not g_Rollback.randomState, because the stored copy is
        // refreshed only when the GameRandom scope ends and would be stale in the middle of a
        // frame.
        Random_GetState(&rs);
        w.Raw(&rs, sizeof rs);
        out->buffer = std::move(w.bytes);
        return true;
    }

    bool LoadGameState(const uint8_t* bytes, size_t size, const std::vector<int32_t>* idList) override
    {
        SnapshotReader in(bytes, size);
        g_Rollback.currentFrame = int64_t(in.U64());
        Run_SetRollbackFrame(g_Rollback.currentFrame);
        // Read in both cases to keep the reader in step, but acted on only when there is no id
        // list.
        const int32_t room = in.S32();
        // Without an id list the state is not matched to the instances at hand. The room is
        // switched if needed and the present managed instances are destroyed, so that the restore
        // does not add to them. The local player is marked pending so that the next advanced frame
        // creates its object.
        if (!idList) {
            g_Rollback.pendingPlayers.insert(g_Rollback.localPlayerId);
            if (room != Room_CurrentIndex) SwitchRoom(room);
            if (Run_CurrentRoom)
                for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
                    if ((i->flags & INSTANCE_MANAGED) && !(i->flags & INSTANCE_DESTROYED))
                        Instance_Destroy(i, i, i->id, false, true);
        }
        // If this fails, the frame number has already changed, while the inputs and the generator
        // keep their present values.
        if (!Rollback_RestoreInstances(in, idList)) return false;
        // The byte count is the present size of the input buffer. It must equal the size at the
        // time of saving, or the generator state after it would be read from the wrong offset.
        in.Raw(g_RollbackInput.previousInputs.data(), g_RollbackInput.previousInputs.size());
        RandomState rs;
        in.Raw(&rs, sizeof rs);
        Random_SetState(&rs);
        return true;
    }

    bool LogGameState(const char*, const uint8_t* bytes, size_t size) override
    {
        g_DebugConsole.Output("--------------------------\n");
        Rollback_PrintStateSummary(bytes, size);
        g_DebugConsole.Output("\n");
        std::string line;
        // Room for two hex digits, a space and the terminator.
        char hex[4];
        for (size_t k = 0; k < size; ++k) {
            std::snprintf(hex, sizeof hex, "%02x ", bytes[k]);
            line += hex;
            // Rows hold 32 bytes, and the remainder is printed with the closing rule. A state of
            // 70 bytes gives two full rows and a last row of 6.
            if ((k + 1) % 32 == 0) {
                g_DebugConsole.Output("%s\n", line.c_str());
                line.clear();
            }
        }
        g_DebugConsole.Output("%s\n--------------------------\n", line.c_str());
        return false;
    }

    bool CompareGameStates(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) override
    {
        // A fresh object for each comparison starts with an empty set of visited values. Addresses
        // left from an earlier one could match new values and cut the walk short.
        RollbackStateDiff diff;
        diff.DiffStates(a, aSize, b, bSize);
        return true;
    }

    bool AdvanceFrame() override { return Rollback_AdvanceFrame(); }

    bool OnEvent(const SessionEvent& e) override;

    bool AllPlayersReady() override
    {
        // Every known player needs an info record and an existing avatar sprite, and a sprite of 1
        // by 1 pixel counts as not ready. With no known players the answer is true.
        for (const auto& [player, instance] : g_Rollback.playerInstances) {
            (void)instance;
            auto it = g_Rollback.playerInfo.find(player);
            if (it == g_Rollback.playerInfo.end()) return false;
            const CSprite* s = Sprite_GetByIndex(it->second.avatarSprite);
            if (!s || (s->width == 1 && s->height == 1)) return false;
        }
        return true;
    }
};

bool PFSessionListener::OnEvent(const SessionEvent& e)
{
    // The cases fill this struct with the event's parameters. Those that break go on to the common
    // end, where it becomes the parameter of a game event, while those that return raise none.
    RValue param;
    Rollback_NewStruct(&param);
    KKObjectBase* s = param.obj;
    RollbackSessionState& r = g_Rollback;
    TConsole& out = g_DebugConsole;
    auto end = [&r] {
        r.gameEnded = true;
        r.gameRunning = false;
    };
    switch (e.code) {
    case kSessionEvent_Connected:
        out.Output("Connected to player %d.\n", e.a);
        s->AddReal("player_id", e.a, kAttr);
        // An id of -1 stands for a player who is known but has no instance yet.
        // Rollback_CreatePlayerObjects replaces it with a real id.
        r.playerInstances[e.a] = -1;
        break;
    case kSessionEvent_Synchronizing:
        // The console gets a line only for the first step, while the game event is raised for each
        // one. A total of 5 prints 20%, and a total of 0 prints 0 and avoids the division.
        if (e.b == 1) out.Output("Synchronizing with player %d, progress: %d%%\n", e.a, e.c ? 100 / e.c : 0);
        s->AddReal("player_id", e.a, kAttr);
        s->AddReal("count", e.b, kAttr);
        s->AddReal("total", e.c, kAttr);
        break;
    case kSessionEvent_Synchronized:
        out.Output("Synchronized with player %d.\n", e.a);
        s->AddReal("player_id", e.a, kAttr);
        break;
    case kSessionEvent_Running: {
        out.Output("Game is running! You are player %u.\n", unsigned(r.localPlayerId));
        r.playerInstances[r.localPlayerId] = -1;
        // In a sync test all players belong to this process, so each gets an entry here instead of
        // through connection events.
        if (r.sessionType == kSessionSyncTest)
            for (int32_t p = 0; p < r.numPlayers; ++p) r.playerInstances[p] = -1;
        r.gameRunning = true;
        // Buffers are sized by the number of players, so this has to come before the first input
        // is sampled and before the first state is saved.
        RollbackInput_Allocate(r.numPlayers);
        r.currentFrame = 0;
        Run_SetRollbackFrame(0);
        // When the session raises this from Session_Idle, the game's generator is swapped in. The
        // seed therefore applies to the simulation and is stored back when that scope ends.
        Random_SetSeed(uint32_t(r.seed));
        if (Run_CurrentRoom)
            for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
                if ((i->flags & INSTANCE_MANAGED) && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY)))
                    i->SetImageIndex(0);
        // No session event is raised for this code. Rollback_Frame sees gameRunning and raises the
        // start event itself, in the same call if this came from its poll.
        return true;
    }
    case kSessionEvent_Disconnected:
        out.Output("Disconnected from player %u.\n", unsigned(e.a));
        s->AddReal("player_id", e.a, kAttr);
        // The entry is removed in any case, but an instance is destroyed only if one was created
        // and can still be found.
        if (auto it = r.playerInstances.find(e.a); it != r.playerInstances.end()) {
            if (it->second != -1)
                if (CInstance* i = Instance_FindById(it->second)) Instance_Destroy(i, i, it->second, false, true);
            r.playerInstances.erase(it);
        }
        break;
    case kSessionEvent_TimeSync: {
        const double fps = g_GameClock.GetFPS();
        // Converts frames to wait into a deadline in microseconds: 3 frames at 60 fps give 3 *
        // 1000000 / 60 = 50000. A rate of 0 or less is replaced by 30 to avoid dividing by zero.
        // Rollback_Frame holds the simulation until then.
        g_RollbackTimeSyncUntil = Timing_Time() + int64_t(double(e.a) * 1000000.0 / (fps > 0 ? fps : 30.0));
        return true;
    }
    case kSessionEvent_Interrupted:
        out.Output("Connection to player %u interrupted, timeout: %d\n", unsigned(e.a), e.b);
        s->AddReal("player_id", e.a, kAttr);
        s->AddReal("timeout", e.b, kAttr);
        break;
    case kSessionEvent_Resumed:
        out.Output("Connection to player %u resumed.\n", unsigned(e.a));
        s->AddReal("player_id", e.a, kAttr);
        break;
    case kSessionEvent_GameFull: out.Output("Game is full!\n"); end(); break;
    case kSessionEvent_PlayerAssigned:
        out.Output("Server says you are player %d of total %d players.\n", e.a, e.b);
        s->AddReal("player_id", e.a, kAttr);
        s->AddReal("num_players", e.b, kAttr);
        Random_SetSeed(uint32_t(r.seed));
        r.localPlayerId = e.a;
        r.numPlayers = e.b;
        r.playerAssigned = true;
        // Delay, extra latency and local preferences are handed to the session at this point, once
        // the player's number is known. Preferences are sent only if they are in use and valid.
        Session_SetFrameDelay(g_RollbackSession, r.frameDelay);
        Session_SetExtraLatency(g_RollbackSession, r.extraLatency);
        if (r.usePlayerPrefs && r.localPrefs.valid)
            Session_SetLocalPlayerPrefs(g_RollbackSession, r.localPrefs.data, r.localPrefs.size);
        break;
    case kSessionEvent_ClientUnsupported: out.Output("Client version unsupported\n"); end(); break;
    case kSessionEvent_ProtocolUnsupported: out.Output("Unsupported protocol version. Error: %s\n", e.text.c_str()); end(); break;
    case kSessionEvent_GameEnded:
        out.Output("The game has ended. Error: %s\n", e.text.c_str());
        // Managed mode ends before the game event below is raised, so its handlers run without the
        // write guard.
        Rollback_SetManagedMode(false);
        end();
        break;
    case kSessionEvent_Chat:
        if (e.b == -1) out.Output("Received chat message from player %d to everyone: \"%s\".\n", e.a, e.text.c_str());
        else out.Output("Received chat message from player %d to %d: \"%s\".\n", e.a, e.b, e.text.c_str());
        s->AddString("message", e.text.c_str(), kAttr);
        s->AddReal("from", e.a, kAttr);
        s->AddReal("to", e.b, kAttr);
        break;
    case kSessionEvent_Prefs: {
        out.Output("Preferences set for player %d.\n", e.a);
        PlayerPrefsRecord& record = r.playerPrefs[e.a];
        // Clearing the record first keeps bytes of a longer earlier one from remaining behind the
        // new data. The size is then cut to the record's capacity, which bounds the copy.
        record = PlayerPrefsRecord{};
        record.size = uint32_t(std::min<size_t>(e.bytes.size(), PlayerPrefsRecord::kCapacity));
        record.valid = 1;
        std::memcpy(record.data, e.bytes.data(), record.size);
        RValue prefs;
        // Starting as undefined gives the struct a definite value even if Decode writes nothing.
        prefs.kind = RVK_UNDEFINED;
        record.Decode(&prefs);
        s->AddValue("preferences", &prefs, kAttr);
        RValue_FreeIfRef(&prefs);
        s->AddReal("player_id", e.a, kAttr);
        break;
    }
    case kSessionEvent_LatencyTooHigh: out.Output("Latency too high, not allowed to join game.\n"); end(); break;
    case kSessionEvent_PlayerJoined: r.pendingPlayers.insert(e.a); break;
    // An unknown code still raises the game event, with an empty struct and the code as its id.
    default: break;
    }
    r.eventId = e.code;
    r.SetEventParam(s);
    PerformEventAll(EVENT_OTHER, kRollbackSessionEvent);
    return true;
}

PFSessionListener g_listener;

void SetPlayerVariables(CInstance* i, int32_t playerId)
{
    std::string name;
    // The variable player_name is added only when a name is found, so game code may find it
    // absent. The others are always added, from a default record if nothing is known about the
    // player.
    if (Rollback_PlayerName(playerId, &name)) i->AddString("player_name", name.c_str(), kAttr);
    i->AddReal("player_id", playerId, kAttr);
    i->AddBool("player_local", playerId == g_Rollback.localPlayerId, kAttr);
    auto it = g_Rollback.playerInfo.find(playerId);
    const RollbackPlayerInfo none;
    const RollbackPlayerInfo& info = it != g_Rollback.playerInfo.end() ? it->second : none;
    i->AddString("player_avatar_url", info.avatarUrl.c_str(), kAttr);
    i->AddReal("player_avatar_sprite", info.avatarSprite, kAttr);
    i->AddString("player_type", info.guest ? "Guest" : "User", kAttr);
    i->AddString("player_user_id", info.userId.c_str(), kAttr);
    RValue prefs;
    prefs.kind = RVK_UNDEFINED;
    // A player without stored preferences gets undefined.
    if (auto p = g_Rollback.playerPrefs.find(playerId); p != g_Rollback.playerPrefs.end()) p->second.Decode(&prefs);
    i->AddValue("player_prefs", &prefs, kAttr);
    RValue_FreeIfRef(&prefs);
}

} // namespace

namespace {

// Writes to the variables of a managed instance while managed objects are active: refused while
// the managed-change lock is held, and so is storing a reference to an instance that is not managed.
bool ManagedWriteRefused(KKObjectBase* object, int32_t id, const RValue* value)
{
    // Returning false lets the write through. Writes outside managed mode, to plain structs and to
    // instances of unmanaged objects are left alone.
    if (!g_ManagedObjectMode || object->m_objectKind != OBJECT_KIND_INSTANCE) return false;
    const CObject* type = static_cast<CInstance*>(object)->object;
    if (!type || !(type->flags & OBJECT_MANAGED)) return false;
    const char* variable = Variable_GetSlotName(0, id);
    // The lock is tested first because it forbids any write, whatever the value. The reason text
    // set by ManagedLock completes the message.
    if (g_ManagedChangeLock > 0) {
        RaiseRuntimeError("Writing to variable '%s' in managed object '%s' which is read-only. %s", variable, type->Name(),
                          g_ManagedChangeReason);
        return true;
    }
    if (RValue_GetKind(value) != RVK_REF) return false;
    const CInstance* target = Instance_FindById(value->i32);
    // A reference to an instance that cannot be found is let through. One to an existing instance
    // without an object type is refused and named <unknown_object>.
    if (!target || (target->object && (target->object->flags & OBJECT_MANAGED))) return false;
    RaiseRuntimeError("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                      target->object ? target->object->Name() : "<unknown_object>", variable, type->Name());
    return true;
}

} // namespace

void Rollback_SetManagedMode(bool on)
{
    g_ManagedObjectMode = on;
    // Flag and guard change together. With the mode off the guard is null, and the collision code
    // takes managed instances in again.
    g_VariableWriteGuard = on ? ManagedWriteRefused : nullptr;   // the variable accessors sit below
    if (on) Collision_ExcludeManaged();
    else Collision_IncludeManaged();
}

SessionListener* Rollback_GetListener() { return &g_listener; }

void Rollback_PrintStateSummary(const uint8_t* bytes, size_t size)
{
    SnapshotReader in(bytes, size);
    TConsole& out = g_DebugConsole;
    const int64_t frame = int64_t(in.U64());
    const int32_t room = in.S32();
    out.Output("** state summary **\n");
    out.Output("current frame: %d, current room: %d\n", int(frame), int(room));
    out.Output("size: %d bytes\n\n", int(size));
    // The instances are decoded into a detached list owned by this function and freed at its end.
    std::vector<CInstance*> list;
    if (!Rollback_ReadInstanceList(in, &list)) return;
    out.Output("number of instances: %d\n", int(list.size()));
    for (CInstance* i : list) out.Output("- %s, x: %4f, y: %4f\n", Object_Name(i->objectIndex), double(i->x), double(i->y));
    out.Output("\n");
    // The snapshot does not state the length of its input part, so the size of the live buffer is
    // used. It has to match the one in force when the state was saved.
    std::vector<uint8_t> input(g_RollbackInput.previousInputs.size());
    in.Raw(input.data(), input.size());
    out.Output("\ninput data:\n");
    std::string line;
    // Large enough for a 32-bit word: %04x sets a minimum width, so up to 8 digits, a space and
    // the terminator are needed.
    char hex[16];
    for (uint8_t b : input) {
        std::snprintf(hex, sizeof hex, "%02x ", b);
        line += hex;
    }
    out.Output("%s\n", line.c_str());
    RandomState rs;
    in.Raw(&rs, sizeof rs);
    out.Output("random state:\n");
    out.Output("seed: %d\n", int(rs.seed));
    out.Output("index: %d\n", int(rs.index));
    line.clear();
    for (uint32_t w : rs.state) {
        std::snprintf(hex, sizeof hex, "%04x ", w);
        line += hex;
    }
    out.Output("state: %s\n", line.c_str());
    Rollback_FreeInstanceList(list);
}

void Rollback_CreatePlayerObjects()
{
    RollbackSessionState& r = g_Rollback;
    g_DebugConsole.Output("Creating %d player objects in room.\n", int(r.playerInstances.size()));
    // With -1 no player object is defined. The game is then expected to create its own, and
    // nothing is created here.
    if (r.playerObject == -1) {
        g_DebugConsole.Output("If player objects are created manually, make sure they are managed or multiplayer may not work "
                              "correctly.\n");
        return;
    }
    if (!Object_Exists(r.playerObject)) {
        g_DebugConsole.Output("Could not find the provided player object: %d.\n", int(r.playerObject));
        return;
    }
    // An empty layer name falls back to "Instances". With no current room the layer stays null and
    // ends in the error below.
    CLayer* layer = Run_CurrentRoom ? Layer_FindByName(Run_CurrentRoom, r.playerLayerName.empty() ? "Instances"
                                                                                                  : r.playerLayerName.c_str())
                                    : nullptr;
    if (!layer) {
        RaiseRuntimeError("Could not get the layer to create players. You should pass layer name to the rollback_define_player "
                          "function or create Instances layer.");
        return;
    }
    for (auto& [player, instanceId] : r.playerInstances) {
        // An empty pending set means that everyone gets an object, as at the first start.
        // Otherwise only the listed players do: with players 0, 1, 2 and pending {2}, only player
        // 2 is created.
        if (!r.pendingPlayers.empty() && !r.pendingPlayers.count(player)) continue;
        CInstance* i = Instance_Create(r.playerObject, 0, 0);
        // The instance has to leave the depth order before its depth changes and be linked again
        // afterwards, since its place there depends on the depth. It is then entered into the
        // layer as well.
        Room_UnlinkInstance(Run_CurrentRoom, i);
        i->depth = float(layer->depth);
        Room_LinkByDepth(Run_CurrentRoom, i);
        Layer_AddInstance(Run_CurrentRoom, layer, i);
        if (!(i->flags & INSTANCE_MANAGED)) {
            RaiseRuntimeError("Player objects must be managed when running multiplayer games.");
            return;
        }
        // The id and the player variables are set before the two events run, so the create code
        // can already read them.
        instanceId = i->id;
        SetPlayerVariables(i, player);
        PerformInstanceEvent(i, i, EVENT_PRECREATE, 0);
        PerformInstanceEvent(i, i, EVENT_CREATE, 0);
        i->flags |= INSTANCE_CREATED;
    }
    r.pendingPlayers.clear();
}

bool Rollback_AdvanceFrame()
{
    RollbackSessionState& r = g_Rollback;
    RollbackInputBuffers& in = g_RollbackInput;
    // A non-zero answer means that the inputs for this frame are not available. Nothing has been
    // simulated yet, so returning leaves the frame number unchanged.
    if (Session_SynchronizeInputs(g_RollbackSession, in.currentInputs.data(), int32_t(in.currentInputs.size()), nullptr) != 0)
        return false;
    RollbackInput_CopySynchronized();
    Run_DoUpdate();
    // The update can end the game. The frame is then abandoned before the counter moves or the
    // session is told of its end.
    if (r.gameEnded) return false;
    if (NewRoom != kNewRoom_None) {
        // A room change needs the session's consent. If it refuses, the request is dropped and the
        // function returns before the frame number moves on.
        if (Session_SyncOnFrame(g_RollbackSession, 1) != 0) {
            g_DebugConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n", long(r.currentFrame),
                                  NewRoom);
            NewRoom = kNewRoom_None;
            return false;
        }
        g_DebugConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", long(r.currentFrame), NewRoom);
    }
    // Moved on before the room change, the creation of players and Session_EndFrame, so all of
    // these work with the new number.
    ++r.currentFrame;
    Run_SetRollbackFrame(r.currentFrame);
    Run_SetConfirmedFrame(Session_GetConfirmedFrame(g_RollbackSession));
    if (NewRoom != kNewRoom_None) {
        if (Run_FrameRoomChange()) return false;
        // The order matters: references held by persistent instances are checked against the new
        // room, then the players are created, and last the start event runs, when their objects
        // exist.
        Rollback_CheckManagedReferences();
        Rollback_CreatePlayerObjects();
        RaiseStartEvent(false);
    } else if (!r.pendingPlayers.empty()) {
        Rollback_CreatePlayerObjects();
    }
    // Must come last, so that the session closes the frame with any room change and new players
    // included.
    Session_EndFrame(g_RollbackSession);
    return true;
}

void Rollback_Frame(FrameContext*)
{
    RollbackSessionState& r = g_Rollback;
    // The reset waits for the next call, because the end is usually signalled from inside a
    // session callback or an update that still uses this state. That call does nothing else.
    if (r.gameEnded) {
        r.Reset();
        return;
    }
    if (!g_RollbackSession) return;
    {
        GameRandom game;
        Run_FrameStart();
        // Polling can raise events that start the game, end it or set a wait, so the tests below
        // must follow it.
        Session_Idle(g_RollbackSession);
        if (g_RollbackTimeSyncUntil > 0) {
            // Until the deadline nothing is simulated or drawn, and no input is read. Collection
            // still runs, and leaving the scope stores the game's generator state.
            if (Timing_Time() < g_RollbackTimeSyncUntil) {
                Run_FrameCollect();
                return;
            }
            g_RollbackTimeSyncUntil = 0;
        }
        Run_FrameIO();
        if (!r.gameRunning) {
            // Before the start the rest of the game keeps running, but managed instances must stay
            // as they are, since the session does not yet track their changes.
            ManagedLock lock("Managed object can't be changed before the game has started");
            Run_DoUpdate();
        } else {
            bool advance = true;
            if (!r.firstStartRaised) {
                r.firstStartRaised = true;
                RaiseStartEvent(true);
                // If the start event asks for another room, the frame is not advanced in this
                // call.
                advance = NewRoom == kNewRoom_None;
            }
            if (advance) {
                // Creates the player objects once, before the first frame that needs them, with
                // the flag cleared beforehand.
                if (r.playersPending) {
                    r.playersPending = false;
                    Rollback_CheckManagedReferences();
                    Rollback_CreatePlayerObjects();
                }
                // Without a local player there is no input to contribute, and the frame advances
                // on the inputs of the others.
                if (r.localPlayerId == -1) {
                    Rollback_AdvanceFrame();
                } else {
                    RollbackInput_SampleLocal();
                    // If the session does not accept the input, the simulation skips this call
                    // while drawing goes on. Advancing regardless would run a frame that lacks the
                    // local input.
                    if (Session_AddLocalInput(g_RollbackSession, r.localPlayerId, g_RollbackInput.localInput.data(),
                                              int32_t(g_RollbackInput.localInput.size())) == 0)
                        Rollback_AdvanceFrame();
                }
            }
        }
    }
    {
        // Drawing runs between the two GameRandom scopes and so uses the outer generator. Random
        // numbers drawn there cannot disturb the simulation, and the lock keeps draw code from
        // changing managed state that a replay would not reproduce.
        ManagedLock lock("Managed object can't be changed during the draw event");
        Run_FrameDraw();
    }
    GameRandom game;
    Run_FrameCollect();
}
