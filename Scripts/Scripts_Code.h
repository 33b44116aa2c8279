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
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_With.h"
#include "Scripts/Scripts_App.h"

#include <cstdint>
#include <cstring>
#include <string_view>

class CInstance;
class KKObjectBase;

// ---- Table positions ----------------------------------------------------------------------------
// The link's variable table, position for position with Scripts_App.def (every position is checked
// against the .def at compile time, in Scripts_Code.cpp): own names, then the built-in variables.
#define KK_APP_VARS(X) \
    X(tool) X(map_color) X(block_all) X(blocked) X(exporting) X(map_name) \
    X(map_sizes) X(map_type) X(save_num) X(writing) X(camx) X(camy) \
    X(min_x) X(min_y) X(max_x) X(max_y) X(tile_deep_water) X(tile_ground) \
    X(tile_sand) X(tile_road) X(tile_object) X(tile_banner) X(tile_compass) X(tile_position) \
    X(spr_ground) X(spr_sand) X(spr_road) X(spr_water) X(spr_water_d) X(changelog) \
    X(version) X(ui_position) X(uix) X(uiy) X(counter) X(state) \
    X(tile_id) X(objects) X(objects_index) X(objects_sprite) X(objects_name) X(naming) \
    X(size) X(finished) X(surf) X(banner_index) X(view_width) X(view_height) \
    X(view_scale) X(width) X(height) X(tool_name) X(follow_obj) X(tile_size) \
    X(save_name) X(map_type_name) X(text) X(error) X(current) X(category) \
    X(tile_up) X(tile_down) X(tile_left) X(tile_right) X(file_name) X(map_file) \
    X(cell) X(column) X(row) X(px) X(py) X(i) \
    X(x) X(y) X(depth) X(image_index) X(image_speed) X(image_alpha) \
    X(image_xscale) X(image_yscale) X(image_angle) X(image_number) X(sprite_index) X(alarm) \
    X(id) X(layer) X(mouse_x) X(mouse_y) X(keyboard_string) X(room_width) \
    X(room_height) X(cursor_sprite) X(view_camera) X(view_enabled) X(view_visible) X(game_save_id) \
    X(application_surface) \

enum AppVar : int {
#define KK_APP_VAR_ENUM(name) v_##name,
    KK_APP_VARS(KK_APP_VAR_ENUM)
#undef KK_APP_VAR_ENUM
    kAppVarEnd
};
static_assert(kAppVarEnd == kAppVariableNameCount, "one AppVar per variable name");

// The link's function table, position for position with Scripts_App.def: X(identifier, name).
#define KK_APP_FNS(X) \
    X(NewPFLArray, "@@NewPFLArray@@") X(NewPFLObject, "@@NewPFLObject@@") X(Global, "@@Global@@") \
    X(This, "@@This@@") X(Other, "@@Other@@") X(method, "method") \
    X(draw_text, "draw_text") X(draw_text_ext, "draw_text_ext") X(draw_text_color, "draw_text_color") \
    X(draw_text_ext_transformed_color, "draw_text_ext_transformed_color") X(draw_sprite, "draw_sprite") X(draw_sprite_ext, "draw_sprite_ext") \
    X(draw_sprite_part, "draw_sprite_part") X(draw_self, "draw_self") X(draw_set_font, "draw_set_font") \
    X(draw_set_halign, "draw_set_halign") X(draw_clear_alpha, "draw_clear_alpha") X(ini_open, "ini_open") \
    X(ini_close, "ini_close") X(ini_read_string, "ini_read_string") X(ini_read_real, "ini_read_real") \
    X(ini_write_string, "ini_write_string") X(ini_write_real, "ini_write_real") X(ini_key_exists, "ini_key_exists") \
    X(file_exists, "file_exists") X(file_delete, "file_delete") X(string, "string") \
    X(string_length, "string_length") X(string_copy, "string_copy") X(show_debug_message, "show_debug_message") \
    X(instance_create_layer, "instance_create_layer") X(instance_destroy, "instance_destroy") X(instance_exists, "instance_exists") \
    X(instance_nearest, "instance_nearest") X(place_meeting, "place_meeting") X(keyboard_check_pressed, "keyboard_check_pressed") \
    X(mouse_check_button_released, "mouse_check_button_released") X(point_in_rectangle, "point_in_rectangle") X(window_set_size, "window_set_size") \
    X(window_center, "window_center") X(surface_resize, "surface_resize") X(execute_shell_simple_raw, "execute_shell_simple_raw") \
    X(text, "text") X(camera_set_view_pos, "camera_set_view_pos") X(camera_set_view_size, "camera_set_view_size") \
    X(clamp, "clamp") X(keyboard_check_direct, "keyboard_check_direct") X(url_open_ext, "url_open_ext") \
    X(array_length_1d, "array_length_1d") X(distance_to_point, "distance_to_point") X(instance_place, "instance_place") \
    X(surface_create, "surface_create") X(surface_exists, "surface_exists") X(surface_free, "surface_free") \
    X(surface_set_target, "surface_set_target") X(surface_reset_target, "surface_reset_target") \
    X(surface_save_part, "surface_save_part") X(string_replace_all, "string_replace_all") X(file_rename, "file_rename") \
    X(ini_section_exists, "ini_section_exists") X(buffer_load, "buffer_load") X(buffer_read, "buffer_read") \
    X(buffer_get_size, "buffer_get_size") X(buffer_delete, "buffer_delete") X(directory_exists, "directory_exists") \

enum AppFn : int {
#define KK_APP_FN_ENUM(id, name) f_##id,
    KK_APP_FNS(KK_APP_FN_ENUM)
#undef KK_APP_FN_ENUM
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

// Hands the arguments, made values, to `call` as compiled code passes them: their count and an
// array of pointers to them. Arguments may be values, numbers or bools.
template <class F, class... A>
decltype(auto) WithArgPointers(F&& call, const A&... a)
{
    Local values[sizeof...(A) + 1] = {Local(a)...};
    RValue* pointers[sizeof...(A) + 1];
    for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = &values[i];
    return call(int(sizeof...(A)), pointers);
}

// Call(self, other, f_draw_text, x, y, text).
template <class... A>
Local Call(CInstance* self, CInstance* other, AppFn f, const A&... a)
{
    return WithArgPointers([&](int argc, RValue** args) { return CallId(self, other, App_FnId(f), argc, args); }, a...);
}

// instance_destroy as compiled code calls it: the runtime's direct entry (no arguments: self, with
// its Destroy event).
template <class... A>
void InstanceDestroy(CInstance* self, CInstance* other, const A&... a)
{
    WithArgPointers([&](int argc, RValue** args) { Instance_DestroyDirect(self, other, argc, args); }, a...);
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
Local NewText(std::string_view text);                    // a string value holding a copy of `text`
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
