// Minimal stand-in for the random generator, to be replaced by the value core's module.
#include "Files/Base/Common.h"

namespace {
RandomState g_random;
struct Seeder { Seeder() { Random_SetSeed(0); } } g_seeder;
} // namespace

uint32_t Random_SetSeed(uint32_t seed)
{
    g_random.seed = seed;
    uint32_t s = seed;
    for (uint32_t& w : g_random.state) {
        s = s * 1103515245u + 12345u;
        w = s;
    }
    g_random.index = 0;
    return seed;
}

uint32_t Random_Next()
{
    uint32_t* st = g_random.state;
    uint32_t& i = g_random.index;
    uint32_t a = st[i];
    uint32_t c = st[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = st[(i + 9) & 15];
    c ^= c >> 11;
    a = st[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    i = (i + 15) & 15;
    a = st[i];
    st[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return st[i];
}

void Random_GetState(RandomState* out) { *out = g_random; }
void Random_SetState(const RandomState* in) { g_random = *in; g_random.index &= 15; }

uint32_t Random_Int(int32_t n)
{
    const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    return m ? Random_Next() % m : 0;
}
