// Animated GIF files recorded from surfaces: gif_open, gif_add_surface, gif_save, gif_save_buffer.
//
// Each open GIF holds a giflib encoder that writes into a growable buffer of its own, its screen
// (size, background index, the fixed 256-colour palette as global map) and the frames added so
// far. A frame is mapped onto the fixed palette (quality 0) or onto a palette of its own that the
// NeuQuant colour quantiser computes for it. Saving writes header, screen, every frame with its
// looping and timing blocks, and the trailer into the buffer, then hands the buffer over (to a
// file through the buffer built-ins, or to the script) and frees the GIF's slot.
#pragma once

#include <cstdint>
#include <vector>

// The fixed palette: entry r*32 + g*4 + b (r, g in 0..7, b in 0..3).
int GifPalette_Index(int red, int green, int blue);
void GifPalette_Colour(int index, uint8_t* red, uint8_t* green, uint8_t* blue);

// NeuQuant over `pixels` (RGBA, count pixels): 256 colours (RGB triples) with 0 black, 1 white and
// 2 the first sampled pixel reserved; then each pixel's nearest entry.
struct GifQuantiser {
    uint8_t palette[256][3];
    void Learn(const uint8_t* rgba, int count);
    int Map(int red, int green, int blue) const;
    double network[256][3];      // blue, green, red
};

class CInstance;
struct RValue;

// The built-ins (rows of the miscellaneous group).
void F_GifOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifAddSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The game's end: every GIF never saved is closed with its buffer, and the slots start from 0 again.
void Gif_CloseAll();
