// JSON conversion: values, structs and arrays (json_stringify, json_parse) and ds_maps with
// nested maps and lists (json_encode, json_decode, and the secure map files).
//
// json-c gives the object tree and the tokenizer (comments allowed, standard JSON otherwise). The
// text written is our own serialiser over that tree, because the number form is fixed: "%.32g"
// with ".0" added when no '.' appears, infinities and NaN as quoted words. Runtime values map to
// JSON as follows:
//   number -> double; int32 and references -> int; int64 -> int when -2147483647..2147483646,
//   double when exact, else the string "@i64@<hex>$i64$"; bool -> true/false; undefined -> null;
//   arrays -> arrays; structs -> objects of their own members then their prototypes' members;
//   inside ds_maps and ds_lists a value carrying the map or list mark names a nested structure.
// A structure met again while it is being converted (a cycle) becomes null; nested indexes that
// name nothing become null. Reading back, objects become structs ("___struct___") or ds_maps,
// arrays become arrays or ds_lists, null becomes a null pointer value (undefined inside lists).
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VarMap.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileKit.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kMemberAttributes = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;

// ---- Runtime value -> JSON tree ------------------------------------------------------------------

json_object* FromValue(const RValue* v);

// Adds a member; one already present is replaced and moves to the end.
void AddMember(json_object* object, const char* name, json_object* value)
{
    json_object_object_del(object, name);
    json_object_object_add(object, name, value);
}

// Runs f while the address sits in the visit set; null when it is there already.
template <typename F>
json_object* Visiting(const void* address, F f)
{
    if (VisitSet_Contains(address)) return nullptr;
    const int at = VisitSet_Insert(address);
    json_object* out = f();
    VisitSet_Remove(at, address);
    return out;
}

std::string KeyText(const RValue* key)
{
    if (RValue_GetKind(key) == RVK_STRING) return key->AsString() ? key->AsString() : "";
    TextCursor c;
    TextCursor_Init(&c, 32);
    RValue_AppendText(&c, key);
    std::string out(c.m_start, size_t(TextCursor_Length(&c)));
    TextCursor_Free(&c);
    return out;
}

json_object* FromMap(CDS_Map* map)
{
    return Visiting(map, [&] {
        json_object* o = json_object_new_object();
        map->ForEach([&](CDS_MapEntry* e) { AddMember(o, KeyText(&e->m_Key).c_str(), FromValue(&e->m_Value)); });
        return o;
    });
}

json_object* FromList(CDS_List* list)
{
    return Visiting(list, [&] {
        json_object* a = json_object_new_array();
        for (int i = 0; i < list->m_Size; ++i) json_object_array_add(a, FromValue(&list->m_pItems[i]));
        return a;
    });
}

json_object* FromStruct(KKObjectBase* object)
{
    return Visiting(object, [&] {
        json_object* o = json_object_new_object();
        for (KKObjectBase* level = object; level; level = level->m_prototype) {
            const int32_t capacity = level->m_varMap ? level->m_varMap->Capacity() : 0;
            for (int32_t i = 0; i < capacity; ++i) {
                const KKVarMap::Slot& slot = level->m_varMap->Slots()[i];
                if (!slot.hash) continue;
                const RValue* value = slot.value;
                const uint32_t k = RValue_GetKind(value);
                if (k == RVK_UNSET || (k == RVK_OBJECT && value->obj && value->obj->IsMethod())) continue;
                AddMember(o, Variable_GetSlotName(0, slot.key), FromValue(value));
            }
        }
        return o;
    });
}

json_object* FromArray(RefDynamicArrayOfRValue* array)
{
    return Visiting(array, [&] {
        json_object* a = json_object_new_array();
        for (int i = 0; i < array->Length(); ++i) json_object_array_add(a, FromValue(array->ElementAt(i)));
        return a;
    });
}

json_object* FromInt64(int64_t n)
{
    if (n >= -2147483647 && n <= 2147483646) return json_object_new_int(int32_t(n));
    const double d = double(n);
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == n) return json_object_new_double(d);
    char text[32];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(n));
    return json_object_new_string(text);
}

json_object* FromValue(const RValue* v)
{
    if (v->kind & DS_MARK_MAP) {
        CDS_Map* map = DsMap_Get(RValue_ToInt32(v));
        return map ? FromMap(map) : nullptr;
    }
    if (v->kind & DS_MARK_LIST) {
        CDS_List* list = g_DsLists.Get(RValue_ToInt32(v));
        return list ? FromList(list) : nullptr;
    }
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER: return json_object_new_double(v->real);
    case RVK_STRING: return json_object_new_string(v->AsString() ? v->AsString() : "");
    case RVK_ARRAY: return v->arr ? FromArray(v->arr) : nullptr;
    case RVK_PTR: {
        if (!v->ptr) return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", v->ptr);
        return json_object_new_string(text);
    }
    case RVK_OBJECT: return v->obj ? FromStruct(v->obj) : nullptr;
    case RVK_INT32:
    case RVK_REF: return json_object_new_int(v->i32);
    case RVK_BOOL: return json_object_new_boolean(v->real != 0 || std::isnan(v->real));
    case RVK_INT64: return FromInt64(v->i64);
    default: return nullptr;
    }
}

// ---- JSON tree -> text ----------------------------------------------------------------------------

void WriteString(std::string& out, const char* s, size_t length)
{
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u00%02x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void WriteDouble(std::string& out, double d)
{
    if (std::isnan(d)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "\"infinity\"" : "\"-infinity\"";
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.32g", d);
    out += text;
    if (!std::strchr(text, '.')) out += ".0";
}

void Write(std::string& out, json_object* j)
{
    switch (json_object_get_type(j)) {
    case json_type_null: out += "null"; break;
    case json_type_boolean: out += json_object_get_boolean(j) ? "true" : "false"; break;
    case json_type_double: WriteDouble(out, json_object_get_double(j)); break;
    case json_type_int: out += std::to_string(json_object_get_int64(j)); break;
    case json_type_string: WriteString(out, json_object_get_string(j), size_t(json_object_get_string_len(j))); break;
    case json_type_object: {
        out += '{';
        bool first = true;
        json_object_object_foreach(j, name, member) {
            if (!first) out += ',';
            first = false;
            out += ' ';
            WriteString(out, name, std::strlen(name));
            out += ": ";
            Write(out, member);
        }
        out += " }";
        break;
    }
    case json_type_array: {
        out += '[';
        const size_t n = json_object_array_length(j);
        for (size_t i = 0; i < n; ++i) {
            out += i ? ", " : " ";
            Write(out, json_object_array_get_idx(j, i));
        }
        out += " ]";
        break;
    }
    }
}

std::string ToText(json_object* j)
{
    std::string out;
    Write(out, j);
    return out;
}

// ---- JSON tree -> runtime values ------------------------------------------------------------------

void SetNullPointer(RValue* v)
{
    v->ptr = nullptr;
    v->flags = 0;
    v->kind = RVK_PTR;
}

// Scalars: booleans, numbers and strings (the int64 marker read back as int64).
void ToScalar(json_object* j, RValue* v)
{
    switch (json_object_get_type(j)) {
    case json_type_boolean: *v = RValue(json_object_get_boolean(j) ? 1.0 : 0.0); break;
    case json_type_double:
    case json_type_int: *v = RValue(json_object_get_double(j)); break;
    case json_type_string: {
        const char* s = json_object_get_string(j);
        const size_t n = size_t(json_object_get_string_len(j));
        if (n > 10 && std::strncmp(s, "@i64@", 5) == 0 && std::strcmp(s + n - 5, "$i64$") == 0) {
            v->i64 = int64_t(std::strtoull(s + 5, nullptr, 16));
            v->flags = 0;
            v->kind = RVK_INT64;
        } else {
            v->kind = RVK_UNDEFINED;
            RValue_SetStringBytes(v, s, n);
        }
        break;
    }
    default: SetNullPointer(v); break;
    }
}

void ToRValue(json_object* j, RValue* v)
{
    switch (json_object_get_type(j)) {
    case json_type_null: SetNullPointer(v); break;
    case json_type_object: {
        RValue_NewStruct(v);
        Struct_InitPlainObject(v);
        v->obj->m_className = "___struct___";
        json_object_object_foreach(j, name, member) {
            RValue m;
            m.kind = RVK_UNDEFINED;
            ToRValue(member, &m);
            v->obj->AddValue(name, &m, kMemberAttributes);
            RValue_FreeIfRef(&m);
        }
        break;
    }
    case json_type_array: {
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        const size_t n = json_object_array_length(j);
        for (size_t i = 0; i < n; ++i) {
            RValue e;
            e.kind = RVK_UNDEFINED;
            ToRValue(json_object_array_get_idx(j, i), &e);
            a->Append(e);
            RValue_FreeIfRef(&e);
        }
        v->arr = a;
        v->flags = 0;
        v->kind = RVK_ARRAY;
        break;
    }
    default: ToScalar(j, v); break;
    }
}

int ToNewList(json_object* j);
void FillMap(json_object* j, CDS_Map* map);

int ToNewMap(json_object* j)
{
    auto* map = new CDS_Map(256);
    const int index = g_DsMaps.Add(map);
    FillMap(j, map);
    return index;
}

// A nested structure's index, carrying its mark; or a scalar.
void ToDsValue(json_object* j, RValue* v, bool inList)
{
    switch (json_object_get_type(j)) {
    case json_type_null:
        if (inList) v->kind = RVK_UNDEFINED;
        else SetNullPointer(v);
        break;
    case json_type_object:
        *v = RValue(double(ToNewMap(j)));
        v->kind |= DS_MARK_MAP;
        break;
    case json_type_array:
        *v = RValue(double(ToNewList(j)));
        v->kind |= DS_MARK_LIST;
        break;
    default: ToScalar(j, v); break;
    }
}

void FillMap(json_object* j, CDS_Map* map)
{
    json_object_object_foreach(j, name, member) {
        RValue key, value;
        RValue_InitString(&key, name);
        value.kind = RVK_UNDEFINED;
        ToDsValue(member, &value, false);
        const uint32_t marks = value.kind & (DS_MARK_MAP | DS_MARK_LIST);
        value.kind &= ~(DS_MARK_MAP | DS_MARK_LIST);
        if (map->Add(&key, &value)) {
            if (CDS_MapEntry* e = map->Find(&key)) e->m_Value.kind |= marks;
        } else if (marks & DS_MARK_MAP) {
            g_DsMaps.Destroy(RValue_ToInt32(&value));   // the key was taken: its nested structure is not kept
        } else if (marks & DS_MARK_LIST) {
            g_DsLists.Destroy(RValue_ToInt32(&value));
        }
        RValue_FreeIfRef(&key);
        RValue_FreeIfRef(&value);
    }
}

int ToNewList(json_object* j)
{
    auto* list = new CDS_List;
    const int index = g_DsLists.Add(list);
    const size_t n = json_object_array_length(j);
    for (size_t i = 0; i < n; ++i) {
        RValue value;
        value.kind = RVK_UNDEFINED;
        ToDsValue(json_object_array_get_idx(j, i), &value, true);
        const uint32_t marks = value.kind & (DS_MARK_MAP | DS_MARK_LIST);
        value.kind &= ~(DS_MARK_MAP | DS_MARK_LIST);
        list->Add(&value);
        list->m_pItems[list->m_Size - 1].kind |= marks;
        RValue_FreeIfRef(&value);
    }
    return index;
}

// Parses the whole text; null (with *ok false) when it does not parse.
json_object* Parse(const char* text, bool* ok)
{
    json_tokener* tok = json_tokener_new();
    json_object* j = json_tokener_parse_ex(tok, text, int(std::strlen(text)));
    const json_tokener_error error = json_tokener_get_error(tok);
    *ok = error == json_tokener_success;
    if (!*ok) {
        json_object_put(j);
        j = nullptr;
    }
    json_tokener_free(tok);
    return j;
}

std::string DefaultMember(const std::string& value) { return "{ \"default\": " + value + " }"; }

} // namespace

void Json_MapToText(int mapIndex, char** text)
{
    DsMutexLock lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!map || !text) return;
    json_object* j = FromMap(map);
    const std::string out = j ? ToText(j) : "null";
    json_object_put(j);
    MemoryManager::Free(*text);
    *text = static_cast<char*>(MemoryManager::Alloc(out.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(*text, out.c_str(), out.size() + 1);
}

int Json_TextToMap(const char* text, int mapIndex)
{
    if (!text) return -1;
    DsMutexLock lock;
    bool ok = false;
    json_object* j = Parse(text, &ok);
    int result = -1;
    if (j && json_object_get_type(j) == json_type_object) {
        if (mapIndex < 0) {
            result = ToNewMap(j);
        } else if (CDS_Map* map = g_DsMaps.Get(mapIndex)) {
            FillMap(j, map);
        }
    }
    json_object_put(j);
    return result;
}

FILE_BUILTIN(json_stringify)
{
    if (argc < 1) return RaiseRuntimeError("json_stringify expects a parameter");
    json_object* j = FromValue(&args[0]);
    const std::string out = ToText(j);
    json_object_put(j);
    RValue_SetStringBytes(&result, out.data(), out.size());
}

FILE_BUILTIN(json_parse)
{
    if (!File_ArgCount(argc, 1)) return;
    if (RValue_GetKind(&args[0]) != RVK_STRING) return RaiseRuntimeError("json_parse : expects a string argument");
    const char* text = args[0].AsString();
    if (!text) return;
    bool ok = false;
    json_object* j = Parse(text, &ok);
    if (!j) return RaiseRuntimeError("JSON parse error");
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    ToRValue(j, &result);
    json_object_put(j);
}

FILE_BUILTIN(json_encode)
{
    RValue_SetString(&result, "");
    if (!File_ArgCount(argc, 1)) return;
    char* text = nullptr;
    Json_MapToText(KKGI32(args, 0), &text);
    if (text) RValue_SetString(&result, text);
    MemoryManager::Free(text);
}

FILE_BUILTIN(json_decode)
{
    Result_SetReal(result, -1);
    if (!File_ArgCount(argc, 1)) return;
    std::string text;
    if (RValue_GetKind(&args[0]) == RVK_STRING) {
        if (!args[0].AsString()) return;
        text = args[0].AsString();
    } else {
        char number[400];
        std::snprintf(number, sizeof number, "%.2f", KKGR(args, 0));
        text = DefaultMember(std::string("\"") + number + "\"");
    }
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    const char open = first == std::string::npos ? 0 : text[first];
    const char close = last == std::string::npos ? 0 : text[last];
    if (!(open == '{' && close == '}')) text = open == '[' && close == ']' ? DefaultMember(text) : DefaultMember("\"" + text + "\"");
    DsMutexLock lock;
    bool ok = false;
    json_object* j = Parse(text.c_str(), &ok);
    if (!ok) j = Parse(DefaultMember("\"" + text + "\"").c_str(), &ok);
    if (j && json_object_get_type(j) == json_type_object) Result_SetReal(result, ToNewMap(j));
    json_object_put(j);
}
