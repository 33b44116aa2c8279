// Minimal stand-in for the MD5, SHA-1 and Base64 routines of the checksum module, to be replaced by that module.
#include "Files/Buffer/StandIn_Checksum.h"

#include "Files/Code/Code_Error.h"

#include <cstring>

namespace {

// Computes MD5 and SHA-1 digests and converts bytes to and from Base64 text. Both hashes work as a
// stream: initialise the context, feed input in pieces of any length, then finalise, which pads
// the message and appends its length in bits. Input gathers in a 64-byte block inside the context,
// and each full block is folded into the running state. The Base64 half keeps no state between
// calls, and its decoder stops quietly at the first character outside the alphabet.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    // Words are assembled byte by byte, least significant first, so the result does not depend on
    // the machine's byte order.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each group of 16 steps has its own mixing function and its own order of reading the
        // message words. Step 16, for example, reads word (5 * 16 + 1) % 16 = 1 and rotates by
        // S[4] = 5.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        // The right side still needs the old b and a, so c takes b before this line and a is
        // overwritten only after it.
        b = b + Rotl(a + f + K[i] + m[g], S[(i / 16) * 4 + i % 4]);
        a = t;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
}

// Folds the full Message_Block into the digest and resets the index to 0, which SHA1Input and
// SHA1Result rely on to start the next block.
void SHA1Block(SHA1Context* c)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(c->Message_Block[i * 4]) << 24 | uint32_t(c->Message_Block[i * 4 + 1]) << 16 |
               uint32_t(c->Message_Block[i * 4 + 2]) << 8 | uint32_t(c->Message_Block[i * 4 + 3]);
    // Each later word depends on four earlier ones, so the expansion has to run in ascending
    // order.
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = c->Message_Digest[0], b = c->Message_Digest[1], cc = c->Message_Digest[2],
             d = c->Message_Digest[3], e = c->Message_Digest[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) { f = (b & cc) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ cc ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & cc) | (b & d) | (cc & d); k = 0x8F1BBCDC; }
        else { f = b ^ cc ^ d; k = 0xCA62C1D6; }
        const uint32_t t = Rotl(a, 5) + f + e + w[i] + k;
        e = d; d = cc; cc = Rotl(b, 30); b = a; a = t;
    }
    c->Message_Digest[0] += a; c->Message_Digest[1] += b; c->Message_Digest[2] += cc;
    c->Message_Digest[3] += d; c->Message_Digest[4] += e;
    c->Message_Block_Index = 0;
}

// A character's position is its 6-bit value. Sextet is the inverse mapping, so the two must change
// together.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char ch)
{
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

} // namespace

void MD5Init(MD5_CTX* c)
{
    std::memset(c, 0, sizeof *c);
    c->state[0] = 0x67452301; c->state[1] = 0xefcdab89; c->state[2] = 0x98badcfe; c->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* c, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The fill level of the buffer is not stored but derived from the bit count, so it must be
    // read before the count is advanced. After 70 bytes the count is 560, and 560 >> 3 & 63 gives
    // 6 bytes waiting.
    size_t index = (c->count[0] >> 3) & 63;
    // The sum is taken in 64 bits so that a carry out of count[0] reaches count[1].
    const uint64_t bits = (uint64_t(c->count[1]) << 32 | c->count[0]) + uint64_t(length) * 8;
    c->count[0] = uint32_t(bits);
    c->count[1] = uint32_t(bits >> 32);
    while (length > 0) {
        const size_t n = std::min<size_t>(64 - index, length);
        std::memcpy(c->buffer + index, p, n);
        index += n; p += n; length -= n;
        if (index == 64) { MD5Transform(c->state, c->buffer); index = 0; }
    }
}

void MD5Final(MD5_CTX* c)
{
    uint8_t bits[8];
    // The length is saved before padding, because MD5Update would count the padding bytes as
    // message.
    for (int i = 0; i < 8; ++i) bits[i] = uint8_t((i < 4 ? c->count[0] >> (8 * i) : c->count[1] >> (8 * (i - 4))));
    const size_t index = (c->count[0] >> 3) & 63;
    static const uint8_t pad[64] = {0x80};
    // Padding runs up to offset 56, leaving 8 bytes for the length. With 3 bytes buffered it adds
    // 53; with 56 buffered it adds 64 and spills into another block.
    MD5Update(c, pad, index < 56 ? 56 - index : 120 - index);
    MD5Update(c, bits, 8);
    for (int i = 0; i < 16; ++i) c->digest[i] = uint8_t(c->state[i / 4] >> (8 * (i % 4)));
}

void SHA1Reset(SHA1Context* c)
{
    std::memset(c, 0, sizeof *c);
    c->Message_Digest[0] = 0x67452301; c->Message_Digest[1] = 0xEFCDAB89; c->Message_Digest[2] = 0x98BADCFE;
    c->Message_Digest[3] = 0x10325476; c->Message_Digest[4] = 0xC3D2E1F0;
}

void SHA1Input(SHA1Context* c, const void* bytes, size_t length)
{
    if (length == 0) return;
    // Feeding more data after SHA1Result marks the context corrupted, and it stays so until
    // SHA1Reset. A zero-length call returns earlier and does no harm.
    if (c->Computed || c->Corrupted) { c->Corrupted = 1; return; }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length-- && !c->Corrupted) {
        c->Message_Block[c->Message_Block_Index++] = *p++;
        c->Length_Low += 8;
        // Low wrapping to 0 carries into high; if high wraps as well, the length no longer fits
        // and the context is corrupted.
        if (c->Length_Low == 0 && ++c->Length_High == 0) c->Corrupted = 1;
        if (c->Message_Block_Index == 64) SHA1Block(c);
    }
}

// Returns 1 when Message_Digest is final and 0 for a corrupted context. Repeated calls do not pad
// again.
int SHA1Result(SHA1Context* c)
{
    if (c->Corrupted) return 0;
    if (c->Computed) return 1;
    const uint32_t high = c->Length_High, low = c->Length_Low;
    c->Message_Block[c->Message_Block_Index++] = 0x80;
    // The 0x80 marker is already counted here. A 55-byte tail gives 56 and fits one block, while a
    // 56-byte tail gives 57, so this block is filled with zeros and the length goes into the next.
    if (c->Message_Block_Index > 56) {
        while (c->Message_Block_Index < 64) c->Message_Block[c->Message_Block_Index++] = 0;
        SHA1Block(c);
    }
    while (c->Message_Block_Index < 56) c->Message_Block[c->Message_Block_Index++] = 0;
    // The length is stored most significant byte first, the opposite of MD5.
    for (int i = 0; i < 4; ++i) {
        c->Message_Block[56 + i] = uint8_t(high >> (24 - 8 * i));
        c->Message_Block[60 + i] = uint8_t(low >> (24 - 8 * i));
    }
    SHA1Block(c);
    c->Computed = 1;
    return 1;
}

void base64_encode(const void* bytes, size_t length, char* output, size_t outputSize)
{
    const size_t encoded = (length + 2) / 3 * 4;
    // The extra byte is for the terminator: 4 input bytes give 8 characters and need 9. When the
    // buffer is too small, nothing is written to it.
    if (encoded + 1 > outputSize) {
        RaiseRuntimeError("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                          int(encoded), int(outputSize));
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    char* o = output;
    for (size_t i = 0; i < length; i += 3) {
        const size_t n = std::min<size_t>(3, length - i);
        const uint32_t v = uint32_t(p[i]) << 16 | (n > 1 ? uint32_t(p[i + 1]) << 8 : 0) | (n > 2 ? p[i + 2] : 0);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = n > 2 ? kAlphabet[v & 63] : '=';
    }
    *o = 0;
}

void base64_decode(const char* text, size_t outputSize, uint8_t* output, bool terminate)
{
    // With terminate set, one byte is held back for the closing zero. Output beyond the room is
    // dropped without notice.
    const size_t room = terminate ? (outputSize > 0 ? outputSize - 1 : 0) : outputSize;
    size_t written = 0;
    uint32_t acc = 0;
    int have = 0;
    for (const char* p = text; *p; ++p) {
        const int s = Sextet(*p);
        if (s < 0) break;   // '=' or any character outside the alphabet ends the text
        acc = acc << 6 | uint32_t(s);
        if (++have == 4) {
            for (int k = 2; k >= 0; --k)
                if (written < room) output[written++] = uint8_t(acc >> (8 * k));
            acc = 0;
            have = 0;
        }
    }
    // A partial group of 2 characters yields 1 byte and one of 3 yields 2, after shifting up to
    // the full 24 bits. A single leftover character holds only 6 bits and is dropped.
    if (have > 1) {
        acc <<= 6 * (4 - have);
        for (int k = 2; k > 3 - have; --k)
            if (written < room) output[written++] = uint8_t(acc >> (8 * k));
    }
    if (terminate && written < outputSize) output[written] = 0;
}

int base64_decode_length(const char* text)
{
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    const size_t a = (n + 3) / 4 * 4;
    // Every group but the last is taken as full, giving 3 bytes each; only the last is inspected.
    // For "TQ==" this starts at 0, and the loop adds 1 for 'Q' and stops at '='. Text that breaks
    // off in an earlier group decodes to fewer bytes than this returns.
    int result = int(3 * (a / 4 - 1));
    for (size_t i = a - 3; i < a; ++i) {
        if (i >= n || Sextet(text[i]) < 0) break;
        ++result;
    }
    return result;
}
