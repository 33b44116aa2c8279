// Script arrays: growth, index errors, copy on write by owner, immutability, nested writes.
#include "ValueTestKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Drives script arrays through the runtime's entry points, then looks straight at the array record
// for length, reference count, owner and storage. Tests that check an error message clear the last
// error first, so a message left by an earlier call cannot satisfy the check. The copy-on-write
// switch and the current array owner are globals, so a test that sets them by hand puts them back
// at its end. This helper takes the array pointer without looking at the kind, so it is for values
// already known to hold an array.
RefDynamicArrayOfRValue* Arr(Held& h) { return h.v.arr; }

TEST(Array, WritePastTheEndGrowsToExactlyTheIndexWithZeros)
{
    Held a;
    MakeArray(a.p(), {});
    const RValue seven(7);
    // The array is empty, so storing at index 5 must create slots 0 to 4 as the number 0 and put 7
    // in the sixth.
    RValue_SetIndexed(a.p(), &seven, nullptr, 5);
    ASSERT_EQ(RValue_ArrayLength(a.p()), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Arr(a)->ElementAt(i)->kind, RVK_NUMBER);
        EXPECT_EQ(Arr(a)->ElementAt(i)->real, 0.0);
    }
    EXPECT_EQ(Arr(a)->ElementAt(5)->real, 7.0);

    // A non-array target becomes an array; GetArrayElementForWrite grows the same way.
    Held n(Num(1));
    // Asking for index 2 of a plain number leaves an array of three and returns the address of its
    // last slot, ready to be written through.
    RValue* e = RValue::GetArrayElementForWrite(n.p(), 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RValue_ArrayLength(n.p()), 3);
    EXPECT_EQ(e, n.v.arr->ElementAt(2));
}

TEST(Array, IndexErrorsFillTheRecordAndLeaveTheArray)
{
    Held a;
    MakeArray(a.p(), {Num(1), Num(2), Num(3)});
    g_ArrayIndexError = {};
    const RValue v(9);
    // A negative index must not count as growth: nothing is stored, and the record keeps the index
    // and the length at that moment, 3.
    RValue_SetIndexed(a.p(), &v, nullptr, -1);
    EXPECT_EQ(RValue_ArrayLength(a.p()), 3);
    EXPECT_EQ(g_ArrayIndexError.set, 1);
    EXPECT_EQ(g_ArrayIndexError.index, -1);
    EXPECT_EQ(g_ArrayIndexError.length, 3);
    EXPECT_EQ(g_ArrayIndexError.minusOne, -1);

    // Index 3 is the first one past the end. Reads never grow the array, so it fails just as -1
    // and 1000 do.
    struct { int index; } reads[] = {{3}, {-1}, {1000}};
    for (auto& r : reads) {
        g_ArrayIndexError = {};
        // Starting from a string shows that a failed read overwrites the result with the number 0
        // instead of leaving the old value there.
        Held result(Str("old"));
        EXPECT_FALSE(RValue_GetIndexed(result.p(), a.p(), nullptr, r.index, false, false));
        EXPECT_EQ(result.v.kind, RVK_NUMBER);
        EXPECT_EQ(result.v.real, 0.0);
        EXPECT_EQ(g_ArrayIndexError.index, r.index);
        EXPECT_EQ(g_ArrayIndexError.length, 3);
    }
    Held result;
    EXPECT_TRUE(RValue_GetIndexed(result.p(), a.p(), nullptr, 2, false, false));
    EXPECT_EQ(result.v.real, 3.0);
    // The element read is a plain number, and the length of anything that is not an array is -1.
    EXPECT_EQ(RValue_ArrayLength(result.p()), -1);
}

TEST(Array, CopyOnWriteByOwner)
{
    for (bool cow : {true, false}) {
        SCOPED_TRACE(cow);
        g_ArrayCopyOnWrite = cow;
        KKObjectBase first, second;
        RValue a, b;
        {
            ArrayOwnerScope scope(&first);
            MakeArray(&a, {Num(1), Num(2)});
            // The owner comes from the scope opened above. The copy that follows shares the array,
            // which is why the count is 2 and both values see one record.
            a.arr->SetOwnerIfNone();
            RValue_Copy(&b, &a);
        }
        RefDynamicArrayOfRValue* shared = a.arr;
        ASSERT_EQ(shared->m_refCount, 2);
        ASSERT_EQ(shared->m_owner, &first);
        {
            ArrayOwnerScope scope(&second);
            const RValue v(42);
            // The array is held twice and belongs to another owner, the case where copy on write
            // must split it. With the switch off the same write goes into the shared array and
            // shows through both values.
            RValue_SetIndexed(&b, &v, nullptr, 0);
        }
        EXPECT_EQ(g_CurrentArrayOwner, nullptr);
        if (cow) {
            EXPECT_NE(b.arr, shared);
            EXPECT_EQ(b.arr->m_owner, &second);
            // The reference b had on the shared array was given up when b received its own copy,
            // so the count falls from 2 to 1.
            EXPECT_EQ(shared->m_refCount, 1);
            EXPECT_EQ(a.arr->ElementAt(0)->real, 1.0);
            EXPECT_EQ(b.arr->ElementAt(0)->real, 42.0);
            EXPECT_EQ(b.arr->ElementAt(1)->real, 2.0);
        } else {
            EXPECT_EQ(b.arr, shared);
            EXPECT_EQ(a.arr->ElementAt(0)->real, 42.0);
        }
        // These are bare values, not Held ones, so each pass must release them by hand.
        RValue_FreeIfRef(&a);
        RValue_FreeIfRef(&b);
    }
    // The last pass leaves the switch off, and tests that run later in this process would
    // otherwise inherit that.
    g_ArrayCopyOnWrite = true;
}

TEST(Array, HeldOnceIsWrittenInPlaceWhateverTheOwner)
{
    KKObjectBase first, second;
    Held a;
    {
        ArrayOwnerScope scope(&first);
        MakeArray(a.p(), {Num(1)});
        Arr(a)->SetOwnerIfNone();
    }
    RefDynamicArrayOfRValue* before = Arr(a);
    ArrayOwnerScope scope(&second);
    const RValue v(5);
    // The array belongs to the first owner, but its count is 1: nobody else could notice the
    // change, so a copy would be wasted and the pointer must stay the same.
    RValue_SetIndexed(a.p(), &v, nullptr, 0);
    EXPECT_EQ(Arr(a), before);
    EXPECT_EQ(Arr(a)->ElementAt(0)->real, 5.0);
}

TEST(Array, ImmutableArraysRejectEveryIndexedWrite)
{
    Held a;
    MakeArray(a.p(), {Num(1)});
    // The flag goes on after the element is stored, because indexed writes are refused from here
    // on.
    Arr(a)->m_flags |= ARRAY_FLAG_IMMUTABLE;
    const RValue v(2);
    Error_ClearLast();
    RValue_SetIndexed(a.p(), &v, nullptr, 0);
    EXPECT_EQ(LastError(), "Unable to write to immutable array");
    Error_ClearLast();
    // Index 4 lies past the end, so the refusal has to come before any growth; the length checked
    // below is still 1.
    RValue_SetIndexed(a.p(), &v, nullptr, 4);
    EXPECT_EQ(LastError(), "Unable to write to immutable array");
    Error_ClearLast();
    EXPECT_EQ(RValue::GetArrayElementForWrite(a.p(), 0), nullptr);
    EXPECT_EQ(LastError(), "Unable to write to immutable array");
    EXPECT_EQ(RValue_ArrayLength(a.p()), 1);
    EXPECT_EQ(Arr(a)->ElementAt(0)->real, 1.0);
}

TEST(Array, StoringAnOwnElementWhileGrowingFollowsTheStorage)
{
    Held a;
    MakeArray(a.p(), {Str("kept")});
    // The source lies inside the storage that growing to 501 elements can replace. Reading it
    // through the old address after the move would touch freed memory, so the value must be
    // followed or secured first.
    RValue_SetIndexed(a.p(), Arr(a)->ElementAt(0), nullptr, 500);
    EXPECT_STREQ(Arr(a)->ElementAt(500)->AsString(), "kept");
    RefDynamicArrayOfRValue::Append(Arr(a), Arr(a)->ElementAt(0));
    EXPECT_EQ(RValue_ArrayLength(a.p()), 502);
    EXPECT_STREQ(Arr(a)->ElementAt(501)->AsString(), "kept");
    // Elements 0, 500 and 501 share one string record, hence a count of 3: storing an element
    // takes a reference and does not copy the text.
    EXPECT_EQ(Arr(a)->ElementAt(0)->str->m_count, 3);
}

TEST(Array, NestedWriteMakesTheInnerArray)
{
    Held a;
    Held slot;
    // a[2][1] = "x" on an undefined a: the read-for-write hands out the inner element.
    a.v.kind = RVK_UNDEFINED;
    // With both flags set the read creates what is lacking: a becomes an array of three, and slot
    // receives a pointer to element 2 itself, not a copy of its value.
    ASSERT_TRUE(RValue_GetIndexed(slot.p(), a.p(), nullptr, 2, true, true));
    ASSERT_EQ(slot.v.kind, RVK_PTR);
    auto* inner = static_cast<RValue*>(slot.v.ptr);
    EXPECT_EQ(g_ArrayLastContainer, Arr(a));
    Held x(Str("x"));
    // Writing through the pointer turns element 2 into an array of two inside a, with no second
    // store into the outer array.
    RValue_SetIndexed(inner, x.p(), nullptr, 1);
    EXPECT_EQ(RValue_ArrayLength(a.p()), 3);
    EXPECT_EQ(RValue_ArrayLength(Arr(a)->ElementAt(2)), 2);
    EXPECT_STREQ(Arr(a)->ElementAt(2)->arr->ElementAt(1)->AsString(), "x");
}

TEST(Array, ElementAccessorsAndTheirMessages)
{
    Held a;
    MakeArray(a.p(), {Num(4)});
    EXPECT_EQ(a.v[0], Arr(a)->ElementAt(0));
    Error_ClearLast();
    EXPECT_EQ(a.v[1], nullptr);
    EXPECT_EQ(LastError(), "index out of bounds request 1 maximum size is 1");
    Held n(Num(3));
    Error_ClearLast();
    // A value that is not an array answers index 0 with its own address, yet still reports the
    // error.
    EXPECT_EQ(n.v[0], n.p());
    EXPECT_EQ(LastError(), "trying to index variable that is not an array");

    Error_ClearLast();
    Held result;
    EXPECT_FALSE(RValue_GetIndexed(result.p(), n.p(), nullptr, 0, false, false));
    EXPECT_EQ(LastError(), "trying to index a variable which is not an array");

    Held unset;
    Error_ClearLast();
    EXPECT_EQ(RValue::GetArrayElement(unset.p(), 0), nullptr);
    EXPECT_EQ(LastError(), "ARRAY argument is unset");
    EXPECT_EQ(RValue::GetArrayElement(a.p(), 0), Arr(a)->ElementAt(0));
    EXPECT_EQ(RValue::GetArrayElement(a.p(), 1), nullptr);
    EXPECT_EQ(RValue_ArrayLength(n.p()), -1);
}

TEST(Array, DetachCopiesARangeAndDropsTheSourceCount)
{
    Held a;
    MakeArray(a.p(), {Num(1), Str("two"), Num(3)});
    // Detach gives up one count on its source. This extra one pays for it, so the reference held
    // by a stays valid.
    Arr(a)->IncRef();
    KKObjectBase owner;
    // Starts at element 1 and asks for four: the source has only "two" and 3 from there, so the
    // last two places are filled with 0.
    RefDynamicArrayOfRValue* part = RefDynamicArrayOfRValue::Detach(Arr(a), &owner, 1, 4);
    EXPECT_EQ(Arr(a)->m_refCount, 1);
    EXPECT_EQ(part->m_refCount, 1);
    EXPECT_EQ(part->m_owner, &owner);
    ASSERT_EQ(part->Length(), 4);
    EXPECT_STREQ(part->ElementAt(0)->AsString(), "two");
    EXPECT_EQ(part->ElementAt(1)->real, 3.0);
    EXPECT_EQ(part->ElementAt(2)->real, 0.0);   // beyond the source: the number 0
    EXPECT_EQ(part->ElementAt(3)->real, 0.0);
    // The text is shared between the source and the part, one count each.
    EXPECT_EQ(Arr(a)->ElementAt(1)->str->m_count, 2);
    EXPECT_EQ(RefDynamicArrayOfRValue::Detach(nullptr, &owner, 0, ARRAY_WHOLE_LENGTH), nullptr);
    // The test holds the only count and no value owns the part, so it is deleted directly.
    delete part;
}

// Arrays made at their length keep short storage in their own block: the elements and their
// counts must survive growing out of it (also by appending an element of its own), shrinking to
// nothing and growing again, and deletion must give the whole block back.
TEST(Array, MadeAtTheirLengthKeepElementsThroughGrowthAndShrinking)
{
    // The last two lengths sit on either side of the inline limit, so both kinds of storage go
    // through the same steps.
    const int lengths[] = {1, 3, RefDynamicArrayOfRValue::kInlineMax, RefDynamicArrayOfRValue::kInlineMax + 1};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::CreateWithLength(n);
        ASSERT_EQ(a->Length(), n);
        EXPECT_EQ(a->HasInlineStorage(), n <= RefDynamicArrayOfRValue::kInlineMax);
        Held s(Str("kept"));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(a->ElementAt(i)->kind, RVK_NUMBER);
            EXPECT_EQ(a->ElementAt(i)->real, 0.0);
            RValue_Assign(a->ElementAt(i), s.p());
        }
        RefDynamicArrayOfRValue::Append(a, a->ElementAt(0));   // past the room, from inside it
        ASSERT_EQ(a->Length(), n + 1);
        EXPECT_FALSE(a->HasInlineStorage());
        for (int i = 0; i <= n; ++i) EXPECT_STREQ(a->ElementAt(i)->AsString(), "kept");
        // The n elements, the appended one and s itself each hold the string: for n = 3 that is 5.
        EXPECT_EQ(s.v.str->m_count, n + 2);

        RefDynamicArrayOfRValue* b = RefDynamicArrayOfRValue::CreateWithLength(n);
        RValue_Assign(b->ElementAt(n - 1), s.p());
        // The string is released and the slot made a number before the length is cut, so no slot
        // beyond the length still claims a reference.
        RValue_FreeIfRef(b->ElementAt(n - 1));
        b->ElementAt(n - 1)->kind = RVK_NUMBER;
        b->m_length = 0;
        b->ShrinkStorage(0);
        EXPECT_EQ(b->m_items, nullptr);
        // Growth starts from no storage at all, and every slot must read 0, including the one that
        // held the string before.
        ASSERT_TRUE(b->Grow(2 * n));
        for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(b->ElementAt(i)->real, 0.0);
        delete a;
        delete b;
        // Deleting a must release all n + 1 references of its elements, leaving only the one in s.
        EXPECT_EQ(s.v.str->m_count, 1);
    }
}

TEST(Array, OwnerScopeRestoresWhenUnwinding)
{
    KKObjectBase outer, inner;
    g_CurrentArrayOwner = &outer;
    try {
        ArrayOwnerScope scope(&inner);
        EXPECT_EQ(g_CurrentArrayOwner, &inner);
        // Leaving by an exception skips the normal end of the block, so only the scope's
        // destructor can put the outer owner back.
        throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g_CurrentArrayOwner, &outer);
    g_CurrentArrayOwner = nullptr;
}

TEST(Array, BuildersOfReals)
{
    RValue r;
    RValue_CreateArrayOfReals(&r, 3, 1.5, -2.0, 8.0);
    ASSERT_EQ(RValue_ArrayLength(&r), 3);
    EXPECT_EQ(r.arr->ElementAt(0)->real, 1.5);
    EXPECT_EQ(r.arr->ElementAt(2)->real, 8.0);
    EXPECT_EQ(r.arr->m_owner, nullptr);
    Held n(Num(1));
    RValue_ArrayAppend(n.p(), &r);   // not an array: nothing
    EXPECT_EQ(n.v.kind, RVK_NUMBER);
    // Appending to a real array takes the length from 3 to 4.
    RValue_ArrayAppend(&r, n.p());
    EXPECT_EQ(RValue_ArrayLength(&r), 4);
    RValue_FreeIfRef(&r);
}

} // namespace
