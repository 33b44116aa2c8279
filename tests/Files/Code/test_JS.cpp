// Object semantics: conversions, equality and ordering, member attributes on read / write /
// delete, accessors, typeof, and the compiler's internal built-ins.
#include "ValueTestKit.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Script_Class.h"

#include "tests/Files/Code/ScriptKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The flags start at 0, and a member defined from a value takes its attributes from those flags. A
// caller that defines a member from the result therefore sets them first, as the accessor test
// does with 7.
RValue ObjectValue(KKObjectBase* o)
{
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = o;
    return v;
}

// Building a std::string from a null pointer is undefined, so a null text becomes "<null>". A
// failed expectation then prints something readable instead of crashing the run.
std::string Text(const RValue* v)
{
    const char* t = v->AsString();
    return t ? t : "<null>";
}

// The text is copied into a std::string before the two Held locals go out of scope. The check is
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one.
std::string ToText(const V& d)
{
    Held v(d);
    Held out;
    EXPECT_EQ(JS_ToString(out.p(), v.p()), 0);
    return Text(out.p());
}

// A plain object whose member `name` is a native function answering `answer`.
void NumberAnswer(RValue& result, KKObjectBase*, KKObjectBase*, int, RValue*) { result = 7.0; }
// The number method answers 7 and this one answers "seven", so an object carrying both reveals by
// its result which of them the conversion called.
void TextAnswer(RValue& result, KKObjectBase*, KKObjectBase*, int, RValue*) { RValue_SetString(&result, "seven"); }
// Answers the receiver itself, which is not a primitive, so the conversion has to go on to its
// next method name.
void ObjectAnswer(RValue& result, KKObjectBase* self, KKObjectBase*, int, RValue*) { result = ObjectValue(self); }

// Returns the object so that a test can add further methods to it, as the hint-order test does
// with toString.
KKObjectBase* WithMethod(const char* name, TBuiltinEntry entry)
{
    KKObjectBase* o = JS_NewPlainObject();
    o->AddObject(name, JS_NewBuiltinFunction(entry, 0, false), 6);
    return o;
}

} // namespace

TEST(JSConvert, TextToNumberTable)
{
    const std::u8string ideographicSpace = u8"\u3000";
    // The table below keeps a raw pointer into this string, so it must be a named local that
    // outlives the loop. A temporary would leave the last row dangling. The casts are needed
    // because a C++20 u8 literal has char8_t elements.
    const std::string wide = std::string(reinterpret_cast<const char*>(ideographicSpace.c_str())) + "5" +
                             reinterpret_cast<const char*>(ideographicSpace.c_str());
    struct Case {
        const char* text;
        double expected;   // NaN: expect NaN
    } cases[] = {
        {" 0x1F ", 31}, {"0x1f", 31}, {"0xg", NAN}, {"0x", NAN}, {"12ab", NAN}, {"-Infinity", -INFINITY},
        {"+Infinity", INFINITY}, {"Infinity", INFINITY}, {"", 0}, {"   ", 0}, {" \t\n 2.5e3 ", 2500},
        {"abc", NAN}, {".5", 0.5}, {wide.c_str(), 5},
    };
    // Status, kind and value are checked apart: text that is no number, such as "12ab", still
    // returns 0 and kind RVK_NUMBER, with NaN as the value. The first two are ASSERTs because
    // reading `real` makes sense only once they hold.
    for (const Case& c : cases) {
        Held v(Str(c.text));
        RValue r;
        ASSERT_EQ(JS_ToNumber(&r, v.p(), false), 0) << c.text;
        ASSERT_EQ(RValue_GetKind(&r), RVK_NUMBER) << c.text;
        // NaN compares unequal to everything, itself included, so those rows need isnan instead of
        // EXPECT_EQ.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(r.real)) << c.text;
        else EXPECT_EQ(r.real, c.expected) << c.text;
    }
    // Nine hexadecimal digits leave the 32-bit range: a 64-bit integer; so does any with the flag.
    Held big(Str("0xFFFFFFFFF")), small(Str("0x10"));
    RValue r;
    // Nine F digits are 36 bits, 68719476735. The flag is false here, so the size of the number
    // alone picks the 64-bit kind, while "0x1f" in the table stays RVK_NUMBER.
    JS_ToNumber(&r, big.p(), false);
    EXPECT_EQ(RValue_GetKind(&r), RVK_INT64);
    EXPECT_EQ(r.i64, 0xFFFFFFFFFll);
    // "0x10" is 16 and would fit the ordinary number kind; the true flag is what forces RVK_INT64.
    JS_ToNumber(&r, small.p(), true);
    EXPECT_EQ(RValue_GetKind(&r), RVK_INT64);
    EXPECT_EQ(r.i64, 16);
}

TEST(JSConvert, ValuesToNumber)
{
    // Undefined converts to 0 here, where ECMAScript gives NaN. The 64-bit row uses 2 to the 40th,
    // which is beyond 32 bits yet exact in a double, so a truncated conversion would show.
    struct Case {
        V value;
        double expected;
    } cases[] = {{Undef(), 0}, {Kind(RVK_NULL), 0}, {Bool(1), 1}, {I32(-3), -3}, {I64(1ll << 40), 1099511627776.0}, {Ref(9), 9}};
    for (const Case& c : cases) {
        Held v(c.value);
        RValue r;
        EXPECT_EQ(JS_ToNumber(&r, v.p(), false), 0);
        EXPECT_EQ(r.real, c.expected) << c.value.kind;
    }
    // An object goes through valueOf (an instance gives its id: tests/Files/Run).
    RValue r;
    RValue ov = ObjectValue(WithMethod("valueOf", NumberAnswer));
    // The return value is a status, not the number: 0 means r was filled, and the bare object
    // below gives 1 because no primitive could be found.
    EXPECT_EQ(JS_ToNumber(&r, &ov, false), 0);
    EXPECT_EQ(r.real, 7);
    // Without valueOf or toString there is no primitive.
    RValue bare = ObjectValue(JS_NewPlainObject());
    EXPECT_EQ(JS_ToNumber(&r, &bare, false), 1);
}

TEST(JSConvert, ToStringTable)
{
    // Negative zero loses its sign and gives "0", as in ECMAScript. A pointer has no text form,
    // yet it still converts with status 0, to the marker "[[unknown]]".
    EXPECT_EQ(ToText(I64(5)), "5");
    EXPECT_EQ(ToText(Num(-INFINITY)), "-Infinity");
    EXPECT_EQ(ToText(Num(INFINITY)), "Infinity");
    EXPECT_EQ(ToText(Num(NAN)), "NaN");
    EXPECT_EQ(ToText(Num(-0.0)), "0");
    EXPECT_EQ(ToText(Num(0.1)), "0.1");
    EXPECT_EQ(ToText(Num(123456789.0)), "123456789");
    EXPECT_EQ(ToText(Bool(1)), "true");
    EXPECT_EQ(ToText(Bool(0)), "false");
    EXPECT_EQ(ToText(Undef()), "undefined");
    EXPECT_EQ(ToText(Kind(RVK_NULL)), "null");
    EXPECT_EQ(ToText(Str("as is")), "as is");
    EXPECT_EQ(ToText(Ptr(0x1234)), "[[unknown]]");
    // An array is a kind of its own here rather than an object, so it gets the same marker as a
    // pointer and its elements are not joined.
    Held a;
    MakeArray(a.p(), {Num(1)});
    Held out;
    JS_ToString(out.p(), a.p());
    EXPECT_EQ(Text(out.p()), "[[unknown]]");
}

TEST(JSConvert, ObjectsConvertThroughTheirMethodsInHintOrder)
{
    // Both methods are present on this object, so the hint alone decides the result: "seven" for
    // text, 7 for a number.
    KKObjectBase* o = WithMethod("valueOf", NumberAnswer);
    o->AddObject("toString", JS_NewBuiltinFunction(TextAnswer, 0, false), 6);
    RValue v = ObjectValue(o);
    Held s;
    EXPECT_EQ(JS_ToString(s.p(), &v), 0);   // hint 1: toString first
    EXPECT_EQ(Text(s.p()), "seven");
    RValue n;
    EXPECT_EQ(JS_ToNumber(&n, &v, false), 0);   // hint 0: valueOf first
    EXPECT_EQ(n.real, 7);
    // A method answering an object is skipped for the next name.
    KKObjectBase* p = WithMethod("valueOf", ObjectAnswer);
    p->AddObject("toString", JS_NewBuiltinFunction(TextAnswer, 0, false), 6);
    RValue pv = ObjectValue(p);
    Held prim;
    // Hint 0 tries valueOf first. It answers the object itself, so toString supplies the primitive
    // and the status is still 0.
    EXPECT_EQ(F_JS_ToPrimitive(prim.p(), &pv, 0), 0);
    EXPECT_EQ(Text(prim.p()), "seven");
    // A member of a kind that cannot be called is reported and skipped.
    KKObjectBase* q = JS_NewPlainObject();
    Held arr;
    MakeArray(arr.p(), {});
    q->AddValue("valueOf", arr.p(), 6);
    RValue qv = ObjectValue(q);
    // LastError keeps the message of an earlier failure, so it is cleared right before each call
    // whose message is checked.
    Error_ClearLast();
    Held none;
    // valueOf is an array, kind 2 in the message, and there is no toString to fall back on. The
    // call therefore both reports the member and returns 1.
    EXPECT_EQ(F_JS_ToPrimitive(none.p(), &qv, 0), 1);
    EXPECT_EQ(LastError(), "unhandled type for JS_IsCallable 2");
    Held p2(Ptr(1));
    Error_ClearLast();
    // A pointer is neither a primitive nor an object, so the conversion fails on the kind of the
    // value itself, 3 in the message, without looking for methods.
    EXPECT_EQ(F_JS_ToPrimitive(none.p(), p2.p(), 0), 1);
    EXPECT_EQ(LastError(), "unhandled type for F_JS_ToPrimitive (3)");
}

TEST(JSConvert, BooleanAndIntegerTables)
{
    // Text is false only when empty or null, so "0" is true. NaN depends on its kind: false as a
    // number, true when stored in a boolean.
    struct B {
        V value;
        bool expected;
    } bools[] = {{Num(0), false}, {Num(NAN), false}, {Num(-2), true}, {I32(0), false}, {I64(3), true},
                 {Str(""), false}, {Str("0"), true}, {NullStr(), false}, {Bool(NAN), true}, {Undef(), false},
                 {Kind(RVK_NULL), false}};
    for (const B& b : bools) {
        Held v(b.value);
        EXPECT_EQ(JS_ToBoolean(v.p()), b.expected) << b.value.kind;
    }
    Held p(Ptr(1));
    Error_ClearLast();
    // A kind with no truth value answers false and also leaves an error, so the answer alone does
    // not tell it from a real false.
    EXPECT_FALSE(JS_ToBoolean(p.p()));
    EXPECT_EQ(LastError(), "unhandled type (3) for JS_ToBoolean");

    // The fraction is dropped toward zero, then the value wraps modulo 2^32. 4294967301 is 2^32 +
    // 5 and gives 5. 2147483648 is 2^31, which becomes -2147483648 signed but stays as it is
    // unsigned. -1.9 becomes -1, which is 4294967295 unsigned. NaN and the infinities give 0.
    struct I {
        double in;
        double asInt32, asUint32;
    } ints[] = {{4294967301.0, 5, 5}, {2147483648.0, -2147483648.0, 2147483648.0}, {-1, -1, 4294967295.0},
                {-1.9, -1, 4294967295.0}, {NAN, 0, 0}, {INFINITY, 0, 0}, {-0.0, 0, 0}, {3.7, 3, 3}};
    for (const I& c : ints) {
        RValue in(c.in), r;
        EXPECT_EQ(JS_ToInt32(&r, &in), 0);
        EXPECT_EQ(r.real, c.asInt32) << c.in;
        EXPECT_EQ(JS_ToUint32(&r, &in), 0);
        EXPECT_EQ(r.real, c.asUint32) << c.in;
    }
    double d = NAN;
    EXPECT_TRUE(Double_IsInfOrNaN(&d));
    d = -INFINITY;
    EXPECT_TRUE(Double_IsInfOrNaN(&d));
    // 1e308 lies above 2^1023, so it has the largest exponent a finite double can have. A check
    // that treated large exponents loosely would fail here.
    d = 1e308;
    EXPECT_FALSE(Double_IsInfOrNaN(&d));
}

TEST(JSConvert, WhiteSpaceByCategory)
{
    // The list mixes ASCII blanks with the no-break space, the line and paragraph separators, the
    // ideographic space and the byte order mark, so a test for ASCII blanks alone would not pass.
    for (uint32_t cp : {0x20u, 0x09u, 0x0Du, 0xA0u, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu, 0x1680u, 0xE000u})
        EXPECT_TRUE(JS_IsWhiteSpace(cp)) << std::hex << cp;
    // U+0085 does not count, although Unicode gives it the White_Space property. The last two
    // values lie beyond U+10FFFF, the highest code point, and must be answered with false rather
    // than looked up.
    for (uint32_t cp : {0x41u, 0x30u, 0x85u, 0x7Fu, 0x4E00u, 0x110000u, 0xFFFFFFFFu})
        EXPECT_FALSE(JS_IsWhiteSpace(cp)) << std::hex << cp;
}

TEST(JSCompare, LooseEqualityTable)
{
    // The rows pin the present behaviour, including cases that differ from plain number
    // comparison: two I64(5) or two I32(2) compare as 0. Undefined and null equal each other but
    // not 0. Booleans go through numbers, so true equals "1".
    struct Case {
        V a, b;
        double expected;
    } cases[] = {
        {Undef(), Kind(RVK_NULL), 1}, {Kind(RVK_NULL), Undef(), 1}, {Num(1), Str("1"), 1}, {Str(" 1 "), Num(1), 1},
        {I64(5), I64(5), 0}, {I32(2), I32(2), 0}, {Num(NAN), Num(NAN), 0}, {Num(0.0), Num(-0.0), 1},
        {Str("ab"), Str("ab"), 1}, {Str("ab"), Str("ba"), 0}, {Bool(1), Num(1), 1}, {Num(0), Bool(0), 1},
        {Bool(1), Str("1"), 1}, {Undef(), Num(0), 0}, {Kind(RVK_NULL), Num(0), 0}, {Bool(1), Bool(1), 1},
    };
    for (const Case& c : cases) {
        Held a(c.a), b(c.b);
        RValue r;
        // The status and the answer are separate: 0 says the comparison could be made, and r holds
        // 1 or 0 as its outcome.
        ASSERT_EQ(JS_AbstractEquals(&r, a.p(), b.p()), 0);
        EXPECT_EQ(r.real, c.expected) << c.a.kind << " == " << c.b.kind;
    }
    // The object converts through valueOf to 7. It is tried on the left against a number and on
    // the right against the text "7", so both operand positions are covered.
    RValue o = ObjectValue(WithMethod("valueOf", NumberAnswer));
    Held seven(Num(7)), sevenText(Str("7"));
    RValue r;
    EXPECT_EQ(JS_AbstractEquals(&r, &o, seven.p()), 0);
    EXPECT_EQ(r.real, 1);
    EXPECT_EQ(JS_AbstractEquals(&r, sevenText.p(), &o), 0);
    EXPECT_EQ(r.real, 1);
    EXPECT_EQ(JS_AbstractEquals(&r, &o, &o), 0);
    EXPECT_EQ(r.real, 1);
    RValue bare = ObjectValue(JS_NewPlainObject());
    Error_ClearLast();
    // With no primitive to be had, the comparison returns 1 and the message names the operand at
    // fault. The object is placed on either side in turn to check that the right one is named.
    EXPECT_EQ(JS_AbstractEquals(&r, seven.p(), &bare), 1);
    EXPECT_EQ(LastError(), "Failed to convert right-hand-side of == to a primitive.");
    Error_ClearLast();
    EXPECT_EQ(JS_AbstractEquals(&r, &bare, seven.p()), 1);
    EXPECT_EQ(LastError(), "Failed to convert left-hand-side of == to a primitive.");
}

TEST(JSCompare, StrictAndSameValueTables)
{
    // The two relations differ by kind. A number strictly equals an I32 or boolean of the same
    // value but is not the same value as either, while two equal I32 or I64 are the same value yet
    // not strictly equal. NaN fails both, even against itself.
    struct Case {
        V a, b;
        bool strict, same;
    } cases[] = {
        {Num(1), I32(1), true, false},  {I32(1), I32(1), false, true},  {Num(1), Bool(1), true, false},
        {Bool(1), Num(1), true, false}, {Str("x"), Str("x"), true, true}, {Undef(), Kind(RVK_NULL), false, false},
        {Undef(), Undef(), true, true},   {Num(NAN), Num(NAN), false, false}, {Num(2), Str("2"), false, false},
        {I64(4), I64(4), false, true},
    };
    for (const Case& c : cases) {
        Held a(c.a), b(c.b);
        EXPECT_EQ(JS_StrictEquals(a.p(), b.p()), c.strict) << c.a.kind << " === " << c.b.kind;
        EXPECT_EQ(JS_SameValue(a.p(), b.p()), c.same) << c.a.kind << " same " << c.b.kind;
    }
}

TEST(JSCompare, LessThanTable)
{
    // Two texts compare as text, and a prefix sorts first: "ab" is less than "abc". A text against
    // a number compares as numbers, so "10" < 9 gives 0, where comparing the characters would give
    // 1. NaN on either side has no order and yields undefined.
    struct Case {
        V a, b;
        int expected;   // -1: undefined
    } cases[] = {
        {Str("ab"), Str("abc"), 1}, {Str("abc"), Str("ab"), 0}, {Str("ab"), Str("ab"), 0}, {Str("b"), Str("a"), 0},
        {Str("a"), Str("b"), 1},    {Num(NAN), Num(1), -1},     {Num(1), Num(NAN), -1},    {Num(1), Num(2), 1},
        {Num(2), Num(1), 0},        {Num(-INFINITY), Num(1), 1}, {Num(INFINITY), Num(INFINITY), 0},
        {Num(1), Num(INFINITY), 1}, {Str("10"), Num(9), 0},     {Num(-0.0), Num(0.0), 0},
    };
    for (const Case& c : cases) {
        Held a(c.a), b(c.b);
        RValue r;
        ASSERT_EQ(JS_LessThan(&r, a.p(), b.p(), true), 0);
        if (c.expected < 0) EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED);
        else EXPECT_EQ(r.real, c.expected) << c.a.kind << " < " << c.b.kind;
    }
    // Code points, not bytes, decide: U+00E9 sorts after 'z'.
    Held e(Str("\xC3\xA9")), z(Str("z"));
    RValue r;
    // 'z' is U+007A. Compared as signed chars, the bytes C3 and A9 would be negative and sort
    // before it, so this row catches a bytewise comparison of that sort.
    JS_LessThan(&r, z.p(), e.p(), false);
    EXPECT_EQ(r.real, 1);
}

TEST(JSProperties, AttributesOnDefinePutAndDelete)
{
    KKObjectBase* o = JS_NewPlainObject();
    RValue v(1.0);
    v.flags = 0;   // neither enumerable, configurable nor writable
    ASSERT_TRUE(JS_DefineOwnProperty(o, "fixed", &v, false));
    RValue got;
    // The read fills in the value and also its attributes in `flags`, so the same call can check
    // both.
    JS_GetOwnProperty(o, &got, "fixed");
    EXPECT_EQ(got.real, 1);
    EXPECT_EQ(got.flags, 0u);

    // A fixed member refuses a new value and new attributes; nothing is raised.
    RValue two(2.0);
    // Equal attributes with a different value isolate the refusal of the value; flags of 7 in the
    // second attempt ask for new attributes as well.
    two.flags = 0;
    Error_ClearLast();
    EXPECT_FALSE(JS_DefineOwnProperty(o, "fixed", &two, true));
    two.flags = 7;
    EXPECT_FALSE(JS_DefineOwnProperty(o, "fixed", &two, false));
    EXPECT_EQ(LastError(), "");
    EXPECT_FALSE(JS_CanPut(o, "fixed"));
    // The last argument decides whether a refused put raises an error. With false the member just
    // keeps its 1; with true the same put leaves "NoMessage".
    JS_PutValue(o, &two, "fixed", false);
    JS_GetOwnProperty(o, &got, "fixed");
    EXPECT_EQ(got.real, 1);
    JS_PutValue(o, &two, "fixed", true);
    EXPECT_EQ(LastError(), "NoMessage");

    // Deleting it: refused, raised only under the strict flag; the member stays.
    RValue out;
    Error_ClearLast();
    // The outcome is given twice, as the C++ return value and as a script boolean in `out`. Both
    // must say that nothing was deleted.
    EXPECT_FALSE(JS_DeleteProperty(o, &out, "fixed", false));
    EXPECT_EQ(RValue_GetKind(&out), RVK_BOOL);
    EXPECT_EQ(out.real, 0);
    EXPECT_EQ(LastError(), "");
    EXPECT_FALSE(JS_DeleteProperty(o, &out, "fixed", true));
    EXPECT_EQ(LastError(), "Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_TRUE(JS_HasProperty(o, "fixed"));

    // A plain put makes a literal member (7): writable, configurable, deletable.
    RValue three(3.0);
    EXPECT_TRUE(JS_CanPut(o, "free"));
    JS_PutValue(o, &three, "free", true);
    JS_GetOwnProperty(o, &got, "free");
    EXPECT_EQ(got.real, 3);
    EXPECT_EQ(got.flags, 7u);
    RValue four(4.0);
    // The second put replaces the value in place, which is allowed because the first one created
    // the member with flags 7.
    JS_PutValue(o, &four, "free", true);
    JS_GetOwnProperty(o, &got, "free");
    EXPECT_EQ(got.real, 4);
    EXPECT_TRUE(JS_DeleteProperty(o, &out, "free", true));
    EXPECT_FALSE(JS_HasProperty(o, "free"));
    // Deleting a name that does not exist counts as success, even under the strict flag.
    EXPECT_TRUE(JS_DeleteProperty(o, &out, "never_there", true));

    // A non-extensible object takes no new members.
    o->m_flags &= ~KKOF_EXTENSIBLE;
    // All attributes are set, so the missing extensible flag is the one thing that can make the
    // definition fail. JS_CanPut then refuses a new name too, where it accepted "free" before.
    RValue five(5.0);
    five.flags = 7;
    EXPECT_FALSE(JS_DefineOwnProperty(o, "late", &five, false));
    EXPECT_FALSE(JS_CanPut(o, "late"));
}

TEST(JSProperties, ReadOnlyInheritedMemberBlocksPutAndChainReads)
{
    KKObjectBase* proto = JS_NewPlainObject();
    RValue ro(1.0);
    ro.flags = KKMF_CONFIGURABLE;   // not writable
    JS_DefineOwnProperty(proto, "shared", &ro, false);
    KKObjectBase* o = JS_NewPlainObject();
    o->m_prototype = proto;
    // A put would create a member on `o` itself and leave the prototype alone, yet the read-only
    // member of that name further up the chain still forbids it.
    EXPECT_FALSE(JS_CanPut(o, "shared"));
    RValue got;
    // The own lookup does not follow the prototype and marks an absent member with RVK_UNSET.
    // JS_GetProperty and JS_HasProperty do walk the chain, so they find it.
    JS_GetOwnProperty(o, &got, "shared");
    EXPECT_EQ(RValue_GetKind(&got), RVK_UNSET);
    JS_GetProperty(o, &got, "shared");
    EXPECT_EQ(got.real, 1);
    EXPECT_TRUE(JS_HasProperty(o, "shared"));
}

namespace {
// Native functions are plain function pointers and cannot carry state, so the setter reports
// through these globals. A test that counts calls must reset the counter first.
int g_setterCalls = 0;
double g_setterValue = 0;
// Answers 42 only when called with no arguments and a receiver. A wrong calling form shows up as
// -1 instead of passing unnoticed.
void Getter(RValue& result, KKObjectBase* self, KKObjectBase*, int argc, RValue*)
{
    result = argc == 0 && self ? 42.0 : -1.0;
}
// Calls are counted whatever the arguments, but the value is stored only for exactly one. A call
// with the wrong count therefore shows as a count of 1 with the old value.
void Setter(RValue&, KKObjectBase*, KKObjectBase*, int argc, RValue* args)
{
    ++g_setterCalls;
    if (argc == 1) g_setterValue = args[0].real;
}
} // namespace

TEST(JSProperties, AccessorPairsCallTheirFunctions)
{
    g_setterCalls = 0;
    RValue getter = ObjectValue(JS_NewBuiltinFunction(Getter, 0, false));
    RValue setter = ObjectValue(JS_NewBuiltinFunction(Setter, 1, false));
    KKObjectBase* o = JS_NewPlainObject();
    RValue pair = ObjectValue(JS_NewAccessorPair(&getter, &setter));
    // The attributes belong to the member holding the pair, not to the two functions. ObjectValue
    // leaves them at 0, which would define "x" as neither enumerable, configurable nor writable.
    pair.flags = 7;
    ASSERT_TRUE(JS_DefineOwnProperty(o, "x", &pair, false));
    RValue got;
    // This read runs the getter and yields 42. The put below likewise goes to the setter instead
    // of replacing the pair.
    JS_GetValue(o, &got, "x");
    EXPECT_EQ(got.real, 42);
    EXPECT_TRUE(JS_CanPut(o, "x"));
    RValue nine(9.0);
    JS_PutValue(o, &nine, "x", true);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterValue, 9);

    // A pair without a setter refuses puts; one without a getter reads undefined.
    RValue none;
    KKObjectBase* readOnly = JS_NewPlainObject();
    // An unset value stands for a missing function. Both halves are missing here, so one pair
    // covers the refused put and the undefined read.
    RValue roPair = ObjectValue(JS_NewAccessorPair(&none, &none));
    roPair.flags = 7;
    JS_DefineOwnProperty(readOnly, "y", &roPair, false);
    EXPECT_FALSE(JS_CanPut(readOnly, "y"));
    JS_GetValue(readOnly, &got, "y");
    EXPECT_EQ(RValue_GetKind(&got), RVK_UNDEFINED);
}

TEST(JSOperators, TypeOfTable)
{
    // The numeric kinds share one name, and a value that was not set reads like undefined. Null
    // answers "object", as in ECMAScript.
    struct Case {
        V value;
        const char* expected;
    } cases[] = {{Num(1), "number"}, {I32(1), "number"}, {I64(1), "number"}, {Ref(1), "number"},
                 {Str("s"), "string"}, {Undef(), "undefined"}, {Unset(), "undefined"}, {Kind(RVK_NULL), "object"},
                 {Bool(1), "boolean"}, {Ptr(1), "[[unknown]]"}};
    for (const Case& c : cases) {
        Held v(c.value), out;
        JS_TypeOf(out.p(), v.p());
        EXPECT_EQ(Text(out.p()), c.expected) << c.value.kind;
    }
    Held out;
    // A function is stored as RVK_OBJECT just like a plain object, so the kind alone cannot give
    // the answer; the object itself has to be examined.
    RValue fn = ObjectValue(JS_NewBuiltinFunction(Getter, 0, false));
    JS_TypeOf(out.p(), &fn);
    EXPECT_EQ(Text(out.p()), "function");
    RValue st = ObjectValue(JS_NewPlainObject());
    JS_TypeOf(out.p(), &st);
    EXPECT_EQ(Text(out.p()), "object");
    Held a;
    MakeArray(a.p(), {});
    JS_TypeOf(out.p(), a.p());
    EXPECT_EQ(Text(out.p()), "[[unknown]]");
}

TEST(JSOperators, StructDefaultTextListsSetMembers)
{
    KKObjectBase* o = JS_NewPlainObject();
    o->AddReal("a", 1, 7);
    o->AddString("b", "t", 7);
    RValue u;
    u.kind = RVK_UNDEFINED;
    // An undefined member is still listed, with the word "undefined" as its text.
    o->AddValue("c", &u, 7);
    Held text;
    Struct_DefaultToString(text.v, o, o, 0, nullptr);
    const std::string s = Text(text.p());
    EXPECT_EQ(s.substr(0, 2), "{ ");
    // The subtraction needs at least two characters; on an empty text it would wrap and substr
    // would throw. The members are then searched for one by one, so their order in the text is
    // left open.
    EXPECT_EQ(s.substr(s.size() - 2), " }");
    EXPECT_NE(s.find("a : 1"), std::string::npos);
    EXPECT_NE(s.find("b : "), std::string::npos);
    EXPECT_NE(s.find("c : undefined"), std::string::npos);
}

// ---- internal built-ins ---------------------------------------------------------------------------

namespace {

// Registration appends to the built-in table, so the count taken beforehand is the index of the
// first internal entry. Tests address records relative to `first`, which must be read before
// InitFunctions_Internal runs.
struct Internals : ::testing::Test {
    void SetUp() override
    {
        first = BuiltinTable_Count();
        InitFunctions_Internal();
    }
    // Calls the named internal built-in with contiguous arguments into result.
    void Call(const char* name, RValue& result, KKObjectBase* self, int argc, RValue* args, KKObjectBase* other = nullptr)
    {
        int id = -1;
        // A fatal failure here leaves this helper only: the test goes on with `result` untouched,
        // and the streamed name tells which lookup failed.
        ASSERT_TRUE(BuiltinTable_Find(name, &id)) << name;
        BuiltinTable_CallByIndex(id, result, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other),
                                 argc, args);
    }
    int first = 0;
};

KKObjectBase* g_seenSelf = nullptr;
double g_seenArg = 0;
// Stands in for a compiled script function. Its arguments come as an array of pointers, unlike the
// native entries, which get contiguous values. It records the receiver and the first argument, -1
// if there is none, and marks the receiver with a "made" member so that a test can see the
// constructor ran on it.
RValue& Constructor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    g_seenSelf = reinterpret_cast<KKObjectBase*>(self);
    g_seenArg = argc > 0 ? args[0]->real : -1;
    if (g_seenSelf) g_seenSelf->AddReal("made", 1, 7);
    return result;
}

} // namespace

TEST_F(Internals, RegistersTheTableInOrder)
{
    const char* names[] = {"@@NewPFLObject@@", "@@NewPFLArray@@", "@@This@@", "@@Global@@", "@@try_hook@@",
                           "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "$PRINT",
                           "$FAIL", "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@",
                           "exception_unhandled_handler", "@@instanceof@@", "@@Null@@", "@@NullObject@@",
                           "@@Other@@", "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@", "@@NewProperty@@",
                           "@@CopyStatic@@"};
    // The count is an ASSERT because the loop reads 27 records from `first` on; with fewer
    // registered it would run past the end of the table.
    ASSERT_EQ(BuiltinTable_Count() - first, 27);
    for (int i = 0; i < 27; ++i) EXPECT_STREQ(BuiltinTable_Record(first + i)->name, names[i]);
    // Entry 24 is @@NewObject@@. Its argument count of -1 means that the table sets no fixed
    // number, as a literal may have any number of members.
    EXPECT_EQ(BuiltinTable_Record(first + 24)->argCount, -1);
}

TEST_F(Internals, ObjectAndArrayLiterals)
{
    // The four values are read as name and value pairs by the object literal, giving k = 5 and s =
    // "v", and as four plain elements by the array literal.
    RValue args[4];
    RValue_InitString(&args[0], "k");
    args[1] = 5.0;
    RValue_InitString(&args[2], "s");
    RValue_InitString(&args[3], "v");
    Held result;
    Call("@@NewObject@@", result.v, nullptr, 4, args);
    ASSERT_EQ(RValue_GetKind(result.p()), RVK_OBJECT);
    KKObjectBase* o = result.v.obj;
    EXPECT_STREQ(o->m_className, "Object");
    RValue got;
    JS_GetOwnProperty(o, &got, "k");
    EXPECT_EQ(got.real, 5);
    EXPECT_EQ(got.flags, 7u);
    JS_GetOwnProperty(o, &got, "s");
    EXPECT_EQ(Text(&got), "v");

    Held array;
    Call("@@NewPFLArray@@", array.v, nullptr, 4, args);
    ASSERT_EQ(RValue_ArrayLength(array.p()), 4);
    EXPECT_EQ(Text(array.v.arr->ElementAt(3)), "v");
    EXPECT_EQ(array.v.arr->ElementAt(1)->real, 5);
    // These are bare values rather than Held, so their texts must be released by hand. That comes
    // last because both calls read the same arguments.
    for (RValue& a : args) RValue_FreeIfRef(&a);
}

TEST_F(Internals, BadArgumentCountsRaiseInsteadOfReadingPastTheArguments)
{
    // Arguments live in exactly-sized heap blocks, so a read past them is caught by the sanitizer.
    auto* one = new RValue[1];
    RValue_InitString(&one[0], "lonely");
    Held result;
    Error_ClearLast();
    Call("@@NewObject@@", result.v, nullptr, 1, one);
    EXPECT_EQ(LastError(), "incorrect number of arguments to @@NewObject@@");
    // An odd count cannot form pairs. The error is raised, but the result is still an object,
    // without the member whose value is missing.
    ASSERT_EQ(RValue_GetKind(result.p()), RVK_OBJECT);
    EXPECT_FALSE(JS_HasProperty(result.v.obj, "lonely"));
    RValue_FreeIfRef(&one[0]);
    delete[] one;

    // The argument pointer is null here, so a built-in that looked at an argument before checking
    // the count would crash instead of reporting.
    for (const char* name : {"@@typeof@@", "@@throw@@", "@@delete@@", "@@new@@", "@@GetInstance@@", "@@CopyStatic@@",
                             "$PRINT", "$FAIL", "@@NewPFLObject@@"}) {
        Error_ClearLast();
        Held r;
        Call(name, r.v, nullptr, 0, nullptr);
        EXPECT_EQ(LastError(), std::string("incorrect number of arguments to ") + name);
    }
    // These need at least two arguments. Each gets a block of exactly one value, so reading the
    // second would land outside the allocation.
    for (const char* name : {"@@instanceof@@", "@@NewProperty@@", "@@try_hook@@"}) {
        auto* single = new RValue[1];
        single[0] = 1.0;
        Error_ClearLast();
        Held r;
        Call(name, r.v, nullptr, 1, single);
        EXPECT_EQ(LastError(), std::string("incorrect number of arguments to ") + name);
        delete[] single;
    }
}

TEST_F(Internals, CopyStaticWithBadIdsChangesNothing)
{
    KKObjectBase* proto = JS_NewPlainObject();
    KKObjectBase* self = JS_NewPlainObject();
    self->m_prototype = proto;
    // Script ids in these tests are 100000 plus an index. -1 and 7 lie below that base and the
    // others at or above it, up to the largest 32-bit integer; none may change the prototype link.
    for (double id : {-1.0, 7.0, 100000.0, 199999.0, 2147483647.0}) {
        RValue arg(id);
        Held r;
        Call("@@CopyStatic@@", r.v, self, 1, &arg);
        EXPECT_EQ(proto->m_prototype, nullptr) << id;
    }
    // A script with a static struct: that struct becomes the prototype's prototype.
    const int index = Script_StandInAddCompiled("pfl_Script_Base", Constructor, true);
    KKObjectBase* st = Script_GetStaticStruct(100000 + index);
    // Needed before the final check: `proto` starts with a null prototype, so a null struct would
    // compare equal to it even if the built-in had done nothing.
    ASSERT_NE(st, nullptr);
    RValue arg(double(100000 + index));
    Held r;
    Call("@@CopyStatic@@", r.v, self, 1, &arg);
    EXPECT_EQ(proto->m_prototype, st);
}

TEST_F(Internals, NewOfAScriptConstructor)
{
    KKObjectBase* global = JS_NewPlainObject();
    // The built-in stores the constructor's function variable in the global object, so the test
    // supplies one of its own and sets the pointer back to null at the end.
    g_pGlobal = global;
    const int index = Script_StandInAddCompiled("pfl_Script_Point", Constructor, true);
    KKObjectBase* caller = JS_NewPlainObject();
    RValue args[2];
    // The first argument names the script to construct and is not passed on. The constructor sees
    // what follows, so the 3 in args[1] arrives as its first argument.
    args[0] = double(100000 + index);
    args[1] = 3.0;
    Held made;
    Call("@@NewPFLObject@@", made.v, caller, 2, args);
    ASSERT_EQ(RValue_GetKind(made.p()), RVK_OBJECT);
    // The constructor runs with the new object as its receiver, not with `caller`, and the call
    // returns that same object.
    EXPECT_EQ(g_seenSelf, made.v.obj);
    EXPECT_EQ(g_seenArg, 3);
    EXPECT_TRUE(JS_HasProperty(made.v.obj, "made"));
    EXPECT_STREQ(made.v.obj->m_className, "pfl_Script_Point");
    EXPECT_EQ(made.v.obj->m_prototype, Script_GetStaticStruct(100000 + index));
    // The global function variable was made once and is reused.
    RValue fn;
    // The global variable carries the script name without its "pfl_Script_" prefix: "Point", while
    // the class name above keeps the whole name.
    JS_GetOwnProperty(global, &fn, "Point");
    ASSERT_TRUE(JS_IsCallable(&fn));
    Held again;
    // A second call makes a new object but must find the function variable already there, hence
    // the comparison of the two function pointers.
    Call("@@NewPFLObject@@", again.v, caller, 2, args);
    RValue fn2;
    JS_GetOwnProperty(global, &fn2, "Point");
    EXPECT_EQ(fn2.obj, fn.obj);
    EXPECT_EQ(g_seenSelf, again.v.obj);

    // Not a constructor: raised, and the function is not called.
    const int plain = Script_StandInAddCompiled("pfl_Script_NotCtor", Constructor, false);
    args[0] = double(100000 + plain);
    // Cleared so that the null check below proves the refusal came before the call; otherwise the
    // receiver of the previous construction would still be there.
    g_seenSelf = nullptr;
    Error_ClearLast();
    Held refused;
    Call("@@NewPFLObject@@", refused.v, caller, 2, args);
    EXPECT_EQ(LastError(), "target function for 'new' must be a constructor");
    EXPECT_EQ(g_seenSelf, nullptr);
    args[0] = 12.0;   // not a script, not an object
    Error_ClearLast();
    Call("@@NewPFLObject@@", refused.v, caller, 1, args);
    EXPECT_EQ(LastError(), "Trying to construct something that isn't a function");
    g_pGlobal = nullptr;
}

TEST_F(Internals, InstanceOfAndNewThroughHooks)
{
    KKObjectBase* protoObj = JS_NewPlainObject();
    auto* fn = static_cast<CScriptRef*>(JS_NewBuiltinFunction(Getter, 0, true));
    RValue f = ObjectValue(fn);
    KKObjectBase* o = JS_NewPlainObject();
    RValue v = ObjectValue(o);
    // The function comes first and the tested value second, the reverse of how `v instanceof f` is
    // written.
    RValue args[2] = {f, v};
    Held r;
    Error_ClearLast();
    Call("@@instanceof@@", r.v, nullptr, 2, args);   // the function has no prototype object
    EXPECT_EQ(LastError(), "Left-hand side of instanceof is not an object");
    EXPECT_EQ(r.v.real, 0);

    RValue n(1.0);
    // From here each call breaks one more condition: the first operand is a number, then an object
    // that is not a function, and finally the second operand is unset. Each has its own message.
    RValue a2[2] = {n, v};
    Error_ClearLast();
    Call("@@instanceof@@", r.v, nullptr, 2, a2);
    EXPECT_EQ(LastError(), "Trying to look for instances of something which isn't an object");
    RValue st = ObjectValue(protoObj);
    RValue a3[2] = {st, v};
    Error_ClearLast();
    Call("@@instanceof@@", r.v, nullptr, 2, a3);
    EXPECT_EQ(LastError(), "Trying to find instances of something which isn't a function (2)");
    RValue unset;
    RValue a4[2] = {f, unset};
    Error_ClearLast();
    Call("@@instanceof@@", r.v, nullptr, 2, a4);
    EXPECT_EQ(LastError(), "lhs of instanceof does not exist");

    Held made;
    // This function was created with true as its last argument and can be constructed. `plainFn`
    // below differs in that argument alone and is refused.
    Call("@@new@@", made.v, nullptr, 1, &f);
    ASSERT_EQ(RValue_GetKind(made.p()), RVK_OBJECT);
    EXPECT_STREQ(made.v.obj->m_className, "Object");
    RValue plainFn = ObjectValue(JS_NewBuiltinFunction(Getter, 0, false));
    Error_ClearLast();
    Call("@@new@@", made.v, nullptr, 1, &plainFn);
    EXPECT_EQ(LastError(), "Trying to construct something that does not have a constructor");
    Error_ClearLast();
    Call("@@new@@", made.v, nullptr, 1, &n);
    EXPECT_EQ(LastError(), "Trying to construct something which isn't an object");
    Error_ClearLast();
    Call("@@new@@", made.v, nullptr, 1, &unset);
    EXPECT_EQ(LastError(), "Trying to find a constructor which does not exist");
}

TEST_F(Internals, ScopesConstantsAndAccessorLiteral)
{
    KKObjectBase* self = JS_NewPlainObject();
    KKObjectBase* other = JS_NewPlainObject();
    Held r;
    // Receiver and other are two distinct objects, so a built-in that returned the wrong one would
    // be noticed.
    Call("@@This@@", r.v, self, 0, nullptr, other);
    EXPECT_EQ(r.v.obj, self);
    Call("@@Other@@", r.v, self, 0, nullptr, other);
    EXPECT_EQ(r.v.obj, other);
    Call("@@Null@@", r.v, self, 0, nullptr);
    EXPECT_EQ(RValue_GetKind(r.p()), RVK_NULL);
    // This is not the same as @@Null@@: the kind is object but the pointer is null, so code that
    // sees RVK_OBJECT must still check `obj` before using it.
    Call("@@NullObject@@", r.v, self, 0, nullptr);
    EXPECT_EQ(RValue_GetKind(r.p()), RVK_OBJECT);
    EXPECT_EQ(r.v.obj, nullptr);
    // @@GetInstance@@ resolves a target through the world's hooks: tests/Files/Run.

    RValue getter = ObjectValue(JS_NewBuiltinFunction(Getter, 0, false));
    RValue setter = ObjectValue(JS_NewBuiltinFunction(Setter, 1, false));
    RValue args[2] = {setter, getter};   // setter first, getter second
    Call("@@NewProperty@@", r.v, nullptr, 2, args);
    ASSERT_EQ(r.v.obj->m_objectKind, OBJECT_KIND_ACCESSOR);
    // The slots hold the getter first and the setter second, the reverse of the argument order.
    // Their kind also changes from object to RVK_ACCESSOR.
    EXPECT_EQ(r.v.obj->m_slots[0].obj, getter.obj);
    EXPECT_EQ(r.v.obj->m_slots[1].obj, setter.obj);
    EXPECT_EQ(RValue_GetKind(&r.v.obj->m_slots[0]), RVK_ACCESSOR);
}

TEST(JSStack, ReadStackValueByType)
{
    // Values are placed with memcpy because a byte array promises no alignment for wider types.
    // The reader returns the address just after what it consumed, so each check covers both the
    // value and the step.
    uint8_t block[32] = {};
    RValue v;
    const double d = 2.5;
    std::memcpy(block, &d, 8);
    EXPECT_EQ(VM_ReadStackValue(&v, 0, block), block + 8);
    EXPECT_EQ(v.real, 2.5);
    const float f = 1.5f;
    std::memcpy(block, &f, 4);
    EXPECT_EQ(VM_ReadStackValue(&v, 1, block), block + 4);
    EXPECT_EQ(v.real, 1.5);
    const int32_t i = -7;
    std::memcpy(block, &i, 4);
    EXPECT_EQ(VM_ReadStackValue(&v, 2, block), block + 4);
    EXPECT_EQ(v.real, -7);
    // Type 4 reads the same four bytes that were written for type 2 and also steps by 4, but gives
    // a boolean.
    EXPECT_EQ(VM_ReadStackValue(&v, 4, block), block + 4);
    EXPECT_EQ(RValue_GetKind(&v), RVK_BOOL);
    const int64_t l = 1ll << 40;
    std::memcpy(block, &l, 8);
    EXPECT_EQ(VM_ReadStackValue(&v, 3, block), block + 8);
    EXPECT_EQ(v.real, 1099511627776.0);
    RValue slot(9.0);
    // Type 5 is a whole value as stored in memory, and the step of 16 is its size. A number owns
    // no text, so a raw copy is harmless here.
    std::memcpy(block, &slot, sizeof slot);
    EXPECT_EQ(VM_ReadStackValue(&v, 5, block), block + 16);
    EXPECT_EQ(v.real, 9);
    // An unknown type consumes nothing: the address comes back unchanged and the value is
    // undefined.
    EXPECT_EQ(VM_ReadStackValue(&v, 9, block), block);
    EXPECT_EQ(RValue_GetKind(&v), RVK_UNDEFINED);
    EXPECT_EQ(VM_ReadStackValue(&v, 7, block), block);
}

TEST(JSText, StringHelpers)
{
    // A null operand counts as empty text, but two nulls give null rather than "". Results are
    // newly allocated and go back through MemFree.
    char* joined = String_Concat("ab", "cd");
    EXPECT_STREQ(joined, "abcd");
    char* left = String_Concat(nullptr, "x");
    EXPECT_STREQ(left, "x");
    EXPECT_EQ(String_Concat(nullptr, nullptr), nullptr);
    char* dup = String_Duplicate("dup");
    EXPECT_STREQ(dup, "dup");
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
    MemFree(joined);
    MemFree(left);
    MemFree(dup);
    // The array has no terminating zero, so the bound alone stops the count at 4. In the next case
    // the terminator comes first and gives 2 although 10 is allowed.
    const char bounded[4] = {'a', 'b', 'c', 'd'};   // no terminator within the bound
    EXPECT_EQ(String_LengthBounded(bounded, 4), 4u);
    EXPECT_EQ(String_LengthBounded("ab", 10), 2u);
    Held n(Num(1)), s(Str("t"));
    // A value that is not text gives "" rather than null, so the result can be used as a C string
    // without a check. It is not converted either: 1 does not become "1".
    EXPECT_STREQ(RValue_StringOrEmpty(n.p()), "");
    EXPECT_STREQ(RValue_StringOrEmpty(s.p()), "t");
    Held c;
    RValue_InitConstString(&c.v, "constant");
    Held copy;
    RValue_SetStringRecord(&copy.v, c.v.str);
    EXPECT_STREQ(copy.v.AsString(), "constant");
    Held owned;
    RValue_SetStringRecord(&owned.v, s.v.str);   // an owned text is copied: each record frees its own
    EXPECT_STREQ(owned.v.AsString(), "t");
    // The pointers must differ: were the text shared, releasing both records would free it twice.
    EXPECT_NE(owned.v.str->m_text, s.v.str->m_text);
}
