/*
 * Makes, binds and calls the values that scripts can call. A function id or a compiled function
 * becomes a CScriptRef that shares its script's static struct. A call then runs the script, native
 * entry or compiled function found in it, with a bound self in place of the caller's. Compiled
 * functions take arguments as an array of pointers, while native entries and the interpreter take
 * an array of values, so the call functions convert between the two shapes. Script lookups by
 * function pointer are cached until Method_ForgetScripts runs.
 */
#include "Files/Code/Code_Method.h"

#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

CInstance* AsInstance(KKObjectBase* o) { return reinterpret_cast<CInstance*>(o); }   // CInstance derives from KKObjectBase

// Argument buffers of a call: on the native stack for the usual few, else on the heap.
template <class T, int N = 16>
struct CallBuffer {
    // Members are initialised in the order of their declaration, so data has to stay declared
    // after heap, which its initialiser resizes. With N = 16, a call with 16 arguments uses local
    // and one with 17 uses heap.
    explicit CallBuffer(int n) : data(n <= N ? local : (heap.resize(size_t(n)), heap.data())) {}
    T local[N];
    std::vector<T> heap;
    T* data;
};

// Reference-taking copies of pointed-to arguments, released on every way out of the call.
struct ArgCopies {
    // A negative argc counts as none. n is declared before values because it gives the buffer its
    // size.
    ArgCopies(int argc, RValue** args) : n(argc > 0 ? argc : 0), values(n)
    {
        for (int i = 0; i < n; ++i) RValue_Copy(&values.data[i], args[i]);
    }
    ~ArgCopies()
    {
        for (int i = 0; i < n; ++i) RValue_FreeIfRef(&values.data[i]);
    }
    ArgCopies(const ArgCopies&) = delete;
    ArgCopies& operator=(const ArgCopies&) = delete;
    int n;
    CallBuffer<RValue> values;
};

// The owner stack entry of a call, popped on every way out.
struct OwnerScope {
    explicit OwnerScope(KKObjectBase* o) { GC_PushOwner(o); }
    ~OwnerScope() { GC_PopOwner(1); }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;
};

void SetUndefined(RValue& v)
{
    // The old value is released before its fields are overwritten; afterwards its reference could
    // no longer be found.
    RValue_FreeIfRef(&v);
    v.kind = RVK_UNDEFINED;
    v.flags = 0;
    v.i64 = 0;
}

// Overwrites the field without releasing what it held, so the field must be fresh or already
// released, as Method_BindSelf does. A null object is stored with the object kind and a null
// pointer, which is why readers test obj as well as the kind.
void SetObjectField(KKObjectBase* owner, RValue* field, KKObjectBase* o)
{
    field->kind = RVK_OBJECT;
    field->flags = 0;
    field->obj = o;
    if (o) GC_WriteBarrier(owner, o);
}

// A script's static struct: its static variables, and the prototype of what its constructor makes.
// One struct serves the script and its code entry (where the running code reads and writes its
// statics): the one either already has, else a new one named after the script. Lives for the rest
// of the run.
KKObjectBase* StaticStructOf(CScript* script)
{
    // A reference to the script's own field, so the assignments below fill the script record
    // itself.
    KKObjectBase*& own = script->m_pStaticStruct;
    CCode* code = script->m_pCode;
    if (!own && code) own = code->m_pStaticStruct;
    if (!own) {
        own = StaticStruct_Create();
        own->m_className = script->m_pName;
    }
    // Once the script has its struct, a code entry without one gets the same pointer, so both
    // sides work on the same static variables.
    if (code && !code->m_pStaticStruct) code->m_pStaticStruct = own;
    return own;
}

// Script records by compiled function; misses are remembered too, until the script table changes
// (Method_ForgetScripts).
std::unordered_map<PFUNC_SCRIPT, CScript*> g_scriptOfFunction(8);

CScript* ScriptOfFunction(PFUNC_SCRIPT function)
{
    auto it = g_scriptOfFunction.find(function);
    if (it != g_scriptOfFunction.end()) return it->second;
    CScript* s = Script_FindByFunction(reinterpret_cast<void*>(function));
    g_scriptOfFunction.emplace(function, s);
    return s;
}

// The top bit of the code index is the constructor mark: 0x80000005 is a constructor, 5 is not.
bool IsScriptConstructor(const CScript* s) { return (uint32_t(s->m_codeIndex) & 0x80000000u) != 0; }

bool IsNumberLike(uint32_t k) { return k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL; }

// Numbers from the built-in count up to kScriptFunctionBase name nothing and are refused. With the
// base at 100000, id 100003 is accepted when script 3 is valid.
bool IsCallableId(int32_t i)
{
    return (i >= 0 && i < BuiltinTable_Count()) || (i >= kScriptFunctionBase && Script_IsValid(i - kScriptFunctionBase));
}

// A method for a script: its compiled function (or, with bytecode, the script itself), its static
// struct and the constructor mark.
void MethodForScript(RValue* result, CScript* script)
{
    RValue_NewMethod(result);
    auto* m = static_cast<CScriptRef*>(result->obj);
    m->m_className = "method";
    m->m_staticStruct = StaticStructOf(script);
    if (IsScriptConstructor(script)) m->m_flags |= KKOF_CONSTRUCTOR;
    // A compiled function is called directly; a script with bytecode only goes through its code entry.
    if (script->m_pCompiled) m->m_compiledFunction = reinterpret_cast<PFUNC_SCRIPT>(script->m_pCompiled->function);
    else if (script->m_pCode) m->m_script = script;
}

} // namespace

// ---- Method objects ----------------------------------------------------------------------------------

CScriptRef::CScriptRef() : KKObjectBase(OBJECT_KIND_METHOD)
{
    // Methods from Method_Create keep this class name; MethodForScript changes it to "method".
    m_className = "Function";
    SetDefaultHooks();
    // Method objects are made with new and not by KKObjectBase_Alloc, so the constructor has to
    // register them with the collector itself.
    GC_RegisterObject(this);
}

CScriptRef::CScriptRef(TBuiltinEntry entry) : CScriptRef() { m_nativeEntry = entry; }

CScriptRef::~CScriptRef()
{
    RValue_FreeIfRef(&m_boundSelf);
    RValue_FreeIfRef(&m_scope);
}

// Ends in delete this, so the caller must not touch the object afterwards.
void CScriptRef::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeVars(keepMap, nullptr);
    delete this;
}

// Weak references to the method are not cleared here: the base destructor, run by the delete, sets
// their targets to null.
void CScriptRef::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

KKObjectBase* Method_GetPrototype()
{
    static KKObjectBase* s_prototype = nullptr;
    if (!s_prototype) {
        RValue v;
        RValue_NewStruct(&v);
        KKObjectBase* p = v.obj;
        s_prototype = p;   // set first: the toString function object below is not a method object
        p->m_flags |= 1;
        p->m_prototype = nullptr;
        p->m_className = "[[Method]]";
        p->AddObject("toString", JS_NewBuiltinFunction(Struct_DefaultToString, 0, false), KKMF_CONFIGURABLE | KKMF_WRITABLE);
        p->m_getOwnProperty = JS_DefaultGetOwnProperty;
        // Puts the prototype in the root set and remembers the address of s_prototype, so that
        // ObjectContainer_Drop can null it and the next call builds a new one.
        ObjectContainer_AddCached(&s_prototype, p);
    }
    return s_prototype;
}

// Overwrites result without releasing it: callers pass a fresh value or one that needs no release.
void RValue_NewMethod(RValue* result)
{
    auto* m = new CScriptRef();
    m->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(m, m->m_prototype);
    result->kind = RVK_OBJECT;
    result->flags = 0;
    result->obj = m;
}

// A function that belongs to no script still gives a callable method, but without a static struct
// or constructor mark. A null boundSelf leaves the method unbound.
void Method_Create(RValue* result, PFUNC_SCRIPT function, KKObjectBase* boundSelf)
{
    RValue_NewMethod(result);
    auto* m = static_cast<CScriptRef*>(result->obj);
    if (boundSelf) SetObjectField(m, &m->m_boundSelf, boundSelf);
    m->m_compiledFunction = function;
    if (CScript* s = function ? ScriptOfFunction(function) : nullptr) {
        if (IsScriptConstructor(s)) m->m_flags |= KKOF_CONSTRUCTOR;
        m->m_staticStruct = StaticStructOf(s);
    }
}

// Of the flags just the constructor mark is taken over; the rest stay those of a new object. The
// static struct is shared and not copied, so both methods see the same static variables. The scope
// goes through SetObjectField because the new owner needs its own write barrier.
void Method_CopyBoundTo(const CScriptRef* method, KKObjectBase* self, RValue* result)
{
    RValue_NewMethod(result);
    auto* m = static_cast<CScriptRef*>(result->obj);
    m->m_flags |= method->m_flags & KKOF_CONSTRUCTOR;
    m->m_className = method->m_className;
    m->m_script = method->m_script;
    m->m_nativeEntry = method->m_nativeEntry;
    m->m_compiledFunction = method->m_compiledFunction;
    if (RValue_GetKind(&method->m_scope) == RVK_OBJECT && method->m_scope.obj)
        SetObjectField(m, &m->m_scope, method->m_scope.obj);
    m->m_staticStruct = method->m_staticStruct;
    m->m_hasInstance = method->m_hasInstance;
    m->m_construct = method->m_construct;
    m->m_reserved = method->m_reserved;
    Method_BindSelf(m, self);
}

// A null self leaves an object record with a null pointer, which Method_Invoke treats as unbound.
void Method_BindSelf(CScriptRef* method, KKObjectBase* self)
{
    RValue_FreeIfRef(&method->m_boundSelf);
    SetObjectField(method, &method->m_boundSelf, self);
}

// The result is set to undefined first and stays so when the id names nothing. Built-ins are tried
// before scripts: 100002 has no built-in record as long as the table is smaller, and so becomes a
// method for script 2.
void Method_CreateFromId(RValue* result, int32_t id)
{
    result->kind = RVK_UNDEFINED;
    result->flags = 0;
    result->i64 = 0;
    if (const BuiltinFunction* b = BuiltinTable_Record(id)) {
        KKObjectBase* f = JS_NewBuiltinFunction(reinterpret_cast<TBuiltinEntry>(b->routine), b->argCount, false);
        result->kind = RVK_OBJECT;
        result->flags = 1;
        result->obj = f;
        return;
    }
    if (id >= kScriptFunctionBase)
        if (CScript* s = Script_GetByIndex(id - kScriptFunctionBase)) MethodForScript(result, s);
}

// ---- Calls -------------------------------------------------------------------------------------------

int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args)
{
    // Gives 0 for null or for an object that is not a method, the same as after a finished call;
    // Method_CallIfMethod is the one that tells its caller that nothing was called.
    if (!method || !method->IsMethod()) return 0;
    auto* m = static_cast<CScriptRef*>(method);
    // Replaces self alone and leaves other as the caller gave it. It comes before the owner scopes
    // below, so the bound self is the one pushed as owner.
    if (RValue_GetKind(&m->m_boundSelf) == RVK_OBJECT && m->m_boundSelf.obj) self = m->m_boundSelf.obj;
    if (m->m_script) {
        // A bytecode script runs in the interpreter with the caller's arguments.
        VM_ExecCode(AsInstance(self), AsInstance(other), m->m_script->m_pCode, result, args, argc, 0);
        return 0;
    }
    if (m->m_nativeEntry) {
        OwnerScope owner(self);
        m->m_nativeEntry(*result, self, other, argc, args);
    } else if (m->m_compiledFunction) {
        OwnerScope owner(self);
        // The pointers lead into args itself and not to copies, so whatever the function writes
        // through them is seen by the caller.
        CallBuffer<RValue*> pointers(argc > 0 ? argc : 0);
        for (int i = 0; i < argc; ++i) pointers.data[i] = &args[i];
        m->m_compiledFunction(AsInstance(self), AsInstance(other), *result, argc, pointers.data);
    }
    return 0;
}

int Method_CallIfMethod(KKObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args)
{
    if (!JS_IsCallable(value)) return 1;
    return Method_Invoke(self, self, result, value->obj, argc, args);
}

// Turns the value into a method object, then either calls the compiled function at once with the
// caller's pointers or builds an array of values for Method_Invoke. For example, the number 100005
// first becomes a method for script 5.
RValue& Method_CallValue(KKObjectBase* self, KKObjectBase* other, RValue& result, int argc, const RValue& function,
                         RValue** args)
{
    RValue made;   // the method made for a function id, held for the call
    const RValue* fn = &function;
    if (IsNumberLike(RValue_GetKind(&function))) {
        const int32_t i = RValue_ToInt32(&function);
        if (!IsCallableId(i)) {
            RaiseRuntimeError("attempting to call invalid function with script index %d", i);
            return result;
        }
        Method_CreateFromId(&made, i);
        fn = &made;
    }
    if (!JS_IsCallable(fn)) {
        RaiseRuntimeError("argument is not a method, unable to call");
        return result;
    }
    auto* m = static_cast<CScriptRef*>(fn->obj);
    // Done after the checks, so the error returns above leave result as it was.
    SetUndefined(result);
    if (m->m_compiledFunction) {
        // This path goes past Method_Invoke, so the bound self has to be chosen here too.
        KKObjectBase* s = (RValue_GetKind(&m->m_boundSelf) == RVK_OBJECT && m->m_boundSelf.obj) ? m->m_boundSelf.obj : self;
        OwnerScope owner(s);
        m->m_compiledFunction(AsInstance(s), AsInstance(other), result, argc, args);
        return result;
    }
    // Script and native calls need the arguments side by side as values. The copies hold
    // references of their own and are released even when the call throws.
    ArgCopies copies(argc, args);
    Method_Invoke(self, other, &result, m, copies.n, copies.values.data);
    return result;
}

RValue& BuiltinTable_Call(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args)
{
    if (!BuiltinTable_Record(index)) {   // compiled code binds valid indices; nothing to call otherwise
        SetUndefined(result);
        return result;
    }
    const int n = argc > 0 ? argc : 0;
    CallBuffer<RValue> values(n);
    // Plain byte copies that take no references, unlike those of ArgCopies: the caller's arguments
    // keep the values alive during the call, and nothing is released here.
    for (int i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&values.data[i]), args[i], sizeof(RValue));
    BuiltinTable_CallByIndex(index, result, self, other, n, values.data);
    return result;
}

RValue& Extension_CallFunction(CInstance* self, CInstance* other, RValue& result, int argc, int id, RValue** args)
{
    ArgCopies copies(argc, args);
    // The extension table counts from 0, so the base is taken off: with the base at 500000, id
    // 500002 is entry 2.
    g_ExtensionFunctions.call(self, other, id - kExtensionFunctionBase, copies.n, copies.values.data, &result);
    return result;
}

bool RValue_IsFunction(const RValue* value)
{
    // Makes the same tests as Method_CallValue, so a value accepted here does not raise that
    // function's errors for a bad index or a non-method.
    if (JS_IsCallable(value)) return true;
    if (!IsNumberLike(RValue_GetKind(value))) return false;
    return IsCallableId(RValue_ToInt32(value));
}

// ---- Static structs ------------------------------------------------------------------------------------

KKObjectBase* Script_GetStaticStruct(int32_t id)
{
    if (id < kScriptFunctionBase) return nullptr;
    CScript* s = Script_GetByIndex(id - kScriptFunctionBase);
    return s ? StaticStructOf(s) : nullptr;   // code entries without a script: none here
}

// The cache holds plain CScript pointers and remembered misses, both of which go stale when
// scripts are added or removed.
void Method_ForgetScripts() { g_scriptOfFunction.clear(); }

KKObjectBase* VM_NewLocalsStruct(int slotCount)
{
    // With slots the locals lie in a flat array indexed by slot number; with a count of 0 the
    // struct holds members by id instead.
    KKObjectBase* o = KKObjectBase_Alloc(slotCount, RVK_UNSET, OBJECT_KIND_STRUCT, slotCount > 0);
    o->m_className = "Locals";
    return o;
}

// The struct gets no prototype here; Struct_InitPlainObject is what gives it one.
void RValue_NewStruct(RValue* result)
{
    KKObjectBase* o = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    o->SetDefaultHooks();
    result->kind = RVK_OBJECT;
    result->flags = 0;
    result->obj = o;
}

int Method_GetFunctionIndex(KKObjectBase* method)
{
    if (!method || !method->IsMethod()) return -1;
    const auto* m = static_cast<const CScriptRef*>(method);
    if (m->m_script || m->m_compiledFunction) {
        // Searched from the last script down, so when several match, the highest index is
        // returned.
        for (int i = Script_Count() - 1; i >= 0; --i) {
            const CScript* s = Script_GetByIndex(i);
            if (!s) continue;
            const bool match = s->m_pCode ? s == m->m_script
                                          : (s->m_pCompiled && m->m_compiledFunction &&
                                             s->m_pCompiled->function == reinterpret_cast<void*>(m->m_compiledFunction));
            if (match) return kScriptFunctionBase + i;
        }
    }
    if (m->m_nativeEntry) {
        // Built-ins that share one routine also give the highest of their indices.
        for (int i = BuiltinTable_Count() - 1; i >= 0; --i)
            if (reinterpret_cast<TBuiltinEntry>(BuiltinTable_Record(i)->routine) == m->m_nativeEntry) return i;
    }
    return -1;
}
