#include "Files/Rollback/Rollback_Backend.h"

#include "Compat/Host/Host.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

void (*g_RollbackAssertHook)(const char* text) = nullptr;
int32_t g_SyncTestVerifiedFrames = 0, g_SyncTestMismatches = 0;

#define ROLLBACK_ASSERT(x)                                                                             \
    do {                                                                                               \
        if (!(x)) Rollback_Assert(#x, __FILE__, __LINE__);                                             \
    } while (0)

// ---- Session handle ------------------------------------------------------------------------------
SessionHandle::~SessionHandle() { delete backend; }

#define FORWARD(call) return h && h->backend ? h->backend->call : kSession_NoBackend
int32_t Session_AddLocalInput(SessionHandle* h, int32_t p, const uint8_t* b, int32_t n) { FORWARD(AddLocalInput(p, b, n)); }
int32_t Session_AddPlayer(SessionHandle* h, const SessionPlayer& p, int32_t* handle) { FORWARD(AddPlayer(p, handle)); }
int32_t Session_EndFrame(SessionHandle* h) { FORWARD(EndFrame()); }
int32_t Session_SetExtraLatency(SessionHandle* h, int32_t latency) { FORWARD(SetExtraLatency(latency)); }
int32_t Session_SetFrameDelay(SessionHandle* h, int32_t frames) { FORWARD(SetFrameDelay(frames)); }
int32_t Session_SetLocalPlayerPrefs(SessionHandle* h, const uint8_t* b, uint32_t n) { FORWARD(SetLocalPlayerPrefs(b, n)); }
int32_t Session_SetPlayerPrefs(SessionHandle* h, const uint8_t* b, uint32_t n, int32_t p) { FORWARD(SetPlayerPrefs(b, n, p)); }
int32_t Session_SyncOnFrame(SessionHandle* h, int32_t flag) { FORWARD(SyncOnFrame(flag)); }
int32_t Session_SynchronizeInputs(SessionHandle* h, uint8_t* out, int32_t n, int32_t* d) { FORWARD(SynchronizeInputs(out, n, d)); }
int32_t Session_SetRandomInput(SessionHandle* h, bool on) { FORWARD(SetRandomInput(on)); }
int32_t Session_StartGame(SessionHandle* h) { FORWARD(StartGame()); }
int32_t Session_SendChat(SessionHandle* h, const char* text, int32_t target) { FORWARD(SendChat(text, target)); }
#undef FORWARD

int32_t Session_GetConfirmedFrame(SessionHandle* h) { return h && h->backend ? h->backend->GetConfirmedFrame() : -1; }
int32_t Session_Idle(SessionHandle* h) { return h && h->backend ? h->backend->Poll() : kSession_NoBackend; }

namespace {

// Event 1014 {player, size, bytes}: what both back-ends raise for accepted preferences.
SessionEvent PrefsEvent(int32_t player, const uint8_t* bytes, uint32_t size)
{
    SessionEvent e;
    e.code = kSessionEvent_Prefs;
    e.a = player;
    e.b = int32_t(size);
    e.bytes.assign(bytes, bytes + size);
    return e;
}

SessionEvent ChatEvent(const char* text, int32_t target)
{
    SessionEvent e;
    e.code = kSessionEvent_Chat;
    e.a = 0;
    e.b = target;
    e.text = text ? std::string(text, strnlen(text, 128)) : std::string();
    return e;
}

// Single player: the local input is every input; the start is immediate unless a manual start or
// player preferences hold it back until StartGame.
class SinglePlayerBackend : public Backend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs)
        : m_listener(listener), m_gate(manualStart, usePrefs) {}
    int32_t Poll() override
    {
        m_gate.Poll(m_listener);
        return kSession_Ok;
    }
    int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) override
    {
        if (player.number != 1) return kSession_PlayerOutOfRange;
        *handle = 0;
        return kSession_Ok;
    }
    int32_t AddLocalInput(int32_t, const uint8_t* bytes, int32_t size) override
    {
        if (!m_gate.running) return kSession_NotRunning;
        for (int32_t k = 0; k < std::min<int32_t>(size, int32_t(sizeof m_input)); ++k) m_input[k] |= bytes[k];
        return kSession_Ok;
    }
    int32_t SynchronizeInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags) override
    {
        const int32_t n = std::clamp<int32_t>(size, 0, int32_t(sizeof m_input));
        std::memcpy(out, m_input, size_t(n));
        if (size > n) std::memset(out + n, 0, size_t(size - n));
        if (disconnectFlags) *disconnectFlags = 0;
        return kSession_Ok;
    }
    int32_t EndFrame() override
    {
        ++m_frame;
        std::memset(m_input, 0, sizeof m_input);
        return kSession_Ok;
    }
    int32_t SyncOnFrame(int32_t) override { return kSession_Ok; }
    int32_t StartGame() override { return m_gate.StartGame(); }
    int32_t SendChat(const char* text, int32_t target) override
    {
        m_listener->OnEvent(ChatEvent(text, target));
        return kSession_Ok;
    }
    int32_t SetLocalPlayerPrefs(const uint8_t* bytes, uint32_t size) override
    {
        return m_gate.SetPrefs(m_listener, bytes, size, 0);
    }
    int32_t GetConfirmedFrame() override { return m_frame; }

private:
    SessionListener* m_listener;
    SessionStartGate m_gate;
    int32_t m_frame = -1;
    uint8_t m_input[30] = {};
};

} // namespace

void SessionStartGate::Poll(SessionListener* listener)
{
    if (running || ((manualStart || usePlayerPrefs) && !startRequested)) return;
    SessionEvent e;
    e.code = kSessionEvent_Running;
    listener->OnEvent(e);
    running = true;
}

int32_t SessionStartGate::StartGame()
{
    if (usePlayerPrefs && !prefsSet) return kSession_NotAllowed;
    startRequested = true;
    return kSession_Ok;
}

int32_t SessionStartGate::SetPrefs(SessionListener* listener, const uint8_t* bytes, uint32_t size, int32_t player)
{
    if (!usePlayerPrefs || running) return kSession_NotAllowed;
    if (size > 800) return kSession_PrefsTooLarge;
    listener->OnEvent(PrefsEvent(player, bytes, size));
    prefsSet = true;
    return kSession_Ok;
}

int32_t Session_StartSinglePlayer(SessionHandle* h, SessionListener* listener, bool manualStart, bool usePlayerPrefs)
{
    Backend* old = h->backend;
    h->backend = new SinglePlayerBackend(listener, manualStart, usePlayerPrefs);
    delete old;
    return kSession_Ok;
}

int32_t Session_StartSyncTest(SessionHandle* h, SessionListener* listener, int32_t players, int32_t inputSize,
                              bool manualStart, bool usePlayerPrefs)
{
    Backend* old = h->backend;
    g_SyncTestVerifiedFrames = g_SyncTestMismatches = 0;   // the counts of this session alone
    h->backend = new SyncTestBackend(listener, players, inputSize, manualStart, usePlayerPrefs);
    delete old;
    return kSession_Ok;
}

// ---- Input record and checksum ---------------------------------------------------------------------
void GameInput::Init(const uint8_t* bytes, int32_t newSize)
{
    ROLLBACK_ASSERT(newSize);
    ROLLBACK_ASSERT(newSize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    frame = reserved = -1;
    size = newSize;
    std::memset(bits, 0, sizeof bits);
    if (bytes) std::memcpy(bits, bytes, size_t(newSize));
}

uint32_t Rollback_Fletcher32(const uint8_t* bytes, size_t n)
{
    int32_t s1 = 0xFFFF, s2 = 0xFFFF;
    size_t words = n / 2;
    const uint8_t* p = bytes;
    while (words) {
        const size_t block = std::min<size_t>(words, 360);
        words -= block;
        for (size_t k = 0; k < block; ++k, p += 2) {
            s1 = int32_t(uint32_t(s1) + uint32_t(int16_t(uint16_t(p[0] | (p[1] << 8)))));
            s2 = int32_t(uint32_t(s2) + uint32_t(s1));
        }
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
    }
    if (n & 1) {
        s1 += *p;
        s2 += s1;
    }
    s1 = (s1 & 0xFFFF) + (s1 >> 16);
    s2 = (s2 & 0xFFFF) + (s2 >> 16);
    return (uint32_t(s2) << 16) | uint32_t(s1);
}

// ---- Session log ---------------------------------------------------------------------------------
namespace {
struct LogState {
    bool read = false, on = false, fileTried = false;
    FILE* file = nullptr;
    int64_t base = 0;
} g_log;
} // namespace

bool Rollback_ConfigSwitch(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) return false;
    char text[1024];
    std::snprintf(text, sizeof text, "%s", value);
    return std::atoi(text) != 0 || strcasecmp(text, "true") == 0;
}

void Rollback_LogReset()
{
    if (g_log.file) std::fclose(g_log.file);
    g_log = LogState{};
}

void Rollback_Log(const char* format, ...)
{
    if (!g_log.read) {
        g_log.read = true;
        g_log.on = Rollback_ConfigSwitch("ggpo_log");
        if (!g_log.on) return;
        g_log.base = Timing_Time() / 1000;
        if (Rollback_ConfigSwitch("ggpo_log_file")) {
            char name[64];
            std::snprintf(name, sizeof name, "log-%d.log", int(getpid()));
            g_log.file = std::fopen(name, "w");
        }
    }
    if (!g_log.on) return;
    const int64_t ms = Timing_Time() / 1000 - g_log.base;
    FILE* out = g_log.file ? g_log.file : stdout;
    std::fprintf(out, "%d.%03d : ", int(ms / 1000), int(ms % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void Rollback_Assert(const char* expression, const char* file, int line)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", expression, file, line, int(getpid()));
    Rollback_Log("%s\n\n\n\n", text);
    if (g_RollbackAssertHook) g_RollbackAssertHook(text);
    Host_MessageBox(nullptr, text, "GGPO Assertion Failed", 0x30);
    std::exit(0);
}

void Rollback_DebugBreak()
{
    // Without a debugger attached there is nothing to stop in: the reports before it stand alone.
}

// ---- Saved frames --------------------------------------------------------------------------------
void Sync::Init(SessionListener* listener, int32_t maxPrediction, int32_t players, int32_t inputSize)
{
    m_listener = listener;
    m_maxPrediction = maxPrediction;
    m_players = players;
    m_inputSize = inputSize;
    m_frameCount = 0;
}

void Sync::SaveCurrentFrame()
{
    SavedFrame& f = m_saved[size_t(m_frameCount % kRingSize)];
    f.state = SavedState{};
    f.frame = m_frameCount;
    m_listener->SaveGameState(&f.state);
    f.checksum = Rollback_Fletcher32(f.state.buffer.data(), f.state.buffer.size());
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", f.frame, int(f.state.buffer.size()), f.checksum);
    m_lastSavedFrame = m_frameCount;
}

void Sync::IncrementFrame()
{
    ++m_frameCount;
    SaveCurrentFrame();
}

void Sync::LoadFrame(int32_t frame)
{
    SavedFrame& state = m_saved[size_t(frame % kRingSize)];
    if (state.frame != frame) Rollback_Assert("state->frame == frame", __FILE__, 273);
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", frame, int(state.state.buffer.size()), state.checksum);
    if (state.state.buffer.empty()) Rollback_Assert("state->state && state->state_size", __FILE__, 277);
    m_listener->LoadGameState(state.state.buffer.data(), state.state.buffer.size(), &state.state.idList);
    m_frameCount = frame;
    m_lastSavedFrame = frame;
}

// ---- Sync test -----------------------------------------------------------------------------------
SyncTestBackend::SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                 bool usePlayerPrefs)
    : m_listener(listener), m_numPlayers(players), m_inputSize(std::clamp<int32_t>(inputSize, 0, 30)),
      m_gate(manualStart, usePlayerPrefs)
{
    m_currentInputs.resize(size_t(std::max(players, 0)));
    m_lastInputs.resize(m_currentInputs.size());
    m_sync.Init(listener, 8, 0, 0);
}

int32_t SyncTestBackend::Poll()
{
    m_gate.Poll(m_listener);
    return kSession_Ok;
}

int32_t SyncTestBackend::AddPlayer(const SessionPlayer& player, int32_t* handle)
{
    if (player.number < 1 || player.number > m_numPlayers) return kSession_PlayerOutOfRange;
    *handle = player.number - 1;
    return kSession_Ok;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!m_gate.running) return kSession_NotRunning;
    if (handle < 0 || handle >= m_numPlayers) return kSession_PlayerOutOfRange;
    GameInput& in = m_currentInputs[size_t(handle)];
    for (int32_t k = 0; k < std::min<int32_t>(size, 30); ++k) in.bits[k] |= bytes[k];
    return kSession_Ok;
}

int32_t SyncTestBackend::SynchronizeInputs(uint8_t* out, int32_t size, int32_t* disconnectFlags)
{
    const std::vector<GameInput>* source = &m_savedInputs;
    if (!m_rollingBack) {
        if (m_sync.FrameCount() == 0) m_sync.SaveCurrentFrame();
        if (m_randomInput && m_numPlayers > 1)
            for (int32_t p = 1; p < m_numPlayers; ++p)
                for (int32_t k = 0; k < m_inputSize; ++k) m_currentInputs[size_t(p)].bits[k] = uint8_t(std::rand() & 0xFF);
        source = &m_currentInputs;
    }
    m_lastInputs = *source;
    std::memset(out, 0, size_t(std::max(size, 0)));
    for (int32_t p = 0; p < m_numPlayers && p < int32_t(source->size()); ++p) {
        const int32_t at = p * m_inputSize;
        if (at + m_inputSize > size) break;
        std::memcpy(out + at, (*source)[size_t(p)].bits, size_t(m_inputSize));
    }
    if (disconnectFlags) *disconnectFlags = 0;
    return kSession_Ok;
}

int32_t SyncTestBackend::EndFrame()
{
    const int32_t f0 = m_sync.FrameCount();
    m_sync.IncrementFrame();
    for (GameInput& in : m_currentInputs) std::memset(in.bits, 0, sizeof in.bits);
    if (m_rollingBack) return kSession_Ok;
    const int32_t b = m_sync.FrameCount();
    m_checkFrame = b;
    m_savedInputs = m_lastInputs;
    const SavedFrame& last = m_sync.GetLastSavedFrame();
    m_savedState = last.state.buffer;
    m_savedChecksum = last.checksum;
    if (f0 == m_syncMarker || f0 == m_syncMarker + 1) {
        m_lastVerified = b;
        return kSession_Ok;
    }
    if (b <= m_lastVerified) return kSession_Ok;
    m_sync.LoadFrame(m_lastVerified);
    m_rollingBack = true;
    m_listener->AdvanceFrame();
    if (m_sync.FrameCount() != m_checkFrame) {
        std::printf("Frame number %d does not match saved frame number %d\n", m_sync.FrameCount(), b);
        ++g_SyncTestMismatches;
        Rollback_DebugBreak();
    }
    const SavedFrame& replayed = m_sync.GetLastSavedFrame();
    if (replayed.checksum != m_savedChecksum) {
        m_listener->LogGameState("state-original.log", m_savedState.data(), m_savedState.size());
        m_listener->LogGameState("state-rollback.log", replayed.state.buffer.data(), replayed.state.buffer.size());
        m_listener->CompareGameStates(m_savedState.data(), m_savedState.size(), replayed.state.buffer.data(),
                                      replayed.state.buffer.size());
        std::printf("Checksum for frame %d does not match saved (%d != %d)\n", b, int32_t(replayed.checksum),
                    int32_t(m_savedChecksum));
        std::fflush(stdout);
        ++g_SyncTestMismatches;
        Rollback_DebugBreak();
    }
    ++g_SyncTestVerifiedFrames;
    m_lastVerified = b;
    m_rollingBack = false;
    return kSession_Ok;
}

int32_t SyncTestBackend::StartGame() { return m_gate.StartGame(); }

int32_t SyncTestBackend::SendChat(const char* text, int32_t target)
{
    m_listener->OnEvent(ChatEvent(text, target));
    return kSession_Ok;
}

int32_t SyncTestBackend::SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player)
{
    return m_gate.SetPrefs(m_listener, bytes, size, player);
}

int32_t SyncTestBackend::GetConfirmedFrame()
{
    return std::max(0, m_sync.FrameCount() - (m_rollingBack ? 0 : 1));
}
