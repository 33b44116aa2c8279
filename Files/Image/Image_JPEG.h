// JPEG decoding from memory through libjpeg (interface version 62).
//
// The decoder never ends the process: the library's fatal-error hook writes the library's message
// to the error console and jumps back into ReadJPEG, which releases everything and returns null.
// Data that ends before the image does is an error too (the library warns of the premature end),
// and the output grows with the rows actually decoded, so a false size in a short file costs no
// large allocation. The library's own working memory is capped as well.
#pragma once

#include <cstddef>

// The pixels (RGBA, rows top first) or null: 1 component as grey, 3 as RGB, 4 bytes as they are.
void* ReadJPEG(const void* data, size_t size, int* outWidth, int* outHeight);
