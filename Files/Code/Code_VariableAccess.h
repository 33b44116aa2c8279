// Variable access by id: members of instances and structs, and the global variables.
//
// Reads search the object's own member, then its prototype chain (an object without a prototype
// falls back to the static struct of the running code entry); a read for writing makes a missing
// member an empty array in the object itself. Instances answer built-in ids through the built-in
// table's getters and setters. Globals live in the members of the global object (g_pGlobal),
// keyed by id; nothing is read or written while its slot count is 0.
//
// Saved globals: s32 global count, each global's value (binary value form) in global order, s32
// flag count, one s32 per flag byte. Restoring trusts nothing: every count is bounded by the bytes
// that remain, values are read into a scratch list first and committed only when the whole stream
// read cleanly, and pointers never come back as addresses (Code_ValueBinary).
#pragma once

#include <cstdint>

class KKObjectBase;
class ValueStream;
struct RValue;

extern KKObjectBase* g_VariableReadOwner;   // object whose member is being read
extern bool g_VariableNotFound;             // set by the target accessors when nothing matched

bool Variable_GetBySlot(KKObjectBase* object, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag);
bool Variable_SetBySlot(KKObjectBase* object, int32_t id, int arrayIndex, RValue* value);
// The object's own member cell for id (flat array or map), or null; nothing is made.
RValue* Variable_OwnSlot(KKObjectBase* object, int32_t id);
// Reads a variable of a struct or instance value, or of the first instance a numeric target
// names (Files/Run/Run_VariableTarget, through WorldHooks::getOfTarget); other kinds read nothing.
void Variable_GetBySlotOfTarget(RValue* target, int32_t id, int arrayIndex, RValue* result);

// ---- Globals ----------------------------------------------------------------------------------------
void Variable_Global_Init();                  // 10000 zero flag bytes
bool Variable_IsGlobalFlagged(int32_t id);
int32_t Variable_Global_FlagCount();
bool Variable_Global_Get(int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag);
void Variable_Global_Set(int32_t id, int arrayIndex, RValue* value);
void Variable_Global_Serialise(ValueStream* stream);
bool Variable_Global_DeSerialise(ValueStream* stream);
// The member id of global index i: its name's slot id when it has one, else i.
int32_t Variable_Global_IdOf(int32_t index);
// Makes the global object with g_GlobalVariableCount slots, kept in the root container.
KKObjectBase* Variable_Global_CreateObject();
// The game's global object is no longer a root of any generation (the collection then frees it)
// and the next game makes its own.
void Variable_Global_DropObject();
