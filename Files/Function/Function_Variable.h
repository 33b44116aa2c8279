// Variables by name at run time: the globals, the variables of instances and the members of
// structs, and the static struct (prototype link) of a struct. The instance and struct forms of
// each built-in share one body.
//
// Target: a struct value is used directly; any other value is read as an integer and resolved by
// the instance iterator (self, other, all, an object type or an instance id); "exists" tests every
// match, the others take the first. Slot id: a built-in variable's index, else the target's named
// slot (looked up, or found-or-added by the writers). A missing target or name never raises.
#pragma once

#include "Files/Code/Code_Function.h"

void F_VariableGlobalExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructGetNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructNamesCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VariableStructRemove(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StaticGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StaticSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
