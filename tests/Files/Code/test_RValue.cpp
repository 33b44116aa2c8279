// Script values: layout, ownership, comparison, conversions, hash and kind names.
#include "ValueTestKit.h"

#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Exercises 16-byte script values by building operands, running one operation on them and
// comparing the result with a fixed expectation. Ownership tests follow a reference count through
// copies, assignments and releases, while comparison and conversion tests run rows of tables
// through a shared loop. The last error is global state, so these loops clear it before a call and
// read it straight after, which makes an empty text mean that this call raised nothing. Array
// copies also read a global current owner, which the test that sets it must reset.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RValueLayout, SixteenBytesPayloadFlagsKind)
{
    static_assert(sizeof(RValue) == 16);
    RValue v;
    // The payload fills bytes 0 to 7, the flags start at byte 8 and the kind at byte 12, which
    // leaves no padding in the 16 bytes.
    EXPECT_EQ(reinterpret_cast<char*>(&v.flags) - reinterpret_cast<char*>(&v), 8);
    EXPECT_EQ(reinterpret_cast<char*>(&v.kind) - reinterpret_cast<char*>(&v), 12);
    EXPECT_EQ(static_cast<void*>(&v.i32), static_cast<void*>(&v.i64));   // int32 in the low half
    // A default-constructed value is unset and its whole 64-bit payload is zero, so its pointer
    // members read as null.
    EXPECT_EQ(v.kind, RVK_UNSET);
    EXPECT_EQ(v.i64, 0);
}

TEST(RValueLayout, CountedKindTestUsesLowFiveBits)
{
    // Of the kinds 0 to 15, just string, array and object carry a reference that copies and
    // releases must track.
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(RValue_IsCounted(k), k == RVK_STRING || k == RVK_ARRAY || k == RVK_OBJECT) << k;
    // The unset kind lies outside 0 to 15, so the loop misses it. Its masked low bits must not
    // look like one of the counted kinds.
    EXPECT_FALSE(RValue_IsCounted(RVK_UNSET));
}

TEST(RValueMake, Constructors)
{
    // An int argument becomes a number held as a double, not an int32 value.
    RValue n(3);
    EXPECT_EQ(n.kind, RVK_NUMBER);
    EXPECT_EQ(n.real, 3.0);
    RValue d(2.5);
    EXPECT_EQ(d.kind, RVK_NUMBER);
    // A bool keeps its own kind but stores 1.0 or 0.0 in the same double field that numbers use.
    RValue t(true), f(false);
    EXPECT_EQ(t.kind, RVK_BOOL);
    EXPECT_EQ(t.real, 1.0);
    EXPECT_EQ(f.real, 0.0);
    EXPECT_EQ(d.AsReal(), 2.5);
    // The integer view drops the fraction, so 2.5 reads as 2.
    EXPECT_EQ(d.AsInt32(), 2);
    EXPECT_TRUE(t.AsBool());
    // The string accessor does not format a number; it answers null for a value that holds no
    // string.
    EXPECT_EQ(d.AsString(), nullptr);
}

// ---- Ownership -----------------------------------------------------------------------------------

TEST(RValueOwnership, StringCountsAcrossCopyAssignAndFree)
{
    RValue a;
    RValue_InitString(&a, "hello");
    // The record's address is kept so that its count stays readable whichever value is being
    // changed. It must not be used after the last release below.
    CountedString* s = a.str;
    EXPECT_EQ(s->m_count, 1);
    EXPECT_EQ(s->Length(), 5);
    EXPECT_TRUE(s->OwnsText());

    RValue b(a);   // copy constructor takes a reference
    EXPECT_EQ(b.str, s);
    EXPECT_EQ(s->m_count, 2);

    // The value starts as a number, so the assignment that follows has no old reference to give up
    // and simply raises the count from 2 to 3.
    RValue c(1.0);
    c = a;         // assignment
    EXPECT_EQ(s->m_count, 3);
    c = c;         // self-assignment changes nothing
    EXPECT_EQ(s->m_count, 3);

    RValue d;
    RValue_Copy(&d, &a);
    EXPECT_EQ(s->m_count, 4);
    // Both values already share the record, so the count goes from 4 to 3 and back to 4.
    RValue_Assign(&d, &a);   // releases d's reference, then takes one
    EXPECT_EQ(s->m_count, 4);

    // Four values hold the record here. Overwriting c leaves three, overwriting d leaves two, and
    // freeing b leaves a alone with it.
    c = 5;   // operator=(int) releases the string
    EXPECT_EQ(c.kind, RVK_NUMBER);
    EXPECT_EQ(s->m_count, 3);
    d = 2.5;
    EXPECT_EQ(s->m_count, 2);

    RValue_Free(&b);
    // The release clears the pointer, so the value no longer reaches a record it has no share in.
    EXPECT_EQ(b.str, nullptr);
    EXPECT_EQ(b.kind, RVK_STRING);   // kind left as it was
    EXPECT_EQ(s->m_count, 1);
    EXPECT_STREQ(a.AsString(), "hello");
    RValue_FreeIfRef(&a);   // last reference: the record is freed (ASan checks no later use)
    EXPECT_EQ(a.str, nullptr);
}

TEST(RValueOwnership, AssignFromAStringHeldOnlyByTheDestinationKeepsIt)
{
    RValue a;
    RValue_InitString(&a, "solo");
    // The count is 1, so releasing the destination before securing the source would drop it to 0
    // and free the text about to be assigned.
    RValue_Assign(&a, &a);
    EXPECT_STREQ(a.AsString(), "solo");
    RValue alias;
    // The byte copy bypasses the copy constructor, so two values point at one record whose count
    // is still 1.
    std::memcpy(static_cast<void*>(&alias), &a, sizeof a);   // a second view without a reference
    // The operands have different addresses, so a test for self-assignment alone would not protect
    // the record. It has to survive because both payloads point to it.
    RValue_Assign(&a, &alias);
    EXPECT_STREQ(a.AsString(), "solo");
    EXPECT_EQ(a.str->m_count, 1);
    RValue_Free(&a);
}

TEST(RValueOwnership, ConstStringPointsAtTextAndNeverFreesIt)
{
    // The value stores this address rather than a copy, so the text must live at least as long as
    // the value.
    static const char text[] = "constant";
    RValue v;
    RValue_InitConstString(&v, text);
    // This compares addresses, not characters, which proves that no copy was made.
    EXPECT_EQ(v.AsString(), text);
    EXPECT_FALSE(v.str->OwnsText());
    EXPECT_EQ(v.str->Length(), 8);
    RValue_Free(&v);   // freeing the static text would be caught by ASan
    RValue n;
    RValue_InitConstString(&n, nullptr);
    // A null text still yields a record, with length 0, so the record can be read without a null
    // test.
    EXPECT_EQ(n.str->m_length, 0);
    RValue_Free(&n);
}

TEST(RValueOwnership, SetStringCopiesBeforeReleasingTheOldText)
{
    RValue v;
    RValue_InitString(&v, "self");
    // The argument points into the very text being replaced. Releasing that text first would leave
    // the copy reading freed memory.
    RValue_SetString(&v, v.AsString());
    EXPECT_STREQ(v.AsString(), "self");
    RValue_SetString(&v, nullptr);   // a null text: a record with no text, length 0
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->m_text, nullptr);
    EXPECT_EQ(v.AsString(), nullptr);
    RValue_Free(&v);
}

TEST(RValueOwnership, ArraysAreCountedAndTakeTheCurrentOwner)
{
    KKObjectBase owner;
    RValue a;
    MakeArray(&a, {Num(1)});
    RefDynamicArrayOfRValue* arr = a.arr;
    EXPECT_EQ(arr->m_refCount, 1);

    // Copying an array value stamps the array with this global owner, as the m_owner check after
    // the copy shows.
    g_CurrentArrayOwner = &owner;
    RValue b(a);
    EXPECT_EQ(arr->m_refCount, 2);
    EXPECT_EQ(arr->m_owner, &owner);

    b = b;
    EXPECT_EQ(arr->m_refCount, 2);
    RValue c;
    MakeArray(&c, {});
    RefDynamicArrayOfRValue* other = c.arr;
    // The array c held falls from 1 to 0, and a's array rises from 2 to 3. The old one can still
    // be read afterwards because a zero count does not free an array.
    c = a;   // the old array is released (never freed), the new one referenced
    EXPECT_EQ(other->m_refCount, 0);
    EXPECT_EQ(arr->m_refCount, 3);

    RValue_Free(&b);
    RValue_Free(&c);
    EXPECT_EQ(arr->m_refCount, 1);
    RValue_Free(&a);
    EXPECT_EQ(arr->m_refCount, 0);   // the collector reclaims it, not the release
    // The owner is a local of this test. Left in the global, its address would be stamped on
    // arrays copied later, after the object is gone.
    g_CurrentArrayOwner = nullptr;
}

TEST(RValueOwnership, AssigningAnArrayOverItsOwnElementKeepsTheArray)
{
    // b holds the only count of the array; assigning the array (seen through a second value with
    // its own count) over b must not let the count fall to zero in between.
    RValue a;
    MakeArray(&a, {Str("x")});
    RValue b(a);
    // Both values refer to one array with a count of 2, so the reference given up and the one
    // taken cancel out. The element check shows that its contents survive as well.
    b = a;
    EXPECT_EQ(a.arr->m_refCount, 2);
    EXPECT_STREQ(a.arr->ElementAt(0)->AsString(), "x");
    RValue_Free(&b);
    RValue_Free(&a);
}

// Reports its own destruction through a flag supplied by the test. The flag must outlive the
// probe, because the destructor writes to it.
struct Probe : CInstanceBase {
    explicit Probe(bool* flag) : deleted(flag) {}
    ~Probe() override { *deleted = true; }
    bool* deleted;
};

TEST(RValueOwnership, OwnedPointerIsDeletedOnlyByAnExplicitFree)
{
    bool deleted = false;
    RValue v;
    v.kind = RVK_PTR;
    // This flag, not the pointer kind, makes the value responsible for deleting what it points to.
    v.flags = RVF_OWNS_POINTER;
    v.ptr = new Probe(&deleted);
    // A pointer is not a counted kind, so this release passes it over even though the ownership
    // flag is set.
    RValue_FreeIfRef(&v);
    EXPECT_FALSE(deleted);
    RValue_Free(&v);
    EXPECT_TRUE(deleted);
    // The pointer is cleared after the deletion, so a second free finds nothing to delete.
    EXPECT_EQ(v.ptr, nullptr);

    bool untouched = false;
    // Declared after its flag, the probe is destroyed before it, so the destructor's write at the
    // end of the test still has a valid target.
    Probe plain(&untouched);
    RValue w;
    w.kind = RVK_PTR;
    w.flags = 0;
    w.ptr = &plain;
    RValue_Free(&w);   // not owned: nothing deleted
    EXPECT_FALSE(untouched);
}

TEST(RValueOwnership, ObjectCopiesShareThePointer)
{
    KKObjectBase o;
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = &o;
    RValue c(v);
    EXPECT_EQ(c.obj, &o);
    RValue_Free(&c);   // objects belong to the collector
    // Unlike a freed string, a freed object value keeps its pointer, since it had no count to give
    // back.
    EXPECT_EQ(c.obj, &o);
}

// ---- Comparison -------------------------------------------------------------------------------------

struct CompareCase {
    // Operand order matters: swapping the two does not always negate the result. Unset against a
    // string gives 1 both ways round.
    V a, b;
    // 0 means equal and -1 or 1 gives an order, though 1 also stands for plain inequality, as with
    // NaN. -2 marks undefined against a number, an int32 or a bool.
    int expected;
    const char* error;   // raised with reportErrors set; "" when none
};

// Several rows pin down the width of the arithmetic. As a float, 16777217 rounds to 16777216, so
// it equals that int32. As a double, 9007199254740993 rounds to 9007199254740992. Integer pairs
// take the sign of a wrapped difference: INT32_MAX minus -1 wraps to INT32_MIN, hence -1, and
// INT64_MAX minus INT64_MIN wraps to -1. Two numbers 0.000001 apart are equal within the epsilon,
// yet the number 1 is below the string "1.000001", where no epsilon applies.
const CompareCase kCompareCases[] = {
    // unset against number, array (below), object, int32, int64, bool, ref, unset: always raised
    {Unset(), Num(1), 0, "Cannot compare unset variables"},
    {I32(1), Unset(), 0, "Cannot compare unset variables"},
    {Unset(), Unset(), 0, "Cannot compare unset variables"},
    {Bool(1), Unset(), 0, "Cannot compare unset variables"},
    {Unset(), Str("a"), 1, ""},
    {Str("a"), Unset(), 1, ""},
    // number and bool
    {Num(0.1 + 0.2), Num(0.3), 0, ""},
    {Num(1), Num(2), -1, ""},
    {Num(2), Num(1), 1, ""},
    {Num(1.000001), Num(1), 0, ""},
    {Num(kNaN), Num(kNaN), 1, ""},
    {Num(kNaN), Num(1), 1, ""},
    {Num(1), Num(kNaN), 1, ""},
    {Num(kInf), Num(kInf), 0, ""},
    {Num(-kInf), Num(-kInf), 0, ""},
    {Num(kInf), Num(-kInf), 1, ""},
    {Num(-kInf), Num(kInf), -1, ""},
    {Bool(1), Num(1), 0, ""},
    {Num(0), Bool(1), -1, ""},
    // number against int32 and ref: single precision
    {Num(1), I32(1), 0, ""},
    {Num(16777217.0), I32(16777216), 0, ""},
    {Num(0.5), I32(1), -1, ""},
    {I32(2), Num(1.5), 1, ""},
    {Ref(3), Num(3), 0, ""},
    // number against int64: double precision
    {Num(9007199254740992.0), I64(9007199254740993LL), 0, ""},
    {Num(1), I64(2), -1, ""},
    {I64(5), Num(4), 1, ""},
    // int32 against int32: wrapping 32-bit difference
    {I32(1), I32(2), -1, ""},
    {I32(7), I32(7), 0, ""},
    {I32(INT32_MAX), I32(-1), -1, ""},
    // 64-bit pairs
    {I32(-1), I64(0), -1, ""},
    {I64(10), I32(3), 1, ""},
    {I64(10), Ref(3), 1, ""},
    {Ref(3), I64(3), 0, ""},
    {I64(INT64_MAX), I64(INT64_MIN), -1, ""},
    {Ref(3), Ref(3), 0, ""},
    {Ref(0x7FF8000000000003LL), Ref(3), 1, ""},
    // bool against integers: the bool truncated
    {Bool(1), I32(1), 0, ""},
    {Bool(2.7), I32(2), 0, ""},
    {Bool(1e300), I32(0), -1, ""},
    {I32(0), Bool(1), -1, ""},
    {Ref(1), Bool(1), 0, ""},
    {Bool(1), I64(1), 0, ""},
    {I64(3), Bool(2.5), 1, ""},
    // strings
    {Str(""), Str(""), 0, ""},
    {NullStr(), Str(""), 0, ""},
    {Str(""), Str("a"), 1, ""},
    {Str("a"), NullStr(), 1, ""},
    {Str("a"), Str("b"), -1, ""},
    {Str("b"), Str("a"), 1, ""},
    {Str("abc"), Str("abc"), 0, ""},
    // number against string: exact, no epsilon
    {Num(1.5), Str("1.5"), 0, ""},
    {Str("2"), Num(1), 1, ""},
    {Num(1), Str("2"), -1, ""},
    {Num(1), Str("1.000001"), -1, ""},
    {Num(1), Str("ref 1"), 0, ""},
    {Num(kInf), Str("inf"), 0, ""},
    {Num(1), Str("abc"), 1, "unable to convert string \"abc\" to float"},
    {Str(" 1"), Num(1), 1, "unable to convert string \" 1\" to float"},
    // string against integers
    {Str("12"), I32(12), 0, ""},
    {Str("12abc"), I32(12), 0, ""},
    {Str("4294967297"), I32(1), 0, ""},
    {Ref(3), Str("3"), 0, ""},
    {Str("-5"), I64(-5), 0, ""},
    {I64(6), Str("5"), 1, ""},
    {I32(5), Str("x"), 1, "unable to convert string \"x\" to int64"},
    // string against bool
    {Str("true"), Bool(1), 0, ""},
    {Str("0"), Bool(1), -1, ""},
    {Bool(1), Str("yes"), 1, "unable to convert string \"yes\" to bool"},
    // undefined
    {Undef(), Undef(), 0, ""},
    {Undef(), Num(0), -2, ""},
    {I32(0), Undef(), -2, ""},
    {Undef(), Bool(0), -2, ""},
    {Undef(), Str(""), 1, ""},
    {Str(""), Undef(), 1, ""},
    // pointers: address order, 1 when a is lower
    {Ptr(0x1000), Ptr(0x2000), 1, ""},
    {Ptr(0x2000), Ptr(0x1000), -1, ""},
    {Ptr(0x1000), Ptr(0x1000), 0, ""},
    // every other pair: -1 when a is a number, else 1
    {Num(1), Ptr(0x1000), -1, ""},
    {Ptr(0x1000), Num(1), 1, ""},
    {I32(1), Ref(1), 1, ""},
    {Ref(1), I32(1), 1, ""},
    {Num(0), Kind(RVK_NULL), -1, ""},
    {Kind(RVK_NULL), Kind(RVK_NULL), 1, ""},
    {Str("a"), Ptr(0), 1, ""},
    {Num(0), Kind(RVK_VEC3), -1, ""},
    {Kind(RVK_ITERATOR), Num(0), 1, ""},
};

TEST(RValueCompare, RulesByKindPair)
{
    for (size_t i = 0; i < std::size(kCompareCases); ++i) {
        const CompareCase& c = kCompareCases[i];
        // Each row runs with reporting on and off, on freshly built operands, since the flag may
        // change the error but never the result.
        for (bool report : {true, false}) {
            Held a(c.a), b(c.b);
            Error_ClearLast();
            EXPECT_EQ(RValue_Compare(a.p(), b.p(), g_CompareEpsilon, report), c.expected) << "case " << i;
            // Errors about unset operands ignore the reporting flag, so these rows are picked out
            // by their text and expect the message in both passes.
            bool always = std::string(c.error) == "Cannot compare unset variables";
            EXPECT_EQ(LastError(), (report || always) ? c.error : "") << "case " << i << " report " << report;
        }
    }
}

TEST(RValueCompare, DefaultEpsilonAndNaNWithZeroEpsilon)
{
    EXPECT_EQ(g_CompareEpsilon, 0.00001);
    RValue n(kNaN);
    EXPECT_EQ(RValue_Compare(&n, &n, 0.0, true), 1);   // NaN stays unequal whatever the epsilon
    // The gap of 1e-9 is far below the default epsilon of 0.00001, so these two would be equal
    // under it. With an epsilon of 0 the order shows.
    RValue a(1.0), b(1.0 + 1e-9);
    EXPECT_EQ(RValue_Compare(&a, &b, 0.0, true), -1);
}

TEST(RValueCompare, Arrays)
{
    Held a, b, nullArr, undef(Undef()), zero(Num(0)), str(Str("a")), unset;
    MakeArray(a.p(), {Num(1)});
    MakeArray(b.p(), {Num(1)});
    // An array kind with a null pointer is a case of its own, with different results from a live
    // array.
    nullArr.v.kind = RVK_ARRAY;
    nullArr.v.arr = nullptr;
    Error_ClearLast();
    EXPECT_EQ(RValue_Compare(a.p(), a.p(), g_CompareEpsilon, true), 0);
    // Arrays compare by identity: two arrays with the same single element are unequal, while an
    // array equals itself.
    EXPECT_EQ(RValue_Compare(a.p(), b.p(), g_CompareEpsilon, true), 1);
    // Identity does not extend to null arrays, which are unequal even to themselves.
    EXPECT_EQ(RValue_Compare(nullArr.p(), nullArr.p(), g_CompareEpsilon, true), 1);
    EXPECT_EQ(RValue_Compare(a.p(), undef.p(), g_CompareEpsilon, true), 1);
    // Undefined equals a null array, although it is unequal to a live one in the check above.
    EXPECT_EQ(RValue_Compare(undef.p(), nullArr.p(), g_CompareEpsilon, true), 0);
    EXPECT_EQ(RValue_Compare(a.p(), str.p(), g_CompareEpsilon, true), 1);
    EXPECT_EQ(LastError(), "");
    // The result against a number is 1 either way; the flag decides only whether the illegal use
    // is raised.
    EXPECT_EQ(RValue_Compare(a.p(), zero.p(), g_CompareEpsilon, false), 1);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(RValue_Compare(zero.p(), a.p(), g_CompareEpsilon, true), 1);
    EXPECT_EQ(LastError(), "Illegal array use");
    // The previous error would otherwise still be stored, and the next check could not tell which
    // call raised what.
    Error_ClearLast();
    EXPECT_EQ(RValue_Compare(a.p(), unset.p(), g_CompareEpsilon, false), 0);
    EXPECT_EQ(LastError(), "Cannot compare unset variables");
}

TEST(RValueCompare, ObjectsByAddressAndUndefinedIncomparable)
{
    // Elements of one array have rising addresses, so which object is lower is certain. Two
    // separate locals would give no such guarantee.
    KKObjectBase pair[2];
    RValue lo, hi, undef;
    lo.kind = hi.kind = RVK_OBJECT;
    lo.obj = &pair[0];
    hi.obj = &pair[1];
    undef.kind = RVK_UNDEFINED;
    // The lower address is the greater value.
    EXPECT_EQ(RValue_Compare(&lo, &hi, g_CompareEpsilon, true), 1);
    EXPECT_EQ(RValue_Compare(&hi, &lo, g_CompareEpsilon, true), -1);
    EXPECT_EQ(RValue_Compare(&lo, &lo, g_CompareEpsilon, true), 0);
    EXPECT_EQ(RValue_Compare(&lo, &undef, g_CompareEpsilon, true), -2);
}

// ---- Conversions --------------------------------------------------------------------------------------

template <typename T>
struct ConvCase {
    V v;
    T expected;
    // The exact error text the conversion must raise, or an empty text when it must raise none.
    const char* error;
};

// Runs one conversion over its table, checking both result and error for every row. Failing
// conversions still return a value, so the error text is what separates a real 0 from a failed
// one. The row index in the message identifies the case.
template <typename T, typename F>
void RunConversions(const char* what, const ConvCase<T>* cases, size_t n, F convert)
{
    for (size_t i = 0; i < n; ++i) {
        Held v(cases[i].v);
        Error_ClearLast();
        EXPECT_EQ(convert(v.p()), cases[i].expected) << what << " case " << i;
        EXPECT_EQ(LastError(), cases[i].error) << what << " case " << i;
    }
}

// A number is true above 0.5, so 0.6 passes and 0.5 does not, and NaN is false. Integers must be
// positive: -1 is false as a ref or an int64. Strings accept true and false in either case, or a
// number judged by the same threshold.
const ConvCase<bool> kToBool[] = {
    {Num(0.6), true, ""}, {Num(0.5), false, ""}, {Num(kNaN), false, ""}, {Bool(1), true, ""},
    {Str("TRUE"), true, ""}, {Str("false"), false, ""}, {Str("0.7"), true, ""}, {Str("ref 1"), true, ""},
    {Str("yes"), false, "unable to convert string \"yes\" to bool"}, {NullStr(), false, ""},
    {Kind(RVK_ARRAY), false, "bool argument is array"}, {Ptr(0x10), true, ""}, {Ptr(0), false, ""},
    {I32(1), true, ""}, {I32(0), false, ""}, {Ref(-1), false, ""}, {I64(1), true, ""}, {I64(-1), false, ""},
    {Undef(), false, ""}, {Unset(), false, "bool argument is unset"},
    {Kind(RVK_NULL), false, "bool argument incorrect type 12"}, {Kind(RVK_ACCESSOR), false, "bool argument incorrect type 11"},
};

// Numbers truncate toward zero, and the range applies after that: 2147483647.5 gives INT32_MAX.
// Values beyond the range on either side, NaN and infinity give INT32_MIN. Wider integers and
// pointers keep their low 32 bits, so 0x100000005 becomes 5. A string may have trailing text but
// no leading space.
const ConvCase<int32_t> kToInt32[] = {
    {Num(3.9), 3, ""}, {Num(-3.9), -3, ""}, {Num(3000000000.0), INT32_MIN, ""}, {Num(-3e9), INT32_MIN, ""},
    {Num(kNaN), INT32_MIN, ""}, {Num(kInf), INT32_MIN, ""}, {Num(2147483647.5), INT32_MAX, ""},
    {Num(-2147483648.9), INT32_MIN, ""}, {Bool(1), 1, ""},
    {Str("12abc"), 12, ""}, {Str("-7"), -7, ""}, {Str("4294967297"), 1, ""}, {NullStr(), 0, ""},
    {Str("abc"), 0, "unable to convert string \"abc\" to integer"},
    {Str(" 5"), 0, "unable to convert string \" 5\" to integer"},
    {Kind(RVK_ARRAY), 0, "I32 argument is array"}, {I64(0x100000005LL), 5, ""}, {Ptr(0x1234500000007ULL), 7, ""},
    {Ref(-4), -4, ""}, {I32(-9), -9, ""},
    {Undef(), 0, "I32 argument is undefined"}, {Unset(), 0, "I32 argument is unset"},
    {Kind(RVK_NULL), 0, "I32 argument incorrect type 12"},
};

// The string 18446744073709551615 is 2 to the 64th minus 1, whose bits read as -1 when signed. A
// longer number saturates to the same bits instead of wrapping. Numbers out of range give
// INT64_MIN whatever their sign.
const ConvCase<int64_t> kToInt64[] = {
    {Num(1e19), INT64_MIN, ""}, {Num(-9.3e18), INT64_MIN, ""}, {Num(kNaN), INT64_MIN, ""},
    {Num(9.2e18), 9200000000000000000LL, ""}, {Num(-2.5), -2, ""}, {Bool(1), 1, ""},
    {Str("-5"), -5, ""}, {Str("18446744073709551615"), -1, ""}, {Str("99999999999999999999"), -1, ""},
    {Str("42x"), 42, ""}, {NullStr(), 0, ""}, {Str("x"), 0, "unable to convert string \"x\" to int64"},
    {Kind(RVK_ARRAY), 0, "INT64 argument is array"}, {I32(-2), -2, ""}, {Ref(-2), -2, ""},
    {Ptr(0xABCDEF0123ULL), 0xABCDEF0123LL, ""}, {I64(INT64_MIN), INT64_MIN, ""},
    {Undef(), 0, "I64 argument is undefined"}, {Unset(), 0, "I64 argument is unset"},
    {Kind(RVK_VEC3), 0, "I64 argument incorrect type 4"},
};

// Pointers have no numeric reading here and fail with 0.0, although the integer conversions accept
// them. Null strings give 0.0 without an error, unlike strings that do not parse.
const ConvCase<double> kToReal[] = {
    {Num(2.5), 2.5, ""}, {Bool(1), 1.0, ""}, {I32(-3), -3.0, ""}, {Ref(7), 7.0, ""},
    {I64(9007199254740992LL), 9007199254740992.0, ""}, {Str("2.5"), 2.5, ""}, {Str("ref 7"), 7.0, ""},
    {Str("1e3x"), 1000.0, ""}, {NullStr(), 0.0, ""}, {Str("x"), 0.0, "unable to convert string \"x\" to number"},
    {Kind(RVK_ARRAY), 0.0, "REAL argument incorrect type array"},
    {Undef(), 0.0, "REAL argument incorrect type undefined"},
    {Ptr(1), 0.0, "REAL argument incorrect type ptr"}, {Unset(), 0.0, "REAL argument is unset"},
    {Kind(RVK_NULL), 0.0, "REAL argument incorrect type null"},
};

// Strings are read as hexadecimal with or without the prefix, so "ff" is 255 and "0x10" is 16.
// Numbers pass through a signed 64-bit integer: -1.0 sets every bit, and 1e30 gives the bits of
// INT64_MIN. A negative int32 is sign-extended.
const ConvCase<uint64_t> kToPointer[] = {
    {Str("ff"), 255, ""}, {Str("0x10"), 16, ""}, {NullStr(), 0, ""}, {Num(-1.0), UINT64_MAX, ""},
    {Num(1e30), uint64_t(INT64_MIN), ""}, {Num(4096.7), 4096, ""}, {I32(-1), UINT64_MAX, ""},
    {Ref(5), 5, ""}, {I64(0x1234), 0x1234, ""}, {Ptr(0xBEEF), 0xBEEF, ""},
    {Undef(), 0, "PTR argument is undefined"}, {Unset(), 0, "PTR argument is unset"},
    {Kind(RVK_NULL), 0, "PTR argument incorrect type 12"},
};

TEST(RValueConvert, ToBool) { RunConversions("bool", kToBool, std::size(kToBool), [](RValue* v) { return RValue_ToBool(v); }); }
TEST(RValueConvert, ToInt32) { RunConversions("int32", kToInt32, std::size(kToInt32), [](RValue* v) { return RValue_ToInt32(v); }); }
TEST(RValueConvert, ToInt64) { RunConversions("int64", kToInt64, std::size(kToInt64), [](RValue* v) { return RValue_ToInt64(v); }); }
TEST(RValueConvert, ToReal) { RunConversions("real", kToReal, std::size(kToReal), [](RValue* v) { return RValue_ToReal(v); }); }
TEST(RValueConvert, ToPointer)
{
    // The pointer is turned into an integer so that the table can state addresses as plain
    // numbers.
    RunConversions("pointer", kToPointer, std::size(kToPointer),
                   [](RValue* v) { return uint64_t(reinterpret_cast<uintptr_t>(RValue_ToPointer(v))); });
}

TEST(RValueConvert, ArraysAndObjects)
{
    // Addresses of live arrays and objects are known only at run time, so these cases stand
    // outside the tables.
    Held a;
    MakeArray(a.p(), {Num(1)});
    EXPECT_EQ(RValue_ToPointer(a.p()), static_cast<void*>(a.v.arr));
    KKObjectBase o;
    RValue ov;
    ov.kind = RVK_OBJECT;
    ov.obj = &o;
    EXPECT_TRUE(RValue_ToBool(&ov));
    EXPECT_EQ(RValue_ToPointer(&ov), static_cast<void*>(&o));
    // The truth of an object is whether its pointer is set, so the same kind with a null pointer
    // is false.
    ov.obj = nullptr;
    EXPECT_FALSE(RValue_ToBool(&ov));
}

TEST(RValueConvert, FailedConversionLeavesTheOperand)
{
    Held s(Str("nope"));
    // Comparing the record's address as well as its text would expose a conversion that replaced
    // the operand with an equal string.
    CountedString* before = s.v.str;
    RValue_ToReal(s.p());
    RValue_ToInt32(s.p());
    EXPECT_EQ(s.v.kind, RVK_STRING);
    EXPECT_EQ(s.v.str, before);
    EXPECT_STREQ(s.v.AsString(), "nope");
}

// ---- Hash and names -------------------------------------------------------------------------------------

TEST(RValueHash, ByKind)
{
    // Numbers hash by their integer part, so 3.7 gives 3, and 1e20 is out of range and gives
    // 0x80000000. An int64 contributes its low 32 bits, so 0x1234500000009 gives 9.
    struct { V v; uint32_t expected; } cases[] = {
        {Num(3.7), 3}, {Num(-1.0), 0xFFFFFFFFu}, {Num(1e20), 0x80000000u}, {Str("abc"), 0xCADBBE3Du},
        {NullStr(), 0}, {Undef(), 1}, {I32(7), 7}, {I64(0x1234500000009LL), 9}, {Ref(-1), 0xFFFFFFFFu},
    };
    for (auto& c : cases) {
        Held v(c.v);
        EXPECT_EQ(RValue_Hash(v.p()), c.expected);
    }
    Held a;
    MakeArray(a.p(), {Num(1)});
    // An array hashes by the low 32 bits of its element storage's address, not by its contents, so
    // equal arrays in different storage can hash differently.
    EXPECT_EQ(RValue_Hash(a.p()), uint32_t(reinterpret_cast<uintptr_t>(a.v.arr->m_items)));
    Held unset;
    Error_ClearLast();
    EXPECT_EQ(RValue_Hash(unset.p()), 0u);
    EXPECT_EQ(LastError(), "HASH argument is unset");
}

TEST(RValueKindName, EveryKind)
{
    // The position in this list is the kind's number, the same one the conversion errors print: 4
    // is vec3, 11 is accessor and 12 is null.
    const char* names[] = {"number", "string", "array", "ptr", "vec3", "undefined", "struct", "int32",
                           "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator", "ref"};
    for (uint32_t k = 0; k < 16; ++k) {
        RValue v;
        // Only the kind is set, so the payload stays zero. For the struct kind this also checks
        // that a null object pointer still gets a name.
        v.kind = k;
        EXPECT_STREQ(RValue_KindName(&v), names[k]) << k;
    }
    RValue v;
    EXPECT_STREQ(RValue_KindName(&v), "unknown");
    v.kind = 99;
    EXPECT_STREQ(RValue_KindName(&v), "unknown");
    // For objects the name depends on the object pointed to, not on the kind alone: a script
    // reference is a method and a plain object a struct.
    CScriptRef method;
    KKObjectBase plain;
    v.kind = RVK_OBJECT;
    v.obj = &method;
    EXPECT_STREQ(RValue_KindName(&v), "method");
    v.obj = &plain;
    EXPECT_STREQ(RValue_KindName(&v), "struct");
}

} // namespace
