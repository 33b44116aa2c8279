// The rollback built-ins ("Multiplayer.." group) and the rollback built-in variables.
//
// The setup built-ins fill the session record before a game is created; rollback_create_game
// builds a single-player or sync-test session and installs the rollback frame function. Online
// games (more than one player without the sync test, or rollback_join_game) are refused with the
// messages of the system: no online back-end exists in this runtime.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Random.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Frame.h"
#include "Files/Rollback/Rollback_Input.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"
#include "Platform/MemoryManager.h"

#include <string>

namespace {

constexpr const char* kDefaultApiHost = "api.playforge.invalid";
// Host used by rollback_api_server when the command line gives none. F_CreateGame replaces it with
// a non-empty api_env value, and Rollback_ResetApiHost restores the default.
std::string g_apiHost = kDefaultApiHost;

// Gives the built-ins one shared signature, so their addresses fit the table below. The parameters
// are marked maybe_unused because most bodies need just a few of them; a value for the script goes
// out through result.
#define ROLLBACK_BUILTIN(name)                                                                                  \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// The setup built-ins refuse once a game was created or joined.
bool BeforeCreation(const char* name)
{
    // gameCreated is set by EnterManagedMode, which both create and join run. A false return means
    // the error has already been raised, so callers just skip their change.
    if (!g_Rollback.gameCreated) return true;
    RaiseRuntimeError("%s must be called before rollback_create_game and rollback_join_game.", name);
    return false;
}

// True while an online session has not yet given the local player its place. Single-player and
// sync-test sessions make this false whatever playerAssigned holds, so the checks built on it let
// them through.
bool OnlineUnassigned() { return g_Rollback.sessionType == kSessionOnline && !g_Rollback.playerAssigned; }

// Returns the struct in args[index], or null when the value is not an object, holds a null pointer
// or is another kind of object. It does not look at argc, so callers must first make sure the
// argument exists.
KKObjectBase* StructArg(RValue* args, int index)
{
    return RValue_GetKind(&args[index]) == RVK_OBJECT && args[index].obj &&
                   args[index].obj->m_objectKind == OBJECT_KIND_STRUCT
               ? args[index].obj
               : nullptr;
}

// Shared first step of create and join. Once gameCreated is set here, the setup built-ins guarded
// by BeforeCreation refuse; the random seed is locked at the same moment.
void EnterManagedMode()
{
    Rollback_SetManagedMode(true);
    g_Rollback.gameCreated = true;
    g_RandomSeedLocked = true;
}

ROLLBACK_BUILTIN(F_UseManualStart)
{
    // F_CreateGame passes this flag along when it starts the session, which is why it has to be
    // set before creation.
    if (BeforeCreation("rollback_use_manual_start")) g_Rollback.manualStart = true;
}

ROLLBACK_BUILTIN(F_UseLateJoin)
{
    if (BeforeCreation("rollback_use_late_join")) g_Rollback.lateJoin = true;
}

ROLLBACK_BUILTIN(F_Chat)
{
    if (OnlineUnassigned()) {
        RaiseRuntimeError("Could not call rollback_chat before fully connected to the game. Try waiting for the rollback_game_info event.");
        return;
    }
    if (argc > 0) KKGS(args, 0);
    if (argc > 1) KKGI32(args, 1);
}

ROLLBACK_BUILTIN(F_UsePlayerPrefs)
{
    if (!BeforeCreation("rollback_use_player_prefs")) return;
    // Switched on before the argument is looked at, so a call without arguments enables
    // preferences and leaves localPrefs as it was.
    g_Rollback.usePlayerPrefs = true;
    if (argc > 0 && !g_Rollback.localPrefs.Encode(&args[0]))
        RaiseRuntimeError("rollback_use_player_prefs: the preferences need more than 800 bytes.");
}

ROLLBACK_BUILTIN(F_SetPlayerPrefs)
{
    RollbackSessionState& r = g_Rollback;
    if (!r.usePlayerPrefs) {
        RaiseRuntimeError("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
        return;
    }
    if (r.gameRunning) {
        RaiseRuntimeError("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    // Encoding goes into a local record first, so preferences that cannot be encoded leave the
    // stored ones untouched.
    PlayerPrefsRecord record;
    if (argc < 1 || !record.Encode(&args[0])) {
        RaiseRuntimeError("rollback_set_player_prefs failed to set the preferences.");
        return;
    }
    // With no session yet, or no place in an online one, the record waits in localPrefs, from
    // where F_CreateGame hands it to the players it adds. Otherwise it goes straight to the
    // session and localPrefs keeps its earlier value.
    if (!g_RollbackSession || OnlineUnassigned()) {
        r.localPrefs = record;
        return;
    }
    if (Session_SetLocalPlayerPrefs(g_RollbackSession, record.data, record.size) != 0)
        RaiseRuntimeError("rollback_set_player_prefs failed to set the preferences.");
}

ROLLBACK_BUILTIN(F_GetPlayerPrefs)
{
    RollbackSessionState& r = g_Rollback;
    if (!r.usePlayerPrefs) {
        RaiseRuntimeError("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
        return;
    }
    const int32_t player = argc > 0 ? KKGI32(args, 0) : r.localPlayerId;
    // Before an online session has assigned the local player, a request for that player's
    // preferences is answered from the record kept locally rather than from the playerPrefs table.
    if (OnlineUnassigned() && player == r.localPlayerId && r.localPrefs.valid) {
        r.localPrefs.Decode(&result);
        return;
    }
    // An unknown player or a record that is not valid leaves result exactly as the caller passed
    // it in.
    if (auto it = r.playerPrefs.find(player); it != r.playerPrefs.end() && it->second.valid) it->second.Decode(&result);
}

ROLLBACK_BUILTIN(F_DefinePlayer)
{
    const int32_t object = argc > 0 ? KKGI32(args, 0) : -1;
    // After creation a repeated call with the same object is still accepted. With playerObject at
    // 5, defining 5 again passes and may still change the layer name, while defining 6 raises the
    // error.
    if (g_Rollback.gameCreated && object != g_Rollback.playerObject) {
        RaiseRuntimeError("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // A second argument that is not a string is ignored, and the earlier layer name stays.
    if (argc > 1 && RValue_GetKind(&args[1]) == RVK_STRING) g_Rollback.playerLayerName = KKGS(args, 1);
    g_Rollback.playerObject = object;
}

ROLLBACK_BUILTIN(F_DefineInput)
{
    if (!BeforeCreation("rollback_define_input")) return;
    if (KKObjectBase* s = argc > 0 ? StructArg(args, 0) : nullptr) RollbackInput_Define(s);
}

ROLLBACK_BUILTIN(F_DefineMockInput)
{
    if (!BeforeCreation("rollback_define_mock_input")) return;
    // The struct is the second argument, so testing argc > 1 also guarantees that args[0], read
    // below for the id, exists.
    KKObjectBase* s = argc > 1 ? StructArg(args, 1) : nullptr;
    if (!s) return;
    const double id = RValue_GetKind(&args[0]) == RVK_NUMBER ? args[0].real : RValue_ToReal(&args[0]);
    RollbackInput_DefineMock(Real_TruncToInt32(id), s);
}

ROLLBACK_BUILTIN(F_DefineInputFrameDelay)
{
    g_Rollback.frameDelay = argc > 0 ? KKGI32(args, 0) : 0;
    // There is no BeforeCreation check here: the delay may change during a game, and an existing
    // session is told at once.
    if (g_RollbackSession) Session_SetFrameDelay(g_RollbackSession, g_Rollback.frameDelay);
}

ROLLBACK_BUILTIN(F_DefineExtraNetworkLatency)
{
    g_Rollback.extraLatency = argc > 0 ? KKGI32(args, 0) : 0;
    if (g_RollbackSession) Session_SetExtraLatency(g_RollbackSession, g_Rollback.extraLatency);
}

// Returns the text after the first '=' of the first argument that begins with name, or an empty
// string when there is none. For example, "api_env=a=b" gives "a=b". An empty value looks the same
// as a missing one, so callers fall back in both cases.
std::string CommandLineValue(const char* name)
{
    const size_t n = std::strlen(name);
    for (int k = 1; k < GetCommandLineArgCount(); ++k) {
        char* arg = nullptr;
        CommandLine_GetArg(&arg, k);
        if (!arg) continue;
        // The argument's buffer is released on the next line, so the text is copied first and the
        // search works on the copy.
        std::string text(arg);
        MemoryManager::Free(arg);
        const size_t eq = text.find('=');
        if (text.compare(0, n, name) == 0 && eq != std::string::npos) return text.substr(eq + 1);
    }
    return std::string();
}

ROLLBACK_BUILTIN(F_CreateGame)
{
    RollbackSessionState& r = g_Rollback;
    EnterManagedMode();
    // This only warns; creation carries on. A null self, or one that is not an instance, skips the
    // warning.
    if (self && self->m_objectKind == OBJECT_KIND_INSTANCE && !(self->flags & INSTANCE_MANAGED))
        g_DebugConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    if (const std::string host = CommandLineValue("api_env"); !host.empty()) g_apiHost = host;
    r.numPlayers = argc > 0 ? KKGI32(args, 0) : 0;
    // A call without arguments arrives here as 0 players and is refused by the same check.
    if (r.numPlayers < 1 || r.numPlayers > 4) {
        RaiseRuntimeError("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", int(r.numPlayers));
        return;
    }
    // The sync test is the default: a missing or true second argument selects it for any player
    // count. Thus (2) gives a sync test with two players, (1, false) gives single player, and (2,
    // false) gives online, which is refused just below.
    r.sessionType = argc < 2 || KKGB(args, 1) ? kSessionSyncTest : r.numPlayers == 1 ? kSessionSingle : kSessionOnline;
    // Has to run before the sync-test branch reads g_RollbackInput.inputSize, so that the session
    // is started with the size that holds after the defaults are in.
    RollbackInput_DefineDefaults();
    if (r.sessionType == kSessionOnline) {
        RaiseRuntimeError("Multiplayer rollback is only supported in the lumenvx target.");
        return;
    }
    // A repeated create replaces the previous session. Deleting a null pointer does nothing, so
    // the first call needs no check.
    delete g_RollbackSession;
    g_RollbackSession = new SessionHandle;
    const bool syncTest = r.sessionType == kSessionSyncTest;
    if (syncTest) {
        g_DebugConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
        Session_StartSyncTest(g_RollbackSession, Rollback_GetListener(), r.numPlayers, g_RollbackInput.inputSize, r.manualStart,
                              r.usePlayerPrefs);
        Session_SetRandomInput(g_RollbackSession, r.randomInput);
        Run_SetRollbackActive(true);
    } else {
        g_DebugConsole.Output("Starting in single player mode.\n");
        Session_StartSinglePlayer(g_RollbackSession, Rollback_GetListener(), r.manualStart, r.usePlayerPrefs);
    }
    // Reached only by the single-player and sync-test paths; the refusals above return before the
    // frame function is changed.
    Run_SetFrameFunction(Rollback_Frame);
    r.localPlayerId = 0;
    const int32_t players = syncTest ? r.numPlayers : 1;
    for (int32_t p = 0; p < players; ++p) {
        Rollback_AddPlayerInfo(p, p != 0);
        int32_t handle = 0;
        // Player ids count from 0, while the number given to the session counts from 1. A sync
        // test with three players adds {0, 1}, {1, 2} and {1, 3}; single player adds just {0, 1}.
        Session_AddPlayer(g_RollbackSession, {p == 0 ? 0 : 1, p + 1}, &handle);
        if (!r.localPrefs.valid) continue;
        // In a sync test all players are simulated here, so each gets a copy of the same local
        // preferences under its own id. Single player sets them through the local-player call,
        // which needs no id.
        const int32_t rc = syncTest ? Session_SetPlayerPrefs(g_RollbackSession, r.localPrefs.data, r.localPrefs.size, p)
                                    : Session_SetLocalPlayerPrefs(g_RollbackSession, r.localPrefs.data, r.localPrefs.size);
        if (rc != 0) {
            RaiseRuntimeError("rollback_create_game failed to set the default player preferences.");
            return;
        }
    }
}

ROLLBACK_BUILTIN(F_JoinGame)
{
    // The answer is false from the start and stays so, since joining creates no session. Managed
    // mode is still entered, so the guarded setup built-ins refuse afterwards.
    Result_SetBool(result, false);
    EnterManagedMode();
    g_DebugConsole.Output("Warning: You can only join multiplayer games in the lumenvx target.\n");
}

ROLLBACK_BUILTIN(F_StartGame)
{
    // Does nothing without a session or once the game is running, so a script may call it
    // repeatedly.
    if (g_RollbackSession && !g_Rollback.gameRunning) Session_StartGame(g_RollbackSession);
}

ROLLBACK_BUILTIN(F_LeaveGame)
{
    Rollback_SetManagedMode(false);
    g_Rollback.gameEnded = true;
    // From here on rollback_get_input and rollback_get_info raise their errors again, because both
    // check this flag first.
    g_Rollback.gameRunning = false;
}

// The player id of rollback_get_input and rollback_get_info: the argument, else self's player_id.
bool PlayerArgument(CInstance* self, int argc, RValue* args, const char* function, int32_t* player)
{
    if (argc > 0) {
        *player = KKGI32(args, 0);
        return true;
    }
    RValue* v = self ? self->FindVarSlotByName("player_id") : nullptr;
    // A variable slot that exists but was never set counts as missing. The error is then raised
    // and player 0 is stored, so *player is written on every path and callers need not test the
    // return value.
    if (!v || v->kind == RVK_UNSET) {
        RaiseRuntimeError("Could not find player_id on this instance, you need to pass it in to %s().", function);
        *player = 0;
        return true;
    }
    *player = Real_TruncToInt32(RValue_GetKind(v) == RVK_NUMBER ? v->real : RValue_ToReal(v));
    return true;
}

// Turns result into an object value with a null pointer. The old content is released first,
// because overwriting the pointer would lose the reference it held.
void NoStruct(RValue& result)
{
    RValue_FreeIfRef(&result);
    result.obj = nullptr;
    result.flags = 0;
    result.kind = RVK_OBJECT;
}

ROLLBACK_BUILTIN(F_GetInput)
{
    // Done before any check, so the early return after an error leaves a null object in result and
    // not whatever was there before.
    NoStruct(result);
    if (!g_Rollback.gameRunning) {
        RaiseRuntimeError("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args, "rollback_get_input", &player);
    RollbackInput_GetPlayerStruct(player, g_Rollback.sessionType == kSessionSyncTest, &result);
}

ROLLBACK_BUILTIN(F_GetInfo)
{
    NoStruct(result);
    if (!g_Rollback.gameRunning) {
        RaiseRuntimeError("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    int32_t player = 0;
    PlayerArgument(self, argc, args, "rollback_get_info", &player);
    Rollback_GetPlayerInfoStruct(player, &result);
}

ROLLBACK_BUILTIN(F_UseRandomInput)
{
    // Without an argument this switches random input off, unlike rollback_display_events, which
    // then switches on. The stored value reaches a sync-test session when F_CreateGame starts it;
    // an existing session gets it directly.
    g_Rollback.randomInput = argc > 0 && KKGB(args, 0);
    if (g_RollbackSession) Session_SetRandomInput(g_RollbackSession, g_Rollback.randomInput);
}

ROLLBACK_BUILTIN(F_DisplayEvents) { g_Rollback.displayEvents = argc > 0 ? KKGB(args, 0) : true; }

ROLLBACK_BUILTIN(F_SyncOnFrame)
{
    // Without a session the second half is not evaluated and the answer is false. A return code of
    // 0 counts as success.
    Result_SetBool(result, g_RollbackSession && Session_SyncOnFrame(g_RollbackSession, 0) == 0);
}

// Binds the script names to the functions above. The bodies check argc themselves before reading
// optional arguments.
const BuiltinRow kRollbackRows[] = {
    {"rollback_use_manual_start", F_UseManualStart, 0},
    {"rollback_use_late_join", F_UseLateJoin, 0},
    {"rollback_chat", F_Chat, 2},
    {"rollback_use_player_prefs", F_UsePlayerPrefs, 1},
    {"rollback_set_player_prefs", F_SetPlayerPrefs, 1},
    {"rollback_get_player_prefs", F_GetPlayerPrefs, 1},
    {"rollback_define_player", F_DefinePlayer, 1},
    {"rollback_define_input", F_DefineInput, 1},
    {"rollback_define_mock_input", F_DefineMockInput, 2},
    {"rollback_define_input_frame_delay", F_DefineInputFrameDelay, 1},
    {"rollback_define_extra_network_latency", F_DefineExtraNetworkLatency, 1},
    {"rollback_create_game", F_CreateGame, 1},
    {"rollback_join_game", F_JoinGame, 1},
    {"rollback_start_game", F_StartGame, 1},
    {"rollback_leave_game", F_LeaveGame, 1},
    {"rollback_get_input", F_GetInput, 1},
    {"rollback_get_info", F_GetInfo, 1},
    {"rollback_use_random_input", F_UseRandomInput, 1},
    {"rollback_display_events", F_DisplayEvents, 1},
    {"rollback_sync_on_frame", F_SyncOnFrame, 1},
};

// ---- Variables -------------------------------------------------------------------------------------
bool SetInt64(RValue* result, int64_t v)
{
    // What the result held is released while its old kind is still in place; after the lines below
    // the reference could no longer be found. The constant true lets getters return this call
    // directly.
    RValue_FreeIfRef(result);
    result->i64 = v;
    result->flags = 0;
    result->kind = RVK_INT64;
    return true;
}

bool GetCurrentFrame(CInstance*, int, RValue* r) { return SetInt64(r, g_Rollback.currentFrame); }
bool GetConfirmedFrame(CInstance*, int, RValue* r)
{
    // Reads as -1 while no session exists.
    return SetInt64(r, g_RollbackSession ? Session_GetConfirmedFrame(g_RollbackSession) : -1);
}
bool GetEventId(CInstance*, int, RValue* r) { return SetInt64(r, g_Rollback.eventId); }
bool GetEventParam(CInstance*, int, RValue* r)
{
    RValue_FreeIfRef(r);
    // The pointer is passed on as it stands, so with no parameter set the script sees an object
    // value holding null.
    r->obj = g_Rollback.eventParam;
    r->flags = 0;
    r->kind = RVK_OBJECT;
    return true;
}
bool GetGameRunning(CInstance*, int, RValue* r)
{
    RValue_FreeIfRef(r);
    Result_SetBool(*r, g_Rollback.gameRunning);
    return true;
}
bool GetApiServer(CInstance*, int, RValue* r)
{
    std::string host = CommandLineValue("api_env");
    if (host.empty()) host = g_apiHost;
    return VarShape::SetText(r, ("https://" + host).c_str());
}

const BuiltinVariableRow kRollbackVariables[] = {
    {"rollback_current_frame", GetCurrentFrame, nullptr},
    {"rollback_confirmed_frame", GetConfirmedFrame, nullptr},
    {"rollback_event_id", GetEventId, nullptr},
    {"rollback_event_param", GetEventParam, nullptr},
    {"rollback_game_running", GetGameRunning, nullptr},
    {"rollback_api_server", GetApiServer, nullptr},
};

} // namespace

void InitFunctions_Multiplayer() { BuiltinRows_Add(kRollbackRows); }

void InitVariables_Multiplayer() { Variable_RegisterRows(kRollbackVariables, std::size(kRollbackVariables)); }

// Drops a host that F_CreateGame stored. An api_env argument still on the command line keeps
// priority in GetApiServer.
void Rollback_ResetApiHost() { g_apiHost = kDefaultApiHost; }
