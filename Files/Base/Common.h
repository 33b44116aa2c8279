// Minimal stand-in for the runtime's random generator (WELL512a), to be replaced by the module that owns it.
#pragma once

#include <cstdint>

uint32_t Random_SetSeed(uint32_t seed);   // refills the state from the seed; returns it
uint32_t Random_Next();                   // the next 32-bit output
uint32_t Random_Int(int32_t n);           // Random_Next modulo |n|; n must not be 0
