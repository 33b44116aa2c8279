// The "Math.." group's own sections, type tests, type names, methods and weak references.
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Function/Function_Math.h"
#include "Files/Run/Run_Instance.h"
#include "tests/Files/Code/ScriptKit.h"
#include "tests/Files/Function/MathTestKit.h"

#include <cmath>
#include <limits>

namespace {

// Checks which type, array, random and weak-reference built-ins get registered, then calls type
// tests, type names, methods and weak references on hand-built values. This helper isolates one
// section by noting the table's size, running the section and reading back the records appended
// after that point. Most later tests call built-ins through CallV and compare the text from Show,
// where strings appear in quotes. Script functions are added to the script table first, because
// methods and constructors refer to them by kScriptFunctionBase plus their index. Errors are read
// from the shared last error text, which is cleared where an earlier message could mislead.
std::vector<std::pair<std::string, int>> Registered(void (*section)())
{
    const int before = BuiltinTable_Count();
    section();
    std::vector<std::pair<std::string, int>> out;
    for (int i = before; i < BuiltinTable_Count(); ++i) out.emplace_back(BuiltinTable_Record(i)->name, BuiltinTable_Record(i)->argCount);
    return out;
}

TEST(MathGroupSections, TypesArraysRandomAndWeakRefsRegisterInTableOrder)
{
    const std::vector<std::pair<std::string, int>> first = {
        {"is_bool", 1}, {"is_real", 1}, {"is_numeric", 1}, {"is_string", 1}, {"is_array", 1}, {"is_undefined", 1},
        {"is_int32", 1}, {"is_int64", 1}, {"is_ptr", 1}, {"is_vec3", 1}, {"is_vec4", 1}, {"is_matrix", 1},
        {"is_struct", 1}, {"kkAsm", 1}, {"method", 2}, {"method_get_index", 1}, {"method_get_self", 1},
        {"method_call", -1}, {"is_method", 1}, {"is_nan", 1}, {"is_infinity", 1}, {"typeof", 1}, {"instanceof", 1},
        {"is_instanceof", 2}, {"array_length", 1}, {"array_length_1d", 1}, {"array_length_2d", 2},
        {"array_height_2d", 1}, {"array_get", 2}, {"array_set", 3}, {"array_set_pre", 3}, {"array_set_post", 3},
        {"array_get_2D", 3}, {"array_set_2D", 4}, {"array_set_2D_pre", 4}, {"array_set_2D_post", 4},
        {"array_equals", 2}, {"array_create", -1}, {"array_copy", 5}, {"array_resize", 2}, {"array_push", -1},
        {"array_pop", 1}, {"array_insert", -1}, {"array_delete", 3}, {"array_sort", 2}, {"array_shuffle", -1},
        {"array_shuffle_ext", -1}, {"array_first", 1}, {"array_last", 1}, {"array_create_ext", 2},
        {"array_find_index", -1}, {"array_get_index", -1}, {"array_contains", -1}, {"array_contains_ext", -1},
        {"array_any", -1}, {"array_all", -1}, {"array_foreach", -1}, {"array_reduce", -1}, {"array_filter", -1},
        {"array_filter_ext", -1}, {"array_map", -1}, {"array_map_ext", -1}, {"array_copy_while", -1},
        {"array_unique", -1}, {"array_unique_ext", -1}, {"array_reverse", -1}, {"array_reverse_ext", -1},
        {"array_concat", -1}, {"array_union", -1}, {"array_intersection", -1}, {"@@array_set_owner@@", 1},
        {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2}, {"random_set_seed", 1},
        {"random_get_seed", 0}, {"randomize", 0}, {"randomise", 0}};
    // Running the sections here also fills the table that the name lookups further down search, so
    // these calls must come first.
    EXPECT_EQ(Registered(MathGroup_RegisterTypesArraysRandom), first);
    const std::vector<std::pair<std::string, int>> weak = {{"weak_ref_create", 1}, {"weak_ref_alive", 1}, {"weak_ref_any_alive", -1}};
    EXPECT_EQ(Registered(MathGroup_RegisterWeakRefs), weak);

    // Names registered twice share one entry point.
    struct Pair { const char* a; const char* b; } pairs[] = {{"array_length", "array_length_1d"}, {"randomize", "randomise"}};
    for (const Pair& p : pairs) {
        int ia = -1, ib = -1;
        // Both names have to be found before their records are read, as the indexes start at -1.
        ASSERT_TRUE(BuiltinTable_Find(p.a, &ia) && BuiltinTable_Find(p.b, &ib));
        EXPECT_EQ(BuiltinTable_Record(ia)->routine, BuiltinTable_Record(ib)->routine) << p.a;
    }
}

class TypeBuiltins : public MathBuiltins {};

TEST_F(TypeBuiltins, KindTestsReadTheWholeKindWordAndNeverConvert)
{
    Value obj = Value::Object(JS_NewPlainObject());
    Value m = Callback([](int, RValue**) { return Value(); });
    Value i32 = Value::Kind(RVK_INT32), i64 = Value::Kind(RVK_INT64), ref = Value::Kind(RVK_REF);
    Value marked(1.0);
    // The mark changes the kind word but not its low part: is_real compares the whole word and
    // answers 0, while is_numeric still recognises the number and answers 1.
    marked.v.kind |= 0x1000000;   // a top-byte mark: no longer "a number" to the kind-word tests
    Value inst = Value::Object(Instance_Create(0, 0, 0));
    // is_matrix accepts an array of sixteen numbers. The other two arrays each break one
    // condition: fifteen has one element too few, and oneText has the right length but ends in a
    // string.
    Value sixteen = Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Value fifteen = Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    Value oneText = Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "x"});
    // A bool is numeric but not real, and numeric text is neither converted nor accepted. A method
    // passes is_struct because it is an object too, whereas an instance does not. 1e308 is large
    // but still finite, so is_infinity answers 0.
    struct Row { const char* name; Value arg; int expected; } rows[] = {
        {"is_real", Value(true), 0}, {"is_bool", Value(true), 1}, {"is_numeric", Value(true), 1},
        {"is_numeric", Value("12"), 0}, {"is_numeric", ref, 1}, {"is_numeric", i64, 1}, {"is_real", marked, 0},
        {"is_numeric", marked, 1}, {"is_real", Value(2.5), 1}, {"is_string", Value("a"), 1}, {"is_int32", i32, 1},
        {"is_int64", i64, 1}, {"is_int64", Value(3), 0}, {"is_undefined", Value(), 1}, {"is_array", sixteen, 1},
        {"is_ptr", Value::Kind(RVK_PTR), 1}, {"is_vec3", Value::Kind(RVK_VEC3), 1}, {"is_vec4", Value::Kind(RVK_VEC4), 1},
        {"is_matrix", sixteen, 1}, {"is_matrix", fifteen, 0}, {"is_matrix", oneText, 0},
        {"is_matrix", Value::Kind(RVK_VEC44), 1}, {"is_struct", obj, 1}, {"is_struct", m, 1}, {"is_struct", inst, 0},
        {"is_struct", Value(1), 0}, {"is_method", m, 1}, {"is_method", obj, 0}, {"is_method", Value(0), 0},
        {"is_nan", Value("letters"), 0}, {"is_nan", Value(std::nan("")), 1},
        {"is_infinity", Value(-std::numeric_limits<double>::infinity()), 1}, {"is_infinity", Value(1e308), 0},
    };
    for (Row& r : rows) {
        // These tests answer with a number, 1 or 0, and not with a bool, so the kind of the result
        // is checked before its value.
        Value res = CallV(r.name, {r.arg});
        EXPECT_EQ(res.KindWord(), RVK_NUMBER) << r.name;
        EXPECT_EQ(res.Real(), r.expected) << r.name << " of " << Show(r.arg);
    }
    // Nothing clears the error state inside the loop, so an error raised by one of the rows would
    // still be visible here.
    EXPECT_EQ(LastError(), "");   // is_nan of text raised nothing
    EXPECT_FALSE(Error_RecordedFlag());
    EXPECT_FALSE(Error_Recording());
}

TEST_F(TypeBuiltins, TypeofAndInstanceofNameKindsAndClasses)
{
    Value m = Callback([](int, RValue**) { return Value(); });
    Value s = Value::Object(JS_NewPlainObject());
    // A method is reported as "method" although it is stored as an object, so it has to be told
    // apart from plain structs. A kind without a name, such as 20, gives "unknown", while an unset
    // value raises an error instead.
    struct Row { Value v; const char* name; } rows[] = {
        {m, "\"method\""}, {s, "\"struct\""}, {Value::Kind(RVK_INT64), "\"int64\""}, {Value(1), "\"number\""},
        {Value("x"), "\"string\""}, {Array({}), "\"array\""}, {Value(), "\"undefined\""}, {Value(true), "\"bool\""},
        {Value::Kind(RVK_NULL), "\"null\""}, {Value::Kind(RVK_REF), "\"ref\""}, {Value::Kind(20), "\"unknown\""},
    };
    for (Row& r : rows) EXPECT_EQ(Show(CallV("typeof", {r.v})), r.name);
    CallV("typeof", {Value::Kind(RVK_UNSET)});
    EXPECT_EQ(LastError(), "typeof : argument is unset");

    // The class name decides the answer for a struct: "pfl_Script_Point" loses its prefix and
    // gives "Point", a name such as "___struct___12" is shortened to "struct", and a null name
    // gives "<unknown>".
    KKObjectBase* named = JS_NewPlainObject();
    named->m_className = "pfl_Script_Point";
    KKObjectBase* literal = JS_NewPlainObject();
    literal->m_className = "___struct___12";
    KKObjectBase* anonymous = JS_NewPlainObject();
    anonymous->m_className = nullptr;
    auto* weak = new CWeakRef();
    struct Named { Value v; const char* name; } names[] = {
        {Value::Object(named), "\"Point\""}, {Value::Object(literal), "\"struct\""},
        {Value::Object(anonymous), "\"<unknown>\""}, {Value(4), "undefined"}, {m, "\"function\""},
        {Value::Object(weak), "\"weakref\""}, {Value::Object(Instance_Create(0, 0, 0)), "\"instance\""},
    };
    for (Named& n : names) EXPECT_EQ(Show(CallV("instanceof", {n.v})), n.name);
    // The same object answered "<unknown>" in the loop; once it is the global object, that
    // identity decides. The assignment therefore has to follow the loop.
    g_pGlobal = anonymous;
    EXPECT_EQ(Show(CallV("instanceof", {Value::Object(anonymous)})), "\"global\"");
    CallV("instanceof", {});
    EXPECT_EQ(LastError(), "too many arguments to instanceof");
}

// Leaves the result untouched, since the tests need it as a registered entry and not for what it
// computes. It serves as a constructor and as a filler script.
RValue& PointConstructor(CInstance*, CInstance*, RValue& r, int, RValue**) { return r; }
// Lets a test read from the returned text which self was bound and which arguments arrived, in
// order. A self with id 7 and the arguments 1 and 2 gives "7:1,2"; a null self shows as -1.
RValue& ScriptBody(CInstance* self, CInstance*, RValue& r, int argc, RValue** args)
{
    // Answers "<self id>:<arguments>" so calls show their self and their arguments.
    std::string s = std::to_string(self ? Instance_GetId(self) : -1) + ":";
    for (int i = 0; i < argc; ++i) s += (i ? "," : "") + Show(*args[i]);
    RValue_SetString(&r, s.c_str());
    return r;
}

// The constructor's name is looked for on the struct's prototypes. obj reaches it through proto
// and matches, while bare carries the same name on itself and does not.
TEST_F(TypeBuiltins, IsInstanceofWalksThePrototypeChainByConstructorName)
{
    Script_StandInAddCompiled("s0", ScriptBody, false);
    const int point = Script_StandInAddCompiled("pfl_Script_Point", PointConstructor, true);
    KKObjectBase* proto = JS_NewPlainObject();
    proto->m_className = "pfl_Script_Point";
    KKObjectBase* obj = JS_NewPlainObject();
    obj->m_className = "pfl_Script_Point";   // the struct itself does not count
    KKObjectBase* bare = JS_NewPlainObject();
    bare->m_className = "pfl_Script_Point";
    obj->m_prototype = proto;
    // Scripts are passed as numbers offset by kScriptFunctionBase. A method made from that number
    // is accepted as a constructor too, but a class name given as text is not.
    Value ctor(kScriptFunctionBase + point);
    EXPECT_EQ(Show(CallV("is_instanceof", {Value::Object(obj), ctor})), "true");
    EXPECT_EQ(Show(CallV("is_instanceof", {Value::Object(bare), ctor})), "false");
    EXPECT_EQ(Show(CallV("is_instanceof", {Value::Object(obj), -1})), "false");
    EXPECT_EQ(Show(CallV("is_instanceof", {Value(3), ctor})), "false");
    Value method = CallV("method", {Value(), ctor});
    EXPECT_EQ(Show(CallV("is_instanceof", {Value::Object(obj), method})), "true");
    EXPECT_EQ(Show(CallV("is_instanceof", {method, "function"})), "false");
}

TEST_F(TypeBuiltins, MethodsBindSelfAndMapBackToTheirFunctionIds)
{
    // Three fillers take indexes 0 to 2, so ScriptBody lands on index 3 and its function id reads
    // 100003. The assertion guards that, because the calls below write the 3 out.
    for (int i = 0; i < 3; ++i) Script_StandInAddCompiled(("s" + std::to_string(i)).c_str(), PointConstructor, false);
    const int body = Script_StandInAddCompiled("s3", ScriptBody, false);
    ASSERT_EQ(body, 3);
    CInstance* inst = Instance_Create(0, 0, 0);
    const int id = Instance_GetId(inst);

    Value unbound = CallV("method", {Value(), kScriptFunctionBase + 3});
    EXPECT_EQ(Show(CallV("method_get_index", {unbound})), "100003");
    EXPECT_EQ(Show(CallV("method_get_self", {unbound})), "undefined");

    Value bound = CallV("method", {id, kScriptFunctionBase + 3});
    EXPECT_EQ(Show(CallV("method_get_self", {bound})), std::to_string(id));
    EXPECT_EQ(Show(CallV("method_call", {bound, Array({1, 2, 3})})), "\"" + std::to_string(id) + ":1,2,3\"");
    // Positions the walk names outside the array are left out.
    struct Walk { std::vector<Value> extra; const char* args; } walks[] = {
        {{-1, -2}, "3,2"}, {{1}, "2,3"}, {{0, 2}, "1,2"}, {{-10, 2}, ""}, {{5, -2}, "3"}, {{3, -5}, "3,2,1"},
    };
    for (Walk& w : walks) {
        std::vector<Value> args{bound, Array({1, 2, 3})};
        for (Value& e : w.extra) args.push_back(e);
        EXPECT_EQ(Show(CallV("method_call", args)), "\"" + std::to_string(id) + ":" + w.args + "\"");
    }
    CallV("method_call", {bound, 5});
    EXPECT_EQ(LastError(), "method_call : argument 1 must be an array");

    // A struct as self is handed back as itself; -16 without an instance gives an unbound method.
    Value s = Value::Object(JS_NewPlainObject());
    Value onStruct = CallV("method", {s, kScriptFunctionBase + 3});
    // Compares object pointers, because the same struct must come back and not an equal copy.
    EXPECT_EQ(CallV("method_get_self", {onStruct}).v.obj, s.v.obj);
    // Cleared so that the check after the call sees just what binding to -16 raises. An ordinary
    // id that matches no instance, such as 123456, does raise an error.
    Error_ClearLast();
    Value quiet = CallV("method", {-16, kScriptFunctionBase + 3});
    EXPECT_EQ(Show(CallV("method_get_self", {quiet})), "undefined");
    EXPECT_EQ(LastError(), "");
    CallV("method", {123456, kScriptFunctionBase + 3});
    EXPECT_EQ(LastError(), "Unable to find instance for id 123456");

    // A built-in index gives a native function object, bound to self when one is found.
    int typeofIndex = -1;
    ASSERT_TRUE(BuiltinTable_Find("typeof", &typeofIndex));
    // The calling instance is passed as the third argument of CallV, so the self value -1 resolves
    // to it and method_get_self reports its id.
    Value native = CallV("method", {-1, typeofIndex}, inst);
    EXPECT_EQ(native.v.flags, 1u);
    EXPECT_EQ(Show(CallV("method_get_index", {native})), std::to_string(typeofIndex));
    EXPECT_EQ(Show(CallV("method_get_self", {native})), std::to_string(id));
    // Something that is not a method, or an index that names no function, gives undefined here and
    // not a function object.
    EXPECT_EQ(Show(CallV("method_get_index", {5})), "undefined");
    EXPECT_EQ(Show(CallV("method", {Value(), -1})), "undefined");
    EXPECT_EQ(Show(CallV("method", {Value(), 0x1000000 | 50000})), "undefined");
}

TEST_F(TypeBuiltins, WeakReferencesFollowTheirTargets)
{
    KKObjectBase* target = JS_NewPlainObject();
    // Creating the reference also raises the count kept on the target, which is how the object
    // knows that references to it exist.
    Value ref = CallV("weak_ref_create", {Value::Object(target)});
    ASSERT_EQ(ref.KindWord(), RVK_OBJECT);
    EXPECT_EQ(target->m_weakRefCount, 1u);
    EXPECT_EQ(Show(CallV("weak_ref_alive", {ref})), "true");
    Value dead = CallV("weak_ref_create", {Value::Object(JS_NewPlainObject())});
    // The target is reached through the reference itself, as no other pointer to it was kept.
    // Clearing its references makes weak_ref_alive answer false, whereas a value that is no
    // reference gives undefined.
    static_cast<CWeakRef*>(dead.v.obj)->m_target->ClearWeakRefs();   // what the collector does when it dies
    EXPECT_EQ(Show(CallV("weak_ref_alive", {dead})), "false");
    EXPECT_EQ(Show(CallV("weak_ref_alive", {5})), "undefined");

    // The extra values are a start and a count. For {ref, dead}, start 1 sees just the dead entry
    // and gives false, while start 0 with count 1 sees just the live one and gives true. Start 2
    // leaves nothing to look at and gives undefined. An entry that is no weak reference makes the
    // answer undefined even after a live one.
    struct Row { Value a; std::vector<Value> extra; const char* result; } rows[] = {
        {Array({}), {}, "undefined"},
        {Array({dead}), {}, "false"},
        {Array({ref, 5}), {}, "undefined"},
        {Array({dead, ref}), {}, "true"},
        {Array({ref, dead}), {1}, "false"},
        {Array({ref, dead}), {0, 1}, "true"},
        {Array({ref, dead}), {2}, "undefined"},
        {Array({ref, dead}), {-1, 2}, "true"},
    };
    for (Row& r : rows) {
        std::vector<Value> args{r.a};
        for (Value& e : r.extra) args.push_back(e);
        Error_ClearLast();
        EXPECT_EQ(Show(CallV("weak_ref_any_alive", args)), r.result) << Show(r.a);
        // Undefined results must be silent too; a wrong argument count or a first argument that is
        // no array is what raises an error, as the next table shows.
        EXPECT_EQ(LastError(), "") << Show(r.a);   // an empty array is a valid array
    }
    struct Err { std::vector<Value> args; const char* message; } errors[] = {
        {{}, "incorrect number of arguments to weak_ref_any_alive"},
        {{5}, "first argument to weak_ref_any_alive is not an array"},
    };
    for (Err& e : errors) {
        CallV("weak_ref_any_alive", e.args);
        EXPECT_EQ(LastError(), e.message);
    }
    // Creating a reference to a number is an error, unlike weak_ref_alive, which answers undefined
    // for the same argument.
    CallV("weak_ref_create", {5});
    EXPECT_EQ(LastError(), "invalid argument passed to weak_ref_create");
    CallV("weak_ref_create", {});
    EXPECT_EQ(LastError(), "incorrect number of arguments to weak_ref_create");
    CallV("weak_ref_alive", {});
    EXPECT_EQ(LastError(), "incorrect number of arguments to weak_ref_alive");
}

} // namespace
