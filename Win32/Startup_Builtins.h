// The runtime's built-ins, listed once: the order in which the built-in function groups and the
// built-in variable tables are registered. Scripts and data files name built-ins by index, and the
// indices follow from these orders. The core's tables (Code_Function.h, Code_Variable.h) know no
// module: start-up fills them from here, and so do the tests and tools that need the built-ins.
#pragma once

// Registration groups, in table order. The camera group is registered by the early
// initialisation; InitPFLFunctions registers the rest once the game header has been read.
struct BuiltinGroup {
    const char* traceLine;          // written to the loader trace console before the group
    struct Registrar {
        const char* name;
        void (*run)();
        int expected;               // records this registrar adds (nested registrars included)
    } registrars[4];
};
const BuiltinGroup* BuiltinGroups(int* count);
void InitFunctions_CameraGroup();   // the early step: camera and view built-ins first
void InitPFLFunctions();
bool InitPFLFunctions_Done();       // the groups are in the table (the camera group comes earlier)

// Registrars, each defined by the module whose built-ins it adds.
void InitFunctions_Camera();
void HighScore_Init();
void InitFunctions_Game();
void InitFunctions_Math();
void InitFunctions_Graphic();
void InitFunctions_File();
void InitFunctions_Resource();
void InitFunctions_Interaction();
void InitFunctions_3D();
void InitFunctions_Particle();
void InitFunctions_Misc();
void InitFunctions_Time();
void InitFunctions_DS();
void InitFunctions_Sound();
void InitFunctions_Physics();
void InitFunctions_Gamepad();
void InitFunctions_Buffers();
void InitFunctions_BufferFiles();
void InitFunctions_BufferRanges();
void InitFunctions_BufferGroup();   // the three above in table order
void InitFunctions_BuffersFromVertices();
void InitFunctions_BufferCompression();
void InitFunctions_VertexBuffers();
void InitFunctions_Networking();
void InitFunctions_Shaders();
void InitFunctions_VertexFormats();
void InitFunctions_Kuku();
void InitFunctions_PlatformStubs();
void InitFunctions_Layers();
void InitFunctions_Multiplayer();

// The built-in variables: an empty table and map, then the instance and the global registrations.
void Variable_BuiltIn_Init();
void InitVariables_Multiplayer();   // Files/Rollback's variables
