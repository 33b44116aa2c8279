// Minimal stand-in for the collected object model (KKObjectBase), to be replaced by the object module.
//
// Holds just what the value core needs: the object kind (IsMethod), a prototype link, a class
// name, named member values (in place of the id-keyed member map) and, for method objects, the
// native built-in they call.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <deque>

class KKObjectBase;

// Built-in calling shape: (result, self, other, argument count, arguments).
using TBuiltinEntry = void (*)(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
};

constexpr int OBJECT_KIND_STRUCT = 0;
constexpr int OBJECT_KIND_METHOD = 3;
constexpr int OBJECT_KIND_ARRAY  = 5;

class KKObjectBase : public CInstanceBase {
public:
    struct Member {
        const char* name;   // constant text
        RValue value;
    };

    explicit KKObjectBase(int objectKind = OBJECT_KIND_STRUCT) : m_objectKind(objectKind) {}
    ~KKObjectBase() override;

    bool IsMethod() const { return m_objectKind == OBJECT_KIND_METHOD; }

    // Own member by name, or null. SetMember stores a reference-taking copy.
    RValue* FindMember(const char* name);
    void SetMember(const char* name, const RValue& value);

    KKObjectBase* m_prototype = nullptr;
    const char* m_className = "Object";
    int m_objectKind;
    std::deque<Member> m_members;   // a deque: growing never copies (and so re-references) members
    TBuiltinEntry m_nativeEntry = nullptr;   // method objects: the built-in they call
};
