// Minimal stand-in for the instance lookups, to be replaced by the instance module.
#include "Files/Run/Run_Instance.h"

#include <unordered_map>

namespace {
std::unordered_map<const KKObjectBase*, int32_t>& Ids()
{
    static std::unordered_map<const KKObjectBase*, int32_t> ids;
    return ids;
}
} // namespace

void Instance_StandInSetId(KKObjectBase* instance, int32_t id) { Ids()[instance] = id; }

int32_t Instance_GetId(const KKObjectBase* instance)
{
    auto it = Ids().find(instance);
    return it == Ids().end() ? -1 : it->second;
}

KKObjectBase* Instance_FindById(int32_t id)
{
    if (id < 0) return nullptr;
    for (const auto& [instance, instanceId] : Ids())
        if (instanceId == id) return const_cast<KKObjectBase*>(instance);
    return nullptr;
}
