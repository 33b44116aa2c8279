// Native extension libraries: their functions by name.
#pragma once

struct RValue;
class CInstance;

// Index of the extension function with this name; -1 when none.
int Extension_FindFunction(const char* name);

// The table entry of extension function n (id 500000 + n): kind 0 a function of an external
// library (with its index in the external-function table), kind 2 a function of an extension
// compiled into the runtime. False when there is no such function.
bool Extension_GetFunction(int index, int* kind, int* externalIndex);
// Calls with copied argument values; the callee writes the result.
void Extension_CallExternal(CInstance* self, CInstance* other, int externalIndex, int argc, RValue* args, RValue* result);
void Extension_CallNative(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result);
