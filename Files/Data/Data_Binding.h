// What binding the game data found: how many functions, variables and code entries were bound,
// the texture pages as texture-table slots, and the names of each code entry's locals. Start-up's
// loader binds (Win32/Loader_Binding.h) and records the results here; the interpreter, the
// debugger and the texture groups read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Binding results, for the dump tool and tests.
int32_t Binding_FunctionCount();        // FUNC records bound
int32_t Binding_VariableCount();        // VARI records bound
int32_t Binding_CodeCount();            // CODE entries
int32_t Binding_TexturePageCount();     // TXTR pages
int32_t Binding_TextureEntryCount();    // TPAG entries
int32_t Binding_PageTexture(int32_t page);   // texture id of a page, -1 outside
struct LocalsNames {
    const char* codeName;
    int32_t count;
    const char* const* names;           // count names, in record order
};
int32_t Binding_LocalsCount();
const LocalsNames* Binding_Locals(int32_t index);
void Binding_Reset();

// ---- The loader's side ------------------------------------------------------------------------
struct BindingLocals {
    const char* codeName;
    std::vector<const char*> names;
    LocalsNames view;                   // over names
};
struct BindingResults {
    int32_t functionCount = 0, variableCount = 0, codeCount = 0;
    std::vector<int32_t> pageTextures;  // TXTR page -> texture id
    uint64_t tpagList = 0;              // TPAG entry list (block offset of the slots)
    uint32_t tpagCount = 0;
    std::vector<BindingLocals> locals;
};
BindingResults& Binding_Results();
