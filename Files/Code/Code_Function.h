// The built-in function table.
//
// Every built-in script function lives in one process-wide table, appended by name at start-up
// in a fixed group order and never shrunk. A record's position is its function index. Names are
// resolved to function ids once, when the game data and the compiled application are bound;
// calls go by index. One id space covers everything callable:
//   -1 no function; 0..count-1 built-ins; 100000 + n script n; 500000 + n extension function n.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

// Shape of every built-in: fills result (set to undefined by the caller) from the arguments.
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Shape of a compiled script: arguments by pointer, returns its result argument.
using PFUNC_SCRIPT = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
// Shape of a compiled event or other code entry.
using PFUNC_EVENT = void (*)(CInstance* self, CInstance* other);

struct BuiltinFunction {
    char* name;             // script name, first field: a record pointer doubles as the name
    TRoutine routine;
    int32_t argCount;       // -1 for any number; each built-in checks its own count
    int32_t flag;           // -1 when added; not read
};

constexpr int kScriptFunctionBase = 100000;
constexpr int kExtensionFunctionBase = 500000;

extern BuiltinFunction* CurrentBuiltin;     // record of the built-in being executed

void BuiltinTable_Add(const char* name, TRoutine routine, int argCount, bool flag);

// One row of a module's registration table: its built-ins in registration order.
struct BuiltinRow {
    const char* name;
    TRoutine routine;
    int argCount;   // -1: any number
};

// Adds the rows to the built-in table in their order.
template <size_t N>
void BuiltinRows_Add(const BuiltinRow (&rows)[N])
{
    for (const BuiltinRow& r : rows) BuiltinTable_Add(r.name, r.routine, r.argCount, false);
}
bool BuiltinTable_Find(const char* name, int* id);
bool BuiltinTable_Get(int index, const char** name, TRoutine* routine, int* argCount);
void BuiltinTable_Replace(const char* name, TRoutine routine);
void BuiltinTable_Free();
// Calls built-in `index` with contiguous arguments: the result is released and set to undefined,
// and CurrentBuiltin names the record for the duration of the call (nested calls restore it).
void BuiltinTable_CallByIndex(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
int  BuiltinTable_Count();
int  BuiltinTable_Capacity();
const BuiltinFunction* BuiltinTable_Record(int index);     // null out of range

// Registration groups, in table order. The camera group is registered by the early
// initialisation; InitPFLFunctions registers the rest once the game header has been read.
struct BuiltinGroup {
    const char* traceLine;          // written to the loader trace console before the group
    struct Registrar {
        const char* name;
        void (*run)();
        int expected;               // records this registrar adds (nested registrars included)
    } registrars[3];
};
const BuiltinGroup* BuiltinGroups(int* count);
void InitFunctions_CameraGroup();   // the early step: camera and view built-ins first
void InitPFLFunctions();
bool InitPFLFunctions_Done();       // the groups are in the table (the camera group comes earlier)

// Registrars, each owned by the module whose built-ins it adds.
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
void InitFunctions_VertexBuffers();
void InitFunctions_Networking();
void InitFunctions_Shaders();
void InitFunctions_VertexFormats();
void InitFunctions_Kuku();
void InitFunctions_PlatformStubs();
void InitFunctions_Layers();
void InitFunctions_Multiplayer();
