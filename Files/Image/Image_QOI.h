// Texture-page images: the runtime's compact pixel format, raw ("fioq") or bzip2-wrapped ("2zoq").
//
// Layout (little-endian): magic, u16 width, u16 height, u32 length, then op codes from offset 12
// until width x height pixels have been produced. The wrapped form's length is that of the
// unwrapped image, and its bzip2 stream (from offset 12) holds a complete "fioq" image whose size
// must equal the outer one. The decoder keeps a current pixel (starting 0, 0, 0, 255) and a
// 64-entry table of seen pixels indexed by (r ^ g ^ b ^ a) & 63; every op of 0x80 and above stores
// the resulting pixel in the table. Every read is bounded by the input, and data that ends before
// the image is complete is an error, so the pixel count is bounded by what the input can encode.
#pragma once

#include "Files/Image/Image_Decode.h"

#include <cstddef>

void* QOI_Decode(const void* data, size_t size, int* outWidth, int* outHeight);   // pixels or null
bool QOI_GetSize(const void* data, int* outWidth, int* outHeight);   // header words at 4 and 6; needs 8 bytes
// Decodes on a job worker; completion(pixels or null, width, height, user, allowDownscale) in any case.
bool QOI_QueueJob(const void* data, size_t size, ImageJobDoneQOI completion, void* user, bool allowDownscale);

// Encoders for the data-file builder (and tests): a new MemoryManager block and its size, or null.
void* QOI_Encode(const void* pixels, int width, int height, size_t* outSize);      // "fioq"
void* QOI_EncodeBZ2(const void* pixels, int width, int height, size_t* outSize);   // "2zoq"
