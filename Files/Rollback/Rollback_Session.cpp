/*
 * Keeps the state of the rollback game and takes it down again, either between two games or for
 * the whole program. RollbackSessionState::Reset clears what belongs to one game, while
 * Rollback_Shutdown replaces the whole record and also drops the input definitions. Both must
 * release the session handle and the rooted event struct before the fields that hold them are
 * overwritten. The remaining functions encode player preferences and answer script queries about a
 * player from playerInfo.
 */
#include "Files/Rollback/Rollback_Session.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Function/Function_Random.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Frame.h"
#include "Files/Rollback/Rollback_Input.h"
#include "Files/Rollback/Rollback_Snapshot.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Sprite/Sprite_Class.h"

#include <cstring>
#include <vector>

RollbackSessionState g_Rollback;
SessionHandle* g_RollbackSession = nullptr;
int64_t g_RollbackTimeSyncUntil = 0;

namespace {
constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;
} // namespace

bool PlayerPrefsRecord::Encode(const RValue* value)
{
    std::vector<uint8_t> bytes;
    Rollback_EncodeValue(value, &bytes);
    if (bytes.size() > kCapacity) return false;
    // The size check comes first, so a value that is too large leaves the old record whole.
    // Clearing the array removes the tail of a longer earlier value, so equal values give equal
    // records.
    std::memset(data, 0, sizeof data);
    std::memcpy(data, bytes.data(), bytes.size());
    size = uint32_t(bytes.size());
    valid = 1;
    return true;
}

void PlayerPrefsRecord::Decode(RValue* out) const
{
    if (!valid) {
        RValue_Free(out);
        out->kind = RVK_UNDEFINED;
        return;
    }
    Rollback_DecodeValue(data, size, out);
}

void RollbackSessionState::SetEventParam(KKObjectBase* param)
{
    // Setting the same struct again must not take it out of the root container, even for a moment.
    // Null just releases the current one.
    if (eventParam == param) return;
    if (eventParam) ObjectContainer_Remove(eventParam);
    eventParam = param;
    if (param) ObjectContainer_Add(param);
}

void RollbackSessionState::Reset()
{
    g_DebugConsole.Output("Resetting the game state\n");
    delete g_RollbackSession;
    g_RollbackSession = nullptr;
    // From here on only the fields of one game are set back; those left out, such as playerObject,
    // frameDelay and randomState, stay for the next game.
    playersPending = true;
    firstStartRaised = gameCreated = gameEnded = playerAssigned = gameRunning = false;
    numPlayers = 0;
    playerInstances.clear();
    playerInfo.clear();
    localPlayerId = -1;
    seed = 0;
    pendingPlayers.clear();
    sessionType = kSessionNone;
    currentFrame = 0;
    eventId = 0;
    SetEventParam(nullptr);
    usePlayerPrefs = false;
    localPrefs = PlayerPrefsRecord{};
    playerPrefs.clear();
    Run_SetFrameFunction(nullptr);
    Run_SetRollbackActive(false);
    RollbackInput_Free();
}

void Rollback_Shutdown()
{
    // A program run (or a restart) starts without a session and with the setup of no game.
    delete g_RollbackSession;
    g_RollbackSession = nullptr;
    // Must run before g_Rollback is replaced below: the new record has a null eventParam, and the
    // old struct would stay rooted with nothing left to remove it. The gameCreated test needs the
    // old record too.
    g_Rollback.SetEventParam(nullptr);
    if (g_Rollback.gameCreated) {
        Run_SetFrameFunction(nullptr);
        Run_SetRollbackActive(false);
    }
    if (g_ManagedObjectMode) Rollback_SetManagedMode(false);
    g_RandomSeedLocked = false;
    RollbackInput_Reset();
    g_Rollback = RollbackSessionState{};
    g_RollbackTimeSyncUntil = 0;
    Rollback_ResetApiHost();
}

void Rollback_NewStruct(RValue* result)
{
    RValue_FreeIfRef(result);
    RValue_NewStruct(result);
    Struct_InitPlainObject(result);
}

void Rollback_AddPlayerInfo(int32_t playerId, bool guest)
{
    RollbackPlayerInfo& info = g_Rollback.playerInfo[playerId];
    info.name = "player " + std::to_string(playerId);
    info.avatarUrl.clear();
    info.userId.clear();
    info.guest = guest;
    info.avatarSprite = Sprite_AddEmpty();
    Sprite_MakePlaceholder(info.avatarSprite);
}

bool Rollback_PlayerName(int32_t playerId, std::string* name)
{
    auto it = g_Rollback.playerInfo.find(playerId);
    if (it != g_Rollback.playerInfo.end()) {
        *name = it->second.name;
        return true;
    }
    // Reached only without a record. A one-player or sync-test game then makes up a name, such as
    // "local player 0"; other games raise the error.
    if (g_Rollback.numPlayers == 1 || g_Rollback.sessionType == kSessionSyncTest) {
        *name = "local player " + std::to_string(playerId);
        return true;
    }
    RaiseRuntimeError("Failed to get user info for player_id %d.", int(playerId));
    return false;
}

void Rollback_GetPlayerInfoStruct(int32_t playerId, RValue* result)
{
    Rollback_NewStruct(result);
    KKObjectBase* s = result->obj;
    if (playerId < 0 || playerId >= g_Rollback.numPlayers) {
        RaiseRuntimeError("Info player_id %d is out of range.", int(playerId));
        return;
    }
    std::string name;
    if (!Rollback_PlayerName(playerId, &name)) return;
    s->AddString("player_name", name.c_str(), kAttr);
    auto it = g_Rollback.playerInfo.find(playerId);
    // A player with a made-up name has no record, so the struct ends with player_name as its only
    // member.
    if (it == g_Rollback.playerInfo.end()) return;
    const RollbackPlayerInfo& info = it->second;
    s->AddString("player_avatar_url", info.avatarUrl.c_str(), kAttr);
    s->AddReal("player_avatar_sprite", info.avatarSprite, kAttr);
    s->AddString("player_type", info.guest ? "Guest" : "User", kAttr);
    s->AddString("player_user_id", info.userId.c_str(), kAttr);
}
