// Counted strings, the string lock, text buffers, the frame arena, the text parsers and the CRC.
#include "ValueTestKit.h"

#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_StringIndex.h"
#include "Files/Code/Code_StringParse.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CountedString, LockIsNamedAndReentrant)
{
    CountedString_InitLock();
    Mutex* lock = CountedString_GetLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_STREQ(lock->Name(), "MemoryManagerMutex");
    EXPECT_EQ(CountedString_GetLock(), lock);
    CountedString_Lock();
    CountedString_Lock();   // re-entrant: a release inside a locked section does not deadlock
    Held v(Str("inside"));
    RValue_Free(v.p());
    CountedString_Unlock();
    CountedString_Unlock();
}

TEST(CountedString, ReleasesFromManyThreadsFreeExactlyOnce)
{
    // Each thread drops its own references to one shared record: the lowering is serialised, so
    // the record is freed once, by the last release (ASan catches a double free or a use after it).
    RValue shared;
    RValue_InitString(&shared, "shared");
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<RValue> copies(kThreads * kEach);
    for (RValue& c : copies) RValue_Copy(&c, &shared);
    EXPECT_EQ(shared.str->m_count, kThreads * kEach + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&copies, t] {
            for (int i = 0; i < kEach; ++i) RValue_Free(&copies[size_t(t * kEach + i)]);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.str->m_count, 1);
    RValue_Free(&shared);
}

TEST(CountedString, BytesAreCopiedWholeAndAdoptedTextIsOwned)
{
    // A copy of exactly the given bytes, terminated; a zero byte among them is kept.
    const char bytes[] = {'a', 0, 'b', 'c', 'd'};
    RValue v;
    v.kind = RVK_UNDEFINED;
    RValue_SetStringBytes(&v, bytes, 3);
    ASSERT_EQ(v.kind, RVK_STRING);
    EXPECT_EQ(v.str->Length(), 3);
    EXPECT_EQ(std::memcmp(v.str->m_text, bytes, 3), 0);
    EXPECT_EQ(v.str->m_text[3], 0);
    EXPECT_TRUE(v.str->OwnsText());

    // The replaced string is released; text taken from the value it replaces stays valid.
    RValue_SetStringBytes(&v, v.str->m_text + 2, 1);
    EXPECT_STREQ(v.str->m_text, "b");
    RValue_Free(&v);

    // An adopted buffer becomes the record's text and is freed with it (ASan checks the free).
    char* text = static_cast<char*>(MemoryManager::Alloc(4, __FILE__, __LINE__, false));
    std::memcpy(text, "xyz", 4);
    CountedString* s = CountedString_Adopt(text, 3);
    EXPECT_EQ(s->m_text, text);
    EXPECT_EQ(s->Length(), 3);
    EXPECT_EQ(s->m_count, 1);
    EXPECT_TRUE(s->OwnsText());
    s->Release();
}

TEST(CountedString, OneCharacterStringsShareOneRecordThatIsNeverFreed)
{
    RValue a, b;
    a.kind = b.kind = RVK_UNDEFINED;
    RValue_SetAsciiChar(&a, 'q');
    RValue_SetAsciiChar(&b, 'q');
    ASSERT_EQ(a.kind, RVK_STRING);
    EXPECT_EQ(a.str, b.str);
    EXPECT_STREQ(a.str->m_text, "q");
    EXPECT_EQ(a.str->Length(), 1);
    EXPECT_FALSE(a.str->OwnsText());
    CountedString* shared = a.str;
    const int32_t count = shared->m_count;
    RValue_Free(&a);
    RValue_Free(&b);
    EXPECT_EQ(shared->m_count, count - 2);   // released like any record, and still there
    RValue_SetAsciiChar(&a, 'q');
    EXPECT_EQ(a.str, shared);

    // A zero byte and bytes from 0x80 on are no ASCII character: strings of their own.
    RValue_SetAsciiChar(&a, 0);
    EXPECT_EQ(a.str->Length(), 0);
    EXPECT_TRUE(a.str->OwnsText());
    RValue_SetAsciiChar(&a, 0xE9);
    EXPECT_EQ(a.str->Length(), 1);
    EXPECT_EQ(uint8_t(a.str->m_text[0]), 0xE9);
    EXPECT_TRUE(a.str->OwnsText());
    RValue_Free(&a);
}

TEST(CountedString, TheIndexOfOneRecordIsReadFromManyThreads)
{
    // Threads reading one record by position, each in its own order, share its facts and cursor;
    // every read gives what a walk from the start gives (the thread sanitizer checks the sharing).
    std::string text;
    for (int i = 0; i < 40; ++i) text += "ab\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 ";
    RValue shared;
    shared.kind = RVK_UNDEFINED;
    RValue_SetStringBytes(&shared, text.data(), text.size());
    std::vector<size_t> expected;
    for (int64_t k = 0; k <= 6 * 40 + 1; ++k) expected.push_back(StringIndex(text.data(), text.size(), nullptr).Offset(k));
    constexpr int kThreads = 4;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const int64_t last = int64_t(expected.size()) - 1;
            for (int round = 0; round < 20; ++round)
                for (int64_t i = 0; i <= last; ++i) {
                    const int64_t k = t % 2 ? last - i : (i * (7 + t)) % (last + 1);
                    StringIndex index(shared.str->m_text, size_t(shared.str->Length()), shared.str);
                    wrong[size_t(t)] += index.Offset(k) != expected[size_t(k)];
                    wrong[size_t(t)] += index.Length() != 6 * 40;
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    RValue_Free(&shared);
}

TEST(StringBuilder, ReserveGrowsByHalfAndKeepsRoomForTheTerminator)
{
    StringBuilder b;
    char* at = b.Reserve(1);
    EXPECT_GE(b.m_capacity, 2);   // one byte plus the terminator
    at[0] = 'x';
    at[1] = 0;
    b.m_length = 1;
    EXPECT_STREQ(b.Text(), "x");

    StringBuilder g;
    g.Reserve(100);
    EXPECT_EQ(g.m_capacity, 150);
    std::memset(g.m_data, 'a', 100);
    g.m_data[100] = 0;
    g.m_length = 100;
    g.Reserve(40);   // 150 - 100 - 1 = 49 bytes left: no growth
    EXPECT_EQ(g.m_capacity, 150);
    g.Reserve(100);  // larger of 150 * 3/2 and (100 + 100) * 3/2
    EXPECT_EQ(g.m_capacity, 300);
    EXPECT_EQ(std::strlen(g.m_data), 100u);   // old bytes copied
}

TEST(StringBuilder, AppendValueWritesTextForms)
{
    StringBuilder b;
    Held n(Num(2.5)), s(Str("ab")), a;
    MakeArray(a.p(), {Num(1), Str("c")});
    b.AppendValue(n.p());
    b.AppendValue(s.p());
    b.AppendValue(a.p());
    EXPECT_STREQ(b.Text(), "2.50ab[ 1,\"c\" ]");
    EXPECT_EQ(b.m_length, int32_t(std::strlen(b.Text())));
}

TEST(TextCursor, GrowsToTwiceOrWhatIsNeeded)
{
    TextCursor c;
    TextCursor_Init(&c, 4);
    TextCursor_Append(&c, "ab");
    EXPECT_EQ(c.m_capacity, 4);
    TextCursor_Append(&c, "cd");   // 5 bytes needed with the terminator: twice the capacity
    EXPECT_EQ(c.m_capacity, 8);
    TextCursor_Append(&c, "0123456789ABCDEF");   // needs 21: more than twice
    EXPECT_EQ(c.m_capacity, 21);
    EXPECT_STREQ(c.m_start, "abcd0123456789ABCDEF");
    EXPECT_EQ(*c.m_pos, 0);
    EXPECT_EQ(TextCursor_Length(&c), 20);
    TextCursor_Append(&c, "x");   // 22 needed: twice the capacity
    EXPECT_EQ(c.m_capacity, 42);
    TextCursor_Free(&c);
}

TEST(MemAlloc, ForwardsToTheAllocator)
{
    auto* p = static_cast<char*>(MemAlloc(16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcde", 16);
    p = static_cast<char*>(MemRealloc(p, 64));
    EXPECT_STREQ(p, "0123456789abcde");
    MemFree(p);
    MemFree(nullptr);
}

// ---- Frame arena -------------------------------------------------------------------------------------

TEST(FrameArena, GrowsUntilOneFrameFitsInTheMainBlock)
{
    FrameArena& a = g_FrameArena;
    auto* p = static_cast<uint8_t*>(FrameArena_Alloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(a.m_overflow, nullptr);
    EXPECT_EQ(a.m_demand, 150);
    EXPECT_EQ(a.m_mainSize, 0);
    EXPECT_EQ(p, static_cast<uint8_t*>(a.m_overflow) + 8);   // carved from the overflow block's start
    std::memset(p, 1, 100);

    FrameArena_Reset();
    EXPECT_EQ(a.m_overflow, nullptr);
    EXPECT_EQ(a.m_mainSize, 150);
    auto* q = static_cast<uint8_t*>(FrameArena_Alloc(100));
    EXPECT_EQ(q, a.m_main);                                   // served from the main block
    EXPECT_EQ(a.m_overflow, nullptr);
    std::memset(q, 2, 100);

    auto* r = static_cast<uint8_t*>(FrameArena_Alloc(100));   // 48 bytes left: overflow of 150 * 3/2
    EXPECT_EQ(a.m_demand, 225);
    EXPECT_NE(a.m_overflow, nullptr);
    std::memset(r, 3, 100);
    FrameArena_Reset();
    EXPECT_EQ(a.m_mainSize, 225);
    FrameArena_Reset();   // demand met: the main block stays
    EXPECT_EQ(a.m_mainSize, 225);
    EXPECT_EQ(a.m_pos, a.m_main);
    EXPECT_EQ(a.m_remaining, 225);
}

TEST(FrameArena, CarvesAlignedRecords)
{
    FrameArena_Alloc(3);
    void* rec = FrameArena_Alloc(sizeof(RValue));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rec) % 8, 0u);
    new (rec) RValue(1.0);   // records such as member values read through accessors live here
    FrameArena_Reset();
    FrameArena_Alloc(5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FrameArena_Alloc(16)) % 8, 0u);
    FrameArena_Reset();
}

// ---- Text parsers --------------------------------------------------------------------------------------

TEST(StringParse, Real)
{
    struct { const char* text; bool ok; double value; } cases[] = {
        {"1.5", true, 1.5}, {"-2", true, -2}, {"1e3abc", true, 1000}, {"0x10", true, 16},
        {"ref 2", true, 2}, {"ref x", false, 0}, {"ref", false, 0}, {" 1", false, 0}, {"", false, 0},
        {"abc", false, 0}, {"-inf", true, -INFINITY},
    };
    for (auto& c : cases) {
        double d = 99;
        EXPECT_EQ(String_TryParseReal(c.text, &d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        }
    }
    double d;
    EXPECT_FALSE(String_TryParseReal(nullptr, &d));
}

TEST(StringParse, Bool)
{
    struct { const char* text; bool ok; bool value; } cases[] = {
        {"TRUE", true, true}, {"False", true, false}, {"0.51", true, true}, {"0.5", true, false},
        {"ref 1", true, true}, {"yes", false, false}, {"truex", false, false}, {"", false, false},
    };
    for (auto& c : cases) {
        bool b = !c.value;
        EXPECT_EQ(String_TryParseBool(c.text, &b), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(b, c.value) << c.text;
        }
    }
}

TEST(StringParse, Integers)
{
    struct { const char* text; bool ok; int64_t value; } signedCases[] = {
        {"12abc", true, 12}, {"+5", true, 5}, {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", true, INT64_MAX}, {"-99999999999999999999", true, INT64_MIN},
        {"-", false, 0}, {" 5", false, 0}, {"x", false, 0}, {"", false, 0},
    };
    for (auto& c : signedCases) {
        int64_t v = 7;
        EXPECT_EQ(String_TryParseInt64(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct { const char* text; bool ok; uint64_t value; } unsignedCases[] = {
        {"5", true, 5}, {"-1", true, UINT64_MAX}, {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", true, UINT64_MAX}, {"-x", false, 0},
    };
    for (auto& c : unsignedCases) {
        uint64_t v = 7;
        EXPECT_EQ(String_TryParseUInt64(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(StringParse, ReportingFormsRaiseTheirMessages)
{
    bool failed = false;
    Error_ClearLast();
    EXPECT_EQ(String_ToReal("q", false, &failed), 0.0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(LastError(), "");
    String_ToReal("q", true, &failed);
    EXPECT_EQ(LastError(), "unable to convert string \"q\" to float");
    EXPECT_TRUE(String_ToBool("Yes", true, &failed) == false && failed);
    EXPECT_EQ(LastError(), "unable to convert string \"Yes\" to bool");
    String_ToInt64("z1", true, &failed);
    EXPECT_EQ(LastError(), "unable to convert string \"z1\" to int64");
    Error_ClearLast();
    EXPECT_EQ(String_ToInt64("-12", true, &failed), -12);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(String_ToBool("true", true, &failed));
    EXPECT_EQ(String_ToReal("ref 3", true, &failed), 3.0);
    EXPECT_EQ(LastError(), "");
}

TEST(Crc32, RuntimeVariantIsTheComplementOfTheStandard)
{
    EXPECT_EQ(Crc32_Compute("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
}

} // namespace
