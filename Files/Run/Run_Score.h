// The high-score table: the ten best scores with a player name each, best first, kept in
// "hiscore.dat" in the save area.
//
// Life: reset to "<nobody>" rows during the early initialisation (HighScore_Clear), loaded when
// the built-ins register (HighScore_Init), written back at shutdown when a score was added since
// (HighScore_Save). Clearing does not mark the table changed, so a cleared table leaves the file
// as it was.
//
// File (little-endian 32-bit integers): "HISC", the total length, then 10 entries of {name
// length n (0: no name), n name bytes, 0xF0 padding to a multiple of 4, value}. A missing, short
// or foreign file leaves the table as it is.
#pragma once

#include <cstdint>
#include <vector>

void HighScore_Clear();                         // every row "<nobody>" with 0
void HighScore_Init();                          // loads "hiscore.dat"
void HighScore_Save();                          // writes it when changed
void HighScore_Add(const char* name, int value);    // below any equal score; nothing when no row is smaller
const char* HighScore_GetName(int n);           // rows 1 to 10; "" outside
int HighScore_GetValue(int n);                  // 0 outside
bool HighScore_Changed();

// The file image of the table, and the table read back from one (false: not accepted).
std::vector<uint8_t> HighScore_Encode();
bool HighScore_Decode(const uint8_t* data, uint32_t size);
