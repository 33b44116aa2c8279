// Minimal stand-in for the SHA-1 digest of the checksum module (Code_Checksum), to be replaced by that
// module. Weak, so the checksum module's own definition takes its place once it is linked in.
#include "Files/Code/Code_ChecksumSHA1.h"

#include <cstring>
#include <vector>

namespace {
// n must lie in 1 to 31, because 0 would shift right by the full 32 bits, which is undefined. The
// calls below pass 1, 5 and 30.
inline uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
} // namespace

__attribute__((weak)) void SHA1_Digest(const void* bytes, size_t length, uint8_t out[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> m(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    // A marker byte, then zeros up to 56 modulo 64, leaves exactly eight bytes for the length.
    // Three input bytes fill one block; 56 input bytes become 57 with the marker, run on to 120
    // and take two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // Taken from length, since m already holds padding that must not be counted.
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t(m[off + 4 * t]) << 24 | uint32_t(m[off + 4 * t + 1]) << 16 |
                   uint32_t(m[off + 4 * t + 2]) << 8 | m[off + 4 * t + 3];
        for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
            else if (t < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
            else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
            else { f = b ^ c ^ d; k = 0xCA62C1D6; }
            const uint32_t x = Rol(a, 5) + f + e + k + w[t];
            e = d; d = c; c = Rol(b, 30); b = a; a = x;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
    }
    // Shifting by 24, 16, 8 and 0 puts the high byte first whatever the byte order of the machine.
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(h[i] >> (24 - 8 * k));
}
