// Throughput of the engine socket protocol: 100 MB from a client to a protocol server of the same
// process over loopback TCP, in 64 KB packets, each cut back out of the stream and delivered as a
// data event with its own buffer; against a plain blocking send/recv loop over loopback moving
// the same bytes in the same window (1 MB in flight), measured in the same run.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Files/Support/Support_Data_Structures.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kPacket = 64 << 10;
// 16 packets of 65,536 bytes make a window of 1,048,576 bytes.
constexpr int kWindow = 16;                 // packets in flight
// 104,857,600 bytes, exactly 1600 packets or 100 full windows, so the received count can be tested
// for equality at the end.
constexpr int64_t kTotal = 100ll << 20;

// Payload bytes delivered so far in this pass. It is global because the pump's callback takes only
// an int and has no room for a context pointer.
int64_t g_received = 0;

// Called by AsyncRequests_Pump, with g_AsyncLoadIndex selecting the event's map. An event without
// a map or without a "size" entry adds nothing, so it does not disturb the count.
void CountData(int)
{
    CDS_Map* map = DsMap_Get(g_AsyncLoadIndex);
    RValue key;
    RValue_InitString(&key, "size");
    if (CDS_MapEntry* e = map ? map->Find(&key) : nullptr) g_received += int64_t(e->m_Value.real);
    RValue_FreeIfRef(&key);
}

void NetThroughput_ours(benchmark::State& state)
{
    // Google Benchmark may call this function several times while it settles the iteration count;
    // the flag keeps the registration to one per process.
    static bool registered = false;
    if (!registered) InitFunctions_Networking(), registered = true;
    const int serverSlot = AllocSocketSlot();
    auto* server = new kkServer(false);
    g_SocketSlots[serverSlot].server = server;
    server->Create(eSocketType_tcp, 0, 4, nullptr);
    server->SetSlot(serverSlot);
    const int clientSlot = AllocSocketSlot();
    auto* client = new kkSocket(eSocketType_tcp);
    client->m_slot = clientSlot;
    client->AllocReceiveBuffer(65536);
    g_SocketSlots[clientSlot].socket = client;
    // The port is read back from the listening socket, so the server must have been created before
    // this point.
    if (ConnectWrap(client, "127.0.0.1", Net_LocalPort(server->m_listen->m_socket), true) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint8_t> payload(kPacket, 0xA5);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_received = 0;
        int64_t sent = 0;
        while (sent < kTotal) {
            // The 12 bytes taken off are the packet's header: a full packet returns 65,548 and
            // adds 65,536. That keeps `sent` in payload bytes, the unit g_received counts.
            for (int i = 0; i < kWindow && sent < kTotal; ++i) sent += client->WritePacket(payload.data(), kPacket) - 12;
            // Client and server share this thread, so the loop itself must turn the network and
            // deliver events until the window has arrived. The limit on turns ends the wait if
            // data never comes.
            for (int turn = 0; turn < 100000 && g_received < sent; ++turn) {
                ProcessNetworking();
                AsyncRequests_Pump(CountData);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (g_received != kTotal) state.SkipWithError("bytes lost");
    }
    // Counts payload only, as the plain loop does, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    FreeAllSockets();
}
BENCHMARK(NetThroughput_ours)->Name("net_throughput/ours")->UseManualTime()->Unit(benchmark::kMillisecond);

void NetThroughput_plain(benchmark::State& state)
{
    const NetSocket listener = Net_CreateStream();
    // 0x7F000001 is 127.0.0.1. Port 0 lets the system choose a free port, which Net_LocalPort
    // reads back for the connect.
    Net_Bind(listener, 0x7F000001, 0);
    Net_Listen(listener, 1);
    const NetSocket sender = Net_CreateStream();
    Net_SetNoDelay(sender, true);
    // Connecting before accepting works on one thread because the system completes the handshake
    // for a listening socket and queues the connection.
    Net_Connect(sender, 0x7F000001, uint16_t(Net_LocalPort(listener)));
    const NetSocket receiver = Net_Accept(listener, nullptr, nullptr);
    std::vector<uint8_t> payload(kPacket, 0xA5), sink(kPacket);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int64_t sent = 0, received = 0;
        while (sent < kTotal) {
            for (int i = 0; i < kWindow && sent < kTotal; ++i) sent += Net_Send(sender, payload.data(), kPacket);
            // TCP keeps no packet boundaries, so one receive may return any part of the data;
            // bytes are added up until the window is drained.
            while (received < sent) {
                const int r = Net_Recv(receiver, sink.data(), kPacket);
                if (r <= 0) break;
                received += r;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(received);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    Net_Close(receiver);
    Net_Close(sender);
    Net_Close(listener);
}
BENCHMARK(NetThroughput_plain)->Name("net_throughput/plain")->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()
