// Asset lookup and script execution built-ins, and the resource group's registrar.
//
// Function ids share one space: 0 .. built-in count - 1 are built-ins, 100000 + n is script n.
// script_execute and script_execute_ext call a built-in's entry point directly (the caller's
// result, self and other) or run a script with the current argument count set to the number of
// forwarded arguments for the duration of the run. Nothing past the given arguments is ever read:
// a built-in called with fewer arguments than it is registered for gets the missing ones as
// undefined values, since the built-ins of fixed count do not check their count.
#include "Files/Resource/Resource_Functions.h"
#include "Files/Shader/EffectsManager.h"
#include "Files/Tags/Tags_Builtins.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Files/Tags/Asset_Lookup.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kNoScript = "Trying to execute non-existing script.";

// The built-in of function id f, or null when f names none.
const BuiltinFunction* BuiltinOf(int32_t f)
{
    return f >= 0 && f < kScriptFunctionBase ? BuiltinTable_Record(f) : nullptr;
}

// Calls a built-in's entry point with `argc` arguments; when it is registered for more, the
// block is padded with undefined values so that it never reads past what was given.
void CallBuiltin(const BuiltinFunction* b, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (b->argCount <= argc) {
        b->routine(result, self, other, argc, args);
        return;
    }
    std::vector<RValue> padded(size_t(b->argCount));
    for (RValue& v : padded) v.kind = RVK_UNDEFINED;
    for (int i = 0; i < argc; ++i) padded[size_t(i)] = args[i];
    b->routine(result, self, other, argc, padded.data());
    for (RValue& v : padded) RValue_FreeIfRef(&v);
}

// Runs script `index` with the current argument count set to argc; the result receives what the
// script returned.
void RunScript(int32_t index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int savedCount = g_ScriptArgumentCount;
    g_ScriptArgumentCount = argc;
    RValue temporary(0.0);
    struct Restore {
        int count;
        ~Restore() { g_ScriptArgumentCount = count; }
    } restore{savedCount};
    Script_Run(index, self, other, argc, &temporary, args);
    RValue_FreeIfRef(&result);
    RValue_Copy(&result, &temporary);
    RValue_FreeIfRef(&temporary);
}

// ---- Asset lookup --------------------------------------------------------------------------------

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t kind = -1;
    Result_SetReal(result, Asset_FindByName(KKGS(args, 0), &kind));
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t kind = -1;
    Result_SetReal(result, Asset_FindByName(KKGS(args, 0), &kind) >= 0 ? kind : -1);
}

// ---- Scripts -------------------------------------------------------------------------------------

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, Script_IsValid(KKGI32(args, 0)) ? 1 : 0);
}

// A method gives the name of the script behind it (found through its compiled function when it
// has no script); an integer names a script (from 100000) or a built-in.
void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const RValue* v = &args[0];
    if (RValue_GetKind(v) == RVK_OBJECT && v->obj && v->obj->IsMethod()) {
        const auto* m = static_cast<const CScriptRef*>(v->obj);
        const CScript* s = m->m_script;
        if (!s && m->m_compiledFunction) s = Script_FindByFunction(reinterpret_cast<void*>(m->m_compiledFunction));
        if (s && s->m_pName) {
            const char* name = s->m_pName;
            if (std::strncmp(name, "pfl_Script_", 11) == 0) name += 11;
            RValue_SetString(&result, name);
        }
        return;
    }
    const int32_t n = KKGI32(args, 0);
    if (n < 0) RValue_SetString(&result, "<undefined>");
    else if (n >= kScriptFunctionBase) RValue_SetString(&result, Script_GetName(n - kScriptFunctionBase));
    else if (const BuiltinFunction* b = BuiltinOf(n)) RValue_SetString(&result, b->name);
    else RValue_SetString(&result, "<unknown>");
}

// script_execute(f, a1 ... an). A call without f names no function and raises the
// non-existing-script error without reading anything.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        RaiseRuntimeError("%s", kNoScript);
        return;
    }
    int32_t f;
    if (!Limits_ReadIndex(args, 0, &f)) return RaiseRuntimeError("%s", kNoScript);   // NaN names no function
    if (const BuiltinFunction* b = BuiltinOf(f)) {
        CallBuiltin(b, result, self, other, argc - 1, args + 1);
        return;
    }
    if (f >= kScriptFunctionBase && Script_IsValid(f)) {
        RunScript(f - kScriptFunctionBase, result, self, other, argc - 1, args + 1);
        return;
    }
    RaiseRuntimeError("%s", kNoScript);
}

// script_execute_ext(f, array, offset, count): the elements from offset, at most count of them.
void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue* source = nullptr;
    int available = 0;
    if (argc >= 2 && RValue_GetKind(&args[1]) == RVK_ARRAY) {
        RefDynamicArrayOfRValue* a = args[1].arr;
        source = a ? a->m_items : nullptr;
        available = a && a->m_items ? a->m_length : 0;
    }
    if (argc >= 3) {
        const int32_t offset = KKGI32(args, 2);
        if (offset < 0 || offset > available) {
            RaiseRuntimeError("array base offset %d is out of range 0..%d", offset, available);
            return;
        }
        if (source) source += offset;
        available -= offset;
    }
    int count = available;
    if (argc >= 4) count = std::min(KKGI32(args, 3), available);
    if (argc < 2 || RValue_GetKind(&args[1]) != RVK_ARRAY) {
        RaiseRuntimeError("script_execute_ext : argument 2 is not an array");
        return;
    }
    int32_t f;
    if (!Limits_ReadIndex(args, 0, &f)) return RaiseRuntimeError("%s", kNoScript);
    count = std::max(count, 0);
    std::vector<RValue> block(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) RValue_Copy(&block[size_t(i)], &source[i]);
    if (const BuiltinFunction* b = BuiltinOf(f)) {
        CallBuiltin(b, result, self, other, count, block.data());
    } else if (f >= kScriptFunctionBase && Script_IsValid(f)) {
        RunScript(f - kScriptFunctionBase, result, self, other, count, block.data());
    } else {
        RaiseRuntimeError("%s", kNoScript);
    }
    // A bytecode script run releases its arguments itself; what is left is released here.
    for (RValue& v : block) RValue_FreeIfRef(&v);
}

const BuiltinRow kScriptFamily[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
};

const BuiltinRow kAssetFamily[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

void Register(const BuiltinRow* family, int count)
{
    for (int i = 0; i < count; ++i) BuiltinTable_Add(family[i].name, family[i].routine, family[i].argCount, false);
}

void Register(const BuiltinRow* (*family)(int*))
{
    int count = 0;
    const BuiltinRow* records = family(&count);
    Register(records, count);
}

} // namespace

void InitFunctions_Resource()
{
    Register(Resource_SpriteFamily);
    Register(Resource_TextureFamily);
    Register(Resource_FontFamily);
    BuiltinRows_Add(kScriptFamily);
    Register(Resource_PathFamily);
    Register(Resource_TimeLineFamily);
    Register(Resource_ObjectFamily);
    Register(Resource_RoomFamily);
    BuiltinRows_Add(kAssetFamily);
    Register(Resource_SequenceFamily);
    Effects_RegisterBuiltins();
    Tags_RegisterBuiltins();   // asset_clear_tags last
}
