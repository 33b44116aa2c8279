#include "Files/Code/Code_Limits.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct Limits : ::testing::Test {
    char name[16] = "test_fn";
    BuiltinFunction record{name, nullptr, -1, -1};
    void SetUp() override
    {
        CurrentBuiltin = &record;
        Error_ClearLast();
    }
    void TearDown() override { CurrentBuiltin = nullptr; }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts of elements against the largest request: what fits passes without a word, the rest is
// refused with the count as given, never wrapped.
TEST_F(Limits, SizesAreCheckedAsGiven)
{
    struct Row {
        double count;
        uint64_t unit;
        const char* message;   // null: it fits
    } rows[] = {
        {0, 16, nullptr},
        {-5e9, 16, nullptr},                         // the caller's to clamp
        {double(kLargestRequest / 16), 16, nullptr},   // exactly the largest request
        {double(kLargestRequest / 16) + 1, 16, "test_fn :: size 67108865 is more than one call may allocate (1073741824 bytes)"},
        {1e10, 16, "test_fn :: size 10000000000 is more than one call may allocate (1073741824 bytes)"},
        {3e9, 1, "test_fn :: size 3000000000 is more than one call may allocate (1073741824 bytes)"},
        {kInf, 1, "test_fn :: size inf is more than one call may allocate (1073741824 bytes)"},
        {std::nan(""), 1, nullptr},                    // reads as the count 0
        {-kInf, 1, nullptr},
    };
    for (const Row& row : rows) {
        Error_ClearLast();
        EXPECT_EQ(Limits_CheckSize(row.count, row.unit), row.message == nullptr) << row.count;
        EXPECT_STREQ(Error_LastMessage(), row.message ? row.message : "") << row.count;
    }
}

// An index is an int32 only when the number is one: NaN, infinities and numbers beyond 32 bits
// give -1, which every access refuses; other numbers truncate as the int32 reader does.
TEST_F(Limits, IndicesThatAreNoIntegerAreRefused)
{
    struct Row {
        RValue arg;
        bool valid;
        int32_t value;
    } rows[] = {
        {RValue(5.7), true, 5},
        {RValue(-3.0), true, -3},
        {RValue(2147483647.0), true, 2147483647},
        {RValue(2147483648.0), false, -1},
        {RValue(-2147483649.0), false, -1},
        {RValue(1e10), false, -1},
        {RValue(std::nan("")), false, -1},
        {RValue(kInf), false, -1},
        {RValue(-kInf), false, -1},
    };
    for (Row& row : rows) {
        int32_t out = 99;
        EXPECT_EQ(Limits_ReadIndex(&row.arg, 0, &out), row.valid) << row.arg.real;
        EXPECT_EQ(out, row.value) << row.arg.real;
    }
    RValue big;
    big.kind = RVK_INT64;
    big.flags = 0;
    big.i64 = int64_t(1) << 40;
    int32_t out = 0;
    EXPECT_FALSE(Limits_ReadIndex(&big, 0, &out));
    big.i64 = -7;
    EXPECT_TRUE(Limits_ReadIndex(&big, 0, &out));
    EXPECT_EQ(out, -7);
}

TEST_F(Limits, NumbersAreQuotedAsGiven)
{
    EXPECT_STREQ(Limits_NumberText(1e10), "10000000000");
    EXPECT_STREQ(Limits_NumberText(-2.5), "-2.50");
    EXPECT_STREQ(Limits_NumberText(std::nan("")), "NaN");
    EXPECT_STREQ(Limits_NumberText(-kInf), "-inf");
}

// A function id that is no integer names no function.
TEST_F(Limits, NoFunctionIdBeyondThirtyTwoBits)
{
    for (double d : {std::nan(""), kInf, 1e10}) {
        RValue v(d);
        Error_ClearLast();
        EXPECT_EQ(KKGMethod(&v, 0, true), nullptr) << d;
        EXPECT_STREQ(Error_LastMessage(), "test_fn :: argument 0 is neither a method or a function") << d;
    }
    RValue zero(0.0);
    EXPECT_EQ(KKGMethod(&zero, 0, false), &zero);
}

} // namespace
