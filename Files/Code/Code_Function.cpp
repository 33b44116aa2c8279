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

// The registration order; the function indices follow from it.
const BuiltinGroup kGroups[] = {
    {"HighScore..", {{"HighScore_Init", HighScore_Init, 0}}},
    {"Game..", {{"InitFunctions_Game", InitFunctions_Game, 100}}},
    {"Math..", {{"InitFunctions_Math", InitFunctions_Math, 178}}},
    {"Graphic..", {{"InitFunctions_Graphic", InitFunctions_Graphic, 266}}},
    {"Action..", {}},
    {"File..", {{"InitFunctions_File", InitFunctions_File, 64}}},
    {"Resource..", {{"InitFunctions_Resource", InitFunctions_Resource, 210}}},
    {"Interaction..", {{"InitFunctions_Interaction", InitFunctions_Interaction, 46 + 22}}},
    {"3D..", {{"InitFunctions_3D", InitFunctions_3D, 100}}},
    {"Particle..", {{"InitFunctions_Particle", InitFunctions_Particle, 61}}},
    {"Misc..", {{"InitFunctions_Misc", InitFunctions_Misc, 98}}},
    {"Time..", {{"InitFunctions_Time", InitFunctions_Time, 21}}},
    {"DS..", {{"InitFunctions_DS", InitFunctions_DS, 136}}},
    {"Sound..", {{"InitFunctions_Sound", InitFunctions_Sound, 104}}},
    {"Physics..", {{"InitFunctions_Physics", InitFunctions_Physics, 98}}},
    {"Gamepad..", {{"InitFunctions_Gamepad", InitFunctions_Gamepad, 29}}},
    {"Buffers..", {{"InitFunctions_Buffers", InitFunctions_Buffers, 41},
                   {"InitFunctions_VertexBuffers", InitFunctions_VertexBuffers, 23}}},
    {"Networking..", {{"InitFunctions_Networking", InitFunctions_Networking, 17}}},
    {"Shaders..", {{"InitFunctions_Shaders", InitFunctions_Shaders, 18},
                   {"InitFunctions_VertexFormats", InitFunctions_VertexFormats, 11}}},
    {"Kuku..", {{"InitFunctions_Kuku", InitFunctions_Kuku, 545},
                {"InitFunctions_PlatformStubs", InitFunctions_PlatformStubs, 54},
                {"InitFunctions_Layers", InitFunctions_Layers, 184}}},
    {"Multiplayer..", {{"InitFunctions_Multiplayer", InitFunctions_Multiplayer, 20}}},
};

} // namespace

void BuiltinTable_Add(const char* name, TRoutine routine, int argCount, bool)
{
    if (g_count == g_capacity) {
        g_capacity += 500;
        g_table = static_cast<BuiltinFunction*>(MemoryManager::Realloc(
            g_table, sizeof(BuiltinFunction) * static_cast<uint64_t>(g_capacity), "Files\\Code\\Code_Function", 72));
    }
    // Names are kept whole, whatever their length.
    const size_t length = name ? std::strlen(name) : 0;
    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, "Files\\Code\\Code_Function", 72, false));
    if (length) std::memcpy(copy, name, length);
    copy[length] = '\0';
    g_table[g_count++] = BuiltinFunction{copy, routine, argCount, -1};
}

bool BuiltinTable_Find(const char* name, int* id)
{
    *id = -1;
    if (!name || !*name) return false;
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
            g_table[i].routine = routine;
            return;
        }
    }
}

namespace {
bool g_pflRegistered = false;   // InitPFLFunctions ran since the table was last freed
} // namespace

void BuiltinTable_Free()
{
    for (int i = 0; i < g_count; ++i) MemoryManager::Free(g_table[i].name);
    MemoryManager::Free(g_table);
    g_table = nullptr;
    g_count = g_capacity = 0;
    g_pflRegistered = false;
}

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

const BuiltinGroup* BuiltinGroups(int* count)
{
    *count = static_cast<int>(sizeof kGroups / sizeof kGroups[0]);
    return kGroups;
}

void InitFunctions_CameraGroup() { InitFunctions_Camera(); }

bool InitPFLFunctions_Done() { return g_pflRegistered; }

void InitPFLFunctions()
{
    g_pflRegistered = true;
    for (const BuiltinGroup& group : kGroups) {
        g_LoaderConsole->Output("%s", group.traceLine);
        for (const BuiltinGroup::Registrar& r : group.registrars) {
            if (r.run) r.run();
        }
    }
    g_LoaderConsole->Output("Fini\n");
}
