// Minimal stand-in for the object semantics (conversion to number, property lookup, callability), to be replaced by their module.
#pragma once

#include "Files/Code/Code_RValue.h"

class KKObjectBase;

// Result codes: 0 done, 1 failed (error raised or no primitive), 2 a script exception propagates.
int JS_ToNumber(RValue* result, const RValue* value, bool asInt64);
// Member lookup along the prototype chain: a 16-byte copy (no reference taken); unset when absent.
void JS_GetProperty(KKObjectBase* object, RValue* out, const char* name);
bool JS_IsCallable(const RValue* value);
