// Minimal stand-in for script arrays (RefDynamicArrayOfRValue), to be replaced by the array module.
//
// Arrays belong to the collector: a count of zero never frees one. Until the collector exists
// every array stays listed (and reachable) in a process-wide registry.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>

extern KKObjectBase* g_CurrentArrayOwner;   // owner on whose behalf code runs now

struct RefDynamicArrayOfRValue : KKObjectBase {
    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;

    static RefDynamicArrayOfRValue* Create();   // empty, refcount 1, no owner

    void IncRef() { ++m_refCount; }
    void DecRef() { --m_refCount; }
    void SetOwnerIfNone() { if (!m_owner) m_owner = g_CurrentArrayOwner; }
    RValue* ElementAt(int i) { return &m_items[i]; }
    int Length() const { return m_length; }

    // Stand-in helpers: sets the length (new elements are the number 0), and appends a copy.
    void Resize(int length);
    void Append(const RValue& value);

    int32_t m_refCount = 1;
    uint32_t m_flags = 0;            // bit 0: immutable
    RValue* m_items = nullptr;
    KKObjectBase* m_owner = nullptr;
    int32_t m_reserved = 0;
    int32_t m_length = 0;
};

// Indexed read; index 0x80000000 means "no index" (the whole value is copied). Stand-in: plain
// reads only (no accessor getters, no copy on write).
constexpr int ARRAY_INDEX_NONE = INT32_MIN;
bool RValue_GetIndexed(RValue* result, RValue* value, KKObjectBase* self, int index, bool forWrite, bool grow);
