// Minimal stand-in for method values and calls, to be replaced by the method module.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"

// The method object (object kind 3): calls a native entry, a compiled function or a function id.
class CScriptRef : public KKObjectBase {
public:
    CScriptRef();
    explicit CScriptRef(TBuiltinEntry entry);   // a native function object
    ~CScriptRef() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    TBuiltinEntry m_nativeEntry = nullptr;      // entry(result, self, other, argc, args)
    PFUNC_SCRIPT m_compiledFunction = nullptr;  // function(self, other, result, argc, arg pointers)
    int32_t m_functionId = -1;                  // built-in index or 100000 + script, when neither is set
    RValue m_boundSelf;                         // an object: every call runs with it as self
};

// Calls a method object; 0 done, 2 a script exception propagates.
int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args);
// Calls a function value (method object, built-in index or script id); the result starts undefined.
RValue& Method_CallValue(KKObjectBase* self, KKObjectBase* other, RValue& result, int argc, const RValue& function,
                         RValue** args);
// An unbound method value for a function id (what the `method` built-in makes of (undefined, id)).
void Method_CreateFromId(RValue* result, int32_t id);
