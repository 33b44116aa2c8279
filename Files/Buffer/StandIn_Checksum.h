// Minimal stand-in for the MD5, SHA-1 and Base64 routines of the checksum module, to be replaced by that module.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5_CTX {
    uint32_t count[2];      // bit count, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];     // filled by MD5Final
};
void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* bytes, size_t length);
void MD5Final(MD5_CTX* context);

struct SHA1Context {
    uint32_t Message_Digest[5];
    uint32_t Length_Low;
    uint32_t Length_High;
    int32_t Message_Block_Index;
    uint8_t Message_Block[64];
    int32_t Computed;
    int32_t Corrupted;
};
void SHA1Reset(SHA1Context* context);
void SHA1Input(SHA1Context* context, const void* bytes, size_t length);
int SHA1Result(SHA1Context* context);   // 1: the digest is in Message_Digest

void base64_encode(const void* bytes, size_t length, char* output, size_t outputSize);
void base64_decode(const char* text, size_t outputSize, uint8_t* output, bool terminate);
int base64_decode_length(const char* text);
