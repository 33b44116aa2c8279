// The ds_* built-ins called through the built-in table, as scripts call them.
#include "Files/Function/Function_Data_Structures.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/LoadSave.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Function/BuiltinCallKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test registers the ds_* group and calls it by name, the way a script does, passing
// structures around as plain numeric indices. The structures live in global tables, one for each
// kind, and the last error is global too, so tests clear the message before a check that depends
// on it. The index test expects its first list to be 0 and so needs the tables empty when it
// starts.
class DsBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFunctions_DS();
        Error_ClearLast();
    }

    Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    std::string LastError() { return Error_LastMessage(); }
};

TEST_F(DsBuiltins, RegistersTheGroupInItsOrder)
{
    // Built-ins are identified by their position, so the count and both ends are pinned. Adding,
    // removing or moving an entry shifts ids and has to be reflected here.
    ASSERT_EQ(BuiltinTable_Count(), 136);
    const char* name = nullptr;
    TRoutine routine = nullptr;
    int argc = 0;
    ASSERT_TRUE(BuiltinTable_Get(0, &name, &routine, &argc));
    EXPECT_STREQ(name, "ds_set_precision");
    ASSERT_TRUE(BuiltinTable_Get(135, &name, &routine, &argc));
    EXPECT_STREQ(name, "ds_grid_read");
    EXPECT_EQ(argc, 2);
    // An argc of -1 marks built-ins that accept a varying number of arguments; the others carry
    // their fixed count.
    struct { const char* name; int argc; } rows[] = {
        {"ds_stack_push", -1}, {"ds_queue_enqueue", -1}, {"ds_list_add", -1}, {"ds_map_keys_to_array", -1},
        {"ds_map_create", 0}, {"ds_grid_set_grid_region", 8}, {"ds_grid_sort", 3}, {"ds_map_secure_save_buffer", 2}};
    for (auto& row : rows) {
        int id = -1;
        // The lookup is asserted because the id it yields goes straight into BuiltinTable_Get on
        // the next line.
        ASSERT_TRUE(BuiltinTable_Find(row.name, &id)) << row.name;
        BuiltinTable_Get(id, &name, &routine, &argc);
        EXPECT_EQ(argc, row.argc) << row.name;
    }
}

TEST_F(DsBuiltins, IndicesAreReusedLowestFirstAndEachKindHasItsOwnTable)
{
    EXPECT_EQ(Real("ds_list_create"), 0);
    EXPECT_EQ(Real("ds_list_create"), 1);
    EXPECT_EQ(Real("ds_list_create"), 2);
    // Freeing 1 while 0 and 2 are alive leaves a hole, and the next list must fill it instead of
    // becoming 3. Only when 0, 1 and 2 are all taken does the table hand out 3.
    Call("ds_list_destroy", {1});
    EXPECT_EQ(Real("ds_list_create"), 1);
    Call("ds_list_destroy", {2});
    EXPECT_EQ(Real("ds_list_create"), 2);
    EXPECT_EQ(Real("ds_list_create"), 3);

    EXPECT_EQ(Real("ds_stack_create"), 0);
    Call("ds_stack_destroy", {0});
    // The freed stack index 0 is not taken by the queue: both kinds count from 0 on their own, so
    // an index means nothing without its kind.
    EXPECT_EQ(Real("ds_queue_create"), 0);
    EXPECT_EQ(Real("ds_stack_create"), 0);

    // Seventeen is one more than 16, and the table then has room for 32: it grows in steps and not
    // by single slots.
    for (int i = 0; i < 17; ++i) Real("ds_priority_create");
    EXPECT_EQ(g_DsPriorities.capacity, 32);

    EXPECT_EQ(Real("ds_exists", {1, DS_KIND_LIST}), 1);
    Call("ds_list_destroy", {1});
    EXPECT_EQ(Real("ds_exists", {1, DS_KIND_LIST}), 0);
    // A negative index and a kind of 7 are answered with 0, so scripts can ask about doubtful
    // values.
    EXPECT_EQ(Real("ds_exists", {-1, DS_KIND_LIST}), 0);
    EXPECT_EQ(Real("ds_exists", {0, 7}), 0);
}

TEST_F(DsBuiltins, EveryBuiltinRefusesAMissingStructure)
{
    // The names cover lists, maps, grids, stacks, queues and priority queues, with destroyers and
    // a region copy among the plain reads.
    const char* names[] = {"ds_list_size", "ds_list_find_value", "ds_map_size", "ds_map_find_value", "ds_grid_get",
                           "ds_stack_pop", "ds_queue_dequeue", "ds_priority_find_max", "ds_map_destroy", "ds_list_destroy",
                           "ds_grid_set_grid_region", "ds_map_keys_to_array"};
    for (const char* name : names) {
        Error_ClearLast();
        // Eight arguments are as many as ds_grid_set_grid_region needs. The shorter built-ins get
        // more than they use and still complain about the index, not about the count.
        Call(name, {-1, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(LastError(), "Data structure with index does not exist.") << name;
    }
    Error_ClearLast();
    const int list = int(Real("ds_list_create"));
    // The list exists here, but a call with no values to add reports the same message as a missing
    // list.
    Call("ds_list_add", {list});
    EXPECT_EQ(LastError(), "Data structure with index does not exist.");
    Error_ClearLast();
    Call("ds_list_find_value", {list});   // too few arguments: nothing is read past them
    EXPECT_EQ(LastError(), "ds_list_find_value() - wrong number of arguments");
}

TEST_F(DsBuiltins, ListTextFormIsTheDocumentedHex)
{
    const int a = int(Real("ds_list_create"));
    // The numbers are written as little-endian hex: 2F010000 is the header 0x12F (303), and
    // 00000000 is the count of an empty list.
    EXPECT_EQ(Call("ds_list_write", {a}).Text(), "2F01000000000000");
    Call("ds_list_add", {a, 1, "ab"});
    const std::string text = Call("ds_list_write", {a}).Text();
    // After the header comes the count 2. Item one is kind 0 with the eight bytes of the double
    // 1.0 (000000000000F03F); item two is kind 1, the length 2 and the bytes 61 62 for "ab".
    EXPECT_EQ(text, "2F0100000200000000000000000000000000F03F01000000020000006162");

    // The writer produces capital digits, but the reader has to accept small ones as well; writing
    // the list again brings the capitals back.
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(c));
    const int b = int(Real("ds_list_create"));
    Call("ds_list_read", {b, (lower + "7").c_str()});   // a trailing odd digit is ignored
    EXPECT_EQ(Call("ds_list_write", {b}).Text(), text);

    // Version 2: an array of n = 1 is flat with the following count; n = 2 is two rows.
    Call("ds_list_read", {b, "2E010000" "01000000" "02000000" "01000000" "02000000"
                             "00000000" "0000000000000040" "00000000" "000000000000F03F"});
    // The text has header 0x12E, one item, kind 2 for an array, then n = 1 and the count 2. The
    // two numbers that follow are 2.0 and 1.0, so element 0 is 2.0.
    Result flat = Call("ds_list_find_value", {b, 0});
    ASSERT_EQ(flat.Kind(), RVK_ARRAY);
    ASSERT_EQ(flat.v.arr->Length(), 2);
    EXPECT_EQ(flat.v.arr->ElementAt(0)->real, 2.0);
    // Here n = 2 is followed by a row of count 1 holding 1.0 and a row of count 0. The result is
    // an array of two arrays with lengths 1 and 0.
    Call("ds_list_read", {b, "2E010000010000000200000002000000010000000000000000000000F03F00000000"});
    Result rows = Call("ds_list_find_value", {b, 0});
    ASSERT_EQ(rows.Kind(), RVK_ARRAY);
    ASSERT_EQ(rows.v.arr->Length(), 2);
    EXPECT_EQ(rows.v.arr->ElementAt(0)->kind, RVK_ARRAY);
    EXPECT_EQ(rows.v.arr->ElementAt(0)->arr->Length(), 1);
    EXPECT_EQ(rows.v.arr->ElementAt(1)->arr->Length(), 0);
}

TEST_F(DsBuiltins, DamagedTextsAreRefusedAndLeaveTheStructure)
{
    const int list = int(Real("ds_list_create"));
    // One known item lets each refused read below be recognised by size 1 and value 5.
    Call("ds_list_add", {list, 5});
    // FFFFFF7F is 0x7FFFFFFF, or 2147483647, and 00000080 is the sign bit alone, the lowest 32-bit
    // integer. The third text has a good list count of 1 and hides the huge count in an array
    // inside it.
    const char* damaged[] = {
        "2F010000FFFFFF7F",                                   // count far beyond the text
        "2F01000000000080",                                   // negative count
        "2F0100000100000002000000FFFFFF7F",                   // array count beyond the text
    };
    for (const char* text : damaged) {
        Call("ds_list_read", {list, text});
        // The old content may be given up only once the new text has been accepted; a reader that
        // cleared the list first would fail here.
        EXPECT_EQ(Real("ds_list_size", {list}), 1) << text;
        EXPECT_EQ(Call("ds_list_find_value", {list, 0}).Real(), 5) << text;
    }
    // A list nested deeper than any writer makes.
    std::string deep = "2F01000001000000";
    // Each round adds kind 2 and count 1, an array whose single element is the next array, so the
    // text describes 1100 levels.
    for (int i = 0; i < 1100; ++i) deep += "0200000001000000";
    Call("ds_list_read", {list, deep.c_str()});
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}).Real(), 5);

    // A queue whose head and tail lie outside its storage.
    const int q = int(Real("ds_queue_create"));
    Call("ds_queue_enqueue", {q, 7});
    Call("ds_queue_read", {q, "CB0000001000000000000000010000000500000000"});
    // Size and head are both checked, since a reader that took over the bad positions could keep
    // the item and still lose track of it.
    EXPECT_EQ(Real("ds_queue_size", {q}), 1);
    EXPECT_EQ(Call("ds_queue_head", {q}).Real(), 7);

    // A truncated text still reads its missing values as zeros.
    Call("ds_list_read", {list, "2F01000003000000"});
    // A count of 3 with no items behind it is accepted, unlike the huge counts above, so a count
    // larger than the remaining text is not refused in itself.
    EXPECT_EQ(Real("ds_list_size", {list}), 3);
    EXPECT_EQ(Call("ds_list_find_value", {list, 2}).Real(), 0);
}

TEST_F(DsBuiltins, MarkedStructuresGoWithTheirContainerAtAnyDepth)
{
    const int outer = int(Real("ds_list_create"));
    const int inner = int(Real("ds_list_create"));
    const int map = int(Real("ds_map_create"));
    const int nested = int(Real("ds_map_create"));
    // Adding through ds_map_add_map marks the value as an owned map at once. A list takes the bare
    // index first and needs a separate mark on that position, as the next lines do.
    Call("ds_map_add_map", {map, "child", nested});
    Call("ds_list_add", {inner, map});
    Call("ds_list_mark_as_map", {inner, 0});
    Call("ds_list_add", {outer, inner});
    Call("ds_list_mark_as_list", {outer, 0});

    EXPECT_EQ(Call("ds_list_is_map", {inner, 0}).Kind(), RVK_BOOL);
    EXPECT_EQ(Real("ds_list_is_map", {inner, 0}), 1);
    // The mark does not show when the item is read: the script still gets the map's index as an
    // ordinary number.
    Result plain = Call("ds_list_find_value", {inner, 0});
    EXPECT_EQ(plain.Kind(), RVK_NUMBER);
    EXPECT_EQ(plain.Real(), map);

    // The marked item writes as its plain index.
    const int copy = int(Real("ds_list_create"));
    // The text from the inner call is a temporary that lives until the outer call has returned, so
    // the pointer passed on stays valid.
    Call("ds_list_read", {copy, Call("ds_list_write", {inner}).Text().c_str()});
    EXPECT_EQ(Real("ds_list_is_map", {copy, 0}), 0);

    // The chain is outer, inner, map, nested. Destroying the first must follow the marks through
    // both lists and the map down to the last.
    Call("ds_list_destroy", {outer});
    for (auto [index, kind] : {std::pair{inner, DS_KIND_LIST}, {map, DS_KIND_MAP}, {nested, DS_KIND_MAP}})
        EXPECT_EQ(Real("ds_exists", {index, kind}), 0) << index;
    // The copy holds the map's index without a mark and is itself marked by nobody, so it survives
    // although the map it names is gone.
    EXPECT_EQ(Real("ds_exists", {copy, DS_KIND_LIST}), 1);
}

TEST_F(DsBuiltins, CyclicMarksDestroyEachStructureOnce)
{
    const int a = int(Real("ds_map_create"));
    const int b = int(Real("ds_list_create"));
    const int c = int(Real("ds_map_create"));
    Call("ds_map_add_list", {a, "b", b});
    // The order matters for the two marks below: c lands at position 0 and a at position 1.
    Call("ds_list_add", {b, c, a});
    Call("ds_list_mark_as_map", {b, 0});
    Call("ds_list_mark_as_map", {b, 1});   // b owns its own owner
    Call("ds_map_add_map", {c, "a", a});
    // The shortest cycle, a map that owns itself, which the walk must also get through.
    Call("ds_map_add_map", {c, "self", c});
    // The walk goes from a to b and on to c, and there meets marks leading back to a and c. Those
    // must be passed over: a is only being cleared and has to stay alive and empty, while b and c
    // go once each.
    Call("ds_map_clear", {a});
    EXPECT_EQ(Real("ds_exists", {a, DS_KIND_MAP}), 1);
    EXPECT_EQ(Real("ds_map_size", {a}), 0);
    EXPECT_EQ(Real("ds_exists", {b, DS_KIND_LIST}), 0);
    EXPECT_EQ(Real("ds_exists", {c, DS_KIND_MAP}), 0);
}

TEST_F(DsBuiltins, ListSetExtendsAndReportsNegativePositions)
{
    const int l = int(Real("ds_list_create"));
    // Writing position 5 of an empty list extends it to six items, with positions 0 to 4 as
    // filler.
    Call("ds_list_set", {l, 5, 9});
    EXPECT_EQ(Real("ds_list_size", {l}), 6);
    // In a new list the filler reads as a number; after ds_list_clear the same gap reads as
    // undefined, as the second round shows. Scripts can see the difference, so both are pinned.
    EXPECT_EQ(Call("ds_list_find_value", {l, 4}).Kind(), RVK_NUMBER);
    Call("ds_list_clear", {l});
    Call("ds_list_set", {l, 5, 9});
    EXPECT_EQ(Call("ds_list_find_value", {l, 4}).Kind(), RVK_UNDEFINED);

    Error_ClearLast();
    // The plain setter passes over a negative position in silence, while the _post form reports
    // it, with the position and a line break in the message.
    Call("ds_list_set", {l, -1, 1});
    EXPECT_EQ(LastError(), "");
    Call("ds_list_set_post", {l, -1, 1});
    EXPECT_EQ(LastError(), "DS_LIST index is negative (-1)\n");

    // The _post form returns the value from before the write, here 9, and the _pre form returns
    // the value just written, matching x++ and ++x.
    EXPECT_EQ(Call("ds_list_set_post", {l, 5, 3}).Real(), 9);
    EXPECT_EQ(Call("ds_list_set_pre", {l, 5, 4}).Real(), 4);
    // Inserting at the current size, 6, appends. Position 8 is beyond the new size of 7 and is
    // ignored, so inserting does not pad the list the way setting does.
    Call("ds_list_insert", {l, 6, 10});
    EXPECT_EQ(Real("ds_list_size", {l}), 7);
    Call("ds_list_insert", {l, 8, 10});
    EXPECT_EQ(Real("ds_list_size", {l}), 7);

    const int f = int(Real("ds_list_create"));
    Call("ds_list_add", {f, 1, 2.999999999, 3});
    // The item 2.999999999 is only 0.000000001 away from 3, within the comparison tolerance, and
    // it stands before the exact 3, so the first match is index 1.
    EXPECT_EQ(Real("ds_list_find_index", {f, 3}), 1);
    // A negative precision still widens the comparison: 1 and 1.4 differ by 0.4 and are found
    // equal.
    Call("ds_set_precision", {-0.5});
    const int g = int(Real("ds_list_create"));
    Call("ds_list_add", {g, 1});
    EXPECT_EQ(Real("ds_list_find_index", {g, 1.4}), 0);
}

TEST_F(DsBuiltins, MapAddersReplacersAndLookups)
{
    const int m = int(Real("ds_map_create"));
    EXPECT_EQ(Real("ds_map_add", {m, "k", 1}), 1);
    // Adding under a key that exists answers 0 and keeps the old value, which the lookup confirms
    // as 1.
    EXPECT_EQ(Real("ds_map_add", {m, "k", 2}), 0);
    EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).Real(), 1);
    EXPECT_EQ(Real("ds_map_replace", {m, "k", 3}), 1);
    // The result tells whether the key was there before: 1 for "k", 0 for the unknown "j".
    EXPECT_EQ(Real("ds_map_replace", {m, "j", 4}), 0);
    EXPECT_EQ(Call("ds_map_set_pre", {m, "k", 5}).Real(), 5);
    EXPECT_EQ(Call("ds_map_set_post", {m, "k", 6}).Real(), 5);
    // With no earlier value to return, the _post form hands back the new one.
    EXPECT_EQ(Call("ds_map_set_post", {m, "new", 7}).Real(), 7);

    const int list = int(Real("ds_list_create"));
    RValue asInt32;
    asInt32.kind = RVK_INT32;
    asInt32.flags = 0;
    // The wide member is zeroed first so that the bytes i32 does not cover hold a known value.
    asInt32.i64 = 0;
    asInt32.i32 = list;
    Error_ClearLast();
    // The adder complains about an index that arrives as an int32 instead of a real. The replacer
    // returns 0 for the same value, and after both calls the key is present and marked as a list.
    Call("ds_map_add_list", {m, "l", asInt32});
    EXPECT_EQ(LastError(), "Invalid list index for value");
    EXPECT_EQ(Real("ds_map_replace_list", {m, "l", asInt32}), 0);
    EXPECT_EQ(Real("ds_map_is_list", {m, "l"}), 1);
    EXPECT_EQ(Real("ds_map_is_map", {m, "l"}), 0);
    // An absent key answers undefined, which a script can tell from the 0 given for a key that
    // holds something else.
    EXPECT_EQ(Call("ds_map_is_map", {m, "absent"}).Kind(), RVK_UNDEFINED);

    // A map may not be replaced into itself by this built-in, although ds_map_add_map accepts
    // exactly that in the cycle test.
    Call("ds_map_replace_map", {m, "me", m});
    EXPECT_EQ(LastError(), "Unable to use same map for replace");
    Call("ds_map_set", {m, RValue()});   // too few arguments
    RValue nullKey;
    nullKey.kind = RVK_NULL;
    // Null cannot serve as a key; the value 1 is valid, so the message can only concern the key.
    Call("ds_map_set", {m, nullKey, 1});
    EXPECT_EQ(LastError(), "Illegal key type for ds_map");

    // 1, int32 1 and true are one key; 0 and -0 are two.
    const int k = int(Real("ds_map_create"));
    Call("ds_map_add", {k, 1, "one"});
    RValue i1;
    i1.kind = RVK_INT32;
    i1.flags = 0;
    i1.i64 = 1;
    EXPECT_EQ(Real("ds_map_exists", {k, i1}), 1);
    EXPECT_EQ(Real("ds_map_exists", {k, true}), 1);
    Call("ds_map_add", {k, 0.0, "zero"});
    // The result 1 means a new entry was made. In C++ 0.0 == -0.0 is true, so keys cannot be
    // matched by that comparison alone. The map ends with three entries: 1, 0 and -0.
    EXPECT_EQ(Real("ds_map_add", {k, -0.0, "minus"}), 1);
    EXPECT_EQ(Real("ds_map_size", {k}), 3);
}

TEST_F(DsBuiltins, MapIterationAndArrays)
{
    // The argument asks for a single bucket. All keys then share one chain, which makes the order
    // of iteration predictable: c, a, b as added, not sorted.
    const int one = int(Real("ds_map_create", {1}));
    EXPECT_EQ(DsMap_Get(one)->BucketCount(), 1);
    Call("ds_map_add", {one, "c", 3});
    Call("ds_map_add", {one, "a", 1});
    Call("ds_map_add", {one, "b", 2});
    EXPECT_EQ(Call("ds_map_find_first", {one}).Text(), "c");
    EXPECT_EQ(Call("ds_map_find_next", {one, "c"}).Text(), "a");
    EXPECT_EQ(Call("ds_map_find_last", {one}).Text(), "b");
    EXPECT_EQ(Call("ds_map_find_previous", {one, "a"}).Text(), "c");
    // Stepping past either end gives undefined, which is how a script's loop over the keys finds
    // its end.
    EXPECT_EQ(Call("ds_map_find_next", {one, "b"}).Kind(), RVK_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_previous", {one, "c"}).Kind(), RVK_UNDEFINED);

    RValue arr;
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    // Two slots are there beforehand so that appending can be told from overwriting: three keys
    // bring the length to 5, and the first key, "c", lands at index 2.
    a->Grow(2);
    arr.flags = 0;
    arr.kind = RVK_ARRAY;
    arr.arr = a;
    Result keys = Call("ds_map_keys_to_array", {one, arr});
    ASSERT_EQ(keys.Kind(), RVK_ARRAY);
    // The same pointer must come back, which shows that the caller's array was extended in place.
    EXPECT_EQ(keys.v.arr, a);
    EXPECT_EQ(a->Length(), 5);
    EXPECT_STREQ(a->ElementAt(2)->AsString(), "c");
    // The test created this array and drops its reference only here, after the last use of the raw
    // pointer a.
    RValue_FreeIfRef(&arr);

    Error_ClearLast();
    Call("ds_map_values_to_array", {one, 3});
    EXPECT_EQ(LastError(), "expected array got number\n");
    const int empty = int(Real("ds_map_create"));
    // With no array passed and nothing to list, the answer is undefined and not an empty array.
    EXPECT_EQ(Call("ds_map_keys_to_array", {empty}).Kind(), RVK_UNDEFINED);
}

TEST_F(DsBuiltins, MapTextFormsIncludingTheLegacyText)
{
    const int m = int(Real("ds_map_create"));
    Call("ds_map_add", {m, "name", "world"});
    // A number as key beside a text key makes sure that both kinds of key survive the round trip.
    Call("ds_map_add", {m, 2, 3.5});
    const int n = int(Real("ds_map_create"));
    Call("ds_map_read", {n, Call("ds_map_write", {m}).Text().c_str()});
    EXPECT_EQ(Call("ds_map_find_value", {n, "name"}).Text(), "world");
    EXPECT_EQ(Call("ds_map_find_value", {n, 2}).Real(), 3.5);

    Call("ds_map_read", {n, "94010000"});   // header 404
    // The two entries read before are gone, so a header with nothing behind it is taken as an
    // empty map.
    EXPECT_EQ(Real("ds_map_size", {n}), 0);

    // The legacy form is a type digit, a key and a value, with text and numbers in hex. Digit 1
    // goes with a text key and a number: 6B is "k", and 3FF0000000000000 is 1.0 with its highest
    // byte first, the reverse of the newer format.
    Call("ds_map_read", {n, "1:6B:3FF0000000000000"});
    EXPECT_EQ(Real("ds_map_size", {n}), 1);
    EXPECT_EQ(Call("ds_map_find_value", {n, "k"}).Real(), 1);
    // Entries are separated by commas. Digit 3 has text on both sides, digit 0 numbers on both.
    // Numbers may drop their trailing zeros: 4000 stands for 4000000000000000, which is 2.0, and
    // 4008 for 3.0.
    Call("ds_map_read", {n, "3:6B:6162,0:4000:4008"});
    EXPECT_EQ(Call("ds_map_find_value", {n, "k"}).Text(), "ab");
    EXPECT_EQ(Call("ds_map_find_value", {n, 2}).Real(), 3);
    Call("ds_map_read", {n, "3:6B"});   // damaged: no value field
    // Damaged legacy text leaves the map empty, whereas a damaged list text leaves the list as it
    // was.
    EXPECT_EQ(Real("ds_map_size", {n}), 0);
}

TEST_F(DsBuiltins, StacksQueuesAndPriorityQueues)
{
    const int s = int(Real("ds_stack_create"));
    // Several values are pushed from left to right, so the last argument ends on top.
    Call("ds_stack_push", {s, 1, 2, 3});
    EXPECT_EQ(Call("ds_stack_pop", {s}).Real(), 3);
    EXPECT_EQ(Call("ds_stack_pop", {s}).Real(), 2);
    const int s2 = int(Real("ds_stack_create"));
    Call("ds_stack_read", {s2, Call("ds_stack_write", {s}).Text().c_str()});
    EXPECT_EQ(Call("ds_stack_top", {s2}).Real(), 1);
    Call("ds_stack_pop", {s});
    EXPECT_EQ(Call("ds_stack_pop", {s}).Kind(), RVK_UNDEFINED);
    Error_ClearLast();
    // Pushing nothing is reported like a missing stack, but enqueuing nothing below passes in
    // silence.
    Call("ds_stack_push", {s});
    EXPECT_EQ(LastError(), "Data structure with index does not exist.");

    const int q = int(Real("ds_queue_create"));
    Call("ds_queue_enqueue", {q, 1, 2, 3});
    EXPECT_EQ(Call("ds_queue_head", {q}).Real(), 1);
    EXPECT_EQ(Call("ds_queue_tail", {q}).Real(), 3);
    EXPECT_EQ(Call("ds_queue_dequeue", {q}).Real(), 1);
    EXPECT_EQ(Real("ds_queue_size", {q}), 2);
    Error_ClearLast();
    Call("ds_queue_enqueue", {q});
    EXPECT_EQ(LastError(), "");
    const int q2 = int(Real("ds_queue_create"));
    // Creating and destroying the queue yields an index that is certainly dead. Copying from it
    // must fail and leave the two items of q in place.
    Call("ds_queue_destroy", {q2});
    Call("ds_queue_copy", {q, q2});
    EXPECT_EQ(LastError(), "Data structure with index does not exist.");
    EXPECT_EQ(Real("ds_queue_size", {q}), 2);

    const int p = int(Real("ds_priority_create"));
    // The value comes first and its priority second. 10 and 30 tie at priority 5, and the one
    // added earlier wins.
    Call("ds_priority_add", {p, 10, 5});
    Call("ds_priority_add", {p, 20, 1});
    Call("ds_priority_add", {p, 30, 5});
    EXPECT_EQ(Call("ds_priority_find_max", {p}).Real(), 10);
    EXPECT_EQ(Call("ds_priority_find_min", {p}).Real(), 20);
    EXPECT_EQ(Call("ds_priority_find_priority", {p, 30}).Real(), 5);
    EXPECT_EQ(Call("ds_priority_find_priority", {p, 40}).Kind(), RVK_UNDEFINED);
    const int p2 = int(Real("ds_priority_create"));
    Call("ds_priority_read", {p2, Call("ds_priority_write", {p}).Text().c_str()});
    // The tie between 10 and 30 must be resolved the same way after the round trip, so the text
    // has to preserve their order.
    EXPECT_EQ(Call("ds_priority_delete_max", {p2}).Real(), 10);
    EXPECT_EQ(Call("ds_priority_find_max", {p2}).Real(), 30);
    Call("ds_priority_clear", {p2});
    Result none = Call("ds_priority_delete_min", {p2});
    // An empty priority queue gives the number 0, unlike an empty stack, which gives undefined.
    EXPECT_EQ(none.Kind(), RVK_NUMBER);
    EXPECT_EQ(none.Real(), 0);
}

TEST_F(DsBuiltins, GridOperations)
{
    const int g = int(Real("ds_grid_create", {4, 4}));
    // The corners may come in either order and are clipped to the grid: x runs from -2 to 5 and
    // becomes 0 to 3, y runs from 1 to 5 and becomes 1 to 3. That makes 4 * 3 = 12 cells of 7, and
    // row 0 stays 0.
    Call("ds_grid_set_region", {g, 5, 5, -2, 1, 7});
    EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).Real(), 0);
    EXPECT_EQ(Call("ds_grid_get", {g, 3, 1}).Real(), 7);
    EXPECT_EQ(Real("ds_grid_get_sum", {g, 0, 0, 3, 3}), 7 * 12);

    Call("ds_grid_set", {g, 0, 0, "a"});
    // The kinds decide the result: text plus text is joined, a number added to text replaces it,
    // and multiplying by text leaves the number unchanged.
    Call("ds_grid_add", {g, 0, 0, "b"});
    EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).Text(), "ab");
    Call("ds_grid_add", {g, 0, 0, 2});
    EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).Real(), 2);
    Call("ds_grid_multiply", {g, 0, 0, "x"});
    EXPECT_EQ(Call("ds_grid_get", {g, 0, 0}).Real(), 2);
    EXPECT_EQ(Call("ds_grid_get", {g, -1, 0}).Kind(), RVK_UNDEFINED);

    const int d = int(Real("ds_grid_create", {3, 3}));
    Call("ds_grid_clear", {d, 1});
    Call("ds_grid_set", {d, 0, 0, 100});
    // Radius 1 around (1, 1) takes the centre and its four direct neighbours, five ones. The
    // corner with 100 lies about 1.41 away and must not count.
    EXPECT_EQ(Real("ds_grid_get_disk_sum", {d, 1, 1, 1}), 5);
    EXPECT_EQ(Real("ds_grid_value_x", {d, 0, 0, 2, 2, 100}), 0);
    // Both (0, 1) and (1, 0) hold a 1. The answer y = 1 means that column 0 is searched downwards
    // before column 1.
    EXPECT_EQ(Real("ds_grid_value_y", {d, 0, 0, 2, 2, 1}), 1);

    // A grid copied onto itself shifted by (1, 1) reads every cell before it is overwritten.
    const int s = int(Real("ds_grid_create", {3, 3}));
    // Each cell stores x * 10 + y, so a value tells which cell it came from.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) Call("ds_grid_set", {s, x, y, x * 10 + y});
    Call("ds_grid_set_grid_region", {s, s, 0, 0, 2, 2, 1, 1});
    // A direct copy in ascending order would carry the 0 of (0, 0) into (1, 1) and from there into
    // (2, 2); the 11 shows that the old value of (1, 1) arrived.
    EXPECT_EQ(Call("ds_grid_get", {s, 2, 2}).Real(), 11);
    EXPECT_EQ(Call("ds_grid_get", {s, 1, 1}).Real(), 0);
    EXPECT_EQ(Call("ds_grid_get", {s, 2, 1}).Real(), 10);

    // Sorting by column 0 descending, and resizing keeps the overlap.
    const int r = int(Real("ds_grid_create", {2, 3}));
    Call("ds_grid_set", {r, 0, 0, 2});
    Call("ds_grid_set", {r, 0, 1, 1});
    Call("ds_grid_set", {r, 0, 2, 3});
    Call("ds_grid_set", {r, 1, 2, "three"});
    // Column 0 holds 2, 1, 3. Descending order brings the 3 to the top, and "three" must move with
    // it, because whole rows are exchanged.
    Call("ds_grid_sort", {r, 0, false});
    EXPECT_EQ(Call("ds_grid_get", {r, 1, 0}).Text(), "three");
    // There is no column 5, so nothing is sorted; the 3 is still on top after the resize.
    Call("ds_grid_sort", {r, 5, true});
    Call("ds_grid_resize", {r, 1, 4});
    EXPECT_EQ(Real("ds_grid_width", {r}), 1);
    EXPECT_EQ(Call("ds_grid_get", {r, 0, 0}).Real(), 3);
    EXPECT_EQ(Call("ds_grid_get", {r, 0, 3}).Real(), 0);

    const int u = int(Real("ds_grid_create", {1, 1}));
    Call("ds_grid_set", {u, 0, 0, RValue()});
    RValue undef;
    undef.kind = RVK_UNDEFINED;
    Call("ds_grid_set", {u, 0, 0, undef});
    // After the header come width 1, height 1 and kind 5 for undefined, which has no value bytes
    // behind it.
    EXPECT_EQ(Call("ds_grid_write", {u}).Text(), "5B020000010000000100000005000000");

    DsGrid_SelectAccessors(false);
    EXPECT_EQ(Call("ds_grid_get", {u, 5, 5}).Kind(), RVK_UNDEFINED);   // unchecked, but never outside
    // The accessor choice is made for all grids at once, so it is switched back for whatever runs
    // next.
    DsGrid_SelectAccessors(true);
}

TEST_F(DsBuiltins, SecureSaveReloadsOnlyAnIntactFile)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("ds_secure_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + std::to_string(std::hash<std::string>{}(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    std::filesystem::create_directories(root / "bundle");
    std::filesystem::create_directories(root / "save");
    LoadSave_SetFolders((root / "bundle").c_str(), (root / "save").c_str());

    const int m = int(Real("ds_map_create"));
    Call("ds_map_add", {m, "name", "isle"});
    Call("ds_map_add", {m, "size", 12});
    // Here 0 means success, while the loader returns an index or -1.
    EXPECT_EQ(Real("ds_map_secure_save", {m, "slot.dat"}), 0);
    const int back = int(Real("ds_map_secure_load", {"slot.dat"}));
    ASSERT_GE(back, 0);
    // Loading makes a new map instead of filling the saved one, which is still alive under its own
    // index.
    EXPECT_NE(back, m);
    EXPECT_EQ(Call("ds_map_find_value", {back, "name"}).Text(), "isle");
    EXPECT_EQ(Call("ds_map_find_value", {back, "size"}).Real(), 12);

    // Opening for both input and output keeps the existing content, so a single byte can be
    // changed; output alone would truncate the file.
    std::fstream f(root / "save" / "slot.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f);
    f.seekp(0);
    f.put('z');
    // The changed byte may still sit in the stream's buffer, so the file has to be closed before
    // it is loaded again.
    f.close();
    EXPECT_EQ(Real("ds_map_secure_load", {"slot.dat"}), -1);
    EXPECT_EQ(Real("ds_map_secure_load", {"missing.dat"}), -1);

    // One byte more than the key length leaves room for the terminator that strlen looks for.
    char key[kDsMachineKeyLength + 1];
    DsSecure_BuildMachineKey(key);
    EXPECT_EQ(std::strlen(key), size_t(kDsMachineKeyLength));
    EXPECT_TRUE(DsSecure_CheckMachineKey(key, kDsMachineKeyLength));
    std::filesystem::remove_all(root);
}

} // namespace
