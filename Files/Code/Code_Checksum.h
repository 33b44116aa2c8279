// Minimal stand-in for the checksum module (CRC-32 only), to be replaced by that module.
#pragma once

#include <cstddef>
#include <cstdint>

// The runtime's CRC-32: register starts at 0xFFFFFFFF, no final inversion (the complement of the
// standard value). Empty input gives 0xFFFFFFFF.
uint32_t Crc32_Compute(const void* bytes, size_t length);
uint32_t Crc32_String(const char* text);   // null text gives 0xFFFFFFFF
