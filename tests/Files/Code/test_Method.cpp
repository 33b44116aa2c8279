// Method values and calls: bound selves, calls by value and by id, static structs.
#include "ValueTestKit.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Script_Class.h"

#include "tests/Files/Code/ScriptKit.h"

#include <gtest/gtest.h>

namespace {

// Fills the fields by hand, and nothing here touches a reference count, so the value merely points
// at o.
RValue ObjectValue(KKObjectBase* o)
{
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = o;
    return v;
}

// Both callbacks below write what they received into these globals, and the tests read them back
// after a call. The values carry over from one test to the next, so a test that counts calls sets
// g_calls to 0 first.
KKObjectBase* g_self = nullptr;
KKObjectBase* g_other = nullptr;
int g_argc = -1;
double g_firstArg = 0;
int g_calls = 0;
const BuiltinFunction* g_current = nullptr;

// Stands in for a compiled script function. Its arguments come as an array of pointers, which is
// not touched when argc is 0, so a null args is fine then. The result 11 tells it apart from
// Builtin, which gives 22.
RValue& Compiled(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ++g_calls;
    g_self = reinterpret_cast<KKObjectBase*>(self);
    g_other = reinterpret_cast<KKObjectBase*>(other);
    g_argc = argc;
    g_firstArg = argc > 0 ? args[0]->real : 0;
    result = 11.0;
    return result;
}

// The builtin form takes its arguments as one contiguous array of values, not pointers. It leaves
// g_other alone, so that global still holds whatever Compiled last stored. CurrentBuiltin is
// copied here because it has to be observed while the call is running.
void Builtin(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    g_self = reinterpret_cast<KKObjectBase*>(self);
    g_argc = argc;
    g_firstArg = argc > 0 ? args[0].real : 0;
    g_current = CurrentBuiltin;
    result = 22.0;
}

} // namespace

TEST(Method, BoundMethodCalledFromNativeCodeSeesItsSelf)
{
    KKObjectBase* bound = JS_NewPlainObject();
    KKObjectBase* caller = JS_NewPlainObject();
    KKObjectBase* other = JS_NewPlainObject();
    RValue m;
    // Three distinct objects are used so that the checks can tell the bound self from the caller's
    // self and from other.
    Method_Create(&m, Compiled, bound);
    ASSERT_TRUE(JS_IsCallable(&m));
    EXPECT_EQ(m.obj->m_prototype, Method_GetPrototype());

    RValue arg(4.0);
    RValue* args[] = {&arg};
    RValue result;
    Method_CallValue(caller, other, result, 1, m, args);
    EXPECT_EQ(g_self, bound);
    EXPECT_EQ(g_other, other);
    EXPECT_EQ(g_argc, 1);
    EXPECT_EQ(g_firstArg, 4);
    EXPECT_EQ(result.real, 11);

    // Through Method_Invoke too, and unbound methods run with the caller's self.
    Held r2;
    // Method_Invoke takes the argument values themselves, whereas Method_CallValue takes an array
    // of pointers. It returns 0 here, with the call made.
    EXPECT_EQ(Method_Invoke(caller, other, r2.p(), m.obj, 1, &arg), 0);
    EXPECT_EQ(g_self, bound);
    RValue unbound;
    Method_Create(&unbound, Compiled, nullptr);
    Method_CallValue(caller, other, result, 0, unbound, nullptr);
    EXPECT_EQ(g_self, caller);
    EXPECT_EQ(g_argc, 0);
}

TEST(Method, CallValueByIdAndItsErrors)
{
    BuiltinTable_Add("test_builtin", Builtin, 1, false);
    // The entry just added is the last one, so its index has to be read before anything else is
    // added.
    const int index = BuiltinTable_Count() - 1;
    KKObjectBase* caller = JS_NewPlainObject();
    RValue arg(8.0);
    RValue* args[] = {&arg};
    RValue result;
    RValue id(index);
    g_calls = 0;
    Method_CallValue(caller, caller, result, 1, id, args);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_self, caller);
    EXPECT_EQ(g_firstArg, 8);
    EXPECT_EQ(result.real, 22);

    const int script = Script_StandInAddCompiled("pfl_Script_callee", Compiled, false);
    // Script ids start at 100000: script 3 would be called as 100003, while smaller numbers index
    // the builtin table.
    RValue sid(100000 + script);
    Method_CallValue(caller, caller, result, 1, sid, args);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(result.real, 11);

    // A null message marks the case whose text holds an id known only at run time; the loop builds
    // that text itself.
    struct Bad {
        RValue fn;
        const char* message;
    };
    Held text(Str("not callable"));
    Bad bad[] = {{RValue(-1), "attempting to call invalid function with script index -1"},
                       {RValue(100000 + script + 1), nullptr},
                       {text.v, "argument is not a method, unable to call"},
                       {ObjectValue(JS_NewPlainObject()), "argument is not a method, unable to call"}};
    for (const Bad& b : bad) {
        // Result and last error are reset before each call, so a leftover from the previous case
        // cannot satisfy the checks.
        result = 5.0;
        Error_ClearLast();
        Method_CallValue(caller, caller, result, 1, b.fn, args);
        if (b.message) EXPECT_EQ(LastError(), b.message);
        else EXPECT_EQ(LastError(), "attempting to call invalid function with script index " + std::to_string(100000 + script + 1));
        EXPECT_EQ(result.real, 5);   // left as it was
        // Still 2 from the two valid calls above, which shows that no bad value reached a
        // callback.
        EXPECT_EQ(g_calls, 2);
    }
    for (Bad& b : bad) RValue_FreeIfRef(&b.fn);
}

TEST(Method, CallIfMethodAndIsFunction)
{
    BuiltinTable_Add("test_builtin", Builtin, 1, false);
    const int builtin = BuiltinTable_Count() - 1;
    const int script = Script_StandInAddCompiled("pfl_Script_f", Compiled, false);
    RValue n(1.0);
    Held r;
    g_calls = 0;
    // A plain number is not a method here, even though Method_CallValue accepts numbers as ids.
    // The return is 1 and nothing runs; 0 means the method was called.
    EXPECT_EQ(Method_CallIfMethod(nullptr, r.p(), &n, 0, nullptr), 1);
    EXPECT_EQ(g_calls, 0);
    RValue m;
    Method_Create(&m, Compiled, nullptr);
    KKObjectBase* self = JS_NewPlainObject();
    EXPECT_EQ(Method_CallIfMethod(self, r.p(), &m, 0, nullptr), 0);
    EXPECT_EQ(g_self, self);
    // The function takes no separate other, so self fills both roles.
    EXPECT_EQ(g_other, self);

    struct Case {
        RValue v;
        // The ids one past the last builtin and one past the last script mark the upper bounds.
        // The value false passes because it reads as 0, and the builtin table has at least the
        // entry added above.
        bool expected;
    } cases[] = {{m, true}, {RValue(builtin), true}, {RValue(100000 + script), true}, {RValue(100000 + script + 1), false},
                 {RValue(-1), false}, {RValue(builtin + 1), false}, {RValue(false), true}};
    for (const Case& c : cases) EXPECT_EQ(RValue_IsFunction(&c.v), c.expected) << c.v.real;
    // A string is not converted to a number, so "0" fails where the number 0 would name a builtin.
    Held s(Str("0"));
    EXPECT_FALSE(RValue_IsFunction(s.p()));
}

TEST(Method, StaticStructsAreSharedPerFunction)
{
    // 99999 is the last number below the script range, so it has no static struct.
    EXPECT_EQ(Script_GetStaticStruct(99999), nullptr);
    EXPECT_EQ(Script_GetStaticStruct(-1), nullptr);
    const int ctor = Script_StandInAddCompiled("pfl_Script_Ctor", Compiled, true);
    KKObjectBase* st = Script_GetStaticStruct(100000 + ctor);
    ASSERT_NE(st, nullptr);
    // Asking again gives the same pointer, so the struct is kept and shared, not built per call.
    EXPECT_EQ(Script_GetStaticStruct(100000 + ctor), st);
    EXPECT_STREQ(st->m_className, "pfl_Script_Ctor");

    RValue a, b;
    // Only the function pointer is passed, so the constructor flag and static struct must be found
    // through the script registered with Compiled.
    Method_Create(&a, Compiled, nullptr);
    Method_Create(&b, Compiled, nullptr);
    auto* ma = static_cast<CScriptRef*>(a.obj);
    auto* mb = static_cast<CScriptRef*>(b.obj);
    EXPECT_TRUE(ma->m_flags & KKOF_CONSTRUCTOR);
    EXPECT_EQ(ma->m_staticStruct, st);
    EXPECT_EQ(mb->m_staticStruct, st);

    // A compiled function that belongs to no script makes a plain method.
    RValue loose;
    Method_Create(&loose, [](CInstance*, CInstance*, RValue& r, int, RValue**) -> RValue& { return r; }, nullptr);
    EXPECT_FALSE(loose.obj->m_flags & KKOF_CONSTRUCTOR);
    EXPECT_EQ(static_cast<CScriptRef*>(loose.obj)->m_staticStruct, nullptr);
}

TEST(Method, CallsByIdFromCompiledCode)
{
    BuiltinTable_Add("test_builtin", Builtin, 1, false);
    const int index = BuiltinTable_Count() - 1;
    Held s(Str("held"));
    RValue n(3.0);
    RValue* args[] = {&n, s.p()};
    RValue result;
    result = 1.0;
    // Cleared first so the later check can show that the call puts the previous value back, while
    // g_current shows it was set during the call.
    CurrentBuiltin = nullptr;
    // The arguments arrive as pointers but Builtin reads contiguous values, so they are copied
    // together for the call.
    BuiltinTable_Call(nullptr, nullptr, result, 2, index, args);
    EXPECT_EQ(result.real, 22);
    EXPECT_EQ(g_argc, 2);
    EXPECT_EQ(g_firstArg, 3);
    EXPECT_EQ(g_current, BuiltinTable_Record(index));
    EXPECT_EQ(CurrentBuiltin, nullptr);
    EXPECT_EQ(s.v.str->m_count, 1);   // bit copies: no reference taken or dropped

    // An index outside the table calls nothing.
    g_calls = 0;
    // The count itself is the first index past the end. The result becomes undefined here, unlike
    // the extension call below.
    BuiltinTable_Call(nullptr, nullptr, result, 0, BuiltinTable_Count(), nullptr);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(RValue_GetKind(&result), RVK_UNDEFINED);

    // No extension functions exist: nothing is called and the result stays.
    result = 6.0;
    Extension_CallFunction(nullptr, nullptr, result, 2, 500000, args);
    EXPECT_EQ(result.real, 6);
    EXPECT_EQ(s.v.str->m_count, 1);
}

TEST(Method, MethodsFromIds)
{
    BuiltinTable_Add("test_builtin", Builtin, 1, false);
    const int index = BuiltinTable_Count() - 1;
    RValue f;
    Method_CreateFromId(&f, index);
    ASSERT_TRUE(JS_IsCallable(&f));
    EXPECT_STREQ(f.obj->m_className, "Function");
    RValue length;
    JS_GetOwnProperty(f.obj, &length, "length");
    // Matches the 1 given to BuiltinTable_Add as the argument count.
    EXPECT_EQ(length.real, 1);

    const int script = Script_StandInAddCompiled("pfl_Script_g", Compiled, false);
    RValue g;
    Method_CreateFromId(&g, 100000 + script);
    ASSERT_TRUE(JS_IsCallable(&g));
    EXPECT_STREQ(g.obj->m_className, "method");
    RValue none;
    // One past the last script, so no method is made and the value ends up undefined.
    Method_CreateFromId(&none, 100000 + script + 1);
    EXPECT_EQ(RValue_GetKind(&none), RVK_UNDEFINED);

    KKObjectBase* locals = VM_NewLocalsStruct(4);
    EXPECT_STREQ(locals->m_className, "Locals");
    EXPECT_EQ(locals->m_slotCount, 4);
}
