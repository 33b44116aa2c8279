/*
 * Folds a byte range into 32 bits in three stages: the whole four-byte blocks, the one to three
 * bytes left over, then a final mix that also takes in the length. The string functions run it up
 * to the terminator, so equal texts give equal hashes, and the comparison settles texts that
 * merely collide.
 */
#include "Platform/MurmurHash3.h"

#include <bit>
#include <cstring>

uint32_t MurmurHash3_32(const void* data, int length, uint32_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int blocks = length / 4;
    constexpr uint32_t c1 = 0xcc9e2d51;
    constexpr uint32_t c2 = 0x1b873593;
    uint32_t h = seed;

    for (int i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);   // little-endian load
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // A length of 7 leaves 3 bytes and enters at the top, falling through all three cases; a
    // multiple of four matches none and leaves h untouched.
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
    }

    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

uint32_t String_Hash(const char* text) { return MurmurHash3_32(text, int(std::strlen(text)), 0); }

bool String_Equals(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }
