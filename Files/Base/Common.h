// Minimal stand-in for the runtime's random generator (WELL512a) until the value core's module
// lands: the state record, its copy in and out, seeding and the next draw.
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t state[16];     // the 512 bits of the generator
    uint32_t index;         // position in the state
    uint32_t seed;          // the seed last given
};

uint32_t Random_SetSeed(uint32_t seed);     // refills the state; the index becomes 0
uint32_t Random_Next();
uint32_t Random_Int(int32_t n);             // Random_Next modulo |n|; 0 when n is 0
void Random_GetState(RandomState* out);
void Random_SetState(const RandomState* in);
