// Assembled programs loaded as a game's data file, for the benchmarks that run bytecode in-process:
// the source is assembled, laid out by the data-file builder and bound by the runtime's loader.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Code/Script_Main.h"
#include "tools/assembler/Asm_Assembler.h"

#include <cstdio>
#include <string>
#include <vector>

// Loads the source once per process (later calls give the first call's outcome).
inline bool Bench_LoadBytecode(const std::string& source, const char* fileName)
{
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    datafile::BytecodeDesc b;
    std::string error;
    if (!kkasm::Assemble(source, fileName, &b, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    datafile::DataDesc desc;
    datafile::DataDesc_AddBytecode(&desc, b);
    static std::vector<uint8_t> bytes = datafile::DataFile_Build(desc);
    InitFunctions_Internal();
    InitPFLFunctions();
    Variable_BuiltIn_Init();
    DataFile_Hold(bytes.data(), bytes.size());
    if (!PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) || !LoadGameData() || !Script_Prepare()) return false;
    Variable_SetRegistryExists(true);
    state = 1;
    return true;
}
