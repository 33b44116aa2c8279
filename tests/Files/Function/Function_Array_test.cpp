// The array built-ins called through the built-in table, as scripts call them.
#include "Files/Base/Common.h"
#include "Files/Function/Function_Array.h"
#include "tests/Files/Function/MathTestKit.h"
#include "Win32/Startup_Builtins.h"

#include <algorithm>
#include <optional>
#include <random>

namespace {

// Runs the array built-ins by name and checks three things: the value they return, the last error
// message, and what the arrays hold afterwards. Where a test needs to see an edit, it hands Call
// the addresses of its own values; CallV takes a plain list of values. Script callbacks are C++
// lambdas that often record what they were given. The ranged built-ins go through Walk, which
// turns their different effects into a list of visited indices that one table can check. The last
// error and the random seed are shared state, so tests clear or set them before a step that
// depends on them.
class ArrayBuiltins : public MathBuiltins {};

// Reads the real member of each record without looking at its kind, so it suits only arrays that
// hold plain numbers. A value without an array gives an empty vector.
std::vector<double> Numbers(const Value& a)
{
    std::vector<double> out;
    if (RefDynamicArrayOfRValue* arr = a.Arr())
        for (int i = 0; i < arr->m_length; ++i) out.push_back(arr->m_items[i].real);
    return out;
}

// ---- Access and editing ---------------------------------------------------------------------------

TEST_F(ArrayBuiltins, LengthsOfArraysAndOfOtherValues)
{
    EXPECT_EQ(Show(CallV("array_length", {5})), "undefined");
    EXPECT_EQ(Show(CallV("array_length", {Array({1, 2})})), "2");
    EXPECT_EQ(Show(CallV("array_length_1d", {Array({1})})), "1");
    // For a value that is no array this form answers 0, where array_length above answers
    // undefined.
    EXPECT_EQ(Show(CallV("array_height_2d", {5})), "0");
    EXPECT_EQ(Show(CallV("array_height_2d", {Array({1, 2, 3})})), "3");
    // The array is [[1,2],3]. Index 0 leads to the inner array and its length 2; index 1 holds a
    // number, and 5 and -1 lie outside, so all three answer 0.
    Value nested = Array({Array({1, 2}), 3});
    struct { int i; const char* expected; } rows[] = {{0, "2"}, {1, "0"}, {5, "0"}, {-1, "0"}};
    for (auto& r : rows) EXPECT_EQ(Show(CallV("array_length_2d", {nested, r.i})), r.expected) << r.i;
}

TEST_F(ArrayBuiltins, GetAndSetReportOutOfRangeAndGrowOnStores)
{
    Value a = Array({1, 2, 3});
    // With three elements, index 3 is the first one out of range. The read still returns a value,
    // 0, and the failure shows only in the error message.
    Value i3(3);
    EXPECT_EQ(Show(Call("array_get", {&a, &i3})), "0");
    EXPECT_EQ(LastError(), "array_get :: Index [3] out of range [3]");
    // Cleared so that the empty message expected two lines down speaks for the valid read alone.
    Error_ClearLast();
    EXPECT_EQ(Show(CallV("array_get", {a, 2})), "3");
    EXPECT_EQ(LastError(), "");
    CallV("array_get", {7, 0});
    EXPECT_EQ(LastError(), "array_get :: argument 0 is not an array 0(00000000)");

    // A store at 5 into three elements grows the array to six and fills the gap at 3 and 4 with 0.
    // A negative index is refused instead, and its message names the new length 6.
    Value i5(5), seven(7), m1(-1);
    Call("array_set", {&a, &i5, &seven});
    EXPECT_EQ(Show(a), "[1,2,3,0,0,7]");
    Call("array_set", {&a, &m1, &seven});
    EXPECT_EQ(LastError(), "array_set :: variable Index [-1] out of range [6]");
    CallV("array_set", {3, 0, 1});
    EXPECT_EQ(LastError(), "array_set :: argument 0 is not an array");
    CallV("array_set", {a, 0});
    EXPECT_EQ(LastError(), "array_set :: takes 3 arguments");

    // The two forms differ in what they return: the pre form gives the value just stored, 9, and
    // the post form gives the value it replaced, also 9, while 7 is what stays in the array.
    Value nine(9), zero(0);
    EXPECT_EQ(Show(Call("array_set_pre", {&a, &zero, &nine})), "9");
    EXPECT_EQ(Show(Call("array_set_post", {&a, &zero, &seven})), "9");
    EXPECT_EQ(Show(a), "[7,2,3,0,0,7]");
    // Index 6 is one past the six elements. array_set grew the array for such a store, but the
    // post form reports it and leaves the length alone.
    Value i6(6);
    Error_ClearLast();
    Call("array_set_post", {&a, &i6, &seven});
    EXPECT_EQ(LastError(), "array_set_post :: variable Index [6] out of range [6]");
    EXPECT_EQ(Show(a), "[7,2,3,0,0,7]");   // never extends

    // Read for writing, an element comes back as a pointer to its record, a non-array element
    // having become a new empty array first.
    Value one(1), yes(true);
    Value slot = Call("array_get", {&a, &one, &yes});
    ASSERT_EQ(slot.KindWord(), RVK_PTR);
    // Comparing addresses proves that the caller gets the element inside the array's own storage
    // and not a copy, so a write through it reaches the array.
    EXPECT_EQ(slot.v.ptr, &a.Arr()->m_items[1]);
    EXPECT_EQ(Show(a), "[7,[],3,0,0,7]");
    // Drops the borrowed address, so that the value no longer carries a pointer into the array
    // when it goes out of scope.
    slot.v.kind = RVK_UNDEFINED;

    // A pointer value leads to the array it points at.
    Value p;
    // Built by hand: the pointer leads to the value record of a, not to the array object itself,
    // so a must outlive p.
    p.v.kind = RVK_PTR;
    p.v.ptr = &a.v;
    Call("array_set", {&p, &zero, &i5});
    EXPECT_EQ(Show(a), "[5,[],3,0,0,7]");
}

TEST_F(ArrayBuiltins, TwoDimensionalFormsFollowTheFirstLevel)
{
    // Starting from an empty array, the store at [2][1] has to create both levels: the outer one
    // grows to three with zeros at 0 and 1, and the new inner array at 2 gets a 0 before the 7.
    Value a = Array({});
    Value i(2), j(1), seven(7);
    Call("array_set_2D", {&a, &i, &j, &seven});
    EXPECT_EQ(Show(a), "[0,0,[0,7]]");
    EXPECT_EQ(Show(Call("array_get_2D", {&a, &i, &j})), "7");
    Value eight(8);
    EXPECT_EQ(Show(Call("array_set_2D_pre", {&a, &i, &j, &eight})), "8");
    EXPECT_EQ(Show(Call("array_set_2D_post", {&a, &i, &j, &seven})), "8");

    // The rows work on [0,0,[0,7]]. First index 0 finds a number and 7 finds nothing, and both
    // give the same message. The expected texts mix "2D" and "2d" even within one built-in, so
    // they must be kept letter for letter. No refused call may change the array, since the last
    // check of this test builds on its contents.
    struct Row {
        const char* name;
        std::vector<Value> args;
        const char* message;
    } rows[] = {
        {"array_get_2D", {a, 0, 0}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {a, 2, 5}, "array_get_2d :: variable Index [5] out of range [2]"},
        {"array_get_2D", {a, 7, 0}, "array_get_2D :: first referenced entry is not an array"},
        {"array_set_2D", {a, -1, 0, 1}, "array_set_2D :: first referenced entry is not an array"},
        {"array_get_2D", {a, 0}, "array_get_2D :: takes 3 arguments"},
        {"array_get_2D", {1, 0, 0}, "array_get_2D :: argument 0 is not an array"},
        {"array_set_2D", {1, 0, 0, 1}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", {a, 0, 0}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", {a, 2, -1, 1}, "array_set_2d :: variable Index [-1] out of range [2]"},
        {"array_set_2D_pre", {a, 2, -1, 1}, "array_set_2d_pre :: variable Index [-1] out of range [2]"},
        {"array_set_2D_post", {a, 2, -1, 1}, "array_set_2d_post :: variable Index [-1] out of range [2]"},
        {"array_set_2D_pre", {1, 0, 0, 1}, "array_set_2d_pre :: argument 0 is not an array"},
    };
    for (Row& r : rows) {
        Error_ClearLast();
        CallV(r.name, r.args);
        EXPECT_EQ(LastError(), r.message) << r.name;
    }
    // A store past the inner end both extends it and, for the post form, nothing is refused.
    Value i2(2), j4(4), one(1);
    // Here the post form grows the inner array from two to five elements, with zeros at 2 and 3,
    // although the one-dimensional array_set_post refuses an index past the end.
    Call("array_set_2D_post", {&a, &i2, &j4, &one});
    EXPECT_EQ(Show(a), "[0,0,[0,7,0,0,1]]");
}

TEST_F(ArrayBuiltins, CreationResizePushPopInsertDelete)
{
    EXPECT_EQ(Show(CallV("array_create", {3})), "[0,0,0]");
    EXPECT_EQ(Show(CallV("array_create", {-2})), "[]");
    EXPECT_EQ(Show(CallV("array_create", {3, 7.5})), "[7.5,7.5,7.5]");
    // An array used as fill value is not cloned: the three elements hold the same array, so an
    // edit made through one of them shows in the others.
    Value inner = Array({1});
    Value shared = CallV("array_create", {3, inner});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shared.Arr()->m_items[i].arr, inner.Arr());

    std::vector<double> seen;
    Value f = Callback([&](int, RValue** a) {
        seen.push_back(a[0]->real);
        return Value(a[0]->real * 10);
    });
    EXPECT_EQ(Show(CallV("array_create_ext", {3, f})), "[0,10,20]");
    // The callback runs from the last index down to the first, yet each answer lands at its own
    // index, which is why the result still reads 0, 10, 20.
    EXPECT_EQ(seen, (std::vector<double>{2, 1, 0}));

    // Each row names the array's text before and after the call; extra holds the arguments that
    // follow the array. Inserting at 4 into two elements pads 2 and 3 with 0. Deleting 10 from
    // index 1 of four is cut to the three that exist, and deleting at 4, the length itself, is
    // accepted and removes nothing.
    struct Row {
        const char* name;
        std::vector<Value> extra;
        const char* before;
        const char* after;
    } rows[] = {
        {"array_push", {2, 3}, "[1]", "[1,2,3]"},
        {"array_insert", {1, 2, 3}, "[1,4]", "[1,2,3,4]"},
        {"array_insert", {4, 9}, "[1,4]", "[1,4,0,0,9]"},
        {"array_delete", {1, 10}, "[1,2,3,4]", "[1]"},
        {"array_delete", {4, 1}, "[1,2,3,4]", "[1,2,3,4]"},
        {"array_resize", {-3}, "[1,2]", "[]"},
        {"array_resize", {2}, "[]", "[0,0]"},
        {"array_resize", {1}, "[\"a\",\"b\"]", "[\"a\"]"},
    };
    for (Row& r : rows) {
        // The text picks a fresh array for the row. The last arm takes any text not listed, so a
        // new row with an unlisted text fails at the assertion below instead of testing the wrong
        // array.
        Value a = std::string(r.before) == "[1]"          ? Array({1})
                  : std::string(r.before) == "[1,4]"      ? Array({1, 4})
                  : std::string(r.before) == "[1,2,3,4]"  ? Array({1, 2, 3, 4})
                  : std::string(r.before) == "[1,2]"      ? Array({1, 2})
                  : std::string(r.before) == "[]"         ? Array({})
                                                          : Array({"a", "b"});
        ASSERT_EQ(Show(a), r.before);
        // Addresses are passed so that the edit reaches the array a of this row; the extra values
        // live in the row and outlast the call.
        std::vector<Value*> args{&a};
        for (Value& e : r.extra) args.push_back(&e);
        Call(r.name, args);
        EXPECT_EQ(Show(a), r.after) << r.name << " " << r.before;
    }

    Value a = Array({1, 2, 3});
    EXPECT_EQ(Show(Call("array_pop", {&a})), "3");
    EXPECT_EQ(Show(a), "[1,2]");
    EXPECT_EQ(Show(CallV("array_pop", {Array({})})), "undefined");
    EXPECT_EQ(Show(CallV("array_first", {Array({4, 5})})), "4");
    EXPECT_EQ(Show(CallV("array_last", {Array({4, 5})})), "5");
    EXPECT_EQ(Show(CallV("array_first", {Array({})})), "undefined");

    // Index 5 on four elements is an error, whereas 4 was accepted by the table above: the limit
    // for array_delete is the length, inclusive.
    struct Err { const char* name; std::vector<Value> args; const char* message; } errors[] = {
        {"array_delete", {Array({1, 2, 3, 4}), 5, 1}, "array_delete :: index is not within the array bounds"},
        {"array_delete", {Array({1}), -1, 1}, "array_delete :: base index cannot be negative"},
        {"array_delete", {Array({1}), 0, -1}, "array_delete :: count delete cannot be negative"},
        {"array_insert", {Array({1}), -1, 5}, "array_insert :: base index cannot be negative"},
        {"array_push", {5, 1}, "array_push :: argument 0 is not an array"},
    };
    for (Err& e : errors) {
        Error_ClearLast();
        CallV(e.name, e.args);
        EXPECT_EQ(LastError(), e.message) << e.name;
    }
}

TEST_F(ArrayBuiltins, ImmutableArraysRefuseEditing)
{
    Value a = Array({1, 2});
    // Sets the flag directly on the array. The same refusal meets a comparator that tries to edit
    // the array being sorted, as a later test checks.
    a.Arr()->m_flags |= ARRAY_FLAG_IMMUTABLE;
    Value three(3);
    Call("array_push", {&a, &three});
    EXPECT_EQ(LastError(), "array_push :: argument 0 cannot be an immutable array");
    EXPECT_EQ(Show(a), "[1,2]");
}

// array_copy copies as memmove would, also within one array in either direction.
TEST_F(ArrayBuiltins, CopyHandlesOverlapAndGrowsTheDestination)
{
    // Five elements are asked for but the source has three. The two missing ones add nothing, so
    // the destination ends at length 5: two zeros of padding, then 1, 2, 3.
    Value src = Array({1, 2, 3}), dst = Array({});
    Value two(2), zero(0), five(5);
    Call("array_copy", {&dst, &two, &src, &zero, &five});
    EXPECT_EQ(Show(dst), "[0,0,1,2,3]");

    // Source and destination are one array here. In the first row a plain front-to-back copy would
    // spread the 1 over everything and give [1,1,1,1,1]. In the row with source -2, positions -2,
    // -1 and 0 map to 0, 1 and 2, and only the last exists, so the 1 lands at 2. Count 100 from
    // position 3 copies just the two elements left.
    struct Row { int d, s, n; const char* after; } rows[] = {
        {1, 0, 4, "[1,1,2,3,4]"},
        {0, 1, 4, "[2,3,4,5,5]"},
        {2, 0, 5, "[1,2,1,2,3,4,5]"},
        {-1, 0, 2, "[2,2,3,4,5]"},   // the store at -1 fails silently
        {0, -2, 3, "[1,2,1,4,5]"},   // positions outside the source are skipped
        {0, 3, 100, "[4,5,3,4,5]"},
    };
    for (const Row& r : rows) {
        Value a = Array({1, 2, 3, 4, 5});
        Value d(r.d), s(r.s), n(r.n);
        Call("array_copy", {&a, &d, &a, &s, &n});
        EXPECT_EQ(Show(a), r.after) << r.d << " " << r.s << " " << r.n;
    }
    CallV("array_copy", {Array({}), 0, Array({})});
    EXPECT_EQ(LastError(), "array_copy :: takes 5 arguments");
}

TEST_F(ArrayBuiltins, EqualsComparesDeeplyAndTerminatesOnCycles)
{
    // Numbers compare with a tolerance: 1 and 1.000001 count as equal. Nested arrays compare by
    // content, not by identity.
    struct Row { Value a, b; bool equal; } rows[] = {
        {Array({1, Array({2})}), Array({1, Array({2})}), true},
        {Array({1}), Array({1, 1}), false},
        {Array({1}), Array({1.000001}), true},
        {Array({"x", Array({Array({})})}), Array({"x", Array({Array({})})}), true},
        {Array({Array({1})}), Array({Array({2})}), false},
    };
    for (Row& r : rows) EXPECT_EQ(Show(CallV("array_equals", {r.a, r.b})), r.equal ? "true" : "false") << Show(r.a);

    // Arrays that hold themselves, directly and through each other.
    Value a = Array({1}), b = Array({1}), c = Array({2});
    // Each array now has itself as its second element. Following the elements naively would never
    // end; a and b count as equal, while a and c are told apart by their first elements, 1 and 2.
    a.Arr()->Append(a.v);
    b.Arr()->Append(b.v);
    c.Arr()->Append(c.v);
    EXPECT_EQ(Show(CallV("array_equals", {a, b})), "true");
    EXPECT_EQ(Show(CallV("array_equals", {a, c})), "false");
    Value x = Array({0}), y = Array({0});
    x.Arr()->Append(y.v);
    y.Arr()->Append(x.v);
    EXPECT_EQ(Show(CallV("array_equals", {x, y})), "true");

    // Deep nesting does not exhaust the native stack.
    Value deepA = Array({}), deepB = Array({});
    RefDynamicArrayOfRValue *ta = deepA.Arr(), *tb = deepB.Arr();
    // Each round hangs a new empty array into the innermost one and steps down into it. ta and tb
    // are plain pointers, and they stay valid after na and nb go out of scope because the array
    // one level up holds the new one.
    for (int i = 0; i < 200000; ++i) {
        Value na = Array({}), nb = Array({});
        ta->Append(na.v);
        tb->Append(nb.v);
        ta = na.Arr();
        tb = nb.Arr();
    }
    EXPECT_EQ(Show(CallV("array_equals", {deepA, deepB})), "true");
}

// ---- The range rule, one table over every built-in that takes (offset, length) ------------------------

// The indices a built-in walks over [10, 11, 12, 13, 14], observed through what it does.
struct Observed {
    // In the order of the walk if ordered is set; otherwise the order means nothing and must be
    // sorted away before a comparison.
    std::vector<int64_t> indices;
    bool ordered;   // false: only the set of indices is observable
};

// Runs the built-in on a fresh array whose element at index i is 10 + i, and works out the visited
// indices from whatever it shows: the index given to a callback, the elements returned, the
// positions that changed, or a probe for each element. An empty o leaves out both range arguments
// and an empty l only the length, so a length without an offset is not passed.
Observed Walk(const std::string& name, std::optional<double> o, std::optional<double> l)
{
    Value a = Array({10, 11, 12, 13, 14});
    std::vector<int64_t> calls;
    const bool reduce = name == "array_reduce";
    // Records the index argument, which comes third for array_reduce because the running value is
    // passed first. The answers are chosen to keep the walk going to its end: a true could settle
    // array_find_index and array_any early, and a false array_all and array_copy_while.
    Value f = Callback([&](int, RValue** v) {
        calls.push_back(int64_t((reduce ? v[2] : v[1])->real));
        if (name == "array_find_index" || name == "array_any") return Value(false);
        return Value(true);
    });
    // Appends the range to the given arguments. ov and lv must live until the call returns, since
    // only their addresses are passed; their fallback values 0 and 5 are never sent.
    auto range = [&](std::vector<Value*> args) {
        Value ov = o ? Value(*o) : Value(0);
        Value lv = l ? Value(*l) : Value(5);
        if (o) args.push_back(&ov);
        if (o && l) args.push_back(&lv);
        return Call(name.c_str(), args);
    };
    Value none = Value::Kind(RVK_UNDEFINED);
    const std::vector<std::string> withCallback = {"array_find_index", "array_any", "array_all", "array_foreach",
                                                   "array_filter", "array_filter_ext", "array_map", "array_map_ext",
                                                   "array_copy_while"};
    if (std::find(withCallback.begin(), withCallback.end(), name) != withCallback.end()) {
        range({&a, &f});
        return {calls, true};
    }
    if (reduce) {
        // Without a start value array_reduce takes the first element as its running value and does
        // not call back for it, so the first index of the walk would be missed.
        Value init(0);
        range({&a, &f, &init});
        return {calls, true};
    }
    auto index = [](const RValue& v) { return int64_t(v.real) - 10; };
    if (name == "array_unique" || name == "array_reverse") {
        Value r = range({&a});
        std::vector<int64_t> out;
        for (int i = 0; i < r.Arr()->m_length; ++i) out.push_back(index(r.Arr()->m_items[i]));
        // array_reverse returns the walked elements back to front, so turning them round restores
        // the walk. Offset 3 with length -2 walks 3, 2 and returns 12, 13; that becomes 2, 3 and
        // then 3, 2.
        if (name == "array_reverse") std::reverse(out.begin(), out.end());
        return {out, true};
    }
    if (name == "array_shuffle") {
        Value r = range({&a});
        std::vector<int64_t> out;
        for (int i = 0; i < r.Arr()->m_length; ++i) out.push_back(index(r.Arr()->m_items[i]));
        return {out, false};
    }
    if (name == "array_shuffle_ext" || name == "array_reverse_ext" || name == "array_unique_ext") {
        // Duplicates make unique_ext rewrite its range; the others permute it. Either way the
        // indices whose value or count changed name the range.
        if (name == "array_unique_ext") {
            // All-equal elements: one distinct value for a non-empty walk, written at its start.
            Value b = Array({7, 7, 7, 7, 7});
            // Five equal elements hold one distinct value, so the count is 1, or 0 for an empty
            // range. The indices handed back come from array_reverse_ext, run with the same offset
            // and length.
            Value ov = o ? Value(*o) : Value(0), lv = l ? Value(*l) : Value(5);
            std::vector<Value*> args{&b};
            if (o) args.push_back(&ov);
            if (o && l) args.push_back(&lv);
            EXPECT_LE(Call(name.c_str(), args).Real(), 1);
            return Walk("array_reverse_ext", o, l);
        }
        range({&a});
        std::vector<int64_t> out;
        // An element that ends up where it began is not seen. Reversing 1 to 3 swaps 11 and 13 and
        // leaves 12, so only 1 and 3 are listed.
        for (int i = 0; i < 5; ++i)
            if (index(a.Arr()->m_items[i]) != i) out.push_back(i);
        return {out, false};
    }
    // Membership: get_index, contains and contains_ext find exactly the walked elements.
    std::vector<int64_t> out;
    // Each of the five values is searched for within the range, and a hit means its index was
    // walked. array_get_index answers a position, where 0 is a hit, so its result is compared with
    // i instead of being tested for non-zero.
    for (int i = 0; i < 5; ++i) {
        Value v(10 + i);
        Value r;
        if (name == "array_contains_ext") {
            Value values = Array({10 + i}), all(false);
            r = range({&a, &values, &all});
            if (r.Real() != 0) out.push_back(i);
        } else {
            r = range({&a, &v});
            if (name == "array_get_index" ? r.Real() == i : r.Real() != 0) out.push_back(i);
        }
    }
    return {out, false};
}

TEST_F(ArrayBuiltins, EveryOffsetLengthBuiltinWalksByTheRangeRule)
{
    // A negative offset counts from the end, so -2 of five starts at 3. Offsets beyond either end
    // are pulled in to 4 or 0. A negative length walks backwards, 3 with -2 giving 3, 2, and an
    // overlong one stops at the array's edge. A fractional length is cut, 2.7 to 2, and length 0
    // walks nothing.
    struct Row {
        std::optional<double> o, l;
        std::vector<int64_t> walked;
    } rows[] = {
        {std::nullopt, std::nullopt, {0, 1, 2, 3, 4}},
        {-1, std::nullopt, {4}},
        {1, 2, {1, 2}},
        {3, -2, {3, 2}},
        {10, std::nullopt, {4}},
        {-10, std::nullopt, {0, 1, 2, 3, 4}},
        {2, -100, {2, 1, 0}},
        {0, 2.7, {0, 1}},
        {-2, 1, {3}},
        {1, 0, {}},
    };
    const char* names[] = {"array_find_index", "array_get_index", "array_contains", "array_contains_ext", "array_any",
                           "array_all", "array_foreach", "array_reduce", "array_filter", "array_filter_ext",
                           "array_map", "array_map_ext", "array_copy_while", "array_unique", "array_unique_ext",
                           "array_reverse", "array_reverse_ext", "array_shuffle", "array_shuffle_ext"};
    for (const char* name : names) {
        for (const Row& r : rows) {
            // Seeded anew for each call, so the shuffles move the same elements on each run.
            Random_SetSeed(1);
            Observed seen = Walk(name, r.o, r.l);
            std::vector<int64_t> expected = r.walked;
            if (std::string(name) == "array_reverse_ext" || std::string(name) == "array_shuffle_ext" ||
                std::string(name) == "array_unique_ext") {
                // Permutations in place show the moved positions only: a subset of the range.
                for (int64_t i : seen.indices)
                    EXPECT_NE(std::find(expected.begin(), expected.end(), i), expected.end()) << name << " moved " << i;
                continue;
            }
            if (!seen.ordered) {
                // The expected list needs sorting as well: a backward walk is written 3, 2 in the
                // table, while probing the elements finds 2, 3.
                std::sort(seen.indices.begin(), seen.indices.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(seen.indices, expected) << name << " offset " << (r.o ? *r.o : 0) << " length " << (r.l ? *r.l : 5);
        }
    }
}

TEST_F(ArrayBuiltins, InPlaceRangeBuiltinsReportTheWalkCountAndTouchOnlyTheRange)
{
    // The count is that of the walk, or of the distinct values for array_unique_ext. Offset 3 with
    // length -3 covers the same indices as offset 1 with length 3, so reversing gives the same
    // array from either side.
    struct Row { const char* name; double o, l; double count; const char* after; } rows[] = {
        {"array_reverse_ext", 1, 3, 3, "[10,13,12,11,14]"},
        {"array_reverse_ext", 3, -3, 3, "[10,13,12,11,14]"},
        {"array_reverse_ext", -1, -5, 5, "[14,13,12,11,10]"},
        {"array_unique_ext", 1, 3, 3, "[10,11,12,13,14]"},
    };
    for (const Row& r : rows) {
        Value a = Array({10, 11, 12, 13, 14}), o(r.o), l(r.l);
        EXPECT_EQ(Call(r.name, {&a, &o, &l}).Real(), r.count) << r.name;
        EXPECT_EQ(Show(a), r.after) << r.name << " " << r.o << " " << r.l;
    }
    // Shuffling in place keeps the elements outside the range where they were.
    for (int seed = 0; seed < 20; ++seed) {
        Random_SetSeed(uint32_t(seed));
        Value a = Array({10, 11, 12, 13, 14}), o(3), l(-2);
        Call("array_shuffle_ext", {&a, &o, &l});
        std::vector<double> n = Numbers(a);
        EXPECT_EQ(n[0], 10);
        EXPECT_EQ(n[1], 11);
        EXPECT_EQ(n[4], 14);
        // Offset 3 with length -2 covers indices 3 and 2. Sorting just that pair lets 12 and 13
        // come in either order, while the three elements outside must not have moved at all.
        std::sort(n.begin() + 2, n.begin() + 4);
        EXPECT_EQ(n[2], 12);
        EXPECT_EQ(n[3], 13);
    }
    // An empty array has no index to pull the offset in to, so even an offset of 3 yields an empty
    // walk: an empty result, or a count of 0.
    Value empty = Array({});
    EXPECT_EQ(Show(CallV("array_reverse", {empty, 3, -2})), "[]");
    EXPECT_EQ(Show(CallV("array_map_ext", {empty, Callback([](int, RValue**) { return Value(1); }), 0, 3})), "0");
}

// ---- Callbacks -------------------------------------------------------------------------------------------

TEST_F(ArrayBuiltins, CallbacksReceiveTheElementAndItsIndex)
{
    std::vector<std::string> calls;
    // Joins all arguments it receives into one text, so the argument count is checked too: two for
    // array_foreach and array_map, three for array_reduce.
    Value f = Callback([&](int argc, RValue** a) {
        std::string s;
        for (int i = 0; i < argc; ++i) s += (i ? " " : "") + Show(*a[i]);
        calls.push_back(s);
        return Value(true);
    });
    CallV("array_foreach", {Array({"a", Array({1}), 2.5}), f});
    EXPECT_EQ(calls, (std::vector<std::string>{"\"a\" 0", "[1] 1", "2.5 2"}));
    calls.clear();
    CallV("array_map", {Array({1, 2, 3}), f, -1, -3});
    EXPECT_EQ(calls, (std::vector<std::string>{"3 2", "2 1", "1 0"}));
    calls.clear();
    CallV("array_reduce", {Array({1, 2}), f, "init"});
    // The callback's true becomes the running value of the second call, which is why that text
    // starts with true and no longer with the start value.
    EXPECT_EQ(calls, (std::vector<std::string>{"\"init\" 1 0", "true 2 1"}));
}

TEST_F(ArrayBuiltins, CallbackBuiltinResults)
{
    // want is captured by value because the callback is used after pred has returned.
    auto pred = [](double want) {
        return Callback([want](int, RValue** a) { return Value(a[0]->real == want); });
    };
    auto even = Callback([](int, RValue** a) { return Value(int(a[0]->real) % 2 == 0); });
    auto sum = Callback([](int, RValue** a) { return Value(a[0]->real + a[1]->real); });
    auto twice = Callback([](int, RValue** a) { return Value(a[0]->real * 2); });
    auto small = Callback([](int, RValue** a) { return Value(a[0]->real < 3); });

    EXPECT_EQ(Show(CallV("array_find_index", {Array({5, 6, 7}), pred(6)})), "1");
    EXPECT_EQ(Show(CallV("array_find_index", {Array({5, 6, 7}), pred(6), -1, -3})), "1");
    EXPECT_EQ(Show(CallV("array_find_index", {Array({5, 6, 7}), pred(9)})), "-1");
    EXPECT_EQ(Show(CallV("array_get_index", {Array({1, 2, 3}), 2.000001})), "1");

    // On an empty array the answer is fixed without asking the callback: true for array_all, false
    // for array_any.
    int calls = 0;
    Value counted = Callback([&](int, RValue**) { ++calls; return Value(true); });
    EXPECT_EQ(Show(CallV("array_all", {Array({}), counted})), "true");
    EXPECT_EQ(Show(CallV("array_any", {Array({}), counted})), "false");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Show(CallV("array_any", {Array({1, 2, 3}), even})), "true");
    EXPECT_EQ(Show(CallV("array_all", {Array({2, 3}), even})), "false");

    // With the flag true all listed values must be present, so an empty list passes; with false
    // one is enough, and 3 alone makes [9,3] pass.
    struct Row { Value values; bool all; const char* result; } contains[] = {
        {Array({1, 2}), true, "true"}, {Array({1, 9}), true, "false"}, {Array({}), true, "true"},
        {Array({9, 3}), false, "true"}, {Array({8, 9}), false, "false"}};
    for (Row& r : contains) EXPECT_EQ(Show(CallV("array_contains_ext", {Array({1, 2, 3}), r.values, r.all})), r.result);

    EXPECT_EQ(Show(CallV("array_reduce", {Array({1, 2, 3}), sum})), "6");
    EXPECT_EQ(Show(CallV("array_reduce", {Array({1, 2, 3}), sum, 10})), "16");
    // A single element without a start value is itself the result, so the callback is not called.
    calls = 0;
    EXPECT_EQ(Show(CallV("array_reduce", {Array({4}), counted})), "4");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Show(CallV("array_reduce", {Array({}), sum})), "undefined");

    // The matches are packed to the front and counted, but the length stays: 2 and 4 overwrite
    // positions 0 and 1, and the old 3 and 4 remain behind them. The caller has to cut the array
    // to the returned count.
    Value a = Array({1, 2, 3, 4});
    EXPECT_EQ(Show(Call("array_filter_ext", {&a, &even})), "2");
    EXPECT_EQ(Show(a), "[2,4,3,4]");
    EXPECT_EQ(Show(CallV("array_filter", {Array({1, 2, 3, 4}), even})), "[2,4]");
    EXPECT_EQ(Show(CallV("array_map", {Array({1, 2, 3}), twice, -1, -3})), "[6,4,2]");
    Value m = Array({1, 2, 3});
    EXPECT_EQ(Show(Call("array_map_ext", {&m, &twice})), "3");
    EXPECT_EQ(Show(m), "[2,4,6]");
    // The copy ends at the first refusal, the 3, so the last element is not copied even though it
    // would pass.
    EXPECT_EQ(Show(CallV("array_copy_while", {Array({1, 2, 3, 1}), small})), "[1,2]");

    CallV("array_foreach", {Array({1}), 5.5e9});
    EXPECT_NE(LastError(), "");
    Error_ClearLast();
    CallV("array_foreach", {Array({1}), "text"});
    EXPECT_EQ(LastError(), "array_foreach :: argument 1 is neither a method or a function");
    Error_ClearLast();
    EXPECT_EQ(Show(CallV("array_find_index", {5, pred(1)})), "-1");
    EXPECT_EQ(LastError(), "array_find_index :: argument 0 is not an array");
}

// A callback that throws leaves the array it was walking valid and holding its elements.
TEST_F(ArrayBuiltins, ACallbackThatThrowsLeavesTheArrayValid)
{
    const char* names[] = {"array_foreach", "array_map_ext", "array_filter_ext", "array_map", "array_find_index",
                           "array_sort"};
    for (const char* name : names) {
        Value a = Array({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11", "e12", "e13",
                         "e14", "e15", "e16", "e17", "e18", "e19"});
        int calls = 0;
        Value f = Callback([&](int, RValue** v) -> Value {
            // Six calls complete and the seventh throws. With twenty elements and an answer of
            // false, array_find_index and the others reach that call before they are done.
            if (++calls == 7) ThrowScript("stop");
            if (std::string(name) == "array_sort") return Value(std::strcmp(v[0]->AsString(), v[1]->AsString()));
            return Value(std::string(name) == "array_map_ext" ? Value("mapped") : Value(false));
        });
        bool thrown = false;
        try {
            Call(name, {&a, &f});
        } catch (const KKPFLException& e) {
            thrown = true;
            EXPECT_STREQ(e.m_value.AsString(), "stop");
        }
        EXPECT_TRUE(thrown) << name;
        ASSERT_EQ(a.Arr()->m_length, 20) << name;
        std::vector<std::string> texts;
        for (int i = 0; i < 20; ++i) texts.push_back(a.Arr()->m_items[i].AsString());
        if (std::string(name) == "array_map_ext") {
            // Each result is stored before the next call, so the six finished answers are in place
            // and index 6, whose call threw, still has its old text.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(texts[size_t(i)], "mapped");
            for (int i = 6; i < 20; ++i) EXPECT_EQ(texts[size_t(i)], "e" + std::to_string(i));
        } else {
            // array_sort may have moved elements before the throw, so only the contents are
            // compared. Both lists are sorted as text, where "e10" comes before "e2".
            std::sort(texts.begin(), texts.end());
            std::vector<std::string> expected;
            for (int i = 0; i < 20; ++i) expected.push_back("e" + std::to_string(i));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(texts, expected) << name;
        }
        // The immutable flag that guards an array during a sort must be lifted on the way out of
        // an exception as well, or the push below would be refused.
        EXPECT_EQ(a.Arr()->m_flags & ARRAY_FLAG_IMMUTABLE, 0u) << name;
        Value more("more");
        Call("array_push", {&a, &more});
        EXPECT_EQ(a.Arr()->m_length, 21) << name;
    }
}

// A callback that shrinks the array it walks ends the walk; nothing outside the array is read.
TEST_F(ArrayBuiltins, ACallbackThatShrinksTheArrayEndsTheWalk)
{
    Value a = Array({1, 2, 3, 4, 5, 6});
    std::vector<double> seen;
    Value f = Callback([&](int, RValue** v) {
        seen.push_back(v[1]->real);
        Value n(1);
        // The first callback cuts the array from six elements to one, so no second call may
        // follow. The result was already sized for six and keeps 0 in the places that were never
        // reached.
        Call("array_resize", {&a, &n});
        return Value(true);
    });
    Value r = Call("array_map", {&a, &f});
    EXPECT_EQ(seen, (std::vector<double>{0}));
    EXPECT_EQ(Show(r), "[true,0,0,0,0,0]");
}

// ---- Sets, reversal, shuffling, concatenation --------------------------------------------------------------

TEST_F(ArrayBuiltins, DistinctValuesAndSetOperations)
{
    Value u = Array({1, 2, 1, 3, 2});
    EXPECT_EQ(Show(CallV("array_unique", {u})), "[1,2,3]");
    EXPECT_EQ(Show(Call("array_unique_ext", {&u})), "3");
    // The distinct values 1, 2, 3 are written to the front and the length stays five, so the last
    // two places keep their old 3 and 2.
    EXPECT_EQ(Show(u), "[1,2,3,3,2]");
    EXPECT_EQ(Show(CallV("array_unique", {Array({"a", "b", "a"})})), "[\"a\",\"b\"]");

    Value r = Array({1, 2, 3, 4});
    EXPECT_EQ(Show(CallV("array_reverse", {r, 1})), "[4,3,2]");
    EXPECT_EQ(Show(Call("array_reverse_ext", {&r})), "4");
    EXPECT_EQ(Show(r), "[4,3,2,1]");

    EXPECT_EQ(Show(CallV("array_concat", {Array({1}), Array({2, 3})})), "[1,2,3]");
    EXPECT_EQ(Show(CallV("array_concat", {Array({}), Array({2}), Array({"x"})})), "[2,\"x\"]");
    EXPECT_EQ(Show(CallV("array_union", {Array({1, 2}), Array({2, 3, 1})})), "[1,2,3]");
    // The order is that of the first array, and a value repeated there is reported once: 3 occurs
    // twice and appears only at its first place.
    EXPECT_EQ(Show(CallV("array_intersection", {Array({3, 1, 2, 3}), Array({3, 2})})), "[3,2]");
    EXPECT_EQ(Show(CallV("array_intersection", {Array({1, 2, 3}), Array({2, 3, 2}), Array({3, 2})})), "[2,3]");
    // A value must occur in all the arrays: 1 is absent from the second and 2 from the third, so
    // nothing is left.
    EXPECT_EQ(Show(CallV("array_intersection", {Array({1, 2}), Array({2}), Array({1})})), "[]");

    struct Err { const char* name; const char* message; } errors[] = {
        {"array_concat", "array_concat :: needs at least 2 arguments to operate on"},
        {"array_union", "array_union :: needs at least 2 arguments to operate on"},
        {"array_intersection", "array_intersection :: needs at least 2 arguments to operate on"},
    };
    for (const Err& e : errors) {
        Error_ClearLast();
        CallV(e.name, {Array({1})});
        EXPECT_EQ(LastError(), e.message);
        Error_ClearLast();
        EXPECT_EQ(Show(CallV(e.name, {Array({1}), 7})), "[]");
        EXPECT_EQ(LastError(), std::string(e.name) + " :: argument 1 is not an array");
    }
}

TEST_F(ArrayBuiltins, ShuffleIsASeededPermutationOfTheRange)
{
    Value src = Array({1, 2, 3});
    Random_SetSeed(42);
    // Offset 2 with length -2 picks indices 2 and 1, hence the values 3 and 2 below. Setting the
    // same seed before both calls must give the same order twice.
    Value first = CallV("array_shuffle", {src, 2, -2});
    Random_SetSeed(42);
    Value second = CallV("array_shuffle", {src, 2, -2});
    EXPECT_EQ(Show(first), Show(second));
    std::vector<double> n = Numbers(first);
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n, (std::vector<double>{2, 3}));
    EXPECT_EQ(Show(src), "[1,2,3]");
    // The source's own reference is the only one left, so the calls kept no hold on it.
    EXPECT_EQ(src.Arr()->m_refCount, 1);

    // 16 draws per element of the range.
    Random_SetSeed(9);
    CallV("array_shuffle", {Array({1, 2, 3, 4})});
    // Counts the draws indirectly: if the next number after shuffling four elements equals the one
    // after 64 plain draws, the shuffle took 4 times 16. Changing that number would shift the
    // random numbers a script sees after a shuffle.
    const uint32_t after = Random_Next();
    Random_SetSeed(9);
    for (int i = 0; i < 64; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);
}

// ---- Sorting ------------------------------------------------------------------------------------------------

TEST_F(ArrayBuiltins, SortOrdersByFlagOrComparator)
{
    // The second value is either a bool, true for ascending, or a comparator. In the row divided
    // by 10, 3 against 1 gives 0.2, read as 0, so all pairs tie and the array keeps its order.
    struct Row { Value a; Value order; const char* after; } rows[] = {
        {Array({3, 1, 2}), Value(true), "[1,2,3]"},
        {Array({3, 1, 2}), Value(false), "[3,2,1]"},
        {Array({"b", "c", "a"}), Value(true), "[\"a\",\"b\",\"c\"]"},
        {Array({"b", "c", "a"}), Value(false), "[\"c\",\"b\",\"a\"]"},
        {Array({3, 1, 2}), Callback([](int, RValue** v) { return Value(v[1]->real - v[0]->real); }), "[3,2,1]"},
        // The answer is read as an integer: fractions under one are ties.
        {Array({3, 1, 2}), Callback([](int, RValue** v) { return Value((v[0]->real - v[1]->real) / 10); }), "[3,1,2]"},
        {Array({1, 3, 2}), Callback([](int, RValue** v) { return Value((v[1]->real - v[0]->real) * 1.5); }), "[3,2,1]"},
        {Array({}), Value(true), "[]"},
    };
    for (Row& r : rows) {
        Call("array_sort", {&r.a, &r.order});
        EXPECT_EQ(Show(r.a), r.after);
    }
}

// Large arrays sort as std::sort does, on every path: plain numbers, mixed kinds, comparators.
TEST_F(ArrayBuiltins, SortAgreesWithAReferenceSortOnEveryPath)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    std::vector<double> values(3000);
    for (double& v : values) v = std::round(dist(gen) * 100) / 100;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());

    auto make = [&](bool mixed) {
        Value a = Array({});
        for (size_t i = 0; i < values.size(); ++i) {
            RValue e(values[i]);
            if (mixed && i % 7 == 0) {   // int64 records send the sort down the general path
                e.kind = RVK_INT64;
                // Truncation changes these values by less than 1, so a mixed array no longer
                // matches the sorted reference and gets only the neighbour check with its
                // tolerance of 1.
                e.i64 = int64_t(values[i]);
            }
            a.Arr()->Append(e);
        }
        return a;
    };
    // An int64 record must be read through its own member; taking its bits as a real would give a
    // meaningless number.
    auto asReal = [](const RValue& e) { return e.kind == RVK_INT64 ? double(e.i64) : e.real; };

    Value asc(true), desc(false);
    // Comparators are read as integers, so a raw difference such as 0.25 would become 0 and count
    // as a tie. Reducing it to -1, 0 or 1 keeps close values apart.
    auto sign = [](double d) { return Value(d < 0 ? -1 : d > 0 ? 1 : 0); };
    Value cmp = Callback([&](int, RValue** v) { return sign(v[0]->AsReal() - v[1]->AsReal()); });
    Value cmpDesc = Callback([&](int, RValue** v) { return sign(v[1]->AsReal() - v[0]->AsReal()); });
    struct Path { const char* what; bool mixed; Value* order; bool descending; } paths[] = {
        {"numbers ascending", false, &asc, false},
        {"numbers descending", false, &desc, true},
        {"mixed kinds", true, &asc, false},
        {"comparator", false, &cmp, false},
        {"comparator descending", false, &cmpDesc, true},
        {"comparator on mixed kinds", true, &cmp, false},
    };
    for (Path& p : paths) {
        Value a = make(p.mixed);
        Call("array_sort", {&a, p.order});
        for (int i = 1; i < a.Arr()->m_length; ++i) {
            const double x = asReal(a.Arr()->m_items[i - 1]), y = asReal(a.Arr()->m_items[i]);
            if (p.descending) EXPECT_GE(x + 1, y) << p.what << " at " << i;
            else EXPECT_LE(x, y + 1) << p.what << " at " << i;
        }
        if (!p.mixed) {
            std::vector<double> got = Numbers(a);
            if (p.descending) std::reverse(got.begin(), got.end());
            EXPECT_EQ(got, sorted) << p.what;
        }
    }
}

// A comparator that answers at random, out of any order, or throws must neither run outside the
// array nor lose elements.
TEST_F(ArrayBuiltins, SortSurvivesAnInconsistentComparator)
{
    auto make = [] {
        Value a = Array({});
        // Gives 500 numbers from 0 to 36, so many are equal and the comparators also meet ties.
        for (int i = 0; i < 500; ++i) a.Arr()->Append(RValue(double(i * 7 % 37)));
        return a;
    };
    // A throw early and one among the last calls, where the sorted records are being put back.
    int calls = 0, stopAt = -1;
    Value counting = Callback([&](int, RValue** v) {
        if (++calls == stopAt) ThrowScript("stop");
        return Value(v[0]->real - v[1]->real);
    });
    Value sample = make();
    // A trial run without a throw counts the comparisons. The same input and comparator repeat
    // that count, so total - 5 falls among the last calls of the later run.
    Call("array_sort", {&sample, &counting});
    const int total = calls;

    std::mt19937 gen(3);
    struct Row { const char* what; Value f; int stop; } rows[] = {
        {"random", Callback([&](int, RValue**) { return Value(int(gen() % 3) - 1); }), -1},
        {"cyclic", Callback([](int, RValue** v) {   // 0 < 1 < 2 < 0 by the value modulo 3
             // 0 against 1 gives d = 2 and the answer -1, 1 against 2 the same, and so does 2
             // against 0. No arrangement can satisfy such a circle.
             const int d = (int(v[0]->real) - int(v[1]->real) + 3) % 3;
             return Value(d == 0 ? 0 : d == 1 ? 1 : -1);
         }), -1},
        {"throws early", counting, 100},
        {"throws late", counting, total - 5},
    };
    for (Row& r : rows) {
        Value a = make();
        // Both must be set before each row, because the counter still holds the calls of the trial
        // run or of an earlier row.
        calls = 0;
        stopAt = r.stop;
        bool thrown = false;
        try {
            Call("array_sort", {&a, &r.f});
        } catch (const KKPFLException&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, r.stop > 0) << r.what;
        // No order can be expected from such comparators, so both sides are sorted first and only
        // lost, doubled or altered elements would show.
        std::vector<double> n = Numbers(a), expected = Numbers(make());
        std::sort(n.begin(), n.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(n, expected) << r.what;
        EXPECT_FALSE(a.Arr()->IsImmutable()) << r.what;
    }
}

// While a comparator runs, the array cannot be changed under the sort.
TEST_F(ArrayBuiltins, AComparatorCannotEditTheArrayBeingSorted)
{
    Value a = Array({3, 1, 2, 5, 4});
    Value f = Callback([&](int, RValue** v) {
        Value x(9);
        // Each push is refused, so the array keeps its five elements while the comparator's own
        // answers still sort it.
        Call("array_push", {&a, &x});
        return Value(v[0]->real - v[1]->real);
    });
    Call("array_sort", {&a, &f});
    EXPECT_EQ(LastError(), "array_push :: argument 0 cannot be an immutable array");
    EXPECT_EQ(Show(a), "[1,2,3,4,5]");
    EXPECT_FALSE(a.Arr()->IsImmutable());
}

// Has the signature of a built-in and answers through result. For 1 and 3 it gives 2, a positive
// number, which puts the 3 first. It reads both arguments as reals without checking their kind.
void CompareDescending(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, args[1].real - args[0].real);
}

// A number as the order names a function id: here built-in 0.
TEST(ArraySortById, ANumberSelectsTheFunctionWithThatId)
{
    // Has to be added before InitFunctions_Math registers the other built-ins, because the sort
    // below names the function by id 0.
    BuiltinTable_Add("compare_descending", CompareDescending, 2, false);
    InitFunctions_Math();
    // The order must be a number to be taken as a function id; a bool would be read as the
    // ascending flag.
    Value a = Array({1, 3, 2}), zero(0);
    Call("array_sort", {&a, &zero});
    EXPECT_EQ(Show(a), "[3,2,1]");
}

} // namespace
