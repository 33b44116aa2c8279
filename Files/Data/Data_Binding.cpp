// What binding found (design note in the header).
#include "Files/Data/Data_Binding.h"

namespace {
BindingResults g_results;
} // namespace

// Callers get the shared object itself, so whatever they write shows in the getters below at once.
BindingResults& Binding_Results() { return g_results; }

int32_t Binding_FunctionCount() { return g_results.functionCount; }
int32_t Binding_VariableCount() { return g_results.variableCount; }
int32_t Binding_CodeCount() { return g_results.codeCount; }
int32_t Binding_TexturePageCount() { return int32_t(g_results.pageTextures.size()); }
int32_t Binding_TextureEntryCount() { return int32_t(g_results.tpagCount); }
int32_t Binding_PageTexture(int32_t page)
{
    // With two pages, 0 and 1 give their stored ids; 2 and -1 both give -1.
    return page >= 0 && size_t(page) < g_results.pageTextures.size() ? g_results.pageTextures[size_t(page)] : -1;
}
int32_t Binding_LocalsCount() { return int32_t(g_results.locals.size()); }
const LocalsNames* Binding_Locals(int32_t index)
{
    // This points into the vector, so growing or replacing locals can leave it dangling.
    return index >= 0 && size_t(index) < g_results.locals.size() ? &g_results.locals[size_t(index)].view : nullptr;
}

// Assigning a fresh value also empties both vectors, ending every pointer Binding_Locals gave out.
void Binding_Reset() { g_results = BindingResults{}; }
