// GIF decoding from memory through giflib 5: the first image of a file as RGBA pixels.
//
// The output has the logical screen's size, zero (transparent) where the first image does not
// cover it; the first image is placed at its own position, row by row with its own width. Colour
// indices are looked up in the global colour map, else the image's own; an index outside the map
// leaves its pixel zero, and the index a graphics-control block marks transparent gets alpha 0.
// The rest of the file is walked (without decoding) so that a damaged file fails as a whole. The
// screen and the first image are bounded by what the data can encode before anything is allocated.
#pragma once

#include <cstddef>

void* ReadGIF(const void* data, size_t size, int* outWidth, int* outHeight);   // pixels or null
