// libFuzzer target of the game data loader: any bytes are pre-scanned and, when that passes,
// loaded. Bad input must be rejected; the sanitizers report any read or write outside the block.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        Console_SetSilent(true);
        Variable_BuiltIn_Init();
        return true;
    }();
    (void)ready;
    UnloadGameData();
    DataFile_Hold(data, size);
    if (PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize))) LoadGameData();
    return 0;
}
