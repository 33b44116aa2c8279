// Minimal stand-in for the garbage collector, to be replaced by the collector.
#include "Files/Code/Code_GC.h"

#include "Files/Code/Code_Object.h"

#include <vector>

namespace {
std::vector<KKObjectBase*>& Entries()
{
    static auto* entries = new std::vector<KKObjectBase*>();   // lives for the process
    return *entries;
}
std::vector<int>& FreeIndices()
{
    static auto* indices = new std::vector<int>();
    return *indices;
}
int g_count = 0;
bool g_loading = false;
} // namespace

KKObjectBase* GC_TopOwner() { return nullptr; }
void GC_WriteBarrier(KKObjectBase*, KKObjectBase*) {}
void GC_PushOwner(KKObjectBase*) {}
int GC_PopOwner(int) { return 0; }

int GCObjectRegistry::Add(KKObjectBase* object)
{
    auto& entries = Entries();
    auto& free = FreeIndices();
    ++g_count;
    while (!free.empty()) {
        const int slot = free.back();
        free.pop_back();
        if (!entries[size_t(slot)]) {
            entries[size_t(slot)] = object;
            return slot;
        }
    }
    entries.push_back(object);
    return int(entries.size()) - 1;
}

void GCObjectRegistry::Free(int slot)
{
    auto& entries = Entries();
    if (slot < 0 || size_t(slot) >= entries.size() || !entries[size_t(slot)]) return;
    entries[size_t(slot)] = nullptr;
    FreeIndices().push_back(slot);
    --g_count;
}

KKObjectBase* GCObjectRegistry::Get(int slot)
{
    auto& entries = Entries();
    return (slot < 0 || size_t(slot) >= entries.size()) ? nullptr : entries[size_t(slot)];
}

int GCObjectRegistry::Count() { return g_count; }

void GCGeneration::AddSlot(int, int) {}

bool GC_IsOn() { return true; }
int GC_GetNewObjectGeneration() { return g_loading ? 4 : 0; }
void GC_SetLoading(bool loading) { g_loading = loading; }
uint32_t GC_CurrentEpoch() { return 1; }

void GC_RegisterObject(KKObjectBase* object)
{
    object->m_registrySlot = GCObjectRegistry::Add(object);
    object->m_generation = GC_GetNewObjectGeneration();
    object->m_birthEpoch = int32_t(GC_CurrentEpoch());
    if (GC_IsOn()) GCGeneration::AddSlot(object->m_generation, object->m_registrySlot);
}
