// The random-number built-ins: draws from the runtime's one generator (Files/Base/Common), a
// random pick among the arguments, and the seed. The number of draws each built-in makes is part
// of its behaviour: random, random_range and choose draw once, irandom and irandom_range twice.
#pragma once

#include "Files/Function/Function_Math.h"

// Set by the rollback session while games are created, joined or restored: reseeding is refused
// ("The random number seed is set to be read-only") then.
extern bool g_RandomSeedLocked;

// Registers random .. randomise, in table order.
void Random_RegisterBuiltins();

