// Numeric, geometry and conversion built-ins, the placeholder formatting, and the order of the
// numbers-strings-geometry section in the built-in table.
#include "Files/Function/Function_MathNumeric.h"

#include "tests/Files/Function/BuiltinCallKit.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_RValue.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Drives numeric, text and geometry built-ins by their registered names and compares the returned
// kind, value and error text with tables of expected results. The fixture's helpers make the
// calls, while a few checks go straight to String_FormatArgs or Math_DegToRad. ExpectExact passes
// numeric cases through SameNumber, so values must match exactly, down to the sign of a zero. The
// comparison epsilon, the random generator and the last error text are shared state, so the tests
// that depend on them set, clear or read them in a fixed order.
constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using NumberSection = SectionBuiltins;

// The section's records, in table order, with their registered argument counts.
TEST_F(NumberSection, RegistersItsRecordsInTableOrder)
{
    struct Row { const char* name; int argCount; };
    // An argCount of -1 stands for a varying number of arguments, as with "max", which is called
    // below with two arguments and with none. Rows are matched by position, so a record inserted
    // in the middle makes the rows after it fail too.
    const Row rows[] = {
        {"abs", 1}, {"round", 1}, {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1},
        {"exp", 1}, {"ln", 1}, {"log2", 1}, {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1},
        {"arccos", 1}, {"arctan", 1}, {"arctan2", 2}, {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1},
        {"darccos", 1}, {"darctan", 1}, {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2},
        {"logn", 2}, {"min", -1}, {"max", -1}, {"mean", -1}, {"median", -1}, {"choose", -1}, {"clamp", 3},
        {"lerp", 3}, {"real", 1}, {"bool", 1}, {"string", -1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3},
        {"chr", 1}, {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2}, {"string_pos_ext", 3},
        {"string_last_pos", 2}, {"string_last_pos_ext", 3}, {"string_copy", 3}, {"string_char_at", 2},
        {"string_ord_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3},
        {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1}, {"string_repeat", 2},
        {"string_letters", 1}, {"string_digits", 1}, {"string_lettersdigits", 1}, {"string_replace", 3},
        {"string_replace_all", 3}, {"string_count", 2}, {"string_hash_to_newline", 1}, {"string_ext", 2},
        {"string_trim_start", 1}, {"string_trim_end", 1}, {"string_trim", 1}, {"string_starts_with", 2},
        {"string_ends_with", 2}, {"string_split", -1}, {"string_split_ext", -1}, {"string_join", -1},
        {"string_join_ext", -1}, {"string_concat", -1}, {"string_concat_ext", -1}, {"string_foreach", -1},
        {"point_distance", 4}, {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2},
        {"point_distance_3d", 6}, {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_normalized", 4},
        {"dot_product_3d", 6}, {"dot_product_3d_normalised", 6}, {"dot_product_3d_normalized", 6},
        {"math_set_epsilon", 1}, {"math_get_epsilon", 0}, {"angle_difference", 2},
    };
    // Has to stop the test on a mismatch: the loop uses one index for both lists, and a shorter
    // table would be read past its end.
    ASSERT_EQ(BuiltinTable_Count(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const BuiltinFunction* b = BuiltinTable_Record(i);
        EXPECT_STREQ(b->name, rows[i].name) << i;
        EXPECT_EQ(b->argCount, rows[i].argCount) << rows[i].name;
    }
    // Goes from a name to its table position and from there to the function pointer. Equal
    // pointers prove that both spellings run the same code, which equal argument counts would not
    // show.
    auto routine = [](const char* name) {
        int id = -1;
        BuiltinTable_Find(name, &id);
        return BuiltinTable_Record(id)->routine;
    };
    EXPECT_EQ(routine("dot_product_normalised"), routine("dot_product_normalized"));
    EXPECT_EQ(routine("dot_product_3d_normalised"), routine("dot_product_3d_normalized"));
}

// Equal as doubles, NaN equal to NaN, and the sign of a zero compared too.
::testing::AssertionResult SameNumber(double got, double want)
{
    // 0.0 == -0.0 is true in C++, so the sign bit needs its own test: got -0.0 with want 0 fails.
    // NaN is unequal even to itself, hence the separate isnan branch.
    if (std::isnan(want) ? std::isnan(got) : (got == want && std::signbit(got) == std::signbit(want)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " want " << want;
}

// Whole numbers in expected become doubles, so 0 demands a positive zero and a negative one must
// be written as -0.0.
struct Exact { const char* name; std::vector<Arg> args; double expected; };

// The kind is checked as well, so a bool or int64 result fails even when it reads as the same
// number. A case needs at least one argument, because the failure message reads args[0]; calls
// without arguments are therefore checked separately.
void ExpectExact(const std::vector<Exact>& cases)
{
    for (const Exact& c : cases) {
        Result r = SectionBuiltins::Call(c.name, c.args);
        EXPECT_EQ(r.Kind(), RVK_NUMBER) << c.name;
        EXPECT_TRUE(SameNumber(r.Real(), c.expected)) << c.name << "(" << c.args[0].v.real << ")";
    }
}

TEST_F(NumberSection, RoundingSignsAndPowers)
{
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; NaN, infinity and
    // magnitudes beyond the signed 64-bit range give 0. With crossed limits clamp ends at the
    // upper one: 5 is raised to 10, then cut to 0. lerp does not limit its amount: 10 + (0 - 10) *
    // 2 is -10. logn takes the base first.
    ExpectExact({
        {"round", {2.5}, 2},        {"round", {3.5}, 4},       {"round", {-2.5}, -2},      {"round", {2.6}, 3},
        {"round", {kNaN}, 0},       {"round", {kInf}, 0},      {"round", {1e300}, 0},      {"round", {-1e19}, 0},
        {"sign", {kNaN}, -1},       {"sign", {-0.0}, 0},       {"sign", {-3}, -1},         {"sign", {0.1}, 1},
        {"frac", {-1.25}, -0.25},   {"frac", {2.75}, 0.75},    {"abs", {-0.0}, 0},         {"abs", {-3}, 3},
        {"floor", {-1.5}, -2},      {"ceil", {-1.5}, -1},      {"sqr", {-3}, 9},           {"exp", {0}, 1},
        {"ln", {1}, 0},             {"log2", {8}, 3},          {"log10", {1000}, 3},       {"logn", {2, 1024}, 10},
        {"power", {2, 10}, 1024},   {"power", {9, 0.5}, 3},    {"sqrt", {16}, 4},          {"sqrt", {-0.0}, -0.0},
        {"degtorad", {180}, kPi},   {"radtodeg", {kPi}, 180},  {"clamp", {5, 10, 0}, 0},   {"clamp", {5, 0, 10}, 5},
        {"clamp", {-5, 0, 10}, 0},  {"lerp", {0, 10, 0.25}, 2.5}, {"lerp", {10, 0, 2}, -10},
    });
    EXPECT_EQ(Math_DegToRad(90), kPi / 2);
}

TEST_F(NumberSection, TrigonometrySnapsBelowTheEpsilon)
{
    // kPi is not exactly pi, so its raw sine is about 1.22e-16; results that close to zero must
    // come back as a positive zero. 1.000001 exceeds 1 by 1e-6, less than the default epsilon of
    // 1e-5, and counts as 1. The two-argument arctangents take y first, so darctan2(-1, 0) is -90.
    ExpectExact({
        {"sin", {kPi}, 0},            {"cos", {kPi / 2}, 0},       {"tan", {kPi}, 0},
        {"dsin", {180}, 0},           {"dcos", {90}, 0},           {"dsin", {90}, 1},
        {"arcsin", {1.000001}, kPi / 2},                           // within 1 + epsilon: clamped
        {"arcsin", {0}, 0},           {"arccos", {1}, 0},          {"arccos", {-1.000001}, kPi},
        {"darcsin", {1}, 90},         {"darccos", {0}, 90},        {"darctan", {1}, 45},
        {"darctan2", {1, 1}, 45},     {"darctan2", {-1, 0}, -90},  {"arctan2", {0, -1}, kPi},
        {"arctan", {0}, 0},
    });
    EXPECT_DOUBLE_EQ(Real("dcos", {60}), 0.5);
    EXPECT_DOUBLE_EQ(Real("arctan2", {1, 1}), kPi / 4);

    // With an epsilon far below 1.22e-16 the same call returns the raw sine, which shows that the
    // snap follows the current setting. This comes last because the exact zeros above rely on the
    // default.
    Call("math_set_epsilon", {1e-20});
    const double tiny = Real("sin", {kPi});
    EXPECT_GT(tiny, 1.2e-16);
    EXPECT_LT(tiny, 1.3e-16);
}

TEST_F(NumberSection, DomainErrorsLeaveZero)
{
    struct Case { const char* name; double x; const char* message; };
    // 1.1 is past 1 by far more than the epsilon, so it is refused instead of clamped. The degree
    // variants report the radian function's name.
    const Case cases[] = {
        {"sqrt", -1, "Cannot apply sqrt to negative number."}, {"sqrt", kNaN, "Cannot apply sqrt to NaN"},
        {"arcsin", 1.1, "Error in function arcsin()."},        {"darcsin", -1.1, "Error in function arcsin()."},
        {"arccos", 2, "Error in function arccos()."},          {"darccos", -2, "Error in function arccos()."},
    };
    for (const Case& c : cases) {
        // Cleared per case, because neighbouring rows expect the same text and a call that raised
        // nothing would otherwise pass on the previous row's message.
        Error_ClearLast();
        Result r = Call(c.name, {c.x});
        EXPECT_EQ(r.Kind(), RVK_NUMBER) << c.name;
        EXPECT_EQ(r.Real(), 0) << c.name;
        EXPECT_EQ(LastError(), c.message) << c.name;
    }
}

// The winner is chosen by numeric value but handed back as the original argument, kind included,
// so a caller can receive a string or a bool. A leading NaN stays the winner, and a call without
// arguments gives 0.
TEST_F(NumberSection, MinAndMaxReturnTheWinningArgument)
{
    Result s = Call("max", {"5", 3});
    EXPECT_EQ(s.Text(), "5");   // the numeric string itself
    // The values differ by 1e-7, which is below the default epsilon of 1e-5; a comparison with
    // epsilon would treat them as equal and return the first, 2.
    EXPECT_EQ(Real("max", {2, 2.0000001}), 2.0000001);   // plain comparison, no epsilon
    EXPECT_EQ(Real("min", {4, -1, 7}), -1);
    Result first = Call("min", {1, Arg::OfKind(RVK_BOOL)});   // bool false reads as 0
    EXPECT_EQ(first.Kind(), RVK_BOOL);
    Result tie = Call("max", {1, RValue(true)});
    EXPECT_EQ(tie.Kind(), RVK_NUMBER);   // of equal values the first wins
    EXPECT_TRUE(std::isnan(Real("min", {kNaN, 1, -1})));
    EXPECT_EQ(Real("max"), 0);
    EXPECT_EQ(Real("min"), 0);
}

TEST_F(NumberSection, MeanMedianAndChoose)
{
    // An even count takes the upper of the two middle values, not their average: 1, 2, 3, 4 has 3
    // at index 4 / 2 = 2.
    ExpectExact({
        {"mean", {1, 2, 3, 4}, 2.5}, {"median", {1, 2, 3, 4}, 3}, {"median", {3, 1, 2}, 2},
        {"median", {kNaN, 2, 1}, 2}, {"median", {7}, 7},
    });
    EXPECT_EQ(Real("mean"), 0);
    EXPECT_EQ(Real("median"), 0);

    // choose draws once: the argument at Random_Int(count).
    Random_SetSeed(1234);
    // Replays by hand what choose should do: the first draw is the expected index, the second
    // marks where the sequence must stand afterwards. Reseeding lets choose repeat the first draw,
    // so an extra or skipped draw shows in the last comparison.
    const uint32_t k = Random_Int(3);
    const uint32_t after = Random_Next();
    Random_SetSeed(1234);
    Result picked = Call("choose", {"a", "b", "c"});
    EXPECT_EQ(picked.Text(), std::string(1, char('a' + k)));
    EXPECT_EQ(Random_Next(), after);

    Random_SetSeed(99);
    const uint32_t first = Random_Next();
    Random_SetSeed(99);
    EXPECT_EQ(Real("choose"), 0);   // no draw
    EXPECT_EQ(Random_Next(), first);
}

// int64 drops the fraction, so 3.9 gives 3, while 0.6 already counts as true for bool. ptr reads
// its text as hexadecimal without a prefix, so "ff" is 255.
TEST_F(NumberSection, Conversions)
{
    Result r = Call("real", {"12.5"});
    EXPECT_EQ(r.Kind(), RVK_NUMBER);
    EXPECT_EQ(r.Real(), 12.5);
    Result b = Call("bool", {0.6});
    EXPECT_EQ(b.Kind(), RVK_BOOL);
    EXPECT_EQ(b.Real(), 1);
    Result i = Call("int64", {3.9});
    EXPECT_EQ(i.Kind(), RVK_INT64);
    EXPECT_EQ(i.v.i64, 3);
    Result p = Call("ptr", {"ff"});
    EXPECT_EQ(p.Kind(), RVK_PTR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.v.ptr), 0xFFu);
}

TEST_F(NumberSection, StringGivesTextFormsAndFormats)
{
    struct Case { std::vector<Arg> args; std::string text; };
    const Case cases[] = {
        {{5}, "5"},
        {{2.5}, "2.50"},
        {{"plain"}, "plain"},
        {{"{1} {0}", "a", "b"}, "b a"},
        {{"{0}{2}", "a", "b"}, "a{2}"},           // an index with no value stays
        {{"{0}", 7}, "7"},                         // values take their text form
        {{"{0}"}, "{0}"},                          // no values: not a format
        {{5, "x"}, "5"},                           // a format must be a string
        {{Arg::Array({1, "x"})}, "[ 1,\"x\" ]"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Call("string", c.args).Text(), c.text);
}

TEST_F(NumberSection, PlaceholderFormatting)
{
    const char* ab[] = {"a", "b"};
    const char* reentrant[] = {"{1}", "b"};
    struct Case { const char* format; const char* const* texts; int count; std::string out; };
    // In "{x{1}}" the outer brace opens no placeholder, so it is copied and the scan still finds
    // {1} inside. The expected text with the accented letters is split into two literals because b
    // is a hex digit and would otherwise be read as part of the \xA9 escape.
    const Case cases[] = {
        {"{0}{0}", ab, 2, "aa"},          {"{00} {01}", ab, 2, "{00} {01}"},
        {"{1", ab, 2, "{1"},              {"{x{1}}", ab, 2, "{xb}"},
        {"{-1}", ab, 2, "{-1}"},          {"{0}", reentrant, 2, "{1}"},   // inserted text is not scanned
        {"\xC3\xA9{1}\xC3\xA9", ab, 2, "\xC3\xA9" "b\xC3\xA9"},
        {"{0}", ab, 0, "{0}"},            {"", ab, 2, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(String_FormatArgs(c.format, c.texts, c.count), c.out) << c.format;
    EXPECT_EQ(String_FormatArgs(nullptr, ab, 2), "");

    // Placeholders of 1000 and more keep their closing brace.
    std::vector<std::string> values;
    for (int i = 0; i <= 1234; ++i) values.push_back("v" + std::to_string(i));
    // The pointers are collected after values has stopped growing; a later push_back could move
    // the strings and leave the earlier pointers dangling.
    std::vector<const char*> texts;
    for (const std::string& v : values) texts.push_back(v.c_str());
    // The 1235 values have indexes 0 to 1234, so {1235} is the first index without a value and
    // stays as written, as does the unclosed {1000 at the end.
    EXPECT_EQ(String_FormatArgs("{1000}|{1234}|{1235}|{1000", texts.data(), int(texts.size())),
              "v1000|v1234|{1235}|{1000");
}

TEST_F(NumberSection, StringExtFormatsAnArray)
{
    EXPECT_EQ(Text("string_ext", {"{0}-{1}", Arg::Array({"a", 1})}), "a-1");
    EXPECT_EQ(Text("string_ext", {"{0}{1}", Arg::Array({"x"})}), "x{1}");
    struct Bad { std::vector<Arg> args; const char* message; };
    // Argument 0 is checked first, and a missing argument is reported like one of the wrong kind:
    // a lone format fails on argument 1, an empty call on argument 0.
    const Bad bad[] = {
        {{5, Arg::Array({})}, "string_ext :: argument 0 is not a string"},
        {{"{0}", 5}, "string_ext :: argument 1 is not an array"},
        {{"{0}"}, "string_ext :: argument 1 is not an array"},
        {{}, "string_ext :: argument 0 is not a string"},
    };
    for (const Bad& b : bad) {
        Error_ClearLast();
        EXPECT_EQ(Call("string_ext", b.args).Kind(), RVK_UNDEFINED);
        EXPECT_EQ(LastError(), b.message);
    }
}

TEST_F(NumberSection, StringFormatBuildsTheWholeField)
{
    struct Case { std::vector<Arg> args; std::string text; };
    // The total covers the part before the decimal point, sign included; the point and the
    // decimals are added to it. 3.14159 with 3 and 2 fills 3 + 1 + 2 = 6 characters, so "3.14"
    // gets two leading spaces.
    const Case cases[] = {
        {{3.14159, 3, 2}, "  3.14"},
        {{3.14159, 1, 0}, "3"},
        {{-1.5, 5, 1}, "   -1.5"},
        {{2.5, -3, 1}, "2.5"},            // a negative total counts as 0
        {{2.25, 0, -1}, "2"},             // so do negative decimals
        {{"text", 10, 2}, "text"},        // a string is returned unchanged
        {{12345.678, 2, 1}, "12345.7"},   // a field narrower than the number does not cut it
    };
    for (const Case& c : cases) EXPECT_EQ(Call("string_format", c.args).Text(), c.text);

    EXPECT_EQ(Text("string_format", {1.5, 400, 0}), std::string(399, ' ') + "2");
    // 1e300 has 301 digits before the point, plus ".00". The nearest double is not an exact power
    // of ten, so just the length, the start and the end are compared.
    const std::string huge = Text("string_format", {1e300, 0, 2});
    EXPECT_EQ(huge.size(), 301u + 3u);
    EXPECT_EQ(huge.substr(0, 2), "10");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

TEST_F(NumberSection, GeometryInSinglePrecision)
{
    // Y grows downwards, so the direction to (0, 10) is 270 and lengthdir_y at 90 degrees is
    // negative. lengthdir_x drops a tiny excess over a whole number, 3.00001 giving 3, but does
    // not raise 2.99999. Normalising a zero vector gives NaN. Angle differences fall in -180 up to
    // but not including 180: 10 - 350 = -340, plus 360 is 20.
    ExpectExact({
        {"point_distance", {0, 0, 3, 4}, 5},          {"point_distance_3d", {0, 0, 0, 1, 2, 2}, 3},
        {"point_distance", {0.1, 0, 0, 0}, double(0.1f)},
        {"point_direction", {0, 0, 0, 10}, 270},      {"point_direction", {0, 0, 10, 0}, -0.0},
        {"point_direction", {0, 0, -10, 0}, 180},     {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, 0, 0}, 0},         {"point_direction", {0, 0, 1, -1}, 45},
        {"point_direction", {0, 0, 1, 1}, 315},
        {"lengthdir_x", {10, 0}, 10},                 {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 90}, -0.0},              {"lengthdir_y", {10, 0}, -0.0},
        {"lengthdir_x", {3.00001, 0}, 3},             {"lengthdir_x", {-3.00001, 0}, -3},
        {"lengthdir_x", {2.99999, 0}, double(2.99999f)},
        {"dot_product", {1, 2, 3, 4}, 11},            {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {1, 0, 0, 1}, 0},  {"dot_product_normalized", {1, 0, 2, 0}, 1},
        {"dot_product_normalised", {0, 0, 1, 0}, kNaN},
        {"dot_product_3d_normalised", {0, 0, 3, 0, 0, -2}, -1},
        {"angle_difference", {10, 350}, 20},          {"angle_difference", {350, 10}, -20},
        {"angle_difference", {180, 0}, -180},         {"angle_difference", {0, 180}, -180},
        {"angle_difference", {725, 0}, 5},
    });
}

TEST_F(NumberSection, EpsilonAcceptsOnlyValuesBelowOne)
{
    // Reads the default, so it must come before the first math_set_epsilon.
    EXPECT_EQ(Real("math_get_epsilon"), 0.00001);
    struct Case { double set; double expected; };
    // The rows depend on their order, since a refused value leaves the previous setting: 1 keeps
    // the 1e-11 that setting 0 produced, and 2 keeps 0.5.
    const Case cases[] = {{0.1, 0.1}, {0, 1e-11}, {1, 1e-11}, {-0.5, 1e-11}, {kNaN, 1e-11}, {0.5, 0.5}, {2, 0.5}};
    for (const Case& c : cases) {
        EXPECT_EQ(Call("math_set_epsilon", {c.set}).Kind(), RVK_UNDEFINED);
        EXPECT_EQ(Real("math_get_epsilon"), c.expected) << c.set;
        EXPECT_EQ(g_CompareEpsilon, c.expected);
    }
}

} // namespace
