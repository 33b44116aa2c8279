// The background table: backgrounds (tilesets in current-generation games) by index with their
// names. Slot index = background index; an empty slot holds no background.
//
// BGND chunk, read by Background_Load (all numbers little-endian, offsets from the block's first byte):
//   u32 count, count x u32 entry offset (0 = empty slot; position = background index)
//   background entry: +0  u32 name (offset of NUL-terminated UTF-8 text)
//                     +4  u32 transparent, +8 u32 smooth, +12 u32 preload (non-zero = set)
//                     +16 u32 offset of its 22-byte texture-page entry (0 none); width and height
//                         are that entry's uncropped size (its 9th and 10th i16)
//                     +20 u32 tileset marker: the fields below are read only when it is above 1
//                         and the game is current-generation
//                     +24 u32 tile width, +28 tile height, +32 horizontal separator,
//                     +36 vertical separator, +40 tile columns, +44 frame count (frames per tile),
//                     +48 tile count, +52 4 bytes not read, +56 u64 frame length in microseconds
//                     +64 tile count x frame count u32 tile ids (frame k of tile t at t x frame count + k)
#pragma once

#include "Files/Background/Background_Class.h"
#include "Files/Data/Data_Block.h"

#include <cstdint>

// Replaces the table with the chunk's backgrounds. A damaged chunk leaves the table empty, reports
// one line on the error console and returns false.
bool Background_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Background_FreeAll();                      // destroys every background; count and capacity 0
void Background_Shutdown();                     // names, then textures, then backgrounds, then the table
void Background_InitTextures();                 // every background: CreateTexture, then InitTexturePage

CBackground* Background_Data(int32_t index);    // null for no background
bool Background_Exists(int32_t index);
const char* Background_Name(int32_t index);     // "<undefined>" for no background
int32_t Background_Number();                    // table length, empty slots included
int32_t Background_FindByName(const char* name);   // lowest index of an exact match, -1 when none
