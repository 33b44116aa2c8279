// The random-number built-ins: results, ranges, the draws each makes, and the seed.
#include "Files/Base/Common.h"
#include "Files/Code/Code_JS.h"
#include "Files/Function/Function_Random.h"
#include "tests/Files/Function/MathTestKit.h"

#include <cmath>

namespace {

class RandomBuiltins : public MathBuiltins {
protected:
    // The generator's draws a call made, measured against a fresh run of the same seed.
    static int DrawsOf(const char* name, std::vector<Value> args)
    {
        // The draw that follows the call is looked up in the same seed's sequence. After a call
        // with two draws it is the third output, which matches at n = 2. The first match wins, so
        // the early outputs for this seed must differ from each other. Eight outputs are tried,
        // which covers up to 7 draws; -1 means no match.
        Random_SetSeed(77);
        CallV(name, std::move(args));
        const uint32_t next = Random_Next();
        Random_SetSeed(77);
        for (int n = 0; n < 8; ++n) {
            if (Random_Next() == next) return n;
        }
        return -1;
    }
};

TEST_F(RandomBuiltins, EachBuiltinMakesItsNumberOfDraws)
{
    // The integer built-ins make two draws even where the result is fixed, as with irandom(0), and
    // choose draws once for a single argument. Changing a count would shift every later result of
    // a seeded game.
    struct Row { const char* name; std::vector<Value> args; int draws; } rows[] = {
        {"random", {5}, 1}, {"random_range", {1, 2}, 1}, {"irandom", {0}, 2}, {"irandom", {-3}, 2},
        {"irandom_range", {3, 1}, 2}, {"choose", {1, 2, 3}, 1}, {"choose", {"only"}, 1}, {"choose", {}, 0},
        {"random_get_seed", {}, 0},
    };
    for (Row& r : rows) EXPECT_EQ(DrawsOf(r.name, r.args), r.draws) << r.name << " with " << r.args.size();
}

TEST_F(RandomBuiltins, ResultsStayInTheirRanges)
{
    Random_SetSeed(1);
    // Ranges of zero width have one possible result, so these are exact comparisons.
    EXPECT_EQ(CallV("random", {0}).Real(), 0);
    EXPECT_EQ(CallV("random_range", {5, 5}).Real(), 5);
    EXPECT_EQ(CallV("irandom", {0}).Real(), 0);
    EXPECT_EQ(Show(CallV("choose", {"only"})), "\"only\"");
    EXPECT_EQ(Show(CallV("choose", {})), "0");
    for (int i = 0; i < 300; ++i) {
        const double r = CallV("random", {-10}).Real();
        // A negative bound mirrors the range: 0 can occur and -10 cannot. Reversed bounds in
        // random_range behave differently, as the lower bound 0 stays included and 10 excluded.
        EXPECT_TRUE(r > -10 && r <= 0) << r;
        const double rr = CallV("random_range", {10, 0}).Real();
        EXPECT_TRUE(rr >= 0 && rr < 10) << rr;
        const double n = CallV("irandom", {-3}).Real();
        EXPECT_TRUE(n >= -3 && n <= 0 && n == std::floor(n)) << n;
        const double t = CallV("irandom", {3.9}).Real();
        // The bound 3.9 counts as 3, so 3 is the largest result allowed.
        EXPECT_TRUE(t >= 0 && t <= 3) << t;
        const double ir = CallV("irandom_range", {3, 1}).Real();
        EXPECT_TRUE(ir == 1 || ir == 2 || ir == 3) << ir;
        const double c = CallV("choose", {7, 8}).Real();
        EXPECT_TRUE(c == 7 || c == 8) << c;
    }
}

TEST_F(RandomBuiltins, TheSameSeedGivesTheSameResults)
{
    // Results are compared in their shown form, which lets numbers and strings share one list.
    auto run = [] {
        std::vector<std::string> out;
        out.push_back(Show(CallV("random", {100})));
        out.push_back(Show(CallV("irandom_range", {-50, 50})));
        out.push_back(Show(CallV("choose", {"a", "b", "c"})));
        out.push_back(Show(CallV("random_range", {-1, 1})));
        return out;
    };
    EXPECT_EQ(CallV("random_set_seed", {123}).Real(), 0);
    EXPECT_EQ(CallV("random_get_seed", {}).Real(), 123);
    const auto first = run();
    CallV("random_set_seed", {123});
    EXPECT_EQ(run(), first);
    CallV("random_set_seed", {-1});
    // The seed is kept as an unsigned 32-bit number, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(CallV("random_get_seed", {}).Real(), 4294967295.0);

    const double seed = CallV("randomize", {}).Real();
    EXPECT_EQ(CallV("random_get_seed", {}).Real(), seed);
}

// A saved generator state, restored, replays the built-ins' results (what the rollback layer does).
TEST_F(RandomBuiltins, ARestoredStateReplaysTheResults)
{
    CallV("random_set_seed", {31});
    // One draw is made before saving, so the saved state lies inside the sequence and reseeding
    // with 31 alone would not reproduce it.
    CallV("random", {1});
    RandomState saved;
    Random_GetState(&saved);
    auto run = [] {
        std::string out;
        out += Show(CallV("irandom", {1000})) + " ";
        out += Show(CallV("random_range", {5, 6})) + " ";
        out += Show(CallV("array_shuffle", {Array({1, 2, 3, 4, 5})})) + " ";
        out += Show(CallV("choose", {"a", "b", "c", "d"}));
        return out;
    };
    const std::string first = run();
    CallV("random_set_seed", {99});
    // Moves the generator well away from the saved point, under another seed, before the restore.
    run();
    Random_SetState(&saved);
    EXPECT_EQ(run(), first);
    // The seed is part of the saved state: it reads 31 again, not the 99 set in between.
    EXPECT_EQ(CallV("random_get_seed", {}).Real(), 31);
}

// Thrown, the error stops the reseed; when the raise returns (errors recorded) the seed is set
// all the same.
TEST_F(RandomBuiltins, ALockedSeedRefusesReseeding)
{
    CallV("random_set_seed", {5});
    g_RandomSeedLocked = true;
    // With this set, runtime errors are thrown, which the try block below relies on.
    Variable_SetRegistryExists(true);
    const char* names[] = {"randomize", "random_set_seed"};
    for (const char* name : names) {
        // Stays empty when nothing is thrown, so a reseed that is let through fails the comparison
        // too.
        std::string message;
        try {
            CallV(name, {9});
        } catch (const KKPFLException& e) {
            Value text;
            JS_GetValue(e.m_value.obj, &text.v, "message");
            message = text.v.AsString() ? text.v.AsString() : "";
            text.v.kind = RVK_UNDEFINED;   // a copy without a reference
        }
        EXPECT_EQ(message, "The random number seed is set to be read-only") << name;
        EXPECT_EQ(CallV("random_get_seed", {}).Real(), 5) << name;
    }
    Variable_SetRegistryExists(false);
    Error_SetRecording(true);
    CallV("random_set_seed", {9});
    Error_SetRecording(false);
    EXPECT_EQ(CallV("random_get_seed", {}).Real(), 9);
    // The lock is global and would otherwise make later tests fail to reseed.
    g_RandomSeedLocked = false;
}

} // namespace
