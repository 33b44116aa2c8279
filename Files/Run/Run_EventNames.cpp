#include "Files/Run/Run_EventNames.h"

#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Context.h"

#include <cstdio>

namespace {
char g_name[512];
char g_keyName[64];

struct Named {
    uint32_t code;
    const char* name;
};

const char* Lookup(const Named* table, size_t count, uint32_t code)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].name;
    return "<unknown>";
}
template <size_t N>
const char* Lookup(const Named (&table)[N], uint32_t code) { return Lookup(table, N, code); }

const Named kKeys[] = {
    {0, "<no key>"}, {1, "<any key>"}, {8, "<Backspace>"}, {9, "<Tab>"}, {13, "<Enter>"}, {16, "<Shift>"},
    {17, "<Ctrl>"}, {18, "<Alt>"}, {27, "<Escape>"}, {32, "<Space>"}, {33, "<Page Up>"}, {34, "<Page Down>"},
    {35, "<End>"}, {36, "<Home>"}, {37, "<Left>"}, {38, "<Up>"}, {39, "<Right>"}, {40, "<Down>"}, {45, "<Insert>"},
    {46, "<Delete>"}, {106, "Keypad *"}, {107, "Keypad +"}, {109, "Keypad -"}, {110, "Keypad ."}, {111, "Keypad /"},
};

const Named kMouse[] = {
    {0, "Left Button"}, {1, "Right Button"}, {2, "Middle Button"}, {3, "No Button"}, {4, "Left Pressed"},
    {5, "Right Pressed"}, {6, "Middle Pressed"}, {7, "Left Released"}, {8, "Right Released"}, {9, "Middle Released"},
    {10, "Mouse Enter"}, {11, "Mouse Leave"}, {16, "Joystick 1 Left"}, {17, "Joystick 1 Right"}, {18, "Joystick 1 Up"},
    {19, "Joystick 1 Down"}, {21, "Joystick 1 Button 1"}, {22, "Joystick 1 Button 2"}, {23, "Joystick 1 Button 3"},
    {24, "Joystick 1 Button 4"}, {25, "Joystick 1 Button 5"}, {26, "Joystick 1 Button 6"}, {27, "Joystick 1 Button 7"},
    {28, "Joystick 1 Button 8"}, {31, "Joystick 2 Left"}, {32, "Joystick 2 Right"}, {33, "Joystick 2 Up"},
    {34, "Joystick 2 Down"}, {36, "Joystick 2 Button 1"}, {37, "Joystick 2 Button 2"}, {38, "Joystick 2 Button 3"},
    {39, "Joystick 2 Button 4"}, {40, "Joystick 2 Button 5"}, {41, "Joystick 2 Button 6"}, {42, "Joystick 2 Button 7"},
    {43, "Joystick 2 Button 8"}, {50, "Glob Left Button"}, {51, "Glob Right Button"}, {52, "Glob Middle Button"},
    {53, "Glob Left Pressed"}, {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"}, {56, "Glob Left Released"},
    {57, "Glob Right Released"}, {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"}, {61, "Mouse Wheel Down"},
};

const Named kOther[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"}, {3, "Game End"}, {4, "Room Start"},
    {5, "Room End"}, {6, "No More Lives"}, {7, "Animation End"}, {8, "End Of Path"}, {9, "No More Health"},
    {10, "User Defined 0"}, {11, "User Defined 1"}, {12, "User Defined 2"}, {13, "User Defined 3"},
    {14, "User Defined 4"}, {15, "User Defined 5"}, {16, "User Defined 6"}, {17, "User Defined 7"},
    {18, "User Defined 8"}, {19, "User Defined 9"}, {20, "User Defined 10"}, {21, "User Defined 11"},
    {22, "User Defined 12"}, {23, "User Defined 13"}, {24, "User Defined 14"}, {25, "User Defined 15"},
    {30, "Close Button"}, {40, "Outside View 0"}, {41, "Outside View 1"}, {42, "Outside View 2"},
    {43, "Outside View 3"}, {44, "Outside View 4"}, {45, "Outside View 5"}, {46, "Outside View 6"},
    {47, "Outside View 7"}, {50, "Boundary View 0"}, {51, "Boundary View 1"}, {52, "Boundary View 2"},
    {53, "Boundary View 3"}, {54, "Boundary View 4"}, {55, "Boundary View 5"}, {56, "Boundary View 6"},
    {57, "Boundary View 7"}, {58, "Animation Update"},
};

const Named kAsync[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"}, {63, "Dialog"}, {66, "IAP"}, {67, "Cloud"},
    {68, "Networking"}, {69, "Steam"}, {70, "Social"}, {71, "Push"}, {72, "Save-Load"}, {73, "Audio Recording"},
    {74, "Audio Playback"}, {75, "System Event"},
};
} // namespace

const char* Event_KeyName(uint32_t k)
{
    if ((k >= 48 && k <= 57) || (k >= 65 && k <= 90)) {
        std::snprintf(g_keyName, sizeof g_keyName, "%c-key", char(k));
        return g_keyName;
    }
    if (k >= 96 && k <= 105) {
        std::snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", int(k - 96));
        return g_keyName;
    }
    if (k >= 112 && k <= 123) {
        std::snprintf(g_keyName, sizeof g_keyName, "F%d", int(k - 111));
        return g_keyName;
    }
    return Lookup(kKeys, k);
}

const char* Event_MouseName(uint32_t subtype) { return Lookup(kMouse, subtype); }
const char* Event_OtherName(uint32_t subtype) { return Lookup(kOther, subtype); }
const char* Event_AsyncName(uint32_t subtype) { return Lookup(kAsync, subtype); }

const char* Event_GetName(uint32_t type, uint32_t sub)
{
    switch (type) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: std::snprintf(g_name, sizeof g_name, "Alarm Event for alarm %u", sub); break;
    case EVENT_STEP: std::snprintf(g_name, sizeof g_name, " Step Event%u", sub); break;
    case EVENT_COLLISION: std::snprintf(g_name, sizeof g_name, " Step Event%s", Object_Name(int(sub))); break;
    case EVENT_KEYBOARD: std::snprintf(g_name, sizeof g_name, "Keyboard Event for %s Key", Event_KeyName(sub)); break;
    case EVENT_MOUSE: std::snprintf(g_name, sizeof g_name, "Mouse Event for %s", Event_MouseName(sub)); break;
    case EVENT_OTHER:
        if (sub > 59) std::snprintf(g_name, sizeof g_name, "Async Event: %s", Event_AsyncName(sub));
        else std::snprintf(g_name, sizeof g_name, "Other Event: %s", Event_OtherName(sub));
        break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: std::snprintf(g_name, sizeof g_name, "Key Press Event for %s Key", Event_KeyName(sub)); break;
    case EVENT_KEYRELEASE: std::snprintf(g_name, sizeof g_name, "Key Release Event for %s Key", Event_KeyName(sub)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
    return g_name;
}

// The error report's name of the event in which an error happened.
const char* Event_NameForError(int type, int number) { return Event_GetName(uint32_t(type), uint32_t(number)); }
