// Minimal stand-in for the runtime's random generator (WELL512a), to be replaced by the module that owns it.
#include "Files/Base/Common.h"

namespace {
uint32_t g_State[16];
uint32_t g_Index = 0;
constexpr uint32_t kTemperMask = 0xDA442D24u;

struct Seeder {
    Seeder() { Random_SetSeed(0); }
} g_Seeder;
} // namespace

uint32_t Random_SetSeed(uint32_t seed)
{
    uint32_t v = seed;
    for (uint32_t& w : g_State) {
        v = (v * 214013u + 2531011u) >> 16;
        w = v;
    }
    g_Index = 0;
    return seed;
}

uint32_t Random_Next()
{
    uint32_t* s = g_State;
    uint32_t a = s[g_Index];
    uint32_t c = s[(g_Index + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(g_Index + 9) & 15];
    c ^= c >> 11;
    a = s[g_Index] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & kTemperMask);
    g_Index = (g_Index + 15) & 15;
    a = s[g_Index];
    s[g_Index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[g_Index];
}

uint32_t Random_Int(int32_t n)
{
    const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    return m ? Random_Next() % m : 0;
}
