// Value operators of the compiled code: the tables per pair of kinds, wrapping integer
// arithmetic, the error wordings and the comparisons.
#include "ValueTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// RValue_KindName takes a value, so the kind number is put into a temporary one with no payload
// set. The name is used only in failure messages.
std::string TextOfKind(uint32_t k)
{
    RValue v;
    v.kind = k;
    return RValue_KindName(&v);
}

enum class Op { Inc, Dec, Add, Sub, Mul, Div };
// The table is indexed by the enum's numeric value, so both lists must keep the same order:
// Op::Mul is 4 and picks "*=".
const char* OpName(Op op)
{
    static const char* names[] = {"++", "--", "+=", "-=", "*=", "/="};
    return names[int(op)];
}

// Changes l in place. ++ and -- never read r, so their table rows carry Num(0) only as a filler;
// their error texts accordingly show the left operand on both sides.
void Apply(Op op, RValue& l, const RValue& r)
{
    switch (op) {
    case Op::Inc: ++l; break;
    case Op::Dec: --l; break;
    case Op::Add: l += r; break;
    case Op::Sub: l -= r; break;
    case Op::Mul: l *= r; break;
    case Op::Div: l /= r; break;
    }
}

// One row of the operator table. Where an error is expected, expect repeats lhs, because a failed
// operator must leave its left operand unchanged.
struct Case {
    V lhs;
    Op op;
    V rhs;
    V expect;            // kind and payload of the result
    const char* error;   // expected message, or null for none
};

void ExpectValue(const RValue& got, const V& want, const std::string& where)
{
    // The payload is read by kind, so a mismatch has to stop here. ASSERT_EQ returns from this
    // helper only; the calling test carries on with its next check.
    ASSERT_EQ(got.kind, want.kind) << where;
    switch (want.kind) {
    case RVK_NUMBER:
    case RVK_BOOL:
        // NaN compares unequal even to itself, so an expected NaN needs its own test.
        if (std::isnan(want.real)) EXPECT_TRUE(std::isnan(got.real)) << where;
        else EXPECT_EQ(got.real, want.real) << where;
        break;
    // V keeps integers in a 64-bit field, so the expected value is narrowed before a 32-bit
    // comparison.
    case RVK_INT32: EXPECT_EQ(got.i32, int32_t(want.bits)) << where; break;
    case RVK_INT64: EXPECT_EQ(got.i64, want.bits) << where; break;
    // A null text counts as empty, so a result without text also satisfies Str("").
    case RVK_STRING: EXPECT_STREQ(got.AsString() ? got.AsString() : "", want.text) << where; break;
    // For the remaining kinds, such as undefined, only the kind is compared.
    default: break;
    }
}

TEST(RValueOps, CompoundOperatorsByKindPair)
{
    // Dividing a number by zero gives infinity and no error, unlike an integer left operand with
    // an integer zero divisor, which reports "divide by zero" and keeps its value.
    const double inf = INFINITY;
    // Mixed kinds fix the result's kind: I32 with I64 gives I64, and either integer with a number
    // gives a number (7 - 0.5 = 6.5). A Bool stays Bool under += and -=, even at 3 or -2. Integer
    // overflow wraps: 65536 * 65536 is 2^32, whose low 32 bits are 0. Integer division truncates
    // toward zero, so -7 / 2 is -3, and INT32_MIN / -1 stays INT32_MIN because 2^31 does not fit.
    // A number times a string repeats the string; counts of zero or below give an empty one.
    const Case cases[] = {
        // ++ and --
        {Num(1.5), Op::Inc, Num(0), Num(2.5), nullptr},
        {I32(INT32_MAX), Op::Inc, Num(0), I32(INT32_MIN), nullptr},
        {I64(INT64_MIN), Op::Dec, Num(0), I64(INT64_MAX), nullptr},
        {Bool(1), Op::Inc, Num(0), Num(2), nullptr},
        {Bool(1), Op::Dec, Num(0), Bool(0), nullptr},
        {Str("41"), Op::Inc, Num(0), Num(42), nullptr},
        {Str("x"), Op::Dec, Num(0), Str("x"), "unable to convert string \"x\" to number"},
        {Undef(), Op::Inc, Num(0), Undef(), "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"},
        {Kind(RVK_PTR), Op::Dec, Num(0), Kind(RVK_PTR), "invalid type for -- lhs=null (type=3), rhs=null (type=3)"},
        // +=
        {Num(1), Op::Add, I32(2), Num(3), nullptr},
        {Bool(1), Op::Add, Num(2), Bool(3), nullptr},
        {Str("ab"), Op::Add, Str("cd"), Str("abcd"), nullptr},
        {NullStr(), Op::Add, Str("cd"), Str("cd"), nullptr},
        {Str("ab"), Op::Add, Num(1), Str("ab"), "unable to add a number to string"},
        {I32(5), Op::Add, Num(0.5), Num(5.5), nullptr},
        {I32(-1), Op::Add, I64(1LL << 40), I64((1LL << 40) - 1), nullptr},
        {I32(INT32_MAX), Op::Add, I32(1), I32(INT32_MIN), nullptr},
        {I32(1), Op::Add, Str("2"), I32(3), nullptr},
        {I64(INT64_MAX), Op::Add, I32(1), I64(INT64_MIN), nullptr},
        {I64(3), Op::Add, Num(0.25), Num(3.25), nullptr},
        {Undef(), Op::Add, Num(1), Undef(), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
        // -=
        {Num(5), Op::Sub, Num(2), Num(3), nullptr},
        {Bool(0), Op::Sub, Num(2), Bool(-2), nullptr},
        {Str("12"), Op::Sub, Num(2), Num(10), nullptr},
        {I32(7), Op::Sub, Num(0.5), Num(6.5), nullptr},
        {I32(7), Op::Sub, I64(10), I64(-3), nullptr},
        {I32(INT32_MIN), Op::Sub, I32(1), I32(INT32_MAX), nullptr},
        {I64(INT64_MIN), Op::Sub, I64(1), I64(INT64_MAX), nullptr},
        {Kind(RVK_NULL), Op::Sub, Num(1), Kind(RVK_NULL), "invalid type for -= lhs= (type=12), rhs=1 (type=0)"},
        // *=
        {Num(3), Op::Mul, Str("ab"), Str("ababab"), nullptr},
        {Num(0), Op::Mul, Str("ab"), Str(""), nullptr},
        {I32(-2), Op::Mul, Str("ab"), Str(""), nullptr},
        {Bool(1), Op::Mul, NullStr(), Str(""), nullptr},
        {Str("ab"), Op::Mul, Num(3), Str("ab"), "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
        {Num(1.5), Op::Mul, I32(2), Num(3), nullptr},
        {I32(3), Op::Mul, I64(5), I64(15), nullptr},
        {I32(3), Op::Mul, I32(5), I32(15), nullptr},
        {I32(65536), Op::Mul, I32(65536), I32(0), nullptr},
        {I32(3), Op::Mul, Num(0.5), Num(1.5), nullptr},
        {I64(INT64_MAX), Op::Mul, I32(2), I64(-2), nullptr},
        {I64(4), Op::Mul, Num(0.5), Num(2), nullptr},
        // /=
        {Num(1), Op::Div, Num(0), Num(inf), nullptr},
        {Num(1), Op::Div, Kind(RVK_PTR), Num(1), "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
        {Str("9"), Op::Div, Num(2), Num(4.5), nullptr},
        {I32(7), Op::Div, I32(2), I32(3), nullptr},
        {I32(-7), Op::Div, I32(2), I32(-3), nullptr},
        {I32(7), Op::Div, I64(2), I64(3), nullptr},
        {I32(7), Op::Div, Num(2), Num(3.5), nullptr},
        {I32(7), Op::Div, I32(0), I32(7), "divide by zero"},
        {I32(7), Op::Div, I64(0), I32(7), "divide by zero"},
        {I32(INT32_MIN), Op::Div, I32(-1), I32(INT32_MIN), nullptr},
        {I64(INT64_MIN), Op::Div, I64(-1), I64(INT64_MIN), nullptr},
        {I64(INT64_MIN), Op::Div, I32(-1), I64(INT64_MIN), nullptr},
        {I64(9), Op::Div, I32(0), I64(9), "divide by zero"},
        {I64(9), Op::Div, Num(2), Num(4.5), nullptr},
        {I64(9), Op::Div, Kind(RVK_PTR), I64(9), "invalid type for /= lhs=9 (type=10), rhs=null (type=3)"},
        {Undef(), Op::Div, Num(1), Undef(), "invalid type for /= lhs=undefined (type=5), rhs=1 (type=0)"},
    };
    for (const Case& c : cases) {
        Held l(c.lhs), r(c.rhs);
        // Without this, a message left by an earlier row would fail a row that expects none.
        Error_ClearLast();
        Apply(c.op, l.v, r.v);
        // The kind comes from the row, not from l, since the operator may have changed it: I32 -=
        // 0.5 leaves a number.
        const std::string where = std::string(OpName(c.op)) + " " + TextOfKind(c.lhs.kind);
        ExpectValue(l.v, c.expect, where);
        // A null error demands an empty message, so successful rows also prove that nothing was
        // reported.
        EXPECT_EQ(LastError(), c.error ? c.error : "") << where;
    }
}

TEST(RValueOps, ScalarForms)
{
    // Adding an int keeps an integer's kind and wraps at its width, yet the error text shows the
    // int operand as a number (type=0).
    struct { V lhs; int add; V expect; const char* error; } ints[] = {
        {Num(1), 2, Num(3), nullptr},
        {Bool(1), 2, Bool(3), nullptr},
        {I32(INT32_MAX), 1, I32(INT32_MIN), nullptr},
        {I64(INT64_MAX), 1, I64(INT64_MIN), nullptr},
        {Str("a"), 1, Str("a"), "unable to add a number to string"},
        {Undef(), 1, Undef(), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
    };
    for (auto& c : ints) {
        Held l(c.lhs);
        Error_ClearLast();
        l.v += c.add;
        ExpectValue(l.v, c.expect, "+= int");
        EXPECT_EQ(LastError(), c.error ? c.error : "");
    }
    Held i(I32(2));
    i.v += 0.5;   // int kinds become numbers for a double
    ExpectValue(i.v, Num(2.5), "+= double");
    Held j(I64(2));
    j.v += 0.5;
    ExpectValue(j.v, Num(2.5), "+= double");

    // Two-operand forms leave the left operand alone.
    Held a(I32(6));
    // Unlike += with an int, binary + and * with an int turn the I32 into a number. The last form
    // has the int on the left: 10 - 6 = 4.
    RValue sum = a.v + 1, diff = a.v - 1, prod = a.v * 2, quot = a.v / 4.0, neg = 10 - a.v;
    ExpectValue(a.v, I32(6), "left kept");
    ExpectValue(sum, Num(7), "+");   // an int operand becomes a number
    ExpectValue(diff, Num(5), "-");
    ExpectValue(prod, Num(12), "*");   // an int operand becomes a number
    ExpectValue(quot, Num(1.5), "/");
    ExpectValue(neg, Num(4), "int - value");
    Held s(Str("x")), t(Str("y"));
    RValue joined = s.v + t.v;
    ExpectValue(joined, Str("xy"), "+ strings");
    ExpectValue(s.v, Str("x"), "left kept");
    // joined is a bare RValue, not a Held, so its string is released by hand.
    RValue_FreeIfRef(&joined);
}

TEST(RValueOps, Comparisons)
{
    Held three(Num(3)), four(I32(4)), undef(Undef());
    EXPECT_TRUE(three.v < four.v);
    EXPECT_TRUE(three.v < 4);
    EXPECT_TRUE(three.v <= 3);
    EXPECT_FALSE(three.v > 3);
    EXPECT_TRUE(three.v >= 3);
    EXPECT_TRUE(four.v > 3);
    EXPECT_TRUE(three.v == 3);
    EXPECT_FALSE(three.v == four.v);
    // The gap is about 0.000001, which still counts as equal.
    Held near(Num(3.000001));
    EXPECT_TRUE(near.v == three.v);   // within the comparison epsilon
    Held zero(Num(0));
    // The incomparable result is itself negative, so < cannot merely test for a result below zero.
    EXPECT_FALSE(undef.v < zero.v);   // -2: incomparable
    EXPECT_FALSE(undef.v == zero.v);
    EXPECT_FALSE(undef.v == 0);

    Held unset, arr;
    MakeArray(arr.p(), {});
    Error_ClearLast();
    // == has to run before <, while the message is still empty, to show that it stays silent.
    EXPECT_FALSE(arr.v == three.v);   // errors not reported by ==
    EXPECT_EQ(LastError(), "");
    // Here the same pair of operands does report an error, and the comparison still yields false.
    EXPECT_FALSE(arr.v < three.v);
    EXPECT_EQ(LastError(), "Illegal array use");
}

} // namespace
