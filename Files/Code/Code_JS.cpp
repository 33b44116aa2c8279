// Minimal stand-in for the object semantics, to be replaced by their module.
#include "Files/Code/Code_JS.h"

#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A text as a number: white space around it, hexadecimal with "0x", the infinities, or a
// decimal read as far as it goes; anything left over makes it NaN.
void TextToNumber(RValue* result, const char* text, bool asInt64)
{
    const char* p = text ? text : "";
    while (IsAsciiSpace(*p)) ++p;
    if (!*p) {
        *result = 0.0;
        return;
    }
    const double nan = std::nan("");
    const char* end = p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        end = p + 2;
        if (!std::isxdigit(static_cast<unsigned char>(*end))) {
            *result = nan;
            return;
        }
        uint64_t bits = 0;
        for (; std::isxdigit(static_cast<unsigned char>(*end)); ++end) {
            const char c = *end;
            bits = bits * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        const char* rest = end;
        while (IsAsciiSpace(*rest)) ++rest;
        if (*rest) {
            *result = nan;
            return;
        }
        const int64_t v = static_cast<int64_t>(bits);
        if (asInt64 || v > INT32_MAX || v < INT32_MIN) {
            *result = RValue();
            result->kind = RVK_INT64;
            result->i64 = v;
        } else {
            *result = static_cast<double>(v);
        }
        return;
    }
    double d = nan;
    if (std::strncmp(p, "Infinity", 8) == 0) {
        d = INFINITY;
        end = p + 8;
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        d = p[0] == '-' ? -INFINITY : INFINITY;
        end = p + 9;
    } else if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
        char* stop = nullptr;
        d = std::strtod(p, &stop);
        end = stop;
    }
    while (IsAsciiSpace(*end)) ++end;
    *result = (end == p || *end) ? nan : d;
}

} // namespace

int JS_ToNumber(RValue* result, const RValue* value, bool asInt64)
{
    switch (RValue_GetKind(value)) {
    case RVK_STRING: TextToNumber(result, value->AsString(), asInt64); return 0;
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
