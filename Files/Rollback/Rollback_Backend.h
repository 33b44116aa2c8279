// The session layer: how a rollback game gathers every player's input, behind one abstract
// back-end reached through a handle, and how it calls back into the game (SessionListener).
//
// Back-ends answer result codes and never throw:
//   0 done, 1 the handle has no back-end, 3 player number out of range, 5 not supported,
//   6 the game is not running yet, 11 not allowed now, 14 preferences above 800 bytes.
// Two back-ends exist: SinglePlayerBackend (one local player, no delay) and SyncTestBackend, which
// after every frame goes back to the previous frame's saved state, runs that frame again with the
// same inputs and compares the checksums of the two states it reached. Sync keeps the saved states
// of the last 22 frames for it, each with its Fletcher-32 checksum, and logs every save and load
// to the session log ("ggpo_log", "ggpo_log_file").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int32_t {
    kSession_Ok = 0,
    kSession_NoBackend = 1,
    kSession_PlayerOutOfRange = 3,
    kSession_Unsupported = 5,
    kSession_NotRunning = 6,
    kSession_NotAllowed = 11,
    kSession_PrefsTooLarge = 14,
};

// Event codes handed to SessionListener::OnEvent.
enum : int32_t {
    kSessionEvent_Connected = 1000,
    kSessionEvent_Synchronizing = 1001,
    kSessionEvent_Synchronized = 1002,
    kSessionEvent_Running = 1003,
    kSessionEvent_Disconnected = 1004,
    kSessionEvent_TimeSync = 1005,
    kSessionEvent_Interrupted = 1006,
    kSessionEvent_Resumed = 1007,
    kSessionEvent_GameFull = 1008,
    kSessionEvent_PlayerAssigned = 1009,
    kSessionEvent_ClientUnsupported = 1010,
    kSessionEvent_ProtocolUnsupported = 1011,
    kSessionEvent_GameEnded = 1012,
    kSessionEvent_Chat = 1013,
    kSessionEvent_Prefs = 1014,
    kSessionEvent_LatencyTooHigh = 1015,
    kSessionEvent_PlayerJoined = 1016,
};

struct SessionEvent {
    int32_t code = 0;
    int32_t a = 0, b = 0, c = 0;            // player, count/target/size, total, by code
    std::string text;                        // chat text, error texts
    std::vector<uint8_t> bytes;              // preferences
};

struct SessionPlayer {
    int32_t type = 0;                        // 0 local, 1 remote
    int32_t number = 1;                      // from 1
};

// One saved state as the listener makes it.
struct SavedState {
    std::vector<uint8_t> buffer;
    std::vector<int32_t> idList;
};

class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual bool SaveGameState(SavedState* out) = 0;
    virtual bool LoadGameState(const uint8_t* bytes, size_t size, const std::vector<int32_t>* idList) = 0;
    virtual bool LogGameState(const char* name, const uint8_t* bytes, size_t size) = 0;
    virtual bool CompareGameStates(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) = 0;
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const SessionEvent& event) = 0;
    virtual bool AllPlayersReady() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return kSession_Ok; }
    virtual int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual int32_t SynchronizeInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) = 0;
    virtual int32_t EndFrame() { return kSession_Ok; }
    virtual int32_t SetFrameDelay(int32_t) { return kSession_Unsupported; }
    virtual int32_t SetRandomInput(bool) { return kSession_Unsupported; }
    virtual int32_t SyncOnFrame(int32_t) { return kSession_Unsupported; }
    virtual int32_t StartGame() { return kSession_Unsupported; }
    virtual int32_t SendChat(const char*, int32_t) { return kSession_Unsupported; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, uint32_t, int32_t) { return kSession_Unsupported; }
    virtual int32_t SetLocalPlayerPrefs(const uint8_t*, uint32_t) { return kSession_Unsupported; }
    virtual int32_t SetExtraLatency(int32_t) { return kSession_Unsupported; }
    virtual int32_t GetConfirmedFrame() { return -1; }
};

struct SessionHandle {
    ~SessionHandle();
    Backend* backend = nullptr;              // owned
    uint8_t statistics[64] = {};
};

int32_t Session_AddLocalInput(SessionHandle* h, int32_t player, const uint8_t* bytes, int32_t size);
int32_t Session_AddPlayer(SessionHandle* h, const SessionPlayer& player, int32_t* handle);
int32_t Session_EndFrame(SessionHandle* h);
int32_t Session_GetConfirmedFrame(SessionHandle* h);
int32_t Session_Idle(SessionHandle* h);
int32_t Session_SetExtraLatency(SessionHandle* h, int32_t latency);
int32_t Session_SetFrameDelay(SessionHandle* h, int32_t frames);
int32_t Session_SetLocalPlayerPrefs(SessionHandle* h, const uint8_t* bytes, uint32_t size);
int32_t Session_SetPlayerPrefs(SessionHandle* h, const uint8_t* bytes, uint32_t size, int32_t player);
int32_t Session_SyncOnFrame(SessionHandle* h, int32_t flag);
int32_t Session_SynchronizeInputs(SessionHandle* h, uint8_t* out, int32_t size, int32_t* disconnectFlags);
int32_t Session_SetRandomInput(SessionHandle* h, bool on);
int32_t Session_StartGame(SessionHandle* h);
int32_t Session_SendChat(SessionHandle* h, const char* text, int32_t target);
int32_t Session_StartSinglePlayer(SessionHandle* h, SessionListener* listener, bool manualStart, bool usePlayerPrefs);
int32_t Session_StartSyncTest(SessionHandle* h, SessionListener* listener, int32_t players, int32_t inputSize,
                              bool manualStart, bool usePlayerPrefs);

// ---- Input record, saved frames, checksum, log -------------------------------------------------
constexpr int32_t GAMEINPUT_MAX_BYTES = 15, GAMEINPUT_MAX_PLAYERS = 2;

struct GameInput {
    int32_t frame = -1;
    int32_t reserved = -1;
    int32_t size = 0;
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};
    void Init(const uint8_t* bytes, int32_t newSize);
};

struct SavedFrame {
    SavedState state;
    int32_t frame = -1;
    uint32_t checksum = 0;
};

class Sync {
public:
    static constexpr int32_t kRingSize = 22;
    void Init(SessionListener* listener, int32_t maxPrediction, int32_t players, int32_t inputSize);
    void SaveCurrentFrame();
    void IncrementFrame();
    const SavedFrame& GetLastSavedFrame() const { return m_saved[size_t(m_lastSavedFrame % kRingSize)]; }
    void LoadFrame(int32_t frame);
    int32_t FrameCount() const { return m_frameCount; }

private:
    SessionListener* m_listener = nullptr;
    SavedFrame m_saved[kRingSize];
    int32_t m_lastSavedFrame = -1;
    int32_t m_maxPrediction = 0, m_players = 0, m_inputSize = 0;
    int32_t m_frameCount = 0;
};

uint32_t Rollback_Fletcher32(const uint8_t* bytes, size_t n);
bool Rollback_ConfigSwitch(const char* name);
void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Rollback_LogReset();                       // the switches are read again at the next line
// Reports a failed session-layer assertion (log, message box) and ends the process with code 0.
[[noreturn]] void Rollback_Assert(const char* expression, const char* file, int line);
// Tests replace the process exit of a failed assertion (the hook must not return normally).
extern void (*g_RollbackAssertHook)(const char* text);

// The start rules both back-ends share: the game runs at the first Poll, unless a manual start or
// player preferences hold it back until StartGame (which, with preferences, needs them set first).
struct SessionStartGate {
    SessionStartGate(bool manualStart, bool usePlayerPrefs) : manualStart(manualStart), usePlayerPrefs(usePlayerPrefs) {}
    void Poll(SessionListener* listener);                 // raises 1003 once the start is released
    int32_t StartGame();
    // Event 1014 for accepted preferences; 11 once running or without preferences, 14 above 800 bytes.
    int32_t SetPrefs(SessionListener* listener, const uint8_t* bytes, uint32_t size, int32_t player);
    bool manualStart, usePlayerPrefs;
    bool running = false, startRequested = false, prefsSet = false;
};

// ---- Sync test -----------------------------------------------------------------------------------
class SyncTestBackend : public Backend {
public:
    SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart, bool usePlayerPrefs);
    int32_t Poll() override;
    int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SynchronizeInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t EndFrame() override;
    int32_t SetRandomInput(bool on) override { m_randomInput = on; return kSession_Ok; }
    int32_t SyncOnFrame(int32_t) override { m_syncMarker = m_sync.FrameCount(); return kSession_Ok; }
    int32_t StartGame() override;
    int32_t SendChat(const char* text, int32_t target) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player) override;
    int32_t SetLocalPlayerPrefs(const uint8_t* bytes, uint32_t size) override { return SetPlayerPrefs(bytes, size, 0); }
    int32_t GetConfirmedFrame() override;

private:
    SessionListener* m_listener;
    Sync m_sync;
    int32_t m_numPlayers, m_inputSize;
    int32_t m_lastVerified = 0, m_syncMarker = -1;
    bool m_rollingBack = false, m_randomInput = true;
    SessionStartGate m_gate;
    std::vector<GameInput> m_currentInputs, m_lastInputs, m_savedInputs;
    int32_t m_checkFrame = 0;
    uint32_t m_savedChecksum = 0;
    std::vector<uint8_t> m_savedState;
};

// Frames the sync test has replayed and compared, and those whose replay did not match, since
// the last sync test session started (read by tests and diagnostics once its game has ended).
extern int32_t g_SyncTestVerifiedFrames, g_SyncTestMismatches;

// Stops in an attached debugger; nothing without one.
void Rollback_DebugBreak();
