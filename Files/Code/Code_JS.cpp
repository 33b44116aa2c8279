// Minimal stand-in for the object semantics, to be replaced by their module.
#include "Files/Code/Code_JS.h"

#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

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
    const int32_t id = Variable_FindSlot(name);
    if (id < 0) return;
    for (KKObjectBase* o = object; o; o = o->m_prototype) {
        if (RValue* m = o->FindVar(id)) {
            if (RValue_GetKind(m) == RVK_UNSET) continue;
            std::memcpy(static_cast<void*>(out), m, sizeof(RValue));
            return;
        }
    }
}

bool JS_IsCallable(const RValue* value)
{
    return RValue_GetKind(value) == RVK_OBJECT && value->obj && value->obj->IsMethod();
}

int JS_ToString(RValue* result, const RValue* value)
{
    TextCursor c;
    TextCursor_Init(&c, 64);
    RValue_AppendText(&c, value);
    RValue_SetString(result, c.m_start);
    TextCursor_Free(&c);
    return 0;
}

void JS_DefaultGetOwnProperty(KKObjectBase* object, RValue* result, const char* name)
{
    const int32_t id = Variable_FindSlot(name);
    RValue* m = id >= 0 ? object->FindVar(id) : nullptr;
    if (m) std::memcpy(static_cast<void*>(result), m, sizeof(RValue));
    else *result = RValue();
}

bool JS_DeleteProperty(KKObjectBase*, RValue*, const char*, bool) { return false; }
bool JS_DefineOwnProperty(KKObjectBase*, const char*, RValue*, bool) { return false; }

KKObjectBase* JS_NewBuiltinFunction(TBuiltinEntry entry, int, bool) { return new CScriptRef(entry); }

void Struct_DefaultToString(RValue& result, KKObjectBase* self, KKObjectBase*, int, RValue*)
{
    TextCursor c;
    TextCursor_Init(&c, 64);
    TextCursor_Append(&c, "{ ");
    bool first = true;
    if (self && self->m_varMap) {
        const KKVarMap& map = *self->m_varMap;
        for (int32_t i = 0; i < map.Capacity(); ++i) {
            const KKVarMap::Slot& s = map.Slots()[i];
            if (!s.hash || RValue_GetKind(s.value) == RVK_UNSET) continue;
            if (!first) TextCursor_Append(&c, ", ");
            first = false;
            TextCursor_Append(&c, Variable_GetSlotName(0, s.key));
            TextCursor_Append(&c, " : ");
            if (RValue_GetKind(s.value) == RVK_UNDEFINED) TextCursor_Append(&c, "undefined");
            else if (RValue_GetKind(s.value) == RVK_OBJECT && s.value->obj && VisitSet_Contains(s.value->obj))
                TextCursor_Append(&c, "\"Warning: recursive struct found\"");
            else RValue_AppendText(&c, s.value);
        }
    }
    TextCursor_Append(&c, " }");
    RValue_SetString(&result, c.m_start);
    TextCursor_Free(&c);
}
