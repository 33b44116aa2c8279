/*
 * Exercises the buffer classes directly, without the index table: typed values at a moving cursor,
 * access by position, raw streams, and work on ranges such as fill, copy, digest, Base64 and zlib.
 * A typed write aligns the cursor, stores the bytes, moves on and raises the used size; a read
 * after Seek retraces the same steps. Typed calls return 0 on success, -1 for a read past the end,
 * -2 for a write that does not fit and -4 for a type a fast buffer cannot handle. What happens at
 * the end of the block depends on the kind: fixed refuses, grow enlarges, wrap goes on at 0. Text
 * values and returned memory must be freed by the test.
 */
#include "Files/Buffer/IBuffer.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_String.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The caller has to free the returned text with RValue_Free.
RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// Reads the block directly and checks no bounds, so from + count must not go past the size of the
// buffer.
std::vector<uint8_t> Bytes(const IBuffer& b, int from, int count)
{
    return std::vector<uint8_t>(b.m_data + from, b.m_data + from + count);
}

double Num(const RValue& v) { return RValue_ToReal(&v); }

} // namespace

// ---- Typed access over every buffer kind ---------------------------------------------------

// Writes one value of each fixed-width type and reads it back, for every kind of standard buffer
// and several alignments: the values, the kinds of the results and the aligned offsets.
TEST(BufferTyped, RoundTripOfEveryTypeKindAndAlignment)
{
    // value is what is written, kind the kind a read must give back, and readBack the number after
    // it has been fitted to the type.
    struct Case {
        int type;
        double value;
        uint32_t kind;
        double readBack;
    };
    // An unsigned byte keeps 300 - 256 = 44, and a bool turns 7 into 1. The unsigned 32-bit value
    // comes back as a 64-bit integer, since 4294967295 does not fit into a signed 32-bit one.
    const Case cases[] = {
        {eBuffer_U8, 300, RVK_INT32, 44},          {eBuffer_S8, -3, RVK_INT32, -3},
        {eBuffer_U16, 65535, RVK_INT32, 65535},    {eBuffer_S16, -2, RVK_INT32, -2},
        {eBuffer_U32, 4294967295.0, RVK_INT64, 4294967295.0}, {eBuffer_S32, -70000, RVK_INT32, -70000},
        {eBuffer_F16, 1.5, RVK_NUMBER, 1.5},       {eBuffer_F32, 0.25, RVK_NUMBER, 0.25},
        {eBuffer_F64, 1e300, RVK_NUMBER, 1e300},   {eBuffer_Bool, 7, RVK_INT32, 1},
        {eBuffer_U64, 1099511627776.0, RVK_INT64, 1099511627776.0},
    };
    for (int kind : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_VBuffer})
        for (int alignment : {1, 2, 4, 8}) {
            // The grow buffer starts empty so that it has to enlarge itself. For the others 256
            // bytes are enough: at alignment 8 each of the 11 cases takes at most 16 bytes, 176 in
            // all, so the wrap buffer does not come round.
            Buffer_Standard b(kind == eBuffer_Grow ? 0 : 256, kind, alignment);
            std::vector<int> offsets;
            for (const Case& c : cases) {
                b.WriteTyped(eBuffer_U8, RValue(9));   // misalign the cursor before every value
                const int width = Buffer_SizeOfType(c.type);
                ASSERT_EQ(b.WriteTyped(c.type, RValue(c.value)), 0) << kind << " " << alignment << " " << c.type;
                // The cursor stands just behind the value, so subtracting the width gives the
                // aligned offset where it started.
                offsets.push_back(b.m_position - width);
                EXPECT_EQ(offsets.back() % alignment, 0);
            }
            b.Seek(0, 0);
            size_t i = 0;
            for (const Case& c : cases) {
                RValue v;
                // Reads the extra byte as well, so that the cursor goes through the same
                // misaligned positions as during writing.
                ASSERT_EQ(b.ReadTyped(eBuffer_U8, &v), 0);
                ASSERT_EQ(b.ReadTyped(c.type, &v), 0);
                EXPECT_EQ(b.m_position - Buffer_SizeOfType(c.type), offsets[i++]);
                EXPECT_EQ(RValue_GetKind(&v), c.kind) << c.type;
                EXPECT_EQ(Num(v), c.readBack) << kind << " " << alignment << " " << c.type;
            }
        }
}

// From 0 the block grows to 4 and then 8 bytes. The string needs 2 characters and a zero, 8 + 3 =
// 11 bytes, so the block doubles to 16 while the used size is 11.
TEST(BufferTyped, GrowBufferSizesFollowTheDoublingRule)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    b.WriteTyped(eBuffer_S32, RValue(1));
    EXPECT_EQ(b.m_size, 4);
    b.WriteTyped(eBuffer_S32, RValue(2));
    EXPECT_EQ(b.m_size, 8);
    RValue s = Str("hi");
    b.WriteTyped(eBuffer_String, s);
    RValue_Free(&s);
    EXPECT_EQ(b.m_size, 16);
    EXPECT_EQ(b.m_usedSize, 11);
    EXPECT_EQ(Bytes(b, 8, 3), (std::vector<uint8_t>{'h', 'i', 0}));
}

// The second value moves from offset 1 to 4. The three bytes skipped keep their 0xAA, and the
// integer is stored with its low byte first.
TEST(BufferTyped, AlignmentSkipsBytesWithoutTouchingThem)
{
    Buffer_Standard b(16, eBuffer_Fixed, 4);
    std::memset(b.m_data, 0xAA, 16);
    b.WriteTyped(eBuffer_U8, RValue(1));
    b.WriteTyped(eBuffer_S32, RValue(0x01020304));
    EXPECT_EQ(Bytes(b, 0, 8), (std::vector<uint8_t>{1, 0xAA, 0xAA, 0xAA, 4, 3, 2, 1}));
}

TEST(BufferTyped, WrapKeepsAlignmentPhaseAcrossTheEnd)
{
    Buffer_Standard b(6, eBuffer_Wrap, 4);
    b.WriteTyped(eBuffer_S16, RValue(0x1111));
    b.WriteTyped(eBuffer_S16, RValue(0x2222));
    EXPECT_EQ(b.m_position, 0);
    // The phase remembers how far the wrapped cursor is from a multiple of the alignment: 6 bytes
    // have gone by and 6 mod 4 = 2.
    EXPECT_EQ(b.m_phase, 2);
    b.WriteTyped(eBuffer_S16, RValue(0x3333));
    // Counted without wrapping, the third value is due at 6 and aligned up to 8, and 8 - 6 = 2 is
    // its place in the block. Aligning the bare cursor of 0 would have put it at 0, over the first
    // value.
    EXPECT_EQ(Bytes(b, 0, 6), (std::vector<uint8_t>{0x11, 0x11, 0x33, 0x33, 0x22, 0x22}));
    EXPECT_EQ(b.m_usedSize, 6);
}

TEST(BufferTyped, EndOfBlockPerKind)
{
    // Fixed: a read past the end gives -3 and -1; a write past the end is refused.
    Buffer_Standard fixed(6, eBuffer_Fixed, 1);
    // Two bytes are left, too few for the four that are asked for.
    fixed.Seek(0, 4);
    RValue v;
    EXPECT_EQ(fixed.ReadTyped(eBuffer_S32, &v), -1);
    EXPECT_EQ(Num(v), -3.0);
    EXPECT_EQ(fixed.WriteTyped(eBuffer_S32, RValue(1)), -2);
    fixed.Seek(0, 1000000);   // a cursor beyond the block
    EXPECT_EQ(fixed.WriteTyped(eBuffer_U8, RValue(1)), -2);
    EXPECT_EQ(fixed.ReadTyped(eBuffer_U8, &v), -1);

    // Wrap: the read continues at 0.
    Buffer_Standard wrap(6, eBuffer_Wrap, 1);
    const uint8_t init[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(wrap.m_data, init, 6);
    wrap.Seek(0, 4);
    EXPECT_EQ(wrap.ReadTyped(eBuffer_S32, &v), 0);
    // The bytes at 4, 5, 0 and 1 are 5, 6, 1 and 2, low byte first. The cursor ends at 4 + 4 - 6 =
    // 2.
    EXPECT_EQ(Num(v), double(0x02010605));
    EXPECT_EQ(wrap.m_position, 2);

    // A string longer than a wrap buffer laps it; a wrap buffer of size 0 refuses everything.
    Buffer_Standard tiny(3, eBuffer_Wrap, 1);
    RValue s = Str("abcde");
    EXPECT_EQ(tiny.WriteTyped(eBuffer_Text, s), 0);
    // a, b and c fill the block, then d and e overwrite the first two bytes. A text write adds no
    // zero.
    EXPECT_EQ(Bytes(tiny, 0, 3), (std::vector<uint8_t>{'d', 'e', 'c'}));
    Buffer_Standard empty(0, eBuffer_Wrap, 4);
    EXPECT_EQ(empty.WriteTyped(eBuffer_U8, RValue(1)), -2);
    EXPECT_EQ(empty.ReadTyped(eBuffer_U8, &v), -1);
    RValue_Free(&s);
    RValue_FreeIfRef(&v);
}

TEST(BufferTyped, StringsAndTexts)
{
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    RValue t = Str("abc"), s = Str("de"), v;
    b.WriteTyped(eBuffer_Text, t);
    b.WriteTyped(eBuffer_String, s);
    // Three bytes of text without a zero, then two characters with one: 3 + 3 = 6.
    EXPECT_EQ(b.m_position, 6);
    b.Seek(0, 0);
    ASSERT_EQ(b.ReadTyped(eBuffer_String, &v), 0);   // text has no zero: runs into the next one
    EXPECT_STREQ(v.AsString(), "abcde");
    EXPECT_EQ(b.WriteTyped(eBuffer_String, RValue(5.0)), 0);   // numbers are written as their text
    b.Seek(0, 6);
    ASSERT_EQ(b.ReadTyped(eBuffer_String, &v), 0);
    EXPECT_STREQ(v.AsString(), "5");
    // A string with no zero before the end of the block stops at the end.
    Buffer_Standard full(3, eBuffer_Fixed, 1);
    std::memcpy(full.m_data, "xyz", 3);
    ASSERT_EQ(full.ReadTyped(eBuffer_String, &v), 0);
    EXPECT_STREQ(v.AsString(), "xyz");
    // WriteString of no text writes 0x04 and a zero.
    Buffer_Standard n(0, eBuffer_Grow, 1);
    n.WriteString(nullptr);
    EXPECT_EQ(Bytes(n, 0, 2), (std::vector<uint8_t>{4, 0}));
    n.Seek(0, 0);
    char* copy = n.ReadString();
    EXPECT_STREQ(copy, "\x04");
    // ReadString returns a copy that belongs to the caller, who frees it with MemoryManager::Free.
    MemoryManager::Free(copy);
    RValue_Free(&t);
    RValue_Free(&s);
    RValue_FreeIfRef(&v);
}

TEST(BufferTyped, HalfFloats)
{
    // 65504 is the largest finite half. 65520 lies midway between it and 65536, and the tie goes
    // up to infinity. 2^-24 is the smallest half above zero, 2^-14 the smallest normal one, and
    // 2^-26 rounds to zero.
    struct {
        double in;
        uint16_t bits;
    } const rows[] = {
        {1.0, 0x3C00},   {-2.0, 0xC000},   {70000, 0x7C00},   {65504, 0x7BFF}, {65520, 0x7C00},
        {0.0, 0x0000},   {-0.0, 0x8000},   {std::ldexp(1.0, -24), 0x0001}, {std::ldexp(1.0, -14), 0x0400},
        {std::ldexp(1.0, -26), 0x0000},   {NAN, 0x7E00},      {-INFINITY, 0xFC00},
        {1.0 + std::ldexp(1.0, -11), 0x3C01},   // a tie rounds away from zero
    };
    // Compares bit patterns, because -0.0 equals 0.0 as a number and NaN equals nothing.
    for (const auto& r : rows) EXPECT_EQ(Float_ToHalf(r.in), r.bits) << r.in;
    EXPECT_EQ(Half_ToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Half_ToFloat(0x3C00), 1.0f);
    EXPECT_TRUE(std::isinf(Half_ToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
    // Each half from zero up to the largest finite one must survive the way to float and back;
    // 0x7C00, where the loop stops, is infinity.
    for (uint32_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(Float_ToHalf(Half_ToFloat(uint16_t(h))), h);
}

// One set of four 0xFF bytes is read in two ways: as 4294967295 in a 64-bit integer, and as -1 in
// a 32-bit one.
TEST(BufferTyped, SignedAndUnsigned32)
{
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    b.Poke(0, eBuffer_U32, RValue(4294967295.0));
    RValue v;
    b.Peek(0, eBuffer_U32, &v);
    EXPECT_EQ(RValue_GetKind(&v), RVK_INT64);
    EXPECT_EQ(v.i64, 4294967295LL);
    b.Peek(0, eBuffer_S32, &v);
    EXPECT_EQ(RValue_GetKind(&v), RVK_INT32);
    EXPECT_EQ(v.i32, -1);
}

// ---- Peek, poke, seek, resize ----------------------------------------------------------------

TEST(BufferPositional, PeekAndPokeBounds)
{
    // Alignment 4 shows that peek and poke take the offset as given: the poke at 3 below is not
    // moved.
    Buffer_Standard b(4, eBuffer_Fixed, 4);
    RValue v;
    v.kind = RVK_UNDEFINED;
    b.Peek(-1, eBuffer_U8, &v);
    EXPECT_EQ(RValue_GetKind(&v), RVK_UNDEFINED);
    // Two bytes from offset 3 would need a fifth byte, so the value keeps the undefined kind set
    // above.
    b.Peek(3, eBuffer_U16, &v);
    EXPECT_EQ(RValue_GetKind(&v), RVK_UNDEFINED);
    b.Poke(3, eBuffer_U16, RValue(0xFFFF));   // does not fit: nothing
    EXPECT_EQ(b.m_usedSize, 0);
    b.Poke(3, eBuffer_U8, RValue(7));         // no alignment, cursor stays
    EXPECT_EQ(b.m_data[3], 7);
    // A poke raises the used size to the end of what it wrote, 3 + 1 = 4.
    EXPECT_EQ(b.m_usedSize, 4);
    EXPECT_EQ(b.m_position, 0);
    b.Poke(4, eBuffer_U8, RValue(7));
    b.Poke(0, 99, RValue(7));
    // Neither the poke just past the block nor the one of an unknown type may change anything.
    EXPECT_EQ(b.m_data[0], 0);

    Buffer_Standard w(4, eBuffer_Wrap, 1);
    // 7 mod 4 = 3, so the low byte 1 lands at 3 and the high byte 2 at 0.
    w.Poke(7, eBuffer_U16, RValue(0x0201));   // offset 3, wraps to 0
    EXPECT_EQ(Bytes(w, 0, 4), (std::vector<uint8_t>{2, 0, 0, 1}));
    EXPECT_EQ(w.m_usedSize, 4);
    w.Peek(3, eBuffer_U16, &v);
    EXPECT_EQ(Num(v), 0x0201);
}

// Mode 0 counts from the start, 1 from the cursor and 2 back from the end of the block; an unknown
// mode leaves the cursor alone. Results below 0 become 0, except in a wrap buffer, which goes
// round.
TEST(BufferPositional, Seek)
{
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    EXPECT_EQ(b.Seek(2, 3), 7);
    EXPECT_EQ(b.Seek(2, 30), 0);
    EXPECT_EQ(b.Seek(0, -5), 0);
    EXPECT_EQ(b.Seek(0, 50), 50);   // no upper clamp
    EXPECT_EQ(b.Seek(1, -100), 0);
    EXPECT_EQ(b.Seek(1, INT32_MAX), INT32_MAX);
    EXPECT_EQ(b.Seek(1, INT32_MAX), INT32_MAX);   // no overflow
    EXPECT_EQ(b.Seek(9, 1), INT32_MAX);
    Buffer_Standard w(10, eBuffer_Wrap, 4);
    w.Seek(0, 1);
    // 1 - 3 = -2 is 8 in a block of 10. Going back over the start also takes one lap off the
    // phase.
    EXPECT_EQ(w.Seek(1, -3), 8);
    EXPECT_EQ(w.m_phase, 2);   // (4 + 0 - 10 mod 4) mod 4
    // 8 + 25 = 33, which is 3 after three laps.
    EXPECT_EQ(w.Seek(1, 25), 3);
    EXPECT_EQ(w.Seek(1, -2000000000), 3);
}

TEST(BufferPositional, ResizeKeepsBytesAndResetsACursorBeyondIt)
{
    Buffer_Standard b(8, eBuffer_Fixed, 16);
    for (int i = 0; i < 8; ++i) b.Poke(i, eBuffer_U8, RValue(i + 1));
    b.Seek(0, 8);
    EXPECT_EQ(b.Resize(4), 4);
    // The cursor at 8 is beyond the new size of 4, so both it and the phase go back to 0.
    EXPECT_EQ(b.m_position, 0);
    EXPECT_EQ(b.m_phase, 0);
    EXPECT_EQ(Bytes(b, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The new block must itself start at a multiple of the buffer's alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_data) % 16, 0u);
    b.Resize(6);
    // The two bytes gained are zero, not the 5 and 6 that stood there before the shrink.
    EXPECT_EQ(Bytes(b, 0, 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(b.Resize(-1), b.m_usedSize);   // refused
    EXPECT_EQ(b.m_size, 6);
}

// Rounds up to the next power of two and keeps the result between 1 and 1024.
TEST(BufferPositional, AlignmentRounding)
{
    const std::pair<int, int> rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {257, 512}, {512, 512}, {1024, 1024}, {5000, 1024}};
    for (auto [in, out] : rows) EXPECT_EQ(Buffer_RoundAlignment(in), out) << in;
}

TEST(BufferFast, SingleBytesOnly)
{
    Buffer_Fast f(2, eBuffer_Fast, 1);
    EXPECT_EQ(f.WriteTyped(eBuffer_S16, RValue(1)), -4);
    EXPECT_EQ(f.WriteTyped(eBuffer_U8, RValue(200)), 0);
    EXPECT_EQ(f.WriteTyped(eBuffer_U8, RValue(201)), 0);
    EXPECT_EQ(f.WriteTyped(eBuffer_U8, RValue(202)), -2);
    EXPECT_EQ(f.m_usedSize, 2);
    f.Seek(0, 0);
    RValue v;
    EXPECT_EQ(f.ReadTyped(eBuffer_U8, &v), 0);
    // A fast buffer returns plain numbers, where the standard one gives a 32-bit integer for the
    // same type.
    EXPECT_EQ(RValue_GetKind(&v), RVK_NUMBER);
    EXPECT_EQ(v.real, 200);
    EXPECT_EQ(f.ReadTyped(eBuffer_S32, &v), -4);
    f.Peek(1, eBuffer_U8, &v);
    EXPECT_EQ(v.real, 201);
    f.Peek(2, eBuffer_U8, &v);
    // Outside the block a fast peek gives 0; the standard peek leaves the value untouched.
    EXPECT_EQ(v.real, 0);
    f.Poke(5, eBuffer_U8, RValue(1));
    f.Poke(-1, eBuffer_U8, RValue(1));
    EXPECT_EQ(Bytes(f, 0, 2), (std::vector<uint8_t>{200, 201}));
}

TEST(BufferStream, ReadAndWriteClipGrowAndWrap)
{
    const uint8_t src[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    fixed.Seek(0, 2);
    // Read and Write take an item size and a count, and return the number of bytes moved: here the
    // 2 that fit.
    EXPECT_EQ(fixed.Write(src, 1, 10), 2);
    EXPECT_EQ(fixed.Write(src, 1, 10), 0);
    Buffer_Standard grow(0, eBuffer_Grow, 1);
    EXPECT_EQ(grow.Write(src, 2, 5), 10);
    // A raw write grows the block to just the 2 * 5 = 10 bytes needed, whereas typed writes double
    // it.
    EXPECT_EQ(grow.m_size, 10);   // exactly
    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    wrap.Seek(0, 3);
    EXPECT_EQ(wrap.Write(src, 1, 10), 10);
    // Byte k lands at (3 + k) mod 4, so the last four, 6 to 9, remain: 6 at 1, 7 at 2, 8 at 3 and
    // 9 at 0. The cursor ends at 13 mod 4 = 1.
    EXPECT_EQ(Bytes(wrap, 0, 4), (std::vector<uint8_t>{9, 6, 7, 8}));
    EXPECT_EQ(wrap.m_position, 1);
    uint8_t out[6] = {};
    wrap.Seek(0, 2);
    EXPECT_EQ(wrap.Read(out, 1, 6), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{7, 8, 9, 6, 7, 8}));
    fixed.Seek(0, 3);
    EXPECT_EQ(fixed.Read(out, 1, 6), 1);
}

// ---- Ranges ----------------------------------------------------------------------------------

TEST(BufferRange, FillValuesSlotsAndGaps)
{
    Buffer_Standard a(10, eBuffer_Fixed, 1);
    std::memset(a.m_data, 0xEE, 10);
    // Two whole values fit into 10 bytes. The last argument asks for everything between and after
    // values to be zeroed, which clears the two bytes at the end.
    a.Fill(0, 10, eBuffer_U32, RValue(0x04030201), -1, true);
    EXPECT_EQ(Bytes(a, 0, 10), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(a.m_usedSize, 10);
    // Fill works by offset and does not move the cursor.
    EXPECT_EQ(a.m_position, 0);

    Buffer_Standard b(10, eBuffer_Fixed, 4);
    std::memset(b.m_data, 0xEE, 10);
    b.Fill(0, -1, eBuffer_U8, RValue(7), -1, true);
    // With a stride of -1 the spacing comes from the alignment: one byte goes into each slot of 4.
    EXPECT_EQ(Bytes(b, 0, 10), (std::vector<uint8_t>{7, 0, 0, 0, 7, 0, 0, 0, 7, 0}));

    Buffer_Standard c(10, eBuffer_Fixed, 4);   // starts between slots; gaps kept
    std::memset(c.m_data, 0xEE, 10);
    c.Fill(2, 100, eBuffer_U8, RValue(7), -1, false);
    // The range starts at 2, but the first slot in it is at 4. The size of 100 is cut to the end
    // of the block.
    EXPECT_EQ(Bytes(c, 0, 10), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 7, 0xEE, 0xEE, 0xEE, 7, 0xEE}));

    Buffer_Standard d(8, eBuffer_Wrap, 1);     // stride 3 from offset 6, wrapping
    d.Fill(6, 8, eBuffer_U16, RValue(0x0201), 3, true);
    // The 8 bytes run from 6 to 13, with values at 6, 9 and 12, which are 6, 1 and 4 in the block.
    // The gaps at 8 and 11 become zeros at 0 and 3.
    EXPECT_EQ(Bytes(d, 0, 8), (std::vector<uint8_t>{0, 1, 2, 0, 1, 2, 1, 2}));

    Buffer_Standard e(4, eBuffer_Fixed, 1);
    e.Fill(4, 2, eBuffer_U8, RValue(1), -1, true);   // offset at the end: nothing
    e.Fill(-1, 2, eBuffer_U8, RValue(1), -1, true);
    EXPECT_EQ(e.m_usedSize, 0);
}

TEST(BufferRange, CopiesClipWrapAndGrow)
{
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    // The result is the offset just after the last byte written: two of the six bytes fit from 2
    // on, so 4. When nothing can be copied, as in the two calls after the checks, it is -1.
    EXPECT_EQ(Buffer_CopyInto(&fixed, src, 6, 0, -1, 2, true, false, false), 4);
    EXPECT_EQ(Bytes(fixed, 0, 4), (std::vector<uint8_t>{0, 0, 1, 2}));
    EXPECT_EQ(fixed.m_usedSize, 4);
    EXPECT_EQ(Buffer_CopyInto(&fixed, src, 6, 0, -1, 4, true, false, false), -1);
    EXPECT_EQ(Buffer_CopyInto(&fixed, src, 0, 0, -1, 0, true, false, false), -1);

    Buffer_Standard grow(0, eBuffer_Grow, 1);
    // 100 bytes are asked for but just two are left from source offset 4. They land at 3 and 4,
    // and the block grows to exactly 5.
    EXPECT_EQ(Buffer_CopyInto(&grow, src, 6, 4, 100, 3, true, false, false), 5);
    EXPECT_EQ(grow.m_size, 5);
    EXPECT_EQ(Bytes(grow, 3, 2), (std::vector<uint8_t>{5, 6}));

    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    // The result wraps too: 6 + 7 = 13, and 13 mod 4 = 1.
    EXPECT_EQ(Buffer_CopyInto(&wrap, src, 6, 5, 7, 6, false, true, true), 1);
    // source from 5, round: 6 1 2 3 4 5 6; destination from 6 mod 4 = 2, round: the last lap wins
    EXPECT_EQ(Bytes(wrap, 0, 4), (std::vector<uint8_t>{6, 3, 4, 5}));
    // A huge wrapping count costs one lap of the destination and leaves the same bytes.
    Buffer_Standard w2(4, eBuffer_Wrap, 1);
    EXPECT_EQ(Buffer_CopyInto(&w2, src, 6, 0, 2000000000, 0, false, true, true), 0);

    uint8_t raw[3] = {};
    // The raw form takes the destination's size as a number; two of the five bytes fit from offset
    // 1.
    EXPECT_EQ(Buffer_CopyRaw(raw, 3, src, 6, 1, 5, 1, false, false), 3);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 3), (std::vector<uint8_t>{0, 2, 3}));

    Buffer_Standard a(8, eBuffer_Fixed, 1), b(2, eBuffer_Grow, 1);
    a.Write(src, 1, 6);
    a.CopyTo(2, -1, &b, 0);   // negative size: to the end of the block (8 bytes, 6 from 2)
    EXPECT_EQ(b.m_size, 6);
    EXPECT_EQ(Bytes(b, 0, 4), (std::vector<uint8_t>{3, 4, 5, 6}));
    Buffer_Standard c(8, eBuffer_Fixed, 1);
    a.CopyTo(6, 4, &c, 0);    // offset at the used size: nothing
    EXPECT_EQ(c.m_usedSize, 0);
}

TEST(BufferRange, Digests)
{
    Buffer_Standard b(3, eBuffer_Fixed, 1);
    std::memcpy(b.m_data, "abc", 3);
    RValue v;
    b.CRC32(&v, 0, -1);
    EXPECT_EQ(v.real, 3403398717.0);
    b.MD5(&v, 0, -1);
    EXPECT_STREQ(v.AsString(), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&v, 0, 3);
    EXPECT_STREQ(v.AsString(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A size of 0 gives the digest of empty input, the same value an empty buffer gives below.
    b.MD5(&v, 1, 0);
    EXPECT_STREQ(v.AsString(), "d41d8cd98f00b204e9800998ecf8427e");
    Buffer_Standard empty(0, eBuffer_Grow, 1);
    empty.MD5(&v, 0, -1);
    EXPECT_STREQ(v.AsString(), "d41d8cd98f00b204e9800998ecf8427e");

    // A wrap range goes round: "cab" from offset 2 of "abc", twice round for the CRC.
    Buffer_Standard w(3, eBuffer_Wrap, 1);
    std::memcpy(w.m_data, "abc", 3);
    Buffer_Standard flat(6, eBuffer_Fixed, 1);
    std::memcpy(flat.m_data, "cabcab", 6);
    RValue x;
    w.CRC32(&v, 2, 6);
    flat.CRC32(&x, 0, 6);
    EXPECT_EQ(v.real, x.real);
    // An offset of -1 goes back round to 2 in a block of 3, so this covers the same cabcab.
    w.SHA1(&v, -1, 6);
    flat.SHA1(&x, 0, -1);
    EXPECT_STREQ(v.AsString(), x.AsString());
    RValue_FreeIfRef(&v);
    RValue_FreeIfRef(&x);
}

TEST(BufferRange, Base64)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    const uint8_t bytes[] = {1, 2, 3, 4};
    b.Write(bytes, 1, 4);
    RValue v;
    b.Base64Encode(&v, 0, 3);
    EXPECT_STREQ(v.AsString(), "AQID");
    b.Base64Encode(&v, 0, -1);
    EXPECT_STREQ(v.AsString(), "AQIDBA==");
    b.Base64Encode(&v, 3, 100);
    // The size is cut to the single byte left at offset 3.
    EXPECT_STREQ(v.AsString(), "BA==");
    Buffer_Standard empty;
    empty.Base64Encode(&v, 0, -1);
    EXPECT_STREQ(v.AsString(), "");

    Buffer_Standard d;
    EXPECT_TRUE(d.Base64Decode("AQIDBA==", 0, -1));
    // A default buffer starts without a block, and decoding enlarges it to the 4 decoded bytes.
    EXPECT_EQ(d.m_size, 4);
    EXPECT_EQ(Bytes(d, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(d.Base64Decode("", 0, -1));
    EXPECT_FALSE(d.Base64Decode(nullptr, 0, -1));
    Buffer_Standard f(2, eBuffer_Fixed, 1);
    EXPECT_TRUE(f.Base64Decode("AQID", 1, -1));   // clipped to the block
    // Just the first of the three decoded bytes fits after offset 1.
    EXPECT_EQ(Bytes(f, 0, 2), (std::vector<uint8_t>{0, 1}));
    RValue_FreeIfRef(&v);
}

TEST(BufferRange, CompressRoundTripAndHostileStreams)
{
    Buffer_Standard src(0, eBuffer_Grow, 1);
    for (int i = 0; i < 5000; ++i) src.WriteTyped(eBuffer_U8, RValue(i % 7));
    // From the start, from just inside, and from the last byte, which leaves a single byte to
    // compress.
    for (int offset : {0, 1, 4999}) {
        int length = 0;
        uint8_t* z = src.Compress(offset, -1, &length);
        ASSERT_NE(z, nullptr);
        // The final true hands z over to packed, which is why the test does not free it.
        Buffer_Standard packed(z, length, eBuffer_Fixed, 1, true);
        // Decompress works on the used size, which has to be set by hand for a block that was
        // handed in.
        packed.m_usedSize = length;
        int outLength = 0;
        uint8_t* out = packed.Decompress(&outLength);
        ASSERT_NE(out, nullptr);
        // Just the 5000 bytes written count, not the larger block that doubling has left.
        ASSERT_EQ(outLength, 5000 - offset);
        EXPECT_EQ(std::memcmp(out, src.m_data + offset, size_t(outLength)), 0);
        MemoryManager::Free(out);
    }
    Buffer_Standard empty;
    // Starts at 7 so that the check for 0 below shows the length being reset on failure.
    int length = 7;
    EXPECT_EQ(empty.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(empty.Decompress(&length), nullptr);
    EXPECT_EQ(length, 0);

    // Not a zlib stream, a truncated stream: refused.
    Buffer_Standard junk(0, eBuffer_Grow, 1);
    junk.Write("not zlib data", 1, 13);
    EXPECT_EQ(junk.Decompress(&length), nullptr);
    int full = 0;
    uint8_t* z = src.Compress(0, -1, &full);
    // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes loses some of the compressed
    // data as well.
    Buffer_Standard cut(z, full - 6, eBuffer_Fixed, 1, true);
    cut.m_usedSize = full - 6;
    EXPECT_EQ(cut.Decompress(&length), nullptr);

    // A stream that inflates beyond the limit is refused instead of exhausting memory.
    std::vector<uint8_t> zeros(4 << 20, 0);
    uLongf bound = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> bomb(bound);
    ASSERT_EQ(compress(bomb.data(), &bound, zeros.data(), uLong(zeros.size())), Z_OK);
    // The memory belongs to the vector, so it is passed with false and must not be handed over.
    Buffer_Standard hostile(bomb.data(), int(bound), eBuffer_Fixed, 1, false);
    hostile.m_usedSize = int(bound);
    // 1 MiB is below the 4 MiB the stream inflates to, so it is refused; with the 8 MiB set
    // afterwards the same stream goes through. The limit is static and stays at 8 MiB when the
    // test ends.
    IBuffer::s_decompressLimit = 1 << 20;
    EXPECT_EQ(hostile.Decompress(&length), nullptr);
    IBuffer::s_decompressLimit = 8 << 20;
    uint8_t* ok = hostile.Decompress(&length);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(length, int(zeros.size()));
    MemoryManager::Free(ok);
}
