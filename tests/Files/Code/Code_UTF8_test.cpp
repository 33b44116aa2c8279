/*
 * Code points are encoded, decoded, classified, case-mapped and compared, with expected values
 * worked out from the UTF-8 bit layout. Decoding trusts the lead byte for the length of a sequence
 * and does not validate the rest, but it must stop at the terminator. Inputs for those cases are
 * copied to heap blocks of exact size, so that reading too far can be detected. Later cases build
 * on this decoding: comparisons and lengths work on code points, not on bytes.
 */
#include "Files/Code/Code_UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// An exact-size heap copy, so a read past the terminator is caught by the address sanitizer.
std::unique_ptr<char[]> Exact(const std::string& s)
{
    // The extra byte is the terminator, and nothing follows it in the block.
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

TEST(UTF8, PutCharWidthsAndRoundTrip)
{
    // The values sit on both sides of each change in width. 0xD800 is a surrogate, yet it is
    // encoded in three bytes like its neighbours.
    const struct {
        uint32_t cp;
        int bytes;
    } cases[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xD800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const auto& c : cases) {
        char buf[8] = {};
        char* p = buf;
        UTF8_PutChar(&p, c.cp);
        EXPECT_EQ(p - buf, c.bytes) << std::hex << c.cp;
        EXPECT_EQ(UTF8_EncodedLength(c.cp), c.bytes);
        const char* q = buf;
        EXPECT_EQ(UTF8_GetChar(&q), c.cp);
        // Reading must advance by just as many bytes as writing did.
        EXPECT_EQ(q, p);
        EXPECT_EQ(UTF8_PeekChar(buf), c.cp);
    }
}

TEST(UTF8, DecodingFollowsTheLeadByteWithoutValidating)
{
    // The lead byte keeps its low bits and each following byte gives six. For F8 80 80 that is 8
    // shifted left by 12, or 0x8000; for C3 29 it is 3 shifted left by 6 plus 0x29, or 0xE9.
    const struct {
        const char* bytes;
        uint32_t cp;
        int length;
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80\x81", 0x01, 2},                 // a stray continuation byte leads a 2-byte sequence
        {"\xF8\x80\x80", 0x8000, 3},            // top five bits 11111: bit 0x20 set, 3 bytes
        {"\xC3\x29", 0xE9, 2},                  // continuation bits taken whatever the top bits
    };
    for (const auto& c : cases) {
        auto text = Exact(c.bytes);
        const char* p = text.get();
        EXPECT_EQ(UTF8_GetChar(&p), c.cp) << c.bytes;
        EXPECT_EQ(p - text.get(), c.length);
    }
}

TEST(UTF8, TruncatedSequencesStopAtTheTerminator)
{
    for (const std::string s : {"\xC3", "\xE2\x82", "\xE2", "\xF0\x9F\x98", "\xF0"}) {
        auto text = Exact(s);
        const char* p = text.get();
        EXPECT_EQ(UTF8_GetChar(&p), 0xFFFDu);
        EXPECT_EQ(*p, '\0');
        // The bytes of the cut sequence are consumed and the pointer rests on the terminator, so a
        // loop over the text still ends.
        EXPECT_EQ(p, text.get() + s.size());
        EXPECT_EQ(UTF8_GetChar(&p), 0u);        // at the terminator: 0, no advance
        EXPECT_EQ(p, text.get() + s.size());
        EXPECT_EQ(UTF8_CompareN(text.get(), text.get(), 10), 0);
        // The cut sequence reads as 0xFFFD and the empty text as 0, so they differ.
        EXPECT_NE(UTF8_CompareNoCase(text.get(), ""), 0);
        // The answer does not matter here; the call is made for its reads near the end of the
        // block.
        UTF8_IsWhiteSpace(text.get());
    }
}

TEST(UTF8, WhiteSpaceClass)
{
    // The class is wider than visible blanks: it includes joiners and marks of no width such as
    // 0x200D, 0x2060 and 0xFEFF.
    const uint32_t white[] = {9, 10, 11, 12, 13, 32, 0x85, 0xA0, 0x1680, 0x180E, 0x2000, 0x2005, 0x200D,
                              0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    // Mostly the direct neighbours of the accepted values and ranges, such as 0x1FFF and 0x200E
    // around 0x2000 to 0x200D. The 0 shows that an empty text is not white space.
    const uint32_t other[] = {0, 8, 14, 'a', 0x84, 0x86, 0x180F, 0x1FFF, 0x200E, 0x2027, 0x202A, 0x2061, 0xFEFE};
    for (uint32_t c : white) {
        char buf[8] = {};
        char* p = buf;
        UTF8_PutChar(&p, c);
        EXPECT_TRUE(UTF8_IsWhiteSpace(buf)) << std::hex << c;
    }
    for (uint32_t c : other) {
        char buf[8] = {};
        char* p = buf;
        UTF8_PutChar(&p, c);
        EXPECT_FALSE(UTF8_IsWhiteSpace(buf)) << std::hex << c;
    }
}

TEST(UTF8, CaseMappingOfOneCodePoint)
{
    // Each row gives a code point and its two mappings, which need not undo each other: 0x130
    // lowers to a plain i, but i does not lead back to it.
    struct Case { uint32_t c, lower, upper; };
    const Case cases[] = {
        {'A', 'a', 'A'},         {'z', 'z', 'Z'},          {'1', '1', '1'},
        {0xC9, 0xE9, 0xC9},      {0xE9, 0xE9, 0xC9},       // e with acute accent
        {0x3A3, 0x3C3, 0x3A3},   {0x3C3, 0x3C3, 0x3A3},    // sigma
        {0xDF, 0xDF, 0xDF},      // sharp s has no single-code-point capital mapping
        {0x130, 'i', 0x130},     {0x131, 0x131, 'I'},      // dotted and dotless i
        {0x10400, 0x10400, 0x10400}, {0x10428, 0x10428, 0x10428},   // above U+FFFF: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UTF8_ToLowerChar(c.c), c.lower) << std::hex << c.c;
        EXPECT_EQ(UTF8_ToUpperChar(c.c), c.upper) << std::hex << c.c;
    }
}

TEST(UTF8, LengthCountsCodePoints)
{
    EXPECT_EQ(UTF8_Length("\xC3\xA9\xC3\xA9\xC3\xA9"), 3u);
    // Widths of 1, 3, 4 and 1 bytes make 9 bytes but 4 code points.
    EXPECT_EQ(UTF8_Length("a\xE2\x82\xAC\xF0\x9F\x98\x80z"), 4u);
    EXPECT_EQ(UTF8_Length(""), 0u);
    EXPECT_EQ(UTF8_Length(nullptr), 0u);
}

TEST(UTF8, Comparisons)
{
    const struct {
        const char* a;
        const char* b;
        // Limits the comparison in code points. With a limit of 1, C3 A9 and C3 A8 give 0xE9 -
        // 0xE8 = 1, where one byte of each would be equal.
        size_t n;
        int result;
    } counted[] = {
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, 'c' - 'd'},
        {"ab", "abc", 5, -'c'},               // the shorter text compares as code point 0
        {"", "", 5, 0},
        {"\xC3\xA9", "\xC3\xA8", 1, 1},        // code points, not bytes
        {"\xE2\x82\xAC", "a", 1, 0x20AC - 'a'},
        {"same", "same", 100, 0},
    };
    for (const auto& c : counted) EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.result) << c.a << "|" << c.b;

    const struct {
        const char* a;
        const char* b;
        // Case is ignored only to find the mismatch. "ABC" against "abd" then gives 67 - 100 = -33
        // from the raw characters, not -1 from the folded ones.
        int result;
    } nocase[] = {
        {"HeLLo", "hello", 0},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},     // beyond ASCII
        {"\xCE\xA3", "\xCF\x83", 0},                       // Greek capital and small sigma
        {"abc", "abd", -1},
        {"ABC", "abd", 'C' - 'd'},                         // raw code points of the first mismatch
        {"a", "ab", -'b'},
        {"", "", 0},
    };
    for (const auto& c : nocase) EXPECT_EQ(UTF8_CompareNoCase(c.a, c.b), c.result) << c.a << "|" << c.b;
}

TEST(UTF8, FindLastOfSearchesBackwardsFromTheTerminator)
{
    const char* path = "dir/sub\\file.txt";
    // Either character may match and the later position wins: the backslash at 7 comes after the
    // slash at 3.
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLastOf(path, ':', ';'), nullptr);
    EXPECT_EQ(UTF8_FindLastOf(path, '\0', 'x'), path + std::strlen(path));   // the terminator first
    // The search includes the very first character.
    EXPECT_EQ(UTF8_FindLastOf(path, 'd', 'q'), path);
}

TEST(UTF8, Utf32Length)
{
    const uint32_t text[] = {0x1F600, 'a', 0x20AC, 0};
    EXPECT_EQ(UTF32_StrLen(text), 3u);
    // Starting on the terminator gives the empty text, which counts 0 just as null does.
    EXPECT_EQ(UTF32_StrLen(text + 3), 0u);
    EXPECT_EQ(UTF32_StrLen(nullptr), 0u);
}

} // namespace
