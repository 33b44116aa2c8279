// The core's hooks: what the values, the collector and the interpreter call in the layers above
// them, as tables declared here and filled from above. Every table starts as no-op defaults, so the
// core runs (and its tests run) with nothing installed; each providing area fills its table with one
// install function that start-up calls, in layer order. CoreHooks_Reset puts every default back.
// No table is filled by a static initialiser: a static library drops an object file nobody
// references, and the initialiser with it.
//
// The hot paths stay direct: built-in and variable tables, scripts by index, the with-walk (Code_With.h)
// and instances by id (Code_InstanceIds.h) are the core's own; the debugger's per-instruction work
// runs only in the debug loop, chosen once per activation.
#pragma once

#include <cstdint>

class CInstance;
class KKObjectBase;
struct RValue;
struct WithIterator;
struct kkServer;

// The host (Win32): the window and input that the error report reaches, and the message pump
// that the loops holding the frame (the debugger's hold, the waiting built-ins, a dialog's
// queue) keep the window answering with.
struct HostServices {
    void (*clearInput)();                                       // keys, buttons and typed text forgotten
    void (*postQuit)();                                         // asks the main loop to end
    int (*errorDialog)(const char* text, bool ignoreAllowed);   // the "Code Error" box: 1 Abort, 0 Ignore
    void (*processMessages)();                                  // drains the window's message queue
    bool (*quitPosted)();                                       // the main loop was asked to end
    void (*bringToFront)();                                     // raises the main window
};
extern HostServices g_HostServices;

// The names the error report gives the running code's place (Run fills it from the assets).
struct ErrorNames {
    const char* (*object)(int index);               // "<undefined>" for a missing resource
    const char* (*room)(int index);
    const char* (*timeline)(int index);
    const char* (*event)(int type, int number);     // an event's name in the report's wording
    const char* (*objectOf)(KKObjectBase* instance);   // the object name of an instance
    bool (*shaderCompilingFragment)();              // a shader compile is reporting: which stage
    const char* (*shaderName)();
};
extern ErrorNames g_ErrorNames;

// What the interpreter reads of the debugger link on its debug path; the link's full state
// (Files/Debug, DebugLinkState) extends it.
struct DebugLinkCore {
    kkServer* server = nullptr;             // the debug server; null while the link is off
    bool restartPending = false;            // breakpoints stay disarmed until the restart
    bool pauseRequest = false;              // the IDE paused while a script ran: it stops at once
    int32_t stepKind = -1;                  // -1 none, 0 into, 1 over, 2 out
    const void* stepCode = nullptr;         // the source text of the code where the step began
    int32_t stepLine = -1;
    int32_t stepDepth = 0;
    int64_t lastServiceTime = 0;
};

// The debugger (Files/Debug), the shape of a VM's debug hook: the link's state and its services.
struct DebugHooks {
    DebugLinkCore* link;                                            // never null
    void (*tick)();                                                 // services the link
    int (*pausedLoop)();                                            // holds the game; 1 after a step request
    RValue (*evaluateCondition)(const uint8_t* condition, int length);   // a breakpoint's condition
    bool (*conditionPauses)(const RValue& value);
    bool (*connected)();                                            // an IDE is connected
    bool (*forwardsConsole)();                                      // connected, console text wanted
    void (*addConsoleText)(const char* text);
    void (*setPendingError)(const char* text);                      // the error the IDE is shown
};
extern DebugHooks g_DebugHooks;

// The functions of ids 500000 + n: the extension packages' table, registered when the extension
// chunk loads (Extension_Load).
struct ExtensionFunctions {
    int (*find)(const char* name);                  // n of the function of that name, or -1
    // Calls function n; false when there is no function n that can be called.
    bool (*call)(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result);
};
extern ExtensionFunctions g_ExtensionFunctions;
void ExtensionFunctions_Register(const ExtensionFunctions& table);

// The instances (Run): what the core needs of the world to walk and address them. The default
// world holds no instance.
struct WorldHooks {
    // Gathers the targets of a with-block (Code_With.h); the count, 0 or -1 when there is none.
    int (*withBegin)(WithIterator* it, CInstance** self, CInstance** other, const RValue* target);
    // The first instance a numeric target names, or null.
    KKObjectBase* (*firstOfTarget)(KKObjectBase* self, KKObjectBase* other, int32_t target);
    // Sets variable `id` of every instance a numeric target names; false when one store failed.
    bool (*setOfTargets)(int32_t target, CInstance* self, CInstance* other, int32_t id, int32_t index, RValue* value);
    // Reads variable `id` of the first live instance a numeric target names (Variable_GetOfTarget).
    bool (*getOfTarget)(int32_t target, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag);
    int32_t (*instanceId)(const KKObjectBase* instance);   // -1 for a non-instance or a released one
};
extern WorldHooks g_WorldHooks;

// Every table back to its defaults, the profiler's (Code_Profiler.h) and the collector's root
// sources (GC_AddRootSource) with them; start-up fills them again, and the tests reset through it.
void CoreHooks_Reset();
