// Minimal stand-in for the checksum module, to be replaced by that module.
#include "Files/Code/Code_Checksum.h"

#include <climits>
#include <cstring>
#include <zlib.h>

uint32_t Crc32_Compute(const void* bytes, size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {   // zlib takes 32-bit lengths
        uInt chunk = length > UINT_MAX ? UINT_MAX : uInt(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return ~uint32_t(crc);
}

uint32_t Crc32_String(const char* text)
{
    return text ? Crc32_Compute(text, std::strlen(text)) : 0xFFFFFFFFu;
}
