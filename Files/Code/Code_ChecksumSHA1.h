// Minimal stand-in for the SHA-1 digest of the checksum module (Code_Checksum), to be replaced by that module.
#pragma once

#include <cstddef>
#include <cstdint>

// The 20 digest bytes in order (each of the five state words big-endian).
void SHA1_Digest(const void* bytes, size_t length, uint8_t out[20]);
