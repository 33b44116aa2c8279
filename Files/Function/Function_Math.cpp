// The "Math.." group: its sections register in this order, so their table indices are fixed.
// This file also holds the module's shared helpers and its type-test, type-name, method and
// weak-reference built-ins.
#include "Files/Function/Function_Math.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_Random.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

// Fills the built-in table and supplies the script functions that test and name value kinds, build
// and call method values, and watch objects through weak references. Built-ins read their
// arguments from args and write the answer into result; several leave result untouched when an
// argument is not one they handle. A function argument can be a method object or a numeric id, and
// the built-ins that take either share the same lookup helpers. An id is tried as a built-in table
// index first and as a code or script index after that, so the order of registration decides which
// function a low id names.
void InitFunctions_Math()
{
    MathGroup_RegisterTypesArraysRandom();
    MathGroup_RegisterNumbersStringsGeometry();
    MathGroup_RegisterWeakRefs();
}

// ---- Shared helpers -------------------------------------------------------------------------------

void Math_SetUndefined(RValue& result)
{
    RValue_FreeIfRef(&result);
    result.i64 = 0;
    result.flags = 0;
    result.kind = RVK_UNDEFINED;
}

void Math_SetObject(RValue& result, KKObjectBase* object)
{
    RValue_FreeIfRef(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = RVK_OBJECT;
}

// The result is reset to undefined before the call, so a callback that returns nothing does not
// leave an earlier value in out.
void Math_CallCallback(CInstance* self, CInstance* other, const RValue& function, int argc, RValue** argv, RValue& out)
{
    RValue_FreeIfRef(&out);
    out.kind = RVK_UNDEFINED;
    out.i64 = 0;
    Method_CallValue(self, other, out, argc, function, argv);
}

namespace {

// A direct script pointer wins; otherwise the script is searched for by its compiled function. A
// reference with neither gives null, which callers must handle.
CScript* ScriptOfReference(const CScriptRef* ref)
{
    if (ref->m_script) return ref->m_script;
    if (ref->m_compiledFunction) return Script_FindByFunction(reinterpret_cast<void*>(ref->m_compiledFunction));
    return nullptr;
}

int ScriptIndexOf(const CScript* script)
{
    // Linear search from the last script down, so the highest index wins if a script is listed
    // twice.
    for (int i = Script_Count() - 1; i >= 0; --i)
        if (Script_GetByIndex(i) == script) return i;
    return -1;
}

// The script a function id names: a code index below 100000, a script index from 100000 (id & 0xFFFFFF).
CScript* ScriptOfId(int32_t id)
{
    // The mask drops the top byte, so callers test bit 0x1000000 before they come here. Id 42 is
    // looked up as code index 42, and id 100005 as script index 5.
    const int32_t low = id & 0xFFFFFF;
    if (low < kScriptFunctionBase) return Script_FindByCodeIndex(low);
    return Script_GetByIndex(low - kScriptFunctionBase);
}

void SetText(RValue& result, const char* text)
{
    RValue_FreeIfRef(&result);
    RValue_InitString(&result, text);
}

// ---- Type tests ---------------------------------------------------------------------------------------

// Kind-word tests: the whole 32-bit word, its top byte included.
template <uint32_t Kind>
MATH_BUILTIN(F_IsKind) { Result_SetReal(result, args[0].kind == Kind ? 1 : 0); }

MATH_BUILTIN(F_IsNumeric)
{
    const uint32_t k = RValue_GetKind(&args[0]);
    // Booleans and RVK_REF values count as numeric here, though is_real accepts neither.
    const bool numeric = k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF;
    Result_SetReal(result, numeric ? 1 : 0);
}

MATH_BUILTIN(F_IsMatrix)
{
    const RValue& v = args[0];
    bool matrix = RValue_GetKind(&v) == RVK_VEC44;
    // An array passes only with exactly 16 elements that are all reals or integers. A boolean
    // element fails it, unlike in is_numeric, and the loop ends at the first mismatch.
    if (v.kind == RVK_ARRAY && v.arr && v.arr->m_length == 16) {
        matrix = true;
        for (int i = 0; i < 16 && matrix; ++i) {
            const uint32_t k = v.arr->m_items[i].kind;
            matrix = k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64;
        }
    }
    Result_SetReal(result, matrix ? 1 : 0);
}

MATH_BUILTIN(F_IsStruct)
{
    const RValue& v = args[0];
    // Everything but an instance counts, so methods, weak references and accessors are structs to
    // this test too.
    Result_SetReal(result, v.kind == RVK_OBJECT && v.obj && v.obj->m_objectKind != OBJECT_KIND_INSTANCE ? 1 : 0);
}

MATH_BUILTIN(F_IsMethod) { Result_SetReal(result, args[0].kind == RVK_OBJECT && JS_IsCallable(&args[0]) ? 1 : 0); }

// Reads the argument with errors switched to recording, so a wrong kind raises nothing and reads
// as 0; the switch and the recorded flag are put back as they were.
double ReadRealQuietly(RValue* args)
{
    const bool recording = Error_Recording();
    const bool recorded = Error_RecordedFlag();
    Error_SetRecording(true);
    const double d = KKGR(args, 0);
    Error_SetRecording(recording);
    // The flag is cleared only if it was clear on entry; an error recorded earlier by a caller
    // survives this read.
    if (!recorded) Error_ClearRecordedFlag();
    return d;
}

// A value that cannot be read as a number arrives as 0, which is neither NaN nor infinite, so both
// tests answer false for it.
MATH_BUILTIN(F_IsNaN) { Result_SetReal(result, std::isnan(ReadRealQuietly(args)) ? 1 : 0); }
MATH_BUILTIN(F_IsInfinity) { Result_SetReal(result, std::isinf(ReadRealQuietly(args)) ? 1 : 0); }

// ---- Type names -------------------------------------------------------------------------------------

MATH_BUILTIN(F_TypeOf)
{
    if (RValue_GetKind(&args[0]) == RVK_UNSET) {
        RaiseRuntimeError("typeof : argument is unset");
        return;
    }
    SetText(result, RValue_KindName(&args[0]));
}

MATH_BUILTIN(F_InstanceOf)
{
    if (argc != 1) {
        RaiseRuntimeError("too many arguments to instanceof");
        return;
    }
    const RValue& v = args[0];
    // Values that are not objects leave result as the caller set it; no text is written for them.
    if (RValue_GetKind(&v) != RVK_OBJECT || !v.obj) return;
    switch (v.obj->m_objectKind) {
    case OBJECT_KIND_INSTANCE: SetText(result, "instance"); return;
    case OBJECT_KIND_ACCESSOR: SetText(result, "accessor"); return;
    case OBJECT_KIND_METHOD: SetText(result, "function"); return;
    case OBJECT_KIND_WEAKREF: SetText(result, "weakref"); return;
    case OBJECT_KIND_STRUCT: break;
    default: return;
    }
    const char* name = v.obj->m_className;
    // Only structs get this far. One without a class name is either the global object or unknown.
    if (!name) {
        SetText(result, v.obj == g_pGlobal ? "global" : "<unknown>");
        return;
    }
    // The script prefix goes first, so that an anonymous struct's marker behind it is still
    // recognised: "pfl_Script_Foo" gives "Foo", and "pfl_Script____struct___1" gives "struct".
    if (std::strncmp(name, "pfl_Script_", 11) == 0) name += 11;
    SetText(result, std::strncmp(name, "___struct___", 12) == 0 ? "struct" : name);
}

// The constructor name `is_instanceof` compares with; null when the value names no function.
const char* ConstructorName(RValue* args)
{
    const RValue& c = args[1];
    if (RValue_GetKind(&c) == RVK_OBJECT) {
        if (!c.obj || c.obj->m_objectKind != OBJECT_KIND_METHOD) return nullptr;
        const CScript* s = ScriptOfReference(static_cast<const CScriptRef*>(c.obj));
        return s ? s->m_pName : nullptr;
    }
    const int32_t id = KKGI32(args, 1);
    if (id == -1) return nullptr;
    // Tested before bit 0x1000000, so an id with that bit set still names a built-in when its low
    // 24 bits fall inside the table.
    if ((id & 0xFFFFFF) < BuiltinTable_Count()) return BuiltinTable_Record(id & 0xFFFFFF)->name;
    // Past the built-ins the bit ends the lookup; ScriptOfId would mask it off and resolve the
    // rest as an ordinary id.
    if (id & 0x1000000) return nullptr;
    const CScript* s = ScriptOfId(id);
    return s ? s->m_pName : nullptr;
}

// A missing name matches nothing, not even another missing name.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

MATH_BUILTIN(F_IsInstanceOf)
{
    // Set first, so that each early return below answers false.
    Result_SetBool(result, false);
    if (argc < 2) return;
    const char* name = ConstructorName(args);
    if (!name) return;
    const RValue& v = args[0];
    if (RValue_GetKind(&v) != RVK_OBJECT || !v.obj) return;
    KKObjectBase* o = v.obj;
    bool is = false;
    switch (o->m_objectKind) {
    case OBJECT_KIND_STRUCT:
        // The walk starts at the prototype, not at the struct itself, and ends at the first
        // matching class name or at the end of the chain.
        for (KKObjectBase* p = o->m_prototype; p && !is; p = p->m_prototype) is = SameName(p->m_className, name);
        break;
    // One name is compared, that of the instance's object index; there is no walk as for structs.
    case OBJECT_KIND_INSTANCE:
        is = SameName(Object_Name(static_cast<CInstance*>(o)->objectIndex), name);
        break;
    case OBJECT_KIND_ACCESSOR: is = SameName(name, "accessor"); break;
    case OBJECT_KIND_METHOD: is = SameName(name, "function"); break;
    case OBJECT_KIND_WEAKREF: is = SameName(name, "weakref"); break;
    default: break;
    }
    Result_SetBool(result, is);
}

// ---- Methods ------------------------------------------------------------------------------------------

void BindSelf(KKObjectBase* method, KKObjectBase* self)
{
    // The cast is unchecked and the old bound self is overwritten without a release, so pass only
    // a method object that was just created, as F_Method does.
    auto* m = static_cast<CScriptRef*>(method);
    m->m_boundSelf.kind = RVK_OBJECT;
    m->m_boundSelf.flags = 0;
    m->m_boundSelf.obj = self;
    // Reports the new reference from method to self to the garbage collector, which a plain field
    // store does not do.
    GC_WriteBarrier(m, self);
}

MATH_BUILTIN(F_Method)
{
    if (argc < 2) return;
    // The bound self.
    KKObjectBase* bound = nullptr;
    const RValue& target = args[0];
    const uint32_t tk = RValue_GetKind(&target);
    // An object is bound as it is, undefined leaves the method unbound, and any other value is
    // read as an id and resolved to the first instance it matches.
    if (tk == RVK_OBJECT) {
        bound = target.obj;
    } else if (tk != RVK_UNDEFINED) {
        const int32_t id = KKGI32(args, 0);
        bound = Instance_FirstOfTarget(self, other, id);
        // Id -16 is the one id for which finding no instance is accepted: the method is then made
        // without a bound self.
        if (!bound && id != -16) {
            RaiseRuntimeError("Unable to find instance for id %d", id);
            return;
        }
    }
    // The function.
    const RValue& fn = args[1];
    CScript* script = nullptr;
    if (RValue_GetKind(&fn) == RVK_OBJECT) {
        if (!fn.obj || fn.obj->m_objectKind != OBJECT_KIND_METHOD) return;
        // Only the script is taken from a method argument. A new method is built from it below, so
        // the one passed in keeps its own binding.
        script = ScriptOfReference(static_cast<const CScriptRef*>(fn.obj));
    } else {
        const int32_t id = KKGI32(args, 1);
        if (id == -1) return;
        if ((id & 0xFFFFFF) < BuiltinTable_Count()) {
            RValue made;
            Method_CreateFromId(&made, id & 0xFFFFFF);
            if (bound) BindSelf(made.obj, bound);
            Math_SetObject(result, made.obj);
            // Has to follow Math_SetObject, which clears the flags.
            result.flags = 1;
            return;
        }
        if (id & 0x1000000) return;
        script = ScriptOfId(id);
    }
    // Whatever form the function came in, it is turned back into a script index, so the new method
    // is always created from a script id: index 5 becomes 100005. A script that is not in the list
    // leaves result untouched.
    const int index = script ? ScriptIndexOf(script) : -1;
    if (index < 0) return;
    RValue made;
    Method_CreateFromId(&made, kScriptFunctionBase + index);
    if (RValue_GetKind(&made) != RVK_OBJECT) return;
    if (bound) BindSelf(made.obj, bound);
    Math_SetObject(result, made.obj);
}

MATH_BUILTIN(F_MethodGetIndex)
{
    if (!JS_IsCallable(&args[0])) return;
    Result_SetReal(result, Method_GetFunctionIndex(args[0].obj));
}

MATH_BUILTIN(F_MethodGetSelf)
{
    if (!JS_IsCallable(&args[0])) return;
    const RValue& b = static_cast<CScriptRef*>(args[0].obj)->m_boundSelf;
    if (RValue_GetKind(&b) != RVK_OBJECT || !b.obj) return;
    // A bound instance is returned as its numeric id, while any other bound object is returned as
    // the object itself.
    if (b.obj->m_objectKind == OBJECT_KIND_INSTANCE) Result_SetReal(result, Instance_GetId(b.obj));
    else Math_SetObject(result, b.obj);
}

// Calls the method with elements of an array as its arguments. The walk counts from the offset
// (negative: from the end) forwards, or backwards for a negative count; elements it names outside
// the array are left out, so nothing outside the array is read.
MATH_BUILTIN(F_MethodCall)
{
    if (argc < 2) return;
    if (args[1].kind != RVK_ARRAY) {
        RaiseRuntimeError("method_call : argument 1 must be an array");
        return;
    }
    RefDynamicArrayOfRValue* a = args[1].arr;
    const int64_t L = a ? a->m_length : 0;
    const int64_t offset = argc > 2 ? KKGI32(args, 2) : 0;
    const int64_t count = argc > 3 ? KKGI32(args, 3) : L;
    // With 5 elements, offset -2 starts at index 3. Offset -7 gives -2, which is not raised to 0:
    // the walk really starts there and its first two steps are dropped by the range test below.
    int64_t start = offset < 0 ? offset + L : offset;
    start = std::min(start, L);
    int64_t n = 0;
    int step = 1;
    if (count < 0) {
        // Limits a backward walk to index 0. From start 3, count -2 takes elements 3 and 2; count
        // -9 would run past the front, so n becomes 4 and the walk takes 3, 2, 1, 0.
        n = count + start < 0 ? start + 1 : -count;
        step = -1;
    } else {
        n = std::min(count, L - start);
    }
    std::vector<RValue*> argv;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t i = start + k * step;
        if (i >= 0 && i < L) argv.push_back(&a->m_items[i]);
    }
    // The elements are lent to the call as copies: a callee that resizes the array cannot leave
    // its arguments pointing into freed storage.
    std::vector<RValue> copies(argv.size());
    // Frees the copies on every way out, including an exception from the callee. It is declared
    // after the vector it refers to, so it is destroyed while that vector still exists.
    struct Release {
        std::vector<RValue>& v;
        ~Release() { for (RValue& x : v) RValue_FreeIfRef(&x); }
    } release{copies};
    // The vector has its full size before the loop, so the addresses stored in argv stay valid.
    for (size_t k = 0; k < argv.size(); ++k) {
        RValue_Copy(&copies[k], argv[k]);
        argv[k] = &copies[k];
    }
    // If the walk selected nothing, the method is still called, with no arguments.
    Method_CallValue(self, other, result, int(argv.size()), args[0], argv.data());
}

// Reads argument 0 as a string and discards the text; result is not written.
MATH_BUILTIN(F_KkAsm) { KKGS(args, 0); }

// ---- Weak references ----------------------------------------------------------------------------------

MATH_BUILTIN(F_WeakRefCreate)
{
    if (argc != 1) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_create");
        return;
    }
    if (RValue_GetKind(&args[0]) != RVK_OBJECT || !args[0].obj) {
        RaiseRuntimeError("invalid argument passed to weak_ref_create");
        return;
    }
    auto* ref = new CWeakRef();
    // The link is made on both sides, the reference holding its target and the target listing the
    // reference, before the reference is handed out.
    ref->SetTarget(args[0].obj);
    args[0].obj->AddWeakRef(ref);
    Math_SetObject(result, ref);
}

MATH_BUILTIN(F_WeakRefAlive)
{
    if (argc != 1) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    const RValue& v = args[0];
    // Anything but a weak reference leaves result untouched instead of answering false.
    if (RValue_GetKind(&v) != RVK_OBJECT || !v.obj || v.obj->m_objectKind != OBJECT_KIND_WEAKREF) return;
    Result_SetBool(result, static_cast<CWeakRef*>(v.obj)->LiveTarget() != nullptr);
}

MATH_BUILTIN(F_WeakRefAnyAlive)
{
    if (argc < 1 || argc > 3) {
        RaiseRuntimeError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_GetKind(&args[0]) != RVK_ARRAY) {
        RaiseRuntimeError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    // An empty array has no element storage and is still a valid array.
    RefDynamicArrayOfRValue* a = args[0].arr;
    if (!a) {
        RaiseRuntimeError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t L = a->m_length;
    const int64_t offset = argc > 1 ? KKGI32(args, 1) : 0;
    const int64_t count = argc > 2 ? KKGI32(args, 2) : L;
    // A negative offset does not count from the end, as it does in method_call. It moves the start
    // to 0 and shortens the count: offset -2 with count 5 checks elements 0 to 2.
    const int64_t start = std::max<int64_t>(offset, 0);
    const int64_t c = offset < 0 ? count + offset : count;
    // Reached with nothing to look at, for instance an empty array, the built-in returns without
    // setting a result; the same holds for a range shorter than one element.
    if (start >= L) return;
    // Cuts the range at the end of the array: with 5 elements, start 3 and count 4, n is 2.
    const int64_t n = start + c < L ? c : L - start;
    if (n < 1) return;
    Result_SetBool(result, false);
    for (int64_t i = start; i < start + n; ++i) {   // every element is visited, without stopping early
        const RValue& e = a->m_items[i];
        if (RValue_GetKind(&e) != RVK_OBJECT || !e.obj || e.obj->m_objectKind != OBJECT_KIND_WEAKREF) {
            // Only the kind changes here, and a live reference writes only the payload. One
            // element that is not a weak reference therefore makes the whole answer undefined,
            // wherever it stands among live ones.
            result.kind = RVK_UNDEFINED;
        } else if (static_cast<CWeakRef*>(e.obj)->LiveTarget()) {
            result.real = 1.0;
        }
    }
}

// ---- Registration tables ------------------------------------------------------------------------------

const BuiltinRow kTypeRecords[] = {
    {"is_bool", F_IsKind<RVK_BOOL>, 1},
    {"is_real", F_IsKind<RVK_NUMBER>, 1},
    {"is_numeric", F_IsNumeric, 1},
    {"is_string", F_IsKind<RVK_STRING>, 1},
    {"is_array", F_IsKind<RVK_ARRAY>, 1},
    {"is_undefined", F_IsKind<RVK_UNDEFINED>, 1},
    {"is_int32", F_IsKind<RVK_INT32>, 1},
    {"is_int64", F_IsKind<RVK_INT64>, 1},
    {"is_ptr", F_IsKind<RVK_PTR>, 1},
    {"is_vec3", F_IsKind<RVK_VEC3>, 1},
    {"is_vec4", F_IsKind<RVK_VEC4>, 1},
    {"is_matrix", F_IsMatrix, 1},
    {"is_struct", F_IsStruct, 1},
    {"kkAsm", F_KkAsm, 1},
    {"method", F_Method, 2},
    {"method_get_index", F_MethodGetIndex, 1},
    {"method_get_self", F_MethodGetSelf, 1},
    {"method_call", F_MethodCall, -1},
    {"is_method", F_IsMethod, 1},
    {"is_nan", F_IsNaN, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_TypeOf, 1},
    {"instanceof", F_InstanceOf, 1},
    {"is_instanceof", F_IsInstanceOf, 2},
};

// The -1 accepts any number of arguments, so F_WeakRefAnyAlive checks for one to three itself.
const BuiltinRow kWeakRefRecords[] = {
    {"weak_ref_create", F_WeakRefCreate, 1},
    {"weak_ref_alive", F_WeakRefAlive, 1},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1},
};

} // namespace

// F_Method and ConstructorName use low ids directly as table indices, so moving a row or swapping
// these calls changes which built-in an existing id names.
void MathGroup_RegisterTypesArraysRandom()
{
    BuiltinRows_Add(kTypeRecords);
    Array_RegisterBuiltins();
    Random_RegisterBuiltins();
}

// Kept apart from the type rows so that these entries can be added after the numeric, string and
// geometry sections.
void MathGroup_RegisterWeakRefs() { BuiltinRows_Add(kWeakRefRecords); }
