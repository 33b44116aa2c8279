// Minimal stand-in for the data-file loader's state that the code and script modules read, to be replaced by the loader.
#pragma once

#include <cstdint>

extern uint8_t* g_pWADBaseAddress;      // the game data block (null before loading)
extern int32_t g_WADSize;
extern uint8_t* g_pCodeChunk;           // data of the CODE chunk (entry list), or null
extern int32_t g_BytecodeVersion;       // header byte 1
extern int32_t g_GlobalInitCount;       // GLOB: code ids run by Script_Prepare
extern int32_t* g_GlobalInitCodes;

// base <= p <= base + size.
bool IsPointerInWad(const void* p);
