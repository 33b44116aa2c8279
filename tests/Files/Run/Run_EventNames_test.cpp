// Event names as the error report prints them.
#include "Files/Run/Run_EventNames.h"

#include <gtest/gtest.h>

#include <string>

// Looks up type and subtype pairs and compares each whole name, including the fallback texts for
// numbers without a name.
TEST(EventNames, EveryKindOfEventIsNamed)
{
    // An unnamed subtype of type 7 keeps its group: 65 reads as Async, 59 as Other. User events
    // print ten less than their subtype, so 25 gives 15.
    const struct {
        uint32_t type, subtype;
        const char* name;
    } rows[] = {
        {0, 0, "Create Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 1, " Step Event1"},
        {4, 77, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 0, "Keyboard Event for <no key> Key"},
        {5, 100, "Keyboard Event for Keypad-4 Key"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 59, "Mouse Event for <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 65, "Async Event: <unknown>"},
        {7, 59, "Other Event: <unknown>"},
        {7, 25, "Other Event: User Defined 15"},
        {9, 112, "Key Press Event for F1 Key"},
        {10, 200, "Key Release Event for <unknown> Key"},
        {12, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
    };
    // Wrapping in std::string compares characters, not pointers, so leading spaces count.
    for (const auto& row : rows) EXPECT_EQ(std::string(Event_GetName(row.type, row.subtype)), row.name) << row.type << ":" << row.subtype;
}
