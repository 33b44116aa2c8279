// Script resources: the table of the game's scripts by index.
//
// Script n is position n of two parallel arrays (scripts, may be null, and owned copies of their
// names); its function id is 100000 + n. Script_Prepare binds every script to its code and runs
// the data file's global initialisation blocks with the global object as self and other.
#pragma once

#include <cstdint>

class CScript;
class CInstance;
struct RValue;

bool Script_Load(const uint8_t* chunk);        // the SCPT chunk's data (entry list)
void Script_Init();                            // empties the table (load start)
void Script_Free();                            // shutdown: scripts and global-initialisation code
// The table itself: script calls by index read it inline.
extern CScript** g_ScriptTable;
extern int32_t g_ScriptCount;
inline CScript* Script_GetByIndex(int index) { return index >= 0 && index < g_ScriptCount ? g_ScriptTable[index] : nullptr; }
bool Script_IsValid(int index);                // index or 100000 + index
int Script_FindIndex(const char* name);        // last index first; -1 when none
int Script_FindId(const char* name);           // "pfl_Script_" + name or name; 100000 + index, or -1
const char* Script_GetName(int index);         // without "pfl_Script_"; "<undefined>" when invalid
CScript* Script_FindByFunction(void* function);
CScript* Script_FindByCodeIndex(int codeIndex);
int Script_Count();
bool Script_Prepare();
bool Script_Run(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);
int Script_GlobalInitCount();                  // code entries made by Script_Prepare

extern class KKObjectBase* g_pFunctionPrototype;   // prototype of native function objects

// Native "toString" of function objects.
void Method_ToString(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);
