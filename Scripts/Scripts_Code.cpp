#include "Scripts/Scripts_Code.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Variable/Variable_Target.h"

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
constexpr bool Named(const char* const* table, int position, std::string_view name)
{
    return std::string_view(table[position]) == name;
}
static_assert(Named(kVarNames, v_tool, "tool") && Named(kVarNames, v_tile_position, "tile_position") &&
                  Named(kVarNames, v_tool_name, "tool_name") && Named(kVarNames, v_i, "i") &&
                  Named(kVarNames, v_x, "x") && Named(kVarNames, v_alarm, "alarm") &&
                  Named(kVarNames, v_view_visible, "view_visible") &&
                  Named(kVarNames, v_application_surface, "application_surface"),
              "AppVar follows the variable table");
static_assert(Named(kFnNames, f_NewPFLArray, "@@NewPFLArray@@") && Named(kFnNames, f_This, "@@This@@") &&
                  Named(kFnNames, f_draw_clear_alpha, "draw_clear_alpha") && Named(kFnNames, f_string, "string") &&
                  Named(kFnNames, f_point_in_rectangle, "point_in_rectangle") && Named(kFnNames, f_text, "text") &&
                  Named(kFnNames, f_keyboard_check_direct, "keyboard_check_direct") &&
                  Named(kFnNames, f_surface_save_part, "surface_save_part"),
              "AppFn follows the function table");

constexpr bool AllNamed()
{
    // Every position, not only the spot checks above: the enum names are the table's names.
    constexpr std::string_view vars[] = {
        "tool", "map_color", "block_all", "blocked", "exporting", "map_name", "map_sizes", "map_type",
        "save_num", "writing", "camx", "camy", "min_x", "min_y", "max_x", "max_y", "tile_deep_water",
        "tile_ground", "tile_sand", "tile_road", "tile_object", "tile_banner", "tile_compass",
        "tile_position", "spr_ground", "spr_sand", "spr_road", "spr_water", "spr_water_d", "changelog",
        "version", "ui_position", "uix", "uiy", "counter", "state", "tile_id", "objects", "objects_index",
        "objects_sprite", "objects_name", "naming", "size", "finished", "surf", "banner_index",
        "view_width", "view_height", "view_scale", "width", "height", "tool_name", "follow_obj",
        "tile_size", "save_name", "map_type_name", "text", "error", "current", "category", "tile_up",
        "tile_down", "tile_left", "tile_right", "file_name", "map_file", "cell", "column", "row", "px",
        "py", "i", "x", "y", "depth", "image_index", "image_speed", "image_alpha", "image_xscale",
        "image_yscale", "image_angle", "image_number", "sprite_index", "alarm", "id", "layer", "mouse_x",
        "mouse_y", "keyboard_string", "room_width", "room_height", "cursor_sprite", "view_camera",
        "view_enabled", "view_visible", "game_save_id", "application_surface"};
    static_assert(sizeof(vars) / sizeof(vars[0]) == kAppVarEnd);
    for (int i = 0; i < kAppVarEnd; ++i)
        if (vars[i] != kVarNames[i]) return false;
    return true;
}
static_assert(AllNamed(), "AppVar follows the variable table");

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

Local SelfRef(CInstance* self, CInstance* other) { return Call(self, other, f_This); }

bool Eq(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, kCodeEpsilon, false) == 0; }
bool Lt(const RValue& a, const RValue& b)
{
    const int c = RValue_Compare(&a, &b, kCodeEpsilon, true);
    return c < 0 && c != -2;
}
bool Gt(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, kCodeEpsilon, true) > 0; }
bool Truth(const RValue& v) { return RValue_ToBool(&v); }
double Real(const RValue& v) { return RValue_ToReal(&v); }
int32_t Int(const RValue& v) { return RValue_ToInt32(&v); }

// ---- Entry prologue -----------------------------------------------------------------------------------

AppCall g_AppLastCall;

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
