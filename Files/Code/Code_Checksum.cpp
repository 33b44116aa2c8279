// CRC-32, MD5 and SHA-1 (see the header for the contracts).
//
// CRC-32 is defined byte by byte over the reflected table,
//     register = (register >> 8) ^ table[(register ^ b) & 0xFF]
// (Crc32_ComputeByTable); Crc32_Compute gets the same value from zlib's faster standard CRC-32 by
// complementing it. MD5 and SHA-1 follow their reference structure, with the rounds written out:
// whole 64-byte blocks are hashed straight from the caller's bytes, only a partial block is copied.
#include "Files/Code/Code_Checksum.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <zlib.h>

// ---- CRC-32 --------------------------------------------------------------------------------------
namespace {

// Computes CRC-32, MD5 and SHA-1 over byte ranges. The CRC functions are single calls, while both
// hashes keep a context that is initialised, fed in pieces of any size and then finished; the
// digest functions run that sequence for one range. Between calls a context holds the chaining
// state, the message length in bits and the bytes of an unfinished block. Finishing pads that
// block, appends the length and leaves the result in the context, so a context has to be
// initialised again before it takes another message.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each of the eight steps shifts out one bit and folds in the reflected polynomial when
        // that bit was 1. Entry 128 shifts down to 1 in seven steps, so the eighth makes it
        // exactly 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kCrc = MakeCrcTable();
// Just a flag for Crc32_TableBuilt: the table itself is a compile-time constant and can be used
// before Crc32_InitTable runs.
bool g_CrcTableBuilt = false;

// Assembles the word byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of p.
inline uint32_t Load32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void Crc32_InitTable() { g_CrcTableBuilt = true; }
bool Crc32_TableBuilt() { return g_CrcTableBuilt; }
const uint32_t* Crc32_Table() { return kCrc.data(); }

uint32_t Crc32_Compute(const void* bytes, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The same value as for an empty range, whose standard CRC is 0 and whose complement is all
    // ones.
    if (!p) return 0xFFFFFFFFu;
    // zlib's CRC-32 is the standard one (final inversion included) with a faster inner loop than
    // the table walk; its complement is the runtime's value. It takes 32-bit lengths.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // A length above UINT_MAX is fed in several chunks; a plain cast would drop its upper bits
        // and skip data.
        const uInt chunk = length > UINT_MAX ? UINT_MAX : uInt(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    // Undoes the standard's final inversion. For "123456789" zlib gives 0xCBF43926, and this
    // returns 0x340BC6D9.
    return ~uint32_t(crc);
}

// Starts from all ones and leaves out the final inversion, which is why it agrees with the
// complemented result of Crc32_Compute.
uint32_t Crc32_ComputeByTable(const void* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p) return crc;
    while (length--) crc = (crc >> 8) ^ kCrc[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t Crc32_String(const char* text)
{
    return text ? Crc32_Compute(text, std::strlen(text)) : 0xFFFFFFFFu;
}

// ---- MD5 -----------------------------------------------------------------------------------------
namespace {

// n must be between 1 and 31: with 0 the right shift would be by 32 bits, which is undefined for a
// 32-bit value.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One constant for each step, in step order, so Md5Transform indexes the table with the step
// number and not with the message word number.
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
// Updates the variable passed as a and leaves the other three alone. It expands to two statements,
// so it must not become the body of an if or a loop without braces.
#define KK_MD5_STEP(f, a, b, c, d, x, k, r) \
    a += f(b, c, d) + (x) + (k);              \
    a = Rotl(a, r) + b

// A bitwise choice: where b has a 1 the bit comes from c, elsewhere from d. Md5G does the same
// with d choosing between b and c.
inline uint32_t Md5F(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Md5G(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t Md5H(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t Md5I(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// The 64 steps written out: four rounds of 16, each word schedule fixed by the algorithm.
void Md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const uint32_t* K = kMd5K;
    // The variables change roles by the order in which they are passed, not by copying. After four
    // steps each is back in its first role, so the loops advance by four.
    for (int i = 0; i < 16; i += 4) {
        KK_MD5_STEP(Md5F, a, b, c, d, x[i], K[i], 7);
        KK_MD5_STEP(Md5F, d, a, b, c, x[i + 1], K[i + 1], 12);
        KK_MD5_STEP(Md5F, c, d, a, b, x[i + 2], K[i + 2], 17);
        KK_MD5_STEP(Md5F, b, c, d, a, x[i + 3], K[i + 3], 22);
    }
    for (int i = 16; i < 32; i += 4) {
        // The word index is 5 * step + 1 modulo 16, with the constant already advanced for the
        // later steps of the group: at i = 16 the four steps read words 1, 6, 11 and 0.
        KK_MD5_STEP(Md5G, a, b, c, d, x[(5 * i + 1) & 15], K[i], 5);
        KK_MD5_STEP(Md5G, d, a, b, c, x[(5 * i + 6) & 15], K[i + 1], 9);
        KK_MD5_STEP(Md5G, c, d, a, b, x[(5 * i + 11) & 15], K[i + 2], 14);
        KK_MD5_STEP(Md5G, b, c, d, a, x[(5 * i + 16) & 15], K[i + 3], 20);
    }
    for (int i = 32; i < 48; i += 4) {
        // Here the index is 3 * step + 5 modulo 16, so i = 32 reads words 5, 8, 11 and 14.
        KK_MD5_STEP(Md5H, a, b, c, d, x[(3 * i + 5) & 15], K[i], 4);
        KK_MD5_STEP(Md5H, d, a, b, c, x[(3 * i + 8) & 15], K[i + 1], 11);
        KK_MD5_STEP(Md5H, c, d, a, b, x[(3 * i + 11) & 15], K[i + 2], 16);
        KK_MD5_STEP(Md5H, b, c, d, a, x[(3 * i + 14) & 15], K[i + 3], 23);
    }
    for (int i = 48; i < 64; i += 4) {
        // The last round uses 7 * step modulo 16, so i = 48 reads words 0, 7, 14 and 5.
        KK_MD5_STEP(Md5I, a, b, c, d, x[(7 * i) & 15], K[i], 6);
        KK_MD5_STEP(Md5I, d, a, b, c, x[(7 * i + 7) & 15], K[i + 1], 10);
        KK_MD5_STEP(Md5I, c, d, a, b, x[(7 * i + 14) & 15], K[i + 2], 15);
        KK_MD5_STEP(Md5I, b, c, d, a, x[(7 * i + 21) & 15], K[i + 3], 21);
    }
    // The block's result is added to the state it started from, which chains the blocks; the order
    // of the calls is therefore part of the hash.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef KK_MD5_STEP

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
    // The number of buffered bytes is not stored but derived from the bit count, so it must be
    // read before the count is advanced.
    size_t index = (context->count[0] >> 3) & 0x3F;
    // Joining the halves lets a carry out of the low word reach the high one.
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);

    const size_t partLen = 64 - index;
    size_t i = 0;
    // With 60 bytes buffered and 70 new ones, 4 complete the buffer, the next 64 are hashed in
    // place, and the last 2 go to the start of the buffer.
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
    // The length is saved before the padding is added, because the padding also passes through
    // MD5Update and advances the count.
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(context->count[0] >> (8 * i));
        bits[4 + i] = uint8_t(context->count[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const size_t index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is needed
    // for the 0x80 marker: index 55 takes 1, while index 56 takes 64 and spills into another
    // block.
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

// 80 rounds over a rolling 16-word schedule, in groups of five so the variables rotate by name.
#define KK_SHA1_ROUND(f, k, a, b, c, d, e, t)     \
    e += Rotl(a, 5) + f(b, c, d) + (k) + W(t); \
    b = Rotl(b, 30)

inline uint32_t Sha1Ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Sha1Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
// The majority of the three bits at each position: 1 where at least two of the inputs have a 1.
inline uint32_t Sha1Maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

void Sha1Block(uint32_t h[5], const uint8_t block[64])
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
               uint32_t(block[4 * t + 3]);
    // Word t replaces word t - 16 in its slot, so W must be called once for each t, in rising
    // order. For t = 16 it mixes words 13, 8, 2 and 0 and stores the result in slot 0.
    auto W = [&w](int t) -> uint32_t {
        if (t < 16) return w[t];
        const uint32_t v = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        w[t & 15] = v;
        return v;
    };
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // Each round leaves its new leading value in the variable passed as e, so the next call passes
    // that one first. Five rounds bring the names back to their places.
    for (int t = 0; t < 20; t += 5) {
        KK_SHA1_ROUND(Sha1Ch, 0x5A827999u, a, b, c, d, e, t);
        KK_SHA1_ROUND(Sha1Ch, 0x5A827999u, e, a, b, c, d, t + 1);
        KK_SHA1_ROUND(Sha1Ch, 0x5A827999u, d, e, a, b, c, t + 2);
        KK_SHA1_ROUND(Sha1Ch, 0x5A827999u, c, d, e, a, b, t + 3);
        KK_SHA1_ROUND(Sha1Ch, 0x5A827999u, b, c, d, e, a, t + 4);
    }
    for (int t = 20; t < 40; t += 5) {
        KK_SHA1_ROUND(Sha1Parity, 0x6ED9EBA1u, a, b, c, d, e, t);
        KK_SHA1_ROUND(Sha1Parity, 0x6ED9EBA1u, e, a, b, c, d, t + 1);
        KK_SHA1_ROUND(Sha1Parity, 0x6ED9EBA1u, d, e, a, b, c, t + 2);
        KK_SHA1_ROUND(Sha1Parity, 0x6ED9EBA1u, c, d, e, a, b, t + 3);
        KK_SHA1_ROUND(Sha1Parity, 0x6ED9EBA1u, b, c, d, e, a, t + 4);
    }
    for (int t = 40; t < 60; t += 5) {
        KK_SHA1_ROUND(Sha1Maj, 0x8F1BBCDCu, a, b, c, d, e, t);
        KK_SHA1_ROUND(Sha1Maj, 0x8F1BBCDCu, e, a, b, c, d, t + 1);
        KK_SHA1_ROUND(Sha1Maj, 0x8F1BBCDCu, d, e, a, b, c, t + 2);
        KK_SHA1_ROUND(Sha1Maj, 0x8F1BBCDCu, c, d, e, a, b, t + 3);
        KK_SHA1_ROUND(Sha1Maj, 0x8F1BBCDCu, b, c, d, e, a, t + 4);
    }
    for (int t = 60; t < 80; t += 5) {
        KK_SHA1_ROUND(Sha1Parity, 0xCA62C1D6u, a, b, c, d, e, t);
        KK_SHA1_ROUND(Sha1Parity, 0xCA62C1D6u, e, a, b, c, d, t + 1);
        KK_SHA1_ROUND(Sha1Parity, 0xCA62C1D6u, d, e, a, b, c, t + 2);
        KK_SHA1_ROUND(Sha1Parity, 0xCA62C1D6u, c, d, e, a, b, t + 3);
        KK_SHA1_ROUND(Sha1Parity, 0xCA62C1D6u, b, c, d, e, a, t + 4);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#undef KK_SHA1_ROUND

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

// Hashes the context's own buffer and marks it empty; SHA1Result relies on the index being 0
// afterwards.
void SHA1ProcessMessageBlock(SHA1Context* context)
{
    Sha1Block(context->intermediateHash, context->messageBlock);
    context->messageBlockIndex = 0;
}

void SHA1Input(SHA1Context* context, const void* bytes, size_t length)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    if (length == 0) return;
    // Adding bytes to a finished context marks it corrupted, and SHA1Result then reports failure.
    // An empty input has already returned and changes nothing.
    if (!input || context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    // The bit count is 64 bits wide: input that would pass 2^64 bits corrupts the context.
    const uint64_t had = uint64_t(context->lengthHigh) << 32 | context->lengthLow;
    // The first test keeps the shift from losing high bits; the second compares with the space
    // left, so the sum itself cannot wrap.
    if (length > (UINT64_MAX >> 3) || (uint64_t(length) << 3) > UINT64_MAX - had) {
        context->corrupted = 1;
        return;
    }
    const uint64_t total = had + (uint64_t(length) << 3);
    context->lengthLow = uint32_t(total);
    context->lengthHigh = uint32_t(total >> 32);

    size_t i = 0;
    if (context->messageBlockIndex > 0) {
        // With 10 bytes buffered and 20 new ones, all 20 are taken, the index becomes 30 and
        // nothing is left for the steps below.
        const size_t take = std::min<size_t>(64 - size_t(context->messageBlockIndex), length);
        std::memcpy(context->messageBlock + context->messageBlockIndex, input, take);
        context->messageBlockIndex += int32_t(take);
        i = take;
        if (context->messageBlockIndex == 64) SHA1ProcessMessageBlock(context);
    }
    for (; i + 64 <= length; i += 64) Sha1Block(context->intermediateHash, input + i);
    // Bytes can remain here only when the buffer is empty, so they go to its start. Without the
    // condition, an input used up above would reset the index to 0 and lose the buffered bytes.
    if (i < length) {
        std::memcpy(context->messageBlock, input + i, length - i);
        context->messageBlockIndex = int32_t(length - i);
    }
}

int SHA1Result(SHA1Context* context)
{
    if (context->corrupted) return 0;
    // A repeated call succeeds without padding again, which would change the finished hash.
    if (context->computed) return 1;
    // A reference, so that the reset to 0 in SHA1ProcessMessageBlock is seen by the padding below.
    int32_t& idx = context->messageBlockIndex;
    context->messageBlock[idx++] = 0x80;
    // The marker may leave too little room for the 8 length bytes. A 55-byte tail gives index 56
    // and fits in one block; a 56-byte tail gives 57, so this block is filled with zeros and
    // hashed, and the length goes into another.
    if (idx > 56) {
        std::memset(context->messageBlock + idx, 0, size_t(64 - idx));
        SHA1ProcessMessageBlock(context);
    }
    std::memset(context->messageBlock + idx, 0, size_t(56 - idx));
    for (int i = 0; i < 4; ++i) {
        // The length is stored with its high word and high bytes first, the reverse of the order
        // in MD5Final.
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
    // Writes the five words with the high byte first, whatever the host's byte order.
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(c.intermediateHash[i] >> (24 - 8 * k));
}
