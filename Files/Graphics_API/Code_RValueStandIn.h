// Minimal stand-in for the value core's array-of-numbers constructor, to be replaced.
#pragma once

struct RValue;

// Makes result (released first) a new array of n numbers, the values given as doubles.
void RValue_CreateArrayOfReals(RValue* result, int n, ...);
