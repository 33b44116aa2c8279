// libFuzzer target of the engine protocol's packet cutter, as a client socket reads: the input's
// bytes arrive in reads cut where its first byte says, each cut back into packets and delivered
// as data events; the frame's asynchronous step then dispatches them, which frees their buffers.
#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Socket.h"
#include "tests/fuzz/FuzzKit.h"

#include <string>

using namespace fuzzkit;

namespace {

// Seeds from the packet writer: packets of several sizes, a debugger header and raw bytes.
std::string Packets(const std::vector<std::string>& payloads)
{
    std::string out;
    for (const std::string& p : payloads) {
        std::string packet(12, '\0');
        WriteLE32(reinterpret_cast<uint8_t*>(packet.data()), kPacketMark);
        WriteLE32(reinterpret_cast<uint8_t*>(packet.data()) + 4, kPacketHeaderLength);
        WriteLE32(reinterpret_cast<uint8_t*>(packet.data()) + 8, uint32_t(p.size()));
        out += packet + p;
    }
    return out;
}

void WriteSeeds()
{
    Fuzz_Seed("packets", std::string(1, '\x05') + Packets({"abc", "", std::string(40, 'x')}));
    Fuzz_Seed("whole", std::string(1, '\0') + Packets({"one", "two"}));
    std::string debug(44, '\0');
    WriteLE32(reinterpret_cast<uint8_t*>(debug.data()), kDebugPacketMark);
    WriteLE32(reinterpret_cast<uint8_t*>(debug.data()) + 4, kDebugPacketHeaderLength);
    WriteLE32(reinterpret_cast<uint8_t*>(debug.data()) + 8, 44);
    Fuzz_Seed("debug", std::string(1, '\x0B') + debug + Packets({"after"}));
    Fuzz_Seed("raw", std::string("\x03") + "elevenbytes");
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        kkSocket reader(eSocketType_tcp);
        Fuzz_Reads(data, size, [&](const uint8_t* run, int n) { return reader.UnpackPFS(run, n, nullptr, 0) == ReceiveResult::Data; });
    }
    AsyncRequests_Pump([](int) {});
    return 0;
}
