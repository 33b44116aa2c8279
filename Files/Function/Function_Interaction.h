// The interaction group of built-ins: keyboard and mouse queries over the frame input, direct
// system keyboard access, the clears, the key map, and thin wrappers over the system dialogs and
// the high-score table.
#pragma once

#include "Files/Code/Code_Function.h"

bool Interaction_KeyboardCheck(int key);            // keyboard_check for compiled code

// Registered by the maker-facing group, implemented here.
void F_DeviceMouseCheckButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DeviceMouseX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DeviceMouseY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

bool Interaction_DoubleClickEnabled();              // device_mouse_dbclick_enable's setting
const char* Interaction_DialogCaption();            // the caption handed to the dialogs
