// Minimal stand-in for the object semantics (conversions, property lookup, callability, the default
// hooks and native function objects), to be replaced by their module.
#pragma once

#include "Files/Code/Code_Object.h"

// Result codes: 0 done, 1 failed (error raised or no primitive), 2 a script exception propagates.
int JS_ToNumber(RValue* result, const RValue* value, bool asInt64);
// Member lookup along the prototype chain: a 16-byte copy (no reference taken); unset when absent.
void JS_GetProperty(KKObjectBase* object, RValue* out, const char* name);
bool JS_IsCallable(const RValue* value);
// The value as text (a new string in result); 0 done.
int JS_ToString(RValue* result, const RValue* value);

void JS_DefaultGetOwnProperty(KKObjectBase* object, RValue* result, const char* name);
bool JS_DeleteProperty(KKObjectBase* object, RValue* result, const char* name, bool strict);
bool JS_DefineOwnProperty(KKObjectBase* object, const char* name, RValue* value, bool strict);

// A native function object (class "Function") around a built-in entry.
KKObjectBase* JS_NewBuiltinFunction(TBuiltinEntry entry, int length, bool constructible);

// The default "toString" of structs: "{ name : value, ... }" over the own members in map order.
void Struct_DefaultToString(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);
