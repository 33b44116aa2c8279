// Minimal stand-in for script arrays, to be replaced by the array module.
#include "Files/Code/Code_Array.h"

#include "Platform/MemoryManager.h"

#include <new>
#include <vector>

KKObjectBase* g_CurrentArrayOwner = nullptr;

namespace {
std::vector<RefDynamicArrayOfRValue*>& Registry()
{
    static auto* registry = new std::vector<RefDynamicArrayOfRValue*>();   // lives for the process
    return *registry;
}
}

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KKObjectBase(OBJECT_KIND_ARRAY) {}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue()
{
    for (int i = 0; i < m_length; ++i) {
        RValue_FreeIfRef(&m_items[i]);
        m_items[i].kind = RVK_UNDEFINED;
    }
    MemoryManager::Free(m_items);
}

RefDynamicArrayOfRValue* RefDynamicArrayOfRValue::Create()
{
    auto* a = new RefDynamicArrayOfRValue();
    Registry().push_back(a);
    return a;
}

void RefDynamicArrayOfRValue::Resize(int length)
{
    if (length <= m_length) return;
    m_items = static_cast<RValue*>(MemoryManager::Realloc(m_items, uint64_t(length) * sizeof(RValue), __FILE__, __LINE__));
    for (int i = m_length; i < length; ++i) new (&m_items[i]) RValue(0.0);
    m_length = length;
}

void RefDynamicArrayOfRValue::Append(const RValue& value)
{
    Resize(m_length + 1);
    RValue_Copy(&m_items[m_length - 1], &value);
}

bool RValue_GetIndexed(RValue* result, RValue* value, KKObjectBase*, int index, bool, bool)
{
    if (index == ARRAY_INDEX_NONE || RValue_GetKind(value) != RVK_ARRAY) {
        RValue_FreeIfRef(result);
        RValue_Copy(result, value);
        return true;
    }
    RefDynamicArrayOfRValue* a = value->arr;
    if (a) a->SetOwnerIfNone();
    if (!a || index < 0 || index >= a->m_length) {
        RValue_FreeIfRef(result);
        *result = RValue(0.0);
        return false;
    }
    RValue_FreeIfRef(result);
    RValue_Copy(result, a->ElementAt(index));
    return true;
}
