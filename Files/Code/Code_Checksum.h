// Checksums and digests over bytes: the runtime's CRC-32, MD5 and SHA-1.
//
//   CRC-32  reflected polynomial 0xEDB88320; the register starts at 0xFFFFFFFF and is returned
//           without the final inversion, so the result is the complement of the standard CRC-32
//           ("abc" gives 0xCADBBE3D, no bytes give 0xFFFFFFFF). Values hashed with it are stored
//           by the data structures, so the result must never change.
//   MD5     the digest of RFC 1321; the context keeps the finished digest in its digest field.
//   SHA-1   the digest of RFC 3174; the context keeps the finished digest in its intermediate hash
//           (five words, each to be written big-endian) and tracks misuse with a corrupted flag.
//
// The CRC table is constant data built at compile time, so every function is usable before the
// early initialisation and from any thread; each digest call owns its context.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- CRC-32 --------------------------------------------------------------------------------------
void Crc32_InitTable();                                  // marks the table built; later calls do nothing
bool Crc32_TableBuilt();
const uint32_t* Crc32_Table();                           // the 256 entries
uint32_t Crc32_Compute(const void* bytes, size_t length);
uint32_t Crc32_ComputeByTable(const void* bytes, size_t length);   // the byte-at-a-time definition
uint32_t Crc32_String(const char* text);                 // bytes before the terminator; null gives 0xFFFFFFFF

// ---- MD5 -----------------------------------------------------------------------------------------
struct MD5Context {
    uint32_t count[2];          // bits hashed, low word first
    uint32_t state[4];          // A, B, C, D
    uint8_t buffer[64];         // pending input block
    uint8_t digest[16];         // filled by MD5Final
};
void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* bytes, size_t length);
void MD5Final(MD5Context* context);

// ---- SHA-1 ---------------------------------------------------------------------------------------
enum : int32_t { SHA1_HASH_WORDS = 5 };
struct SHA1Context {
    uint32_t intermediateHash[SHA1_HASH_WORDS];   // the digest once computed
    uint32_t lengthLow;         // bits of input, low word
    uint32_t lengthHigh;        // bits of input, high word
    int32_t messageBlockIndex;  // bytes pending in messageBlock
    uint8_t messageBlock[64];
    int32_t computed;           // 1 once SHA1Result has padded and finished
    int32_t corrupted;          // 1 after input to a finished context or a length overflow
};
void SHA1Reset(SHA1Context* context);
void SHA1Input(SHA1Context* context, const void* bytes, size_t length);
int  SHA1Result(SHA1Context* context);         // 1: digest ready; 0: corrupted context
void SHA1ProcessMessageBlock(SHA1Context* context);

// Conveniences over the contexts: the 16 or 20 digest bytes in order.
void MD5_Digest(const void* bytes, size_t length, uint8_t out[16]);
void SHA1_Digest(const void* bytes, size_t length, uint8_t out[20]);
