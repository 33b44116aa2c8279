/*
 * Implements the shared random generator on one process-wide state, g_random. Random_Next is the
 * single place that advances it; the integer, real and 64-bit draws are built on its output, so
 * the number of calls to it decides where a replay stands.
 */
#include "Files/Base/Common.h"

const uint32_t g_RandomTemperMask = 0xDA442D24u;

namespace {

void Fill(RandomState& r, uint32_t seed)
{
    uint32_t v = seed;
    for (uint32_t& w : r.state) {
        // From seed 0 the first words are 2531011 >> 16 = 38, then (38 x 214013 + 2531011) >> 16 =
        // 162.
        v = (v * 214013u + 2531011u) >> 16;   // the shifted value is carried to the next word
        w = v;
    }
    r.index = 0;
}

RandomState MakeInitial()
{
    RandomState r{};
    Fill(r, 0);
    r.seed = 0;
    return r;
}

// Constant-initialised before any other static constructor could draw.
RandomState g_random = MakeInitial();

} // namespace

uint32_t Random_SetSeed(uint32_t seed)
{
    g_random.seed = seed;
    Fill(g_random, seed);
    return seed;
}

void Random_Reset() { g_random = MakeInitial(); }

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next()
{
    uint32_t* s = g_random.state;
    uint32_t i = g_random.index & 15;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & g_RandomTemperMask);
    // Moves the index one step back, modulo 16: from 0 it goes to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_random.index = i;
    return s[i];
}

uint32_t Random_Int(int32_t n)
{
    // Negating as unsigned also works for the lowest int32_t, giving 2147483648 where a signed
    // negation would overflow.
    const uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (m == 0) return 0;   // no modulo by zero
    return Random_Next() % m;
}

double Random_Real(double x)
{
    // Scales to [0, 1): an output of 2147483648 gives 0.5.
    const double r = double(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? r : r * x;
}

int64_t Random_Int64(int64_t n)
{
    if (n == 0) return 0;
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    const uint64_t v = ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    const uint64_t m = n < 0 ? 0ull - uint64_t(n) : uint64_t(n);
    const int64_t r = int64_t(v % m);
    // The remainder is below 2^63, so negating it cannot overflow.
    return n < 0 ? -r : r;
}

void Random_GetState(RandomState* out) { *out = g_random; }
void Random_SetState(const RandomState* in)
{
    g_random = *in;
    // Keeps a restored index within the 16 words, whatever the caller passed.
    g_random.index &= 15;
}
