// What one script call may ask of the program: sizes, indices and nesting.
//
// A built-in that allocates by a count a game passes checks the count here first, before any
// allocation, so a count no program can hold is a clear runtime error instead of all the memory or
// a size that wraps. An index or id argument is read here when NaN, an infinity or a number beyond
// 32 bits must not turn into some other integer: the built-in then treats it as the bad index it
// is, and its message quotes the number as given. The walkers of nested values (text form,
// JSON, copies, comparisons) stop at one stated depth.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

// The most bytes one call may ask for, whatever the machine: a request beyond it is refused.
constexpr uint64_t kLargestRequest = uint64_t(1) << 30;

// The deepest nesting of arrays and structs a walker of values follows (and json_parse accepts).
constexpr int kValueMaxDepth = 100000;

// True when count elements of unitBytes each fit one request; otherwise raises
// "<built-in> :: size <count> is more than one call may allocate (<limit> bytes)" and gives false.
// A negative count or NaN asks for nothing: the caller's to judge (most take it as 0).
bool Limits_CheckSize(double count, uint64_t unitBytes);

// Text of a number as a message quotes it: "NaN", "inf", "-inf", an integer's digits, or two
// decimals. Valid until the next call.
const char* Limits_NumberText(double d);

// An index or id argument as an int32. False, with *out left at -1, for a value that is no integer
// index: NaN, an infinity, or a number outside the 32-bit range. Other kinds read as KKGI32 does.
bool Limits_ReadIndex(RValue* args, int index, int32_t* out);
// The argument as a double for a message (NaN for kinds that are no number).
double Limits_ArgNumber(RValue* args, int index);

// For walkers of nested values: true (after raising "<built-in> :: value nested deeper than <n>
// levels") when depth passes kValueMaxDepth, or when the thread's native stack holds no further
// level of a walker that recurses (n is then the depth reached).
bool Limits_TooDeep(int depth);
