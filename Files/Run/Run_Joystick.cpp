// Legacy joystick events: joysticks 1 and 2 raise mouse-event subtypes 16-19 / 31-34 (left,
// right, up, down past a quarter of the travel) and 21-28 / 36-43 (buttons 1-8) every step they
// hold. Presence is asked again only after a device change, and nothing is asked at all by a
// game without such events.
#include "Compat/Gamepad/PadDevices.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_Input.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"

namespace {

constexpr uint32_t kJoystick1 = 1, kJoystick2 = 2, kRecheck = 0x10000;
uint32_t g_presence = kRecheck;
int g_usesJoystickEvents = -1;          // -1 not decided yet

bool UsesJoystickEvents()
{
    if (g_usesJoystickEvents < 0) {
        g_usesJoystickEvents = 0;
        for (int base : {16, 31})
            for (int s = base; s <= base + 12; ++s) {
                if (s == base + 4) continue;   // 20 and 35 are not joystick events
                int32_t count = 0;
                ObjectLists_ForEvent(EVENT_MOUSE, s, &count);
                if (count > 0) g_usesJoystickEvents = 1;
            }
    }
    return g_usesJoystickEvents == 1;
}

uint32_t QueryPresence()
{
    uint32_t presence = 0;
    LegacyJoyInfo info;
    if (LegacyJoy_GetPos(0, &info) == kJoyNoError) presence |= kJoystick1;
    if (LegacyJoy_GetPos(1, &info) == kJoyNoError) presence |= kJoystick2;
    return presence;
}

} // namespace

void Joystick_CheckConnected()
{
    if (UsesJoystickEvents()) g_presence = QueryPresence();
}

void HandleJoystick()
{
    if (g_NoDirectInput || !UsesJoystickEvents()) return;
    if (g_presence & kRecheck) g_presence = QueryPresence();
    for (uint32_t j = 0; j < 2; ++j) {
        if (!(g_presence & (1u << j))) continue;
        LegacyJoyInfo info;
        if (LegacyJoy_GetPos(j, &info) != kJoyNoError) continue;
        const int b = j == 0 ? 16 : 31;
        if (info.x < 20000) Input_DispatchMouseEvent(b);
        if (info.x > 44000) Input_DispatchMouseEvent(b + 1);
        if (info.y < 20000) Input_DispatchMouseEvent(b + 2);
        if (info.y > 44000) Input_DispatchMouseEvent(b + 3);
        for (int k = 1; k <= 8; ++k)
            if (info.buttons & (1u << (k - 1))) Input_DispatchMouseEvent(b + 4 + k);
    }
}

void Joystick_Reset()
{
    g_presence = kRecheck;
    g_usesJoystickEvents = -1;
}
