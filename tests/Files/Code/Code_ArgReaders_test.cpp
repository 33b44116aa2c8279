/*
 * Checks how the KKG readers turn an argument of a given kind into a number, boolean, string,
 * pointer, array, method or struct, and which error text and fallback result a wrong kind gives.
 * The fixture points CurrentBuiltin at a record whose name begins the messages, so it has to be
 * set before a reader runs. One table covers the scalar readers, with results printed as text so
 * that different return types share a loop. The last error persists between calls, so it is
 * cleared wherever a leftover message could mislead a check.
 */
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct Readers : ::testing::Test {
    char name[16] = "test_fn";
    // Uses the address of name, which therefore has to be declared first.
    BuiltinFunction record{name, nullptr, -1, -1};
    void SetUp() override { CurrentBuiltin = &record; }
    // The record belongs to the fixture and dies with it, so the global pointer must not outlive
    // the test.
    void TearDown() override { CurrentBuiltin = nullptr; }
};

// The caller owns the string and must release it with RValue_FreeIfRef.
RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// Stores the payload as raw bits, whatever the kind. This allows values no ordinary constructor
// would give, such as a bool whose bits are a NaN.
RValue Kind(uint32_t kind, int64_t payload)
{
    RValue v;
    v.kind = kind;
    v.i64 = payload;
    return v;
}

// One row: a reader applied to one argument, and either its result (printed) or its message.
struct Row {
    const char* what;
    std::function<std::string(RValue*)> read;
    RValue arg;
    const char* result;     // null when the reader must raise
    const char* message;    // null when the reader must not raise
};

// std::to_string prints six decimals, so 2.5 is expected as "2.500000".
std::string Num(double d) { return std::to_string(d); }

TEST_F(Readers, TableOfKindsResultsAndMessages)
{
    // The readers all look at index 0, which their messages call argument 1.
    auto R = [](RValue* a) { return Num(KKGR(a, 0)); };
    auto F = [](RValue* a) { return Num(KKGF(a, 0)); };
    auto I32 = [](RValue* a) { return std::to_string(KKGI32(a, 0)); };
    auto U32 = [](RValue* a) { return std::to_string(KKGU32(a, 0)); };
    auto I64 = [](RValue* a) { return std::to_string(KKGI64(a, 0)); };
    auto B = [](RValue* a) { return std::string(KKGB(a, 0) ? "true" : "false"); };
    auto S = [](RValue* a) { return std::string(KKGS(a, 0)); };
    auto P = [](RValue* a) { return std::to_string(reinterpret_cast<intptr_t>(KKGPtr(a, 0))); };
    auto PR = [](RValue* a) { return std::to_string(KKGPtrOrReal(a, 0)); };

    // The 32-bit readers keep the low 32 bits: 3000000000 - 4294967296 = -1294967296, and
    // 0x100000005 gives 5. KKGR takes a string of digits but refuses "-4", whereas KKGF accepts
    // "-42". A refused argument still yields a result: 0 for numbers, false for booleans, an empty
    // string for KKGS and -1 for KKGPtrOrReal.
    Row rows[] = {
        {"R number", R, RValue(2.5), "2.500000", nullptr},
        {"R int32", R, Kind(RVK_INT32, 7), "7.000000", nullptr},
        {"R undefined", R, Kind(RVK_UNDEFINED, 0), "0.000000",
         "test_fn argument 1 incorrect type (undefined) expecting a Number (KKGR)"},
        {"R digit string", R, Str("42"), "42.000000", nullptr},
        {"R signed string", R, Str("-4"), "0.000000",
         "test_fn argument 1 incorrect type (string) expecting a Number (KKGR)"},
        {"F negative string", F, Str("-42"), "-42.000000", nullptr},
        {"I32 digit string", I32, Str("42"), "42", nullptr},
        {"I32 negative string", I32, Str("-42"), "0",
         "test_fn argument 1 incorrect type (string) expecting a Number (KKGI32)"},
        {"I32 3e9", I32, RValue(3000000000.0), "-1294967296", nullptr},
        {"I32 4294967295", I32, RValue(4294967295.0), "-1", nullptr},
        {"I32 NaN is defined", I32, RValue(std::nan("")), "0", nullptr},
        {"I32 int64 low half", I32, Kind(RVK_INT64, 0x100000005LL), "5", nullptr},
        {"U32 -1", U32, RValue(-1.0), "4294967295", nullptr},
        {"U32 array", U32, Kind(RVK_ARRAY, 0), "0",
         "test_fn argument 1 incorrect type (array) expecting a Number (KKGU32)"},
        {"I64 ref sign-extends", I64, Kind(RVK_REF, 0xFFFFFFFF), "-1", nullptr},
        {"I64 pointer", I64, Kind(RVK_PTR, 1), "0", "test_fn argument 1 incorrect type (ptr) expecting a Number"},
        {"B string is wrong", B, Str("true"), "false",
         "test_fn argument 1 incorrect type (string) expecting a Boolean (KKGB)"},
        {"B bool NaN", B, Kind(RVK_BOOL, 0x7FF8000000000000LL), "true", nullptr},
        {"B number 0.5", B, RValue(0.5), "false", nullptr},
        {"B int64", B, Kind(RVK_INT64, 2), "true", nullptr},
        {"S number", S, RValue(5.0), "5", nullptr},
        {"S real", S, RValue(2.5), "2.50", nullptr},
        {"S string", S, Str("abc"), "abc", nullptr},
        {"S undefined", S, Kind(RVK_UNDEFINED, 0), "undefined", nullptr},
        {"S pointer", S, Kind(RVK_PTR, 16), "",
         "test_fn argument 1 incorrect type (ptr) expecting a String (KKGS)"},
        {"Ptr pointer", P, Kind(RVK_PTR, 16), "16", nullptr},
        {"Ptr number", P, RValue(1.0), "0", "test_fn argument 1 incorrect type (number) expecting a Pointer"},
        {"PtrOrReal number", PR, RValue(9.7), "9", nullptr},
        {"PtrOrReal bool", PR, RValue(true), "-1",
         "test_fn argument 1 incorrect type (bool) expecting a Number or Pointer"},
    };
    for (Row& row : rows) {
        Error_ClearLast();
        // Result and message are both checked, because a fallback of 0 or false looks just like a
        // valid answer.
        EXPECT_EQ(row.read(&row.arg), row.result) << row.what;
        EXPECT_STREQ(Error_LastMessage(), row.message ? row.message : "") << row.what;
        // Releases the strings built by Str; rows holding plain numbers need nothing freed.
        RValue_FreeIfRef(&row.arg);
    }
}

TEST_F(Readers, ArgumentNumbersCountFromOneOrZeroByWording)
{
    RValue args[3] = {RValue(1.0), RValue(2.0), Kind(RVK_UNDEFINED, 0)};
    // The same index 2 is reported as argument 3 here but as argument 2 by KKGArray and KKGMethod.
    // Their wordings differ too, with "::" after the function name.
    KKGR(args, 2);
    EXPECT_STREQ(Error_LastMessage(), "test_fn argument 3 incorrect type (undefined) expecting a Number (KKGR)");
    KKGArray(args, 2, false);
    EXPECT_STREQ(Error_LastMessage(), "test_fn :: argument 2 is not an array");
    Error_ClearLast();
    // With false as the last parameter a missing method is allowed, so null comes back without an
    // error. With true the same argument raises one.
    EXPECT_EQ(KKGMethod(args, 2, false), nullptr);
    EXPECT_STREQ(Error_LastMessage(), "");
    KKGMethod(args, 2, true);
    EXPECT_STREQ(Error_LastMessage(), "test_fn :: argument 2 is neither a method or a function");
    // Returns the address of the argument slot itself, not a copy, so the result is valid only as
    // long as args is.
    EXPECT_EQ(KKGMethod(args, 1, true), &args[1]);   // a number names a function index
}

TEST_F(Readers, ArraysAndStructs)
{
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    RValue args[3];
    args[0].kind = RVK_ARRAY;
    args[0].arr = array;
    Error_ClearLast();
    EXPECT_EQ(KKGArray(args, 0, true), array);
    // Marks the same array immutable. The last parameter of KKGArray tells whether the caller
    // means to modify it: false still returns the array, true refuses it with null.
    array->m_flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(KKGArray(args, 0, false), array);
    EXPECT_EQ(KKGArray(args, 0, true), nullptr);
    EXPECT_STREQ(Error_LastMessage(), "test_fn :: argument 0 cannot be an immutable array");

    // The two objects differ only in their object kind, so that alone decides what KKGStruct
    // accepts.
    KKObjectBase* plain = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    KKObjectBase* instance = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_INSTANCE, false);
    args[1].kind = RVK_OBJECT;
    args[1].obj = plain;
    args[2].kind = RVK_OBJECT;
    args[2].obj = instance;
    Error_ClearLast();
    EXPECT_EQ(KKGStruct(args, 1), plain);
    EXPECT_EQ(KKGStruct(args, 2), nullptr);
    // The type in brackets comes from the value kind, RVK_OBJECT, which prints as "struct" even
    // though the object is an instance.
    EXPECT_STREQ(Error_LastMessage(), "test_fn argument 3 incorrect type (struct) needs to be a struct");
}

} // namespace
