/*
 * Doubles are turned into text and compared with exact strings, in the shortest form that reads
 * back as the same value and with a requested number of digits. Most cases go through
 * Double_FormatShortest by way of the Format helper. The last one takes the two steps apart:
 * Dtoa_Digits yields the digits and the position of the decimal point, and Dtoa_FormatDigits lays
 * them out within a given buffer size. Size limits are tested by giving a smaller size than the
 * buffer really has.
 */
#include "Files/Code/Code_Dtoa.h"

#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A refused call gives "<null>", so tables can expect it like any other text. The size is only
// what the formatter is told; sizes up to the real 1024 bytes may be passed.
std::string Format(double v, int ndigits = 0, size_t size = 256)
{
    char buf[1024];
    char* end = Double_FormatShortest(buf, &v, ndigits, size);
    if (!end) return "<null>";
    // The returned pointer stands on the terminator, which also makes it the end of the string
    // built below.
    EXPECT_EQ(*end, '\0');
    return std::string(buf, end);
}

TEST(DoubleFormat, ShortestFormTable)
{
    // Large values turn exponential by the zeros they would need: 1e21 needs 21 and does, 1.2e21
    // needs 20 and stays plain. Small values turn between 1e-6 and 1e-7, however many digits they
    // have. The literal 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is already
    // ...992 before formatting.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789012.0, "123456789012"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1.2e21, "1200000000000000000000"},
        {1.5e-7, "1.5e-7"},
        {1e-6, "0.000001"},
        {1.234e-6, "0.000001234"},
        {1.234e-7, "1.234e-7"},
        {123.45, "123.45"},
        {0.001, "0.001"},
        {-2.5, "-2.5"},
        {1.0, "1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {9007199254740993.0, "9007199254740992"},
        {-1e-300, "-1e-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.text) << c.text;
}

TEST(DoubleFormat, PrecisionModeRoundsHalfToEvenAndDropsTrailingZeros)
{
    const struct {
        double value;
        // Counts significant digits, not decimals: 123456 with 2 gives 120000, where zeros fill
        // the places up to the point.
        int ndigits;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},          // exact tie: to even
        {0.375, 2, "0.38"},          // exact tie: to even
        {2.5, 1, "2"},
        {3.5, 1, "4"},
        {9.995, 3, "9.99"},          // 9.99499999... is not a tie
        {1.0 / 3.0, 3, "0.333"},
        {123456.0, 2, "120000"},
        {1.0, 5, "1"},
        {0.1, 40, "0.1000000000000000055511151231257827021182"},
        {1e21, 3, "1e+21"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value, c.ndigits), c.text) << c.text;
}

TEST(DoubleFormat, BufferLimits)
{
    EXPECT_EQ(Format(1.5, 0, 9), "<null>");       // below ndigits + 10
    EXPECT_EQ(Format(1.5, 5, 14), "<null>");
    EXPECT_EQ(Format(1.5, 0, 10), "1.5");
    // The size check also applies to the special values, though "NaN" would fit in 9 bytes.
    EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN(), 0, 9), "<null>");
    // Nine characters and the terminator fill the 10 bytes exactly.
    EXPECT_EQ(Format(-std::numeric_limits<double>::infinity(), 0, 10), "-Infinity");
    // 17 digits in exponential form need 1 + 1 + 1 + 16 + 2 + 3 + 1 = 25 bytes.
    EXPECT_EQ(Format(-1.2345678901234567e-100, 0, 25), "-1.2345678901234567e-100");
    EXPECT_EQ(Format(-1.2345678901234567e-100, 0, 24), "<null>");
}

// Every finite double, written in a 256-byte buffer, reads back as itself.
TEST(DoubleFormat, ShortestFormRoundTripsAcrossTheRange)
{
    // A fixed nonzero seed makes the sequence repeatable, and these xorshift steps never turn a
    // nonzero state into zero.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Using the bits directly as a double spreads the samples over signs and exponents, not
        // over one range of values. Patterns that are infinite or NaN are skipped.
        const double v = std::bit_cast<double>(state);
        if (!std::isfinite(v)) continue;
        const std::string text = Format(v);
        ASSERT_NE(text, "<null>");
        ASSERT_LT(text.size(), 256u);
        // Bits are compared instead of values, so a lost sign on zero would show as well.
        EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)), state) << text;
    }
}

TEST(DoubleFormat, DigitsAndLayoutSteps)
{
    // 1.5 = 3 x 2^-1
    const uint32_t mantissa[2] = {3, 0};
    int decpt = 0;
    char* end = nullptr;
    // The mantissa has its low word first and is scaled by the exponent -1, so {3, 0} stands for 3
    // / 2 = 1.5. The digits are "15", and a decpt of 1 puts the point after the first.
    char* digits = Dtoa_Digits(&g_DtoaDoubleFormat, -1, mantissa, DTOA_NORMAL, DTOA_MODE_SHORTEST, 0, &decpt, &end);
    ASSERT_NE(digits, nullptr);
    EXPECT_STREQ(digits, "15");
    EXPECT_EQ(decpt, 1);
    EXPECT_EQ(end, digits + 2);
    char buf[64];
    char* out = Dtoa_FormatDigits(buf, digits, end, decpt, true, sizeof buf);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(buf, "-1.5");

    // A format other than the double's is refused.
    DtoaFormat other = g_DtoaDoubleFormat;
    other.nbits = 24;
    EXPECT_EQ(Dtoa_Digits(&other, -1, mantissa, DTOA_NORMAL, DTOA_MODE_SHORTEST, 0, &decpt, &end), nullptr);

    // The layout refuses a buffer below n + 6 and text that would pass the end.
    const struct {
        const char* digits;
        // Places the point relative to the first digit: "12345" with 3 is 123.45. Negative values
        // add zeros after the point, so "12" with -5 is 0.0000012.
        int decpt;
        // "12345" needs 5 + 6 = 11 bytes even though "123.45" takes 7 with its terminator. For "1"
        // with decpt 21, the 21 characters and terminator need 22, so 21 fails although it passes
        // the first limit.
        size_t size;
        const char* text;
    } layouts[] = {
        {"12345", 3, 10, nullptr},
        {"12345", 3, 11, "123.45"},
        {"1", 21, 22, "100000000000000000000"},
        {"1", 21, 21, nullptr},
        {"1", 22, 8, "1e+21"},
        {"12", -5, 16, "0.0000012"},
        {"12", -6, 16, "1.2e-7"},
    };
    for (const auto& l : layouts) {
        const size_t n = std::strlen(l.digits);
        // The digits are passed in a MemoryManager block, not as the table's literal, and the test
        // does not release that block after the call.
        auto* d = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        std::memcpy(d, l.digits, n + 1);
        char text[64];
        char* e = Dtoa_FormatDigits(text, d, d + n, l.decpt, false, l.size);
        if (!l.text) {
            EXPECT_EQ(e, nullptr) << l.digits << " " << l.decpt;
        } else {
            ASSERT_NE(e, nullptr) << l.text;
            EXPECT_STREQ(text, l.text);
            EXPECT_EQ(e, text + std::strlen(l.text));
        }
    }
}

} // namespace
