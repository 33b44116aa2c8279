/*
 * Keeps the built-ins in one growable array, turns names into ids and runs a built-in by its
 * position. Positions are handed out in order of addition, so that order fixes the ids. Name
 * lookup also asks the script and extension tables, while reading, replacing and calling work on
 * the built-in array alone. Freeing returns everything to the empty state, ready to be filled
 * again.
 */
#include "Files/Code/Code_Function.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>

BuiltinFunction* CurrentBuiltin = nullptr;

namespace {

BuiltinFunction* g_table = nullptr;
int g_count = 0;
int g_capacity = 0;

} // namespace

void BuiltinTable_Add(const char* name, TRoutine routine, int argCount, bool)
{
    // The 501st addition raises the capacity from 500 to 1000. The array may move then, so record
    // pointers must not be kept across an addition.
    if (g_count == g_capacity) {
        g_capacity += 500;
        g_table = static_cast<BuiltinFunction*>(MemoryManager::Realloc(
            g_table, sizeof(BuiltinFunction) * static_cast<uint64_t>(g_capacity), "Files\\Code\\Code_Function", 72));
    }
    // Names are kept whole, whatever their length.
    const size_t length = name ? std::strlen(name) : 0;
    // The table owns this copy, and BuiltinTable_Free releases it.
    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, "Files\\Code\\Code_Function", 72, false));
    if (length) std::memcpy(copy, name, length);
    copy[length] = '\0';
    g_table[g_count++] = BuiltinFunction{copy, routine, argCount, -1};
}

bool BuiltinTable_Find(const char* name, int* id)
{
    *id = -1;
    if (!name || !*name) return false;
    // Search order settles name clashes: a script hides an extension function, which hides a
    // built-in. Among built-ins the earliest added wins.
    int index = Script_FindIndex(name);
    if (index >= 0) {
        *id = kScriptFunctionBase + index;
        return true;
    }
    index = g_ExtensionFunctions.find(name);
    if (index >= 0) {
        *id = kExtensionFunctionBase + index;
        return true;
    }
    for (int i = 0; i < g_count; ++i) {
        if (std::strcmp(g_table[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

bool BuiltinTable_Get(int index, const char** name, TRoutine* routine, int* argCount)
{
    if (index < 0 || index >= g_count) return false;
    *name = g_table[index].name;
    *routine = g_table[index].routine;
    *argCount = g_table[index].argCount;
    return true;
}

void BuiltinTable_Replace(const char* name, TRoutine routine)
{
    for (int i = 0; i < g_count; ++i) {
        if (std::strcmp(g_table[i].name, name) == 0) {
            // Only the routine changes, so ids that were bound earlier reach the new one. An
            // unknown name changes nothing.
            g_table[i].routine = routine;
            return;
        }
    }
}

namespace {
bool g_groupsRegistered = false;   // start-up registered every group since the table was last freed
} // namespace

void BuiltinTable_Free()
{
    // The names are separate blocks and must go before the array that holds their pointers.
    for (int i = 0; i < g_count; ++i) MemoryManager::Free(g_table[i].name);
    MemoryManager::Free(g_table);
    g_table = nullptr;
    g_count = g_capacity = 0;
    g_groupsRegistered = false;
}

// The index must lie between 0 and count - 1, because it is used here without a range check.
void BuiltinTable_CallByIndex(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_Free(&result);
    result.kind = RVK_UNDEFINED;
    result.flags = 0;
    result.i64 = 0;
    BuiltinFunction* previous = CurrentBuiltin;
    CurrentBuiltin = &g_table[index];
    // Restored on every exit: a built-in may leave by a script exception.
    struct Restore {
        BuiltinFunction* previous;
        ~Restore() { CurrentBuiltin = previous; }
    } restore{previous};
    g_table[index].routine(result, self, other, argc, args);
}

int BuiltinTable_Count() { return g_count; }
int BuiltinTable_Capacity() { return g_capacity; }
const BuiltinFunction* BuiltinTable_Record(int index)
{
    return index >= 0 && index < g_count ? &g_table[index] : nullptr;
}

void BuiltinTable_MarkGroupsRegistered() { g_groupsRegistered = true; }
bool BuiltinTable_GroupsRegistered() { return g_groupsRegistered; }
