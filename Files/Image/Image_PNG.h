// PNG decoding through libpng.
//
// Every PNG becomes 8-bit RGBA: palette and low-bit grey are expanded, a transparency chunk
// becomes alpha, 16-bit channels are reduced to 8 bits, grey becomes RGB, images without alpha
// get 255, interlacing is undone; a decoded row is then exactly width x 4 bytes (checked).
//
// The synchronous decoder keeps one global state (main thread only): ReadPNG_FromMemory decodes
// into it and its pixels stay valid until ReadPNG_Free. Decode jobs and ReadPNG_GetSize use
// states of their own and may run on any thread.
#pragma once

#include "Files/Image/Image_Decode.h"

#include <cstddef>

// Decodes into the global state; null (and -1 x -1) on failure. Called again before ReadPNG_Free
// with the same data it returns the same pixels; with other data it fails, leaving them intact.
void* ReadPNG_FromMemory(const void* data, size_t size, int* outWidth, int* outHeight, bool allowDownscale);
void ReadPNG_Free();                                            // releases the global state
bool ReadPNG_GetSize(const void* data, size_t size, int* outWidth, int* outHeight);   // -1 x -1, false
// Decodes on a job worker; completion(pixels or null, width, height, user). The data must stay
// valid until the completion has run. False for empty data, no completion or a refused job.
bool ReadPNG_QueueJob(const void* data, size_t size, ImageJobDone completion, void* user, bool allowDownscale);
