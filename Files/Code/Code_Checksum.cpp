// CRC-32, MD5 and SHA-1 (see the header for the contracts).
//
// CRC-32 runs slicing-by-8: eight 256-entry tables (the first is the classic byte table) let the
// loop fold eight input bytes per step; the result equals the byte-at-a-time definition
//     register = (register >> 8) ^ table[(register ^ b) & 0xFF]
// which the tail loop still uses. MD5 and SHA-1 follow their reference structure: whole 64-byte
// blocks are hashed straight from the caller's bytes, only a partial block is copied.
#include "Files/Code/Code_Checksum.h"

#include <algorithm>
#include <array>
#include <cstring>

// ---- CRC-32 --------------------------------------------------------------------------------------
namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();
bool g_CrcTableBuilt = false;

inline uint32_t Load32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void Crc32_InitTable() { g_CrcTableBuilt = true; }
bool Crc32_TableBuilt() { return g_CrcTableBuilt; }
const uint32_t* Crc32_Table() { return kCrc[0].data(); }

uint32_t Crc32_Compute(const void* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p) return crc;
    while (length >= 8) {
        const uint32_t a = Load32LE(p) ^ crc;
        const uint32_t b = Load32LE(p + 4);
        crc = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^ kCrc[4][a >> 24] ^
              kCrc[3][b & 0xFF] ^ kCrc[2][(b >> 8) & 0xFF] ^ kCrc[1][(b >> 16) & 0xFF] ^ kCrc[0][b >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t Crc32_String(const char* text)
{
    return text ? Crc32_Compute(text, std::strlen(text)) : 0xFFFFFFFFu;
}

// ---- MD5 -----------------------------------------------------------------------------------------
namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMd5S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kMd5K[i] + x[g], kMd5S[i >> 4][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5Init(MD5Context* context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    std::memset(context->buffer, 0, sizeof context->buffer);
    std::memset(context->digest, 0, sizeof context->digest);
}

void MD5Update(MD5Context* context, const void* bytes, size_t length)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    if (!input || length == 0) return;
    size_t index = (context->count[0] >> 3) & 0x3F;
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);

    const size_t partLen = 64 - index;
    size_t i = 0;
    if (length >= partLen) {
        std::memcpy(context->buffer + index, input, partLen);
        Md5Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < length; i += 64) Md5Transform(context->state, input + i);
        index = 0;
    }
    std::memcpy(context->buffer + index, input + i, length - i);
}

void MD5Final(MD5Context* context)
{
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(context->count[0] >> (8 * i));
        bits[4 + i] = uint8_t(context->count[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const size_t index = (context->count[0] >> 3) & 0x3F;
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, padding, padLen);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) context->digest[4 * i + k] = uint8_t(context->state[i] >> (8 * k));
    std::memset(context->buffer, 0, sizeof context->buffer);   // no input left behind
}

void MD5_Digest(const void* bytes, size_t length, uint8_t out[16])
{
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, bytes, length);
    MD5Final(&c);
    std::memcpy(out, c.digest, 16);
}

// ---- SHA-1 ---------------------------------------------------------------------------------------
namespace {

void Sha1Block(uint32_t h[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
               uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (t < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

void SHA1Reset(SHA1Context* context)
{
    context->lengthLow = context->lengthHigh = 0;
    context->messageBlockIndex = 0;
    context->intermediateHash[0] = 0x67452301;
    context->intermediateHash[1] = 0xEFCDAB89;
    context->intermediateHash[2] = 0x98BADCFE;
    context->intermediateHash[3] = 0x10325476;
    context->intermediateHash[4] = 0xC3D2E1F0;
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);
    context->computed = 0;
    context->corrupted = 0;
}

void SHA1ProcessMessageBlock(SHA1Context* context)
{
    Sha1Block(context->intermediateHash, context->messageBlock);
    context->messageBlockIndex = 0;
}

void SHA1Input(SHA1Context* context, const void* bytes, size_t length)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    if (length == 0) return;
    if (!input || context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    // The bit count is 64 bits wide: input that would pass 2^64 bits corrupts the context.
    const uint64_t had = uint64_t(context->lengthHigh) << 32 | context->lengthLow;
    if (length > (UINT64_MAX >> 3) || (uint64_t(length) << 3) > UINT64_MAX - had) {
        context->corrupted = 1;
        return;
    }
    const uint64_t total = had + (uint64_t(length) << 3);
    context->lengthLow = uint32_t(total);
    context->lengthHigh = uint32_t(total >> 32);

    size_t i = 0;
    if (context->messageBlockIndex > 0) {
        const size_t take = std::min<size_t>(64 - size_t(context->messageBlockIndex), length);
        std::memcpy(context->messageBlock + context->messageBlockIndex, input, take);
        context->messageBlockIndex += int32_t(take);
        i = take;
        if (context->messageBlockIndex == 64) SHA1ProcessMessageBlock(context);
    }
    for (; i + 64 <= length; i += 64) Sha1Block(context->intermediateHash, input + i);
    if (i < length) {
        std::memcpy(context->messageBlock, input + i, length - i);
        context->messageBlockIndex = int32_t(length - i);
    }
}

int SHA1Result(SHA1Context* context)
{
    if (context->corrupted) return 0;
    if (context->computed) return 1;
    int32_t& idx = context->messageBlockIndex;
    context->messageBlock[idx++] = 0x80;
    if (idx > 56) {
        std::memset(context->messageBlock + idx, 0, size_t(64 - idx));
        SHA1ProcessMessageBlock(context);
    }
    std::memset(context->messageBlock + idx, 0, size_t(56 - idx));
    for (int i = 0; i < 4; ++i) {
        context->messageBlock[56 + i] = uint8_t(context->lengthHigh >> (24 - 8 * i));
        context->messageBlock[60 + i] = uint8_t(context->lengthLow >> (24 - 8 * i));
    }
    SHA1ProcessMessageBlock(context);
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);   // no input left behind
    context->lengthLow = context->lengthHigh = 0;
    context->computed = 1;
    return 1;
}

void SHA1_Digest(const void* bytes, size_t length, uint8_t out[20])
{
    SHA1Context c;
    SHA1Reset(&c);
    SHA1Input(&c, bytes, length);
    SHA1Result(&c);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(c.intermediateHash[i] >> (24 - 8 * k));
}
