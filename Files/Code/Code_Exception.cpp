/*
 * Script errors become C++ exceptions here, and those that escape end the process. A runtime
 * error's texts are packed into an exception struct and thrown as KKPFLException; at the far end,
 * the unhandled report asks the installed handler for an exit code or prints the error itself.
 * That handler is one global value shared by the built-in that swaps it, the report that calls it
 * and the reset that drops it. Call stack texts come from two sources, the native frames first and
 * the bytecode calls after them.
 */
#include "Files/Code/Code_Exception.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/VM_Exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// An object stored here is held twice, by the value's own reference and by its ObjectContainer
// entry, so code that replaces it has to undo both.
RValue g_UnhandledExceptionHandler;

namespace {

bool g_registryExists = false;

// Allocated with MemAlloc because Exception_CreateStruct releases each stack text with MemFree.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemAlloc(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The member's value in the struct, or null (nothing is made).
RValue* MemberOf(KKObjectBase* o, const char* name)
{
    const int32_t id = Variable_FindSlot(name);
    return id < 0 ? nullptr : o->FindVar(id);
}

} // namespace

bool Variable_RegistryExists() { return g_registryExists; }
void Variable_SetRegistryExists(bool exists) { g_registryExists = exists; }

// ---- The exception struct ---------------------------------------------------------------------------

void Exception_CreateStruct(RValue* result, const char* message, const char* longMessage, const char* script, int line,
                            char** texts, int count)
{
    // The prototype is built anew for each exception. Its bracketed class name differs from the
    // instance's, so Exception_IsExceptionStruct matches the exception but not its prototype.
    KKObjectBase* prototype = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->m_className = "[[KKPFLException]]";
    prototype->m_getOwnProperty = JS_DefaultGetOwnProperty;
    prototype->AddObject("toString", JS_NewBuiltinFunction(Struct_DefaultToString, 0, false), KKMF_CONFIGURABLE | KKMF_WRITABLE);

    KKObjectBase* e = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    e->SetDefaultHooks();
    e->m_className = "KKPFLException";
    e->m_prototype = prototype;
    // The prototype is stored straight into the field, so the collector has to be told of the new
    // link by hand.
    GC_WriteBarrier(e, prototype);
    e->AddString("message", message ? message : "", 0);
    e->AddString("longMessage", longMessage ? longMessage : "", 0);
    e->AddString("script", script ? script : "", 0);
    e->AddReal("line", double(line), 0);

    RValue stack;
    stack.kind = RVK_UNSET;
    // Three texts are written at indexes 2, 1 and 0, the first write turning the unset value into
    // an array. With no texts nothing would do that, so the other branch creates an empty array
    // and stacktrace is an array in both cases.
    if (count > 0) {
        // Written last element first, so the array is sized once.
        for (int i = count - 1; i >= 0; --i) {
            RValue text;
            RValue_InitString(&text, texts[i] ? texts[i] : "");
            RValue_SetIndexed(&stack, &text, e, i);
            RValue_FreeIfRef(&text);
        }
    } else {
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        stack.kind = RVK_ARRAY;
        stack.flags = 0;
        stack.arr = a;
    }
    e->AddValue("stacktrace", &stack, 0);
    RValue_FreeIfRef(&stack);
    for (int i = 0; i < count; ++i) MemFree(texts[i]);
    MemFree(texts);

    result->kind = RVK_OBJECT;
    result->flags = 0;
    result->obj = e;
}

void Exception_ThrowRuntimeError(const char* message, const char* longMessage, const char* script, int line,
                                 const std::vector<std::string>& stack)
{
    const int count = int(stack.size());
    // An empty stack still allocates one pointer, because Exception_CreateStruct frees the block
    // whatever the count.
    auto** texts = static_cast<char**>(MemAlloc(sizeof(char*) * size_t(count > 0 ? count : 1)));
    for (int i = 0; i < count; ++i) texts[i] = CopyText(stack[size_t(i)].c_str());
    RValue e;
    Exception_CreateStruct(&e, message, longMessage, script, line, texts, count);
    throw KKPFLException(e);
}

void Exception_Throw(const RValue& value) { throw KKPFLException(value); }

void Exception_ThrowReferenceError(const char* message)
{
    if (!Variable_RegistryExists()) {
        RaiseRuntimeErrorText(message);
        return;
    }
    KKObjectBase* e = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    e->SetDefaultHooks();
    // This class name keeps Exception_IsExceptionStruct false, so an uncaught reference error is
    // treated like any other thrown value and gets the "Unable to find a handler" wording.
    e->m_className = "Error";
    e->AddString("message", message ? message : "", 0);
    e->AddString("name", "ReferenceError", 0);
    e->AddString("callstack", "", 0);
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = e;
    throw KKPFLException(v);
}

bool Exception_IsExceptionStruct(const RValue* value)
{
    // The class name is compared as text, after the kind, object and name pointers have been
    // checked, so numbers, strings and unnamed objects simply give false.
    return RValue_GetKind(value) == RVK_OBJECT && value->obj && value->obj->m_className &&
           std::strcmp(value->obj->m_className, "KKPFLException") == 0;
}

// ---- Unhandled exceptions ---------------------------------------------------------------------------

bool Exception_RaiseNoHandler(const RValue& value)
{
    if (Exception_IsExceptionStruct(&value)) return false;
    RValue text;
    text.kind = RVK_UNDEFINED;
    if (JS_ToString(&text, &value) != 0 || RValue_GetKind(&text) != RVK_STRING) {
        RValue_FreeIfRef(&text);
        return false;
    }
    // The text is copied out and its value released before the raise, because RaiseRuntimeError
    // may throw and skip whatever follows it.
    const std::string message = text.AsString() ? text.AsString() : "";
    RValue_FreeIfRef(&text);
    const RValue* callstack = RValue_GetKind(&value) == RVK_OBJECT && value.obj ? MemberOf(value.obj, "callstack") : nullptr;
    if (callstack && RValue_GetKind(callstack) != RVK_UNSET && RValue_GetKind(callstack) != RVK_UNDEFINED) {
        RValue stack;
        stack.kind = RVK_UNDEFINED;
        // A callstack member that cannot be turned into a string still selects the two-line
        // message, with the second line left blank.
        const bool ok = JS_ToString(&stack, callstack) == 0 && RValue_GetKind(&stack) == RVK_STRING;
        const std::string lines = ok && stack.AsString() ? stack.AsString() : "";
        RValue_FreeIfRef(&stack);
        RaiseRuntimeError("Unable to find a handler for exception %s\n%s\n", message.c_str(), lines.c_str());
    } else {
        RaiseRuntimeError("Unable to find a handler for exception %s\n", message.c_str());
    }
    return true;
}

void Exception_ReportUnhandled(const RValue& value)
{
    int code = 1;
    bool decided = false;
    if (JS_IsCallable(&g_UnhandledExceptionHandler)) {
        RValue result;
        result.kind = RVK_UNDEFINED;
        RValue argument;
        // The handler takes its arguments through non-const pointers, so it gets a copy and the
        // exception's own value stays untouched.
        RValue_Copy(&argument, &value);
        RValue* args[1] = {&argument};
        try {
            Method_CallValue(g_pGlobal, g_pGlobal, result, 1, g_UnhandledExceptionHandler, args);
            // The handler may return something that is not a number. With recording on, a runtime
            // error raised by the conversion below only sets a flag and cannot throw or open a
            // dialog.
            Error_SetRecording(true);   // from here errors are only recorded
            code = RValue_ToInt32(&result);
            // From here the report is skipped: a handler that returned 3 ends the process with
            // status 3 and prints nothing here.
            decided = true;
        } catch (const KKPFLException&) {
            // A handler that throws decides nothing: the exception is reported as if it had none.
        }
        RValue_FreeIfRef(&argument);
        RValue_FreeIfRef(&result);
    }
    if (!decided) {
        TErrStreamConsole text;
        if (Exception_IsExceptionStruct(&value)) {
            static const std::string kRule(92, '#');
            KKObjectBase* e = value.obj;
            RValue* longMessage = MemberOf(e, "longMessage");
            const char* lm = longMessage ? longMessage->AsString() : nullptr;
            // The closing rule follows the long message directly, so it starts its own line only
            // if the message ends with a line break.
            text.Output("%s\n%s%s\n", kRule.c_str(), lm ? lm : "", kRule.c_str());
            RValue* stack = MemberOf(e, "stacktrace");
            // A missing stacktrace gives -1, which keeps the loop from running.
            const int n = stack ? RValue_ArrayLength(stack) : -1;
            for (int i = 0; i < n; ++i) {
                const char* t = stack->arr->ElementAt(i)->AsString();
                text.Output("%s\n", t ? t : "");
            }
        } else {
            RValue s;
            s.kind = RVK_UNDEFINED;
            JS_ToString(&s, &value);
            const char* t = s.AsString();
            text.Output("%s\n", t ? t : "");
            RValue_FreeIfRef(&s);
        }
        // Headless runs and disabled dialogs skip only the window; Error_Show receives the same
        // text with abort set in either case.
        if (!Headless && Error_ShowDialogs()) ErrorDialog_Format(text.text, false);
        Error_Show(text.text, true);
        code = 1;
    }
    Run_ExitCode = code;
    // std::_Exit runs no atexit handlers or static destructors and need not flush stdio, so
    // buffered report text could be lost without this.
    std::fflush(nullptr);
    std::_Exit(code);   // the process state is not unwound: the game is over mid-frame
}

// ---- Built-ins --------------------------------------------------------------------------------------

void F_ExceptionUnhandledHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue fn;
    fn.kind = RVK_UNDEFINED;
    if (argc > 0) std::memcpy(static_cast<void*>(&fn), &args[0], sizeof(RValue));   // borrowed

    RValue installed;
    // Stays undefined when the argument is undefined or absent, which is how a script removes its
    // handler.
    installed.kind = RVK_UNDEFINED;
    installed.flags = 0;
    installed.i64 = 0;
    const uint32_t k = RValue_GetKind(&fn);
    if (k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL) {
        const int32_t i = RValue_ToInt32(&fn);
        // With 2000 built-ins, 1999 is accepted and 2500 is refused, being past the table yet
        // below the script range; 100004 is checked as script 4.
        const bool valid = (i >= 0 && i < BuiltinTable_Count()) || (i >= kScriptFunctionBase && Script_IsValid(i - kScriptFunctionBase));
        if (!valid) {
            RaiseRuntimeError("attempting to call invalid function with script index %d", i);
            // The raise can return, so the function leaves here with the earlier handler still
            // installed.
            return;
        }
        Method_CreateFromId(&installed, i);
    } else if (k != RVK_UNDEFINED) {
        if (!JS_IsCallable(&fn)) {
            RaiseRuntimeError("argument needs to be callable");
            return;
        }
        RValue_Copy(&installed, &fn);
    }

    // Removal comes before addition, so installing the same object again leaves it registered.
    if (RValue_GetKind(&g_UnhandledExceptionHandler) == RVK_OBJECT) ObjectContainer_Remove(g_UnhandledExceptionHandler.obj);
    if (RValue_GetKind(&installed) == RVK_OBJECT) ObjectContainer_Add(installed.obj);
    // The caller's result takes its own reference before the global one is dropped, which keeps
    // the previous handler alive for a script that wants to restore it.
    RValue_Assign(&result, &g_UnhandledExceptionHandler);
    RValue_FreeIfRef(&g_UnhandledExceptionHandler);
    std::memcpy(static_cast<void*>(&g_UnhandledExceptionHandler), &installed, sizeof(RValue));   // the reference moves
}

void Exception_ResetHandler()
{
    if (RValue_GetKind(&g_UnhandledExceptionHandler) == RVK_OBJECT) ObjectContainer_Remove(g_UnhandledExceptionHandler.obj);
    RValue_FreeIfRef(&g_UnhandledExceptionHandler);
    // Overwriting the released value means a later install or a second reset finds no object to
    // remove.
    g_UnhandledExceptionHandler = RValue();
}

std::vector<std::string> Script_CallStackTexts(int max)
{
    std::vector<std::string> frames;
    for (const StackTraceFrame* f = StackTrace_Top(); f && int(frames.size()) < max; f = f->previous)
        frames.push_back(StackTrace_FrameText(f));
    // Sized for the deepest possible result, then cut to the number of views actually filled in.
    std::vector<VMCallView> calls(static_cast<size_t>(VM_ActiveDepth()));
    calls.resize(size_t(VM_CallViews(calls.data(), int(calls.size()))));
    for (size_t i = 0; i < calls.size(); ++i) {
        // The maximum covers both sources together: with max 5 and three native frames, two
        // bytecode calls still fit.
        if (int(frames.size()) >= max) break;
        const VMCallView& c = calls[i];
        const char* name = c.code && c.code->m_pName ? c.code->m_pName : "<unknown>";
        // The innermost call is at its running instruction; a caller is at the call it made, which
        // ends just before its next instruction.
        const int32_t line = VM_LineOf(c.code, i == 0 || c.nextOffset <= 0 ? c.nextOffset : c.nextOffset - 1);
        frames.push_back(line < 0 ? std::string(name) : std::string(name) + ":" + std::to_string(line));
    }
    return frames;
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int max = argc > 0 ? RValue_ToInt32(&args[0]) : 100;
    const std::vector<std::string> frames = Script_CallStackTexts(max < 0 ? 0 : max);   // a negative maximum: the 0 alone
    const int n = int(frames.size());
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    RValue_FreeIfRef(&result);
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = a;
    // Two frames need three elements. If growing fails, the result already holds a valid array and
    // can be returned as it stands.
    if (!a->Grow(n + 1)) return;   // zero-filled: the last element is the number 0
    for (int i = 0; i < n; ++i) RValue_InitString(a->ElementAt(i), frames[size_t(i)].c_str());
}

std::string StackTrace_FrameText(const StackTraceFrame* frame)
{
    std::string text = frame->name ? frame->name : "";
    // Lines are stored from 0 and shown from 1, so 0 prints as ":1"; widening before the addition
    // keeps the largest 32-bit line from overflowing. A negative line leaves the bare name.
    if (frame->line >= 0) text += ":" + std::to_string(int64_t(frame->line) + 1);
    return text;
}
