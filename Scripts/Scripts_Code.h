// The compiled code's support layer: what every compiled entry of Scripts/ uses to meet the runtime.
//
// Compiled code knows the runtime only through the script link (Scripts_App.cpp):
//   - variables by id: AppVar names a position of the link's variable table (the order of
//     Scripts_App.def); the runtime binds each position's id at load, and every read and write
//     goes through that id: own names of instances and structs (Self_*, Target_*), globals
//     (Global_*), global built-ins (Builtin_*); instance built-ins such as x or alarm are read and
//     written like own names, through the instance;
//   - built-ins by the link's function ids: AppFn names a position of the function table; Call
//     passes the arguments by pointer to the built-in table, a script id or an extension function;
//   - scripts through the compiled-script table (CallEntry);
//   - the with-block iteration (With) and method values (Method_Create) of the value core.
// Nothing here knows an instance's layout, a room or a drawing module.
//
// Values: RValue has no destructor, so compiled code keeps its temporaries in Local, which releases
// its reference when it goes out of scope, also while a script exception unwinds the entry. Every
// getter returns a Local; every setter copies (takes a reference to) the value it is given.
//
// Each entry opens with KK_EVENT / KK_SCRIPT (an EntryScope): the array owner is the entry's self, a
// stack-trace frame named after the entry is pushed for its life, and the call is recorded in
// g_AppLastCall.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Object/Object_With.h"
#include "Scripts/Scripts_App.h"

#include <cstdint>
#include <cstring>

class CInstance;
class KKObjectBase;

// ---- Table positions ----------------------------------------------------------------------------
// The link's variable table, position for position with Scripts_App.def (checked at compile time).
enum AppVar : int {
    v_tool, v_map_color, v_block_all, v_blocked, v_exporting, v_map_name, v_map_sizes, v_map_type,
    v_save_num, v_writing, v_camx, v_camy, v_min_x, v_min_y, v_max_x, v_max_y, v_tile_deep_water,
    v_tile_ground, v_tile_sand, v_tile_road, v_tile_object, v_tile_banner, v_tile_compass,
    v_tile_position, v_spr_ground, v_spr_sand, v_spr_road, v_spr_water, v_spr_water_d, v_changelog,
    v_version, v_ui_position, v_uix, v_uiy, v_counter, v_state, v_tile_id, v_objects, v_objects_index,
    v_objects_sprite, v_objects_name, v_naming, v_size, v_finished, v_surf, v_banner_index,
    v_view_width, v_view_height, v_view_scale, v_width, v_height, v_tool_name, v_follow_obj,
    v_tile_size, v_save_name, v_map_type_name, v_text, v_error, v_current, v_category, v_tile_up,
    v_tile_down, v_tile_left, v_tile_right, v_file_name, v_map_file, v_cell, v_column, v_row, v_px,
    v_py, v_i,
    // built-in variables
    v_x, v_y, v_depth, v_image_index, v_image_speed, v_image_alpha, v_image_xscale, v_image_yscale,
    v_image_angle, v_image_number, v_sprite_index, v_alarm, v_id, v_layer, v_mouse_x, v_mouse_y,
    v_keyboard_string, v_room_width, v_room_height, v_cursor_sprite, v_view_camera, v_view_enabled,
    v_view_visible, v_game_save_id, v_application_surface,
    kAppVarEnd
};
static_assert(kAppVarEnd == kAppVariableNameCount, "one AppVar per variable name");

// The link's function table, position for position with Scripts_App.def.
enum AppFn : int {
    f_NewPFLArray, f_NewPFLObject, f_Global, f_This, f_Other, f_method, f_draw_text, f_draw_text_ext,
    f_draw_text_color, f_draw_text_ext_transformed_color, f_draw_sprite, f_draw_sprite_ext,
    f_draw_sprite_part, f_draw_self, f_draw_set_font, f_draw_set_halign, f_draw_clear_alpha, f_ini_open,
    f_ini_close, f_ini_read_string, f_ini_read_real, f_ini_write_string, f_ini_write_real,
    f_ini_key_exists, f_file_exists, f_file_delete, f_string, f_string_length, f_string_copy,
    f_show_debug_message, f_instance_create_layer, f_instance_destroy, f_instance_exists,
    f_instance_nearest, f_place_meeting, f_keyboard_check_pressed, f_mouse_check_button_released,
    f_point_in_rectangle, f_window_set_size, f_window_center, f_surface_resize,
    f_execute_shell_simple_raw, f_text, f_camera_set_view_pos, f_camera_set_view_size, f_clamp,
    f_keyboard_check_direct, f_url_open_ext, f_array_length_1d, f_distance_to_point, f_instance_place,
    f_surface_create, f_surface_exists, f_surface_free, f_surface_set_target, f_surface_reset_target,
    f_surface_save_part, f_string_replace_all, f_file_rename,
    kAppFnEnd
};
static_assert(kAppFnEnd == kAppFunctionNameCount, "one AppFn per function name");

// The compiled entries by their position in the compiled-script table: entry_<symbol>.
enum AppEntry : int {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) entry_##symbol,
#include "Scripts/Scripts_App.def"
    kAppEntryEnd
};
static_assert(kAppEntryEnd == kAppEntryCount, "one AppEntry per code entry");

// Every entry, declared in its shape: events (self, other); scripts, global initialisation and
// declared methods (self, other, result, argument count, argument pointers).
#define KK_APP_DECLARE_event(symbol) void symbol(CInstance* self, CInstance* other);
#define KK_APP_DECLARE_script(symbol) RValue& symbol(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
#define KK_APP_DECLARE_global_init(symbol) KK_APP_DECLARE_script(symbol)
#define KK_APP_DECLARE_method(symbol) KK_APP_DECLARE_script(symbol)
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) KK_APP_DECLARE_##kind(symbol)
#include "Scripts/Scripts_App.def"

// Ids bound at load (-1 / 0 before binding, as the link leaves them).
int32_t App_VarId(AppVar v);
int32_t App_FnId(AppFn f);

// ---- Local values ---------------------------------------------------------------------------------
// A value held by compiled code; releases its reference at the end of its scope. Copies take a
// reference; construction from an RValue temporary (an operator's result) adopts it.
struct Local : RValue {
    Local() = default;
    Local(double d) : RValue(d) {}
    Local(int n) : RValue(n) {}
    Local(bool b) : RValue(b) {}
    Local(const RValue& v) : RValue(v) {}
    Local(const Local& v) : RValue(v) {}
    Local(RValue&& v) noexcept { Adopt(v); }
    Local(Local&& v) noexcept { Adopt(v); }
    ~Local() { RValue_FreeIfRef(this); }
    Local& operator=(const Local& v) { RValue::operator=(v); return *this; }
    Local& operator=(const RValue& v) { RValue::operator=(v); return *this; }
    Local& operator=(RValue&& v) noexcept
    {
        if (&v != this) {
            RValue_FreeIfRef(this);
            Adopt(v);
        }
        return *this;
    }
    Local& operator=(Local&& v) noexcept { return *this = static_cast<RValue&&>(v); }
    Local& operator=(double d) { RValue::operator=(d); return *this; }
    Local& operator=(int n) { RValue::operator=(n); return *this; }

private:
    void Adopt(RValue& v)
    {
        std::memcpy(static_cast<void*>(this), &v, sizeof(RValue));
        v.kind = RVK_UNSET;
        v.flags = 0;
    }
};

// ---- Variables by id --------------------------------------------------------------------------------
// index ARRAY_INDEX_NONE: the whole value. Reads of a missing variable give an unset value; reads
// of an index out of range raise the runtime's index error.
Local Self_Get(CInstance* self, AppVar v, int index = ARRAY_INDEX_NONE);
void Self_Set(CInstance* self, AppVar v, const RValue& value, int index = ARRAY_INDEX_NONE);
Local Global_Get(AppVar v, int index = ARRAY_INDEX_NONE);
void Global_Set(AppVar v, const RValue& value, int index = ARRAY_INDEX_NONE);
// global.v[i][j] = value: the element i is made an array when it is none; writes in place.
void Global_SetNested(AppVar v, int i, int j, const RValue& value);
// Global built-ins (mouse_x, room_width, view_visible[1] ...), read and written for self.
Local Builtin_Get(CInstance* self, AppVar v, int index = ARRAY_INDEX_NONE);
void Builtin_Set(CInstance* self, AppVar v, const RValue& value, int index = ARRAY_INDEX_NONE);
// A variable of what a value names: an instance or struct value, or a number (an instance id, or
// an object type, whose first instance is read).
Local Target_Get(const RValue& target, AppVar v, int index = ARRAY_INDEX_NONE);
void Target_Set(CInstance* self, CInstance* other, const RValue& target, AppVar v, const RValue& value,
                int index = ARRAY_INDEX_NONE);
// Element `index` of a value (arrays nested in arrays): the runtime's errors for a non-array or an
// index out of range.
Local Index(const RValue& array, int index);

// ---- Calls ---------------------------------------------------------------------------------------------
// Calls a function id: a built-in (below 100000), a script (100000 + n) or an extension function
// (500000 + n); an unbound id (-1) calls nothing and gives undefined.
Local CallId(CInstance* self, CInstance* other, int32_t id, int argc, RValue** args);

// Call(self, other, f_draw_text, x, y, text): arguments may be values, numbers or bools.
template <class... A>
Local Call(CInstance* self, CInstance* other, AppFn f, const A&... a)
{
    Local values[sizeof...(A) + 1] = {Local(a)...};
    RValue* pointers[sizeof...(A) + 1];
    for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = &values[i];
    return CallId(self, other, App_FnId(f), int(sizeof...(A)), pointers);
}

// Calls a compiled script entry through the script link's table.
Local CallEntry(AppEntry entry, CInstance* self, CInstance* other, int argc, RValue** args);
// Calls a method (or function id) value with arguments: the value's bound self when it has one.
template <class... A>
Local CallValue(CInstance* self, CInstance* other, const RValue& function, const A&... a)
{
    Local values[sizeof...(A) + 1] = {Local(a)...};
    RValue* pointers[sizeof...(A) + 1];
    for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = &values[i];
    return CallValueArgs(self, other, function, int(sizeof...(A)), pointers);
}
Local CallValueArgs(CInstance* self, CInstance* other, const RValue& function, int argc, RValue** args);

// A method value of a compiled script function bound to `self`.
Local MethodOf(PFUNC_SCRIPT function, CInstance* self);

// Argument n of a script entry, undefined when the caller passed fewer.
Local Arg(int argc, RValue** args, int n);

// ---- Values ------------------------------------------------------------------------------------------
Local Undefined();
Local SelfRef(CInstance* self, CInstance* other);       // `self` as a value (@@This@@)
// An array literal [a, b, ...] (@@NewPFLArray@@).
template <class... A>
Local NewArray(CInstance* self, CInstance* other, const A&... a)
{
    return Call(self, other, f_NewPFLArray, a...);
}
// Comparison of compiled code: numbers with the epsilon 0.00001, texts by their text; values that
// cannot be compared are neither equal, less nor greater.
bool Eq(const RValue& a, const RValue& b);
bool Lt(const RValue& a, const RValue& b);
bool Gt(const RValue& a, const RValue& b);
inline bool Le(const RValue& a, const RValue& b) { return Lt(a, b) || Eq(a, b); }
inline bool Ge(const RValue& a, const RValue& b) { return Gt(a, b) || Eq(a, b); }
// Arithmetic of compiled code (the value operators: a text + a text joins them).
inline Local Add(const RValue& a, const RValue& b) { Local r(a); r += b; return r; }
inline Local Sub(const RValue& a, const RValue& b) { Local r(a); r -= b; return r; }
inline Local Mul(const RValue& a, const RValue& b) { Local r(a); r *= b; return r; }
inline Local Div(const RValue& a, const RValue& b) { Local r(a); r /= b; return r; }
bool Truth(const RValue& v);                             // the truth of a value (above 0.5)
double Real(const RValue& v);
int32_t Int(const RValue& v);

// ---- with ------------------------------------------------------------------------------------------------
// Runs body() once with self set to each instance the target names and other to the self around the
// block; both are restored afterwards, also when the body raises. Over -4 (no instance) the body does
// not run.
template <class F>
void With(CInstance*& self, CInstance*& other, const RValue& target, F body)
{
    struct Restore {
        WithIterator it;
        CInstance** self;
        CInstance** other;
        ~Restore() { WithIterator_End(&it, self, other); }
    } w{{}, &self, &other};
    if (WithIterator_Begin(&w.it, &self, &other, &target) > 0)
        do body();
        while (WithIterator_Next(&w.it, &self));
}

// ---- Entry prologue ------------------------------------------------------------------------------------
void App_RecordCall(const char* name, CInstance* self, CInstance* other, int argc, RValue** args);
KKObjectBase* App_AsObject(CInstance* instance);

// True for the entries of Scripts_Logging.def, which Scripts_App.cpp defines with a logging body.
constexpr bool App_EntryLogs(int entry)
{
#define KK_APP_LOGGING(kind, symbol) \
    if (entry == entry_##symbol) return true;
#include "Scripts/Scripts_Logging.def"
    (void)entry;   // unused once every entry is written
    return false;
}

struct EntryScope {
    EntryScope(const char* name, CInstance* self, CInstance* other, int argc = -1, RValue** args = nullptr)
        : owner(App_AsObject(self)), frame(name)
    {
        App_RecordCall(name, self, other, argc, args);
    }
    ArrayOwnerScope owner;
    StackTraceScope frame;
};

// The first line of every written entry: KK_EVENT(symbol) in events, KK_SCRIPT(symbol) in scripts and
// methods (whose parameters are named self, other, result, argc, args). It refuses to compile while
// the entry is still listed in Scripts_Logging.def.
#define KK_EVENT(symbol)                                                                              \
    static_assert(!App_EntryLogs(entry_##symbol), #symbol " is written: delete its line in Scripts_Logging.def"); \
    EntryScope kkEntryScope(#symbol, self, other)
#define KK_SCRIPT(symbol)                                                                             \
    static_assert(!App_EntryLogs(entry_##symbol), #symbol " is written: delete its line in Scripts_Logging.def"); \
    EntryScope kkEntryScope(#symbol, self, other, argc, args)
