// The rollback session record: the one process-wide record of a rollback game.
//
// States: no game (sessionType 3, no session) -> created (rollback_create_game: gameCreated, a
// session handle, the rollback frame function installed) -> running (session event 1003:
// gameRunning, input buffers sized) -> ended (rollback_leave_game or an ending event: gameEnded)
// -> reset by the next frame (RollbackSessionState::Reset), back to no game. The setup (player
// object, layer, delays, flags, input definitions, random state) survives a reset so that a new
// game can be made with it.
#pragma once

#include "Files/Base/Common.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct RValue;
class KKObjectBase;
struct SessionHandle;

struct RollbackPlayerInfo {
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    bool guest = false;
    std::string userId;
};

// Encoded preferences of one player: at most 800 bytes of the standalone value encoding.
struct PlayerPrefsRecord {
    static constexpr uint32_t kCapacity = 800;
    uint32_t size = 0;
    uint8_t valid = 0;
    uint8_t data[kCapacity] = {};

    // False (and the record left as it was) when the value needs more than 800 bytes.
    bool Encode(const RValue* value);
    void Decode(RValue* out) const;         // undefined when not valid
};

struct RollbackSessionState {
    bool playersPending = true;
    bool firstStartRaised = false;
    bool gameCreated = false;
    bool gameEnded = false;
    bool playerAssigned = false;
    bool gameRunning = false;
    int32_t numPlayers = 0;
    std::map<int32_t, int32_t> playerInstances;         // player id -> instance id (-1 none yet)
    std::map<int32_t, RollbackPlayerInfo> playerInfo;
    int32_t localPlayerId = -1;
    int32_t frameDelay = 0;
    int32_t extraLatency = 0;
    int32_t seed = 0;
    int32_t playerObject = -1;
    std::set<int32_t> pendingPlayers;
    std::string playerLayerName;
    int32_t sessionType = 3;                            // 0 single, 1 sync test, 2 online, 3 none
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool lateJoin = false;
    bool usePlayerPrefs = false;
    PlayerPrefsRecord localPrefs;
    std::map<int32_t, PlayerPrefsRecord> playerPrefs;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    KKObjectBase* eventParam = nullptr;                 // kept alive in the root container
    RandomState randomState = {};

    void SetEventParam(KKObjectBase* param);            // replaces the rooted event struct
    void Reset();
};

constexpr int32_t kSessionSingle = 0, kSessionSyncTest = 1, kSessionOnline = 2, kSessionNone = 3;

extern RollbackSessionState g_Rollback;
extern SessionHandle* g_RollbackSession;                // none while no session exists
extern int64_t g_RollbackTimeSyncUntil;                 // Timing_Time deadline, 0 none

void Rollback_AddPlayerInfo(int32_t playerId, bool guest);
// A new plain struct (into `result`) of the player's information; an out-of-range id raises
// "Info player_id %d is out of range." and leaves the struct empty.
void Rollback_GetPlayerInfoStruct(int32_t playerId, RValue* result);
// The player's name as the information struct gives it; false with the error raised for a player
// without a record outside a one-player or sync-test game.
bool Rollback_PlayerName(int32_t playerId, std::string* name);
void Rollback_NewStruct(RValue* result);
// The module back to its start (program shutdown): no session, no game, no setup, and the game's
// managed mode left with what it locked (the random seed, managed instances out of collisions).
void Rollback_Shutdown();
// The server host a game's command line named is not the next game's.
void Rollback_ResetApiHost();
