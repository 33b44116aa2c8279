// Minimal stand-in for the script records, to be replaced by the script module: records beside
// the stand-in name table, one per script added through Script_StandInAddCompiled.
#include "Files/Script/Script_Class.h"

#include "Files/Script/Script_Main.h"
#include "Files/Script/Script_StandIn.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {
std::vector<std::unique_ptr<CScript>> g_records;   // by index; made on first use for scripts added by name only
std::deque<CompiledScriptEntry> g_entries;
std::deque<std::string> g_recordNames;
}

int Script_StandInAddCompiled(const char* name, PFUNC_SCRIPT function, bool constructor)
{
    Script_StandInAdd(name);
    int index = 0;
    while (Script_IsValid(index + 1)) ++index;
    if (index >= int(g_records.size())) g_records.resize(size_t(index) + 1);
    g_recordNames.emplace_back(name);
    g_entries.push_back(CompiledScriptEntry{g_recordNames.back().c_str(), function, nullptr});
    auto s = std::make_unique<CScript>();
    s->m_compiled = &g_entries.back();
    s->m_codeIndex = index | (constructor ? int32_t(0x80000000u) : 0);
    s->m_name = g_recordNames.back().c_str();
    g_records[size_t(index)] = std::move(s);
    return index;
}

CScript* Script_GetByIndex(int index)
{
    if (index < 0 || index >= kScriptFunctionBase || !Script_IsValid(index)) return nullptr;
    if (index >= int(g_records.size())) g_records.resize(size_t(index) + 1);
    if (!g_records[size_t(index)]) g_records[size_t(index)] = std::make_unique<CScript>();   // added by name only
    return g_records[size_t(index)].get();
}

int Script_Count()
{
    int n = 0;
    while (Script_IsValid(n)) ++n;
    return n;
}

const char* Script_GetName(int indexOrId)
{
    if (indexOrId >= 100000) indexOrId -= 100000;
    CScript* s = Script_GetByIndex(indexOrId);
    if (!s || !s->m_name) return "<undefined>";
    return std::strncmp(s->m_name, "pfl_Script_", 11) == 0 ? s->m_name + 11 : s->m_name;
}

CScript* Script_FindByFunction(PFUNC_SCRIPT function)
{
    for (const auto& s : g_records)
        if (s && s->m_compiled && s->m_compiled->function == function) return s.get();
    return nullptr;
}
