/*
 * Hands the input frame its start, end and poll callbacks, which build, free and update virtual
 * keys and clear gestures.
 */
#include "Files/Run/Input_Hooks.h"

#include "Files/IO/IO_Main.h"
#include "Files/Run/Input_Gesture.h"
#include "Files/Run/Input_VirtualKey.h"

void Input_InstallHooks()
{
    InputListeners input;
    input.started = VirtualKey_CreateTable;
    input.ended = [] {
        Gesture_ClearAll();
        VirtualKey_FreeTable();
    };
    input.polled = VirtualKey_Update;
    IO_SetListeners(input);
}
