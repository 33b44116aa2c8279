/*
 * Carries variable access and calls from the compiled entries to the runtime by id instead of by
 * name. An AppVar or AppFn is a position in the link's record tables, and the id stored there is
 * looked up at each use, so the link must be initialised and bound first. Getters return a Local
 * that owns its reference, while the plain setters pass the runtime a private copy. Calls are
 * routed by the range their id falls in.
 */
#include "Scripts/Scripts_Code.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Run/Run_VariableTarget.h"

#include <string>
#include <string_view>

// The link's name records (Scripts_App.cpp), in table order.
extern ScriptLinkName g_AppVariableRecords[];
extern ScriptLinkName g_AppFunctionRecords[];

namespace {

// AppVar and AppFn follow the .def position for position.
constexpr const char* kVarNames[] = {
#define KK_APP_VARIABLE(name) name,
#include "Scripts/Scripts_App.def"
#define KK_APP_BUILTIN(name) name,
#include "Scripts/Scripts_App.def"
};
constexpr const char* kFnNames[] = {
#define KK_APP_FUNCTION(name) name,
#include "Scripts/Scripts_App.def"
};
// The names the enums stand for, as the compiled code's author wrote them.
constexpr const char* kVarEnumNames[] = {
#define KK_APP_VAR_NAME(name) #name,
    KK_APP_VARS(KK_APP_VAR_NAME)
#undef KK_APP_VAR_NAME
};
constexpr const char* kFnEnumNames[] = {
#define KK_APP_FN_NAME(id, name) name,
    KK_APP_FNS(KK_APP_FN_NAME)
#undef KK_APP_FN_NAME
};

constexpr bool SameNames(const char* const* a, const char* const* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::string_view(a[i]) != std::string_view(b[i])) return false;
    return true;
}
// Without this check, a name inserted in just one of the two lists would shift the positions after
// it, and reads would silently hit a neighbouring variable.
static_assert(SameNames(kVarEnumNames, kVarNames, kAppVarEnd), "AppVar follows the variable table of Scripts_App.def");
static_assert(SameNames(kFnEnumNames, kFnNames, kAppFnEnd), "AppFn follows the function table of Scripts_App.def");

// A reinterpret_cast does not adjust the address, so this holds only while KKObjectBase sits at
// the very start of CInstance.
KKObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KKObjectBase*>(i); }   // CInstance derives from KKObjectBase

constexpr double kCodeEpsilon = 0.00001;   // compiled code compares numbers with this, not the game's epsilon

bool IsNumeric(uint32_t k)
{
    return k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF;
}

} // namespace

int32_t App_VarId(AppVar v) { return g_AppVariableRecords[v].id; }
int32_t App_FnId(AppFn f) { return g_AppFunctionRecords[f].id; }
KKObjectBase* App_AsObject(CInstance* instance) { return AsObject(instance); }

// ---- Variables ------------------------------------------------------------------------------------

Local Self_Get(CInstance* self, AppVar v, int index)
{
    Local r;
    const int32_t id = App_VarId(v);
    if (index == ARRAY_INDEX_NONE || id < kVariableSlotBase) {   // built-in arrays index through their getters
        Variable_GetBySlot(AsObject(self), id, index, &r, false, false);
        return r;
    }
    Variable_GetBySlot(AsObject(self), id, ARRAY_INDEX_NONE, &r, false, false);
    return Index(r, index);
}

void Self_Set(CInstance* self, AppVar v, const RValue& value, int index)
{
    // The runtime takes a non-const pointer, so it gets a copy, whose reference also keeps the
    // value alive if it came from the variable being overwritten.
    Local copy(value);
    Variable_SetBySlot(AsObject(self), App_VarId(v), index, &copy);
}

Local Global_Get(AppVar v, int index)
{
    Local r;
    Variable_Global_Get(App_VarId(v), ARRAY_INDEX_NONE, &r, false, false);
    return index == ARRAY_INDEX_NONE ? r : Index(r, index);
}

void Global_Set(AppVar v, const RValue& value, int index)
{
    Local copy(value);
    Variable_Global_Set(App_VarId(v), index, &copy);
}

void Global_SetNested(AppVar v, int i, int j, const RValue& value)
{
    RValue element;   // for a write: a pointer to element i, made an array when it was none
    // The read yields a pointer to the element inside the global, so the write below changes the
    // stored array rather than a temporary. If the read fails or gives no pointer, the value is
    // dropped without an error.
    if (!Variable_Global_Get(App_VarId(v), i, &element, true, true)) return;
    if (RValue_GetKind(&element) != RVK_PTR || !element.ptr) return;
    RValue_SetIndexed(static_cast<RValue*>(element.ptr), &value, g_pGlobal, j);
}

Local Builtin_Get(CInstance* self, AppVar v, int index)
{
    Local r;
    Variable_BuiltIn_Get(self, App_VarId(v), index, &r);
    return r;
}

void Builtin_Set(CInstance* self, AppVar v, const RValue& value, int index)
{
    Local copy(value);
    Variable_BuiltIn_Set(self, App_VarId(v), index, &copy);
}

Local Target_Get(const RValue& target, AppVar v, int index)
{
    Local r;
    Variable_GetBySlotOfTarget(const_cast<RValue*>(&target), App_VarId(v), index, &r);
    return r;
}

// An object value is written directly and a number goes through Variable_SetOfTarget, except -1,
// which means self and is resolved here because that call receives no instance. A text, an
// undefined value or a null object matches no branch, so the write is dropped.
void Target_Set(CInstance* self, CInstance*, const RValue& target, AppVar v, const RValue& value, int index)
{
    Local copy(value);
    const uint32_t k = RValue_GetKind(&target);
    if (k == RVK_OBJECT && target.obj) Variable_SetBySlot(target.obj, App_VarId(v), index, &copy);
    else if (IsNumeric(k)) {
        const int32_t t = RValue_ToInt32(&target);
        if (t == -1) Variable_SetBySlot(AsObject(self), App_VarId(v), index, &copy);
        else Variable_SetOfTarget(t, App_VarId(v), index, &copy);
    }
}

// Returns a copy with its own reference, so it outlives the array: Self_Get indexes a temporary
// that is released on return.
Local Index(const RValue& array, int index)
{
    const RValue* element = const_cast<RValue&>(array)[index];   // raises for a non-array or out of range
    return element ? Local(*element) : Local();
}

// ---- Calls --------------------------------------------------------------------------------------------

Local CallId(CInstance* self, CInstance* other, int32_t id, int argc, RValue** args)
{
    Local r;
    if (id < 0) return r;
    // The highest range is tested first: 500002 is also above the script base and would otherwise
    // be taken for a script.
    if (id >= kExtensionFunctionBase) Extension_CallFunction(self, other, r, argc, id, args);
    else if (id >= kScriptFunctionBase) {
        Local fn{double(id)};
        Method_CallValue(AsObject(self), AsObject(other), r, argc, fn, args);
    } else {
        BuiltinTable_Call(self, other, r, argc, id, args);
    }
    return r;
}

Local CallEntry(AppEntry entry, CInstance* self, CInstance* other, int argc, RValue** args)
{
    Local r;
    if (!g_pScriptLink || entry < 0 || entry >= g_pScriptLink->compiledScriptCount) return r;
    // Events have a two-parameter shape, so the entry must be a script, global initialisation or
    // method; the table holds no kind to check.
    auto fn = reinterpret_cast<PFUNC_SCRIPT>(g_pScriptLink->compiledScripts[entry].function);
    fn(self, other, r, argc, args);
    return r;
}

Local CallValueArgs(CInstance* self, CInstance* other, const RValue& function, int argc, RValue** args)
{
    Local r;
    Method_CallValue(AsObject(self), AsObject(other), r, argc, function, args);
    return r;
}

Local MethodOf(PFUNC_SCRIPT function, CInstance* self)
{
    Local r;
    Method_Create(&r, function, AsObject(self));
    return r;
}

Local Arg(int argc, RValue** args, int n)
{
    // A caller may pass fewer arguments than the script reads, so the count is checked before the
    // pointers are touched; n must be 0 or more.
    if (n < argc && args && args[n]) return Local(*args[n]);
    return Undefined();
}

// ---- Values --------------------------------------------------------------------------------------------

Local Undefined()
{
    Local r;
    r.kind = RVK_UNDEFINED;
    return r;
}

Local NewText(std::string_view text)
{
    Local r;
    RValue_SetString(&r, std::string(text).c_str());
    return r;
}

Local SelfRef(CInstance* self, CInstance* other) { return Call(self, other, f_This); }

bool Eq(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, kCodeEpsilon, false) == 0; }
bool Lt(const RValue& a, const RValue& b)
{
    // -2 is the comparison's answer for values that cannot be ordered. It is below zero, so
    // without the extra test such a pair would count as less.
    const int c = RValue_Compare(&a, &b, kCodeEpsilon, true);
    return c < 0 && c != -2;
}
bool Gt(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, kCodeEpsilon, true) > 0; }
bool Truth(const RValue& v) { return RValue_ToBool(&v); }
double Real(const RValue& v) { return RValue_ToReal(&v); }
int32_t Int(const RValue& v) { return RValue_ToInt32(&v); }

// ---- Entry prologue -----------------------------------------------------------------------------------

AppCall g_AppLastCall;

// Runs in the EntryScope constructor after the frame is pushed, so the top frame is the entry's
// own. The record is not restored on exit: after a nested call it describes the inner entry. args
// points to the caller's array, so use it just while the entry runs.
void App_RecordCall(const char* name, CInstance* self, CInstance* other, int argc, RValue** args)
{
    g_AppLastCall.name = name;
    g_AppLastCall.self = self;
    g_AppLastCall.other = other;
    g_AppLastCall.argc = argc;
    g_AppLastCall.args = args;
    g_AppLastCall.innermostFrame = StackTrace_Top() ? StackTrace_Top()->name : nullptr;
    ++g_AppLastCall.calls;
}
