// The built-in function table.
//
// Every built-in script function lives in one process-wide table, appended by name at start-up
// in a fixed group order and never shrunk (the group list is start-up's: Win32/Startup_Builtins.h).
// A record's position is its function index. Names are resolved to function ids once, when the
// game data and the compiled application are bound; calls go by index. One id space covers
// everything callable:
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

// Start-up marks the table whole once it has registered every group (Win32/Startup_Builtins.h);
// BuiltinTable_Free clears the mark.
void BuiltinTable_MarkGroupsRegistered();
bool BuiltinTable_GroupsRegistered();
