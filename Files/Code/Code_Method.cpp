// Minimal stand-in for method values and calls, to be replaced by the method module.
#include "Files/Code/Code_Method.h"

#include "Files/Code/Code_GC.h"

#include <cstring>
#include <vector>

CScriptRef::CScriptRef() : KKObjectBase(OBJECT_KIND_METHOD)
{
    m_className = "Function";
    SetDefaultHooks();
    GC_RegisterObject(this);
}

CScriptRef::CScriptRef(TBuiltinEntry entry) : CScriptRef() { m_nativeEntry = entry; }

CScriptRef::~CScriptRef() { RValue_FreeIfRef(&m_boundSelf); }

void CScriptRef::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeVars(keepMap, nullptr);
    delete this;
}

void CScriptRef::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

namespace {
CInstance* AsInstance(KKObjectBase* o) { return reinterpret_cast<CInstance*>(o); }   // CInstance derives from KKObjectBase
} // namespace

int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args)
{
    if (!method || !method->IsMethod()) return 0;
    auto* m = static_cast<CScriptRef*>(method);
    if (RValue_GetKind(&m->m_boundSelf) == RVK_OBJECT && m->m_boundSelf.obj) self = m->m_boundSelf.obj;
    if (m->m_nativeEntry) {
        m->m_nativeEntry(*result, self, other, argc, args);
    } else if (m->m_compiledFunction) {
        std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i) pointers[size_t(i)] = &args[i];
        m->m_compiledFunction(AsInstance(self), AsInstance(other), *result, argc, pointers.data());
    } else if (m->m_functionId >= 0 && m->m_functionId < BuiltinTable_Count()) {
        const char* name;
        TRoutine routine;
        int count;
        if (BuiltinTable_Get(m->m_functionId, &name, &routine, &count) && routine)
            routine(*result, AsInstance(self), AsInstance(other), argc, args);
    }
    return 0;
}

RValue& Method_CallValue(KKObjectBase* self, KKObjectBase* other, RValue& result, int argc, const RValue& function,
                         RValue** args)
{
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    result.flags = 0;
    result.i64 = 0;
    std::vector<RValue> values(size_t(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) std::memcpy(static_cast<void*>(&values[size_t(i)]), args[i], sizeof(RValue));
    RValue fn;
    std::memcpy(static_cast<void*>(&fn), &function, sizeof(RValue));
    if (RValue_GetKind(&fn) == RVK_OBJECT) {
        Method_Invoke(self, other, &result, fn.obj, argc, values.data());
    } else {
        const int32_t id = RValue_ToInt32(&fn);
        if (id >= 0 && id < BuiltinTable_Count()) {
            CScriptRef m;
            m.m_functionId = id;
            Method_Invoke(self, other, &result, &m, argc, values.data());
        }
    }
    for (RValue& v : values) v.kind = RVK_UNDEFINED;   // the arguments stay the caller's
    return result;
}

void Method_CreateFromId(RValue* result, int32_t id)
{
    auto* m = new CScriptRef();
    m->m_functionId = id;
    result->kind = RVK_OBJECT;
    result->flags = 0;
    result->obj = m;
}
