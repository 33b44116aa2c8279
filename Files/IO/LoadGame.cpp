// Minimal stand-in for the data-file loader's state that the code and script modules read, to be replaced by the loader.
#include "Files/IO/LoadGame.h"

uint8_t* g_pWADBaseAddress = nullptr;
int32_t g_WADSize = 0;
uint8_t* g_pCodeChunk = nullptr;
int32_t g_BytecodeVersion = 17;
int32_t g_GlobalInitCount = 0;
int32_t* g_GlobalInitCodes = nullptr;

bool IsPointerInWad(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return g_pWADBaseAddress && b >= g_pWADBaseAddress && b <= g_pWADBaseAddress + g_WADSize;
}
