// Built-in room background and view variables: the current room's background colour, its eight
// background slots and eight views, most of them arrays of eight.
//
// Without a current room getters give -1 (background_width/height: 0; view_camera: 0) and setters
// change nothing and succeed. The index is taken as unsigned: 8 or more, negative indices and the
// no-index value included, addresses slot or view 0. A field's type fixes its setter's rule:
//   bool     flag: set when the value rounds to 1 or more
//   int32_t  rounded to nearest, halves to even
//   float    stored as a 32-bit float
#include "Files/Background/Background_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"

#include <type_traits>

using namespace VarShape;

namespace {

constexpr int kSlots = 8;

template <class T>
double FieldNumber(T v) { return double(v); }
double FieldNumber(bool v) { return v ? 1.0 : 0.0; }

template <class T>
void StoreField(T& field, const RValue* value)
{
    if constexpr (std::is_same_v<T, bool>) field = ToFlagHalf(value);
    else if constexpr (std::is_same_v<T, int32_t>) field = ToInt(value);
    else field = ToFloat(value);
}

// Room-wide fields.
template <auto Field>
bool GetRoomField(CInstance*, int, RValue* result)
{
    return SetNumber(result, Run_CurrentRoom ? FieldNumber(Run_CurrentRoom->*Field) : -1.0);
}

template <auto Field>
bool SetRoomField(CInstance*, int, RValue* value)
{
    if (Run_CurrentRoom) StoreField(Run_CurrentRoom->*Field, value);
    return true;
}

// Fields of a background slot or a view; Fallback is what the getter gives without a room.
template <auto Field, int Fallback = -1>
bool GetSlot(CInstance*, int index, RValue* result)
{
    if (!Run_CurrentRoom) return SetNumber(result, Fallback);
    const int n = Element(index, kSlots);
    if constexpr (requires { Run_CurrentRoom->backgrounds[0].*Field; })
        return SetNumber(result, FieldNumber(Run_CurrentRoom->backgrounds[n].*Field));
    else
        return SetNumber(result, FieldNumber(Run_CurrentRoom->views[n].*Field));
}

template <auto Field>
bool SetSlot(CInstance*, int index, RValue* value)
{
    if (!Run_CurrentRoom) return true;
    const int n = Element(index, kSlots);
    if constexpr (requires { Run_CurrentRoom->backgrounds[0].*Field; })
        StoreField(Run_CurrentRoom->backgrounds[n].*Field, value);
    else
        StoreField(Run_CurrentRoom->views[n].*Field, value);
    return true;
}

int32_t BackgroundWidth(int32_t index)
{
    const CBackground* b = Background_Data(index);
    return b ? b->GetWidth() : 0;
}

int32_t BackgroundHeight(int32_t index)
{
    const CBackground* b = Background_Data(index);
    return b ? b->GetHeight() : 0;
}

// Size of the background resource a slot names; 0 without a room or such a resource.
template <int32_t (*Measure)(int32_t)>
bool GetBackgroundSize(CInstance*, int index, RValue* result)
{
    if (!Run_CurrentRoom) return SetNumber(result, 0);
    return SetNumber(result, Measure(Run_CurrentRoom->backgrounds[Element(index, kSlots)].index));
}

bool GetViewCurrent(CInstance*, int, RValue* result) { return SetNumber(result, Run_CurrentRoom ? View_CurrentIndex : -1); }

using B = RoomBackgroundSlot;
using V = RoomView;

const BuiltinVariableRow kRoomRows[] = {
    // Room background colour and background slots
    {"background_color", GetRoomField<&CRoom::colour>, SetRoomField<&CRoom::colour>},
    {"background_showcolor", GetRoomField<&CRoom::showColour>, SetRoomField<&CRoom::showColour>},
    {"background_colour", GetRoomField<&CRoom::colour>, SetRoomField<&CRoom::colour>},
    {"background_showcolour", GetRoomField<&CRoom::showColour>, SetRoomField<&CRoom::showColour>},
    {"background_visible", GetSlot<&B::visible>, SetSlot<&B::visible>},
    {"background_foreground", GetSlot<&B::foreground>, SetSlot<&B::foreground>},
    {"background_index", GetSlot<&B::index>, SetSlot<&B::index>},
    {"background_x", GetSlot<&B::x>, SetSlot<&B::x>},
    {"background_y", GetSlot<&B::y>, SetSlot<&B::y>},
    {"background_width", GetBackgroundSize<BackgroundWidth>, nullptr},
    {"background_height", GetBackgroundSize<BackgroundHeight>, nullptr},
    {"background_htiled", GetSlot<&B::tileH>, SetSlot<&B::tileH>},
    {"background_vtiled", GetSlot<&B::tileV>, SetSlot<&B::tileV>},
    {"background_xscale", GetSlot<&B::xscale>, SetSlot<&B::xscale>},
    {"background_yscale", GetSlot<&B::yscale>, SetSlot<&B::yscale>},
    {"background_hspeed", GetSlot<&B::hspeed>, SetSlot<&B::hspeed>},
    {"background_vspeed", GetSlot<&B::vspeed>, SetSlot<&B::vspeed>},
    {"background_blend", GetSlot<&B::blend>, SetSlot<&B::blend>},
    {"background_alpha", GetSlot<&B::alpha>, SetSlot<&B::alpha>},
    // Views
    {"view_enabled", GetRoomField<&CRoom::viewsEnabled>, SetRoomField<&CRoom::viewsEnabled>},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", GetSlot<&V::visible>, SetSlot<&V::visible>},
    {"view_xview", GetSlot<&V::xview>, SetSlot<&V::xview>},
    {"view_yview", GetSlot<&V::yview>, SetSlot<&V::yview>},
    {"view_wview", GetSlot<&V::wview>, SetSlot<&V::wview>},
    {"view_hview", GetSlot<&V::hview>, SetSlot<&V::hview>},
    {"view_xport", GetSlot<&V::xport>, SetSlot<&V::xport>},
    {"view_yport", GetSlot<&V::yport>, SetSlot<&V::yport>},
    {"view_wport", GetSlot<&V::wport>, SetSlot<&V::wport>},
    {"view_hport", GetSlot<&V::hport>, SetSlot<&V::hport>},
    {"view_angle", GetSlot<&V::angle>, SetSlot<&V::angle>},
    {"view_hborder", GetSlot<&V::hborder>, SetSlot<&V::hborder>},
    {"view_vborder", GetSlot<&V::vborder>, SetSlot<&V::vborder>},
    {"view_hspeed", GetSlot<&V::hspeed>, SetSlot<&V::hspeed>},
    {"view_vspeed", GetSlot<&V::vspeed>, SetSlot<&V::vspeed>},
    {"view_object", GetSlot<&V::object>, SetSlot<&V::object>},
    {"view_surface_id", GetSlot<&V::surfaceId>, SetSlot<&V::surfaceId>},
    {"view_camera", GetSlot<&V::cameraId, 0>, SetSlot<&V::cameraId>},
};

} // namespace

void Variable_BuiltIn_RegisterRoom() { Variable_RegisterRows(kRoomRows, std::size(kRoomRows)); }
