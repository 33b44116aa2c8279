// Assembled programs run by the interpreter: operators over every kind pair, comparisons,
// conversions, strings, arrays with copy on write, structs and methods, with blocks over
// instances, try blocks, recursion, and the runtime errors with their wordings.
#include "AsmKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_WriteGuard.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Internal.h"
#include "Files/Data/Data_File.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/IO/PlayforgeM.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <functional>

#include <limits>
#include <sstream>

namespace {

RValue Undef()
{
    RValue r;
    r.i64 = 0;
    r.flags = 0;
    r.kind = RVK_UNDEFINED;
    return r;
}

// One two-argument script per operator: NAME(a, b) = a OP b, both as variables.
std::string OperatorScripts()
{
    std::string s;
    for (const char* op : {"add", "sub", "mul", "div", "rem", "mod", "and", "or", "xor", "shl", "shr"}) {
        s += std::string(".script ") + op + "\n.args 2\n    push.v arg.argument0\n    push.v arg.argument1\n    " + op + ".v.v\n    ret.v\n";
    }
    s += ".script add_js\n.args 2\n    push.v arg.argument0\n    push.v arg.argument1\n    add.v.v 0x100\n    ret.v\n";
    s += ".script shr_u\n.args 2\n    push.v arg.argument0\n    push.v arg.argument1\n    shr.v.v 0x8000\n    ret.v\n";
    for (const char* k : {"lt", "le", "eq", "ne", "gt", "seq", "leq"})
        s += std::string(".script cmp_") + k + "\n.args 2\n    push.v arg.argument0\n    push.v arg.argument1\n    set.v.v " + k +
             "\n    ret.v\n";
    for (const char* t : {"d.s", "i.v", "v.b", "v.d", "v.i", "s.d"})
        s += std::string(".script conv_") + t[0] + t[2] + "\n.args 1\n    push.v arg.argument0\n    conv." + t + "\n    ret.v\n";
    return s;
}

struct Expect {
    uint32_t kind;
    double real = 0;
    int64_t whole = 0;
    const char* text = nullptr;
};
// An argument of a case table, made into a fresh value only when the case runs (a table of
// values would hold references nobody releases).
struct Arg {
    uint32_t kind;
    double real = 0;
    int64_t whole = 0;
    const char* text = nullptr;
};
Arg AN(double d) { return {RVK_NUMBER, d}; }
Arg AI(int32_t v) { return {RVK_INT32, 0, v}; }
Arg AL(int64_t v) { return {RVK_INT64, 0, v}; }
Arg AS(const char* t) { return {RVK_STRING, 0, 0, t}; }
Arg AU() { return {RVK_UNDEFINED}; }
Arg AMissingText() { return {RVK_STRING, 1}; }   // a string value without a text record
Arg AArr() { return {RVK_ARRAY, 1}; }   // [1]
Arg AM(const char* script) { return {RVK_OBJECT, 0, 0, script}; }   // a method of the script

std::vector<RValue> Make(const std::vector<Arg>& args)
{
    std::vector<RValue> out(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        RValue& v = out[i];
        v.flags = 0;
        v.i64 = 0;
        switch (a.kind) {
        case RVK_STRING:
            if (a.real == 1) {
                v.kind = RVK_STRING;
                v.str = nullptr;
            } else {
                RValue_InitString(&v, a.text);
            }
            break;
        case RVK_INT32: v.kind = RVK_INT32; v.i32 = int32_t(a.whole); break;
        case RVK_INT64: v.kind = RVK_INT64; v.i64 = a.whole; break;
        case RVK_ARRAY: {
            v.kind = RVK_UNDEFINED;
            RValue one(a.real);
            RValue_SetIndexed(&v, &one, nullptr, 0);
            break;
        }
        case RVK_OBJECT: Method_CreateFromId(&v, 100000 + Script_FindIndex(a.text)); break;
        default: v.kind = a.kind; v.real = a.real; break;
        }
    }
    return out;
}

Expect Num(double d) { return {RVK_NUMBER, d}; }
Expect Int(int64_t v) { return {RVK_INT32, 0, v}; }
Expect Long(int64_t v) { return {RVK_INT64, 0, v}; }
Expect Text(const char* t) { return {RVK_STRING, 0, 0, t}; }
Expect Bool(bool b) { return {RVK_BOOL, b ? 1.0 : 0.0}; }

void Check(const RValue& r, const Expect& e, const std::string& what)
{
    ASSERT_EQ(RValue_GetKind(&r), e.kind) << what;
    switch (e.kind) {
    case RVK_NUMBER:
    case RVK_BOOL:
        if (std::isinf(e.real)) EXPECT_TRUE(std::isinf(r.real)) << what;
        else EXPECT_DOUBLE_EQ(r.real, e.real) << what;
        break;
    case RVK_INT32: EXPECT_EQ(r.i32, e.whole) << what; break;
    case RVK_INT64: EXPECT_EQ(r.i64, e.whole) << what; break;
    case RVK_STRING: EXPECT_STREQ(r.AsString(), e.text) << what; break;
    default: break;
    }
}

} // namespace

TEST(Programs, OperatorsOverKindPairs)
{
    ASSERT_TRUE(Asm_Load(OperatorScripts()));
    struct Case {
        const char* script;
        Arg left, right;
        Expect want;
    };
    const Case cases[] = {
        {"add", AI(2147483647), AI(1), Int(-2147483647 - 1)},   // 32-bit wrap
        {"add", AI(1), AL(1), Long(2)},
        {"add", AN(1.5), AI(2), Num(3.5)},
        {"add", AS("ab"), AS("cd"), Text("abcd")},
        {"add", AN(1.5), AS("2.9"), Num(3.5)},                  // the text's value truncated
        {"add", AI(5), AS("12"), Int(17)},
        {"add_js", AN(1.0), AS("x"), Text("1x")},
        {"sub", AL(10), AI(3), Long(7)},
        {"sub", AS("10"), AS("4"), Num(6)},
        {"mul", AN(3.0), AS("ab"), Text("ababab")},
        {"mul", AN(-1.0), AS("ab"), Text("")},
        {"mul", AI(-65536), AI(65536), Int(0)},
        {"div", AI(7), AI(2), Int(3)},
        {"div", AN(7.0), AN(0.0), Num(INFINITY)},
        {"div", AI(INT32_MIN), AI(-1), Int(INT32_MIN)},              // wraps, never traps
        {"rem", AN(7.9), AN(2.0), Num(3)},
        {"rem", AL(-9), AI(2), Long(-4)},
        {"mod", AN(7.5), AN(2.0), Num(1.5)},
        {"mod", AI(-7), AI(3), Int(-1)},
        {"mod", AL(INT64_MIN), AL(-1), Long(0)},
        {"mod", AN(-7.5), AI(2), Num(-1.5)},
        {"mod", AN(7.5), AN(-2.0), Num(1.5)},
        {"and", AI(6), AI(3), Int(2)},
        {"and", AN(-1.5), AN(6.9), Num(6)},                   // truncated toward zero
        {"and", AN(4294967296.0 + 5), AN(4294967297.0), Num(4294967297.0)},   // 64 bits kept
        {"or", AN(4.0), AI(1), Num(5)},
        {"xor", AN(65535.0), AI(53256), Num(12279)},
        {"xor", AN(-3.0), AN(1.0), Num(-4)},
        {"xor", AL(6), AI(3), Long(5)},
        {"shl", AI(1), AI(33), Int(2)},
        {"shl", AN(1.0), AN(40.0), Num(1099511627776.0)},
        {"shr", AN(-8.0), AN(1.0), Num(-4)},
        {"shr_u", AL(-8), AI(1), Long(0x7FFFFFFFFFFFFFFCll)},
    };
    for (const Case& c : cases) {
        RValue got = Asm_Run(c.script, Make({c.left, c.right}));
        Check(got, c.want, c.script);
        RValue_FreeIfRef(&got);
    }
}

// sqrt of one argument is taken in place for a number neither negative nor NaN; the rest calls the
// built-in, with its errors.
TEST(Programs, SquareRootsGiveWhatTheBuiltInGives)
{
    ASSERT_TRUE(Asm_Load(".script root\n.args 1\n    push.v arg.argument0\n    call.i sqrt 1\n    ret.v\n"));
    const struct {
        Arg x;
        double want;
    } roots[] = {{AN(16.0), 4.0}, {AN(2.0), std::sqrt(2.0)}, {AN(-0.0), -0.0}, {AI(9), 3.0}, {AN(INFINITY), INFINITY}};
    for (const auto& c : roots) {
        RValue got = Asm_Run("root", Make({c.x}));
        ASSERT_EQ(RValue_GetKind(&got), uint32_t(RVK_NUMBER)) << c.want;
        EXPECT_EQ(std::memcmp(&got.real, &c.want, sizeof(double)), 0) << c.want << " (the same bits, -0 kept)";
    }
    const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex("root"))->GetCode()->m_pVM->m_pDecoded);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->code[1].op, vm::OP_CALL_SQRT);
    EXPECT_EQ(Asm_Error("root", Make({AN(-1.0)})), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(Asm_Error("root", Make({AN(std::numeric_limits<double>::quiet_NaN())})), "Cannot apply sqrt to NaN");
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

TEST(Programs, ComparisonsAndConversions)
{
    ASSERT_TRUE(Asm_Load(OperatorScripts()));
    struct Case {
        const char* script;
        std::vector<Arg> args;
        Expect want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"cmp_eq", {AN(0.1 + 0.2), AN(0.3)}, Bool(true)},          // within the epsilon
        {"cmp_eq", {AN(1.0), AN(1.00002)}, Bool(false)},
        {"cmp_eq", {AN(nan), AN(nan)}, Bool(false)},
        {"cmp_ne", {AN(nan), AN(nan)}, Bool(true)},
        {"cmp_gt", {AN(nan), AN(nan)}, Bool(true)},
        {"cmp_lt", {AN(nan), AN(1.0)}, Bool(false)},
        {"cmp_eq", {AN(INFINITY), AN(INFINITY)}, Bool(true)},
        {"cmp_lt", {AL(1ll << 62), AL((1ll << 62) + 1)}, Bool(true)},   // exact before it becomes a double
        {"cmp_eq", {AI(5), AI(6)}, Bool(false)},
        {"cmp_eq", {AN(5.0), AS("abc")}, Bool(false)},               // no error for equality
        {"cmp_lt", {AS("ab"), AS("abc")}, Bool(true)},
        {"cmp_le", {AS("b"), AS("abc")}, Bool(false)},
        {"cmp_gt", {AS("\xC3\xA9"), AS("z")}, Bool(true)},      // bytes compare unsigned, from the first
        {"cmp_lt", {AS("ab"), AS("ac")}, Bool(true)},
        {"cmp_eq", {AS("abc"), AS("abc")}, Bool(true)},
        // A missing text equals the empty text and is greater than any other, on either side.
        {"cmp_eq", {AMissingText(), AS("")}, Bool(true)},
        {"cmp_eq", {AS(""), AMissingText()}, Bool(true)},
        {"cmp_gt", {AMissingText(), AS("abc")}, Bool(true)},
        {"cmp_lt", {AS("abc"), AMissingText()}, Bool(true)},
        {"cmp_lt", {AMissingText(), AS("abc")}, Bool(false)},
        {"cmp_eq", {AU(), AU()}, Bool(true)},
        {"cmp_eq", {AU(), AN(0.0)}, Bool(false)},
        {"cmp_ne", {AU(), AN(0.0)}, Bool(true)},
        {"cmp_seq", {AN(2.0), AS("2")}, Bool(false)},
        {"cmp_leq", {AN(2.0), AS("2")}, Bool(true)},
        {"conv_ds", {AN(0.1)}, Text("0.1")},
        {"conv_ds", {AN(1234567.0)}, Text("1.23457e+06")},
        {"conv_iv", {AI(5)}, Num(5)},
        {"conv_vb", {AU()}, Bool(false)},
        {"conv_vb", {AN(0.7)}, Bool(true)},
        {"conv_vi", {AN(-2.9)}, Int(-2)},
        {"conv_sd", {AS("2.5")}, Num(2.5)},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = Make(c.args);
        RValue got = Asm_Run(c.script, std::move(args));
        Check(got, c.want, c.script);
        RValue_FreeIfRef(&got);
    }
}

TEST(Programs, RecursionDeepEnoughToPassManyStackBlocks)
{
    ASSERT_TRUE(Asm_Load(R"(
.script fib
.args 1
    push.v arg.argument0
    pushi 2
    set.i.v lt
    bf recurse
    push.v arg.argument0
    ret.v
recurse:
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i fib 1
    push.v arg.argument0
    pushi 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
.script depth
.args 1
.local n
    push.v arg.argument0
    pop.v.v local.n
    push.v local.n
    pushi 0
    set.i.v le
    bf deeper
    push.d 0
    ret.d
deeper:
    push.v local.n
    pushi 1
    sub.i.v
    call.i depth 1
    pushi 1
    add.i.v
    ret.v
.script falloff
.args 0
    push.d 5
    popz.d
)"));
    RValue r = Asm_Run("fib", {RValue(20.0)});
    Check(r, Num(6765), "fib");
    r = Asm_Run("depth", {RValue(5000.0)});   // far past one 32 KB stack block of frames
    Check(r, Num(5000), "depth");
    // A code entry that ends without a value leaves the result as the caller set it.
    r = RValue(7.0);
    CScript* s = Script_GetByIndex(Script_FindIndex("falloff"));
    ASSERT_TRUE(VM_ExecCode(nullptr, nullptr, s->GetCode(), &r, nullptr, 0, 0));
    Check(r, Num(7), "falloff");
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// Recursion with no end runs until the value stack is used up (call.i and call.v, whose sites hold
// the callee after the first call; a frame of many locals; one whose declared arguments are padded
// past the passed ones), and then the process ends with exit code 1: the game cannot go on.
TEST(ProgramsDeathTest, EndlessRecursionEndsTheProcessWhenTheStackIsUsedUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string locals = ".local";
    for (int i = 0; i < 80; ++i) locals += (i ? ", l" : " l") + std::to_string(i);
    const std::string program = R"(
.script forever_i
    call.i forever_i 0
    ret.v
.script forever_v
.args 1
    push.v arg.argument0
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 1
    ret.v
.script wide
)" + locals + R"(
    call.i wide 0
    ret.v
.script padded
.args 90
    call.i padded 0
    ret.v
)";
    ASSERT_TRUE(Asm_Load(program.c_str()));
    for (const char* name : {"forever_i", "forever_v", "wide", "padded"}) {
        std::vector<RValue> args;
        if (std::string(name) == "forever_v") {   // the method to call
            RValue m;
            Method_CreateFromId(&m, 100000 + Script_FindIndex(name));
            args.push_back(m);
        }
        EXPECT_EXIT(Asm_Error(name, std::move(args)), testing::ExitedWithCode(1), "") << name;
    }
}

// A fatal signal inside a built-in that bytecode called: the crash report names the running bytecode
// frames, innermost first, as debug_get_callstack gives them, and the failing code entry.
void CrashInsideABuiltin(RValue&, CInstance*, CInstance*, int, RValue*) { std::raise(SIGSEGV); }

TEST(ProgramsDeathTest, ACrashInsideABuiltinReportsTheBytecodeFrames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = testing::TempDir() + "crash-bytecode";
    std::filesystem::remove_all(dir);
    const auto crash = [&] {
        g_RunOptions.crashReportDir = dir;
        CrashReport_Install();
        BuiltinTable_Add("test_crash_here", CrashInsideABuiltin, 0, false);
        if (!Asm_Load(R"(
.script crash_outer
    call.i crash_inner 0
    ret.v
.script crash_inner
    call.i test_crash_here 0
    ret.v
)")) std::_Exit(3);
        Asm_Run("crash_outer");
    };
    EXPECT_EXIT(crash(), testing::ExitedWithCode(1), "");
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t inner = report.find("crash_inner\n"), outer = report.find("crash_outer\n");
    ASSERT_NE(inner, std::string::npos) << report;
    ASSERT_NE(outer, std::string::npos) << report;
    EXPECT_LT(inner, outer) << "innermost first:\n" << report;
    EXPECT_NE(report.find("Failing function is\n"), std::string::npos) << report;
}

// The this value of a call by value names an instance: an undefined one is a conversion error, not
// the current self; -1 is the current self.
TEST(Programs, CallByValueConvertsItsThisValue)
{
    ASSERT_TRUE(Asm_Load(R"(
.script one
    push.d 1
    ret.d
.script call_with_undefined_this
.args 1
    push.u
    push.v arg.argument0
    call.v 0
    ret.v
.script call_with_self
.args 1
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 0
    ret.v
)"));
    EXPECT_EQ(Asm_Error("call_with_undefined_this", Make({AM("one")})), "I32 argument is undefined");
    RValue r = Asm_Run("call_with_self", Make({AM("one")}));
    EXPECT_EQ(r.real, 1.0);
}

// f(...) of a function value in a local or an argument, with the -1 that names the caller's self
// as this (as a number made a value, or as an int), runs with the caller's self whether the call
// is entered at once or takes the general path (a bound method, a script id, which run the
// sequence's instructions one by one); a breakpoint anywhere in the sequence unfuses its head.
TEST(Programs, FunctionValueCallsRunWithTheCallersSelf)
{
    ASSERT_TRUE(Asm_Load(R"(
.script tag_plus
.args 1
    push.v self.tag
    push.v arg.argument0
    add.v.v
    ret.v
.script tag_of
    push.v self.tag
    ret.v
.script call_local
.args 1
.local f
    push.v arg.argument0
    pop.v.v local.f
    push.d 5
    push.d -1
    conv.d.v
    push.v local.f
    call.v 1
    ret.v
.script call_arg_int
.args 1
    push.d 5
    push.i -1
    push.v arg.argument0
    call.v 1
    ret.v
.script call_arg_none
.args 1
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 0
    push.d 5
    add.v.v
    ret.v
)"));
    RValue self, other;
    RValue_NewStruct(&self);
    RValue_NewStruct(&other);
    self.obj->AddReal("tag", 100, 7);
    other.obj->AddReal("tag", 200, 7);
    RValue plus, of, boundPlus, boundOf;
    Method_CreateFromId(&plus, 100000 + Script_FindIndex("tag_plus"));
    Method_CreateFromId(&of, 100000 + Script_FindIndex("tag_of"));
    Method_CopyBoundTo(static_cast<CScriptRef*>(plus.obj), other.obj, &boundPlus);
    Method_CopyBoundTo(static_cast<CScriptRef*>(of.obj), other.obj, &boundOf);
    const RValue plusId(double(100000 + Script_FindIndex("tag_plus"))), ofId(double(100000 + Script_FindIndex("tag_of")));
    const struct {
        const char* program;
        const RValue* fn;
        double expected;
        const char* what;
    } cases[] = {
        {"call_local", &plus, 105, "a method in a local"},
        {"call_arg_int", &plus, 105, "a method in an argument, this an int"},
        {"call_arg_none", &of, 105, "no argument: the result in the this value's slot"},
        {"call_local", &boundPlus, 205, "a bound method"},
        {"call_arg_none", &boundOf, 205, "a bound method, no argument"},
        {"call_arg_int", &plusId, 105, "a script id"},
        {"call_arg_none", &ofId, 105, "a script id, no argument"},
    };
    auto runAll = [&](const std::string& when) {
        for (int round = 0; round < 3; ++round)
            for (const auto& k : cases) {
                RValue fn = Undef();
                RValue_Copy(&fn, k.fn);
                Check(Asm_Run(k.program, {fn}, self.obj), Num(k.expected), std::string(k.what) + " " + when + " round " + std::to_string(round));
            }
    };
    runAll("fused");
    for (const char* program : {"call_local", "call_arg_int", "call_arg_none"}) {
        const VMBuffer* buffer = Script_GetByIndex(Script_FindIndex(program))->GetCode()->m_pVM;
        ASSERT_NE(buffer->m_pDecoded, nullptr);
        const auto* decoded = reinterpret_cast<const vm::Program*>(buffer->m_pDecoded);
        size_t head = 0;
        while (head < decoded->code.size() && decoded->code[head].op != vm::OP_FUSED_VALUE_CALL) ++head;
        ASSERT_LT(head, decoded->code.size()) << program << ": the push of -1 heads the call";
        const vm::DInst& h = decoded->code[head];
        for (size_t on = head + 1; decoded->code[on - 1].op != vm::OP_CALL_VALUE; ++on) {   // each instruction up to the call
            auto* at = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + decoded->code[on].offset);
            VM_Init();
            VM_AddBreakpoint(at, 0, nullptr);
            VM_ArmBreakpoints();
            EXPECT_EQ(h.op, h.orig) << program << ": the head runs as itself";
            VM_ClearBreakpoints();
            EXPECT_EQ(h.op, vm::OP_FUSED_VALUE_CALL) << program;
        }
    }
    runAll("after the breakpoints");
    for (RValue* v : {&plus, &of, &boundPlus, &boundOf, &self, &other}) RValue_FreeIfRef(v);
}

// A number returned (an operator's result, an argument, the top) to a caller that stores it to a
// local lands in the local, over a plain value, a string or an array the local held (released), and the
// caller goes on past the store.
TEST(Programs, ANumberReturnedToAStoreReachesTheLocal)
{
    ASSERT_TRUE(Asm_Load(R"(
.script twice
.args 1
    push.v arg.argument0
    push.d 2
    mul.d.v
    ret.v
.script sum2
.args 2
    push.v arg.argument0
    push.v arg.argument1
    add.v.v
    ret.v
.script twice_plus_one
.args 1
    push.v arg.argument0
    call.i twice 1
    push.d 1
    add.d.v
    ret.v
.script ident
.args 1
    push.v arg.argument0
    ret.v
.script via_ret
.args 1
    push.v arg.argument0
    call.i twice 1
    ret.v
.script store_all
.args 1
.local s, t, u, w, x, y
    push.d 3
    call.i array_create 1
    pop.v.v local.x
    push.v arg.argument0
    call.i ident 1
    pop.v.v local.x
    push.v arg.argument0
    call.i via_ret 1
    pop.v.v local.y
    push.s "held"
    pop.v.v local.s
    push.d 3
    call.i array_create 1
    pop.v.v local.t
    push.v arg.argument0
    call.i twice 1
    pop.v.v local.s
    push.v arg.argument0
    push.d 5
    call.i sum2 2
    pop.v.v local.t
    push.d 7
    pop.v.v local.u
    push.v arg.argument0
    call.i twice_plus_one 1
    pop.v.v local.u
    push.v arg.argument0
    call.i twice 1
    pop.v.v local.w
    push.v local.s
    push.d 1000
    mul.d.v
    push.v local.t
    add.v.v
    push.d 1000
    mul.d.v
    push.v local.u
    add.v.v
    push.d 1000
    mul.d.v
    push.v local.w
    add.v.v
    push.v local.x
    push.v local.y
    add.v.v
    push.d 1000000000000
    mul.d.v
    add.v.v
    ret.v
)"));
    for (int round = 0; round < 3; ++round)   // the call sites filled, then from their caches
        Check(Asm_Run("store_all", {RValue(10.0)}), Num(30020015021020.0), "round " + std::to_string(round));
}

// A recursion far deeper than any fixed table of calls would allow keeps working: only a value
// stack used up ends it.
TEST(Programs, DeepRecursionRunsAsDeepAsTheStackAllows)
{
    ASSERT_TRUE(Asm_Load(R"(
.script sum_to
.args 1
    push.v arg.argument0
    push.d 0
    set.d.v le
    bf deeper
    push.d 0
    ret.d
deeper:
    push.v arg.argument0
    push.d 1
    sub.d.v
    call.i sum_to 1
    push.v arg.argument0
    add.v.v
    ret.v
)"));
    RValue r = Asm_Run("sum_to", {RValue(50000.0)});
    EXPECT_EQ(r.real, 50000.0 * 50001.0 / 2);
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

TEST(Programs, ArgumentsLocalsAndCallsBetweenScripts)
{
    ASSERT_TRUE(Asm_Load(R"(
.script pair
.args 3
    push.v arg.argument2        ; declared but not passed: undefined
    call.i is_undefined 1
    ret.v
.script caller
    push.d 1
    call.i pair 1               ; a nested call with fewer arguments than declared
    ret.v
.script nested_falloff
    call.i nothing 0            ; runs off its end: the call gives the number 0
    ret.v
.script nothing
    push.d 3
    popz.v
.script assigns
.args 1
    push.d 42
    pop.v.v arg.argument0
    exit.i
)"));
    RValue r = Asm_Run("caller");
    Check(r, Num(1), "caller");
    r = Asm_Run("nested_falloff");
    Check(r, Num(0), "nested_falloff");
    // An argument the script assigns is visible in the caller's array after a normal end.
    RValue args[1];
    args[0] = RValue(1.0);
    CScript* s = Script_GetByIndex(Script_FindIndex("assigns"));
    r = Undef();
    ASSERT_TRUE(VM_ExecCode(nullptr, nullptr, s->GetCode(), &r, args, 1, 0));
    EXPECT_EQ(args[0].real, 42.0);
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED);
}

TEST(Programs, StringsAndArraysWithCopyOnWrite)
{
    ASSERT_TRUE(Asm_Load(R"(
.script modify
.args 1
    pushi 1234
    break setowner
    push.d 99
    pushi 0
    pop.v.v arg.argument0[]
    push.v arg.argument0
    ret.v
.script first_of
.args 1
    push.v arg.argument0
    pushi 0
    break pushaf
    ret.v
.script greet
    push.s "hello, "
    push.s "world"
    add.s.s
    dup.v 0
    add.v.v
    ret.v
.script grid
.local g
    ; g[2][1] = 7 through the element-for-writing path
    push.d 0
    pushi 0
    pop.v.v local.g[]
    push.d 7
    push.v local.g
    pushi 2
    break pushac
    pushi 1
    break popaf
    push.v local.g
    pushi 2
    break pushaf
    pushi 1
    break pushaf
    ret.v
)"));
    // modify's copy is written, the caller's array keeps its element.
    CScript* m = Script_GetByIndex(Script_FindIndex("modify"));
    RValue arr;
    arr.kind = RVK_UNDEFINED;
    RValue ten(10.0);
    RValue_SetIndexed(&arr, &ten, nullptr, 0);
    RValue arg;
    RValue_Copy(&arg, &arr);
    RValue out = Undef();
    ASSERT_TRUE(VM_ExecCode(nullptr, nullptr, m->GetCode(), &out, &arg, 1, 0));
    ASSERT_EQ(RValue_GetKind(&out), RVK_ARRAY);
    EXPECT_EQ(out.arr->ElementAt(0)->real, 99.0);
    EXPECT_EQ(arr.arr->ElementAt(0)->real, 10.0);
    EXPECT_NE(out.arr, arr.arr);
    RValue_FreeIfRef(&out);
    RValue_FreeIfRef(&arg);

    RValue a2;
    RValue_Copy(&a2, &arr);
    RValue r = Asm_Run("first_of", {a2});
    Check(r, Num(10), "first_of");
    RValue_FreeIfRef(&arr);

    RValue greeting = Asm_Run("greet");
    Check(greeting, Text("hello, worldhello, world"), "greet");
    RValue_FreeIfRef(&greeting);
    RValue cell = Asm_Run("grid");
    Check(cell, Num(7), "grid");
}

TEST(Programs, StructsMethodsAndBoundSelf)
{
    ASSERT_TRUE(Asm_Load(R"(
.script make
.local s
    call.i @@NewObject@@ 0
    pop.v.v local.s
    push.d 5
    push.v local.s
    pop.v.v stacktop.px         ; s.px = 5
    push.v local.s
    ret.v
.script getx
    push.v self.px
    ret.v
.script triple
.args 1
    push.v arg.argument0
    pushi 3
    mul.i.v
    ret.v
.script call_method
.args 2
    push.v arg.argument1        ; the argument
    push.d -1                   ; this: the current self
    conv.d.v
    push.v arg.argument0        ; the method
    call.v 1
    ret.v
.script call_bound
.args 1
    push.u
    push.u
    push.v arg.argument0
    call.v 0
    ret.v
.script call_as_self_real
.args 1
    push.d -1                   ; this: the current self, as a number
    conv.d.v
    push.v arg.argument0
    call.v 0
    ret.v
.script call_as_self_int
.args 1
    pushi -1                    ; this: the current self, as an int
    push.v arg.argument0
    call.v 0
    ret.v
)"));
    RValue s = Asm_Run("make");
    ASSERT_EQ(RValue_GetKind(&s), RVK_OBJECT);
    RValue* x = s.obj->FindVarSlotByName("px");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->real, 5.0);

    RValue triple;
    Method_CreateFromId(&triple, 100000 + Script_FindIndex("triple"));
    RValue r = Asm_Run("call_method", {triple, RValue(7.0)});
    Check(r, Num(21), "call_method");

    // A this of -1 runs the method with the caller's self, on the first call of a site and on the
    // calls after it (which the site's cache enters).
    for (const char* caller : {"call_as_self_real", "call_as_self_int"}) {
        RValue unbound;
        Method_CreateFromId(&unbound, 100000 + Script_FindIndex("getx"));
        for (int round = 0; round < 3; ++round) {
            RValue m;
            RValue_Copy(&m, &unbound);
            Check(Asm_Run(caller, {m}, s.obj), Num(5), std::string(caller) + " round " + std::to_string(round));
        }
        RValue_FreeIfRef(&unbound);
    }

    // A method bound to the struct runs with it as self, whoever calls it.
    RValue getx;
    Method_CreateFromId(&getx, 100000 + Script_FindIndex("getx"));
    RValue_Copy(&static_cast<CScriptRef*>(getx.obj)->m_boundSelf, &s);
    r = Asm_Run("call_bound", {getx});
    Check(r, Num(5), "call_bound");

    // Compiled code calls the bytecode method and a built-in index through the same entry.
    RValue seven(7.0);
    RValue* argv[1] = {&seven};
    RValue result = Undef();
    Method_CreateFromId(&triple, 100000 + Script_FindIndex("triple"));
    Method_CallValue(nullptr, nullptr, result, 1, triple, argv);
    Check(result, Num(21), "Method_CallValue");
    RValue_FreeIfRef(&s);
}

namespace {
// A compiled function handed to bytecode as a method value: doubles its argument.
RValue& CompiledDouble(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Result_SetReal(result, argc > 0 ? 2 * RValue_ToReal(args[0]) : -1);
    return result;
}
} // namespace

// `new` runs a constructor of bytecode as a call of the running code: the struct comes back
// whatever the constructor returns, missing arguments are undefined, self inside is the struct
// and other the caller's self, a constructor may make structs of its own, and a throw from a
// constructor reaches the caller's try block with the calls between it left.
TEST(Programs, NewRunsItsConstructorAndGivesTheStruct)
{
    ASSERT_TRUE(Asm_Load(R"(
.constructor Pt
.args 3
    break isstaticok
    bt pt_ready
    break setstatic
pt_ready:
    push.v arg.argument0
    pop.v.v self.px
    push.v arg.argument1
    pop.v.v self.py
    push.v arg.argument2
    pop.v.v self.pz
    push.v other.tag
    pop.v.v self.from
    push.d 99
    ret.v
.constructor Pair
.args 1
    break isstaticok
    bt pair_ready
    break setstatic
pair_ready:
    push.d 6
    pop.v.v self.tag
    push.v arg.argument0
    push.d 2
    push.i Pt
    call.i @@NewPFLObject@@ 3
    pop.v.v self.inner
    push.d 5
    pop.v.v self.px
    exit.i
.constructor Bad
    break isstaticok
    bt bad_ready
    break setstatic
bad_ready:
    push.s "refused"
    call.i @@throw@@ 1
    popz.v
    exit.i
.script make_pt
    push.d 7
    push.d 2
    push.d 1
    push.i Pt
    call.i @@NewPFLObject@@ 4
    ret.v
.script make_pt_short
    push.d 1
    push.i Pt
    call.i @@NewPFLObject@@ 2
    ret.v
.script make_pair
    push.d 3
    push.i Pair
    call.i @@NewPFLObject@@ 2
    ret.v
.script make_bad
.local e
    push.i -1
    push.i @caught
    call.i @@try_hook@@ 2
    popz.v
    push.i Bad
    call.i @@NewPFLObject@@ 1
    ret.v
caught:
    pop.v.v local.e
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.e
    ret.v
)"));
    RValue caller = Asm_Run("make_pair");   // any struct: the callers' self, whose tag the constructor reads
    ASSERT_EQ(RValue_GetKind(&caller), RVK_OBJECT);
    caller.obj->AddReal("tag", 40, 7);
    auto member = [](const RValue& s, const char* name) {
        const RValue* v = RValue_GetKind(&s) == RVK_OBJECT ? s.obj->FindVarSlotByName(name) : nullptr;
        return v ? *v : Undef();
    };
    const struct {
        const char* script;
        double x, y;
        bool zGiven;
    } cases[] = {{"make_pt", 1, 2, true}, {"make_pt_short", 1, 0, false}};
    for (int round = 0; round < 2; ++round)
        for (const auto& k : cases) {
            const std::string what = std::string(k.script) + " round " + std::to_string(round);
            RValue s = Asm_Run(k.script, {}, caller.obj);
            ASSERT_EQ(RValue_GetKind(&s), RVK_OBJECT) << what;
            Check(member(s, "px"), Num(k.x), what);
            const RValue y = member(s, "py"), z = member(s, "pz");
            if (k.y) Check(y, Num(k.y), what);
            else EXPECT_EQ(RValue_GetKind(&y), RVK_UNDEFINED) << what;
            if (k.zGiven) Check(z, Num(7), what);
            else EXPECT_EQ(RValue_GetKind(&z), RVK_UNDEFINED) << what;
            Check(member(s, "from"), Num(40), what);
            EXPECT_NE(s.obj, caller.obj) << what;
            RValue_FreeIfRef(&s);
        }

    RValue pair = Asm_Run("make_pair", {}, caller.obj);
    Check(member(pair, "px"), Num(5), "the outer struct");
    const RValue inner = member(pair, "inner");
    ASSERT_EQ(RValue_GetKind(&inner), RVK_OBJECT);
    Check(member(inner, "px"), Num(2), "the struct made inside its constructor");
    Check(member(inner, "py"), Num(3), "the struct made inside its constructor");
    Check(member(inner, "from"), Num(6), "other there: the outer struct");
    RValue_FreeIfRef(&pair);

    for (int round = 0; round < 2; ++round) {
        RValue e = Asm_Run("make_bad", {}, caller.obj);
        Check(e, Text("refused"), "the throw caught by new's caller, round " + std::to_string(round));
        RValue_FreeIfRef(&e);
        RValue after = Asm_Run("make_pt", {}, caller.obj);
        Check(member(after, "px"), Num(1), "a new after the throw");
        RValue_FreeIfRef(&after);
    }
    RValue_FreeIfRef(&caller);
}

TEST(Programs, BytecodeCallsCompiledCode)
{
    ASSERT_TRUE(Asm_Load(R"(
.script call_method
.args 2
    push.v arg.argument1
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 1
    ret.v
)"));
    RValue m;
    Method_Create(&m, &CompiledDouble, nullptr);
    RValue r = Asm_Run("call_method", {m, RValue(4.5)});
    Check(r, Num(9), "compiled method");
}

TEST(Programs, WithBlocksOverInstances)
{
    ASSERT_TRUE(Asm_Load(R"(
.script visit
.args 1
    push.d 0
    pop.v.v global.order
    push.v arg.argument0
    conv.v.i
    pushenv done
body:
    push.v global.order
    push.d 1000
    mul.d.v
    push.v self.tag
    add.v.v
    pop.v.v global.order
    push.v other.tag            ; other is the code's self around the block
    pop.v.v self.seen
done:
    popenv body
    push.v global.order
    ret.v
.script leave_early
    push.d 0
    pop.v.v global.order
    pushi 0
    pushenv end
again:
    push.v global.order
    push.d 1
    add.d.v
    pop.v.v global.order
    popenv break
    b out
end:
    popenv again
out:
    push.v self.tag
    ret.v
)", [](datafile::DataDesc* d) { datafile::ObjectDesc o;
        o.name = "obj_a";
        d->objects.push_back(o); }));
    KKObjectBase* runner = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    RValue tag(99.0);
    Variable_SetBySlot(runner, Variable_FindSlot("tag"), ARRAY_INDEX_NONE, &tag);
    std::vector<CInstance*> made;
    for (int i = 1; i <= 3; ++i) {
        CInstance* inst = Instance_Create(0, 0, 0);
        RValue t = RValue(double(i));
        Variable_SetBySlot(inst, Variable_FindSlot("tag"), ARRAY_INDEX_NONE, &t);
        made.push_back(inst);
    }
    // Three instances run from the last gathered back to the first.
    RValue r = Asm_Run("visit", {RValue(0.0)}, runner);
    Check(r, Num(3002001), "with object");
    RValue seen;
    ASSERT_TRUE(Variable_GetBySlot(made[1], Variable_FindSlot("seen"), ARRAY_INDEX_NONE, &seen, false, false));
    EXPECT_EQ(seen.real, 99.0);
    // One instance by id; an object type with no instance and noone run nothing.
    r = Asm_Run("visit", {RValue(double(made[1]->id))}, runner);
    Check(r, Num(2), "with id");
    r = Asm_Run("visit", {RValue(-4.0)}, runner);
    Check(r, Num(0), "with noone");
    // Self and other are restored after the block and after leaving it early.
    r = Asm_Run("leave_early", {}, runner);
    Check(r, Num(99), "leave early");
}

TEST(Programs, TryCatchFinallyAcrossNestedCalls)
{
    ASSERT_TRUE(Asm_Load(R"(
.script thrower
.args 1
    push.v arg.argument0
    call.i @@throw@@ 1
    popz.v
    push.d -1
    ret.d
.script catches
.local e
    push.i @finally
    push.i @catch
    call.i @@try_hook@@ 2
    popz.v
    push.s "boom"
    call.i thrower 1            ; the throw leaves the nested call
    popz.v
    push.d -2
    ret.d
catch:
    pop.v.v local.e             ; the thrown value is on the stack
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.e
    ret.v
finally:
    push.d -3
    ret.d
.script finally_only
    push.i @fin
    push.i -1
    call.i @@try_hook@@ 2
    popz.v
    push.d 8
    call.i thrower 1
    popz.v
fin:
    popz.v
    push.d 1
    pop.v.v global.cleaned
    call.i @@finish_finally@@ 0 ; still in flight: goes on to the caller
    popz.v
    push.d -4
    ret.d
.script outer
.local e
    push.i -1
    push.i @got
    call.i @@try_hook@@ 2
    popz.v
    call.i finally_only 0
    ret.v
got:
    pop.v.v local.e
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.e
    push.v global.cleaned
    add.v.v
    ret.v
.script through_native
.args 1
.local e
    push.i -1
    push.i @caught_native
    call.i @@try_hook@@ 2
    popz.v
    push.s "native"
    push.v arg.argument0
    call.i script_execute 2     ; a built-in runs the thrower in an activation of its own
    ret.v
caught_native:
    pop.v.v local.e
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.e
    ret.v
.script runtime_error
.local e
    push.i -1
    push.i @caught
    call.i @@try_hook@@ 2
    popz.v
    push.i 7
    push.i 0
    div.i.i
    ret.v
caught:
    pop.v.v local.e
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.e
    ret.v
.script returns_in_try
    push.i -1
    push.i @never
    call.i @@try_hook@@ 2
    popz.v
    push.d 5
    ret.v                       ; its try is still hooked
never:
    popz.v
    push.d -100
    ret.d
.script throws_after_return_in_try
    push.i -1
    push.i @caught_late
    call.i @@try_hook@@ 2
    popz.v
    call.i returns_in_try 0
    popz.v
    push.s "late"
    call.i thrower 1            ; the call record returns_in_try had, used again without a try
    ret.v
caught_late:
    call.i @@finish_catch@@ 0
    popz.v
    ret.v                       ; the thrown value
)"));
    RValue caught = Asm_Run("catches");
    Check(caught, Text("boom"), "catch");
    RValue_FreeIfRef(&caught);
    RValue r = Asm_Run("outer");
    Check(r, Num(9), "finally then outer catch");
    // The inner activation ends and the outer one resumes at its catch.
    RValue viaNative = Asm_Run("through_native", {RValue(100000.0 + Script_FindIndex("thrower"))});
    Check(viaNative, Text("native"), "through a built-in");
    RValue_FreeIfRef(&viaNative);
    r = Asm_Run("runtime_error");
    ASSERT_TRUE(Exception_IsExceptionStruct(&r));
    EXPECT_STREQ(r.obj->FindVarSlotByName("message")->AsString(), "DoDiv :: Divide by zero");
    EXPECT_EQ(VM_ActiveDepth(), 0);
    // A call that returned inside its try block took the block with it: the later throw reaches
    // the caller's catch, not the ended call's (twice: the second run on the records the first left).
    for (int round = 0; round < 2; ++round) {
        RValue late = Asm_Run("throws_after_return_in_try");
        Check(late, Text("late"), "return inside a try, round " + std::to_string(round));
        RValue_FreeIfRef(&late);
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
    // Nothing catches: the value becomes the runtime error of an unhandled exception.
    EXPECT_EQ(Asm_Error("thrower", {RValue(3.0)}), "Unable to find a handler for exception 3\n");
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

TEST(Programs, RuntimeErrorsWithTheirWordings)
{
    ASSERT_TRUE(Asm_Load(OperatorScripts() + R"(
.script unset_local
.local never
    push.v local.never
    ret.v
.script unset_self
    push.v self.never_set
    ret.v
.script noone
    push.v noone.x
    ret.v
.script pop_all
    push.d 1
    pop.v.v all.x
    exit.i
.script out_of_range
.local a
    push.d 1
    pushi 0
    pop.v.v local.a[]
    pushi 5
    push.v local.a[]
    ret.v
.script chk_high
    pushi 32000
    break chkindex
    ret.i
.script chk_ok
    pushi 31999
    break chkindex
    ret.i
.script chk_low
    pushi -1
    break chkindex
    ret.i
.script bad_break
    break -77
    exit.i
.script popz_unset
    push.v localself.whatever
    exit.i
.script global_with
    pushi -5
    pushenv end
end:
    popenv end
    exit.i
.script in_number
    push.s "a"
    push.d 5
    set.v.s in
    ret.b
.script call_number
    push.u
    push.d -1
    call.v 0
    ret.v
.script no_script
    call.i 100077 0
    ret.v
.script underflow
    add.v.v
    ret.v
.script underflow_alone         ; operators no sequence takes, with too few slots
    add.v.v
    b out
out:
    ret.v
.script underflow_one
    push.d 1
    mul.v.v
    b out
out:
    ret.v
.script elem_push_underflow
.local a
    push.v local.a[]
    ret.v
.script elem_pop_underflow
.local a
    push.d 0
    pop.v.v local.a[]
    push.d 0
    ret.v
.script call_underflow
.args 1
    push.v arg.argument0        ; a method pushed and called with fewer slots than the call takes
    call.v 2
    ret.v
)"));
    struct Case {
        const char* script;
        std::vector<Arg> args;
        const char* message;
    };
    const Case cases[] = {
        {"add", {AS("2"), AN(1.0)}, "DoAdd :: Execution Error"},
        {"add", {AN(1.0), AArr()}, "DoAdd :1: illegal array use"},
        {"add", {AU(), AN(1.0)}, "DoAdd :2: undefined value"},
        {"sub", {AN(1.0), AS("abc")}, "unable to convert string \"abc\" to float"},
        {"div", {AI(7), AI(0)}, "DoDiv :: Divide by zero"},
        {"rem", {AN(7.0), AN(0.4)}, "DoRem :: Divide by zero"},
        {"mod", {AN(7.5), AN(0.00000000001)}, "DoMod :: Divide by zero"},
        {"mul", {AArr(), AN(2.0)}, "illegal array use"},
        {"cmp_lt", {AArr(), AArr()}, "illegal array use"},
        {"conv_vd", {AU()}, "DoConv :1: illegal undefined/null use"},
        {"unset_local", {}, "Variable local.never(0, -2147483648) not set before reading it."},
        {"unset_self", {}, "Variable global.never_set(100000, -2147483648) not set before reading it."},
        {"noone", {}, "Variable noone.x(0, -2147483648) not set before reading it."},
        {"pop_all", {}, "Pop :: Execution Error - Variable references invalid object (-3).x"},
        {"out_of_range", {}, "Push :: Execution Error - Variable Index [5] out of range [1] - -7.a(0,5)"},
        {"chk_high", {}, "Array index must be < 32000"},
        {"chk_ok", {}, ""},
        {"chk_low", {}, "Array index must be positive"},
        {"bad_break", {}, "Unhandled break instruction 0000ffb3"},
        {"global_with", {}, "Cannot use global in with statement"},
        {"in_number", {}, "right-hand side of in operator must be an object"},
        {"call_number", {}, "attempting to call invalid function with script index -1"},
        {"no_script", {}, "call to non-existent script\n"},
        {"underflow", {}, "DoAdd :: Execution Error - value stack underflow"},
        {"underflow_alone", {}, "DoAdd :: Execution Error - value stack underflow"},
        {"underflow_one", {}, "DoMul :: Execution Error - value stack underflow"},
        {"elem_push_underflow", {}, "Push :: Execution Error - value stack underflow"},
        {"elem_pop_underflow", {}, "Pop :: Execution Error - value stack underflow"},
        {"call_underflow", {AM("call_underflow")}, "DoCall :: Execution Error - value stack underflow"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = Make(c.args);
        EXPECT_EQ(Asm_Error(c.script, std::move(args)), c.message) << c.script;
        EXPECT_EQ(VM_ActiveDepth(), 0) << c.script;
    }
}

// The interpreter runs "push, push, operator [, pop]" and "push, push, compare, branch" in one
// step when both operands are plain numbers, and an operator followed by ret as one. Each script
// here comes twice: as written, and with a branch after its first push and before every ret.v,
// which keeps the sequences apart (one instruction at a time). Both
// must give the same value, kind and error for every operand kind, also for a missing argument.
TEST(Programs, FusedSequencesGiveWhatTheSingleStepsGive)
{
    const struct {
        const char* name;
        const char* head;   // the code before the sequence
        const char* first;  // the sequence's first push
        const char* rest;   // its second push and what follows
    } shapes[] = {
        {"local_local_store", "push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument1\n pop.v.v local.b\n",
         "push.v local.a", "push.v local.b\n add.v.v\n pop.v.v local.a\n push.v local.a\n ret.v\n"},
        {"local_const", "push.v arg.argument0\n pop.v.v local.a\n", "push.v local.a", "push.d 3\n sub.d.v\n ret.v\n"},
        {"arg_const", "", "push.v arg.argument0", "pushi 2\n mul.i.v\n ret.v\n"},
        {"arg_local_store", "push.v arg.argument1\n pop.v.v local.b\n", "push.v arg.argument0",
         "push.v local.b\n div.v.v\n pop.v.v local.b\n push.v local.b\n ret.v\n"},
        {"arg_arg", "", "push.v arg.argument0", "push.v arg.argument1\n add.v.v\n ret.v\n"},
        {"cmp_local_const", "push.v arg.argument0\n pop.v.v local.a\n", "push.v local.a",
         "push.d 10\n set.d.v lt\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n"},
        {"cmp_arg_local", "push.v arg.argument1\n pop.v.v local.b\n", "push.v arg.argument0",
         "push.v local.b\n set.v.v ge\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        {"cmp_arg_arg", "", "push.v arg.argument0",
         "push.v arg.argument1\n set.v.v eq\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n"},
        {"cmp_local_local_le", "push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument1\n pop.v.v local.b\n", "push.v local.a",
         "push.v local.b\n set.v.v le\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        {"cmp_arg_const_ne", "", "push.v arg.argument0", "push.d 2\n set.d.v ne\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n"},
        {"cmp_local_const_gt", "push.v arg.argument0\n pop.v.v local.a\n", "push.v local.a",
         "push.d 2\n set.d.v gt\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        {"cmp_arg_local_lt", "push.v arg.argument1\n pop.v.v local.b\n", "push.v arg.argument0",
         "push.v local.b\n set.v.v lt\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        // An int32 constant second: against a number it counts as its double, against an int32 the
        // operation stays the int32 one.
        {"local_int_const_store", "push.v arg.argument0\n pop.v.v local.a\n", "push.v local.a",
         "pushi 3\n add.i.v\n pop.v.v local.a\n push.v local.a\n ret.v\n"},
        {"cmp_local_int_const", "push.v arg.argument0\n pop.v.v local.a\n", "push.v local.a",
         "pushi 7\n set.i.v le\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n"},
        {"cmp_arg_int_const", "", "push.v arg.argument0", "pushi 2\n set.i.v gt\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        // A constant first (`2 * x`), pushed and stored.
        {"const_local_mul", "push.v arg.argument0\n pop.v.v local.a\n", "push.d 2",
         "push.v local.a\n mul.v.d\n ret.v\n"},
        {"const_local_sub_store", "push.v arg.argument1\n pop.v.v local.b\n", "push.d 0.5",
         "push.v local.b\n sub.v.d\n pop.v.v local.b\n push.v local.b\n ret.v\n"},
        // A sequence that stores its result and branches, in a loop.
        {"store_branch_const", "push.d 0\n pop.v.v local.b\nagain:\n", "push.v local.b",
         "push.d 2.5\n add.d.v\n pop.v.v local.b\n b check\ncheck:\n push.v local.b\n push.v arg.argument0\n set.v.v lt\n bt again\n"
         " push.v local.b\n ret.v\n"},
        {"store_branch_arg", "push.d 1\n pop.v.v local.b\nagain:\n", "push.v local.b",
         "push.v arg.argument1\n add.v.v\n pop.v.v local.b\n b check\ncheck:\n push.v local.b\n push.d 20\n set.d.v lt\n bt again\n"
         " push.v local.b\n ret.v\n"},
        // A sequence that returns its result, in a call (its twin calls the twin helper, "@").
        {"ret_arg_const", "", "push.v arg.argument1", "push.v arg.argument0\n call.i ret_sub3@ 1\n ret.v\n"},
        {"ret_local_local", "", "push.v arg.argument1", "push.v arg.argument0\n call.i ret_mul@ 2\n push.d 1\n add.d.v\n ret.v\n"},
        {"ret_arg_arg", "", "push.v arg.argument1", "push.v arg.argument0\n call.i ret_add@ 2\n ret.v\n"},
        // An operator whose operands come from calls, followed by ret, in a call.
        {"ret_of_calls", "", "push.v arg.argument1", "push.v arg.argument0\n call.i ret_div@ 2\n ret.v\n"},
        // An argument and a local pushed and returned at once, in calls.
        {"ret_pushed", "", "push.v arg.argument1",
         "push.v arg.argument0\n call.i ret_first@ 2\n push.v arg.argument1\n push.v arg.argument0\n call.i ret_local@ 2\n add.v.v\n ret.v\n"},
    };
    std::string source;
    // The twin calls the twin helper ("@"), and runs every ret after a branch of its own, which
    // keeps an operator before it apart.
    int rets = 0;
    const auto expand = [&rets](std::string text, bool split) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, split ? "_split" : "");
        for (size_t at = 0; split && (at = text.find(" ret.v\n", at)) != std::string::npos;) {
            const std::string label = "lone_ret" + std::to_string(rets++);
            const std::string apart = " b " + label + "\n" + label + ":\n";
            text.insert(at, apart);
            at += apart.size() + 1;
        }
        return text;
    };
    for (bool split : {false, true}) {
        const std::string apart = split ? " b apart\napart:\n" : "";
        for (const auto& s : shapes)
            source += std::string(".script ") + s.name + (split ? "_split" : "") + "\n.args 2\n.local a, b\n" + s.head + s.first + "\n" + apart +
                      expand(s.rest, split);
        source += expand(".script ret_sub3@\n.args 1\n push.v arg.argument0\n" + apart + " push.d 3\n sub.d.v\n ret.v\n", split);
        source += expand(".script ret_mul@\n.args 2\n.local b\n push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0\n" + apart +
                             " push.v local.b\n mul.v.v\n ret.v\n",
                         split);
        source += expand(".script ret_first@\n.args 2\n push.v arg.argument0\n ret.v\n", split);
        source += expand(".script ret_local@\n.args 2\n.local b\n push.v arg.argument1\n pop.v.v local.b\n push.v local.b\n ret.v\n", split);
        source += expand(".script ret_div@\n.args 2\n push.v arg.argument0\n call.i ret_sub3@ 1\n push.v arg.argument1\n call.i ret_sub3@ 1\n"
                         " div.v.v\n ret.v\n",
                         split);
        source += expand(".script ret_add@\n.args 2\n push.v arg.argument0\n" + apart + " push.v arg.argument1\n add.v.v\n ret.v\n", split);
    }
    ASSERT_TRUE(Asm_Load(source));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Arg>> operands = {
        {AN(7.5), AN(2.0)}, {AI(7), AI(2)}, {AN(7.5), AI(2)}, {AI(7), AN(2.0)}, {AN(12.0), AN(12.0)}, {AN(nan), AN(1.0)},
        {AS("x"), AS("y")}, {AL(7), AN(2.0)}, {AU(), AN(1.0)}, {AN(3.0)}, {}, {AN(2.0000001), AN(2.0)}, {AN(1.0), AN(7.5)},
    };
    for (const auto& s : shapes) {
        for (size_t k = 0; k < operands.size(); ++k) {
            const std::string what = std::string(s.name) + " operands " + std::to_string(k);
            const std::string split = std::string(s.name) + "_split";
            const std::string error = Asm_Error(s.name, Make(operands[k]));
            EXPECT_EQ(error, Asm_Error(split.c_str(), Make(operands[k]))) << what;
            if (!error.empty()) continue;
            RValue fused = Asm_Run(s.name, Make(operands[k]));
            RValue single = Asm_Run(split.c_str(), Make(operands[k]));
            ASSERT_EQ(RValue_GetKind(&fused), RValue_GetKind(&single)) << what;
            if (RValue_GetKind(&fused) == RVK_STRING) EXPECT_STREQ(fused.AsString(), single.AsString()) << what;
            else EXPECT_EQ(fused.i64, single.i64) << what;   // the same bits (NaN included)
            RValue_FreeIfRef(&fused);
            RValue_FreeIfRef(&single);
        }
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// Every fused comparison (a local against a local or an argument, the top of the stack against an
// operand, two computed values) decides as the single set and branch do, for each kind, either branch,
// and an epsilon at its default, wide, or negative (where "below" and "above" can hold at once).
TEST(Programs, FusedComparisonsDecideAsTheSingleStepsForAnyEpsilon)
{
    const struct {
        const char* name;
        const char* first;   // up to the set's second operand
        const char* second;
    } shapes[] = {
        {"locals", " push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument1\n pop.v.v local.b\n push.v local.a\n", " push.v local.b\n"},
        {"local_arg", " push.v arg.argument0\n pop.v.v local.a\n push.v local.a\n", " push.v arg.argument1\n"},
        {"top_arg", " push.v arg.argument0\n push.d 0\n add.d.v\n", " push.v arg.argument1\n"},
        {"top_top", " push.v arg.argument0\n push.d 0\n add.d.v\n", " push.v arg.argument1\n push.d 0\n add.d.v\n"},
        {"member_local", " push.v arg.argument0\n pop.v.v self.pa\n push.v arg.argument1\n pop.v.v local.b\n push.v self.pa\n", " push.v local.b\n"},
        {"member_const", " push.v arg.argument0\n pop.v.v self.pa\n push.v self.pa\n", " push.d 1.0\n"},
        {"member_int", " push.v arg.argument0\n pop.v.v self.pa\n push.v self.pa\n", " pushi 3\n"},
    };
    const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    std::string source;
    for (bool split : {false, true})
        for (const auto& s : shapes)
            for (const char* kind : kinds)
                for (const char* branch : {"bt", "bf"})
                    source += std::string(".script ") + s.name + "_" + kind + "_" + branch + (split ? "_split" : "") + "\n.args 2\n.local a, b\n" +
                              s.first + (split ? " b apart\napart:\n" : "") + s.second + (split ? " b join\njoin:\n" : "") + " set.v.v " + kind +
                              (split ? "\n b cut\ncut:" : "") + "\n " + branch + " taken\n push.d 0\n ret.d\ntaken:\n push.d 1\n ret.d\n";
    ASSERT_TRUE(Asm_Load(source));
    for (const char* name : {"member_local_lt_bt", "member_const_ge_bf", "member_int_eq_bt"}) {
        Asm_Error(name, {});   // decoded by its first run
        const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex(name))->GetCode()->m_pVM->m_pDecoded);
        ASSERT_NE(program, nullptr) << name;
        bool found = false;
        for (const vm::DInst& d : program->code) found = found || d.op == vm::OP_FUSED_CMP_M;
        EXPECT_TRUE(found) << name << " compares self's member in one step";
    }
    RValue self;   // the struct whose member the member shapes compare (one layout for every run)
    RValue_NewStruct(&self);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Arg>> operands = {
        {AN(1.0), AN(1.2)}, {AN(1.2), AN(1.0)}, {AN(1.0), AN(1.0)}, {AN(1.0), AN(1.000001)}, {AN(-0.25), AN(0.25)},
        {AN(inf), AN(inf)}, {AN(nan), AN(1.0)}, {AN(nan), AN(nan)}, {AI(3), AN(2.9)}, {AN(3.0), AN(3.0)},
    };
    const double saved = g_CompareEpsilon;
    for (const double epsilon : {saved, 0.5, -0.5}) {
        g_CompareEpsilon = epsilon;
        for (const auto& s : shapes)
            for (const char* kind : kinds)
                for (const char* branch : {"bt", "bf"})
                    for (size_t k = 0; k < operands.size(); ++k) {
                        const std::string name = std::string(s.name) + "_" + kind + "_" + branch, split = name + "_split";
                        RValue fused = Asm_Run(name.c_str(), Make(operands[k]), self.obj);
                        RValue single = Asm_Run(split.c_str(), Make(operands[k]), self.obj);
                        EXPECT_EQ(fused.real, single.real) << name << " operands " << k << " epsilon " << epsilon;
                    }
    }
    g_CompareEpsilon = saved;
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

TEST(Programs, DamagedCodeRaisesInsteadOfReadingOutOfBounds)
{
    // Raw words the assembler would refuse: each entry is a script of its own.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* message;
    };
    const Case cases[] = {
        {"far_jump", {0xB6000000u | 0x100u}, "DoBranch :: branch target 1024 is not an instruction"},
        {"into_operand", {0xC0000000u, 0u, 0x3FF00000u, 0xB6000000u | 0x7FFFFEu}, "DoBranch :: branch target 4 is not an instruction"},
        {"short_operand", {0x84020001u, 0xC0000000u}, "Push :: the operand runs past the end of the code"},
        {"bad_string", {0xC0060000u, 9999u, 0x9C060000u}, "Push :: string index 9999 is outside the string table"},
        {"bad_function", {0xD9020000u, 77777u}, "DoCall :: function index 77777 names no built-in"},
        {"bad_pop", {0x84020001u, 0x45010000u, 0u}, "Pop :: Execution Error - Instruction malformed"},
        {"deep_pop", {0x9E050000u}, "DoPopNull :: Execution Error - value stack underflow"},
    };
    ASSERT_TRUE(Asm_Load(".code unused\n    exit.i\n", [&](datafile::DataDesc* d) {
        for (const Case& c : cases) {
            d->scripts.push_back({c.name, int32_t(d->code.size())});
            d->code.push_back({c.name, c.words, 0, 0});
        }
    }));
    for (const Case& c : cases) EXPECT_EQ(Asm_Error(c.name), c.message) << c.name;
    // The jump into an operand is refused where it is; the code before it still ran.
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

namespace {
int g_pumped = 0;
void CountPump() { ++g_pumped; }

// A compiled function that keeps what it was called with.
std::vector<std::string> g_seen;
RValue& RecordArguments(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    g_seen.clear();
    for (int i = 0; i < argc; ++i) {
        const uint32_t k = RValue_GetKind(args[i]);
        g_seen.push_back(k == RVK_UNDEFINED ? "undefined" : std::to_string(int(RValue_ToReal(args[i]))));
    }
    Result_SetReal(result, argc);
    return result;
}
} // namespace

TEST(Programs, BranchesDrainTheMessagesOnceIn4096)
{
    ASSERT_TRUE(Asm_Load(R"(
.script spin
.local n
    push.d 0
    pop.v.d local.n
again:
    push.v local.n
    push.d 1
    add.d.v
    pop.v.v local.n
    push.v local.n
    push.d 5000
    set.d.v lt
    bt again                    ; 4999 taken, 1 not: 5000 branches
    push.v local.n
    ret.v
)"));
    VM_Init();
    VM_SetMessagePump(CountPump);
    g_pumped = 0;
    RValue r = Asm_Run("spin");
    EXPECT_EQ(g_pumped, 1);      // at the 4096th
    r = Asm_Run("spin");
    EXPECT_EQ(g_pumped, 2);      // at the 8192nd
    EXPECT_EQ(VM_BranchCount(), 10000u);
    VM_Init();                   // the counter starts again with the interpreter
    EXPECT_EQ(VM_BranchCount(), 0u);
    VM_SetMessagePump(nullptr);
}

// Traced: the entry and every call.i are named, also through a call site an untraced run filled.
TEST(Programs, TraceNamesEntriesAndScriptCalls)
{
    for (const bool filledBefore : {false, true}) {
        SCOPED_TRACE(filledBefore ? "site filled untraced" : "fresh site");
        ASSERT_TRUE(Asm_Load(R"(
.script inner
    push.d 1
    ret.v
.script outer_call
    call.i inner 0
    ret.v
)"));
        if (filledBefore) {
            RValue first = Asm_Run("outer_call");
            EXPECT_EQ(RValue_ToReal(&first), 1.0);
        }
        g_ScriptTrace = true;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        RValue r = Asm_Run("outer_call");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        g_ScriptTrace = false;
        EXPECT_EQ(RValue_ToReal(&r), 1.0);
        const std::string all = err + out;
        EXPECT_NE(all.find("script = outer_call\n"), std::string::npos) << all;
        EXPECT_NE(all.find("script call = inner\n"), std::string::npos) << all;
        RValue again = Asm_Run("outer_call");   // untraced again, through the call site's cache
        EXPECT_EQ(RValue_ToReal(&again), 1.0);
    }
}

TEST(Programs, MethodLengthPadsAndBoundArgumentsGoFirst)
{
    ASSERT_TRUE(Asm_Load(R"(
.script call_one
.args 2
    push.v arg.argument1
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 1
    ret.v
)"));
    // "length" 3 with one argument: two trailing undefined arguments.
    RValue m;
    Method_Create(&m, &RecordArguments, nullptr);
    RValue three(3.0);
    m.obj->AddValue("length", &three, 0);
    RValue r = Asm_Run("call_one", {m, RValue(30.0)});
    Check(r, Num(3), "padded count");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"30", "undefined", "undefined"}));

    // "[[BoundArgs]]" holding [10, 20] and one argument 30: called with 10, 20, 30.
    RValue bound;
    Method_Create(&bound, &RecordArguments, nullptr);
    KKObjectBase* array = KKObjectBase_Alloc(2, RVK_UNSET, OBJECT_KIND_STRUCT, true);
    array->m_className = "Array";
    KKObjectBase* store = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, true);
    RValue ten(10.0), twenty(20.0);
    ElementStore_Set(store, 0, &ten);
    ElementStore_Set(store, 1, &twenty);
    array->m_slots[1].kind = RVK_OBJECT;
    array->m_slots[1].obj = store;
    bound.obj->AddObject("[[BoundArgs]]", array, 0);
    r = Asm_Run("call_one", {bound, RValue(30.0)});
    Check(r, Num(3), "bound count");
    EXPECT_EQ(g_seen, (std::vector<std::string>{"10", "20", "30"}));
}

// A second data file replaces the first one's scripts. The first one's bytecode lay inside its
// own data, which the second load has let go: it is dropped with its entries, never freed as the
// runtime's own memory (that freed a pointer into the released data).
TEST(Programs, ASecondDataFileReplacesTheFirstOnesScripts)
{
    for (int answer : {1, 2, 3}) {
        ASSERT_TRUE(Asm_Load(".script answer\n.args 0\n    push.d " + std::to_string(answer) + "\n    ret.d\n"));
        RValue r = Asm_Run("answer");
        Check(r, Num(answer), "answer");
    }
}

// Call sites remember the callee they found. Code that outlives a data file (here an entry of
// its own, as the debugger's expressions are) calls the next file's script, never the code that
// went with the first file, even where the next file's script takes the first one's place in
// memory. The method value is made anew on every run (the `method` built-in, by its index), so
// the call.v site sees the same script only through the script it names.
TEST(Programs, CallSitesCallTheNextDataFilesScript)
{
    ASSERT_TRUE(Asm_Load(".script answer\n.args 0\n    push.d 0\n    ret.d\n"));   // the built-ins for the index
    int method = -1;
    ASSERT_TRUE(BuiltinTable_Find("method", &method));
    const std::string source = ".code by_value\n    push.d -1\n    conv.d.v\n    push.i 100000\n    push.u\n    call.i " + std::to_string(method) +
                               " 2\n    call.v 0\n    ret.v\n.code by_index\n    call.i 100000 0\n    ret.v\n";
    datafile::BytecodeDesc b;
    std::string error;
    ASSERT_TRUE(kkasm::Assemble(source, "callers.s", &b, &error)) << error;
    ASSERT_EQ(b.code.size(), 2u);
    struct Caller {
        CCode code{-1, 0};   // outside the chain, freed by the test
        explicit Caller(const std::vector<uint32_t>& words)
        {
            auto* vm = new VMBuffer();
            vm->m_size = int32_t(words.size() * 4);
            vm->m_pBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(vm->m_size), __FILE__, __LINE__, false));
            vm->m_owned = true;
            std::memcpy(vm->m_pBuffer, words.data(), size_t(vm->m_size));
            code.m_pVM = vm;
        }
        RValue Run()
        {
            RValue r;
            r.kind = RVK_UNDEFINED;
            VM_ExecCode(reinterpret_cast<CInstance*>(g_pGlobal), reinterpret_cast<CInstance*>(g_pGlobal), &code, &r, nullptr, 0, 0);
            return r;
        }
    };
    Caller byValue(b.code[0].words), byIndex(b.code[1].words);
    for (int answer : {1, 2, 3}) {
        ASSERT_TRUE(Asm_Load(".script answer\n.args 0\n    push.d " + std::to_string(answer) + "\n    ret.d\n"));
        for (int run = 0; run < 2; ++run) {   // the second run takes the remembered callee
            const std::string what = "file " + std::to_string(answer) + " run " + std::to_string(run);
            Check(byValue.Run(), Num(answer), "call.v, " + what);
            Check(byIndex.Run(), Num(answer), "call.i, " + what);
        }
    }
}

// One call.v site given methods of different scripts in turn calls each one's own code, with the
// self each brings (bound, passed, or the caller's).
TEST(Programs, ACallSiteCallsTheMethodItIsGiven)
{
    // Methods m3 .. m7 give argument0 * k: with "one" and "two" more than a site's cache holds,
    // so callees are entered from every entry, evicted and found again.
    std::string source = R"(
.script one
.args 1
    push.v arg.argument0
    push.d 1
    add.d.v
    ret.v
.script two
.args 2
    push.v arg.argument0
    push.d 2
    mul.d.v
    ret.v
.script call_with
.args 3
    push.v arg.argument1
    push.v arg.argument2
    push.v arg.argument0
    call.v 1
    ret.v
)";
    for (int k = 3; k <= 7; ++k)
        source += ".script m" + std::to_string(k) + "\n.args 1\n    push.v arg.argument0\n    push.d " + std::to_string(k) +
                  "\n    mul.d.v\n    ret.v\n";
    ASSERT_TRUE(Asm_Load(source));
    auto expected = [](const std::string& name) { return name == "one" ? 11.0 : name == "two" ? 20.0 : 10.0 * (name[1] - '0'); };
    const std::vector<std::string> orders[] = {
        {"one", "two", "one", "one", "two"},
        {"m3", "m4", "m5", "m6", "m3", "m6", "m4", "m5"},   // as many as the cache holds, in any order
        {"one", "m3", "m4", "m5", "m6", "m7", "one", "m7", "m3", "two", "m6"},   // more: the oldest goes
    };
    for (const auto& order : orders)
        for (int round = 0; round < 3; ++round)
            for (const std::string& name : order) {
                RValue m;
                Method_CreateFromId(&m, 100000 + Script_FindIndex(name.c_str()));
                RValue r = Asm_Run("call_with", {m, RValue(10.0), RValue(-1.0)});   // this: the current self
                Check(r, Num(expected(name)), name + " round " + std::to_string(round));
            }
}

// A call's with blocks are its own: a return from inside one drops it with the call, and the
// caller's block goes on as before; a popenv with no block of its own call raises, even inside a
// caller's block.
TEST(Programs, WithBlocksBelongToTheirCall)
{
    ASSERT_TRUE(Asm_Load(R"(
.script first_tag
.args 1
    push.v arg.argument0
    conv.v.i
    pushenv done
body:
    push.v self.tag
    ret.v
done:
    popenv body
    push.d -1
    ret.d
.script sum_first_tags
.args 1
    push.d 0
    pop.v.v global.order
    push.v arg.argument0
    conv.v.i
    pushenv done
body:
    push.v arg.argument0
    call.i first_tag 1
    push.v global.order
    add.v.v
    pop.v.v global.order
done:
    popenv body
    push.v global.order
    ret.v
.script stray_popenv
back:
    popenv back
    push.d 0
    ret.d
.script stray_inside
.args 1
    push.v arg.argument0
    conv.v.i
    pushenv done
body:
    call.i stray_popenv 0
    popz.v
done:
    popenv body
    push.d 0
    ret.d
)", [](datafile::DataDesc* d) { datafile::ObjectDesc o;
        o.name = "obj_a";
        d->objects.push_back(o); }));
    for (int i = 1; i <= 3; ++i) {
        CInstance* inst = Instance_Create(0, 0, 0);
        RValue t = RValue(double(i));
        Variable_SetBySlot(inst, Variable_FindSlot("tag"), ARRAY_INDEX_NONE, &t);
    }
    // Each of the three runs of the outer block gets the first tag of the inner one (the last made).
    RValue r = Asm_Run("sum_first_tags", {RValue(0.0)});
    Check(r, Num(9), "returns from inside");
    EXPECT_EQ(Asm_Error("stray_inside", {RValue(0.0)}), "DoPopEnv :: Execution Error - no with block is active");
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// A breakpoint on any instruction a fused head runs (here the store, the fourth) makes the head
// run as itself while it is armed; disarmed, the head is fused again.
TEST(Programs, ABreakpointInAFusedSequenceUnfusesItsHead)
{
    ASSERT_TRUE(Asm_Load(R"(
.script count_up
.local i
    push.d 0
    pop.v.v local.i
top:
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b check
check:
    push.v local.i
    push.d 5
    set.d.v lt
    bt top
    push.v local.i
    ret.v
)"));
    Check(Asm_Run("count_up"), Num(5), "before");
    const VMBuffer* buffer = Script_GetByIndex(Script_FindIndex("count_up"))->GetCode()->m_pVM;
    ASSERT_NE(buffer->m_pDecoded, nullptr);
    const auto* program = reinterpret_cast<const vm::Program*>(buffer->m_pDecoded);
    size_t head = 0;
    while (head + 3 < program->code.size() && program->code[head].store != vm::FST_LOCAL) ++head;
    ASSERT_LT(head + 3, program->code.size());
    const vm::DInst& h = program->code[head];
    const uint16_t fused = h.op;
    EXPECT_EQ(fused, vm::OP_FUSED_LSB_C_TEST_C) << "a local's step by a constant to a local, then b to its test";
    ASSERT_TRUE(vm::IsFusedOp(fused));
    for (size_t on : {head + 3, head + 4}) {   // the pop, the b
        const uint16_t op = program->code[on].op;
        auto* at = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + program->code[on].offset);
        VM_Init();
        VM_AddBreakpoint(at, 0, nullptr);
        VM_ArmBreakpoints();
        EXPECT_EQ(program->code[on].op, vm::OP_BREAK);
        EXPECT_EQ(h.op, h.orig) << "the head runs as itself";
        VM_ClearBreakpoints();
        EXPECT_EQ(program->code[on].op, op);
        EXPECT_EQ(h.op, fused);
        Check(Asm_Run("count_up"), Num(5), "after");
    }
    // A breakpoint on the test the b lands on (outside the head's own instructions) leaves the head
    // fused, and stops at the test every round: the head leaves an armed test to its break.
    {
        static int hits;
        hits = 0;
        const bool generation = g_CurrentGeneration;
        const DebugHooks hooks = g_DebugHooks;
        g_CurrentGeneration = true;   // a condition is asked at each stop: it counts them
        g_DebugHooks.evaluateCondition = [](const uint8_t*, int) { return ++hits, RValue(0.0); };
        g_DebugHooks.conditionPauses = [](const RValue&) { return false; };
        const uint8_t condition[] = {1};
        VM_Init();
        VM_AddBreakpoint(reinterpret_cast<uint32_t*>(buffer->m_pBuffer + program->code[head + 5].offset), 1, condition);
        VM_ArmBreakpoints();
        EXPECT_EQ(h.op, fused);
        Check(Asm_Run("count_up"), Num(5), "with the test's breakpoint");
        VM_ClearBreakpoints();
        g_DebugHooks = hooks;
        g_CurrentGeneration = generation;
        EXPECT_EQ(hits, 5) << "one stop for each of the five tests";
        EXPECT_EQ(h.op, fused);
        Check(Asm_Run("count_up"), Num(5), "after");
    }

    // The index computed for the element store after it: a breakpoint on that store unfuses the head.
    ASSERT_TRUE(Asm_Load(R"(
.script store_at
.local t, k
    push.d 3
    call.i array_create 1
    pop.v.v local.t
    push.d 2
    pop.v.v local.k
    push.d 9
    push.v local.k
    pushi 1
    sub.i.v
    pop.v.v local.t[]
    pushi 1
    push.v local.t[]
    ret.v
)"));
    const VMBuffer* stores = Script_GetByIndex(Script_FindIndex("store_at"))->GetCode()->m_pVM;
    Check(Asm_Run("store_at"), Num(9), "before");
    ASSERT_NE(stores->m_pDecoded, nullptr);
    auto* code = &reinterpret_cast<vm::Program*>(stores->m_pDecoded)->code;
    size_t at = 0;
    while (at + 3 < code->size() && (*code)[at].op != vm::OP_FUSED_BIN_LE) ++at;
    ASSERT_LT(at + 3, code->size()) << "the index's head fused with the store";
    auto* pop = reinterpret_cast<uint32_t*>(stores->m_pBuffer + (*code)[at + 3].offset);
    VM_Init();
    VM_AddBreakpoint(pop, 0, nullptr);
    VM_ArmBreakpoints();
    EXPECT_EQ((*code)[at].op, (*code)[at].orig) << "the head runs as itself";
    VM_ClearBreakpoints();
    EXPECT_EQ((*code)[at].op, vm::OP_FUSED_BIN_LE);
    Check(Asm_Run("store_at"), Num(9), "after");
}

// An operator followed by ret runs as one; a breakpoint on the ret unfuses it while armed.
TEST(Programs, ABreakpointOnTheRetAfterAnOperatorUnfusesIt)
{
    ASSERT_TRUE(Asm_Load(R"(
.script same
.args 1
    push.v arg.argument0
    ret.v
.script sum_of_calls
.args 1
    push.v arg.argument0
    call.i same 1
    push.v arg.argument0
    call.i same 1
    add.v.v
    ret.v
.script caller
.args 1
    push.v arg.argument0
    call.i sum_of_calls 1
    ret.v
)"));
    Check(Asm_Run("caller", {RValue(4.0)}), Num(8), "before");
    const VMBuffer* buffer = Script_GetByIndex(Script_FindIndex("sum_of_calls"))->GetCode()->m_pVM;
    ASSERT_NE(buffer->m_pDecoded, nullptr);
    const auto* program = reinterpret_cast<const vm::Program*>(buffer->m_pDecoded);
    size_t op = 0;
    while (op + 1 < program->code.size() && program->code[op].op != vm::OP_FUSED_BIN_RET) ++op;
    ASSERT_LT(op + 1, program->code.size());
    const vm::DInst& d = program->code[op];
    EXPECT_EQ(d.orig, vm::OP_BINARY);
    auto* at = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + program->code[op + 1].offset);
    VM_Init();
    VM_AddBreakpoint(at, 0, nullptr);
    VM_ArmBreakpoints();
    EXPECT_EQ(program->code[op + 1].op, vm::OP_BREAK);
    EXPECT_EQ(d.op, vm::OP_BINARY) << "the operator runs as itself";
    VM_ClearBreakpoints();
    EXPECT_EQ(program->code[op + 1].op, vm::OP_RET_VALUE);
    EXPECT_EQ(d.op, vm::OP_FUSED_BIN_RET);
    Check(Asm_Run("caller", {RValue(4.0)}), Num(8), "after");
}

// Member reads and writes through self and stacktop remember where they found the member: structs
// of other layouts, members that move or go, statics found through the prototype, shadowing own
// members, and values of every kind stored and read through one site still give what the member
// holds.
TEST(Programs, MemberSitesFollowEveryStructTheyMeet)
{
    ASSERT_TRUE(Asm_Load(R"(
.script read_px
.args 1
    push.v arg.argument0
    push.v stacktop.px
    ret.v
.script write_px
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.px
    exit.i
.script self_px
    push.v self.px
    ret.v
.script set_self_px
.args 1
    push.v arg.argument0
    pop.v.v self.px
    exit.i
.script is_undefined
.args 1
    push.v arg.argument0
    push.u
    set.u.v eq
    ret.v
.script same
.args 2
    push.v arg.argument0
    push.v arg.argument1
    set.v.v ne
    ret.v
.script kept_in_local
.args 1
.local s, t
    push.v arg.argument0
    pop.v.v local.s
    push.v local.s
    pop.v.v local.t
    push.s "replaced"
    pop.v.v local.s
    push.v local.t
    ret.v
.script get
    push.d 7
    ret.v
.script make_with_static
    push.i WithStatic
    call.i @@NewPFLObject@@ 1
    ret.v
.constructor WithStatic
    break isstaticok
    bt done
    push.i get
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.px
    break setstatic
done:
    exit.i
)"));
    auto make = [](std::vector<std::pair<const char*, double>> members) {
        RValue s;
        RValue_NewStruct(&s);
        for (auto& [name, value] : members) s.obj->AddReal(name, value, 7);
        return s;
    };
    // Different layouts through one site, in turn: the cached bucket of one is not the other's.
    RValue a = make({{"px", 1}, {"py", 2}});
    RValue b = make({{"p", 3}, {"q", 4}, {"r", 5}, {"s", 6}, {"px", 8}});
    RValue c = make({{"py", 9}});
    for (int round = 0; round < 2; ++round) {
        Check(Asm_Run("read_px", {a}), Num(1), "a.x");
        Check(Asm_Run("read_px", {b}), Num(8), "b.x");
        EXPECT_EQ(Asm_Error("read_px", {c}).empty(), false) << "a struct without x";
    }
    // A member removed and another added where it was: the site finds the new layout.
    ASSERT_TRUE(a.obj->RemoveVar(Variable_FindSlot("px")));
    a.obj->AddReal("z", 10, 7);
    EXPECT_FALSE(Asm_Error("read_px", {a}).empty());
    a.obj->AddReal("px", 11, 7);
    Check(Asm_Run("read_px", {a}), Num(11), "x added again");

    // Writes of every kind through one site; what each struct holds afterwards is what was stored.
    RValue text;
    RValue_InitString(&text, "text");
    RValue values[] = {RValue(2.5), text, Undef(), b, a};
    for (RValue& v : values) {
        Asm_Run("write_px", Take({&a, &v}));
        RValue got = Asm_Run("read_px", {a});
        ASSERT_EQ(RValue_GetKind(&got), RValue_GetKind(&v));
        if (RValue_GetKind(&v) == RVK_STRING) EXPECT_STREQ(got.AsString(), "text");
        else EXPECT_EQ(got.i64, v.i64);
        RValue_FreeIfRef(&got);
    }
    RValue_FreeIfRef(&values[1]);
    RValue_FreeIfRef(&text);

    // self.px of the struct running the code, read and written.
    Asm_Run("set_self_px", {RValue(4.0)}, b.obj);
    Check(Asm_Run("self_px", {}, b.obj), Num(4), "self.px");
    Check(Asm_Run("read_px", {b}), Num(4), "the same member");

    // A static reached through the prototype, then an own member that shadows it.
    RValue s = Asm_Run("make_with_static");
    ASSERT_EQ(RValue_GetKind(&s), RVK_OBJECT);
    RValue m = Asm_Run("read_px", {s});
    EXPECT_TRUE(RValue_GetKind(&m) == RVK_OBJECT && m.obj && m.obj->IsMethod());
    s.obj->AddReal("px", 12, 7);
    Check(Asm_Run("read_px", {s}), Num(12), "own member over the static");

    // A struct against undefined and against another struct; a struct moved between locals.
    Check(Asm_Run("is_undefined", {a}), Bool(false), "struct == undefined");
    Check(Asm_Run("is_undefined", {Undef()}), Bool(true), "undefined == undefined");
    Check(Asm_Run("same", {a, b}), Bool(true), "a != b");
    Check(Asm_Run("same", {a, a}), Bool(false), "a != a");
    RValue kept = Asm_Run("kept_in_local", {b});
    ASSERT_EQ(RValue_GetKind(&kept), RVK_OBJECT);
    EXPECT_EQ(kept.obj, b.obj);
}

// Structs of one layout with prototypes of different layouts, and a struct that leaves a shared
// layout (a member removed moves the others' buckets): reads and writes through one site follow
// each struct, its own members and its prototype's.
TEST(Programs, MemberSitesFollowStructsOfOneLayoutAndTheirPrototypes)
{
    ASSERT_TRUE(Asm_Load(R"(
.script read_m
.args 1
    push.v arg.argument0
    push.v stacktop.m
    ret.v
.script write_m
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.m
    exit.i
.script self_m
    push.v self.m
    ret.v
)"));
    const auto make = Asm_Struct;
    RValue p1 = make(nullptr, {{"m", 1}});
    RValue p2 = make(nullptr, {{"u", 0}, {"v", 0}, {"w", 0}, {"x", 0}, {"m", 2}});   // m spilled, another bucket
    RValue p3 = make(nullptr, {{"u", 0}});                                            // no m
    RValue a = make(p1.obj, {{"px", 0}, {"py", 0}});
    RValue b = make(p2.obj, {{"px", 0}, {"py", 0}});
    RValue c = make(p3.obj, {{"px", 0}, {"py", 0}});
    RValue emptyA = make(p1.obj, {});   // memberless structs: one layout as well
    RValue emptyB = make(p2.obj, {});
    ASSERT_EQ(a.obj->m_layout, b.obj->m_layout);
    struct Case {
        const RValue* s;
        double m;   // NAN: the read raises
    };
    const Case cases[] = {{&a, 1}, {&b, 2}, {&c, NAN}, {&a, 1}, {&b, 2}, {&b, 2}, {&a, 1}, {&c, NAN},
                          {&emptyA, 1}, {&emptyB, 2}, {&emptyA, 1}, {&a, 1}, {&emptyB, 2}};
    for (const Case& k : cases) {
        if (std::isnan(k.m)) EXPECT_FALSE(Asm_Error("read_m", {*k.s}).empty());
        else Check(Asm_Run("read_m", {*k.s}), Num(k.m), "m through the prototype");
        if (!std::isnan(k.m)) Check(Asm_Run("self_m", {}, k.s->obj), Num(k.m), "self.m through the prototype");
    }
    // Own members of one layout, then one struct loses a member: its m is found where it is now.
    RValue d = make(p1.obj, {{"q", 0}, {"r", 0}, {"s", 0}, {"t", 0}, {"m", 5}});
    RValue e = make(p1.obj, {{"q", 0}, {"r", 0}, {"s", 0}, {"t", 0}, {"m", 6}});
    for (int round = 0; round < 2; ++round) {
        Check(Asm_Run("read_m", {d}), Num(round == 0 ? 5 : 7), "d.m");
        Check(Asm_Run("read_m", {e}), Num(6), "e.m");
        Asm_Run("write_m", {d, RValue(7.0 + round)});
        Check(Asm_Run("read_m", {d}), Num(7 + round), "d.m written");
        Check(Asm_Run("read_m", {e}), Num(6), "e.m untouched");
        if (round == 0) {
            ASSERT_TRUE(e.obj->RemoveVar(Variable_FindSlot("q")));
            ASSERT_TRUE(e.obj->RemoveVar(Variable_FindSlot("s")));
        }
    }
    Asm_Run("write_m", {e, RValue(9.0)});
    Check(Asm_Run("read_m", {e}), Num(9), "e.m written after the removal");
    Check(Asm_Run("read_m", {d}), Num(8), "d.m kept");
    ASSERT_TRUE(e.obj->RemoveVar(Variable_FindSlot("m")));
    Check(Asm_Run("read_m", {e}), Num(1), "the prototype's m once the own one is gone");
}

// A store that adds a member (a constructor's) remembers the layout of the struct it added it to:
// structs of that layout get the member with the value stored, of every kind, through self and
// stacktop, typed stores still convert, and a struct of that layout whose prototype holds the
// member as an accessor has the accessor's setter called instead.
TEST(Programs, MemberAddsFollowEveryStructTheyMeet)
{
    ASSERT_TRUE(Asm_Load(R"(
.script add_pz
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.pz
    exit.i
.script add_pz_int
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.i stacktop.pz
    exit.i
.script set_self_pz
.args 1
    push.v arg.argument0
    pop.v.v self.pz
    exit.i
)"));
    static double stored = 0;
    static int setterCalls = 0;
    struct Setter {
        static RValue& Set(CInstance*, CInstance*, RValue& result, int, RValue** args)
        {
            ++setterCalls;
            stored = args[0]->real;
            return result;
        }
    };
    RValue withAccessor;   // a prototype whose pz is an accessor
    RValue_NewStruct(&withAccessor);
    RValue accessor;
    accessor.kind = RVK_OBJECT;
    accessor.flags = 0;
    accessor.obj = Property_Create(nullptr, nullptr, Setter::Set);
    withAccessor.obj->AddValue("pz", &accessor, 7);
    std::vector<RValue> values = Make({AN(2.5), AS("text"), AU(), AI(3), AArr(), AU(), AU()});   // one reference each
    values[5] = RValue(true);
    RValue_NewStruct(&values[6]);   // (the vector is never grown: a copy would take a reference)
    const uint16_t added = Layout_Add(kLayoutEmpty, Variable_FindSlot("pz"));
    const char* scripts[] = {"add_pz", "add_pz_int", "set_self_pz"};
    for (const char* script : scripts)
        for (int round = 0; round < 2; ++round)
            for (const RValue& v : values) {
                const std::string what = std::string(script) + " round " + std::to_string(round) + " kind " + std::to_string(RValue_GetKind(&v));
                RValue s;
                RValue_NewStruct(&s);
                if (script == scripts[2]) Asm_Run(script, Take({&v}), s.obj);
                else Asm_Run(script, Take({&s, &v}));
                EXPECT_EQ(s.obj->m_layout, added) << what;
                RValue* got = s.obj->FindVar(Variable_FindSlot("pz"));
                ASSERT_NE(got, nullptr) << what;
                const bool converted = script == scripts[1] && RValue_GetKind(&v) == RVK_INT32;
                ASSERT_EQ(RValue_GetKind(got), converted ? RVK_NUMBER : RValue_GetKind(&v)) << what;
                if (converted) EXPECT_EQ(got->real, 3.0) << what;
                else if (RValue_GetKind(&v) == RVK_STRING) EXPECT_STREQ(got->AsString(), "text") << what;
                else if (RValue_GetKind(&v) == RVK_ARRAY) EXPECT_EQ(got->arr->m_items[0].real, 1.0) << what;
                else EXPECT_EQ(got->i64, v.i64) << what;
                // A struct of the layout just seen, with the accessor in its prototype.
                RValue t;
                RValue_NewStruct(&t);
                t.obj->m_prototype = withAccessor.obj;
                const int calls = setterCalls;
                RValue number(6.5 + round);
                if (script == scripts[2]) Asm_Run(script, Take({&number}), t.obj);
                else Asm_Run(script, Take({&t, &number}));
                EXPECT_EQ(setterCalls, calls + 1) << what;
                EXPECT_EQ(stored, 6.5 + round) << what;
                EXPECT_EQ(t.obj->FindVar(Variable_FindSlot("pz")), nullptr) << what << ": no own member";
            }
    for (RValue& v : values) RValue_FreeIfRef(&v);
}

// Operands of fused heads read from self's members go through the member's site: a struct of the
// layout the site knows whose member holds an accessor has the getter called, as the single steps
// call it, for an operator, a comparison and a test against undefined.
TEST(Programs, FusedReadsOfSelfMembersCallAnAccessorsGetter)
{
    const std::string branched = " bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n";
    ASSERT_TRUE(Asm_Load(".script self_plus\n push.v self.pw\n push.d 1\n add.v.v\n ret.v\n"
                         ".script self_less\n push.v self.pw\n pushi 3\n set.i.v lt\n" + branched +
                         ".script self_undefined\n push.v self.pw\n push.u\n set.u.v eq\n" + branched));
    struct Getter {
        static RValue& Undefined(CInstance*, CInstance*, RValue& result, int, RValue**) { return result = Undef(); }
        static RValue& Two(CInstance*, CInstance*, RValue& result, int, RValue**) { return result = RValue(2.0); }
    };
    const auto make = [](const RValue* pw) {
        RValue s;
        RValue_NewStruct(&s);
        s.obj->AddValue("pw", pw, 7);
        return s;
    };
    const RValue nine(9.0);
    RValue two, undefined;
    two.kind = undefined.kind = RVK_OBJECT;
    two.flags = undefined.flags = 0;
    two.obj = Property_Create(nullptr, Getter::Two, nullptr);
    undefined.obj = Property_Create(nullptr, Getter::Undefined, nullptr);
    RValue plain = make(&nine), viaTwo = make(&two), viaUndefined = make(&undefined);
    ASSERT_EQ(plain.obj->m_layout, viaTwo.obj->m_layout);
    for (int round = 0; round < 2; ++round) {
        Check(Asm_Run("self_plus", {}, plain.obj), Num(10), "9 + 1");
        Check(Asm_Run("self_plus", {}, viaTwo.obj), Num(3), "the getter's 2 + 1");
        Check(Asm_Run("self_less", {}, plain.obj), Num(0), "9 < 3");
        Check(Asm_Run("self_less", {}, viaTwo.obj), Num(1), "the getter's 2 < 3");
        Check(Asm_Run("self_undefined", {}, plain.obj), Num(0), "9 == undefined");
        Check(Asm_Run("self_undefined", {}, viaUndefined.obj), Num(1), "the getter's undefined == undefined");
    }
}

// A member instruction short of the slots its form takes raises the underflow, as any instruction
// does, and reads nothing below the frame.
TEST(Programs, MemberInstructionsShortOfSlotsRaiseTheUnderflow)
{
    ASSERT_TRUE(Asm_Load(R"(
.script pop_self_empty
    pop.v.v self.px
    exit.i
.script push_stacktop_empty
    push.v stacktop.px
    ret.v
.script pop_stacktop_one
    push.d 1
    pop.v.v stacktop.px
    exit.i
)"));
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"pop_self_empty", "Pop :: Execution Error - value stack underflow"},
        {"push_stacktop_empty", "Push :: Execution Error - value stack underflow"},
        {"pop_stacktop_one", "Pop :: Execution Error - value stack underflow"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) EXPECT_EQ(Asm_Error(c.script), c.message) << c.script;
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// self.NAME(...) runs as one step (self and the method are not pushed): a method of the
// prototype, an own member over it, a bound method (which takes the steps one by one) through the
// same sites in turn, and a breakpoint inside the sequence, which unfuses it while armed.
TEST(Programs, SelfMethodCallsFindTheMethodOfEachSelf)
{
    ASSERT_TRUE(Asm_Load(R"(
.constructor Picker
    break isstaticok
    bt ready
    push.i pick_sub
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.pick
    push.i who_tag
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.who
    break setstatic
ready:
    exit.i
.script make_picker
    push.i Picker
    call.i @@NewPFLObject@@ 1
    ret.v
.script pick_sub
.args 2
    push.v arg.argument0
    push.v arg.argument1
    sub.v.v
    ret.v
.script pick_add
.args 2
    push.v arg.argument0
    push.v arg.argument1
    add.v.v
    ret.v
.script who_tag
    push.v self.tag
    ret.v
.script call_pick
    push.d 3
    push.d 10
    call.i @@This@@ 0
    push.v self.pick
    call.v 2
    call.i @@This@@ 0
    push.v self.who
    call.v 0
    add.v.v
    ret.v
)"));
    auto make = [](double tag) {
        RValue s = Asm_Run("make_picker");
        EXPECT_EQ(RValue_GetKind(&s), RVK_OBJECT);
        s.obj->AddReal("tag", tag, 7);
        return s;
    };
    RValue a = make(100), b = make(200), c = make(300);
    RValue add;
    Method_CreateFromId(&add, 100000 + Script_FindIndex("pick_add"));
    b.obj->AddValue("pick", &add, 7);
    RValue_FreeIfRef(&add);
    RValue boundWho;
    Method_CreateFromId(&boundWho, 100000 + Script_FindIndex("who_tag"));
    RValue_Copy(&static_cast<CScriptRef*>(boundWho.obj)->m_boundSelf, &a);
    c.obj->AddValue("who", &boundWho, 7);
    RValue_FreeIfRef(&boundWho);
    const struct {
        RValue* self;
        double expected;
        const char* what;
    } cases[] = {
        {&a, 7 + 100, "the prototype's methods"},
        {&b, 13 + 200, "an own method over the prototype's"},
        {&c, 7 + 100, "a method bound to another struct"},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& k : cases) Check(Asm_Run("call_pick", {}, k.self->obj), Num(k.expected), std::string(k.what) + " round " + std::to_string(round));

    const VMBuffer* buffer = Script_GetByIndex(Script_FindIndex("call_pick"))->GetCode()->m_pVM;
    ASSERT_NE(buffer->m_pDecoded, nullptr);
    const auto* program = reinterpret_cast<const vm::Program*>(buffer->m_pDecoded);
    size_t head = 0;
    while (head + 2 < program->code.size() && program->code[head].op != vm::OP_FUSED_SELF_CALL) ++head;
    ASSERT_LT(head + 2, program->code.size()) << "self.pick(...) runs as one";
    const vm::DInst& h = program->code[head];
    for (size_t on : {head + 1, head + 2}) {   // the member's push, the call
        auto* at = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + program->code[on].offset);
        VM_Init();
        VM_AddBreakpoint(at, 0, nullptr);
        VM_ArmBreakpoints();
        EXPECT_EQ(h.op, h.orig) << "the head runs as itself";
        VM_ClearBreakpoints();
        EXPECT_EQ(h.op, vm::OP_FUSED_SELF_CALL);
        Check(Asm_Run("call_pick", {}, a.obj), Num(107), "after the breakpoint");
    }
}

// Elements of an array held by self's member, a local or an argument, read and written by index;
// self pushed for a method call of self; an array another owner holds is copied before the write.
TEST(Programs, ElementsOfArraysInMembersLocalsAndArguments)
{
    ASSERT_TRUE(Asm_Load(R"(
.script fill_member
.args 2
    push.v arg.argument1
    pushi 1
    pop.v.v self.pa[]
    pushi 1
    push.v self.pa[]
    ret.v
.script swap_local
.args 1
.local t
    push.v arg.argument0
    pop.v.v local.t
    pushi 0
    push.v local.t[]
    pushi 1
    push.v local.t[]
    pushi 0
    pop.v.v local.t[]
    pushi 1
    pop.v.v local.t[]
    push.v local.t
    ret.v
.script write_arg
.args 1
    push.d 42
    pushi 0
    pop.v.v arg.argument0[]
    pushi 0
    push.v arg.argument0[]
    ret.v
.script get_pa
    push.v self.pa
    ret.v
.script via_self
    call.i @@This@@ 0
    push.v self.get_pa
    call.v 0
    ret.v
.script store_stacktop
.args 3
    push.v arg.argument2
    push.v arg.argument0
    push.v arg.argument1
    pop.v.v stacktop.pa[]
    exit.i
.script read_stacktop
.args 2
    push.v arg.argument0
    push.v arg.argument1
    push.v stacktop.pa[]
    ret.v
)"));
    RValue s;
    RValue_NewStruct(&s);
    RValue arr = Undef();
    RValue zero(0.0);
    RValue_SetIndexed(&arr, &zero, nullptr, 1);   // [0, 0]
    s.obj->AddValue("pa", &arr, 7);
    RValue_FreeIfRef(&arr);
    RValue text;
    RValue_InitString(&text, "element");
    const RValue index(0.0);
    RValue got = Asm_Run("fill_member", Take({&index, &text}), s.obj);
    RValue_FreeIfRef(&text);
    EXPECT_STREQ(got.AsString(), "element");
    RValue_FreeIfRef(&got);
    RValue* member = s.obj->FindVarSlotByName("pa");
    ASSERT_TRUE(member && RValue_GetKind(member) == RVK_ARRAY);
    EXPECT_STREQ(member->arr->ElementAt(1)->AsString(), "element");

    // swap_local(pa) swaps the elements of its own copy: pa belongs to the struct and is held twice.
    RValue swapped = Asm_Run("swap_local", Take({member}));
    ASSERT_EQ(RValue_GetKind(&swapped), RVK_ARRAY);
    EXPECT_STREQ(swapped.arr->ElementAt(0)->AsString(), "element");
    EXPECT_EQ(RValue_GetKind(swapped.arr->ElementAt(1)), RVK_NUMBER);
    EXPECT_NE(swapped.arr, member->arr);
    EXPECT_STREQ(member->arr->ElementAt(1)->AsString(), "element");
    RValue_SetIndexed(&swapped, &zero, nullptr, 0);   // no text left in arrays nobody collects here
    RValue_FreeIfRef(&swapped);

    got = Asm_Run("write_arg", Take({member}));
    Check(got, Num(42), "the argument's copy");
    EXPECT_EQ(RValue_GetKind(member->arr->ElementAt(0)), RVK_NUMBER) << "the struct's array is not written";

    // get_pa called as a method of the struct through @@This@@ sees the struct as self.
    RValue get;
    Method_CreateFromId(&get, 100000 + Script_FindIndex("get_pa"));
    s.obj->AddValue("get_pa", &get, 7);
    RValue viaSelf = Asm_Run("via_self", {}, s.obj);
    ASSERT_EQ(RValue_GetKind(&viaSelf), RVK_ARRAY);
    EXPECT_EQ(viaSelf.arr, member->arr);
    RValue_FreeIfRef(&viaSelf);

    // stacktop.pa[] of the struct under the index, read and written through one pair of sites:
    // structs of one layout each write their own array; a struct without the member gets one.
    auto withArray = [&zero]() {
        RValue t;
        RValue_NewStruct(&t);
        RValue a = Undef();
        RValue_SetIndexed(&a, &zero, nullptr, 2);   // [0, 0, 0]
        t.obj->AddValue("pa", &a, 7);
        RValue_FreeIfRef(&a);
        return t;
    };
    RValue t = withArray(), u = withArray(), bare;
    RValue_NewStruct(&bare);
    ASSERT_EQ(t.obj->m_layout, u.obj->m_layout);
    struct StackCase {
        const RValue* holder;
        double index, value;
    };
    for (const StackCase& c : {StackCase{&t, 0, 3}, StackCase{&u, 0, 4}, StackCase{&t, 2, 5}, StackCase{&s, 0, 6}, StackCase{&u, 1, 7}}) {
        const RValue at(c.index), value(c.value);
        Asm_Run("store_stacktop", Take({c.holder, &at, &value}));
        Check(Asm_Run("read_stacktop", Take({c.holder, &at})), Num(c.value), "stacktop.pa[]");
        const RValue* pa = c.holder->obj->FindVarSlotByName("pa");
        ASSERT_TRUE(pa && RValue_GetKind(pa) == RVK_ARRAY);
        EXPECT_EQ(pa->arr->ElementAt(int32_t(c.index))->real, c.value);
    }
    EXPECT_EQ(t.obj->FindVarSlotByName("pa")->arr->ElementAt(0)->real, 3.0) << "u's store is not t's";
    const RValue eight(8.0);   // a struct without the member: the store makes the array
    Asm_Run("store_stacktop", Take({&bare, &index, &eight}));
    Check(Asm_Run("read_stacktop", Take({&bare, &index})), Num(8), "bare.pa[0]");
    const RValue* made = bare.obj->FindVarSlotByName("pa");
    EXPECT_TRUE(made && RValue_GetKind(made) == RVK_ARRAY);
    RValue_SetIndexed(member, &zero, nullptr, 1);

    // A string stored there holds one reference once its source lets go: the store moves the
    // stack's reference into the element, the read back takes one that its result gives back, and
    // the second string (through the filled caches) lets the first go.
    const RValue one(1.0);
    for (const char* word : {"first", "second"}) {
        RValue text;
        RValue_InitString(&text, word);
        CountedString* record = text.str;
        Asm_Run("store_stacktop", Take({&t, &one, &text}));
        EXPECT_EQ(record->m_count, 2) << word << ": the source and the element";
        RValue_FreeIfRef(&text);
        EXPECT_EQ(record->m_count, 1) << word << ": the element alone";
        RValue got = Asm_Run("read_stacktop", Take({&t, &one}));
        ASSERT_EQ(RValue_GetKind(&got), RVK_STRING) << word;
        EXPECT_EQ(got.str, record) << word;
        EXPECT_EQ(record->m_count, 2) << word << ": the element and the result";
        RValue_FreeIfRef(&got);
        EXPECT_EQ(record->m_count, 1) << word << ": the element alone again";
    }
    RValue_SetIndexed(t.obj->FindVarSlotByName("pa"), &zero, nullptr, 1);   // no text left behind
}

// The write guard is asked once by every member store, the direct ones of stacktop.NAME and
// self.NAME included; a refused store leaves the member as it was.
TEST(Programs, MemberStoresAskTheWriteGuardOnce)
{
    ASSERT_TRUE(Asm_Load(R"(
.script store_both
.args 2
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v stacktop.px
    push.d 1
    push.v arg.argument1
    add.v.d
    pop.v.v self.px
    exit.i
)"));
    static int asked;
    static bool refuse;
    const VariableWriteGuard saved = g_VariableWriteGuard;
    g_VariableWriteGuard = [](KKObjectBase*, int32_t id, const RValue*) {
        ++asked;
        return refuse && id == Variable_FindSlot("px");
    };
    RValue s;
    RValue_NewStruct(&s);
    s.obj->AddReal("px", 1, 7);
    for (bool refused : {true, false}) {
        refuse = refused;
        for (double stored : {10.0, 20.0}) {   // the second run stores through the filled caches
            asked = 0;
            Asm_Run("store_both", {s, RValue(stored)}, s.obj);
            EXPECT_EQ(asked, 2) << "one question per store";
            EXPECT_EQ(s.obj->FindVarSlotByName("px")->real, refused ? 1.0 : stored + 1);
        }
    }
    g_VariableWriteGuard = saved;
}

// The same kind, and the same text, the same bits (NaN included), or for arrays (each twin's own)
// the same length and elements; structs are not compared.
void ExpectSameValue(RValue* a, RValue* b, const std::string& what)
{
    ASSERT_EQ(RValue_GetKind(a), RValue_GetKind(b)) << what;
    if (RValue_GetKind(a) == RVK_STRING) {
        EXPECT_STREQ(a->AsString(), b->AsString()) << what;
    } else if (RValue_GetKind(a) == RVK_ARRAY && a->arr && b->arr) {
        ASSERT_EQ(a->arr->Length(), b->arr->Length()) << what;
        for (int i = 0; i < a->arr->Length(); ++i) ExpectSameValue(a->arr->ElementAt(i), b->arr->ElementAt(i), what + " element " + std::to_string(i));
    } else if (RValue_GetKind(a) != RVK_OBJECT) {
        EXPECT_EQ(a->i64, b->i64) << what;
    }
}

// Runs script `name` and its twin `name`_split on fresh arguments from `args`, self `self`: both
// raise, or both give the same value (the same bits for numbers, NaN included).
// `self` gives the self of each run (a fresh struct, when the scripts change it).
void ExpectTwinsAgree(const std::string& name, const std::function<std::vector<RValue>()>& args, const std::function<KKObjectBase*()>& self,
                      const std::string& what)
{
    const std::string split = name + "_split";
    const auto run = [&](const std::string& script, RValue* out) {
        try {
            RValue r = Asm_Run(script.c_str(), args(), self());
            std::memcpy(static_cast<void*>(out), &r, sizeof r);   // moved: the reference comes with it
            return true;
        } catch (const KKPFLException&) {
            return false;
        }
    };
    RValue fused = Undef(), single = Undef();
    const bool ran = run(name, &fused);
    ASSERT_EQ(ran, run(split, &single)) << what << ": one of the twins raised";
    if (ran) ExpectSameValue(&fused, &single, what);
    RValue_FreeIfRef(&fused);
    RValue_FreeIfRef(&single);
}
void ExpectTwinsAgree(const std::string& name, const std::function<std::vector<RValue>()>& args, KKObjectBase* self,
                      const std::string& what)
{
    ExpectTwinsAgree(name, args, [self] { return self; }, what);
}

// A store at an index computed from a local (`t[k - 1] = v`) gives what its steps give one by one,
// into an array of the code's own and into an argument's (a copy), for every kind of value and index.
// A computed number that the pair after it takes from the top of the stack (an operand and an
// operator, a store, a comparison and its branch) gives what the single steps give, whatever the
// pair's operand holds and whatever the local it stores to held. The twin runs every step alone.
TEST(Programs, PairsAfterAComputedNumberGiveWhatTheSingleStepsGive)
{
    const struct {
        const char* name;
        const char* body;   // after a, b, c are set from the three arguments and s holds a string
    } shapes[] = {
        {"sub_add_store", "push.v local.a\npush.v local.b\nsub.v.v\npush.v local.c\nadd.v.v\npop.v.v local.a\npush.v local.a\nret.v"},
        {"const_mul_mul_add", "push.d 2\npush.v local.a\nmul.v.d\npush.v local.b\nmul.v.v\npush.v local.c\nadd.v.v\npop.v.v local.b\n"
                              "push.v local.b\nret.v"},
        {"mul_div_ret", "push.v local.a\npush.v local.b\nmul.v.v\npush.v local.c\ndiv.v.v\nret.v"},
        {"mul_sub_halved", "push.v local.a\npush.v local.b\nmul.v.v\npush.v local.c\nsub.v.v\npush.d 2\ndiv.d.v\nret.v"},
        {"arg_int_const_local", "push.v arg.argument0\npush.v local.b\nsub.v.v\npushi 3\nmul.i.v\npush.v local.c\nadd.v.v\nret.v"},
        {"into_counted_local", "push.v local.a\npush.v local.b\nsub.v.v\npush.v local.c\nadd.v.v\npop.v.v local.s\npush.v local.s\nret.v"},
        {"gt_const", "push.v local.a\npush.v local.b\nadd.v.v\npush.d 4\nset.d.v gt\nbf no\npush.d 1\nret.d\nno:\npush.d 0\nret.d"},
        {"le_int_const", "push.v local.a\npush.v local.b\nsub.v.v\npushi 1\nset.i.v le\nbt yes\npush.d 0\nret.d\nyes:\npush.d 1\nret.d"},
        {"lt_local", "push.v local.a\npush.v local.b\nmul.v.v\npush.v local.c\nset.v.v lt\nbt yes\npush.d 0\nret.d\nyes:\npush.d 1\nret.d"},
        // A loop's step, its way back and the test of the stepped local (s counts the rounds: a NaN
        // that the test lets go on still ends).
        {"step_then_test", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                           "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npush.d 1.5\nadd.d.v\npop.v.v local.a\nb check\ncheck:\n"
                           "push.v local.a\npush.d 10\nset.d.v lt\nbt again\nout:\npush.v local.a\nret.v"},
        {"int_step_then_test_le", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                  "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npushi 2\nadd.i.v\npop.v.v local.a\nb check\ncheck:\n"
                                  "push.v local.a\npushi 9\nset.i.v le\nbt again\nout:\npush.v local.a\nret.v"},
        {"local_step_then_test_local", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                       "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npush.v local.b\nadd.v.v\npop.v.v local.a\nb check\n"
                                       "check:\npush.v local.a\npush.v local.c\nset.v.v lt\nbt again\nout:\npush.v local.a\nret.v"},
        {"step_then_test_arg", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                               "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npushi 1\nadd.i.v\npop.v.v local.a\nb check\ncheck:\n"
                               "push.v local.a\npush.v arg.argument2\nset.v.v le\nbt again\nout:\npush.v local.a\nret.v"},
        {"local_step_then_test_const", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                       "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npush.v local.b\nadd.v.v\npop.v.v local.a\nb check\n"
                                       "check:\npush.v local.a\npush.d 10\nset.d.v lt\nbt again\nout:\npush.v local.a\nret.v"},
        {"local_step_then_test_arg", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                     "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npush.v local.b\nsub.v.v\npop.v.v local.a\nb check\n"
                                     "check:\npush.v local.a\npush.v arg.argument2\nset.v.v gt\nbt again\nout:\npush.v local.a\nret.v"},
        {"step_then_test_local", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                 "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npushi 3\nmul.i.v\npop.v.v local.a\nb check\ncheck:\n"
                                 "push.v local.a\npush.v local.c\nset.v.v ne\nbt again\nout:\npush.v local.a\nret.v"},
        // The b lands on the test of another local: the step leaves it to its own handler.
        {"step_then_test_other", "push.d 0\npop.v.v local.s\nagain:\npush.v local.s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.v local.s\n"
                                 "push.d 100\nset.d.v gt\nbt out\npush.v local.a\npush.d 1\nadd.d.v\npop.v.v local.a\nb check\ncheck:\n"
                                 "push.v local.c\npush.d 10\nset.d.v lt\nbt again\nout:\npush.v local.a\nret.v"},
        {"add_then_eq_local", "push.v local.a\npush.v local.b\nadd.v.v\npush.d 0.5\nadd.d.v\npush.v local.c\nset.v.v eq\nbf no\npush.d 1\n"
                              "ret.d\nno:\npush.d 0\nret.d"},
    };
    const std::string set = "push.v arg.argument0\npop.v.v local.a\npush.v arg.argument1\npop.v.v local.b\npush.v arg.argument2\n"
                            "pop.v.v local.c\npush.s \"text\"\npop.v.v local.s\n";
    std::string source;
    for (bool split : {false, true})
        for (const auto& s : shapes) {
            source += std::string(".script ") + s.name + (split ? "_split" : "") + "\n.args 3\n.local a, b, c, s\n";
            std::istringstream lines(set + s.body);
            int step = 0;
            for (std::string line; std::getline(lines, line);) {
                // The twin's every instruction is a branch target of its own: nothing fuses.
                if (split && line.back() != ':') source += " b step" + std::to_string(step) + "\nstep" + std::to_string(step) + ":\n", ++step;
                source += (line.back() == ':' ? "" : " ") + line + "\n";
            }
        }
    ASSERT_TRUE(Asm_Load(source));
    for (const auto& s : shapes) {
        Asm_Error(s.name, Make({AN(1), AN(2), AN(3)}));   // decoded by its first run
        const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex(s.name))->GetCode()->m_pVM->m_pDecoded);
        ASSERT_NE(program, nullptr) << s.name;
        bool pair = false;
        for (size_t n = 1; n < program->code.size(); ++n)
            pair = pair || program->code[n].op == vm::OP_FUSED_ACC || program->code[n].op == vm::OP_FUSED_CMP_TOP ||
                   (program->code[n].op == vm::OP_FUSED_CMP_L_C && program->code[n - 1].op == vm::OP_B);
        EXPECT_TRUE(pair) << s.name << " has a pair that takes the top, or a loop's test";
    }
    // The loops' steps: each runs the test its b lands on when that tests the local stepped.
    const struct {
        const char* name;
        uint16_t step;
    } steps[] = {
        {"step_then_test", vm::OP_FUSED_LSB_C_TEST_C}, {"int_step_then_test_le", vm::OP_FUSED_LSB_C_TEST_C},
        {"local_step_then_test_local", vm::OP_FUSED_LSB_TEST_L}, {"step_then_test_arg", vm::OP_FUSED_LSB_C_TEST_A},
        {"local_step_then_test_const", vm::OP_FUSED_LSB_TEST_C}, {"local_step_then_test_arg", vm::OP_FUSED_LSB_TEST_A},
        {"step_then_test_local", vm::OP_FUSED_LSB_C_TEST_L}, {"step_then_test_other", vm::OP_FUSED_BIN_LSB_C},
    };
    for (const auto& s : steps) {
        const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex(s.name))->GetCode()->m_pVM->m_pDecoded);
        std::vector<uint16_t> found;
        for (const vm::DInst& d : program->code)
            if (vm::IsLoopStep(d.op)) found.push_back(d.op);
        EXPECT_EQ(found, std::vector<uint16_t>{s.step}) << s.name << ": one step, of its test's shape";
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Arg>> operands = {
        {AN(7.5), AN(2.0), AN(-1.25)}, {AI(7), AI(2), AI(3)}, {AN(7.5), AI(2), AI(0)}, {AI(7), AN(2.0), AN(0.0)},
        {AN(1.0), AN(2.0), AS("x")}, {AN(1.0), AN(2.0), AU()}, {AN(1.0), AN(2.0), AL(5)}, {AN(1.0), AN(2.0), AI(-4)},
        {AN(nan), AN(1.0), AN(2.0)}, {AN(1.0), AN(2.0), AN(nan)}, {AN(1e308), AN(-1e308), AN(1e308)}, {AS("x"), AS("y"), AN(1.0)},
        {AU(), AN(1.0), AN(1.0)}, {AN(1.5), AN(1.0), AN(2.0000001)}, {AN(2.0), AN(1.0), AN(3.5)}, {AN(3.0)}, {},
    };
    for (const auto& s : shapes)
        for (size_t k = 0; k < operands.size(); ++k) {
            const std::string what = std::string(s.name) + " operands " + std::to_string(k);
            EXPECT_EQ(Asm_Error(s.name, Make(operands[k])), Asm_Error((std::string(s.name) + "_split").c_str(), Make(operands[k]))) << what;
            ExpectTwinsAgree(s.name, [&] { return Make(operands[k]); }, nullptr, what);
        }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

TEST(Programs, AnElementStoredAtAComputedIndexGivesWhatTheSingleStepsGive)
{
    std::string source;
    for (const char* holder : {"own", "arg"})
        for (bool split : {false, true})
            source += std::string(".script store_") + holder + (split ? "_split" : "") + "\n.args 3\n.local t, k\n" +
                      (std::string(holder) == "own" ? " push.d 3\n call.i array_create 1\n" : " push.v arg.argument0\n") +
                      " pop.v.v local.t\n push.v arg.argument2\n pop.v.v local.k\n push.v arg.argument1\n push.v local.k\n" +
                      (split ? " b apart\napart:\n" : "") + " pushi 1\n sub.i.v\n pop.v.v local.t[]\n push.v local.k\n b read\nread:\n pushi 1\n sub.i.v\n"
                      " push.v local.t[]\n ret.v\n";
    ASSERT_TRUE(Asm_Load(source));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Arg values[] = {AN(7.5), {RVK_BOOL, 1.0}, AI(6), AL(8), AS("text"), AU()};
    const Arg indexes[] = {AN(1.0), AN(3.0), AN(2.5), AN(5.0), AN(0.0), AN(nan), AI(2), AS("1")};
    for (const char* name : {"store_own", "store_arg"})
        for (size_t v = 0; v < std::size(values); ++v)
            for (size_t i = 0; i < std::size(indexes); ++i) {
                const auto args = [&] {
                    std::vector<RValue> a = Make({AN(0.0), values[v], indexes[i]});
                    RValue array = Undef();
                    RValue_SetIndexed(&array, &a[0], nullptr, 2);   // [0, 0, 0]
                    std::memcpy(static_cast<void*>(&a[0]), &array, sizeof array);   // moved: the reference comes with it
                    return a;
                };
                ExpectTwinsAgree(name, args, nullptr, std::string(name) + " value " + std::to_string(v) + " index " + std::to_string(i));
            }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// The pairs that take their first operand from the top of the stack or from a struct a local holds
// give what their steps give one by one (the twin has a branch target between the head and the
// rest), for plain numbers and for every operand the steps refuse or treat apart.
TEST(Programs, StackTopAndMemberPairsGiveWhatTheSingleStepsGive)
{
    const struct {
        const char* name;
        const char* before;   // the code before the head (a branch target apart from it)
        const char* head;
        const char* rest;
        uint16_t fused;       // what the head becomes
    } shapes[] = {
        {"acc_arg", "push.v arg.argument0", "push.v arg.argument1", "sub.v.v\n ret.v\n", vm::OP_FUSED_ACC},
        {"acc_local_store", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0", "push.v local.b",
         "mul.v.v\n pop.v.v local.a\n push.v local.a\n ret.v\n", vm::OP_FUSED_ACC},
        {"acc_const", "push.v arg.argument0", "push.d 2.5", "div.d.v\n ret.v\n", vm::OP_FUSED_ACC},
        {"cmp_top_local", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0", "push.v local.b",
         "set.v.v lt\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n", vm::OP_FUSED_CMP_TOP},
        {"cmp_top_const", "push.v arg.argument0", "pushi 2", "set.i.v ge\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n",
         vm::OP_FUSED_CMP_TOP},
        {"set_branch_eq", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "set.v.v eq",
         "bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n", vm::OP_FUSED_SET_BRANCH},
        {"set_branch_ne", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "set.v.v ne",
         "bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n", vm::OP_FUSED_SET_BRANCH},
        {"set_branch_gt", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "set.v.v gt",
         "bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n", vm::OP_FUSED_SET_BRANCH},
        {"test_local", "push.v arg.argument0\n pop.v.v local.a", "push.v local.a", "bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n",
         vm::OP_FUSED_TEST},
        {"test_arg", "", "push.v arg.argument1", "bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n", vm::OP_FUSED_TEST},
        {"member_read", "push.v arg.argument0\n pop.v.v local.a", "push.v local.a", "push.v stacktop.px\n ret.v\n",
         vm::OP_FUSED_LOCAL_MEMBER},
        {"member_write", "push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument1", "push.v local.a",
         "pop.v.v stacktop.px\n push.v arg.argument0\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER_POP},
        {"member_read_arg", "", "push.v arg.argument0", "push.v stacktop.px\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER},
        {"member_operand", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0\n pop.v.v local.a\n push.v local.b", "push.v local.a",
         "push.v stacktop.px\n sub.v.v\n b out\nout:\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER},
        {"member_divisor", "push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument0", "push.v local.a",
         "push.v stacktop.px\n div.v.v\n b out\nout:\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER},
        {"member_write_int", "push.v arg.argument0\n pop.v.v local.a\n push.v arg.argument1", "push.v local.a",
         "pop.v.i stacktop.px\n push.v arg.argument0\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER_POP},
        {"member_to_local", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0\n pop.v.v local.a", "push.v local.a",
         "push.v stacktop.px\n pop.v.v local.b\n push.v local.b\n ret.v\n", vm::OP_FUSED_MEMBER_LOCAL},
        {"member_to_holder", "push.v arg.argument0\n pop.v.v local.a", "push.v local.a", "push.v stacktop.px\n pop.v.v local.a\n push.v local.a\n ret.v\n",
         vm::OP_FUSED_MEMBER_LOCAL},
        {"member_to_local_arg", "push.v arg.argument1\n pop.v.v local.b", "push.v arg.argument0",
         "push.v stacktop.px\n pop.v.v local.b\n push.v local.b\n ret.v\n", vm::OP_FUSED_MEMBER_LOCAL},
        {"member_to_local_int", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0\n pop.v.v local.a", "push.v local.a",
         "push.v stacktop.px\n pop.v.i local.b\n push.v local.b\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER},
        {"member_write_arg", "push.v arg.argument1", "push.v arg.argument0",
         "pop.v.v stacktop.px\n push.v arg.argument0\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_LOCAL_MEMBER_POP},
        {"undef_eq_local", "push.v arg.argument0\n pop.v.v local.a", "push.v local.a",
         "push.u\n set.u.v eq\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n", vm::OP_FUSED_UNDEF_TEST},
        {"undef_ne_arg", "", "push.v arg.argument1", "push.u\n set.u.v ne\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n",
         vm::OP_FUSED_UNDEF_TEST},
        {"undef_eq_bt", "", "push.v arg.argument0", "push.u\n set.u.v eq\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n",
         vm::OP_FUSED_UNDEF_TEST},
        {"undef_ne_bf", "push.v arg.argument1\n pop.v.v local.b", "push.v local.b",
         "push.u\n set.u.v ne\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n", vm::OP_FUSED_UNDEF_TEST},
        {"const_store", "push.v arg.argument0\n pop.v.v local.a", "push.d 2.5", "pop.v.d local.a\n push.v local.a\n ret.v\n",
         vm::OP_FUSED_CONST_STORE},
        {"bin_pop", "push.v arg.argument1\n pop.v.v local.b\n push.v arg.argument0\n push.v arg.argument1", "add.v.v",
         "pop.v.v local.b\n push.v local.b\n ret.v\n", vm::OP_FUSED_BIN_POP},
        // `a.px = a.px - b`: the operator's result stored to the member of a struct a local or an argument holds.
        {"bin_member", "push.v arg.argument0\n pop.v.v local.a\n push.v local.a\n push.v stacktop.px\n push.v arg.argument1", "sub.v.v",
         "push.v local.a\n pop.v.v stacktop.px\n push.v local.a\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_BIN_MEMBER},
        {"bin_member_int", "push.v arg.argument0\n pop.v.v local.a\n push.v local.a\n push.v stacktop.px\n push.v arg.argument1", "div.v.v",
         "push.v local.a\n pop.v.i stacktop.px\n push.v local.a\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_BIN_MEMBER},
        {"bin_member_arg", "push.v arg.argument1\n push.v arg.argument0\n push.v stacktop.px", "mul.v.v",
         "push.v arg.argument0\n pop.v.v stacktop.px\n push.v arg.argument0\n push.v stacktop.px\n ret.v\n", vm::OP_FUSED_BIN_MEMBER},
        // The operators alone (the twin's, apart from the ret) against the operator and ret as one.
        {"alone_add", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "add.v.v", "ret.v\n", vm::OP_FUSED_BIN_RET},
        {"alone_sub", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "sub.v.v", "ret.v\n", vm::OP_FUSED_BIN_RET},
        {"alone_mul", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "mul.v.v", "ret.v\n", vm::OP_FUSED_BIN_RET},
        {"alone_div", "push.v arg.argument0\n b pushed\npushed:\n push.v arg.argument1", "div.v.v", "ret.v\n", vm::OP_FUSED_BIN_RET},
        {"cmp_local_arg", "push.v arg.argument0\n pop.v.v local.a", "push.v local.a",
         "push.v arg.argument1\n set.v.v le\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n", vm::OP_FUSED_CMP_LA},
    };
    std::string source;
    for (bool split : {false, true})
        for (const auto& s : shapes)
            source += std::string(".script ") + s.name + (split ? "_split" : "") + "\n.args 2\n.local a, b\n " + s.before + "\n b head\nhead:\n " +
                      s.head + "\n" + (split ? " b rest\nrest:\n " : " ") + s.rest;
    ASSERT_TRUE(Asm_Load(source));
    for (const auto& s : shapes) {
        const VMBuffer* buffer = Script_GetByIndex(Script_FindIndex(s.name))->GetCode()->m_pVM;
        Asm_Error(s.name, {});   // decoded by its first run
        ASSERT_NE(buffer->m_pDecoded, nullptr) << s.name;
        const auto* program = reinterpret_cast<const vm::Program*>(buffer->m_pDecoded);
        bool found = false;
        for (const vm::DInst& d : program->code) found = found || d.op == s.fused;
        EXPECT_TRUE(found) << s.name << " has its pair";
    }
    for (const auto& [name, op] : {std::pair{"alone_add_split", vm::OP_ADD}, {"alone_sub_split", vm::OP_SUB}, {"alone_mul_split", vm::OP_MUL},
                                   {"alone_div_split", vm::OP_DIV}}) {
        Asm_Error(name, {});
        const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex(name))->GetCode()->m_pVM->m_pDecoded);
        ASSERT_NE(program, nullptr) << name;
        bool found = false;
        for (const vm::DInst& d : program->code) found = found || d.op == op;
        EXPECT_TRUE(found) << name << " runs its operator alone";
    }
    const auto structWith = [](double px) {
        RValue v;
        RValue_NewStruct(&v);
        v.obj->AddReal("px", px, 7);
        return v;
    };
    const auto bare = [] {
        RValue v;
        RValue_NewStruct(&v);
        return v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::function<std::vector<RValue>()>> operands = {
        [] { return Make({AN(7.5), AN(2.0)}); }, [] { return Make({AI(7), AI(2)}); }, [] { return Make({AN(7.5), AI(2)}); },
        [] { return Make({AI(7), AN(2.0)}); }, [] { return Make({AN(12.0), AN(12.0)}); }, [nan] { return Make({AN(nan), AN(1.0)}); },
        [] { return Make({AS("x"), AS("y")}); }, [] { return Make({AL(7), AN(2.0)}); }, [] { return Make({AU(), AN(1.0)}); },
        [] { return Make({AU(), AU()}); }, [] { return Make({AN(0.0), AN(0.0)}); }, [] { return Make({AN(2.0000001), AN(2.0)}); },
        [] { return Make({AN(3.0)}); }, [] { return Make({}); }, [] { return Make({AM("acc_arg"), AU()}); },
        [&] { return std::vector<RValue>{structWith(1.5), RValue(4.0)}; }, [&] { return std::vector<RValue>{bare(), RValue(4.0)}; },
        [&] {   // a local that held a string takes the member
            std::vector<RValue> v = Make({AU(), AS("y")});
            v[0] = structWith(1.5);
            return v;
        },
        [&] {   // members holding a string and a struct (counted values moved into locals)
            std::vector<RValue> v{bare(), bare()};
            v[0].obj->AddString("px", "text", 7);
            v[1].obj->AddValue("px", &v[0], 7);
            return v;
        },
        [&] {
            std::vector<RValue> v{structWith(1.5), Undef()};
            v[1] = v[0];   // the same struct on both sides
            return v;
        },
    };
    for (const auto& s : shapes) {
        for (size_t k = 0; k < operands.size(); ++k) {
            EXPECT_EQ(Asm_Error(s.name, operands[k]()), Asm_Error((std::string(s.name) + "_split").c_str(), operands[k]())) << s.name << " " << k;
            ExpectTwinsAgree(s.name, operands[k], nullptr, std::string(s.name) + " operands " + std::to_string(k));
        }
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// Stores into an array the code made itself (written in place) keep the element rules: the index
// truncated toward zero, a store past the end extends the array, every kind of value kept as it is.
TEST(Programs, ElementStoresIntoAnArrayOfTheCodesOwn)
{
    ASSERT_TRUE(Asm_Load(R"(
.script store_own
.args 2
.local t
    push.d 2
    call.i array_create 1
    pop.v.v local.t
    push.v arg.argument1
    push.v arg.argument0
    pop.v.v local.t[]
    push.v arg.argument0
    push.v local.t[]
    ret.v
)"));
    const struct {
        Arg index, value;
        Expect want;
    } cases[] = {
        {AN(0.0), AN(7.5), Num(7.5)},   {AN(1.0), {RVK_BOOL, 1.0}, Bool(true)}, {AN(0.5), AN(3.0), Num(3)},
        {AN(-0.5), AN(4.0), Num(4)},    {AN(2.0), AN(5.0), Num(5)},             {AI(1), AI(6), Int(6)},
        {AN(1.0), AL(8), Long(8)},
    };
    for (const auto& c : cases) {
        RValue got = Asm_Run("store_own", Make({c.index, c.value}));
        Check(got, c.want, "store_own");
        RValue_FreeIfRef(&got);
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}
// An element read or written at an index that a local, an argument (passed or not) or a constant
// holds, of an array in a local, an argument or a member of self, gives what the single steps give
// (the twin has a branch between every two instructions), for every kind of value and index.
TEST(Programs, AnElementAtAnIndexHeldOrConstantGivesWhatTheSingleStepsGive)
{
    const struct {
        const char* name;
        const char* body;   // arguments: the array [0, v], the value v, an index
    } shapes[] = {
        {"read_arg_at_arg", "push.v arg.argument2\npush.v arg.argument0[]\nret.v"},
        {"read_local_at_local", "push.v arg.argument0\npop.v.v local.t\npush.v arg.argument2\npop.v.v local.k\npush.v local.k\n"
                                "push.v local.t[]\nret.v"},
        {"read_arg_at_const", "pushi 1\npush.v arg.argument0[]\nret.v"},
        {"read_arg_at_number", "push.d 0\npush.v arg.argument0[]\nret.v"},
        {"read_at_missing_arg", "push.v arg.argument3\npush.v arg.argument0[]\nret.v"},
        {"read_self_at_arg", "push.v arg.argument2\npush.v self.t[]\nret.v"},
        {"read_then_bf", "push.v arg.argument2\npush.v arg.argument0[]\nbf no\npush.d 1\nret.d\nno:\npush.d 0\nret.d"},
        {"write_local_at_arg", "push.v arg.argument0\npop.v.v local.t\npush.v arg.argument1\npush.v arg.argument2\npop.v.v local.t[]\n"
                               "push.v arg.argument2\npush.v local.t[]\nret.v"},
        {"write_arg_at_local", "push.v arg.argument2\npop.v.v local.k\npush.v arg.argument1\npush.v local.k\npop.v.v arg.argument0[]\n"
                               "push.v local.k\npush.v arg.argument0[]\nret.v"},
        {"write_arg_at_const", "push.v arg.argument1\npushi 0\npop.v.v arg.argument0[]\npushi 0\npush.v arg.argument0[]\nret.v"},
        {"write_at_missing_arg", "push.v arg.argument1\npush.v arg.argument3\npop.v.v arg.argument0[]\npushi 1\npush.v arg.argument0[]\nret.v"},
        {"write_self_at_arg", "push.v arg.argument1\npush.v arg.argument2\npop.v.v self.t[]\npush.v arg.argument2\npush.v self.t[]\nret.v"},
    };
    std::string source;
    for (bool split : {false, true})
        for (const auto& s : shapes) {
            source += std::string(".script ") + s.name + (split ? "_split" : "") + "\n.args 3\n.local t, k\n";
            std::istringstream lines(s.body);
            int step = 0;
            for (std::string line; std::getline(lines, line);) {
                if (split && line.back() != ':') source += " b step" + std::to_string(step) + "\nstep" + std::to_string(step) + ":\n", ++step;
                source += (line.back() == ':' ? "" : " ") + line + "\n";
            }
        }
    ASSERT_TRUE(Asm_Load(source));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Arg values[] = {AN(7.5), AN(0.0), {RVK_BOOL, 1.0}, AI(6), AL(8), AS("text"), AU(), AArr()};
    const Arg indexes[] = {AN(1.0), AN(0.0), AN(0.5), AN(2.0), AN(-1.0), AN(nan), AI(1), AL(1), AS("1"), AU()};
    const auto array = [](const Arg& value) {   // [0, value]
        std::vector<RValue> v = Make({AN(0.0), value});
        RValue a = Undef();
        RValue_SetIndexed(&a, &v[0], nullptr, 0);
        RValue_SetIndexed(&a, &v[1], nullptr, 1);
        RValue_FreeIfRef(&v[0]);
        RValue_FreeIfRef(&v[1]);
        return a;
    };
    for (const auto& s : shapes) {
        for (size_t v = 0; v < std::size(values); ++v)
            for (size_t i = 0; i < std::size(indexes); ++i) {
                const auto args = [&] {
                    std::vector<RValue> a = Make({AN(0.0), values[v], indexes[i]});
                    RValue made = array(values[v]);
                    RValue_FreeIfRef(&a[0]);
                    std::memcpy(static_cast<void*>(&a[0]), &made, sizeof made);   // moved: the reference comes with it
                    return a;
                };
                const auto self = [&] {   // a struct of its own for each twin, as the stores change it
                    RValue o;
                    RValue_NewStruct(&o);
                    RValue t = array(values[v]);
                    o.obj->AddValue("t", &t, 7);
                    RValue_FreeIfRef(&t);
                    return o.obj;
                };
                ExpectTwinsAgree(s.name, args, self, std::string(s.name) + " value " + std::to_string(v) + " index " + std::to_string(i));
            }
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}


// An element tested by the bt|bf right after its push gives what the element pushed and then
// tested gives (the twin has a branch between them), whatever the element holds and also past the end.
TEST(Programs, AnElementTestedByTheBranchAfterItGivesWhatThePushedElementGives)
{
    std::string source;
    // The index an argument (the push and the element read as one) or a sum (the element read alone).
    const struct {
        const char* suffix;
        const char* index;
    } forms[] = {{"", " push.v arg.argument1\n"}, {"_sum", " push.v arg.argument1\n push.d 0\n add.d.v\n"}};
    for (const auto& f : forms)
        for (const char* branch : {"bf", "bt"})
            for (bool split : {false, true})
                source += std::string(".script elem_") + branch + f.suffix + (split ? "_split" : "") + "\n.args 2\n" + f.index +
                          " push.v arg.argument0[]\n" + (split ? " b apart\napart:\n " : " ") + branch +
                          " taken\n push.d 1\n ret.d\ntaken:\n push.d 0\n ret.d\n";
    ASSERT_TRUE(Asm_Load(source));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Arg elements[] = {AN(0.0), AN(1.0), AN(0.25), AN(-0.0), AN(nan), {RVK_BOOL, 1.0}, {RVK_BOOL, 0.0}, AI(0), AI(3), AL(0), AU()};
    for (const char* name : {"elem_bf", "elem_bt", "elem_bf_sum", "elem_bt_sum"})
        for (size_t k = 0; k < std::size(elements); ++k)
            for (double index : {0.0, 1.0}) {   // 1: past the end
                const auto args = [&] {
                    std::vector<RValue> v = Make({elements[k], AN(index)});
                    RValue array = Undef();
                    RValue_SetIndexed(&array, &v[0], nullptr, 0);
                    std::memcpy(static_cast<void*>(&v[0]), &array, sizeof array);   // moved: the reference comes with it
                    return v;
                };
                ExpectTwinsAgree(name, args, nullptr, std::string(name) + " element " + std::to_string(k) + " index " + std::to_string(index));
            }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}

// Members of self as operands of fused operators and comparisons give what the single steps give,
// whatever the members hold, and also when self has no such member.
TEST(Programs, SelfMembersInFusedSequencesGiveWhatTheSingleStepsGive)
{
    const struct {
        const char* name;
        const char* first;
        const char* rest;
    } shapes[] = {
        {"members_sub", "push.v self.px", "push.v self.py\n sub.v.v\n ret.v\n"},
        {"member_const", "push.v self.px", "pushi 2\n mul.i.v\n ret.v\n"},
        {"const_member_store", "push.d 0.5", "push.v self.py\n add.v.d\n pop.v.v local.a\n push.v local.a\n ret.v\n"},
        {"member_on_top", "push.v arg.argument0", "push.v self.px\n div.v.v\n ret.v\n"},
        {"member_cmp", "push.v self.px", "push.v arg.argument0\n set.v.v lt\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        {"member_cmp_top", "push.v arg.argument0", "push.v self.py\n set.v.v ge\n bf no\n push.d 1\n ret.d\nno:\n push.d 0\n ret.d\n"},
        {"member_undef", "push.v self.px", "push.u\n set.u.v eq\n bt yes\n push.d 0\n ret.d\nyes:\n push.d 1\n ret.d\n"},
        // Results stored to a member of self (read back): after the operator of a head, and after
        // an operator standing alone (`self.px = self.px * a + a * self.py`; its twin splits the
        // store from the operator).
        {"member_step", "push.v self.px", "push.v self.py\n add.v.v\n pop.v.v self.px\n push.v self.px\n ret.v\n"},
        {"member_step_int", "push.v self.px", "push.v self.py\n sub.v.v\n pop.v.i self.px\n push.v self.px\n ret.v\n"},
        {"member_scaled", "push.v arg.argument0", "push.v self.px\n mul.v.v\n pop.v.v self.px\n push.v self.px\n ret.v\n"},
        {"member_sum_stored", "push.v self.px\n push.v arg.argument0\n mul.v.v\n push.v arg.argument0\n push.v self.py\n mul.v.v\n add.v.v",
         "pop.v.v self.px\n push.v self.px\n ret.v\n"},
    };
    std::string source;
    for (bool split : {false, true})
        for (const auto& s : shapes)
            source += std::string(".script ") + s.name + (split ? "_split" : "") + "\n.args 1\n.local a\n " + s.first + "\n" +
                      (split ? " b rest\nrest:\n " : " ") + s.rest;
    ASSERT_TRUE(Asm_Load(source));
    const auto with = [](std::vector<Arg> members) {
        RValue v;
        RValue_NewStruct(&v);
        const char* names[] = {"px", "py"};
        std::vector<RValue> values = Make(members);
        for (size_t i = 0; i < values.size(); ++i) {
            v.obj->AddValue(names[i], &values[i], 7);
            RValue_FreeIfRef(&values[i]);
        }
        return v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Arg>> members = {
        {AN(7.5), AN(2.0)}, {AI(7), AI(2)}, {AN(7.5), AI(2)}, {AN(nan), AN(1.0)}, {AS("x"), AS("y")},
        {AU(), AN(1.0)}, {AN(2.0000001), AN(2.0)}, {AN(3.0)}, {}, {AM("members_sub"), AN(1.0)},
    };
    for (const auto& s : shapes) {
        Asm_Error(s.name, {});   // decoded by its first run
        const auto* program = reinterpret_cast<const vm::Program*>(Script_GetByIndex(Script_FindIndex(s.name))->GetCode()->m_pVM->m_pDecoded);
        ASSERT_NE(program, nullptr) << s.name;
        EXPECT_TRUE(vm::IsFusedOp(program->code[0].op)) << s.name << " begins with a fused head";
        if (std::string(s.name) == "member_sum_stored") EXPECT_EQ(program->code[6].op, vm::OP_FUSED_BIN_MEMBER) << s.name;
        if (std::string(s.name) == "member_step" || std::string(s.name) == "member_scaled")
            EXPECT_EQ(program->code[0].store, vm::FST_MEMBER) << s.name << " stores to the member";
        for (size_t k = 0; k < members.size(); ++k) {
            for (int round = 0; round < 2; ++round) {   // the second round runs on the filled caches
                // A struct of its own for each twin, as the stores change it.
                ExpectTwinsAgree(s.name, [] { return std::vector<RValue>{RValue(4.0)}; }, [&] { return with(members[k]).obj; },
                                 std::string(s.name) + " members " + std::to_string(k));
            }
        }
    }
    EXPECT_EQ(VM_ActiveDepth(), 0);
}
