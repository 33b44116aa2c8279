// Binary form of values: round trips, and reading streams that are truncated, forged or hostile.
#include "tests/Files/Code/ValueTestKit.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueBinary.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Buffer/IBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Little-endian stream builder for forged input.
struct Bytes {
    std::vector<uint8_t> b;
    // Returns the builder itself so that calls chain in stream order. The bytes are copied as they
    // lie in memory, with no padding or alignment between fields.
    Bytes& Raw(const void* p, size_t n) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); return *this; }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& S32(int32_t v) { return Raw(&v, 4); }
    Bytes& F64(double v) { return Raw(&v, 8); }
    Bytes& U64(uint64_t v) { return Raw(&v, 8); }
    // Strings carry no length in the stream. The extra byte is the terminating zero, so "hi" takes
    // 3 bytes, and the reader finds the end of the text by that zero.
    Bytes& Text(const char* t) { return Raw(t, std::strlen(t) + 1); }
};

std::vector<uint8_t> Serialised(const RValue* v)
{
    IBuffer out;
    RValue_Serialise(v, &out);
    // Copies just the m_position bytes written so far, and does so while the buffer still exists.
    return std::vector<uint8_t>(out.m_data, out.m_data + out.m_position);
}

// Reads one value from the bytes; the value is always released afterwards by the caller.
bool Read(const std::vector<uint8_t>& bytes, RValue* v, int32_t* position = nullptr)
{
    // The constructor takes a mutable pointer, hence the cast.
    IBuffer in(const_cast<uint8_t*>(bytes.data()), int(bytes.size()), eBuffer_Fixed, 1, false);
    bool ok = RValue_DeSerialise(v, &in);
    // Set on failure as well as success, so a caller can see how far the reader got.
    if (position) *position = in.m_position;
    return ok;
}

TEST(ValueBinary, LayoutOfEachKind)
{
    Held n(Num(2.5)), s(Str("hi")), i(I32(-7)), l(I64(0x0102030405060708LL)), u(Undef());
    EXPECT_EQ(Serialised(n.p()), Bytes().U32(RVK_NUMBER).F64(2.5).b);
    EXPECT_EQ(Serialised(s.p()), Bytes().U32(RVK_STRING).Text("hi").b);
    EXPECT_EQ(Serialised(i.p()), Bytes().U32(RVK_INT32).S32(-7).b);
    EXPECT_EQ(Serialised(l.p()), Bytes().U32(RVK_INT64).U64(0x0102030405060708ULL).b);
    EXPECT_EQ(Serialised(u.p()), Bytes().U32(RVK_UNDEFINED).b);
    Held a;
    // The array is its kind word, a signed 32-bit count, then each element as a complete value of
    // its own. Here that is 8 header bytes, 12 for the number and 8 for the int32, 28 in all.
    MakeArray(a.p(), {Num(1), I32(2)});
    EXPECT_EQ(Serialised(a.p()), Bytes().U32(RVK_ARRAY).S32(2).U32(RVK_NUMBER).F64(1).U32(RVK_INT32).S32(2).b);
    Held nullArr, nullStr(NullStr());
    // An array kind with no array attached must be written as an empty one, with a count of 0.
    nullArr.v.kind = RVK_ARRAY;
    EXPECT_EQ(Serialised(nullArr.p()), Bytes().U32(RVK_ARRAY).S32(0).b);
    EXPECT_EQ(Serialised(nullStr.p()), Bytes().U32(RVK_STRING).Text("").b);   // reads back as ""
}

TEST(ValueBinary, ScalarsRoundTripWithKindAndPayload)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const V cases[] = {
        Num(2.5), Num(-0.0), Num(nan), Num(1e300), Bool(1), Bool(2.0), Str("hello"), Str(""),
        I32(-7), I32(INT32_MIN), I64(INT64_MIN), Ref(int64_t(0x7FF8000000000003ULL)), Undef(),
        Kind(RVK_NULL), Unset(), Kind(RVK_VEC3),
    };
    for (const V& c : cases) {
        Held in(c), out;
        auto bytes = Serialised(in.p());
        int32_t end = 0;
        ASSERT_TRUE(Read(bytes, out.p(), &end)) << c.kind;
        // The reader must stop exactly where the writer did. Inside an array, one byte too few or
        // too many would make the next element's kind word garbage.
        EXPECT_EQ(end, int32_t(bytes.size()));
        EXPECT_EQ(out.v.kind, in.v.kind);
        if (c.kind == RVK_STRING) {
            EXPECT_STREQ(out.v.AsString(), c.text);
        } else {
            // Comparing the doubles would not do: NaN is unequal even to itself, and 0.0 would
            // pass for -0.0.
            EXPECT_EQ(out.v.i64, in.v.i64) << c.kind;   // bit-exact, -0.0 and NaN included
        }
    }
}

// Builds depth + 1 arrays, one inside the other. Element 0 holds the remaining depth, element 1 a
// string and element 2 the next array. Depth 1 gives [1, "level", [0, "level"]], so the innermost
// array has no element 2.
void BuildDeep(RValue* out, int depth)
{
    MakeArray(out, {Num(depth), Str("level")});
    if (depth == 0) return;
    RValue inner;
    BuildDeep(&inner, depth - 1);
    out->arr->Append(inner);
    // Drops the local reference once the outer array holds the inner one.
    RValue_Free(&inner);
}

TEST(ValueBinary, DeepArraysRoundTrip)
{
    Held deep;
    // Makes 201 nested arrays, which has to stay within kValueMaxNesting. Past the limit the
    // writer puts undefined in place of an array, and the text comparison below would fail.
    BuildDeep(deep.p(), 200);
    Held back;
    auto bytes = Serialised(deep.p());
    ASSERT_TRUE(Read(bytes, back.p()));
    EXPECT_EQ(back.v.kind, RVK_ARRAY);
    // The value just read must be the sole holder of its array, or releasing it would not free the
    // storage.
    EXPECT_EQ(back.v.arr->m_refCount, 1);
    EXPECT_EQ(back.v.arr->m_owner, nullptr);
    EXPECT_EQ(TextOf(back.p()), TextOf(deep.p()));
    EXPECT_EQ(Serialised(back.p()), bytes);
    RValue* walk = back.p();
    // Follows element 2 down 200 times, from the array marked 200 to the one marked 0.
    for (int d = 200; d > 0; --d) walk = walk->arr->ElementAt(2);
    EXPECT_EQ(walk->arr->ElementAt(0)->real, 0.0);
}

TEST(ValueBinary, PointersObjectsAndAccessorsComeBackUndefined)
{
    // Declared before the arrays, so it is destroyed after them and the object pointers they hold
    // stay valid throughout.
    KKObjectBase o;
    Held a;
    MakeArray(a.p(), {Ptr(0xDEADBEEF), Num(5)});
    RValue ov;
    ov.kind = RVK_OBJECT;
    ov.obj = &o;
    a.v.arr->Append(ov);
    ov.kind = RVK_ACCESSOR;
    a.v.arr->Append(ov);
    a.v.arr->Append(RValue(true));
    Held back;
    ASSERT_TRUE(Read(Serialised(a.p()), back.p()));
    ASSERT_EQ(back.v.arr->Length(), 5);
    EXPECT_EQ(back.v.arr->ElementAt(0)->kind, RVK_UNDEFINED);   // the address was consumed, not kept
    // Comes out as 5.0 only if the pointer before it was skipped at full length. Stopping short
    // would take address bytes for this element's kind word.
    EXPECT_EQ(back.v.arr->ElementAt(1)->real, 5.0);
    EXPECT_EQ(back.v.arr->ElementAt(2)->kind, RVK_UNDEFINED);
    EXPECT_EQ(back.v.arr->ElementAt(3)->kind, RVK_UNDEFINED);
    EXPECT_EQ(back.v.arr->ElementAt(4)->kind, RVK_BOOL);

    // A forged stream naming an address is not trusted either.
    Held forged;
    ASSERT_TRUE(Read(Bytes().U32(RVK_PTR).U64(0x41414141).b, forged.p()));
    EXPECT_EQ(forged.v.kind, RVK_UNDEFINED);
    EXPECT_EQ(forged.v.i64, 0);
    // An object is a kind word without payload, so four bytes make a complete stream. Reusing
    // forged is fine here because the previous read left it undefined, with nothing to release.
    ASSERT_TRUE(Read(Bytes().U32(RVK_OBJECT).b, forged.p()));
    EXPECT_EQ(forged.v.kind, RVK_UNDEFINED);
}

TEST(ValueBinary, RecursiveAndOverDeepArraysAreWrittenAsUndefined)
{
    Held a;
    MakeArray(a.p(), {Num(1)});
    // The array becomes its own second element. The writer has to notice that it is already inside
    // this array, or it would recurse without end.
    a.v.arr->Append(a.v);
    testing::internal::CaptureStdout();
    auto bytes = Serialised(a.p());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("recursive array"), std::string::npos);
    Held back;
    ASSERT_TRUE(Read(bytes, back.p()));
    EXPECT_EQ(TextOf(back.p()), "[ 1,undefined ]");

    Held deep;
    // Goes beyond the limit, so the writer must cut the innermost arrays off. The reader applies
    // the same limit, and a stream that went deeper would be refused.
    BuildDeep(deep.p(), kValueMaxNesting + 5);
    testing::internal::CaptureStdout();
    bytes = Serialised(deep.p());
    testing::internal::GetCapturedStdout();
    Held deepBack;
    EXPECT_TRUE(Read(bytes, deepBack.p()));   // what was written can always be read
}

// ---- Hostile streams -------------------------------------------------------------------------------------

void ExpectRejected(const std::vector<uint8_t>& bytes, const std::string& error)
{
    Held v;
    // Clears any message from an earlier read, which could otherwise satisfy the comparison below.
    Error_ClearLast();
    EXPECT_FALSE(Read(bytes, v.p()));
    // A failed read must leave no half-built value behind, since Held still releases v afterwards.
    EXPECT_EQ(v.v.kind, RVK_UNDEFINED);
    EXPECT_EQ(v.v.i64, 0);
    EXPECT_EQ(LastError(), error);
}

TEST(ValueBinaryHostile, EveryTruncationFailsCleanly)
{
    Held a;
    MakeArray(a.p(), {Num(1), Str("text"), I32(3), I64(4), Ref(5), Ptr(6)});
    Held inner;
    MakeArray(inner.p(), {Bool(1), Str("x")});
    a.v.arr->Append(inner.v);
    auto full = Serialised(a.p());
    // Tries each proper prefix, from no bytes up to all but one. Even the longest must fail, as it
    // lacks the zero that ends the inner "x".
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        Held v;
        Error_ClearLast();
        EXPECT_FALSE(Read(cut, v.p())) << n;
        EXPECT_EQ(v.v.kind, RVK_UNDEFINED) << n;
        EXPECT_NE(LastError(), "") << n;
    }
}

TEST(ValueBinaryHostile, Messages)
{
    ExpectRejected({}, "RValue_DeSerialise :: unexpected end of data");
    // The number has only 4 of its 8 payload bytes.
    ExpectRejected(Bytes().U32(RVK_NUMBER).U32(0).b, "RValue_DeSerialise :: unexpected end of data");
    // Three letters and no terminating zero: the search for the end must stop at the edge of the
    // data.
    ExpectRejected(Bytes().U32(RVK_STRING).Raw("abc", 3).b, "RValue_DeSerialise :: unexpected end of data");
    ExpectRejected(Bytes().U32(16).b, "RValue_DeSerialise :: unknown value kind 16");
    ExpectRejected(Bytes().U32(0xFFFFFE).b, "RValue_DeSerialise :: unknown value kind 16777214");
    // The count has to be checked against the remaining bytes before storage is reserved for it.
    // Four bytes remain here, enough for one element at most.
    ExpectRejected(Bytes().U32(RVK_ARRAY).S32(0x7FFFFFFF).U32(RVK_UNDEFINED).b,
                   "RValue_DeSerialise :: array count 2147483647 exceeds the data");
    ExpectRejected(Bytes().U32(RVK_ARRAY).S32(-1).b, "RValue_DeSerialise :: array count -1 exceeds the data");
    // Two elements claimed, room for one kind word.
    ExpectRejected(Bytes().U32(RVK_ARRAY).S32(2).U32(RVK_UNDEFINED).b,
                   "RValue_DeSerialise :: array count 2 exceeds the data");
}

TEST(ValueBinaryHostile, NestedCountsCannotTogetherClaimMoreThanTheStream)
{
    // The outer count uses up every remaining byte; the inner array's claim then finds nothing
    // left, so no element storage beyond the stream's size is ever allocated.
    const int total = 4096;
    Bytes s;
    // An element needs at least 4 bytes. The outer array claims (4096 - 8) / 4 = 1022 elements and
    // the inner one (4096 - 16) / 4 = 1020, so each count would fit if checked alone against the
    // bytes after it. Only a budget shared by both arrays refuses the second.
    s.U32(RVK_ARRAY).S32((total - 8) / 4).U32(RVK_ARRAY).S32((total - 16) / 4);
    s.b.resize(total, 0);
    ExpectRejected(s.b, "RValue_DeSerialise :: array count 1020 exceeds the data");
}

TEST(ValueBinaryHostile, NestingIsBounded)
{
    Bytes ok, tooDeep;
    // Exactly kValueMaxNesting arrays of one element each must still be accepted, which pins the
    // limit from below.
    for (int i = 0; i < kValueMaxNesting; ++i) ok.U32(RVK_ARRAY).S32(1);
    ok.U32(RVK_UNDEFINED);
    Held v;
    EXPECT_TRUE(Read(ok.b, v.p()));
    // Each level costs only 8 bytes, so a small stream can ask for very deep recursion. The limit
    // has to stop it before the stack runs out.
    for (int i = 0; i < 100000; ++i) tooDeep.U32(RVK_ARRAY).S32(1);
    tooDeep.U32(RVK_UNDEFINED);
    char expected[96];
    std::snprintf(expected, sizeof expected, "RValue_DeSerialise :: arrays nested deeper than %d", kValueMaxNesting);
    ExpectRejected(tooDeep.b, expected);
}

TEST(ValueBinaryHostile, RandomStreamsNeverCrash)
{
    // A fixed start value makes each run produce the same streams, so a failure can be repeated.
    // It must not be zero, because the shifts and xors below would then yield zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(size_t(next() % 64));
        for (auto& b : bytes) {
            uint64_t r = next();
            // About one byte in four is reduced to 0..15. With r = 0x2F04 the low two bits are 0,
            // the next byte is 47, and 47 % 16 gives 15.
            b = (r & 3) == 0 ? uint8_t(r >> 8) % 16 : uint8_t(r >> 8);   // favour small kind words
        }
        Held v;
        bool ok = Read(bytes, v.p());
        if (!ok) {
            EXPECT_EQ(v.v.kind, RVK_UNDEFINED);
        }
        // Walks the whole result, accepted or not, so that a bad pointer or count inside it shows
        // up here.
        TextOf(v.p());
    }
}

} // namespace
