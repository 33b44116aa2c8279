// Minimal stand-in for the object semantics, to be replaced by their module.
#include "Files/Code/Code_JS.h"

#include "Files/Code/Code_Object.h"

#include <cstring>

int JS_ToNumber(RValue* result, const RValue* value, bool)
{
    switch (RValue_GetKind(value)) {
    case RVK_NUMBER:
    case RVK_BOOL:  *result = value->real; return 0;
    case RVK_INT32:
    case RVK_REF:   *result = double(value->i32); return 0;
    case RVK_INT64: *result = double(value->i64); return 0;
    case RVK_NULL:
    case RVK_UNDEFINED: *result = 0.0; return 0;
    default: return 1;   // objects: no valueOf/toString dispatch in this stand-in
    }
}

void JS_GetProperty(KKObjectBase* object, RValue* out, const char* name)
{
    *out = RValue();
    for (KKObjectBase* o = object; o; o = o->m_prototype) {
        if (RValue* m = o->FindMember(name)) {
            std::memcpy(static_cast<void*>(out), m, sizeof(RValue));
            return;
        }
    }
}

bool JS_IsCallable(const RValue* value)
{
    return RValue_GetKind(value) == RVK_OBJECT && value->obj && value->obj->IsMethod();
}
