// The runtime's one pseudo-random generator: WELL512a (32-bit formulation, tempering mask
// 0xDA442D24).
//
// State: 16 words, an index 0..15 and the last seed. Seeding fills the words from a small
// linear-congruential walk (each word below 65536) and sets the index to 0; before anything
// seeds, the state is the one seed 0 gives. Every draw advances the state by exactly one step,
// so a saved state (Random_GetState) replays the same draws once restored (Random_SetState).
// Main thread only: the generator is process-wide and unguarded.
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t state[16];     // the 512 bits of the generator
    uint32_t index;         // position in the state, 0..15
    uint32_t seed;          // the seed last given
};

extern const uint32_t g_RandomTemperMask;   // 0xDA442D24

uint32_t Random_SetSeed(uint32_t seed);     // refills the state; the index becomes 0; returns the seed
uint32_t Random_GetSeed();                  // the seed last given (0 at start)
uint32_t Random_Next();                     // the next 32-bit output
uint32_t Random_Int(int32_t n);             // Random_Next modulo |n|; 0 without a draw when n is 0
double Random_Real(double x);               // Random_Next * 2^-32 * x: in [0, x) for positive x
// Two draws (low word first) as a 63-bit value, modulo |n|, with the sign of n; 0 without a draw
// when n is 0.
int64_t Random_Int64(int64_t n);
void Random_GetState(RandomState* out);
void Random_SetState(const RandomState* in);
void Random_Reset();                        // back to the state at start (seed 0), for the next game
