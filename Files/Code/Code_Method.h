// Method values and calls.
//
// A script value can be called when it is a method object (CScriptRef, object kind 3: a script,
// a compiled function or a native entry, optionally bound to a self), a built-in function index
// or a script id. Ids share one space: below the built-in count a built-in, 100000 + n script n,
// 500000 + n extension function n.
//
// Calls from compiled code come through Method_CallValue (any callable value), BuiltinTable_Call
// and Extension_CallFunction (by id). A bound self replaces the caller's self on every call.
//
// Every function has at most one static struct, made on first use: it holds the function's
// static variables and is the prototype of the structs its constructor makes. Two caches, never
// cleared, find them: by script index and by compiled function pointer.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"

class CScript;

// Hooks of method objects: has-instance gives 0 not an instance, 1 an instance, 2 an error.
using PFN_HasInstance = int (*)(KKObjectBase* function, const RValue* value);
using PFN_Construct = void (*)(RValue* result, KKObjectBase* function, KKObjectBase* other, int argc, RValue* args);

class CScriptRef : public KKObjectBase {
public:
    CScriptRef();
    explicit CScriptRef(TBuiltinEntry entry);   // a native function object
    ~CScriptRef() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    CScript* m_script = nullptr;                // a script with bytecode, else none
    TBuiltinEntry m_nativeEntry = nullptr;      // entry(result, self, other, argc, args)
    PFUNC_SCRIPT m_compiledFunction = nullptr;  // function(self, other, result, argc, arg pointers)
    RValue m_scope;                             // an object: locals structs of calls link to it
    RValue m_boundSelf;                         // an object: every call runs with it as self
    KKObjectBase* m_staticStruct = nullptr;
    PFN_HasInstance m_hasInstance = nullptr;
    PFN_Construct m_construct = nullptr;
    void* m_reserved = nullptr;
};

// The shared prototype of method objects (class "[[Method]]"), made on first use, kept for good.
KKObjectBase* Method_GetPrototype();

void RValue_NewMethod(RValue* result);   // a new, empty method object
void Method_Create(RValue* result, PFUNC_SCRIPT function, KKObjectBase* boundSelf);
// An unbound method value for a function id (what the `method` built-in makes of (undefined, id)):
// a native function object for a built-in index, a method for a script id; undefined otherwise.
void Method_CreateFromId(RValue* result, int32_t id);
// A new method object with the function, code, scope and hooks of `method`, bound to `self`.
void Method_CopyBoundTo(const CScriptRef* method, KKObjectBase* self, RValue* result);
// Binds a method object to `self` (every later call runs with it as self).
void Method_BindSelf(CScriptRef* method, KKObjectBase* self);

// Calls a method object; 0 done, 2 a script exception propagates.
int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args);
// 1 when the value is not a method (nothing called); else Method_Invoke with self as self and other.
int Method_CallIfMethod(KKObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args);
// Calls a function value (method object, built-in index or script id); the result starts undefined.
RValue& Method_CallValue(KKObjectBase* self, KKObjectBase* other, RValue& result, int argc, const RValue& function,
                         RValue** args);

// Calls by id from compiled code; the result is released and set to undefined first.
RValue& BuiltinTable_Call(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);
RValue& Extension_CallFunction(CInstance* self, CInstance* other, RValue& result, int argc, int id, RValue** args);

bool RValue_IsFunction(const RValue* value);
// The function id of a method object: 100000 + script index for a script or compiled function,
// the built-in table index for a native entry; -1 when nothing matches.
int Method_GetFunctionIndex(KKObjectBase* method);

// The static struct of a function id; none below 100000 or for an id that names no script.
KKObjectBase* Script_GetStaticStruct(int32_t id);

KKObjectBase* VM_NewLocalsStruct(int slotCount);   // class "Locals"
void RValue_NewStruct(RValue* result);             // a new empty struct
