// Object semantics of the script runtime.
//
// Besides the plain value operations of Code_RValue, scripts see a second, object-language style
// layer: conversions to primitive, number, text and boolean (valueOf / toString, white space,
// "Infinity"), loose and strict equality and relational comparison, property access through each
// object's property hooks with member attributes, accessor pairs, native function objects, and
// the typeof / instanceof / new / delete operators. The bytecode operators fall back to it for
// mixed or object operands; the compiler's internal built-ins ("@@NewObject@@" ...) are built on it.
//
// Result codes of conversions and comparisons: 0 done, 1 failed (no primitive, or an error already
// raised), 2 a script exception is propagating. Script exceptions travel as KKPFLException, so a
// valueOf, toString, getter or setter that throws unwinds through these routines; code 2 is kept
// for callers that test it.
//
// Member attributes live in the flags word of a member's value: 1 enumerable, 2 configurable,
// 4 writable. Members this layer makes for its own objects ("toString", "constructor") carry 6,
// members of object literals and elements of array-like objects 7.
//
// Hook lookup: an object without a hook of its own uses the first one up its prototype chain,
// always called with the object itself.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>

// ---- Conversions ---------------------------------------------------------------------------------
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint);
int JS_DefaultValue(KKObjectBase* object, RValue* result, int hint);
int JS_ToNumber(RValue* result, const RValue* value, bool asInt64);
int JS_ToInt32(RValue* result, const RValue* value);
int JS_ToUint32(RValue* result, const RValue* value);
// The value as text: a new string in result (which starts unset).
int JS_ToString(RValue* result, const RValue* value);
bool JS_ToBoolean(const RValue* value);
bool JS_IsWhiteSpace(uint32_t codePoint);
bool Double_IsInfOrNaN(const double* value);

// ---- Comparisons ---------------------------------------------------------------------------------
int JS_AbstractEquals(RValue* result, const RValue* a, const RValue* b);   // result: the number 0 or 1
bool JS_StrictEquals(const RValue* a, const RValue* b);
bool JS_SameValue(const RValue* a, const RValue* b);
int JS_LessThan(RValue* result, const RValue* a, const RValue* b, bool leftFirst);   // 0, 1 or undefined

// ---- Properties ----------------------------------------------------------------------------------
// Reads give a 16-byte copy of the member (no reference taken); unset when there is none.
void JS_DefaultGetOwnProperty(KKObjectBase* object, RValue* out, const char* name);
void JS_GetOwnProperty(KKObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(KKObjectBase* object, RValue* out, const char* name);
void JS_GetValue(KKObjectBase* object, RValue* out, const char* name);   // getters called
bool JS_HasProperty(KKObjectBase* object, const char* name);
bool JS_CanPut(KKObjectBase* object, const char* name);
void JS_PutValue(KKObjectBase* object, const RValue* value, const char* name, bool throwFlag);
// The value's flags word holds the wanted attributes. A rejected definition returns false and
// raises nothing.
bool JS_DefineOwnProperty(KKObjectBase* object, const char* name, RValue* value, bool throwFlag);
// out becomes a bool: whether the member is gone.
bool JS_DeleteProperty(KKObjectBase* object, RValue* out, const char* name, bool strict);
// Indexed read of an object value (arrays by element, others by member name); false: not handled.
bool JS_GetIndexedMember(const RValue* objectValue, const RValue* key, RValue* out);
void JS_CallGetter(KKObjectBase* object, RValue* out, KKObjectBase* pair);
void JS_CallSetter(KKObjectBase* object, const RValue* value, KKObjectBase* pair);
// The element store of an array-like object (the struct whose flat slots are its elements), or null.
KKObjectBase* JS_ElementStore(KKObjectBase* arrayLike);
// Element store of array-like objects: slot `index` of the store gets a copy with attributes 6.
void ElementStore_Set(KKObjectBase* store, int32_t index, const RValue* value);

bool JS_IsCallable(const RValue* value);

// ---- Objects this layer makes --------------------------------------------------------------------
// A plain object: class "Object", extensible, the default hooks, no prototype.
KKObjectBase* JS_NewPlainObject();
// An accessor pair (object kind 2): slot 0 the getter, slot 1 the setter (either may be unset).
KKObjectBase* JS_NewAccessorPair(const RValue* getter, const RValue* setter);
// A native function object (class "Function") around a built-in entry, called entry(result, self).
KKObjectBase* JS_NewBuiltinFunction(TBuiltinEntry entry, int length, bool constructible);
// The shared function prototype, made by script preparation (null before).
extern KKObjectBase* g_pFunctionPrototype;

// `new` in two halves, which the interpreter may split around a constructor's frame of its own.
// JS_BeginNew: the struct made (`result` holds it from here on) and the constructor of args[0]
// found (a script id names the global function variable of its name, made when missing); null
// when there is nothing to call (an error was raised). JS_CallNew: the constructor `m` bound to
// the struct `o` and called with the n arguments args[0..n) (the other: `self`). A constructor the
// interpreter enters itself, with the struct as its frame's self, is not bound: the binding would
// remember every struct it makes as a young root (the method is older), which the young
// collections then could not free.
class CScriptRef;
CScriptRef* JS_BeginNew(RValue& result, RValue* args);
void JS_CallNew(KKObjectBase* o, CInstance* self, CScriptRef* m, int n, RValue* args);

// The default "toString" of structs: "{ name : value, ... }" over the set members in map order.
void Struct_DefaultToString(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);

// ---- Operators and the compiler's internal built-ins -------------------------------------------
void JS_TypeOf(RValue* result, const RValue* value);   // a new string in result
// The first instance a target id names for this self and other, or null.
KKObjectBase* Instance_FirstOfTarget(KKObjectBase* self, KKObjectBase* other, int32_t target);
// Registers "@@NewPFLObject@@" ... "@@CopyStatic@@" (27 records) in the built-in table.
void InitFunctions_Internal();

// ---- Text routines -------------------------------------------------------------------------------
char* String_Concat(const char* a, const char* b);   // MemAlloc'd; null when both are null
char* String_Duplicate(const char* text);            // MemAlloc'd; null stays null
size_t String_LengthBounded(const char* text, size_t maximum);
const char* RValue_StringOrEmpty(const RValue* value);
const char* String_Empty();
void RValue_SetStringRecord(RValue* value, const CountedString* record);

// Reads an interpreter stack item of the given type (0 double, 1 float, 2 int32, 3 int64, 4 bool,
// 5 variable, 6 string record, 9 undefined) into dst; returns the position after the item. A
// string is taken without a reference; other types read nothing.
const uint8_t* VM_ReadStackValue(RValue* dst, int type, const uint8_t* position);
