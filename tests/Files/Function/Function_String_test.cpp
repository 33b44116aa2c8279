// String built-ins called through the built-in table: characters and positions in UTF-8,
// editing, searching over character starts, joining, splitting and iteration.
#include "Files/Function/Function_String.h"

#include "tests/Files/Function/BuiltinCallKit.h"

#include "Files/Code/Code_Exception.h"

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace {

// a, e with acute accent (2 bytes), a 4-byte emoji: 3 characters in 7 bytes.
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80";
const std::string kEAcute = "\xC3\xA9";
const std::string kCapitalEAcute = "\xC3\x89";
const std::string kEmoji = "\xF0\x9F\x98\x80";

using Strings = std::vector<std::string>;

struct TextCase {
    const char* name;
    std::vector<Arg> args;
    std::string expected;
};

struct NumberCase {
    const char* name;
    std::vector<Arg> args;
    double expected;
};

class StringBuiltins : public SectionBuiltins {
protected:
    void ExpectTexts(const std::vector<TextCase>& cases)
    {
        for (const TextCase& c : cases) {
            Result r = Call(c.name, c.args);
            EXPECT_EQ(r.Kind(), RVK_STRING) << c.name;
            EXPECT_EQ(r.Text(), c.expected) << c.name << " case expecting \"" << c.expected << "\"";
        }
    }
    void ExpectNumbers(const std::vector<NumberCase>& cases)
    {
        for (const NumberCase& c : cases) {
            Result r = Call(c.name, c.args);
            EXPECT_EQ(r.Kind(), RVK_NUMBER) << c.name;
            EXPECT_EQ(r.Real(), c.expected) << c.name << " case expecting " << c.expected;
        }
    }
};

TEST_F(StringBuiltins, LengthsAndCharactersCountCodePoints)
{
    ExpectNumbers({
        {"string_length", {kMixed}, 3},          {"string_byte_length", {kMixed}, 7},
        {"string_length", {""}, 0},              {"string_length", {12.5}, 5},   // the text "12.50"
        {"string_ord_at", {"abc", 4}, 0},        {"string_ord_at", {"abc", 5}, -1},
        {"string_ord_at", {"abc", -3}, 97},      {"string_ord_at", {kEAcute, 1}, 233},
        {"string_ord_at", {kMixed, 3}, 0x1F600}, {"string_ord_at", {kMixed, 4}, 0},
        {"string_byte_at", {"abc", 0}, 97},      {"string_byte_at", {"abc", 99}, 99},
        {"string_byte_at", {kEAcute, 2}, 0xA9},  {"string_byte_at", {"", 1}, 0},
        {"ord", {kEAcute}, 233},                 {"ord", {""}, 0},
        {"ord", {kEmoji + "x"}, 0x1F600},
    });
    ExpectTexts({
        {"string_char_at", {"abc", 0}, "a"},      {"string_char_at", {"abc", 3}, "c"},
        {"string_char_at", {"abc", 4}, ""},       {"string_char_at", {kMixed, 2}, kEAcute},
        {"string_char_at", {kMixed, 3}, kEmoji},  {"string_char_at", {kMixed, 9}, ""},
        {"chr", {233}, kEAcute},                  {"chr", {0x1F600}, kEmoji},
        {"chr", {65}, "A"},                       {"chr", {0}, ""},
        {"chr", {0x110000}, "\xF4\x90\x80\x80"},  {"chr", {0x200000}, "\xF0\x80\x80\x80"},
        {"ansi_char", {233}, "\xE9"},             {"ansi_char", {0x141}, "A"},
        {"ansi_char", {0}, ""},
    });
}

TEST_F(StringBuiltins, SetByteAtChecksItsIndex)
{
    ExpectTexts({
        {"string_set_byte_at", {"abc", 2, 0x141}, "aAc"},
        {"string_set_byte_at", {"abc", 2, 0}, "a"},   // a zero byte ends the text
        {"string_set_byte_at", {"abc", 3, 'd'}, "abd"},
    });
    for (int index : {0, 4, -1}) {
        Error_ClearLast();
        EXPECT_EQ(Text("string_set_byte_at", {"abc", index, 65}), "abc") << index;
        EXPECT_EQ(LastError(), "string_set_byte_at : index beyond end of string") << index;
    }
    EXPECT_EQ(Text("string_set_byte_at", {"", 1, 65}), "");
    EXPECT_EQ(LastError(), "string_set_byte_at : index beyond end of string");
}

TEST_F(StringBuiltins, SearchesGiveCharacterPositions)
{
    const std::string tail = kMixed + "b";   // b is the fourth character, at byte 8
    ExpectNumbers({
        {"string_pos", {"", "abc"}, 1},              {"string_pos", {"", ""}, 1},
        {"string_pos", {"bc", "abc"}, 2},            {"string_pos", {"abcd", "abc"}, 0},
        {"string_pos", {"x", "abc"}, 0},             {"string_pos", {kEmoji, tail}, 3},
        {"string_pos", {"b", tail}, 4},              {"string_pos", {"\xA9", kMixed}, 0},
        {"string_pos_ext", {"a", "abca", 2}, 4},     {"string_pos_ext", {"a", "abca", 5}, 0},
        {"string_pos_ext", {"a", "abca", 0}, 1},     {"string_pos_ext", {"a", "abca", -1}, 0},
        {"string_pos_ext", {"b", tail + "b", 4}, 4}, {"string_pos_ext", {"b", tail + "b", 5}, 5},
        {"string_pos_ext", {"abcd", "abc", 1}, 0},
        {"string_last_pos", {"a", "abca"}, 4},       {"string_last_pos", {"a", ""}, 0},
        {"string_last_pos", {"abcd", "abc"}, 0},     {"string_last_pos", {kEAcute, kEAcute + "x" + kEAcute}, 3},
        {"string_last_pos", {"q", "abc"}, 0},
        {"string_last_pos_ext", {"a", "abca", 3}, 1},  {"string_last_pos_ext", {"a", "abca", 10}, 4},
        {"string_last_pos_ext", {"a", "abca", 0}, 0},  {"string_last_pos_ext", {"a", "abca", -2}, 0},
        {"string_last_pos_ext", {kEAcute, kEAcute + "x" + kEAcute, 2}, 1},
        {"string_count", {"aa", "aaaa"}, 3},         {"string_count", {"", kMixed}, 3},
        {"string_count", {kEAcute, kEAcute + kEAcute}, 2}, {"string_count", {"abcd", "abc"}, 0},
        {"string_count", {"x", ""}, 0},
    });
    struct Ends { const char* name; std::string s, part; bool expected; };
    const Ends ends[] = {
        {"string_starts_with", "hello", "he", true}, {"string_starts_with", "hello", "lo", false},
        {"string_starts_with", "he", "hello", false}, {"string_starts_with", "hello", "", true},
        {"string_ends_with", "hello", "lo", true},   {"string_ends_with", "hello", "he", false},
        {"string_ends_with", "lo", "hello", false},  {"string_ends_with", kMixed, kEmoji, true},
    };
    for (const Ends& e : ends) {
        Result r = Call(e.name, {e.s, e.part});
        EXPECT_EQ(r.Kind(), RVK_BOOL) << e.name;
        EXPECT_EQ(r.Real(), e.expected ? 1.0 : 0.0) << e.name << " " << e.s << " " << e.part;
    }
}

// The walk steps over characters by their lead bytes alone: a byte that a longer lead byte
// covers is never a match position, however it looks, and a match that ends inside a
// character resumes the walk from there.
TEST_F(StringBuiltins, MatchesOnlyAtStartsOfTheWalk)
{
    const std::string covered = "\xC3" "ab";   // steps: C3 61 | 62
    ExpectNumbers({
        {"string_pos", {"a", covered}, 0},
        {"string_pos", {"b", covered}, 2},
        {"string_count", {"a", covered}, 0},
        {"string_length", {covered}, 3},      // the character count counts lead bytes
        {"string_pos", {"b", "ab" + kEAcute + "b"}, 2},
    });
    ExpectTexts({
        {"string_replace_all", {covered, "a", "X"}, covered},
        {"string_replace_all", {"xa" + covered, "a", "X"}, "xX" + covered},
        // After the lone lead byte is matched the walk stands on a continuation byte, which steps
        // three bytes and so never reaches the second lead byte.
        {"string_replace_all", {kEAcute + "a" + kEAcute + "a", "\xC3", ""}, "\xA9" "a" + kEAcute + "a"},
        {"string_copy", {covered, 2, 1}, "b"},
    });
    // The same faults after ASCII prefixes of many lengths and followed by padding, so that they
    // fall at every place in and across the 64-byte blocks of the fast check and its short tail;
    // valid sequences as the controls.
    struct Fault { std::string bytes; bool coversA; };
    const Fault faults[] = {
        {"\xC3" "ab", true},             // two-byte lead without its continuation byte
        {"\xE2\x82" "ab", true},        // three-byte lead with one
        {"\xF0\x9F\x98" "ab", true},    // four-byte lead with two
        {"\x80" "ab", true},             // a stray continuation byte steps as a lead
        {"\xFF\x80" "ab", true},         // 0xFF steps three bytes
        {kEAcute + "ab", false},
        {"\xE2\x82\xAC" "ab", false},
        {kEmoji + "ab", false},
    };
    std::vector<int> prefixes;
    for (int k = 0; k < 18; ++k) prefixes.push_back(k);
    for (int k = 56; k < 72; ++k) prefixes.push_back(k);
    for (const Fault& f : faults) {
        for (const int k : prefixes) {
            for (const size_t pad : {size_t(0), size_t(80)}) {
                const std::string text = std::string(size_t(k), 'x') + f.bytes + std::string(pad, 'y');
                EXPECT_EQ(Real("string_pos", {"a", text}), f.coversA ? 0 : k + 2) << k << " " << f.bytes;
                EXPECT_EQ(Real("string_pos", {"b", text}), f.coversA ? k + 2 : k + 3) << k << " " << f.bytes;
                EXPECT_EQ(Real("string_count", {"a", text + text}), f.coversA ? 0 : 2) << k << " " << f.bytes;
            }
        }
    }
}

// A string remembers what reading it by position taught it (its ASCII prefix, the last position
// read with its byte offset), so every read after the first starts from there. Whatever order the
// positions come in, on whatever text, each read gives what stepping from the start gives: the
// model below is that walk, the lead byte alone deciding each step's length.
TEST_F(StringBuiltins, PositionsReadInAnyOrderGiveTheWalksResults)
{
    const std::string ja = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";   // three 3-byte characters
    std::string mixed, prose;
    for (int i = 0; i < 12; ++i) mixed += kMixed + "bc";
    for (int i = 0; i < 9; ++i) prose += "the quick " + kEAcute + ja + " fox, ";
    const std::string texts[] = {
        "",
        "hello, world",
        std::string(100, 'x') + kEAcute + std::string(30, 'y'),   // a long ASCII prefix
        mixed,
        prose,
        kEmoji + kEmoji + kEmoji,
        "\xC3" "ab\xC3" "ab" + kEAcute + "z",                       // leads that step over ASCII bytes
        "\x80" "ab\xFF\x80" "cd" + kEmoji,                         // stray continuation bytes step too
        "ab" + kEAcute + "\xE2\x82",                                // cut short by the end
    };
    for (const std::string& s : texts) {
        std::vector<size_t> starts;   // the walk: byte offset of each character
        for (size_t pos = 0; pos < s.size();) {
            starts.push_back(pos);
            const unsigned char b = uint8_t(s[pos]);
            pos = std::min(s.size(), pos + (b < 0x80 ? 1 : (b & 0xF8) == 0xF0 ? 4 : (b & 0x20) ? 3 : 2));
        }
        const int count = int(starts.size());
        auto at = [&](int k) { return k < count ? starts[size_t(k)] : s.size(); };   // offset of step k
        int continuations = 0;
        for (const char c : s) continuations += (uint8_t(c) & 0xC0) == 0x80;

        std::vector<int> forward;
        for (int p = -1; p <= count + 2; ++p) forward.push_back(p);
        std::vector<int> backward(forward.rbegin(), forward.rend());
        std::vector<int> scattered = forward;
        uint32_t seed = 7;
        for (size_t i = scattered.size(); i > 1; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(scattered[i - 1], scattered[(seed >> 8) % i]);
        }
        Arg text(s);   // one string record read throughout, in every order
        for (const std::vector<int>* order : {&forward, &backward, &scattered, &forward}) {
            for (const int p : *order) {
                const int k = std::max(p, 1) - 1;   // steps from the start
                const std::string where = "p=" + std::to_string(p) + " in \"" + s + "\"";
                const std::string ch = k < count ? s.substr(at(k), at(k + 1) - at(k)) : "";
                EXPECT_EQ(Text("string_char_at", {text, p}), ch) << where;
                EXPECT_EQ(Real("string_ord_at", {text, p}), k < count ? Real("ord", {ch}) : k == count ? 0 : -1) << where;
                EXPECT_EQ(Text("string_copy", {text, p, 2}), k < count ? s.substr(at(k), at(k + 2 < count ? k + 2 : count) - at(k)) : "")
                    << where;
                EXPECT_EQ(Text("string_insert", {"|", text, p}), s.substr(0, at(k)) + "|" + s.substr(at(k))) << where;
                EXPECT_EQ(Text("string_delete", {text, p, 3}),
                          p < 1 || k >= count ? s : s.substr(0, at(k)) + s.substr(at(std::min(k + 3, count))))
                    << where;
                // The first character start from p on where the text holds the character at p.
                double found = 0;
                if (p >= 0 && k < count)
                    for (int j = k; j < count && !found; ++j)
                        if (s.compare(at(j), ch.size(), ch) == 0 && at(j) + ch.size() <= s.size()) found = j + 1;
                EXPECT_EQ(Real("string_pos_ext", {ch, text, p}), p < 0 || k > count ? 0 : ch.empty() ? k + 1 : found) << where;
                EXPECT_EQ(Real("string_length", {text}), double(s.size()) - continuations) << where;
            }
        }
    }
}

TEST_F(StringBuiltins, CuttingAndEditing)
{
    ExpectTexts({
        {"string_copy", {"hello", 0, 2}, "he"},        {"string_copy", {"hello", 5, 10}, "o"},
        {"string_copy", {"hello", 6, 1}, ""},          {"string_copy", {"hello", 2, -1}, ""},
        {"string_copy", {kMixed + "b", 2, 2}, kEAcute + kEmoji},
        {"string_delete", {"hello", 2, 2}, "hlo"},     {"string_delete", {"hello", 0, 2}, "hello"},
        {"string_delete", {"hello", 2, 0}, "hello"},   {"string_delete", {"hello", 6, 1}, "hello"},
        {"string_delete", {"hello", 4, 10}, "hel"},    {"string_delete", {kMixed + "b", 2, 2}, "ab"},
        {"string_insert", {"X", "abc", 0}, "Xabc"},    {"string_insert", {"X", "abc", 4}, "abcX"},
        {"string_insert", {"X", "abc", 99}, "abcX"},   {"string_insert", {"X", "abc", 2}, "aXbc"},
        {"string_insert", {kEAcute, kEmoji + kEmoji, 2}, kEmoji + kEAcute + kEmoji},
        {"string_replace", {"banana", "a", "b"}, "bbnana"},
        {"string_replace_all", {"banana", "a", "b"}, "bbnbnb"},
        {"string_replace_all", {"aaaa", "aa", "a"}, "aa"},
        {"string_replace_all", {"abc", "", "x"}, "abc"},
        {"string_replace_all", {"abc", "abcd", "x"}, "abc"},
        {"string_replace_all", {kEAcute + "x" + kEAcute, kEAcute, "e"}, "exe"},
        {"string_replace_all", {"a.b.c", ".", ""}, "abc"},
        {"string_replace_all", {"ab", "ab", "abab"}, "abab"},   // inserted text is not scanned again
        {"string_repeat", {"ab", 3}, "ababab"},        {"string_repeat", {"ab", 0}, ""},
        {"string_repeat", {"ab", -2}, ""},             {"string_repeat", {"", 5}, ""},
        {"string_letters", {"a1b2" + kEAcute}, "ab"},  {"string_digits", {"a1b2" + kEAcute}, "12"},
        {"string_lettersdigits", {"a1-b2 " + kEAcute}, "a1b2"},
        {"string_digits", {std::string(300, '-') + "42"}, "42"},
        {"string_hash_to_newline", {"a#b"}, "a\r\nb"}, {"string_hash_to_newline", {"\\#"}, "#"},
        {"string_hash_to_newline", {"\\\\#"}, "\\#"},  {"string_hash_to_newline", {"\\a#"}, "\\a\r\n"},
        {"string_hash_to_newline", {"##"}, "\r\n\r\n"},
    });
    EXPECT_EQ(String_Replace("banana", "an", "AN", true), "bANANa");
    EXPECT_EQ(String_Replace(nullptr, "a", "b", true), "");
    EXPECT_EQ(String_Replace("abc", "", "b", true), "abc");
}

TEST_F(StringBuiltins, RepeatRefusesATextTooLongForAString)
{
    Result r = Call("string_repeat", {std::string(1024, 'x'), 4 * 1024 * 1024});
    EXPECT_EQ(r.Kind(), RVK_UNDEFINED);
    EXPECT_EQ(LastError(), "string_repeat :: the result would be longer than 2147483647 bytes");
}

TEST_F(StringBuiltins, CaseChangesWithoutTouchingTheLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ExpectTexts({
        {"string_upper", {"ab" + kEAcute + "C"}, "AB" + kCapitalEAcute + "C"},
        {"string_lower", {"AB" + kCapitalEAcute + "c"}, "ab" + kEAcute + "c"},
        {"string_upper", {kEmoji + "z"}, kEmoji + "Z"},
        {"string_lower", {"\xCE\xA3"}, "\xCF\x83"},                   // Greek capital sigma
        {"string_upper", {"\xF0\x90\x90\xA8"}, "\xF0\x90\x90\xA8"},   // a lower-case letter above U+FFFF stays
        {"string_upper", {"a\xC3"}, "A\xC3"},                         // a cut-short sequence is kept
        {"string_lower", {"\x83\x81"}, "\x83\x81"},                  // so are stray continuation bytes
        {"string_upper", {"123 _"}, "123 _"},
    });
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(StringBuiltins, TrimmingUsesTheWhiteSpaceClass)
{
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", bom = "\xEF\xBB\xBF";
    ExpectTexts({
        {"string_trim", {nbsp + " ab\t"}, "ab"},
        {"string_trim", {ideographic + "a b" + bom}, "a b"},
        {"string_trim", {" \r\n\t"}, ""},
        {"string_trim_start", {nbsp + " ab "}, "ab "},
        {"string_trim_end", {nbsp + " ab \x0B"}, nbsp + " ab"},
        {"string_trim_end", {kMixed}, kMixed},
        {"string_trim", {"\xC2\xA1x"}, "\xC2\xA1x"},   // U+00A1 is not white space
    });
}

TEST_F(StringBuiltins, ConcatenationAndJoining)
{
    Arg abc = Arg::Array({"a", "b", "c"});
    Arg xyz = Arg::Array({"x", "y", "z"});
    ExpectTexts({
        {"string_concat", {"a", 1, 2.5}, "a12.50"},
        {"string_concat", {kEmoji}, kEmoji},
        {"string_concat", {Arg::Array({1, 2})}, "[ 1,2 ]"},
        {"string_concat_ext", {abc}, "abc"},
        {"string_concat_ext", {abc, -1, -2}, "cb"},
        {"string_concat_ext", {abc, 1}, "bc"},
        {"string_concat_ext", {Arg::Array({})}, ""},
        {"string_join", {",", 1, 2, 3}, "1,2,3"},
        {"string_join", {","}, ""},
        {"string_join", {", ", "x"}, "x"},
        {"string_join_ext", {"-", xyz, 1}, "y-z"},
        {"string_join_ext", {"-", xyz, -1, -3}, "z-y-x"},
        {"string_join_ext", {"-", xyz, 0, 0}, ""},
        {"string_join_ext", {"-"}, ""},
    });
    struct Bad { const char* name; std::vector<Arg> args; const char* message; };
    const Bad bad[] = {
        {"string_concat", {}, "string_contact :: needs at least 1 argument to operate on"},
        {"string_concat_ext", {"abc"}, "string_build_ext :: argument 0 is not an array"},
        {"string_concat_ext", {}, "string_build_ext :: argument 0 is not an array"},
        {"string_join_ext", {"-", "abc"}, "string_build_ext :: argument 1 is not an array"},
    };
    for (const Bad& b : bad) {
        Error_ClearLast();
        Result r = Call(b.name, b.args);
        EXPECT_EQ(r.Kind(), RVK_UNDEFINED) << b.name;
        EXPECT_EQ(LastError(), b.message) << b.name;
    }
}

TEST_F(StringBuiltins, SplittingAtOneDelimiter)
{
    struct Case { std::vector<Arg> args; Strings pieces; };
    const Case cases[] = {
        {{"a,b,,c", ","}, {"a", "b", "", "c"}},
        {{"a,b,,c", ",", true}, {"a", "b", "c"}},
        {{"a,b,,c", ",", false, 1}, {"a", "b,,c"}},
        {{"a,,b,c", ",", true, 2}, {"a", "b,c"}},   // a skipped empty piece still counts as a split
        {{",a,", ","}, {"", "a", ""}},
        {{",a,", ",", true}, {"a"}},
        {{"abc", ","}, {"abc"}},
        {{"", ","}, {""}},
        {{"", ",", true}, {}},
        {{"a" + kEAcute + "b" + kEAcute + "c", kEAcute}, {"a", "b", "c"}},
        {{"a--b---c", "--"}, {"a", "b", "-c"}},
        {{"abc", ""}, {"abc"}},
    };
    for (const Case& c : cases) {
        Result r = Call("string_split", c.args);
        EXPECT_EQ(r.Texts(), c.pieces) << "splitting \"" << c.args[0].v.AsString() << "\"";
    }
    // A maximum of 0 or less gives the first argument itself, whatever its kind.
    Result held = Call("string_split", {5, ",", false, 0});
    ASSERT_EQ(held.Texts(), Strings{"#5.000000"});
    Result none = Call("string_split", {"a,b", ",", false, -1});
    EXPECT_EQ(none.Texts(), Strings{"a,b"});
}

TEST_F(StringBuiltins, SplittingAtAnyOfSeveralDelimiters)
{
    struct Case { std::vector<Arg> args; Strings pieces; };
    const Case cases[] = {
        {{"a-b+c", Arg::Array({"-", "+"})}, {"a", "b", "c"}},
        {{"abc", Arg::Array({"ab", "a"})}, {"", "c"}},   // the first delimiter in array order wins
        {{"abc", Arg::Array({})}, {"abc"}},
        {{"abc", Arg::Array({"", "zz"})}, {"abc"}},
        {{"a-b-c", Arg::Array({"-"}), false, 1}, {"a", "b-c"}},
        {{"a--b", Arg::Array({"-"}), true}, {"a", "b"}},
        {{"x1y22z", Arg::Array({1, 22})}, {"x", "y", "z"}},   // delimiters in their text form
    };
    for (const Case& c : cases) {
        Result r = Call("string_split_ext", c.args);
        EXPECT_EQ(r.Texts(), c.pieces) << "splitting \"" << c.args[0].v.AsString() << "\"";
    }
    Result held = Call("string_split_ext", {"a-b", Arg::Array({"-"}), false, 0});
    EXPECT_EQ(held.Texts(), Strings{"a-b"});

    Result bad = Call("string_split_ext", {"a-b", "-"});
    EXPECT_EQ(LastError(), "string_split_ext :: argument 1 is not an array");
    EXPECT_EQ(bad.Texts(), Strings{});
}

// The callback of the iteration tests: records (character, position) pairs.
std::vector<std::pair<std::string, double>> g_visits;

void RecordVisit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ASSERT_EQ(argc, 2);
    g_visits.emplace_back(std::string(args[0].str->m_text, size_t(args[0].str->Length())), args[1].real);
    result = 0.0;
}

TEST_F(StringBuiltins, ForeachVisitsCharactersInWalkOrder)
{
    BuiltinTable_Add("test_record_visit", RecordVisit, 2, false);
    const double fn = BuiltinTable_Count() - 1;
    using Visits = std::vector<std::pair<std::string, double>>;
    struct Case { std::vector<Arg> args; Visits visits; };
    const Case cases[] = {
        {{"abc", fn}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {{"abc", fn, -1, -3}, {{"c", 3}, {"b", 2}, {"a", 1}}},
        {{"abc", fn, 2, 1}, {{"b", 2}}},
        {{"abc", fn, 0, 2}, {{"a", 1}, {"b", 2}}},
        {{"abc", fn, 3, -2}, {{"c", 3}, {"b", 2}}},
        {{kMixed, fn}, {{"a", 1}, {kEAcute, 2}, {kEmoji, 3}}},
        {{kMixed, fn, -1, -2}, {{kEmoji, 3}, {kEAcute, 2}}},
        {{"", fn}, {}},
        {{"abc", fn, 1, 0}, {}},
    };
    for (const Case& c : cases) {
        g_visits.clear();
        Result r = Call("string_foreach", c.args);
        EXPECT_EQ(r.Kind(), RVK_UNDEFINED);
        EXPECT_EQ(g_visits, c.visits) << "over \"" << c.args[0].v.AsString() << "\"";
    }
    g_visits.clear();
    Call("string_foreach", {"abc", "not a function"});
    EXPECT_EQ(LastError(), "string_foreach :: argument 1 is neither a method or a function");
    Error_ClearLast();
    Call("string_foreach", {"abc"});
    EXPECT_EQ(LastError(), "string_foreach :: argument 1 is neither a method or a function");
    EXPECT_TRUE(g_visits.empty());
}

void RecordVisitUntilB(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RecordVisit(result, self, other, argc, args);
    if (g_visits.back().first == "b") RaiseRuntimeError("stop at %s", "b");
}

// A script exception raised by the callback leaves the built-in at once.
TEST_F(StringBuiltins, ForeachStopsWhenTheCallbackThrows)
{
    BuiltinTable_Add("test_visit_until_b", RecordVisitUntilB, 2, false);
    const double fn = BuiltinTable_Count() - 1;
    Variable_SetRegistryExists(true);   // runtime errors are thrown from now on
    g_visits.clear();
    bool caught = false;
    try {
        Call("string_foreach", {"abcd", fn});
    } catch (const KKPFLException&) {
        caught = true;
    }
    Variable_SetRegistryExists(false);
    EXPECT_TRUE(caught);
    using Visits = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(g_visits, (Visits{{"a", 1}, {"b", 2}}));
}

// Every fixed-count built-in called with no arguments reports the missing ones and reads
// nothing past them (the sanitizer build checks the reads).
TEST_F(StringBuiltins, MissingArgumentsAreReportedNotRead)
{
    const char* names[] = {"chr", "ord", "string_length", "string_pos", "string_copy", "string_byte_at",
                           "string_insert", "string_replace_all", "string_trim", "string_upper"};
    for (const char* name : names) {
        Error_ClearLast();
        Call(name, {});
        EXPECT_NE(LastError().find("incorrect type (unknown)"), std::string::npos) << name << ": " << LastError();
    }
    Result split = Call("string_split", {});
    EXPECT_EQ(split.Texts(), Strings{});
}

} // namespace
