// Scripts with compiled functions for the method and object-semantics tests: each call reinstalls
// a script table of every script added since the table was last emptied (a reset) and binds
// their compiled functions.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "tests/Files/Code/GameDataKit.h"

#include <deque>
#include <string>
#include <vector>

inline int Script_StandInAddCompiled(const char* name, PFUNC_SCRIPT function, bool constructor)
{
    struct Added {
        std::string name;
        CompiledScriptEntry entry;
        bool constructor;
    };
    static std::deque<Added> added;   // stable addresses for the entries
    if (Script_Count() != int(added.size())) added.clear();   // the table was emptied (a shutdown)
    added.push_back({name, {nullptr, reinterpret_cast<void*>(function), nullptr}, constructor});
    added.back().entry.name = added.back().name.c_str();
    std::vector<std::string> names;
    for (const Added& a : added) names.push_back(a.name);
    ScriptTable_Install(names);
    for (size_t i = 0; i < added.size(); ++i) {
        CScript* s = Script_GetByIndex(int(i));
        s->m_pCompiled = &added[i].entry;
        if (added[i].constructor) s->m_codeIndex = int32_t(uint32_t(s->m_codeIndex) | 0x80000000u);
    }
    return int(added.size()) - 1;
}
