// libFuzzer target of the web-socket frame reader, as a web-socket server's client reads: the
// input's bytes arrive in reads cut where its first byte says, each read through the reader that
// unmasks, answers pings, joins fragments and keeps the start of a frame for the next read.
#include "Files/Networking/Network_Socket.h"
#include "Files/Networking/Network_WebSocket.h"
#include "tests/fuzz/FuzzKit.h"

#include <string>
#include <vector>

using namespace fuzzkit;

namespace {

// Seeds from the frame encoder, masked as a client would send them, with a cut byte in front.
std::string Frame(bool text, const std::string& payload, uint8_t first, bool masked)
{
    int capacity = 0;
    EncodeWebSocketFrame(nullptr, &capacity, payload.data(), int(payload.size()), text);
    std::string f(size_t(capacity), '\0');
    EncodeWebSocketFrame(reinterpret_cast<uint8_t*>(f.data()), &capacity, payload.data(), int(payload.size()), text);
    f[0] = char((f[0] & 0x0F) | (first & 0xF0));
    if (!masked) return f;
    // The mask bit and a key after the length; the payload masked with it.
    const size_t header = f.size() - payload.size();
    const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::string m = f.substr(0, header);
    m[1] = char(m[1] | 0x80);
    m.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i) m += char(payload[i] ^ key[i & 3]);
    return m;
}

void WriteSeeds()
{
    Fuzz_Seed("text", std::string(1, '\x07') + Frame(true, "hello", 0x80, true));
    Fuzz_Seed("fragments", std::string(1, '\x0D') + Frame(true, "one ", 0x00, true) + Frame(false, "", 0x80, true).replace(0, 1, 1, '\x89') +
                               Frame(true, "two", 0x80, true).replace(0, 1, 1, '\x80'));
    Fuzz_Seed("binary126", std::string(1, '\x40') + Frame(false, std::string(300, 'b'), 0x80, true));
    Fuzz_Seed("close", std::string(1, '\x01') + Frame(false, "\x03\xE8", 0x80, true).replace(0, 1, 1, '\x88'));
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kkSocket reader(eSocketType_ws);
    auto take = [](const uint8_t* p, int n, bool) {
        if (n > 0) {
            volatile uint8_t last = p[n - 1];
            (void)last;
        }
        return ReceiveResult::Data;
    };
    Fuzz_Reads(data, size, [&](const uint8_t* run, int n) { return ReadWebSocketFrames(&reader, run, n, take) == ReceiveResult::Data; });
    return 0;
}
