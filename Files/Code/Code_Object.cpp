// Minimal stand-in for the collected object model, to be replaced by the object module.
#include "Files/Code/Code_Object.h"

#include <cstring>

KKObjectBase::~KKObjectBase()
{
    for (Member& m : m_members) RValue_FreeIfRef(&m.value);
}

RValue* KKObjectBase::FindMember(const char* name)
{
    for (Member& m : m_members)
        if (std::strcmp(m.name, name) == 0) return &m.value;
    return nullptr;
}

void KKObjectBase::SetMember(const char* name, const RValue& value)
{
    if (RValue* slot = FindMember(name)) {
        *slot = value;
        return;
    }
    m_members.push_back(Member{name, RValue()});
    RValue_Copy(&m_members.back().value, &value);
}
