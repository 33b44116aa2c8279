// Text form of values: numbers, strings, arrays, structs, recursion guards and the VisitSet.
#include "ValueTestKit.h"

#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Stores a member by name, as a struct literal would.
void Set(KKObjectBase& o, const char* name, const RValue& v) { o.AddValue(name, &v, 0); }

// Keeps the value in a Held while the pointer overload makes the text. The result is a std::string
// of its own, so it stays usable after the Held is gone.
std::string TextOf(const V& d)
{
    Held v(d);
    return TextOf(v.p());
}

std::string Fixed2(double d)
{
    // The longest text made here is that of 1e300: 301 digits, the point and two decimals, 304
    // characters and the NUL.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", d);
    return text;
}

TEST(ValueText, Scalars)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A number prints without decimals when it is whole and fits a signed 64-bit integer,
    // otherwise with two. So -2^63 prints as an integer, while 2^63, one above the largest int64,
    // gets ".00" like 1e20. The second Ref has other bits set above its low word; just the low 32
    // bits count, and 0xFFFFFFFE read as signed is -2.
    struct { V v; std::string text; } cases[] = {
        {Num(1), "1"}, {Num(2.5), "2.50"}, {Num(-0.0), "0"}, {Num(-3), "-3"}, {Num(0.126), "0.13"},
        {Num(1e300), Fixed2(1e300)}, {Num(1e20), "100000000000000000000.00"},
        {Num(9.2e18), "9200000000000000000"}, {Num(-9223372036854775808.0), "-9223372036854775808"},
        {Num(9223372036854775808.0), "9223372036854775808.00"},
        {Num(inf), "inf"}, {Num(-inf), "-inf"}, {Num(nan), "NaN"},
        {Str("ab"), "ab"}, {Str(""), ""}, {NullStr(), ""},
        {I32(-5), "-5"}, {I64(INT64_MIN), "-9223372036854775808"},
        {Bool(2.0), "1"}, {Bool(1), "1"}, {Bool(0), "0"}, {Bool(nan), "1"},
        {Ref(3), "ref 3"}, {Ref(int64_t(0x7FF8000000000000ULL | 0xFFFFFFFEULL)), "ref -2"},
        {Undef(), "undefined"}, {Ptr(0), "null"},
        {Kind(RVK_NULL), ""}, {Kind(RVK_VEC3), ""}, {Kind(RVK_ACCESSOR), ""}, {Kind(RVK_ITERATOR), ""},
    };
    for (auto& c : cases) EXPECT_EQ(TextOf(c.v), c.text);
    char expected[32];
    // How %p looks depends on the platform's C library, so the expected text is made with the same
    // format instead of being written out.
    std::snprintf(expected, sizeof expected, "%p", reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(TextOf(Ptr(0x1234)), expected);
}

TEST(ValueText, UnsetRaises)
{
    // The last error is kept between calls, so it is cleared first; otherwise a message from an
    // earlier test could satisfy the check below.
    Error_ClearLast();
    EXPECT_EQ(TextOf(Unset()), "");
    EXPECT_EQ(LastError(), "STRING argument is unset");
}

TEST(ValueText, ArraysQuoteTheirStrings)
{
    Held a;
    // Quotes belong to strings inside a container: the same "ab" printed on its own in Scalars has
    // none.
    MakeArray(a.p(), {Num(1), Num(2.5), Str("ab")});
    EXPECT_EQ(TextOf(a.p()), "[ 1,2.50,\"ab\" ]");

    // The inner array must leave the guard once it is printed, or its second appearance would be
    // taken for a loop.
    Held inner, outer;
    MakeArray(inner.p(), {Str("a")});
    MakeArray(outer.p(), {});
    outer.v.arr->Append(inner.v);
    outer.v.arr->Append(RValue(true));
    outer.v.arr->Append(inner.v);   // the same array twice is not a recursion
    EXPECT_EQ(TextOf(outer.p()), "[ [ \"a\" ],1,[ \"a\" ] ]");

    // The brackets bring their own spaces, so an empty array shows two in a row. An array value
    // with a null arr gives the warning text, quotes included.
    Held empty, nullArr;
    MakeArray(empty.p(), {});
    EXPECT_EQ(TextOf(empty.p()), "[  ]");
    nullArr.v.kind = RVK_ARRAY;
    EXPECT_EQ(TextOf(nullArr.p()), "\"Warning: recursive array found\"");
}

TEST(ValueText, ArrayHoldingItselfWarnsAtTheInnerReference)
{
    Held a;
    MakeArray(a.p(), {Num(1)});
    a.v.arr->Append(a.v);
    EXPECT_EQ(TextOf(a.p()), "[ 1,\"Warning: recursive array found\" ]");
    // The guard is one global shared by later conversions. An entry or depth left behind would
    // make the next print of the same array look recursive.
    EXPECT_EQ(g_VisitSet.m_count, 0);
    EXPECT_EQ(g_VisitSet.m_textDepth, 0);
    EXPECT_EQ(g_VisitSet.m_nestDepth, 0);
}

TEST(ValueText, ErrorInsideAnArrayLeavesTheGuardClean)
{
    Held a;
    MakeArray(a.p(), {Num(1)});
    RValue unset;
    // The unset element adds no text but its comma stays, and the closing bracket is still
    // written: the error is recorded without breaking off the conversion, so the guard is unwound
    // as usual.
    a.v.arr->Append(unset);
    Error_ClearLast();
    EXPECT_EQ(TextOf(a.p()), "[ 1, ]");
    EXPECT_EQ(LastError(), "STRING argument is unset");
    EXPECT_EQ(g_VisitSet.m_count, 0);
    EXPECT_EQ(g_VisitSet.m_textDepth, 0);
}

// A struct type with the built-in default text: its prototype carries a callable "toString".
struct StructFixture {
    CScriptRef method{BuiltinStruct_ToString};
    KKObjectBase proto;
    KKObjectBase self;

    // The prototype and its "toString" member point into this same fixture. It must outlive the
    // values taken from it, and a copy would still point at the original's parts.
    StructFixture()
    {
        RValue m;
        m.kind = RVK_OBJECT;
        m.obj = &method;
        Set(proto, "toString", m);
        self.m_prototype = &proto;
    }
    RValue Value() const
    {
        RValue v;
        v.kind = RVK_OBJECT;
        v.obj = const_cast<KKObjectBase*>(&self);
        return v;
    }
};

// Members come out in the order they were added, followed by the prototype's. The "toString"
// member itself is listed with an empty text, which leaves two spaces before the closing brace.
TEST(ValueText, StructsPrintThroughToString)
{
    StructFixture f;
    Set(f.self, "a", RValue(1));
    Held s(Str("x"));
    Set(f.self, "s", s.v);
    RValue undef;
    undef.kind = RVK_UNDEFINED;
    Set(f.self, "u", undef);
    Set(f.self, "gone", RValue());   // unset members are skipped
    RValue v = f.Value();
    EXPECT_EQ(TextOf(&v), "{ a : 1, s : \"x\", u : undefined, toString :  }");
}

TEST(ValueText, StructReferringToItselfWarns)
{
    StructFixture f;
    Set(f.self, "n", RValue(2));
    RValue me = f.Value();
    Set(f.self, "me", me);
    // The struct is reached a second time through an array, so the warning inside the list shows
    // that arrays and structs are checked against one common set.
    Held arr;
    MakeArray(arr.p(), {});
    arr.v.arr->Append(me);
    Set(f.self, "list", arr.v);
    EXPECT_EQ(TextOf(&me), "{ n : 2, me : \"Warning: recursive struct found\", "
                           "list : [ \"Warning: recursive struct found\" ], toString :  }");
    EXPECT_EQ(g_VisitSet.m_count, 0);
}

TEST(ValueText, StructToStringResultIsNotQuotedAndObjectsWithoutItPrintNothing)
{
    CScriptRef method;
    KKObjectBase withText, bare;
    method.m_nativeEntry = [](RValue& result, KKObjectBase*, KKObjectBase*, int, RValue*) {
        RValue_SetString(&result, "custom");
    };
    RValue m;
    m.kind = RVK_OBJECT;
    m.obj = &method;
    Set(withText, "toString", m);
    Held arr;
    MakeArray(arr.p(), {});
    // One value is reused for three elements: Append takes it as it is at the call, so later
    // changes to o.obj do not reach the elements already stored.
    RValue o;
    o.kind = RVK_OBJECT;
    o.obj = &withText;
    arr.v.arr->Append(o);
    o.obj = &bare;
    arr.v.arr->Append(o);
    o.obj = nullptr;
    arr.v.arr->Append(o);
    EXPECT_EQ(TextOf(arr.p()), "[ custom,,null ]");
}

TEST(ValueText, BuiltinStructToStringCalledDirectly)
{
    StructFixture f;
    Held s(Str("q"));
    Set(f.self, "k", s.v);
    RValue result;
    // The result starts as undefined, holding nothing to release; after the call it holds a
    // string, which the test gives back with RValue_Free.
    result.kind = RVK_UNDEFINED;
    BuiltinStruct_ToString(result, &f.self, &f.self, 0, nullptr);
    EXPECT_STREQ(result.AsString(), "{ k : \"q\", toString :  }");
    RValue_Free(&result);
}

TEST(VisitSet, KeepsAscendingOrderAndGrows)
{
    VisitSet_Clear();
    // 17 and 40 have no common factor, so (i * 17) % 40 runs 0, 17, 34, 11 and so on and meets
    // each of the 40 addresses once.
    std::vector<int> storage(40);
    // Insert in a scrambled order; the set stays sorted by address.
    for (int i = 0; i < 40; ++i) VisitSet_Insert(&storage[size_t((i * 17) % 40)]);
    ASSERT_EQ(g_VisitSet.m_count, 40);
    EXPECT_GE(g_VisitSet.m_capacity, 40);
    for (int i = 1; i < 40; ++i) EXPECT_LT(g_VisitSet.m_items[i - 1], g_VisitSet.m_items[i]);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(VisitSet_Contains(&storage[size_t(i)]));
    int other = 0;
    EXPECT_FALSE(VisitSet_Contains(&other));
    VisitSet_Clear();

    // Insert returns the index the entry got at that moment. Address 5 gets 0, moves to 1 when
    // address 2 goes in front, and is back at 0 once address 2 is removed, so idx fits again.
    int idx = VisitSet_Insert(&storage[5]);
    EXPECT_EQ(VisitSet_Insert(&storage[2]), 0);
    EXPECT_EQ(VisitSet_Insert(&storage[9]), 2);
    VisitSet_Remove(0, &storage[2]);
    VisitSet_Remove(idx, &storage[5]);
    EXPECT_FALSE(VisitSet_Contains(&storage[5]));
    EXPECT_TRUE(VisitSet_Contains(&storage[9]));
}

TEST(VisitSet, MismatchedRemovalReportsAndKeepsTheEntry)
{
    VisitSet_Clear();
    int x = 0, y = 0;
    VisitSet_Insert(&x);
    testing::internal::CaptureStdout();
    // Index 0 is in use but holds &x, not &y; index 5 lies past the single entry. Both calls print
    // the message and change nothing.
    VisitSet_Remove(0, &y);
    VisitSet_Remove(5, &x);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "This should not happen\nThis should not happen\n");
    EXPECT_TRUE(VisitSet_Contains(&x));
    VisitSet_Clear();
}

} // namespace
