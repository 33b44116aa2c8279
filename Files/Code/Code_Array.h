// Script arrays.
//
// An array is a collected object shared by reference between values. Its reference count only
// counts the values holding it (it never frees the array: the collector does); together with the
// owner it decides copy on write:
//   - the owner is the instance or struct on whose behalf the array was made or last copied;
//     it only ever moves from null to an owner, or to a new owner through a copy;
//   - a write made for an owner other than the array's (the current array owner, set around each
//     event and script by ArrayOwnerScope) to an array held more than once copies the array first
//     (Detach), so arrays passed around behave as values. The copy-on-write switch (a game option)
//     turns this off.
// Storage is exactly `length` 16-byte records: every growth reallocates to the new length and the
// new elements are the number 0. An array made at a short length (CreateWithLength) keeps its first
// storage inside its own block, so making and freeing it takes one block; growing past that room
// moves the elements to storage of their own. Reads outside the array and negative write indices do not raise
// here: they fill the index error record, from which the interpreter words its message.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>
#include <new>

constexpr int ARRAY_INDEX_NONE = INT32_MIN;   // "no index": the whole value
constexpr uint32_t ARRAY_FLAG_IMMUTABLE = 0x1;
constexpr int ARRAY_WHOLE_LENGTH = 0x7FFFFFFF;

extern KKObjectBase* g_CurrentArrayOwner;     // owner on whose behalf code runs now
extern bool g_ArrayCopyOnWrite;               // the copy-on-write switch (on at start)
extern RefDynamicArrayOfRValue* g_ArrayLastContainer;   // container of the last element read for write

// The index error record, read by the interpreter to word its out-of-range message.
struct ArrayIndexError {
    uint8_t set;                 // an index error was recorded
    uint8_t instanceNotFound;    // owned by instance lookup
    int32_t index;
    int32_t zero;                // always 0
    int32_t length;
    int32_t minusOne;            // always -1
};
extern ArrayIndexError g_ArrayIndexError;
void ArrayIndexError_Record(int32_t index, int32_t length);

// Saves the current array owner and restores it when the scope ends, also when unwinding.
struct ArrayOwnerScope {
    ArrayOwnerScope() : m_saved(g_CurrentArrayOwner) {}
    explicit ArrayOwnerScope(KKObjectBase* owner) : m_saved(g_CurrentArrayOwner) { g_CurrentArrayOwner = owner; }
    ~ArrayOwnerScope() { g_CurrentArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;
    KKObjectBase* m_saved;
};

struct RefDynamicArrayOfRValue : KKObjectBase {
    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;   // releases every element, frees the storage
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    static RefDynamicArrayOfRValue* Create();   // empty, refcount 1, no owner, registered
    // As Create, grown to `length` elements (the number 0); null storage when it could not be had.
    static RefDynamicArrayOfRValue* CreateWithLength(int length);
    static constexpr int kInlineMax = 8;        // the longest length kept in the array's own block
    // The block's size is known only to the array (its inline room): the deallocation reads it first.
    static void operator delete(RefDynamicArrayOfRValue* array, std::destroying_delete_t);
    bool HasInlineStorage() const { return m_inlineCapacity && m_items == InlineItems(); }
    // Lets go of the storage past the first `length` elements (already released), or all of it.
    void ShrinkStorage(int length);

    void IncRef() { ++m_refCount; }
    void DecRef() { --m_refCount; }
    void SetOwnerIfNone() { if (!m_owner) m_owner = g_CurrentArrayOwner; }
    RValue* ElementAt(int i) { return &m_items[i]; }   // unchecked
    int Length() const { return m_length; }
    bool IsImmutable() const { return (m_flags & ARRAY_FLAG_IMMUTABLE) != 0; }

    // Grows to `length` elements (new ones are the number 0; the storage may hold more); false when
    // the storage could not be had (the array is unchanged).
    bool Grow(int length);

    // The copy-on-write split: a new array (refcount 1, the given owner) of `count` reference-taking
    // copies of source elements from `start` (ARRAY_WHOLE_LENGTH: the whole source, and out-of-range
    // parts are left as the number 0); the source's count drops by one. Null for a null source.
    static RefDynamicArrayOfRValue* Detach(RefDynamicArrayOfRValue* source, KKObjectBase* owner, int start, int count);
    // Stores into element `index`, growing as needed; a negative index records the error and
    // returns the length. Returns the length after the store.
    static int SetElement(RefDynamicArrayOfRValue* array, const RValue* value, KKObjectBase* self, int index);
    // Appends a reference-taking copy of the value.
    static void Append(RefDynamicArrayOfRValue* array, const RValue* value);
    void Append(const RValue& value) { Append(this, &value); }

    int32_t m_refCount = 1;
    uint32_t m_flags = 0;            // ARRAY_FLAG_IMMUTABLE
    RValue* m_items = nullptr;
    KKObjectBase* m_owner = nullptr;
    int32_t m_inlineCapacity = 0;    // elements the block holds behind the array (CreateWithLength)
    int32_t m_length = 0;

private:
    RValue* InlineItems() const
    {
        return reinterpret_cast<RValue*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + sizeof(RefDynamicArrayOfRValue));
    }
};

// ---- Through values --------------------------------------------------------------------------------
// General indexed read (index ARRAY_INDEX_NONE: the whole value); false on an index error.
bool RValue_GetIndexed(RValue* result, RValue* value, KKObjectBase* self, int index, bool forWrite, bool grow);
// General indexed store (also handed to native extension libraries).
void RValue_SetIndexed(RValue* target, const RValue* value, KKObjectBase* self, int index);
void RValue_ArrayAppend(RValue* arrayValue, const RValue* value);   // nothing for a non-array
int RValue_ArrayLength(const RValue* value);                        // -1 for a non-array
// Makes the fresh result a new array of n numbers taken from the further arguments.
void RValue_CreateArrayOfReals(RValue* result, int n, ...);
