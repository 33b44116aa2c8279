/*
 * Services a remote debugger: the server hands request packets to AnswerRequest,
 * ProcessDebugPacket acts on the command or passes it to Debug_DataRequest, and the answer is
 * built in the shared g_reply and written to the client. Debug_Tick drives this once per pass and
 * also pings, samples the frame rate and destroys the server after a quit. Debug_PausedLoop and
 * the debugger thread call the same Process while the normal loop stands still. Commands mostly
 * set flags in g_DebugLink, which those loops test afterwards. Since g_reply and the request
 * buffer slot are shared, one request must be finished before another begins.
 */
#include "Files/Debug/Debug_Link.h"
#include "Files/Run/Run_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Debug/Debug_Profiler.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_RValuePool.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/IO/IO_Main.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Compat/Net/Net_Socket.h"
#include "Platform/MemoryManager.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Mutex.h"
#include "Files/Run/Run_Room.h"
#include "Platform/Thread.h"
#include "Platform/Timing.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>

DebugLinkState g_DebugLink;
bool (*Debug_CodeWordCheck)(const uint32_t* address) = nullptr;

namespace {

// Once 128 samples are held, Debug_Tick drops newer ones until a status reply empties the array.
constexpr int kMaxSamples = 128;
// At the highest fill the closing zero lands at index 32,766, still inside the 32,768-byte buffer.
constexpr size_t kConsoleLimit = kDebugConsoleBytes - 2;   // 32,766: the fill a text may reach
constexpr int kPausedLoopGuard = 1 << 30;                  // a held game is released by the IDE
constexpr int64_t kPingInterval = 500000;                  // microseconds between announcements

std::vector<char> g_console;            // made on first use; texts each followed by a zero
size_t g_consoleFill = 0;
std::vector<float> g_samples;           // second-generation data
float g_sampleSum = 0;                  // first-generation data
int32_t g_sampleCount = 0;
Thread* g_thread = nullptr;
DebugWriter g_reply;                    // the reply buffer, rewound before each request
// VM_AddBreakpoint is given a pointer into the stored string. Map nodes do not move when others
// are added or erased, so the pointer holds until this entry is changed or erased.
std::map<const uint32_t*, std::string> g_conditions;   // breakpoint conditions, owned here

// An address the IDE sent may be patched only when an instruction of a loaded code buffer starts
// there: a break word in an operand would change the operand.
bool IsCodeWord(const uint32_t* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (Debug_CodeWordCheck) return Debug_CodeWordCheck(address);
    for (const CCode* code = Code_ChainHead(); code; code = code->m_pNext) {
        if (!code->m_pVM || !code->m_pVM->m_pBuffer) continue;
        const auto base = reinterpret_cast<uintptr_t>(code->m_pVM->m_pBuffer);
        // The whole 4-byte word must lie in the buffer: with a size of 16, offset 12 passes and
        // offset 13 fails because 17 is past the end.
        if (at >= base && at + 4 <= base + uintptr_t(code->m_pVM->m_size))
            return VM_IsInstructionStart(code->m_pVM, int32_t(at - base));
    }
    return false;
}

int64_t DebuggerThreadMain(Thread* thread)
{
    for (;;) {
        if (g_DebugLink.server) g_DebugLink.server->Process();
        // The stop is tested after a service pass, so Debug_StopThread waits for a pass in
        // progress to finish.
        if (thread->StopRequested()) return 0;
        Thread_Sleep(16);
    }
}

// The announcement datagram: "PFS:Ping" framed as the engine protocol frames a payload.
void SendPing()
{
    MutexLock lock(SocketMutex());
    // Stamped before the slot is checked, so a ping that cannot be sent also waits a full interval
    // before the next try.
    g_DebugLink.lastPingTime = Timing_Time();
    g_DebugConsole.Output("PingIP %s Port:%d\n", g_DebugLink.ideAddress.c_str(), int(g_DebugLink.idePort));
    const int slot = g_DebugLink.pingSocket;
    if (slot < 0 || slot >= kSocketSlots || !g_SocketSlots[slot].inUse || !g_SocketSlots[slot].socket) return;
    static const char kPing[8] = {'P', 'F', 'S', ':', 'P', 'i', 'n', 'g'};
    const int sent = g_SocketSlots[slot].socket->SendUDP(g_DebugLink.ideAddress.c_str(), g_DebugLink.idePort, kPing, 8, true);
    g_DebugConsole.Output("---sent= %d\n", sent);
}

// Expects a buffer that opens with the magic and a length word, since the length goes to offset 4
// and counts the whole reply. The answer to command 15 is four words, so its length reads 16.
void SendReply(kkSocket* client, DebugWriter& out)
{
    out.PatchLength();
    Debug_SendBytes(client, out.bytes.data(), int(out.bytes.size()));
}

void ClearStepState()
{
    g_DebugLink.stepLine = -1;
    g_DebugLink.stepCode = nullptr;
}

void SetBreakpoints(const uint8_t* packet, int length)
{
    // Offset 16 is just past the command word, so the count is the same word ProcessDebugPacket
    // reads as the parameter. Each record is a 64-bit address and a 32-bit enable word, plus a
    // counted condition for second-generation data.
    DebugReader in{packet, size_t(length), 16};
    const uint32_t count = in.U32();
    // Set even for a count of zero, because Debug_WaitForDebugger waits for this message and not
    // for an actual breakpoint.
    g_DebugLink.breakpointsReceived = true;
    for (uint32_t i = 0; i < count && !in.bad; ++i) {
        const uint64_t address = in.U64();
        const uint32_t enable = in.U32();
        std::string condition;
        // Read before the address is judged: skipping it for a refused address or a removal would
        // leave the reader in the middle of the record.
        if (Debug_SecondGeneration()) condition = in.Text();
        // A record cut short is not applied; the ones before it stay in force.
        if (in.bad) break;
        auto* code = reinterpret_cast<uint32_t*>(uintptr_t(address));
        if (!IsCodeWord(code)) continue;
        if (enable != 0) {
            int32_t held = 0;
            const uint8_t* heldCondition = nullptr;
            // A full table or an address that already has a breakpoint is passed over. This must
            // come before the map is written, or the string an existing breakpoint points to would
            // change under it. A new condition therefore needs a removal first.
            if (VM_BreakpointCount() >= kVMBreakpointCount || VM_BreakpointCondition(code, &held, &heldCondition)) continue;
            // The pointer handed on must come from the map's string, as the local one is gone at
            // the end of this pass.
            const std::string& kept = g_conditions[code] = condition;
            VM_AddBreakpoint(code, int32_t(kept.size()), kept.empty() ? nullptr : reinterpret_cast<const uint8_t*>(kept.data()));
        } else {
            // Removed from the interpreter before the string is erased, so no breakpoint is left
            // pointing at freed text.
            VM_RemoveBreakpoint(code);
            g_conditions.erase(code);
        }
    }
}

int g_requestBuffer = -1;               // buffer-table slot of the request being read
bool g_lastButton = false;              // the left button at the previous pick check

// While the game is held, a press of the left button picks the first live instance of the room
// under the pointer (precise collision), or none.
void PickInstance()
{
    const bool down = IO_MouseButtonDown(1, 0);
    // Only a change of the button counts, so holding it down over many passes picks once.
    if (down == g_lastButton) return;
    g_lastButton = down;
    if (!down) return;
    // Cleared before the search, so a press on an empty spot deselects.
    g_DebugLink.selectedInstance = -1;
    int rx = 0, ry = 0;
    Window_WindowToRoom(IO_DeviceX(0), IO_DeviceY(0), &rx, &ry);
    for (CInstance* i = Run_CurrentRoom ? Run_CurrentRoom->activeHead : nullptr; i; i = i->next) {
        if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        if (i->CollisionPoint(float(rx), float(ry), true)) {
            g_DebugLink.selectedInstance = i->id;
            return;
        }
    }
}

} // namespace

uint64_t Debug_FreePoolBytes() { return MemoryManager::GetPoolFreeBytes() + RValuePool_GetFreeBytes(); }

// Heap bytes in use, less what the pools and the link itself hold.
uint32_t Debug_MemoryInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Blocks the allocator maps directly are not part of uordblks, so hblkhd is added.
    const uint64_t used = info.uordblks + info.hblkhd;
    // The reply buffer counts by capacity because clearing a vector keeps its storage.
    const uint64_t own = (g_DebugLink.server ? g_DebugLink.server->m_receive.size() : 0) + g_reply.bytes.capacity() + g_console.size();
    return uint32_t(used - own - Debug_FreePoolBytes());   // wraps, as the IDE expects of the figure
}

int Debug_RequestBuffer() { return g_requestBuffer; }

void Debug_WriteConsoleText(DebugWriter& out)
{
    if (g_consoleFill == 0) {
        Debug_WriteString(out, "");
        return;
    }
    // The gathered texts run together; their zeros are not part of what is shown.
    std::string text;
    // Debug_WriteString measures with strlen, so a zero left inside the text would cut off the
    // rest.
    for (size_t i = 0; i < g_consoleFill; ++i)
        if (g_console[i] != '\0') text += g_console[i];
    Debug_WriteString(out, text.c_str());
    g_consoleFill = 0;
}

// ---- Wire ----------------------------------------------------------------------------------------

void DebugWriter::U16(uint16_t v) { Raw(&v, 2); }
// Bytes are placed by shifting, so the order on the wire does not depend on the host: the magic
// goes out as DE C0 11 BE.
void DebugWriter::U32(uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; Raw(b, 4); }
void DebugWriter::U64(uint64_t v) { U32(uint32_t(v)); U32(uint32_t(v >> 32)); }
void DebugWriter::F32(float v) { uint32_t u; std::memcpy(&u, &v, 4); U32(u); }
void DebugWriter::F64(double v) { uint64_t u; std::memcpy(&u, &v, 8); U64(u); }
void DebugWriter::Raw(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
}
// Overwrites four bytes that must already exist; it does not grow the buffer.
void DebugWriter::Patch(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Must be the first thing written, as PatchLength fills offset 4. A reply has its command at
// offset 8, while a request has it at offset 12.
void DebugWriter::Header(uint32_t command)
{
    U32(kDebugMagic);
    U32(0);
    U32(command);
}

uint32_t DebugReader::U32()
{
    // A short read also moves to the end, so later reads of a word fail too and a caller may test
    // `bad` once after several reads.
    if (at + 4 > length) { bad = true; at = length; return 0; }
    const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
    at += 4;
    return v;
}
uint64_t DebugReader::U64()
{
    // The low half is read in its own statement because the two calls inside one expression could
    // run in either order.
    const uint64_t lo = U32();
    return lo | uint64_t(U32()) << 32;
}
double DebugReader::F64()
{
    const uint64_t u = U64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
std::string DebugReader::Text()
{
    const uint32_t n = U32();
    if (bad || n > length - at) { bad = true; at = length; return {}; }   // a count past the packet
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
}

// The count includes the closing zero: "abc" is sent as 4 and four bytes, and null as 7 and
// "<null>" with its zero.
void Debug_WriteString(DebugWriter& out, const char* text)
{
    if (text == nullptr) text = "<null>";
    const size_t n = std::strlen(text) + 1;
    out.U32(uint32_t(n));
    out.Raw(text, n);
}

void Debug_WriteValue(const RValue* value, DebugWriter& out)
{
    out.U32(value->kind);
    // The top four bits are ignored when choosing the encoding but are still sent in the kind
    // word. A kind with no case here sends that word alone.
    switch (value->kind & 0x0FFFFFFF) {
    case RVK_NUMBER:
    case RVK_BOOL: out.F64(value->real); break;
    case RVK_STRING: Debug_WriteString(out, value->str ? value->AsString() : nullptr); break;
    case RVK_ARRAY:
    case RVK_PTR:
    case RVK_INT64:
    case RVK_REF: out.U64(uint64_t(value->i64)); break;
    case RVK_OBJECT:
        out.U64(uint64_t(uintptr_t(value->obj)));
        out.S32(value->obj ? value->obj->m_objectKind : 0);
        break;
    case RVK_INT32: out.S32(value->i32); break;
    default: break;
    }
}

// A negative start asks for everything, granted up to 50 elements; otherwise at most 50 from start
// on. With size 120, start -1 gives 0, start 100 gives 20 and start 130 gives -10. Callers must
// treat a count of zero or less as nothing to write.
int Debug_WriteRange(DebugWriter& out, int size, int start)
{
    int count;
    if (start < 0) count = size <= 50 ? size : 0;
    else count = std::min(size - start, 50);
    out.U32(uint32_t(size));
    out.S32(count);
    return count;
}

// ---- Link ----------------------------------------------------------------------------------------

namespace {
bool AnswerRequest(kkSocket* client, const uint8_t* packet, int length)
{
    // False means the packet is not a debugger request. An unknown command still counts as
    // answered, since ProcessDebugPacket logs it.
    if (!Debug_IsRequestPacket(packet, length)) return false;
    ProcessDebugPacket(client, packet, length);
    return true;
}
const kkDebuggerHandler kDebuggerHandler = {Debug_LoggedIn, Debug_Disconnected, AnswerRequest};
}  // namespace

bool Debug_CreateServer(int port)
{
    // An existing server is kept as it is, even when another port is asked for.
    if (g_DebugLink.server) return true;
    auto* server = new kkServer(false);
    if (server->Create(eSocketType_tcp, port, 1, &kDebuggerHandler) != 0) {
        delete server;
        return false;
    }
    // Published only after Create succeeds, so the service loops do not meet a server that failed
    // to start.
    g_DebugLink.server = server;
    return true;
}

void Debug_DestroyServer()
{
    if (kkServer* server = g_DebugLink.server) {
        // Debugger clients hold no socket-table slot: the server's end is theirs too.
        for (kkSocket* client : server->m_clients)
            if (client != server->m_listen && client->m_debugger) {
                client->Close();
                delete client;
            }
        // Emptied before the server is deleted, because the list still holds pointers to the
        // clients just freed.
        server->m_clients.clear();
    }
    delete g_DebugLink.server;
    g_DebugLink.server = nullptr;
    g_DebugLink.connected = false;
}

int Debug_ServerPort()
{
    return g_DebugLink.server && g_DebugLink.server->m_listen ? int(g_DebugLink.server->m_listen->m_port) : -1;
}

bool Debug_IsRequestPacket(const uint8_t* packet, int length)
{
    // Sixteen bytes cover the two identifying words, a word not read here and the command, so a
    // packet that passes has a command to read.
    if (length < 16) return false;
    DebugReader in{packet, size_t(length), 0};
    return in.U32() == kDebugMagic && in.U32() == kDebugRequestWord;
}

int Debug_SendBytes(kkSocket* client, const void* bytes, int length) { return client ? client->Write(bytes, length) : -1; }

void ProcessDebugPacket(kkSocket* client, const uint8_t* packet, int length)
{
    if (!Debug_IsRequestPacket(packet, length)) return;
    DebugReader in{packet, size_t(length), 12};
    const uint32_t command = in.U32();
    // Reads as 0 when the packet ends after the command; of the commands handled here, only the
    // step uses it.
    const uint32_t parameter = in.U32();
    g_reply.bytes.clear();
    switch (command) {
    case 2: Debug_SendGameInfo(client, g_reply); break;
    case 3:
        CProfiler::Pause(true);
        g_DebugLink.paused = true;
        // With no script active the request stays off, and `paused` alone holds the game.
        g_DebugLink.pauseRequest = VM_ActiveDepth() > 0;   // a running script stops where it stands
        ClearStepState();
        break;
    case 4: Debug_SetPaused(false); break;
    case 6: {
        // A step begins where the running script stands: its source, its line and its depth in calls.
        ClearStepState();
        VMCallView current;
        const bool running = VM_CallViews(&current, 1) == 1;
        g_DebugLink.stepCode = running && current.code ? current.code->m_pText : nullptr;
        g_DebugLink.stepLine = running ? VM_CurrentLine() : -1;
        g_DebugLink.stepDepth = running ? VM_ActiveDepth() : 0;
        // Clearing `paused` lets the game go on; Debug_PausedLoop tells a step from a plain resume
        // by stepKind.
        g_DebugLink.paused = false;
        g_DebugLink.stepKind = int32_t(parameter);
        break;
    }
    case 9: SetBreakpoints(packet, length); break;
    case 14:
        g_DebugLink.restartPending = true;
        // Break words are taken out before the restart, and restartPending keeps Debug_Tick from
        // putting them back after this request returns.
        VM_DisarmBreakpoints();
        Command_GameRestart();
        if (g_DebugLink.paused) Debug_SetPaused(false);
        break;
    case 15:
        g_reply.Header(15);
        g_reply.S32(g_DebugLink.selectedInstance);
        SendReply(client, g_reply);
        break;
    case 20:
        // Only noted here, since the server is still delivering this packet. Debug_Tick destroys
        // it once no debugger is connected.
        g_DebugLink.quitRequested = true;
        g_DebugConsole.Output("Got Debugger quit command\n");
        break;
    case 21:
        // This reply has no command word: the companion bytes follow the length directly. Without
        // a companion a zero word follows, for 12 bytes in all.
        g_reply.U32(kDebugMagic);
        g_reply.U32(0);
        if (g_DebugLink.haveCompanion) g_reply.Raw(g_DebugLink.companion.data(), g_DebugLink.companion.size());
        else g_reply.U32(0);
        g_reply.PatchLength();
        g_DebugConsole.Output("Debug_SendKKDebug: packet size %d\n", int(g_reply.bytes.size()));
        Debug_SendBytes(client, g_reply.bytes.data(), int(g_reply.bytes.size()));
        break;
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19: Debug_DataRequest(command, client, packet, length); break;
    default: g_DebugConsole.Output("ProcessDebugPacket called with unknown command %d\n", int(command)); break;
    }
}

void Debug_DataRequest(uint32_t command, kkSocket* client, const uint8_t* packet, int length)
{
    DebugReader in{packet, size_t(length), 16};
    // The request is also a buffer of the table while it is read (request 16 refuses it).
    g_requestBuffer = Buffer_CreateFromData(const_cast<uint8_t*>(packet), length, false, eBuffer_Fixed, 1);
    g_reply.bytes.clear();
    g_reply.Header(command);
    if (command == 19) {
        const int32_t n = int32_t(in.U32());
        // The count is filled in afterwards because a packet may announce more requests than it
        // holds: 3 announced with two present gives 2. A negative count runs no pass and gives 0.
        const size_t count = g_reply.Placeholder();
        int32_t answered = 0;
        // Every request of a batch takes at least its command word: the packet bounds the count.
        for (int32_t i = 0; i < n && !in.bad; ++i) {
            const uint32_t inner = in.U32();
            // Leaves before the command is echoed, so the reply holds no command word without a
            // counted answer.
            if (in.bad) break;
            g_reply.U32(inner);
            // All requests of a batch share one reader, so each must consume exactly its own
            // arguments or the next command word is read from the wrong place.
            Debug_ReadCommand(inner, g_reply, in);
            ++answered;
        }
        g_reply.Patch(count, uint32_t(answered));
    } else {
        Debug_ReadCommand(command, g_reply, in);
    }
    if (g_requestBuffer >= 0) Buffer_Delete(g_requestBuffer);
    g_requestBuffer = -1;
    SendReply(client, g_reply);
}

void Debug_WriteStatus(DebugWriter& out)
{
    if (Debug_SecondGeneration()) {
        out.U32(uint32_t(g_samples.size()));
        for (float f : g_samples) out.F32(f);
        out.S32(int32_t(fps_real));
        g_samples.clear();
    } else {
        // The average is cut to a whole number: 60, 59 and 61.5 sum to 180.5 and give 60.
        // INT32_MIN marks a poll with no samples, which also avoids dividing by zero.
        out.S32(g_sampleCount > 0 ? int32_t(g_sampleSum / float(g_sampleCount)) : INT32_MIN);
        g_sampleSum = 0;
        g_sampleCount = 0;
    }
    out.U32(Debug_MemoryInUse());
    out.U64(Debug_FreePoolBytes());
    if (Debug_SecondGeneration()) {
        out.U16(uint16_t(Debug_Events().size()));
        for (const DebugEventRecord& e : Debug_Events()) {
            out.U16(e.kind);
            Debug_WriteString(out, e.text.c_str());
        }
        Debug_ClearEvents();
    }
    Debug_WriteConsoleText(out);
}

void Debug_Tick()
{
    if (!g_DebugLink.server) return;
    g_DebugLink.lastServiceTime = Timing_Time();
    // Break words are out of the code while requests are handled. They return only if the server
    // is still there and no restart is pending.
    VM_DisarmBreakpoints();
    g_DebugLink.server->Process();
    if (g_DebugLink.server && !g_DebugLink.restartPending) VM_ArmBreakpoints();
    // While the game is not paused, the first service drops the wait flag, and from then on
    // breakpointsReceived alone holds Debug_WaitForDebugger.
    if (g_DebugLink.waitForDebugger && !g_DebugLink.paused) g_DebugLink.waitForDebugger = false;
    if (g_DebugLink.pingOn && g_DebugLink.lastServiceTime - g_DebugLink.lastPingTime > kPingInterval) SendPing();
    if (g_DebugLink.paused) PickInstance();
    // Time spent paused is not sampled, so it does not pull the frame rate figures down.
    if (!g_DebugLink.paused) {
        if (Debug_SecondGeneration()) {
            if (int(g_samples.size()) < kMaxSamples) g_samples.push_back(fps_real);
        } else {
            g_sampleSum += fps_real;
            ++g_sampleCount;
        }
    }
    // A quit request waits here for the debugger to leave, so the connection is not cut from under
    // it.
    if (!g_DebugLink.connected && g_DebugLink.quitRequested) {
        g_DebugConsole.Output("Killing debug server\n");
        g_DebugLink.quitRequested = false;
        Debug_DestroyServer();
    }
}

// Holds the game while keeping window messages, instance picking and the link alive. A vanished
// server or a posted quit ends the hold with 0.
int Debug_PausedLoop()
{
    g_DebugLink.paused = true;
    for (int guard = 0; guard < kPausedLoopGuard && g_DebugLink.server; ++guard) {
        PickInstance();
        g_DebugLink.lastServiceTime = Timing_Time();
        g_HostServices.processMessages();
        if (g_HostServices.quitPosted()) return 0;
        g_DebugLink.server->Process();
        // Tested before `paused`, because a step request clears that flag as well and would
        // otherwise be reported as a resume.
        if (g_DebugLink.stepKind >= 0) return 1;
        if (!g_DebugLink.paused) return 0;
        Timing_Sleep(1000, false);
    }
    return 0;
}

void Debug_SetConnected(bool on)
{
    g_DebugLink.connected = on;
    if (on) {
        g_DebugConsole.Output("Debugger connected\n");
        return;
    }
    g_DebugConsole.Output("Debugger disconnected\n");
    Frame_WaitOn = true;
    CProfiler::SetEnabled(false);
}

void Debug_LoggedIn()
{
    // The announcements have served their purpose once a debugger is in, so the ping socket is
    // given up.
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

void Debug_Disconnected()
{
    // Breakpoints go before the game resumes, or it could stop at one with no debugger left to
    // release it. Clearing `paused` then lets Debug_PausedLoop return.
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

bool Debug_StartPing(const char* address, int port)
{
    // Any earlier ping socket is released first, so one at most is in use and its slot is free
    // again.
    DebuggerDestroyIPSocket();
    const int slot = AllocSocketSlot();
    if (slot < 0) return false;
    auto* socket = new kkSocket(eSocketType_udp);
    socket->m_slot = slot;
    {
        MutexLock lock(SocketMutex());
        g_SocketSlots[slot].socket = socket;
    }
    socket->CreateSocket();
    g_DebugLink.pingSocket = slot;
    g_DebugLink.ideAddress = address ? address : "";
    g_DebugLink.idePort = port;
    // Zero makes the last ping look long past, so Debug_Tick need not wait an interval from this
    // call.
    g_DebugLink.lastPingTime = 0;
    g_DebugLink.pingOn = true;
    return true;
}

void DebuggerDestroyIPSocket()
{
    if (g_DebugLink.pingSocket >= 0) {
        g_DebugConsole.Output("DebuggerDestroyIPSocket %d\n", int(g_DebugLink.pingSocket));
        FreeSocket(g_DebugLink.pingSocket);
        g_DebugLink.pingSocket = -1;
    }
    g_DebugLink.pingOn = false;
}

void Debug_ClearBreakpoints()
{
    // The interpreter drops its breakpoints first, as they point into the condition strings freed
    // next.
    VM_ClearBreakpoints();
    g_conditions.clear();
}

void Debug_SetPaused(bool paused)
{
    CProfiler::Pause(paused);
    g_DebugLink.paused = paused;
    // A pause leaves the request as it was; a resume withdraws it, so a script does not stop later
    // for a pause already lifted.
    if (!paused) g_DebugLink.pauseRequest = false;
    ClearStepState();
    if (!paused && !Window_GetFullscreen()) g_HostServices.bringToFront();
}

bool Debug_IsConnected() { return g_DebugLink.connected; }
bool Debug_ConnectedFlag() { return g_DebugLink.connected && g_DebugLink.consoleForwarding; }

void Debug_StartThread()
{
    // Pauses the profiler even when the thread is already running; a second call starts no second
    // thread.
    CProfiler::Pause(true);
    if (g_thread) return;
    g_thread = new Thread();
    if (!g_thread->Start(DebuggerThreadMain, nullptr, "Debugger Thread", kThreadPriority_Normal)) {
        // After a failed start the pointer is null again, so Debug_StopThread just resumes the
        // profiler and a later call may retry.
        delete g_thread;
        g_thread = nullptr;
    }
}

void Debug_StopThread()
{
    CProfiler::Pause(false);
    if (!g_thread) return;
    g_thread->RequestStop();
    // The thread reads its own Thread object until it returns, so it must have ended before the
    // delete.
    g_thread->Join();
    delete g_thread;
    g_thread = nullptr;
}

bool Debug_SecondGeneration() { return g_CurrentGeneration; }

// The answer is kept for the destructor: a debugger may leave while the dialog is open, and the
// thread must be stopped all the same.
DebugModalScope::DebugModalScope(bool announce) : threaded(Debug_IsConnected())
{
    // Recorded before the thread starts, so the main thread is not adding to the event list while
    // the other one may be sending and emptying it.
    if (announce && threaded && Debug_EventsWanted()) Debug_AddEvent(1, "Show modal dialog");
    if (threaded) Debug_StartThread();
}

DebugModalScope::~DebugModalScope()
{
    if (threaded) Debug_StopThread();
}

void Debug_AddConsoleText(const char* text)
{
    if (g_console.empty()) g_console.assign(kDebugConsoleBytes, '\0');
    const size_t n = std::strlen(text);
    // A text that does not fit is dropped whole. At a fill of 32,760 six characters still fit and
    // seven do not.
    if (g_consoleFill + n > kConsoleLimit) return;
    std::memcpy(g_console.data() + g_consoleFill, text, n);
    // The zero is not counted in the fill, so the next text overwrites it.
    g_consoleFill += n;
    g_console[g_consoleFill] = '\0';
}

void Debug_WaitForDebugger()
{
    if (!g_DebugLink.server || !g_DebugLink.waitForDebugger) return;
    g_DebugConsole.Output("Waiting for debugger to connect...\n");
    while (g_DebugLink.server && (g_DebugLink.waitForDebugger || !g_DebugLink.breakpointsReceived)) {
        Debug_Tick();
        if (g_HostServices.quitPosted()) return;
        uint8_t ready = 0;
        // Looked up again after the service, since Debug_Tick may have destroyed the server.
        kkSocket* listen = g_DebugLink.server ? g_DebugLink.server->m_listen : nullptr;
        // Waiting on the listening socket keeps this loop from spinning between services.
        if (listen) Net_Wait(&listen->m_socket, 1, &ready, 5, false);
    }
}

void Debug_SetPendingError(const char* text) { g_DebugLink.pendingError = text ? text : ""; }

size_t Debug_ConsoleFill() { return g_consoleFill; }

void Debug_Reset()
{
    Debug_ClearBreakpoints();
    DebuggerDestroyIPSocket();
    // The thread calls Process on the server, so it must have ended before the server is
    // destroyed.
    Debug_StopThread();
    Debug_DestroyServer();
    // Comes after the calls above because they find the ping slot and the server through this
    // state; clearing it earlier would lose both.
    g_DebugLink = DebugLinkState();
    Frame_WaitOn = true;
    Debug_ClearEvents();
    g_consoleFill = 0;
    g_samples.clear();
    g_sampleSum = 0;
    g_sampleCount = 0;
    g_lastButton = false;
}
