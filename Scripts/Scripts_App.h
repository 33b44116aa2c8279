// The compiled application: its code entries, built from Scripts_App.def, and its script link.
//
// How the compiled code is laid out:
//   Scripts_App.def       the one description: entries in compiled-script table order, the link's
//                         variable names and function names. Add a name only when code needs one
//                         that is missing (at the end of its list, with its AppVar / AppFn in
//                         Scripts_Code.h and the counts below).
//   Scripts_App.cpp       the link (ScriptLink_Init) and the tables built from the .def.
//   Scripts_Code.h/.cpp   the support layer every entry uses: variables by id, built-in calls by
//                         function id, script calls, with-blocks, locals, the entry prologue.
//   Scripts_Text.def/.h   the application's text constants (Txt(t_...)), one per literal and place.
//   Scripts_<Object>.cpp  one file per object type (or script): its entries, as compiled code, each
//                         opening with KK_EVENT(symbol) or KK_SCRIPT(symbol).
//   Scripts_Realmsmith.h  the panels of the controller's Draw event that other files own (Save/Load
//                         panel, PNG export), called at their places in the panel order.
//   Scripts_Logging.def   the entries not written yet; each gets a body that keeps the compiled-code
//                         conventions (array owner = self, a stack-trace frame named after itself)
//                         and logs its own name to the debug console. Writing an entry = defining
//                         it in its object's file and deleting its line there (KK_EVENT refuses to
//                         compile while the line is still listed).
// Every entry, written or logging, opens with an EntryScope (Scripts_Code.h), which also records
// the call in g_AppLastCall for the tests.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

enum class AppEntryKind { Event, Script, GlobalInit, Method };

// One code entry of the description, in compiled-script table order.
struct AppEntryInfo {
    const char* symbol;        // the entry's name ("pfl_...")
    AppEntryKind kind;
    const char* object;        // event handlers: object type name; else null
    const char* event;         // event handlers: "Create", "Alarm", ...; else null
    int32_t eventType;         // -1 unless an event handler
    int32_t subtype;
    const char* script;        // scripts and global initialisation: the script; methods: the function
    const char* declaredIn;    // methods: the entry that declares them; else null
};

constexpr int kAppEntryCount = 68;
constexpr int kAppOwnVariableCount = 72;
constexpr int kAppVariableNameCount = 97;
constexpr int kAppFunctionNameCount = 65;

const AppEntryInfo* App_Entries();         // kAppEntryCount records
const char* const* App_VariableNames();    // kAppVariableNameCount, own names first
const char* const* App_FunctionNames();    // kAppFunctionNameCount

// The last entry that ran (for tests of the run paths).
struct AppCall {
    const char* name = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int argc = -1;
    RValue** args = nullptr;
    const char* innermostFrame = nullptr;   // the stack-trace head's name while it ran
    int calls = 0;
};
extern AppCall g_AppLastCall;
