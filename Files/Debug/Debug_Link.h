// The remote debugger link: one debugger client of a debug server, its requests and its replies.
//
// The link is live only while a debug server exists (Debug_CreateServer). The server is an engine
// server made with the debugger flag: its clients hold no socket-table slot, log in with the
// engine handshake, and every packet they send that opens with the request words 0xBE11C0DE, 44
// comes here (ProcessDebugPacket). A reply is built in one growable byte buffer, little-endian
// and packed, with its length patched in last, and goes out in one write.
//
// The link is serviced once per main-loop iteration (Debug_Tick), while the game is held at a
// breakpoint or a runtime error (Debug_PausedLoop), and by the "Debugger Thread" while a modal
// dialog blocks the main thread (Debug_StartThread / Debug_StopThread); the main thread leaves
// the link alone meanwhile. What the IDE polls for accumulates between polls: game-flow event
// records (at most 4096, 511 bytes of text each), console text (at most 32,766 bytes) and frame
// rate samples; the status poll sends and empties them.
//
// States: off (no server) -> listening -> connected -> running / paused / stepping ->
// disconnected (breakpoints cleared, resumed, frame wait on, profiler off) -> listening; after
// the quit command the server is destroyed at the first service without a connected debugger.
#pragma once

#include "Files/Code/Code_Hooks.h"
#include "Files/Support/Support_DebugEvents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RValue;
class CInstance;
class KKObjectBase;
struct kkServer;
struct kkSocket;

constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugRequestWord = 44;
constexpr size_t kDebugConsoleBytes = 32768;

// A reply under construction: little-endian, packed.
struct DebugWriter {
    std::vector<uint8_t> bytes;
    void Byte(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void S32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void F64(double v);
    void Raw(const void* data, size_t length);
    size_t Placeholder() { U32(0); return bytes.size() - 4; }   // a count or length patched later
    void Patch(size_t at, uint32_t v);
    void Header(uint32_t command);          // magic, length placeholder, command
    void PatchLength() { Patch(4, uint32_t(bytes.size())); }
};

// A little-endian reader over a request; reads past the end give 0 and set `bad`.
struct DebugReader {
    const uint8_t* data;
    size_t length, at;
    bool bad = false;
    uint32_t U32();
    uint64_t U64();
    double F64();
    std::string Text();                     // u32 count, then that many bytes taken as they are
    int32_t S32() { return int32_t(U32()); }
    bool Has(size_t n) const { return !bad && length - at >= n; }
};

// Value encodings.
void Debug_WriteString(DebugWriter& out, const char* text);     // null is sent as "<null>"
void Debug_WriteValue(const RValue* value, DebugWriter& out);
// The range header of a container of `size` elements asked from `start`: the count of values
// that follow (negative, and none follow, when start is beyond the size).
int Debug_WriteRange(DebugWriter& out, int size, int start);

// Link state, one per process.
// The interpreter's part (the server, which it only tests, stepping and the pause request) is the
// core's DebugLinkCore (Code_Hooks.h), which Debug_InstallCoreHooks hands it.
struct DebugLinkState : DebugLinkCore {
    bool connected = false;
    bool paused = false;
    bool quitRequested = false;
    bool breakpointsReceived = false;
    bool waitForDebugger = false;
    bool consoleForwarding = false;         // the debug console's text also goes to the IDE
    int32_t selectedInstance = -1;
    std::string pendingError;
    std::vector<uint8_t> companion;         // the ".kkdebug" file loaded beside the game data
    bool haveCompanion = false;
    bool pingOn = false;
    int32_t pingSocket = -1;                // socket-table slot of the UDP socket that pings the IDE
    std::string ideAddress;
    int32_t idePort = 0;
    int64_t lastPingTime = 0;
    int32_t idLimit = 0;                    // variable ids below it are known to the IDE (the dump sets it)
};
extern DebugLinkState g_DebugLink;
// Breakpoint addresses are patched only when they are words of a loaded code buffer; tests
// replace the check (null: the code table's buffers).
extern bool (*Debug_CodeWordCheck)(const uint32_t* address);

// Makes the debug server on `port` (loopback and all interfaces as the socket layer binds);
// false when it could not be made. Debug_DestroyServer turns the link off.
bool Debug_CreateServer(int port);
void Debug_DestroyServer();
int Debug_ServerPort();                     // the port the debug server listens on; -1 without one

void ProcessDebugPacket(kkSocket* client, const uint8_t* packet, int length);
bool Debug_IsRequestPacket(const uint8_t* packet, int length);
void Debug_Tick();
int Debug_PausedLoop();                     // 1 after a step request, 0 when resumed or quitting
void Debug_SetConnected(bool on);
void Debug_LoggedIn();                      // the server's login of a debugger client
void Debug_Disconnected();                  // the server noticed the debugger leave
void DebuggerDestroyIPSocket();
void Debug_ClearBreakpoints();
void Debug_SetPaused(bool paused);
bool Debug_IsConnected();
bool Debug_ConnectedFlag();                 // connected with console forwarding on: the consoles' gate
void Debug_StartThread();
void Debug_StopThread();
// The loaded game data is of the second generation (header major version 2 or more): frame samples
// kept as an array, events and breakpoint conditions sent.
bool Debug_SecondGeneration();
// Around a modal dialog that blocks the main loop: while a debugger is connected the debugger
// thread keeps the link answered, and an announced dialog (the message and question boxes) first
// records the event "Show modal dialog" when the game records debugger events.
struct DebugModalScope {
    bool threaded;
    explicit DebugModalScope(bool announce);
    ~DebugModalScope();
    DebugModalScope(const DebugModalScope&) = delete;
    DebugModalScope& operator=(const DebugModalScope&) = delete;
};
void Debug_AddConsoleText(const char* text);
// Start-up with the wait-for-debugger flag: serves the link until the IDE has sent its breakpoints.
void Debug_WaitForDebugger();
void Debug_SetPendingError(const char* text);
int Debug_SendBytes(kkSocket* client, const void* bytes, int length);

// What the status poll drains (and the events of Support_DebugEvents.h), and the frame samples.
size_t Debug_ConsoleFill();
void Debug_WriteStatus(DebugWriter& out);
// The data requests: one reply per packet; command 19 carries several requests and answers them
// in order, each after its command word. Requests not answered here are logged and add nothing.
void Debug_DataRequest(uint32_t command, kkSocket* client, const uint8_t* packet, int length);
void Debug_ReadCommand(uint32_t command, DebugWriter& out, DebugReader& in);
// One data structure's contents (kinds 0 list ... 5 grid); a missing one is the word 0xFFFFFFFF.
void Debug_WriteDSContents(DebugWriter& out, int kind, int index, int start);
void Debug_WriteDSList(DebugWriter& out, int index, int start);
// Announces the runner to the IDE at `address`:`port` every half second until a debugger logs in;
// false when no socket could be made.
bool Debug_StartPing(const char* address, int port);

// Memory figures of the status poll and the debug data: heap bytes in use less what the pools and
// the link hold, and the bytes held free in the pools.
uint32_t Debug_MemoryInUse();
uint64_t Debug_FreePoolBytes();
void Debug_WriteConsoleText(DebugWriter& out);      // the gathered text as a string; emptied

// The state blocks of the replies.
void Debug_WriteInstance(CInstance* instance, DebugWriter& out);
void Debug_WriteInstanceVariables(CInstance* instance, DebugWriter& out, bool wanted);
void Debug_WriteStructMembers(KKObjectBase* object, DebugWriter& out, bool wanted);
void Debug_WriteGlobals(DebugWriter& out, bool wanted);
void Debug_WriteInstanceList(DebugWriter& out, bool wanted);
void Debug_WriteDSCounts(DebugWriter& out);
void Debug_WriteCallStack(DebugWriter& out, bool wanted);
void Debug_WriteDebugData(DebugWriter& out, int32_t flags);     // the game is held
void Debug_WriteRunningData(DebugWriter& out, int32_t flags);
// Replaces one element of a data structure (kinds as Debug_WriteDSContents); 1 when replaced.
int Debug_SetDSValue(int kind, int index, int position, int y, const RValue* value);
// An object address the runtime reported earlier, checked against the live objects (null: refused).
KKObjectBase* Debug_LiveObject(uint64_t address);
int Debug_RequestBuffer();                  // buffer index of the request being read, -1 outside

// The code map the IDE asks for once it connects (command 2).
void Debug_WriteGameInfo(DebugWriter& out);
void Debug_SendGameInfo(kkSocket* client, DebugWriter& out);

// Expressions the IDE compiled: watches (command 10) and breakpoint conditions.
void Debug_EvaluateWatches(DebugReader& in, DebugWriter& out);
// The condition's value; a failed evaluation is the string "Unable to evaluate".
RValue Debug_EvaluateCondition(const uint8_t* condition, int length);
// True when a breakpoint with this condition pauses the game.
bool Debug_ConditionPauses(const RValue& value);

// The link back to its state at start (no server, ping, thread, breakpoints or gathered data, frame
// wait on): shutdown and the tests call it.
void Debug_Reset();

// Hands the core its debugger and profiler hooks (g_DebugHooks, g_ProfilerHooks); start-up calls it.
void Debug_InstallCoreHooks();
