/*
 * Resolves the names in the compiled application's link record to ids, in two passes that share
 * the id field of each name entry. The first pass sizes the variable tables and gives the leading
 * names their ids; the second reads those ids to tell slot variables from the rest, so it has to
 * run after the first. It also looks names up among the built-ins, which must be registered by
 * then.
 */
#include "Files/Code/Code_Link.h"

#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <cstring>

ScriptLink* g_pScriptLink = nullptr;
StackTraceFrame* g_StackTraceHead = nullptr;

int StackTrace_Count()
{
    int n = 0;
    for (const StackTraceFrame* f = g_StackTraceHead; f; f = f->previous) ++n;
    return n;
}

namespace {
char* CopyName(const char* name)
{
    // The count includes the terminator. The block belongs to the caller, and the link's own
    // string stays untouched.
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, name, n);
    return copy;
}
} // namespace

void ScriptLink_BindVariables(ScriptLink* link)
{
    if (!link) return;
    g_pScriptLink = link;
    // Counts are taken from the link only while no global object exists, and a count of 0 keeps
    // the present value.
    if (!g_pGlobal) {
        if (link->globalVariableCount > 0) g_GlobalVariableCount = link->globalVariableCount;
        if (link->instanceVariableCount > 0) g_InstanceVariableCount = link->instanceVariableCount;
    }
    Variable_InitTables(g_GlobalVariableCount, g_InstanceVariableCount);
    if (!link->variableNames) return;
    // Stops at the global count or at the null terminator, whichever comes first; names past the
    // count keep their id for ScriptLink_BindLate.
    for (int32_t i = 0; i < g_GlobalVariableCount && link->variableNames[i]; ++i) {
        ScriptLinkName* entry = link->variableNames[i];
        char* copy = CopyName(entry->name);
        entry->id = Variable_ResolveName(copy);
        Variable_PutGlobalName(copy);
    }
}

void ScriptLink_BindLate(ScriptLink* link)
{
    if (!link) return;
    Variable_InitLegacyNames(link->instanceVariableCount);
    if (link->variableNames) {
        for (ScriptLinkName** p = link->variableNames; *p; ++p) {
            ScriptLinkName* entry = *p;
            // Ids from kVariableSlotBase up were already given out and are kept; the distance from
            // the base is the slot, so base + 3 names slot 3. Lower ids, such as the unbound -1,
            // are replaced by a legacy id.
            if (entry->id < kVariableSlotBase) {
                entry->id = Variable_FindOrAddLegacy(entry->name);
            } else {
                Variable_SetSlotName(entry->id - kVariableSlotBase, entry->name);
                Variable_SetLegacyName(entry->id - kVariableSlotBase, entry->name);
                Variable_AddSlotName(entry->name, entry->id);
            }
        }
    }
    if (link->functionNames) {
        for (ScriptLinkName** p = link->functionNames; *p; ++p) {
            int id = -1;
            if (!BuiltinTable_Find((*p)->name, &id)) id = -1;
            (*p)->id = id;
        }
    }
    for (int32_t i = 0; i < link->compiledScriptCount; ++i) {
        CompiledScriptEntry& e = link->compiledScripts[i];
        if (!e.nameRecord) continue;
        int id = -1;
        // A name that is not found, or whose id is 0 or less, leaves the preset id in the record.
        if (BuiltinTable_Find(e.name, &id) && id > 0) e.nameRecord->id = id;
    }
}
