// The miscellaneous group of built-ins ("Misc.."): event dispatch from scripts, the native-library
// built-ins, debug output and debug commands, alarms, collector control, game speed, extension
// options, the variable and static built-ins (Function_Variable), and on behalf of other modules
// the window-handle, clipboard (Function_OS), GIF and date (Function_Date) built-ins.
#pragma once

#include <string>

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RunState.h"

class CInstance;
struct RValue;

// Prints one value as show_debug_message does: up to 1024 bytes as one line; a longer text in
// pieces of 1023 bytes and then the rest with the line end. The text is always printed as text,
// never read as a format.
void Debug_PrintValue(const RValue* value);
void Debug_PrintText(const char* text, size_t length);

// Event dispatch of the instance module, reached through these hooks until the event entry of the
// instance record is wired here (null: the event built-ins do nothing).
//   perform: runs event (type, subtype) of object type `objectIndex` (-1: self's own) on self with other.
//   current: the object type whose event is running and that event's type and subtype; false when none.
extern void (*g_pMiscPerformEvent)(CInstance* self, CInstance* other, int objectIndex, int type, int subtype);
extern bool (*g_pMiscCurrentEvent)(int* objectIndex, int* type, int* subtype);
// The parent of an object type (-1 for none); false when no such object type exists.
bool Misc_ObjectParent(int objectIndex, int* parent);

// The "-steam" switch of the command line: with it, or with the game header's flag 0x1000,
// external_define, external_call and external_free are not registered (read when the group
// registers).
extern bool g_NoExternalCalls;
// The interpreter's instruction trace and bad-reference switch (g_VMTrace, g_VMBadRefsIgnore) are
// the core's (Code_RunState.h); debug_event sets them.
extern bool g_BreakOnError;
