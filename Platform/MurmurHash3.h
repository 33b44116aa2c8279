// String hashing for the text-keyed maps: MurmurHash3 x86 32-bit, and the matching equality.
#pragma once

#include <cstdint>

// The published MurmurHash3 x86 32-bit function over length bytes.
uint32_t MurmurHash3_32(const void* data, int length, uint32_t seed);

// MurmurHash3 (seed 0) of the text without its terminator.
uint32_t String_Hash(const char* text);

// Byte-by-byte comparison through the terminator.
bool String_Equals(const char* a, const char* b);
