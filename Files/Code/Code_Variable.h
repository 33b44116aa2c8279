// Variable registries and identifier spaces.
//
// Every variable name becomes a numeric id once, when the data file and the compiled application
// are bound; reads and writes then go by id (Code_VariableAccess). One signed 32-bit id space:
//   0 .. built-in count - 1    built-in variables (instance ones first, then the global ones);
//                              any id up to 9999 may be a built-in, named variables never are
//   100000 + n                 named variable n: entry n of the slot-name list, and the member
//                              key under which instances and structs store it
//   position in the global-name list   the interpreter's address of a global variable
// The registries:
//   built-in table    500 fixed records {name, getter, setter}, name -> index map
//   global-name list  global variable names by global index
//   slot-name list    names of ids 100000 + n
//   name -> slot map  name -> id, texts compared on every probe
//   legacy-name list  names of ids 100000 + n for data files before bytecode 15 and the link
// Main thread only.
#pragma once

#include <cstdint>

class KKObjectBase;
class CInstance;
struct RValue;

constexpr int32_t kVariableSlotBase = 100000;
constexpr int32_t kVariableBuiltinLimit = 9999;    // ids at or below may be built-in indices
constexpr int kBuiltinVariableMax = 500;

using PFN_BuiltinGet = bool (*)(CInstance* self, int arrayIndex, RValue* result);
using PFN_BuiltinSet = bool (*)(CInstance* self, int arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name;                 // owned copy
    PFN_BuiltinGet getter;
    PFN_BuiltinSet setter;      // null: read-only
    bool canSet;
};

// ---- Built-in variables ---------------------------------------------------------------------------
void Variable_BuiltIn_Reset();          // an empty table and map, nothing registered
void Variable_BuiltIn_Add(const char* name, PFN_BuiltinGet getter, PFN_BuiltinSet setter, bool flag);
int32_t Variable_BuiltIn_Find(const char* name);          // index or -1 (the name is compared)
const char* Variable_BuiltIn_GetName(int32_t index);      // "<unknown built-in variable>" outside
bool Variable_BuiltIn_Get(CInstance* self, int32_t index, int arrayIndex, RValue* result);
bool Variable_BuiltIn_Set(CInstance* self, int32_t index, int arrayIndex, RValue* value);
void Variable_BuiltIn_Free();
int Variable_BuiltIn_Count();
const BuiltinVariable* Variable_BuiltIn_Record(int32_t index);   // null outside the table
void Variable_BuiltIn_MarkInstanceEnd();   // records the instance-variable boundary (global registration)
extern int32_t g_BuiltinInstanceVariableCount;

// ---- Global counts (data file's variable chunk or the script link) --------------------------------
extern int32_t g_GlobalVariableCount;
extern int32_t g_InstanceVariableCount;

// ---- Names and ids --------------------------------------------------------------------------------
void Variable_InitTables(int32_t globalCount, int32_t slotCapacity);
int32_t Variable_ResolveName(const char* name);                    // binding
int32_t Variable_FindOrAddSlot(KKObjectBase* object, const char* name);   // run time
int32_t Variable_FindOrAddLegacy(const char* name);
int32_t Variable_FindSlot(const char* name);                       // -1 when unknown
int32_t Variable_FindSlotInObject(KKObjectBase* object, const char* name);
int32_t Variable_FindSlotByKind(const char* name, int kind);
const char* Variable_GetSlotName(int kind, int32_t id);            // "<unknown variable>" when none
void Variable_AddSlotName(const char* name, int32_t id);
// Every name but the built-in variables' goes (global, slot and legacy lists, the name map, the
// per-id global flags), and the counts and the bytecode version are as before any load: the
// unload of a data file, so the next one numbers its names from the start.
void Variable_ResetNames();

// Changes whenever ids may name other variables than before (a reset or a new table of names, of
// either kind): an id cached by name is looked up again once this differs from the value it was
// cached under.
extern uint32_t g_VariableIdNumbering;
// Changes whenever a name the map did not hold is entered: a name found unknown may be known now.
extern uint32_t g_VariableNamesEntered;

// The id of a name (-1 when unknown) kept for a caller that looks the same name up again and
// again (on every struct made or destroyed): looked up anew only after the ids were numbered anew
// or, while it is unknown, after a name was entered.
struct VariableSlotCache {
    int32_t id = -1;
    uint32_t numbering = 0;   // g_VariableIdNumbering it was found under (0: never looked up)
    uint32_t entered = 0;     // g_VariableNamesEntered it was found unknown under
};
inline int32_t Variable_CachedSlot(VariableSlotCache* cache, const char* name)
{
    if (cache->numbering == g_VariableIdNumbering && (cache->id >= 0 || cache->entered == g_VariableNamesEntered)) return cache->id;
    cache->id = Variable_FindSlot(name);
    cache->numbering = g_VariableIdNumbering;
    cache->entered = g_VariableNamesEntered;
    return cache->id;
}

// The global-name list: entry i names global index i (null when free).
int32_t Variable_GlobalNameCount();
const char* Variable_GlobalName(int32_t index);
void Variable_PutGlobalName(char* ownedName);      // at the first free position, growing as needed
// The slot-name list and the legacy list (binding of the script link).
int32_t Variable_SlotNameCount();
void Variable_SetSlotName(int32_t position, const char* name);     // copies; raises the count to cover it
void Variable_InitLegacyNames(int32_t count);
void Variable_SetLegacyName(int32_t position, const char* name);   // copies

// The bytecode version of the game header (selects the slot-name or the legacy list); set by the loader.
extern int32_t g_VariableBytecodeVersion;

// ---- Object being accessed ------------------------------------------------------------------------
extern KKObjectBase* g_pGlobal;                  // the global-variables object (null before loading)
extern KKObjectBase* g_CurrentVariableHolder;    // the object whose variable is being read, or null
