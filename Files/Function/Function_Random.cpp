/*
 * Turns draws from the runtime's shared generator into script results, and lets scripts read, set
 * or renew its seed. The real-valued built-ins scale one fractional draw by a span, while the
 * integer ones pass a span to Random_Int64. Both seed writers call SeedWritable first, which
 * raises an error while g_RandomSeedLocked is set.
 */
#include "Files/Function/Function_Random.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

bool g_RandomSeedLocked = false;

namespace {

MATH_BUILTIN(F_Random) { Result_SetReal(result, KKGR(args, 0) * Random_Real(1)); }

MATH_BUILTIN(F_RandomRange)
{
    const double a = KKGR(args, 0), b = KKGR(args, 1);
    const double r = Random_Real(1);
    // When b > a is false (also for a NaN) the span is a - b from b.
    Result_SetReal(result, b > a ? r * (b - a) + a : r * (a - b) + b);
}

MATH_BUILTIN(F_IRandom)
{
    const int64_t n = KKGI64(args, 0);
    // n + 1 and n - 1 are taken in wrapping arithmetic: never 0, so always two draws.
    const int64_t m = n >= 0 ? int64_t(uint64_t(n) + 1) : int64_t(uint64_t(n) - 1);
    Result_SetReal(result, double(Random_Int64(m)));
}

MATH_BUILTIN(F_IRandomRange)
{
    const int64_t a = KKGI64(args, 0), b = KKGI64(args, 1);
    // The span counts both ends: 3 and 7 give 5, and so do 7 and 3. Unsigned subtraction keeps
    // bounds that lie far apart from overflowing a signed type.
    const uint64_t span = (b > a ? uint64_t(b) - uint64_t(a) : uint64_t(a) - uint64_t(b)) + 1;
    Result_SetReal(result, double(int64_t(uint64_t(std::min(a, b)) + uint64_t(Random_Int64(int64_t(span))))));
}

bool SeedWritable()
{
    if (!g_RandomSeedLocked) return true;
    RaiseRuntimeError("The random number seed is set to be read-only");
    return true;   // when the raise returns (errors recorded), the seed is set all the same
}

MATH_BUILTIN(F_RandomSetSeed)
{
    const uint32_t seed = KKGU32(args, 0);
    SeedWritable();
    Random_SetSeed(seed);
    Result_SetReal(result, 0);
}

MATH_BUILTIN(F_RandomGetSeed) { Result_SetReal(result, double(Random_GetSeed())); }

MATH_BUILTIN(F_Randomize)
{
    SeedWritable();
    const int64_t t = Timing_Time() + Timing_StartReading();
    const uint32_t hi = uint32_t(uint64_t(t) >> 32), lo = uint32_t(uint64_t(t));
    // Folds 64 bits into 32: the halves are added, then the two 16-bit parts of the low half are
    // mixed in crosswise. For t = 0x0000000100020003 the sum is 0x00020004, then 0x00020006, and
    // the seed is 0x00010006.
    const uint32_t seed = (hi + lo) ^ (uint32_t(t >> 16) & 0xFFFFu) ^ uint32_t(uint64_t(t) << 16);
    Random_SetSeed(seed);
    Result_SetReal(result, double(seed));
}

const BuiltinRow kRandomRecords[] = {
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
};

} // namespace

void Random_RegisterBuiltins() { BuiltinRows_Add(kRandomRecords); }
