#include "Files/Code/Code_Array.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_ObjectHeap.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

KKObjectBase* g_CurrentArrayOwner = nullptr;
bool g_ArrayCopyOnWrite = true;
RefDynamicArrayOfRValue* g_ArrayLastContainer = nullptr;
ArrayIndexError g_ArrayIndexError = {0, 0, 0, 0, 0, -1};

namespace {

constexpr const char* kStorageTag = "Files\\Code\\Code_Main";

// Owner against which a newly made or copied array is barriered.
KKObjectBase* TopOwnerOrRoots()
{
    KKObjectBase* top = GC_TopOwner();
    return top ? top : g_pObjectContainer;
}

KKObjectBase* HolderOrRoots() { return g_CurrentVariableHolder ? g_CurrentVariableHolder : g_pObjectContainer; }

// Makes `v` (already released) a new array value owned by `owner`, barriered against `barrier`.
RefDynamicArrayOfRValue* MakeArrayValue(RValue* v, KKObjectBase* owner, KKObjectBase* barrier)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->m_owner = owner;
    v->kind = RVK_ARRAY;
    v->flags = 0;
    v->arr = a;
    GC_WriteBarrier(barrier, a);
    return a;
}

// Points the value at a copy of its array made for the current owner.
RefDynamicArrayOfRValue* CopyForCurrentOwner(RValue* v, KKObjectBase* barrier)
{
    RefDynamicArrayOfRValue* copy = RefDynamicArrayOfRValue::Detach(v->arr, g_CurrentArrayOwner, 0, ARRAY_WHOLE_LENGTH);
    v->arr = copy;
    GC_WriteBarrier(barrier, copy);
    return copy;
}

bool SharedWithAnotherOwner(const RefDynamicArrayOfRValue* a)
{
    return g_ArrayCopyOnWrite && a->m_owner != g_CurrentArrayOwner && a->m_refCount != 1;
}

// Grows to index + 1, keeping `*inside` (a value that may live in the old storage) valid.
bool GrowFor(RefDynamicArrayOfRValue* a, int index, const RValue** inside)
{
    if (index < a->m_length) return true;
    if (index == INT32_MAX) return false;   // index + 1 would not fit the length
    const RValue* old = a->m_items;
    ptrdiff_t at = -1;
    if (inside && *inside && old && *inside >= old && *inside < old + a->m_length) at = *inside - old;
    if (!a->Grow(index + 1)) return false;
    if (at >= 0) *inside = a->m_items + at;
    return true;
}

void SetNumberZero(RValue* v)
{
    RValue_FreeIfRef(v);
    v->kind = RVK_NUMBER;
    v->flags = 0;
    v->real = 0.0;
}

// A getter result that holds a collected object is barriered against the top owner.
void BarrierResult(const RValue* r)
{
    const uint32_t k = RValue_GetKind(r);
    if ((k == RVK_ARRAY || k == RVK_OBJECT || k == RVK_ACCESSOR) && r->ptr)
        GC_WriteBarrier(GC_TopOwner(), static_cast<KKObjectBase*>(r->ptr));
}

// The array's storage at `count` elements: resized, or out of the array's own block into storage of
// its own (the elements move over).
RValue* Reallocate(RefDynamicArrayOfRValue* a, bool inlined, uint64_t count)
{
    if (!inlined) return static_cast<RValue*>(MemoryManager::Realloc(a->m_items, count * sizeof(RValue), kStorageTag, __LINE__));
    auto* items = static_cast<RValue*>(MemoryManager::Alloc(count * sizeof(RValue), kStorageTag, __LINE__, false));
    if (items) std::memcpy(static_cast<void*>(items), a->m_items, size_t(a->m_length) * sizeof(RValue));
    return items;
}

// The first storage of an empty array: cleared whole by the allocator, counted once.
bool GrowFresh(RefDynamicArrayOfRValue* a, int length)
{
    auto* items = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(length) * sizeof(RValue), kStorageTag, __LINE__, true));
    if (!items) return false;
    a->m_items = items;
    a->m_length = length;
    GC_CountStorage(MemoryManager::UsableSize(items));   // the collector's budget
    return true;
}

} // namespace

void ArrayIndexError_Record(int32_t index, int32_t length)
{
    g_ArrayIndexError.set = 1;
    g_ArrayIndexError.index = index;
    g_ArrayIndexError.zero = 0;
    g_ArrayIndexError.length = length;
    g_ArrayIndexError.minusOne = -1;
}

// ---- The array object -------------------------------------------------------------------------------

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KKObjectBase(OBJECT_KIND_ARRAY) { GC_RegisterObject(this); }

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    for (int i = 0; i < m_length; ++i) {
        RValue_FreeIfRef(&m_items[i]);
        m_items[i].kind = RVK_UNDEFINED;
    }
    if (!HasInlineStorage()) MemoryManager::Free(m_items);
    m_items = nullptr;
    m_length = 0;
}

void RefDynamicArrayOfRValue::operator delete(RefDynamicArrayOfRValue* array, std::destroying_delete_t)
{
    const size_t bytes = sizeof(RefDynamicArrayOfRValue) + size_t(array->m_inlineCapacity) * sizeof(RValue);
    array->~RefDynamicArrayOfRValue();
    ObjectHeap_Free(array, bytes);
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int bitCount)
{
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    for (int i = 0; i < m_length; ++i) RValue_QueueForMark(&m_items[i]);
    return true;
}

void RefDynamicArrayOfRValue::Free(bool keepMap)
{
    FreeVars(keepMap, nullptr);
    delete this;
}

void RefDynamicArrayOfRValue::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    if (!deferred) {
        delete this;
        return;
    }
    // Strings and arrays among the elements are released on the main thread at the drain; the
    // array itself is deleted at the start of the thread's next batch, once that has happened.
    for (int i = 0; i < m_length; ++i) {
        RValue* e = &m_items[i];
        const uint32_t k = RValue_GetKind(e);
        if (k == RVK_STRING || k == RVK_ARRAY) deferred->AddValue(e, 0);
        else {
            RValue_FreeIfRef(e);
            e->kind = RVK_UNDEFINED;
        }
    }
    m_length = 0;
    deferred->AddArray(this);
}

namespace {

// A new array in an object-heap block with room for `inlineCount` elements behind it (the
// deallocation, which reads that room, has no form for a constructor that throws: this frees).
RefDynamicArrayOfRValue* Construct(int inlineCount)
{
    const size_t bytes = sizeof(RefDynamicArrayOfRValue) + size_t(inlineCount) * sizeof(RValue);
    void* block = ObjectHeap_Alloc(bytes);
    try {
        return ::new (block) RefDynamicArrayOfRValue();
    } catch (...) {
        ObjectHeap_Free(block, bytes);
        throw;
    }
}

} // namespace

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::Create() { return Construct(0); }

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::CreateWithLength(int length)
{
    if (length <= 0 || length > kInlineMax) {
        RefDynamicArrayOfRValue* a = Create();
        if (length > 0) a->Grow(length);
        return a;
    }
    RefDynamicArrayOfRValue* a = Construct(length);
    a->m_inlineCapacity = length;
    a->m_items = a->InlineItems();
    // The number 0: blocks of the object heap come out zero-filled, those of its fallback do not.
    if (!ObjectHeap_Contains(a)) std::memset(static_cast<void*>(a->m_items), 0, size_t(length) * sizeof(RValue));
    a->m_length = length;
    return a;
}

void RefDynamicArrayOfRValue::ShrinkStorage(int length)
{
    if (HasInlineStorage()) {   // the room stays with the block
        if (length == 0) m_items = nullptr;
        return;
    }
    if (length == 0) {
        MemoryManager::Free(m_items);
        m_items = nullptr;
        return;
    }
    if (auto* items = static_cast<RValue*>(MemoryManager::Realloc(m_items, uint64_t(length) * sizeof(RValue), kStorageTag, __LINE__)))
        m_items = items;
}

bool RefDynamicArrayOfRValue::Grow(int length)
{
    if (length <= m_length) return true;
    if (uint64_t(length) * sizeof(RValue) > kLargestRequest) return Limits_CheckSize(double(length), sizeof(RValue));   // refused
    if (!m_items && m_length == 0) return GrowFresh(this, length);
    // Storage grows by half again when it must grow at all, so an array filled an element at a time
    // costs linear time rather than a copy of the whole array per element.
    const bool inlined = HasInlineStorage();
    const uint64_t capacity = inlined ? uint64_t(m_inlineCapacity) : MemoryManager::UsableSize(m_items) / sizeof(RValue);
    if (uint64_t(length) > capacity) {
        const uint64_t ahead = std::min<uint64_t>(capacity + capacity / 2, INT32_MAX);
        RValue* items = nullptr;
        if (!m_items)   // a fresh array: the new elements are cleared below, once
            items = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(length) * sizeof(RValue), kStorageTag, __LINE__, false));
        else if (ahead > uint64_t(length))
            items = Reallocate(this, inlined, ahead);
        if (!items) items = Reallocate(this, inlined, uint64_t(length));
        if (!items) return false;
        m_items = items;
        const uint64_t grown = MemoryManager::UsableSize(m_items) / sizeof(RValue);
        if (grown > capacity) GC_CountStorage((grown - capacity) * sizeof(RValue));   // the collector's budget
    }
    std::memset(static_cast<void*>(m_items + m_length), 0, size_t(length - m_length) * sizeof(RValue));   // the number 0
    m_length = length;
    return true;
}

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::Detach(RefDynamicArrayOfRValue* source, KKObjectBase* owner, int start,
                                                         int count)
{
    if (!source) return nullptr;
    if (count == ARRAY_WHOLE_LENGTH) count = source->m_length;
    RefDynamicArrayOfRValue* a = Create();
    a->m_owner = owner;
    if (count > 0 && a->Grow(count)) {
        GC_PushOwner(a);
        for (int i = 0; i < count; ++i) {
            const int64_t from = int64_t(start) + i;   // parts outside the source stay the number 0
            if (from >= 0 && from < source->m_length) RValue_Copy(&a->m_items[i], &source->m_items[from]);
        }
        GC_PopOwner(1);
    }
    source->DecRef();
    return a;
}

int RefDynamicArrayOfRValue::SetElement(RefDynamicArrayOfRValue* array, const RValue* value, KKObjectBase* self, int index)
{
    if (array->IsImmutable()) {
        RaiseRuntimeError("Unable to write to immutable array");
        return array->m_length;
    }
    if (index < 0 || !GrowFor(array, index, &value)) {
        ArrayIndexError_Record(index, array->m_length);
        return array->m_length;
    }
    GC_PushOwner(array);
    RValue::AssignOrCallSetter(&array->m_items[index], value, self, index);
    GC_PopOwner(1);
    return array->m_length;
}

void RefDynamicArrayOfRValue::Append(RefDynamicArrayOfRValue* array, const RValue* value)
{
    const int n = array->m_length;
    if (!GrowFor(array, n, &value)) return;   // keeps an own element being appended valid
    GC_PushOwner(array);
    RValue_Copy(&array->m_items[n], value);
    GC_PopOwner(1);
}

// ---- Element access through values ----------------------------------------------------------------

RValue* RValue::GetArrayElementForWrite(RValue* value, int index)
{
    if (RValue_GetKind(value) != RVK_ARRAY || !value->arr) {
        RValue_FreeIfRef(value);
        MakeArrayValue(value, g_CurrentArrayOwner, TopOwnerOrRoots());
    } else if (SharedWithAnotherOwner(value->arr)) {
        CopyForCurrentOwner(value, TopOwnerOrRoots());
    }
    RefDynamicArrayOfRValue* a = value->arr;
    if (a->IsImmutable()) {
        RaiseRuntimeError("Unable to write to immutable array");
        return nullptr;
    }
    if (index < 0) return nullptr;
    if (!GrowFor(a, index, nullptr)) return nullptr;
    return &a->m_items[index];
}

RValue* RValue::BeginArrayElementWrite(RValue* value, int index)
{
    RValue* element = GetArrayElementForWrite(value, index);
    GC_PushOwner(value->arr);   // always pushed: the caller pops one entry
    return element;
}

RValue* RValue::GetArrayElement(RValue* value, int index)
{
    const uint32_t k = RValue_GetKind(value);
    if (k == RVK_UNSET) {
        RaiseRuntimeError("ARRAY argument is unset");
        return nullptr;
    }
    if (k != RVK_ARRAY || !value->arr || index < 0 || index >= value->arr->m_length) return nullptr;
    return &value->arr->m_items[index];
}

RValue* RValue::operator[](int index)
{
    if (RValue_GetKind(this) != RVK_ARRAY) {
        RaiseRuntimeError("trying to index variable that is not an array");
        return this;
    }
    RefDynamicArrayOfRValue* a = arr;
    const int length = a ? a->m_length : 0;
    if (a) a->SetOwnerIfNone();
    if (index < 0 || index >= length) {
        RaiseRuntimeError("index out of bounds request %d maximum size is %d", index, length);
        return nullptr;
    }
    return &a->m_items[index];
}

void RValue::AssignOrCallSetter(RValue* slot, const RValue* value, KKObjectBase* self, int index)
{
    if (RValue_IsProperty(slot)) {
        Property_CallSetter(slot->obj, self, value, index);
        return;
    }
    RValue_Assign(slot, value);   // nothing for the same record; the copy is taken before the release
}

namespace {

// Steps 2-6 of the indexed read of an array value.
bool IndexArray(RValue* result, RValue* value, KKObjectBase* self, int index, bool forWrite, bool grow)
{
    RefDynamicArrayOfRValue* a = value->arr;
    if (a) a->SetOwnerIfNone();
    if (forWrite && grow && a && index >= a->m_length) GrowFor(a, index, nullptr);
    if (g_ArrayCopyOnWrite && forWrite && grow && a && a->m_owner != g_CurrentArrayOwner)
        a = CopyForCurrentOwner(value, HolderOrRoots());
    if (a && index >= 0 && index < a->m_length) {
        RValue* element = &a->m_items[index];
        if (!forWrite) {
            if (RValue_IsProperty(element)) {
                Property_CallGetter(element->obj, self, result, index);
            } else {
                RValue_Assign(result, element);
            }
            g_ArrayLastContainer = nullptr;
            return true;
        }
        if (RValue_GetKind(element) != RVK_ARRAY) {
            RValue_FreeIfRef(element);
            MakeArrayValue(element, nullptr, a);
        }
        RValue_FreeIfRef(result);
        result->kind = RVK_PTR;
        result->flags = 0;
        result->ptr = element;
        g_ArrayLastContainer = a;
        return true;
    }
    ArrayIndexError_Record(index, a ? a->m_length : 0);
    SetNumberZero(result);
    return false;
}

} // namespace

bool RValue_GetIndexed(RValue* result, RValue* value, KKObjectBase* self, int index, bool forWrite, bool grow)
{
    if (RValue_GetKind(value) == RVK_ARRAY) {
        if (index != ARRAY_INDEX_NONE) return IndexArray(result, value, self, index, forWrite, grow);
        if (value->arr) value->arr->SetOwnerIfNone();
        if (result != value) RValue_Assign(result, value);
        return true;
    }
    if (index != ARRAY_INDEX_NONE && forWrite) {
        RValue_FreeIfRef(value);
        MakeArrayValue(value, nullptr, HolderOrRoots());
        return IndexArray(result, value, self, index, forWrite, grow);
    }
    if (RValue_IsProperty(value)) {
        Property_CallGetter(value->obj, self, result, index);
        BarrierResult(result);
        return true;
    }
    if (index != ARRAY_INDEX_NONE) {
        RaiseRuntimeError("trying to index a variable which is not an array");
        return false;
    }
    if (result != value) RValue_Assign(result, value);
    return true;
}

void RValue_SetIndexed(RValue* target, const RValue* value, KKObjectBase* self, int index)
{
    // A value that is the target itself is held apart: the target is released below.
    RValue held;
    const bool aliased = value == target;
    if (aliased) {
        RValue_Copy(&held, value);
        value = &held;
    }
    struct Release {
        RValue* v;
        bool on;
        ~Release() { if (on) RValue_FreeIfRef(v); }
    } release{&held, aliased};

    const uint32_t k = RValue_GetKind(target);
    if ((k != RVK_ARRAY && index == ARRAY_INDEX_NONE) || RValue_IsProperty(target)) {
        RValue::AssignOrCallSetter(target, value, self, index);
        return;
    }
    if (k == RVK_ARRAY && index == ARRAY_INDEX_NONE) {
        if (RValue_GetKind(value) == RVK_ARRAY && value->arr) value->arr->SetOwnerIfNone();
        RValue_Assign(target, value);
        return;
    }
    if (k != RVK_ARRAY) {
        RValue_FreeIfRef(target);
        target->kind = RVK_ARRAY;
        target->flags = 0;
        target->arr = nullptr;
    }
    if (!target->arr) MakeArrayValue(target, g_CurrentArrayOwner, TopOwnerOrRoots());
    else if (SharedWithAnotherOwner(target->arr)) CopyForCurrentOwner(target, TopOwnerOrRoots());
    RefDynamicArrayOfRValue* a = target->arr;
    a->SetOwnerIfNone();
    RefDynamicArrayOfRValue::SetElement(a, value, self, index);
}

void RValue_ArrayAppend(RValue* arrayValue, const RValue* value)
{
    if (RValue_GetKind(arrayValue) != RVK_ARRAY || !arrayValue->arr) return;
    RefDynamicArrayOfRValue::Append(arrayValue->arr, value);
}

int RValue_ArrayLength(const RValue* value)
{
    if (RValue_GetKind(value) != RVK_ARRAY || !value->arr) return -1;
    return value->arr->m_length;
}

void RValue_CreateArrayOfReals(RValue* result, int n, ...)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    result->kind = RVK_ARRAY;
    result->flags = 0;
    result->arr = a;
    if (n <= 0 || !a->Grow(n)) return;
    va_list args;
    va_start(args, n);
    for (int i = 0; i < n; ++i) a->m_items[i].real = va_arg(args, double);
    va_end(args);
}
