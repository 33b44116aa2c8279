// The random generator: seeding, known outputs, state save and restore, and the derived draws.
#include "Files/Base/Common.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Moves the shared generator on by n outputs, so two calls in a row give successive stretches of
// one sequence.
std::vector<uint32_t> Draws(int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Random_Next());
    return out;
}

// Outputs worked out independently of this code from the generator's published formulation.
TEST(RandomGenerator, SeedingAndFirstOutputsMatchKnownValues)
{
    // The four outputs are compared in order, straight after seeding.
    struct Row {
        uint32_t seed;
        uint32_t first[4];
    } rows[] = {
        {0, {0xcf0c5fecu, 0xe6e40fceu, 0x4d8d590eu, 0xee447205u}},
        {1234, {0xbce08adfu, 0xb1c2afd8u, 0xf0d783c1u, 0x759701f2u}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Random_SetSeed(r.seed), r.seed);
        EXPECT_EQ(Random_GetSeed(), r.seed);
        for (uint32_t expected : r.first) EXPECT_EQ(Random_Next(), expected) << "seed " << r.seed;
    }
}

// Needs a process in which nothing has seeded or drawn from the generator yet, because it looks at
// the state the program starts with.
TEST(RandomGenerator, TheStateBeforeAnySeedIsTheOneSeedZeroGives)
{
    RandomState s;
    Random_GetState(&s);
    EXPECT_EQ(s.seed, 0u);
    EXPECT_EQ(s.index, 0u);
    // The seeding walk carries the shifted value: each word is below 65536.
    const uint32_t firstWords[] = {38, 162, 567, 1890};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.state[i], firstWords[i]);
    for (uint32_t w : s.state) EXPECT_LT(w, 65536u);
    // The same value as the first output for seed 0 in the table above.
    EXPECT_EQ(Random_Next(), 0xcf0c5fecu);
}

TEST(RandomGenerator, SameSeedSameSequenceAndARestoredStateReplays)
{
    Random_SetSeed(99);
    const std::vector<uint32_t> a = Draws(40);
    Random_SetSeed(99);
    EXPECT_EQ(Draws(40), a);

    Random_SetSeed(7);
    Draws(5);
    RandomState saved;
    // Saved five draws into the sequence, so the position within the state has to be restored as
    // well as the words.
    Random_GetState(&saved);
    const std::vector<uint32_t> after = Draws(30);
    // Another seed and three draws disturb seed, words and position before the restore.
    Random_SetSeed(8);
    Draws(3);
    Random_SetState(&saved);
    EXPECT_EQ(Draws(30), after);
    // The seed travels with the saved state: it is 7 again, not 8.
    EXPECT_EQ(Random_GetSeed(), 7u);
}

TEST(RandomGenerator, IntDrawsIgnoreTheSignAndZeroGivesZeroWithoutADraw)
{
    Random_SetSeed(5);
    std::vector<uint32_t> positive;
    for (int i = 0; i < 200; ++i) positive.push_back(Random_Int(6));
    Random_SetSeed(5);
    for (int i = 0; i < 200; ++i) {
        const uint32_t v = Random_Int(-6);
        // Both runs start from seed 5, so equal values draw for draw mean that -6 is treated as 6.
        EXPECT_EQ(v, positive[size_t(i)]);
        EXPECT_LT(v, 6u);
    }

    // Notes the first output after seed 5, to compare with the output that follows the two zero
    // requests.
    Random_SetSeed(5);
    const uint32_t next = Random_Next();
    Random_SetSeed(5);
    EXPECT_EQ(Random_Int(0), 0u);
    EXPECT_EQ(Random_Int64(0), 0);
    EXPECT_EQ(Random_Next(), next);   // neither drew
}

TEST(RandomGenerator, RealAndInt64DrawsStayInTheirRanges)
{
    Random_SetSeed(11);
    for (int i = 0; i < 2000; ++i) {
        const double r = Random_Real(1);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        const double x = Random_Real(10);
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 10.0);
    }
    // The largest output scaled by 2^-32 is still below 1.
    EXPECT_LT(double(0xFFFFFFFFu) * (1.0 / 4294967296.0), 1.0);

    for (int i = 0; i < 500; ++i) {
        const int64_t p = Random_Int64(4);
        EXPECT_TRUE(p >= 0 && p < 4) << p;
        // Here the sign does count, unlike in Random_Int: a range of -4 gives -3 to 0.
        const int64_t n = Random_Int64(-4);
        EXPECT_TRUE(n > -4 && n <= 0) << n;
    }

    // Two draws, low word first, bit 63 cleared.
    Random_SetSeed(3);
    // The two variables are initialised from left to right, so lo surely gets the first draw and
    // hi the second.
    const uint64_t lo = Random_Next(), hi = Random_Next();
    const uint64_t v = ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    Random_SetSeed(3);
    // Taking the remainder by INT64_MAX changes just one value, INT64_MAX itself, which becomes 0,
    // so this shows the combined draw almost as it is.
    EXPECT_EQ(Random_Int64(INT64_MAX), int64_t(v % uint64_t(INT64_MAX)));
}

} // namespace
