// The compiled application: its code entries, built from Scripts_App.def, and its script link.
//
// Until the editor's handlers are written, every entry is a function that keeps the compiled-code
// conventions (array owner = self, a stack-trace frame named after itself) and logs its own name
// to the debug console.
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

constexpr int kAppEntryCount = 67;
constexpr int kAppOwnVariableCount = 72;
constexpr int kAppVariableNameCount = 96;
constexpr int kAppFunctionNameCount = 43;

const AppEntryInfo* App_Entries();         // kAppEntryCount records
const char* const* App_VariableNames();    // kAppVariableNameCount, own names first
const char* const* App_FunctionNames();    // kAppFunctionNameCount

// The last entry that ran (for tests of the run paths until the editor's code exists).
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
