// The general built-in library (the "Math.." group): its registrar and sections, and the rules
// every built-in of the module shares.
//
// Shared rules:
//   - arguments are read with the typed readers (Code_ArgReaders) with their fallbacks and messages;
//   - errors go through RaiseRuntimeError and end the built-in, whatever result it had set;
//   - callbacks are called through Method_CallValue with the built-in's own self and other, the
//     arguments by pointer and a temporary result, released after use (Math_CallCallback);
//   - values are compared with RValue_Compare, the comparison epsilon and no error reports.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_BuiltinArgs.h"

#include <cstdint>

class CInstance;
class KKObjectBase;

void InitFunctions_Math();

void MathGroup_RegisterTypesArraysRandom();       // is_bool .. randomise
void MathGroup_RegisterNumbersStringsGeometry();  // abs .. angle_difference
void MathGroup_RegisterWeakRefs();                // weak_ref_create .. weak_ref_any_alive

// ---- Results (the previous result is released first) --------------------------------------------
void Math_SetUndefined(RValue& result);
void Math_SetObject(RValue& result, KKObjectBase* object);

// ---- Callbacks ----------------------------------------------------------------------------------
// A callback's result, released when it goes out of scope (also while an exception unwinds).
struct CallbackResult {
    RValue v;
    CallbackResult() { v.kind = RVK_UNDEFINED; }
    ~CallbackResult() { RValue_FreeIfRef(&v); }
    CallbackResult(const CallbackResult&) = delete;
    CallbackResult& operator=(const CallbackResult&) = delete;
};
// Calls `function` (a method value or a function id) with self, other and the argument pointers;
// out is released and receives the result.
void Math_CallCallback(CInstance* self, CInstance* other, const RValue& function, int argc, RValue** argv, RValue& out);

// Built-ins of the module shared with other sections.
#define MATH_BUILTIN(name)                                                                                    \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
