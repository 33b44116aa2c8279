// Script exceptions: runtime errors caught as exception structs, native try/catch/finally, the
// unhandled report and its exit code, the handler built-in and the call-stack built-in.
#include "ValueTestKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"
#include "tests/Files/Code/GameDataKit.h"
#include "tests/KKTestReset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Follows script errors from where they are raised to where they end: caught as C++ exceptions,
// passed through the native try/catch/finally helpers, or reported at the top level, where an
// installed handler may choose the exit code. Functions push a stack frame for their lifetime, and
// those frames supply the traces checked here. The registry switch decides whether a runtime error
// is thrown or merely recorded, so tests that need a throw turn it on first. Cases that end the
// process run in a child, whose console goes to a file the parent reads afterwards.
RValue* Member(const RValue& e, const char* name) { return e.obj->FindVarSlotByName(name); }

// Compiled functions as the application's code would be: each pushes its frame for its lifetime.
void Leaf()
{
    StackTraceScope frame("gml_Script_leaf", 7);
    RaiseRuntimeError("bad thing %d", 42);
}
void Middle()
{
    // Line -1 means no line is known: the trace then shows the name alone, without "(line ...)".
    StackTraceScope frame("gml_Script_middle", -1);
    Leaf();
}

TEST(Exception, RuntimeErrorIsCaughtAsAnExceptionStruct)
{
    Variable_SetRegistryExists(true);
    StackTraceScope outer("gml_Object_obj_Step_0", 3);
    // The checks sit inside the catch block and would be skipped without a sound if nothing were
    // thrown; this flag makes that case fail.
    bool caught = false;
    try {
        Middle();
    } catch (const KKPFLException& e) {
        caught = true;
        // An assertion, because the lines below follow the object pointer and its prototype.
        ASSERT_TRUE(Exception_IsExceptionStruct(&e.m_value));
        EXPECT_STREQ(e.m_value.obj->m_className, "KKPFLException");
        EXPECT_STREQ(e.m_value.obj->m_prototype->m_className, "[[KKPFLException]]");
        EXPECT_STREQ(Member(e.m_value, "message")->AsString(), "bad thing 42");
        EXPECT_NE(std::string(Member(e.m_value, "longMessage")->AsString()).find("bad thing 42"), std::string::npos);
        EXPECT_STREQ(Member(e.m_value, "script")->AsString(), "gml_Script_leaf");
        EXPECT_EQ(Member(e.m_value, "line")->kind, RVK_NUMBER);
        // The line member is the number 0 although the leaf's frame says 7; the 7 appears only in
        // the text of the trace.
        EXPECT_EQ(Member(e.m_value, "line")->real, 0.0);
        RValue* stack = Member(e.m_value, "stacktrace");
        // One entry for each open frame, innermost first: leaf, middle, then the frame this test
        // pushed itself.
        ASSERT_EQ(RValue_ArrayLength(stack), 3);
        EXPECT_STREQ(stack->arr->ElementAt(0)->AsString(), "gml_Script_leaf (line 7)");
        EXPECT_STREQ(stack->arr->ElementAt(1)->AsString(), "gml_Script_middle");
        EXPECT_STREQ(stack->arr->ElementAt(2)->AsString(), "gml_Object_obj_Step_0 (line 3)");
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(StackTrace_Top(), &outer.frame);   // the unwound frames left the chain
    // Switched off again so that tests after this one do not start with errors being thrown.
    Variable_SetRegistryExists(false);
}

TEST(Exception, BeforeTheRegistryExistsErrorsAreRecordedNotThrown)
{
    Error_ClearLast();
    // With the registry off the same call returns normally, and its formatted message is left in
    // the last error.
    EXPECT_NO_THROW(RaiseRuntimeError("early %s", "error"));
    EXPECT_EQ(LastError(), "early error");
}

TEST(Exception, NativeTryCatchFinally)
{
    KKObjectBase owner;
    std::vector<std::string> log;
    // Thrown value caught; finally after catch; owner scope and stack chain restored.
    Exception_TryCatchFinally(
        [&] {
            ArrayOwnerScope scope(&owner);
            StackTraceScope frame("inner");
            log.push_back("body");
            // This value is released while the stack unwinds, before the catch part reads the
            // text, so the exception needs a reference of its own.
            Held v(Str("thrown"));
            Exception_Throw(v.v);
        },
        [&](const RValue& value) {
            log.push_back(std::string("catch ") + value.AsString());
            EXPECT_EQ(g_CurrentArrayOwner, nullptr);
            EXPECT_EQ(StackTrace_Top(), nullptr);
        },
        [&] { log.push_back("finally"); });
    EXPECT_EQ(log, (std::vector<std::string>{"body", "catch thrown", "finally"}));

    // Finally without catch: runs, then the exception goes on to the outer handler.
    log.clear();
    try {
        // With no catch part, finally runs first and the 5 travels on to the outer handler; the
        // line after this call is skipped.
        Exception_TryFinally([&] { Exception_Throw(RValue(5)); }, [&] { log.push_back("finally"); });
        log.push_back("not reached");
    } catch (const KKPFLException& e) {
        log.push_back("outer " + std::to_string(int(e.m_value.real)));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"finally", "outer 5"}));

    // A catch that throws still runs finally; no exception: catch is skipped.
    log.clear();
    try {
        // The 2 thrown by the catch part replaces the 1, and finally is logged before the outer
        // handler sees it.
        Exception_TryCatchFinally([] { Exception_Throw(RValue(1)); }, [](const RValue&) { Exception_Throw(RValue(2)); },
                                  [&] { log.push_back("finally"); });
    } catch (const KKPFLException& e) {
        log.push_back("rethrown " + std::to_string(int(e.m_value.real)));
    }
    // Nothing is thrown, so only "quiet" is logged and the catch part is never entered.
    Exception_TryCatch([&] { log.push_back("quiet"); }, [&](const RValue&) { log.push_back("never"); });
    EXPECT_EQ(log, (std::vector<std::string>{"finally", "rethrown 2", "quiet"}));
}

TEST(Exception, KKPFLExceptionHoldsItsReference)
{
    RValue s;
    RValue_InitString(&s, "held");
    CountedString* record = s.str;
    {
        // The value s and the two exceptions hold one count each, 3 in all. Copying an exception
        // must add a count, or the destructors at the end of the block would release the string
        // too often.
        KKPFLException a(s);
        KKPFLException b(a);
        EXPECT_EQ(record->m_count, 3);
    }
    EXPECT_EQ(record->m_count, 1);
    RValue_FreeIfRef(&s);
}

void ThrowUnhandledRuntimeError()
{
    Variable_SetRegistryExists(true);
    // No handler inside the body takes the error, so it reaches the top level, which reports it
    // and ends the process.
    Exception_RunTopLevel([] {
        StackTraceScope frame("gml_Script_fails", 12);
        RaiseRuntimeError("unhandled one");
    });
}

// The console lines of a body that ends the process with an unhandled exception (exit code 1).
std::string ConsoleOfUnhandled(void (*body)())
{
    // One file per test: ctest runs these tests at the same time in separate processes.
    const std::string path = testing::TempDir() + "unhandled_console_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // Removes what an earlier run left, so that old text cannot pass for this run's output.
    std::remove(path.c_str());
    // The statement runs in a child process, so redirecting the console and exiting leave the test
    // program itself untouched. The file is read only after the child has ended.
    EXPECT_EXIT(
        {
            Console_SetOutputFile(path.c_str());
            body();
        },
        testing::ExitedWithCode(1), "");
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExceptionDeathTest, UnhandledRuntimeErrorIsReportedOnceBetweenRules)
{
    const std::string rule(92, '#');
    const std::string out = ConsoleOfUnhandled(ThrowUnhandledRuntimeError);
    // The expected order is a rule, the message, a second rule, then the stack line. The [\s\S]*
    // parts run across line breaks, which a dot would not, and \r? accepts either line ending.
    EXPECT_TRUE(std::regex_search(out, std::regex("ERROR!!! :: " + rule + "\r?\n[\\s\\S]*unhandled one[\\s\\S]*" + rule +
                                                  "\r?\ngml_Script_fails \\(line 12\\)")))
        << out;
    // The exception holds the text in both its message and its longMessage, and the report must
    // print it just once.
    EXPECT_EQ(Occurrences(out, "unhandled one"), 1u) << out;
}

TEST(ExceptionDeathTest, UnhandledPlainValuePrintsItsText)
{
    // The lambda captures nothing, which lets it convert to the plain function pointer the helper
    // takes. The thrown number is no exception struct, so its own text, 17, is what gets printed.
    const std::string out = ConsoleOfUnhandled([] { Exception_RunTopLevel([] { Exception_Throw(RValue(17)); }); });
    EXPECT_NE(out.find("ERROR!!! :: 17\n"), std::string::npos) << out;
}

int g_handlerCode = 0;
void Handler(RValue& result, KKObjectBase*, KKObjectBase*, int argc, RValue* args)
{
    // A result is set only for a single exception struct and a code of 0 or more. Otherwise it
    // stays as it came, which is how -1 stands for a handler that returns nothing.
    if (argc == 1 && Exception_IsExceptionStruct(&args[0]) && g_handlerCode >= 0) result = RValue(g_handlerCode);
}

void InstallHandlerAndThrow(int code)
{
    // Set inside the child process, so the parent's copy keeps its value between the two cases.
    g_handlerCode = code;
    RValue fn;
    fn.kind = RVK_OBJECT;
    fn.flags = 0;
    // A native function wrapped in a method object, so the built-in receives a callable value
    // rather than an index.
    fn.obj = new CScriptRef(Handler);
    RValue previous;
    previous.kind = RVK_UNDEFINED;
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &fn);
    ThrowUnhandledRuntimeError();
}

TEST(ExceptionDeathTest, InstalledHandlerDecidesTheExitCode)
{
    // The handler's result becomes the exit code; without a handler the process ends with 1.
    EXPECT_EXIT(InstallHandlerAndThrow(3), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(InstallHandlerAndThrow(-1), testing::ExitedWithCode(0), "");   // undefined result: 0
}

void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(Exception, HandlerBuiltinValidatesAndReturnsThePrevious)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    RValue bad(-1);
    Error_ClearLast();
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &bad);
    EXPECT_EQ(LastError(), "attempting to call invalid function with script index -1");
    // Script ids start at 100000, as the script installed further down shows, so this one names a
    // script that does not exist.
    RValue missingScript(100003);
    Error_ClearLast();
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &missingScript);
    EXPECT_EQ(LastError(), "attempting to call invalid function with script index 100003");
    Held notCallable(Str("text"));
    Error_ClearLast();
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, notCallable.p());
    EXPECT_EQ(LastError(), "argument needs to be callable");
    // None of the three rejected calls may leave anything behind: the handler is still unset, not
    // undefined.
    EXPECT_EQ(RValue_GetKind(&g_UnhandledExceptionHandler), RVK_UNSET);

    // A built-in index and a script id install methods; each call answers the previous handler.
    BuiltinTable_Add("noop_for_handler", Noop, 0, false);
    // The entry just added is the last in the table, so its index is the count less one.
    RValue builtin(BuiltinTable_Count() - 1);
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &builtin);
    EXPECT_EQ(RValue_GetKind(&result), RVK_UNSET);
    ASSERT_TRUE(JS_IsCallable(&g_UnhandledExceptionHandler));
    KKObjectBase* first = g_UnhandledExceptionHandler.obj;
    // The installed method is registered in the object container, which the collector's tests link
    // under the global object to keep its contents alive.
    EXPECT_TRUE(ObjectContainer_Get()->Contains(first));

    ScriptTable_Install({"scr_handler"});
    RValue script(100000);
    RValue previous;
    previous.kind = RVK_UNDEFINED;
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &script);
    // The replaced method is handed back and leaves the container as the new one enters, so the
    // container does not collect old handlers.
    EXPECT_EQ(previous.obj, first);
    EXPECT_FALSE(ObjectContainer_Get()->Contains(first));
    EXPECT_TRUE(ObjectContainer_Get()->Contains(g_UnhandledExceptionHandler.obj));

    RValue undefinedValue;
    undefinedValue.kind = RVK_UNDEFINED;
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &undefinedValue);
    // Passing undefined is accepted and stored as undefined, unlike the unset state before the
    // first installation.
    EXPECT_EQ(RValue_GetKind(&g_UnhandledExceptionHandler), RVK_UNDEFINED);

    // The game's end drops an installed handler: the next game starts with none.
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &script);
    ASSERT_TRUE(JS_IsCallable(&g_UnhandledExceptionHandler));
    KKTest_ResetRuntime();
    EXPECT_EQ(RValue_GetKind(&g_UnhandledExceptionHandler), RVK_UNSET);
}

TEST(Exception, DebugGetCallstackListsInnermostFirstAndEndsWithZero)
{
    // Declared in order, so e is the innermost frame. Stored lines count from 0 and are printed
    // one higher, 12 as "e:13", while -1 prints the name alone.
    StackTraceScope a("a", 0), b("b", -1), c("c", 11), d("d", 2), e("e", 12);
    RValue two(2);
    RValue result;
    result.kind = RVK_UNDEFINED;
    F_DebugGetCallstack(result, nullptr, nullptr, 1, &two);
    // The argument limits the frames to two; the closing 0 makes the third element.
    ASSERT_EQ(RValue_ArrayLength(&result), 3);
    EXPECT_STREQ(result.arr->ElementAt(0)->AsString(), "e:13");
    EXPECT_STREQ(result.arr->ElementAt(1)->AsString(), "d:3");
    EXPECT_EQ(result.arr->ElementAt(2)->kind, RVK_NUMBER);
    EXPECT_EQ(result.arr->ElementAt(2)->real, 0.0);

    // Without an argument all five frames are listed, and the closing 0 brings the length to 6.
    F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_ArrayLength(&result), 6);
    EXPECT_STREQ(result.arr->ElementAt(3)->AsString(), "b");
    EXPECT_STREQ(result.arr->ElementAt(4)->AsString(), "a:1");

    RValue negative(-4);
    F_DebugGetCallstack(result, nullptr, nullptr, 1, &negative);
    // A negative limit lists no frame, so the closing 0 is all that remains.
    EXPECT_EQ(RValue_ArrayLength(&result), 1);
    RValue_FreeIfRef(&result);
}

} // namespace
