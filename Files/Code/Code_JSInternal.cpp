// The compiler's internal built-ins: object and array literals, `new`, typeof / instanceof /
// delete, try blocks and the test-harness printers. Scripts never name them; compiled code calls
// them by index. Each checks its argument count before reading an argument.
#include "Files/Code/Code_JS.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"

#include <vector>

namespace {

// Each built-in takes its arguments from args and leaves its answer in result, with self and other
// as the calling scope. Script construction runs in two halves: JS_BeginNew makes the struct,
// finds the constructor and links the prototype, then JS_CallNew binds the constructor to that
// struct and calls it. F_New instead hands the whole job to a method's own construct hook. The
// literal, operator and scope entries are short adapters over the object layer. The shared state
// is g_constructors, a cache that ConstructorOf refreshes when a script or the variable numbering
// has changed. InitFunctions_Internal ties the names to the entries.
KKObjectBase* Obj(CInstance* i) { return reinterpret_cast<KKObjectBase*>(i); }   // CInstance derives from KKObjectBase

// False (after raising) when fewer than `needed` arguments came.
bool HasArgs(int argc, int needed, const char* name)
{
    // Surplus arguments pass; only a shortage is refused. Callers must return on false, since they
    // would otherwise read past args.
    if (argc >= needed) return true;
    RaiseRuntimeError("incorrect number of arguments to %s", name);
    return false;
}

// The old value of result is released before it is overwritten, so a string or array it held is
// not leaked. A null object is allowed and gives an object-kind value with a null pointer, which
// is why readers test obj as well as the kind.
void SetObjectResult(RValue& result, KKObjectBase* o)
{
    RValue_FreeIfRef(&result);
    result.kind = RVK_OBJECT;
    result.flags = 0;
    result.obj = o;
}

// Keeps one entry on the collector's owner stack for the life of a block. The destructor also pops
// it when a script exception unwinds through the block. Copying is disabled because a copy would
// pop a second time.
struct OwnerScope {
    explicit OwnerScope(KKObjectBase* o) { GC_PushOwner(o); }
    ~OwnerScope() { GC_PopOwner(1); }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;
};

CScript* ScriptOfMethod(const CScriptRef* m)
{
    // The script stored in the method wins; otherwise it is searched for by the address of the
    // compiled function. Null when the method has neither, and JS_BeginNew then sets no class
    // name.
    if (m->m_script) return m->m_script;
    return m->m_compiledFunction ? Script_FindByFunction(reinterpret_cast<void*>(m->m_compiledFunction)) : nullptr;
}

// ---- new ---------------------------------------------------------------------------------------------

// A constructor script named by its id: its name without the script prefix, and the variable id
// of that name, where its method is kept as a global. Worked out once per script (and numbering
// of the names), not on every `new`.
struct Constructor {
    // The script this entry was built for, compared with the script now at the index to detect a
    // stale entry.
    const CScript* script = nullptr;
    const char* name = nullptr;
    // Holds the looked-up slot along with the numbering it belongs to, which ConstructorOf checks
    // against g_VariableIdNumbering.
    VariableSlotCache slot;
};
std::vector<Constructor> g_constructors;   // by script index
// Null when the index names no script.
Constructor* ConstructorOf(int32_t scriptIndex)
{
    const CScript* script = Script_GetByIndex(scriptIndex);
    if (!script) return nullptr;
    // The table grows on demand, which may move it. The pointer returned below is therefore good
    // only until a later call grows the table or JS_ForgetConstructors empties it.
    if (size_t(scriptIndex) >= g_constructors.size()) g_constructors.resize(size_t(scriptIndex) + 1);
    Constructor& c = g_constructors[size_t(scriptIndex)];
    // A stale entry is replaced whole, so that a slot found under an old numbering or for another
    // script is never paired with the new name.
    if (c.script != script || c.slot.numbering != g_VariableIdNumbering) c = Constructor{script, Script_GetName(scriptIndex), {}};
    return &c;
}

} // namespace

// Swapping with an empty vector gives back the storage too, which clear() need not do. Entries are
// built again by ConstructorOf at the next use.
void JS_ForgetConstructors() { std::vector<Constructor>().swap(g_constructors); }

CScriptRef* JS_BeginNew(RValue& result, RValue* args)
{
    KKObjectBase* o = JS_NewPlainObject();
    // Done before the constructor is looked up, so result already holds the new struct on every
    // failing path below.
    SetObjectResult(result, o);

    RValue ctor;   // the constructor value (a copy of the argument or a global function variable)
    const uint32_t k = RValue_GetKind(&args[0]);
    if (k == RVK_OBJECT) {
        RValue_Copy(&ctor, &args[0]);
    } else if (k == RVK_UNSET) {
        Exception_ThrowReferenceError("Trying to find a constructor which does not exist");
        RValue_Copy(&ctor, &args[0]);
    } else {
        const int32_t id = KKGI32(args, 0);
        // Ids from kScriptFunctionBase upwards name scripts: base + 5 is script index 5. For a
        // lower id, or an index without a script, c stays null and the argument itself goes on to
        // the callable test.
        Constructor* c = id >= kScriptFunctionBase ? ConstructorOf(id - kScriptFunctionBase) : nullptr;
        if (c) {
            RValue* global = nullptr;
            if (g_pGlobal) {
                const int32_t slot = Variable_CachedSlot(&c->slot, c->name);
                global = slot >= 0 ? g_pGlobal->FindVar(slot) : nullptr;
                // A global that exists but is unset counts as missing, so a method is made for it
                // below.
                if (global && RValue_GetKind(global) == RVK_UNSET) global = nullptr;
            }
            if (global) {
                RValue_Copy(&ctor, global);
            } else {
                Method_CreateFromId(&ctor, id);
                // Storing the method lets the next `new` of this script find the same method
                // object, and with it the same static struct as prototype. Without a global object
                // the method is made afresh each time.
                if (g_pGlobal) g_pGlobal->AddValue(c->name, &ctor, 0);
            }
        } else {
            RValue_Copy(&ctor, &args[0]);
        }
    }
    if (!JS_IsCallable(&ctor)) {
        // The rejected value may be a string or array, whose copy holds a reference that must be
        // given back.
        RValue_FreeIfRef(&ctor);
        RaiseRuntimeError("Trying to construct something that isn't a function");
        return nullptr;
    }
    auto* m = static_cast<CScriptRef*>(ctor.obj);   // an object: the copy holds no count
    // Structs from one constructor share the method's static struct as prototype. The write
    // barrier after it tells the collector of the new link and is skipped when there is none.
    o->m_prototype = m->m_staticStruct;
    if (o->m_prototype) GC_WriteBarrier(o, o->m_prototype);
    if (CScript* s = ScriptOfMethod(m)) {
        o->m_className = s->m_pName;
        // The prototype takes the constructor's name as well, so both report the same class.
        if (o->m_prototype) o->m_prototype->m_className = s->m_pName;
    }
    // Tested after the prototype and class name are set, so a refused target still leaves a linked
    // struct in result, with no constructor run.
    if (!(m->m_flags & KKOF_CONSTRUCTOR)) {
        RaiseRuntimeError("target function for 'new' must be a constructor");
        return nullptr;
    }
    return m;
}

// The rest of `new`: constructor `m`, bound to the struct `o`, called with the n arguments args[0..n).
void JS_CallNew(KKObjectBase* o, CInstance* self, CScriptRef* m, int n, RValue* args)
{
    // The method object is shared by successive calls, so the binding left by the previous one is
    // released first. The new binding is not cleared here after the call.
    RValue_FreeIfRef(&m->m_boundSelf);
    m->m_boundSelf.kind = RVK_OBJECT;
    m->m_boundSelf.flags = 0;
    m->m_boundSelf.obj = o;
    GC_WriteBarrier(m, o);
    OwnerScope owner(o);
    RValue ctor;
    ctor.kind = RVK_OBJECT;
    ctor.flags = 0;
    ctor.obj = m;
    // The argument pointers: on the stack for the usual few, so a `new` allocates only its struct.
    RValue* few[8];
    // Up to 8 arguments use the stack array and leave this vector empty; with 9 it holds 9
    // pointers and is used instead.
    std::vector<RValue*> many(size_t(n > 8 ? n : 0));
    RValue** pointers = n > 8 ? many.data() : few;
    // These point at the caller's values and are not copies, so args must stay in place until the
    // call returns.
    for (int i = 0; i < n; ++i) pointers[i] = &args[i];
    RValue scratch;
    scratch.kind = RVK_UNDEFINED;
    // The new struct is the constructor's self and the creating scope its other. The return value
    // goes to scratch and is dropped, so `new` yields the struct whatever the constructor returns.
    Method_CallValue(o, Obj(self), scratch, n, ctor, pointers);
    RValue_FreeIfRef(&scratch);
}

namespace {

void F_NewPFLObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@NewPFLObject@@")) return;
    // args[0] is the constructor and the rest are passed on: with argc 3 the constructor gets 2
    // arguments, starting at args[1]. When JS_BeginNew gives null, nothing is called.
    if (CScriptRef* m = JS_BeginNew(result, args)) JS_CallNew(result.obj, self, m, argc - 1, args + 1);
}

void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@new@@")) return;
    const RValue* f = &args[0];
    const uint32_t k = RValue_GetKind(f);
    // An object value with a null pointer fails this test and ends in the "isn't a function" error
    // below.
    if (k == RVK_OBJECT && f->obj && f->obj->IsMethod()) {
        auto* m = static_cast<CScriptRef*>(f->obj);
        if (!m->m_construct) {
            RaiseRuntimeError("Trying to construct something that does not have a constructor");
            return;
        }
        OwnerScope owner(m);
        // The hook writes result itself; no struct is made here beforehand. The method stays
        // pushed as owner while the hook runs.
        m->m_construct(&result, m, Obj(other), argc - 1, args + 1);
    } else if (k == RVK_OBJECT) {
        RaiseRuntimeError("Trying to construct something that isn't a function");
    } else if (k == RVK_UNSET) {
        Exception_ThrowReferenceError("Trying to find a constructor which does not exist");
    } else {
        RaiseRuntimeError("Trying to construct something which isn't an object");
    }
}

// ---- literals ----------------------------------------------------------------------------------------

void F_NewPFLArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    OwnerScope owner(Obj(self));
    ArrayOwnerScope noOwner(nullptr);
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::CreateWithLength(argc);
    // Elements are written only if the array really got the requested length, so ElementAt is not
    // used beyond it.
    if (argc > 0 && a->m_length == argc)
        for (int i = 0; i < argc; ++i) {
            RValue* e = a->ElementAt(i);
            RValue_FreeIfRef(e);
            RValue_Copy(e, &args[i]);
        }
    // Released only after the arguments have been copied, so an argument sharing storage with the
    // old result can still be read in the loop.
    RValue_FreeIfRef(&result);
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = a;
}

void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    KKObjectBase* o = JS_NewPlainObject();
    SetObjectResult(result, o);
    // A trailing name without its value is an error, not a read past the arguments.
    if (argc % 2 != 0) RaiseRuntimeError("incorrect number of arguments to @@NewObject@@");
    // Arguments come as name, value pairs. With argc 5 the pairs at 0 and 2 are taken, and the
    // loop stops at i = 4 because 5 is not below 5.
    for (int i = 0; i + 1 < argc; i += 2) {
        const char* name = KKGS(args, i);
        // A pair without a usable name is skipped and the later ones are still added.
        if (!name) continue;
        o->AddValue(name, &args[i + 1], KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE);
    }
}

void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 2, "@@NewProperty@@")) return;
    // The order is swapped on purpose of the callee: the setter arrives in args[0] and the getter
    // in args[1], while JS_NewAccessorPair wants the getter first.
    SetObjectResult(result, JS_NewAccessorPair(&args[1], &args[0]));
}

void F_CopyStatic(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@CopyStatic@@")) return;
    int32_t id = KKGI32(args, 0);
    // Both forms of id are accepted: base + 3 and plain 3 name the same script.
    if (id >= kScriptFunctionBase) id -= kScriptFunctionBase;
    CScript* s = Script_GetByIndex(id);   // an id naming no script changes nothing
    KKObjectBase* me = Obj(self);
    if (!s || !s->m_pStaticStruct || !me || !me->m_prototype) return;
    if (me->m_prototype == s->m_pStaticStruct) return;   // a struct never becomes its own prototype
    // The link is made on the prototype of self, not on self, so it affects every struct sharing
    // that prototype. Lookups that miss there go on to the named script's static struct.
    me->m_prototype->m_prototype = s->m_pStaticStruct;
    GC_WriteBarrier(me->m_prototype, s->m_pStaticStruct);
}

// ---- scopes and constants ----------------------------------------------------------------------------

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*) { SetObjectResult(result, Obj(self)); }
void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { SetObjectResult(result, Obj(other)); }
void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, g_pGlobal); }
// Gives the same object as F_Global; both yield a null object while g_pGlobal is null.
void F_GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, g_pGlobal); }
// An object-kind value with a null pointer, distinct from F_Null, whose result has the kind
// RVK_NULL.
void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, nullptr); }

void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    result.kind = RVK_NULL;
    result.flags = 0;
    result.i64 = 0;
}

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@GetInstance@@")) return;
    // A target that matches no instance gives a null object and raises nothing.
    SetObjectResult(result, Instance_FirstOfTarget(Obj(self), Obj(other), KKGI32(args, 0)));
}

// ---- operators ---------------------------------------------------------------------------------------

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@typeof@@")) return;
    JS_TypeOf(&result, &args[0]);
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 2, "@@instanceof@@")) return;
    // The right-hand side comes first: for `v instanceof F`, args[0] is F and args[1] is v.
    const RValue* function = &args[0];
    const RValue* value = &args[1];
    if (RValue_GetKind(value) == RVK_UNSET) {
        Exception_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_GetKind(function) == RVK_UNSET) {
        Exception_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    RValue_FreeIfRef(&result);
    // Set ahead of the remaining checks, so the failing paths below and a null function object
    // leave false as the answer.
    result = false;
    if (RValue_GetKind(function) != RVK_OBJECT) {
        RaiseRuntimeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!function->obj) return;
    if (!function->obj->IsMethod()) {
        RaiseRuntimeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* m = static_cast<CScriptRef*>(function->obj);
    if (!m->m_hasInstance) {
        RaiseRuntimeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 for a left-hand side that is not an object; other
    // codes keep the false set above.
    const int r = m->m_hasInstance(m, value);
    if (r == 2) RaiseRuntimeError("Left-hand side of instanceof is not an object");
    else if (r == 1) result = true;
}

void F_Delete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@delete@@")) return;
    // Works on the argument slot itself: its reference is released and the slot becomes undefined.
    // No result is written.
    RValue_FreeIfRef(&args[0]);
    args[0].kind = RVK_UNDEFINED;
    args[0].i64 = 0;
}

// ---- exceptions ----------------------------------------------------------------------------------------
// Compiled try blocks unwind natively (KKPFLException); the try records these hook belong to the
// bytecode interpreter, so here they have nothing to record.

void F_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue*) { HasArgs(argc, 2, "@@try_hook@@"); }
void F_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_FinishFinally(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "@@throw@@")) return;
    Exception_Throw(args[0]);
}

// ---- test harness ----------------------------------------------------------------------------------------

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "$PRINT")) return;
    const char* text = KKGS(args, 0);
    // The text is passed as data for "%s", so percent signs in it are printed as they are. Null
    // prints as empty text.
    Console_ErrorPrintf("%s", text ? text : "");
}

void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // One routine serves four registered names, so the error takes the name from the running
    // built-in and falls back to "$FAIL" when there is none.
    if (!HasArgs(argc, 1, CurrentBuiltin ? CurrentBuiltin->name : "$FAIL")) return;
    const char* text = KKGS(args, 0);
    RaiseRuntimeErrorText(text ? text : "");
}

} // namespace

void InitFunctions_Internal()
{
    BuiltinTable_Add("@@NewPFLObject@@", F_NewPFLObject, 0, true);
    BuiltinTable_Add("@@NewPFLArray@@", F_NewPFLArray, 0, true);
    BuiltinTable_Add("@@This@@", F_This, 0, true);
    BuiltinTable_Add("@@Global@@", F_Global, 0, true);
    BuiltinTable_Add("@@try_hook@@", F_TryHook, 2, true);
    BuiltinTable_Add("@@try_unhook@@", F_TryUnhook, 0, true);
    BuiltinTable_Add("@@throw@@", F_Throw, 1, true);
    BuiltinTable_Add("@@finish_catch@@", F_FinishCatch, 0, true);
    BuiltinTable_Add("@@finish_finally@@", F_FinishFinally, 0, true);
    BuiltinTable_Add("$PRINT", F_Print, 1, true);
    BuiltinTable_Add("$FAIL", F_Fail, 1, true);
    BuiltinTable_Add("$ERROR", F_Fail, 1, true);
    BuiltinTable_Add("ERROR", F_Fail, 1, true);
    BuiltinTable_Add("testFailed", F_Fail, 1, true);
    BuiltinTable_Add("@@typeof@@", F_TypeOf, 1, true);
    BuiltinTable_Add("@@new@@", F_New, 1, true);
    BuiltinTable_Add("@@delete@@", F_Delete, 1, true);
    BuiltinTable_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1, true);
    BuiltinTable_Add("@@instanceof@@", F_InstanceOf, 2, true);
    BuiltinTable_Add("@@Null@@", F_Null, 0, true);
    BuiltinTable_Add("@@NullObject@@", F_NullObject, 0, true);
    BuiltinTable_Add("@@Other@@", F_Other, 0, true);
    BuiltinTable_Add("@@GetInstance@@", F_GetInstance, 1, true);
    BuiltinTable_Add("@@GlobalScope@@", F_GlobalScope, 0, true);
    BuiltinTable_Add("@@NewObject@@", F_NewObject, -1, true);
    BuiltinTable_Add("@@NewProperty@@", F_NewProperty, 0, true);
    BuiltinTable_Add("@@CopyStatic@@", F_CopyStatic, 1, true);
}
