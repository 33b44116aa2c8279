// Display and window built-ins: thin layers over the display module and the window operations.
#include "Files/Function/Function_Graphics.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"

#include <vector>

namespace {
// Nothing in the runtime hides the window, so it always reads as visible.
constexpr bool kWindowVisible = true;
} // namespace

// ---- Display -----------------------------------------------------------------------------------

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_D3D_GetDisplayWidth()); }
void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_D3D_GetDisplayHeight()); }
void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_D3D_GetRefreshRate()); }

// The reset itself happens at the next frame.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the low byte of the level is kept: 260 becomes 4 and -1 becomes 255.
    GR_D3D_SetAntialias(KKGI32(args, 0) & 0xFF);
    GR_D3D_SetVsync(KKGB(args, 1));
    // Both settings are stored before the countdown is set, so the reset finds the new values.
    g_ResizeCountdown = 1;
}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_D3D_GetCursorX()); }
void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_D3D_GetCursorY()); }
// Position goes on as two whole numbers, x before y; no range is checked here.
void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_D3D_SetCursorPos(KKGI32(args, 0), KKGI32(args, 1)); }

// 0 sleeps between frames, 1 waits for the vertical blank; other values change nothing.
void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The argument is read once, so both tests below see the same converted value.
    const int method = KKGI32(args, 0);
    if (method == 0) GR_D3D_SetSleepTiming(true);
    else if (method == 1) GR_D3D_SetSleepTiming(false);
}
void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The exact inverse of the setter: sleep timing on reads as 0, off reads as 1, so a script can
    // save the value and hand it back later.
    Result_SetReal(result, GR_D3D_GetSleepTiming() ? 0.0 : 1.0);
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_D3D_SetSleepMargin(KKGI32(args, 0)); }
void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The margin is reinterpreted as unsigned before it becomes a double, so a stored -1 reads
    // back as 4294967295 and the result is never negative.
    Result_SetReal(result, double(uint32_t(GR_D3D_GetSleepMargin())));
}

// ---- Window ------------------------------------------------------------------------------------

void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, kWindowVisible ? 1.0 : 0.0); }
void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetFullscreen(KKGB(args, 0)); }
void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetFullscreen() ? 1.0 : 0.0); }
void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetCaption(KKGS(args, 0)); }
void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, Window_GetCaption()); }
void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetCursor(KKGI32(args, 0)); }
void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetCursor()); }
// The cast keeps the bit pattern, so a negative script number arrives as a large unsigned value.
// The top byte is not masked on the way in.
void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetColour(uint32_t(KKGI32(args, 0))); }
// Only the low 24 bits are reported, so the result lies between 0 and 16777215 whatever the top
// byte of the stored colour holds.
void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetColour() & 0xFFFFFFu); }
// The four limit setters below forward their number as it is, with no test for zero, negative
// values or a minimum above the maximum. Any such rule belongs to the window operations.
void F_WindowSetMinWidth(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetMinWidth(KKGI32(args, 0)); }
void F_WindowSetMaxWidth(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetMaxWidth(KKGI32(args, 0)); }
void F_WindowSetMinHeight(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetMinHeight(KKGI32(args, 0)); }
void F_WindowSetMaxHeight(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetMaxHeight(KKGI32(args, 0)); }
void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_SetPosition(KKGI32(args, 0), KKGI32(args, 1)); }

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int w = KKGI32(args, 0), h = KKGI32(args, 1);
    // Both sides must be at least 1, otherwise the whole call is ignored: 640 by 0 changes neither
    // width nor height.
    if (w >= 1 && h >= 1) Window_SetSize(w, h);
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Arguments go on in script order. The lower limit that F_WindowSetSize applies to its two
    // sizes is not applied here.
    Window_SetRectangle(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3));
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*) { Window_Center(); }
void F_WindowGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetX()); }
void F_WindowGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetY()); }
void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetClientWidth()); }
void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_GetClientHeight()); }

// Eight numbers per display output: the part of the rectangle on it, then its bounds.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::vector<double> list;
    // The call fills the list and returns the number of outputs it describes, which sets how many
    // values the loop copies.
    const int n = Window_GetMonitorRects(KKGR(args, 0), KKGR(args, 1), KKGR(args, 2), KKGR(args, 3), &list);
    // The array is created even when no output is reported, so a script gets an empty array then
    // and not an undefined result.
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    // Two limits apply: eight values per output and the real length of the list. With n = 2 at
    // most 16 values are copied. A negative n turns into a huge unsigned limit, and then the list
    // length alone ends the loop.
    for (size_t i = 0; i < size_t(n) * 8 && i < list.size(); ++i) a->Append(RValue(list[i]));
    // Whatever the result held is released first. Once the fields below are overwritten, the old
    // reference could no longer be reached.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_ARRAY;
    // The new array is handed to the result, which is why nothing releases it here.
    result.arr = a;
}

void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_MouseWindowX()); }
void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_MouseWindowY()); }
void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) { Window_MouseSet(KKGI32(args, 0), KKGI32(args, 1)); }
void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The view number is passed on unchecked, so the handling of an index without a view is left
    // to the view mapping.
    Result_SetReal(result, Window_ViewMouseRoomX(KKGI32(args, 0)));
}
void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, Window_ViewMouseRoomY(KKGI32(args, 0)));
}
// These two forms take no view number. They ask for the room position of device 0, where the forms
// above ask for one given view.
void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_DeviceMouseRoomX(0)); }
void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Window_DeviceMouseRoomY(0)); }
