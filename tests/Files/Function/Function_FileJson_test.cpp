// JSON conversion through the built-ins: the exact text written, values and structs read back,
// ds_maps with nested maps and lists, and the errors.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_DsNative.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Calls go through the built-in table by name, so argument checks and error messages are tested
// along with the conversion.
struct Json : ::testing::Test {
    void SetUp() override
    {
        if (BuiltinTable_Count() == 0) InitFunctions_File();
        Error_ClearLast();
    }
    static std::string Stringify(const Arg& a) { return CallBuiltin("json_stringify", {a}).Text(); }
    static Result Parse(const Arg& a) { return CallBuiltin("json_parse", {a}); }
};

// Builds a plain struct argument from name and value pairs, added in the order given.
Arg Struct(std::initializer_list<std::pair<const char*, Arg>> members)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    RValue_NewStruct(&v);
    Struct_InitPlainObject(&v);
    for (const auto& [name, value] : members) v.obj->AddValue(name, &value.v, KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE);
    // The argument is made before the local reference is dropped; in the other order the struct
    // could be gone before out took hold of it.
    Arg out(v);
    RValue_FreeIfRef(&v);
    return out;
}

// A plain integer in an Arg is written as a real (1 gives 1.0), so the int64 cases need their kind
// set by hand.
Arg Int64(int64_t n)
{
    RValue v;
    v.i64 = n;
    v.flags = 0;
    v.kind = RVK_INT64;
    return Arg(v);
}

// The slot lies inside the struct that the result holds, so the result must outlive the pointer.
RValue* Member(const Result& r, const char* name) { return r.v.obj->FindVarSlotByName(name); }

std::string MapText(int map)
{
    return CallBuiltin("json_encode", {map}).Text();
}

TEST_F(Json, TextWrittenForValues)
{
    // Reals carry a decimal point or an exponent, with up to 32 significant digits, so 0.1 shows
    // the double nearest to it. An int64 strictly inside the 32-bit range is written bare, while
    // the two limits 2147483647 and -2147483648 already come out as reals. 2^53 + 1 has no exact
    // double, so it is wrapped as hexadecimal text: 20000000000001. Slashes and control bytes are
    // escaped, and UTF-8 bytes pass through unchanged.
    const struct {
        Arg value;
        const char* text;
    } rows[] = {
        {Struct({{"a", 1}, {"b", "x"}}), "{ \"a\": 1.0, \"b\": \"x\" }"},
        {Struct({}), "{ }"},
        {Arg::Array({}), "[ ]"},
        {Arg::Array({1, "s", true}), "[ 1.0, \"s\", true ]"},
        {0.5, "0.5"},
        {0.1, "0.10000000000000000555111512312578"},
        {1e40, "1.0000000000000000303786028427004e+40"},
        {1e20, "100000000000000000000.0"},
        {std::numeric_limits<double>::infinity(), "\"infinity\""},
        {-std::numeric_limits<double>::infinity(), "\"-infinity\""},
        {std::nan(""), "\"nan\""},
        {"q\"/\\\b\t\n\r\x01\xC3\xA9", "\"q\\\"\\/\\\\\\b\\t\\n\\r\\u0001\xC3\xA9\""},
        {Int64(2147483646), "2147483646"},
        {Int64(2147483647), "2147483647.0"},
        {Int64(-2147483648LL), "-2147483648.0"},
        {Int64((1LL << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {Arg::OfKind(RVK_UNDEFINED), "null"},
    };
    for (const auto& row : rows) EXPECT_EQ(Stringify(row.value), row.text);
    EXPECT_EQ(Stringify(Struct({{"a", 1}, {"b", "x"}})).size(), 22u);
}

TEST_F(Json, CyclesBecomeNull)
{
    Arg s = Struct({{"n", 1}});
    // The struct becomes a member of itself. The writer puts null where it meets a struct it is
    // still inside, and would otherwise never end.
    s.v.obj->AddValue("self", &s.v, KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE);
    EXPECT_EQ(Stringify(s), "{ \"n\": 1.0, \"self\": null }");
    RValue* self = s.v.obj->FindVarSlotByName("self");
    self->kind = RVK_UNDEFINED;   // break the cycle so the struct can go
}

TEST_F(Json, ParseGivesValuesStructsAndArrays)
{
    Result a = Parse("[1, null, true]");
    ASSERT_EQ(a.Kind(), RVK_ARRAY);
    ASSERT_EQ(a.v.arr->Length(), 3);
    EXPECT_EQ(a.v.arr->ElementAt(0)->real, 1);
    // Inside an array, null becomes a pointer value holding null and not undefined; it is still
    // one of the three elements.
    EXPECT_EQ(a.v.arr->ElementAt(1)->kind, RVK_PTR);
    EXPECT_EQ(a.v.arr->ElementAt(1)->ptr, nullptr);
    // Booleans are read back as the real 1, which is why parsed text with true in it is later
    // written as 1.0.
    EXPECT_EQ(a.v.arr->ElementAt(2)->real, 1);

    // Both comment styles are skipped; the line comment ends at the newline, so the member after
    // it is still read.
    Result o = Parse("/* c */ {\"k\": {\"deep\": [2]}, // line\n \"s\": \"t\"}");
    ASSERT_EQ(o.Kind(), RVK_OBJECT);
    EXPECT_STREQ(o.v.obj->m_className, "___struct___");
    EXPECT_EQ(Member(o, "s")->AsString(), std::string("t"));
    RValue* k = Member(o, "k");
    ASSERT_EQ(RValue_GetKind(k), RVK_OBJECT);
    EXPECT_EQ(k->obj->FindVarSlotByName("deep")->arr->ElementAt(0)->real, 2);

    // The wrapped form is recognised inside an ordinary string and turned back into an int64,
    // which keeps the last bit that a double would lose.
    Result big = Parse("\"@i64@20000000000001$i64$\"");
    ASSERT_EQ(big.Kind(), RVK_INT64);
    EXPECT_EQ(big.v.i64, (1LL << 53) + 1);
    EXPECT_EQ(Stringify(Arg(big.v)), "\"@i64@20000000000001$i64$\"");

    // A bare null is refused as a whole text, although null is accepted as an element above. The
    // number 5 is stopped by the argument check, with a message of its own.
    const struct {
        Arg text;
        const char* error;
    } errors[] = {{"null", "JSON parse error"}, {"{\"a\":", "JSON parse error"}, {5, "json_parse : expects a string argument"}};
    for (const auto& row : errors) {
        // Cleared for each row, so the message of the row before cannot satisfy the check.
        Error_ClearLast();
        Parse(row.text);
        EXPECT_EQ(Error_LastMessage(), std::string(row.error));
    }
    Error_ClearLast();
    CallBuiltin("json_stringify", {});
    EXPECT_EQ(Error_LastMessage(), std::string("json_stringify expects a parameter"));
}

TEST_F(Json, NestedMapsAndListsRoundTrip)
{
    const std::string text = "{ \"name\": \"Isle\", \"cells\": [ 1.0, [ 2.0 ], { \"k\": true } ], "
                             "\"meta\": { \"w\": 40.0, \"none\": null } }";
    const int map = int(CallBuiltin("json_decode", {text}).Real());
    ASSERT_GE(map, 0);
    CDS_Map* m = DsMap_Get(map);
    RValue key;
    RValue_InitString(&key, "cells");
    CDS_MapEntry* cells = m->Find(&key);
    RValue_FreeIfRef(&key);
    ASSERT_NE(cells, nullptr);
    // A nested container is stored as its id, and mark bits in the kind tell a list or a map from
    // an ordinary number. Code that compares the kind must allow for these bits.
    EXPECT_TRUE(cells->m_Value.kind & DS_MARK_LIST);
    CDS_List* list = g_DsLists.Get(RValue_ToInt32(&cells->m_Value));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->m_pItems[1].kind & DS_MARK_LIST);
    EXPECT_TRUE(list->m_pItems[2].kind & DS_MARK_MAP);

    // Written back, the same structure comes out (map order is the map's own).
    const std::string again = MapText(map);
    // The map may order its members differently from the source text, so the comparison is between
    // two encodings and not with the original.
    const int copy = int(CallBuiltin("json_decode", {again}).Real());
    EXPECT_EQ(MapText(copy), again);
    EXPECT_NE(again.find("[ 1.0, [ 2.0 ], { \"k\": 1.0 } ]"), std::string::npos) << again;
    EXPECT_NE(again.find("\"none\": null"), std::string::npos) << again;

    // Secure saves go through the same pair of entry points.
    char* saved = nullptr;
    // The callee allocates the text and hands it over; it is freed below with MemoryManager::Free.
    Json_MapToText(map, &saved);
    ASSERT_NE(saved, nullptr);
    const int loaded = Json_TextToMap(saved, -1);
    EXPECT_EQ(MapText(loaded), again);
    MemoryManager::Free(saved);
    // An array at the top gives -1 here, whereas json_decode wraps it in a map under "default".
    EXPECT_EQ(Json_TextToMap("[1]", -1), -1);
    // An id that names no map encodes to an empty text.
    EXPECT_EQ(MapText(12345), "");
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject)
{
    // Text that does not parse is kept whole as a string under "default". The number 5 is first
    // turned into the text "5.00", so it ends up as a string and not as 5.0. A leading UTF-8 byte
    // order mark is skipped, and an object becomes the map itself without a wrapper.
    const struct {
        Arg input;
        const char* encoded;   // json_encode of the result
    } rows[] = {
        {"hello", "{ \"default\": \"hello\" }"},
        {5, "{ \"default\": \"5.00\" }"},
        {"[1, 2]", "{ \"default\": [ 1.0, 2.0 ] }"},
        {"\xEF\xBB\xBF{\"a\": 1}", "{ \"a\": 1.0 }"},
        {"{broken}", "{ \"default\": \"{broken}\" }"},
    };
    for (const auto& row : rows) {
        const int map = int(CallBuiltin("json_decode", {row.input}).Real());
        ASSERT_GE(map, 0);
        EXPECT_EQ(MapText(map), row.encoded);
    }
    // A null member is a null pointer in a map; a null element is undefined in a list.
    const int map = int(CallBuiltin("json_decode", {"{\"n\": null, \"l\": [null]}"}).Real());
    CDS_Map* m = DsMap_Get(map);
    RValue n, l;
    RValue_InitString(&n, "n");
    RValue_InitString(&l, "l");
    EXPECT_EQ(RValue_GetKind(&m->Find(&n)->m_Value), RVK_PTR);
    EXPECT_EQ(RValue_GetKind(&g_DsLists.Get(RValue_ToInt32(&m->Find(&l)->m_Value))->m_pItems[0]), RVK_UNDEFINED);
    RValue_FreeIfRef(&n);
    RValue_FreeIfRef(&l);
}

// A text is one value with only white space and comments around it: a value may end where the
// text ends, and anything after it is an error. What json-c takes beyond the standard stays.
TEST_F(Json, ParseTakesTheWholeTextAndNothingElse)
{
    // The last two rows, a trailing comma and single quotes, are outside the JSON standard. The
    // others place the end of the text, white space or a comment directly after the value.
    const struct {
        std::string text;
        const char* written;   // json_stringify of the result
    } accepted[] = {
        {"42", "42.0"},
        {"true", "1.0"},
        {"-0.1", "-0.10000000000000000555111512312578"},
        {"\"s\"", "\"s\""},
        {"{\"a\":\"b\"}//", "{ \"a\": \"b\" }"},
        {"/* a */ [1, // b\n 2 /* c */] // d", "[ 1.0, 2.0 ]"},
        {" \r\n[1]\t ", "[ 1.0 ]"},
        {"7 /* c */", "7.0"},
        {"[1, 2,]", "[ 1.0, 2.0 ]"},
        {"{'k': 'v'}", "{ \"k\": \"v\" }"},
    };
    for (const auto& row : accepted) {
        Error_ClearLast();
        Result r = Parse(row.text);
        EXPECT_EQ(Error_LastMessage(), std::string()) << row.text;
        EXPECT_EQ(Stringify(Arg(r.v)), row.written) << row.text;
    }
    // Covers leftovers after a value, texts without any value, and values cut off in the middle.
    // The row with a zero byte gives its length of 5, since a plain C string would end at the zero
    // and look like a valid [1].
    const std::string refused[] = {"[1]x", "{}}", "[][]", "1]", "\"\"x", "1 2", std::string("[1]\0x", 5), "",
                                   "  ", "// only", "[1", "\"abc", "tru", "/* open", "{\"a\":1,"};
    for (const auto& text : refused) {
        Error_ClearLast();
        Result r = Parse(text);
        EXPECT_EQ(Error_LastMessage(), std::string("JSON parse error")) << text;
        EXPECT_EQ(r.Kind(), RVK_UNDEFINED) << text;
    }
    // json_decode and the secure map files read their text the same way.
    EXPECT_EQ(MapText(Json_TextToMap("{\"a\": 1} // end", -1)), "{ \"a\": 1.0 }");
    // A complete object followed by a stray brace gives -1, unlike {broken} above, which comes
    // back wrapped under "default".
    EXPECT_EQ(CallBuiltin("json_decode", {"{\"a\": 1}}"}).Real(), -1);
    EXPECT_EQ(Json_TextToMap("{\"a\": 1} x", -1), -1);
    EXPECT_EQ(MapText(Json_TextToMap("{\"a\": 1} ", -1)), "{ \"a\": 1.0 }");
}

TEST_F(Json, ZeroBytesAndControlBytesAreEscaped)
{
    const std::string bytes("a\0b\x01\x1f\x7f", 6);
    const std::string text = "\"a\\u0000b\\u0001\\u001f\x7f\"";
    EXPECT_EQ(Stringify(bytes), text);
    Result back = Parse(text);
    // The zero byte survives the way back, so the string's length is not found by looking for a
    // terminator.
    EXPECT_EQ(back.Text(), bytes);
    // Inside a struct and a map, too.
    EXPECT_EQ(Stringify(Struct({{"z", bytes}})), "{ \"z\": " + text + " }");
    const int map = int(CallBuiltin("json_decode", {"{\"z\": " + text + "}"}).Real());
    EXPECT_EQ(MapText(map), "{ \"z\": " + text + " }");
}

// Repeats the opening text, then the inner one, then the closing text: depth 2 with "[ ", " ]" and
// "1.0" gives "[ [ 1.0 ] ]".
std::string Nested(int depth, const char* open, const char* close, const char* inner)
{
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    out += inner;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

// Nesting is bounded by a limit of its own, not by the native stack; beyond it a clear error.
TEST_F(Json, DeepNestingParsesAndWritesBack)
{
    // Spaced exactly as the writer spaces its output, so the result can be compared with the input
    // directly.
    const std::string arrays = Nested(10000, "[ ", " ]", "1.0");
    Result a = Parse(arrays);
    ASSERT_EQ(a.Kind(), RVK_ARRAY);
    EXPECT_EQ(Stringify(Arg(a.v)), arrays);

    const std::string objects = Nested(10000, "{ \"k\": ", " }", "true");
    Result o = Parse(objects);
    ASSERT_EQ(o.Kind(), RVK_OBJECT);
    // The expected text is built anew because the innermost true comes back as 1.0.
    EXPECT_EQ(Stringify(Arg(o.v)), Nested(10000, "{ \"k\": ", " }", "1.0"));

    // Each of the 5,000 rounds opens a list and a map, so lists and maps alternate through 10,000
    // levels.
    const std::string mixed = "{ \"default\": " + Nested(5000, "[ { \"m\": ", " } ]", "[ ]") + " }";
    const int map = int(CallBuiltin("json_decode", {mixed}).Real());
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapText(map), mixed);

    // Exactly 100,000 levels are still accepted; one more, below, gives undefined and the error
    // that names the limit.
    Result limit = Parse(Nested(100000, "[", "]", ""));
    EXPECT_EQ(limit.Kind(), RVK_ARRAY);
    EXPECT_EQ(Error_LastMessage(), std::string());
    Result beyond = Parse(Nested(100001, "[", "]", ""));
    EXPECT_EQ(beyond.Kind(), RVK_UNDEFINED);
    EXPECT_EQ(Error_LastMessage(), std::string("JSON parse error: nested deeper than 100000 levels"));
}

// A decoded text of objects nested 50,000 deep is a chain of maps that goes whole with the
// outermost one.
TEST_F(Json, DeeplyNestedDecodedMapsAreDestroyedWhole)
{
    // Earlier tests leave their decoded maps alive, so the count is taken first and only the
    // difference is checked.
    const int live = DS_GetTableStats(DS_KIND_MAP, nullptr, nullptr);
    const int map = int(CallBuiltin("json_decode", {Nested(50000, "{ \"k\": ", " }", "1")}).Real());
    ASSERT_GE(map, 0);
    // Each level of the text becomes one map of its own, which gives 50,000 new maps.
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, nullptr, nullptr), live + 50000);
    DsMap_DestroyIndex(map);
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, nullptr, nullptr), live);
}

} // namespace
