// Minimal stand-in for the variable registries, to be replaced by the variable module.
#include "Files/Code/Code_Variable.h"

#include <string>
#include <unordered_map>
#include <vector>

KKObjectBase* g_pGlobal = nullptr;
KKObjectBase* g_CurrentVariableHolder = nullptr;

namespace {
struct Names {
    std::vector<std::string> byId;
    std::unordered_map<std::string, int32_t> ids;
};
Names& Table()
{
    static auto* names = new Names();   // lives for the process
    return *names;
}
} // namespace

int32_t Variable_FindOrAddSlot(KKObjectBase*, const char* name)
{
    Names& t = Table();
    auto it = t.ids.find(name);
    if (it != t.ids.end()) return it->second;
    const int32_t id = kVariableSlotBase + int32_t(t.byId.size());
    t.byId.emplace_back(name);
    t.ids.emplace(name, id);
    return id;
}

int32_t Variable_FindSlot(const char* name)
{
    Names& t = Table();
    auto it = t.ids.find(name);
    return it == t.ids.end() ? -1 : it->second;
}

const char* Variable_GetSlotName(int, int32_t id)
{
    Names& t = Table();
    const int64_t n = int64_t(id) - kVariableSlotBase;
    if (n < 0 || n >= int64_t(t.byId.size())) return "<unknown variable>";
    return t.byId[size_t(n)].c_str();
}
