/*
 * Walks a constant table of groups and runs each group's registrars, which fill the core's
 * function table, and builds the variable table through a separate, fixed series of calls.
 * Start-up reaches it in steps: InitFunctions_CameraGroup runs early, and InitPFLFunctions adds
 * the rest later by looping over kGroups. BuiltinGroups exposes the same table to other callers,
 * so what they see cannot drift from what is registered. Moving a row or a call here shifts the
 * index of whatever is registered after it.
 */
#include "Win32/Startup_Builtins.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Tables.h"

namespace {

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
    {"Buffers..", {{"InitFunctions_BufferGroup", InitFunctions_BufferGroup, 36},
                   {"InitFunctions_BuffersFromVertices", InitFunctions_BuffersFromVertices, 3},
                   {"InitFunctions_BufferCompression", InitFunctions_BufferCompression, 2},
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

// Hands out the static table itself, so the caller must not free it; count is written
// unconditionally and must not be null.
const BuiltinGroup* BuiltinGroups(int* count)
{
    *count = static_cast<int>(sizeof kGroups / sizeof kGroups[0]);
    return kGroups;
}

void InitFunctions_CameraGroup() { InitFunctions_Camera(); }

// The buffer table's first built-ins, the file layer's, then the table's range built-ins.
void InitFunctions_BufferGroup()
{
    // These three calls are a single row in kGroups, whose expected figure of 36 covers them
    // together.
    InitFunctions_Buffers();
    InitFunctions_BufferFiles();
    InitFunctions_BufferRanges();
}

bool InitPFLFunctions_Done() { return BuiltinTable_GroupsRegistered(); }

void InitPFLFunctions()
{
    // The mark is set before the first registrar runs, so it does not show that the loop below has
    // finished.
    BuiltinTable_MarkGroupsRegistered();
    for (const BuiltinGroup& group : kGroups) {
        g_LoaderConsole->Output("%s", group.traceLine);
        for (const BuiltinGroup::Registrar& r : group.registrars) {
            // Each group has four registrar slots, and those its row leaves out are zeroed:
            // HighScore.. runs one and skips three, while Action.. only writes its trace line.
            if (r.run) r.run();
        }
    }
    g_LoaderConsole->Output("Fini\n");
}

void Variable_BuiltIn_Init()
{
    // The reset comes first because the registrations below fill the table it empties.
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_RegisterInstance();
    Variable_BuiltIn_RegisterGlobal();   // its last rows are the platform's
    InitVariables_Multiplayer();         // the rollback session's, after them
}
