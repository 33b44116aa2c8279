// JSON conversion: values, structs and arrays (json_stringify, json_parse) and ds_maps with
// nested maps and lists (json_encode, json_decode, and the secure map files).
//
// json-c gives the object tree and the tokenizer (comments allowed, standard JSON otherwise); a text
// is one value with only white space and comments around it. Every walk over a tree or a value
// keeps its own stack, so nesting is bounded only by kValueMaxDepth, not by the native stack. The
// text written is our own serialiser over that tree, because the number form is fixed: "%.32g"
// with ".0" added when no '.' appears, infinities and NaN as quoted words. Runtime values map to
// JSON as follows:
//   number -> double; int32 and references -> int; int64 -> int when -2147483647..2147483646,
//   double when exact, else the string "@i64@<hex>$i64$"; bool -> true/false; undefined -> null;
//   arrays -> arrays; structs -> objects of their own members then their prototypes' members;
//   inside ds_maps and ds_lists a value carrying the map or list mark names a nested structure.
// A structure met again while it is being converted (a cycle) becomes null; data nested deeper than
// kValueMaxDepth is refused, as it is when parsed; nested indexes that
// name nothing become null. Reading back, objects become structs ("___struct___") or ds_maps,
// arrays become arrays or ds_lists, null becomes a null pointer value (undefined inside lists).
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Limits.h"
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
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kMemberAttributes = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;


bool IsContainer(json_object* j)
{
    const json_type t = json_object_get_type(j);
    return t == json_type_object || t == json_type_array;
}

// Releases a tree. json-c's own release recurses once per level, so every nested object or array
// is taken out of its parent (an extra reference) and released on its own.
void FreeTree(json_object* root)
{
    if (!IsContainer(root)) {
        json_object_put(root);
        return;
    }
    std::vector<json_object*> pending{root};
    while (!pending.empty()) {
        json_object* j = pending.back();
        pending.pop_back();
        if (json_object_get_type(j) == json_type_array) {
            const size_t n = json_object_array_length(j);
            for (size_t i = 0; i < n; ++i)
                if (json_object* c = json_object_array_get_idx(j, i); IsContainer(c)) pending.push_back(json_object_get(c));
        } else {
            json_object_object_foreach(j, name, member) {
                (void)name;
                if (IsContainer(member)) pending.push_back(json_object_get(member));
            }
        }
        json_object_put(j);
    }
}

struct TreeDeleter {
    void operator()(json_object* j) const { FreeTree(j); }
};
using Tree = std::unique_ptr<json_object, TreeDeleter>;

// One value met by Walk: its member name (objects) or null (array elements and the root), and its
// position among its parent's members.
struct Visit {
    json_object* j;
    const char* name;
    size_t position;
    bool root;
};

// Depth-first walk of a tree with a stack of its own: open(v) before a container's members,
// close() after them, leaf(v) for every other value.
template <typename Open, typename Leaf, typename Close>
void Walk(json_object* root, Open&& open, Leaf&& leaf, Close&& close)
{
    struct Level {
        json_object* j;
        lh_entry* entry;   // next member of an object
        size_t index;      // next position
        size_t count;      // elements of an array
    };
    std::vector<Level> stack;
    auto visit = [&](const Visit& v) {
        switch (json_object_get_type(v.j)) {
        case json_type_object:
            open(v);
            stack.push_back({v.j, lh_table_head(json_object_get_object(v.j)), 0, 0});
            break;
        case json_type_array:
            open(v);
            stack.push_back({v.j, nullptr, 0, json_object_array_length(v.j)});
            break;
        default: leaf(v); break;
        }
    };
    visit({root, nullptr, 0, true});
    while (!stack.empty()) {
        Level& level = stack.back();
        const size_t position = level.index++;
        if (json_object_get_type(level.j) == json_type_object) {
            if (lh_entry* e = level.entry) {
                level.entry = lh_entry_next(e);
                visit({static_cast<json_object*>(const_cast<void*>(lh_entry_v(e))), static_cast<const char*>(lh_entry_k(e)), position, false});
                continue;
            }
        } else if (position < level.count) {
            visit({json_object_array_get_idx(level.j, position), nullptr, position, false});
            continue;
        }
        stack.pop_back();
        close();
    }
}

// ---- Runtime value -> JSON tree ------------------------------------------------------------------

// Adds a member; one already present is replaced and moves to the end.
void AddMember(json_object* object, const char* name, json_object* value)
{
    json_object_object_del(object, name);
    json_object_object_add(object, name, value);
}

std::string KeyText(const RValue* key)
{
    if (RValue_GetKind(key) == RVK_STRING) return key->str && key->str->m_text ? std::string(key->str->m_text, size_t(key->str->Length())) : "";
    TextCursor c;
    TextCursor_Init(&c, 32);
    RValue_AppendText(&c, key);
    std::string out(c.m_start, size_t(TextCursor_Length(&c)));
    TextCursor_Free(&c);
    return out;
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

// A map, list, array or struct being converted: it sits in the path set until its last member is
// done, and its members (with their names, for objects) are gathered when it opens.
struct Source {
    const void* address = nullptr;
    json_object* out = nullptr;
    std::vector<std::pair<std::string, const RValue*>> members;
    size_t next = 0;
};

// The containers being converted, outermost to innermost: a hash set, so that the test for a cycle
// costs the same at any depth.
using PathSet = std::unordered_set<const void*>;

// The container a value names (null for scalars), with its members gathered.
bool OpenSource(const RValue* v, Source* s, PathSet& path)
{
    auto open = [&](const void* address, bool object) {
        if (!address || path.count(address)) return false;
        s->address = address;
        s->out = object ? json_object_new_object() : json_object_new_array();
        return true;
    };
    if (v->kind & DS_MARK_MAP) {
        CDS_Map* map = DsMap_Get(RValue_ToInt32(v));
        if (!open(map, true)) return false;
        map->ForEach([&](CDS_MapEntry* e) { s->members.emplace_back(KeyText(&e->m_Key), &e->m_Value); });
    } else if (v->kind & DS_MARK_LIST) {
        CDS_List* list = g_DsLists.Get(RValue_ToInt32(v));
        if (!open(list, false)) return false;
        for (int i = 0; i < list->m_Size; ++i) s->members.emplace_back(std::string(), &list->m_pItems[i]);
    } else if (RValue_GetKind(v) == RVK_ARRAY) {
        if (!open(v->arr, false)) return false;
        for (int i = 0; i < v->arr->Length(); ++i) s->members.emplace_back(std::string(), v->arr->ElementAt(i));
    } else if (RValue_GetKind(v) == RVK_OBJECT) {
        KKObjectBase* object = v->obj;
        if (!open(object, true)) return false;
        for (KKObjectBase* level = object; level; level = level->m_prototype) {
            level->ForEachMember([&](int32_t id, const RValue* value) {
                const uint32_t k = RValue_GetKind(value);
                if (k == RVK_UNSET || (k == RVK_OBJECT && value->obj && value->obj->IsMethod())) return;
                s->members.emplace_back(Variable_GetSlotName(0, id), value);
            });
        }
    } else {
        return false;
    }
    path.insert(s->address);
    return true;
}

// Values that are not containers (or containers met again, or naming nothing: null).
json_object* FromScalar(const RValue* v)
{
    if (v->kind & (DS_MARK_MAP | DS_MARK_LIST)) return nullptr;
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER: return json_object_new_double(v->real);
    case RVK_STRING:
        return v->str && v->str->m_text ? json_object_new_string_len(v->str->m_text, v->str->Length()) : json_object_new_string("");
    case RVK_PTR: {
        if (!v->ptr) return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", v->ptr);
        return json_object_new_string(text);
    }
    case RVK_INT32:
    case RVK_REF: return json_object_new_int(v->i32);
    case RVK_BOOL: return json_object_new_boolean(v->real != 0 || std::isnan(v->real));
    case RVK_INT64: return FromInt64(v->i64);
    default: return nullptr;
    }
}

// The JSON tree of a value, built with a stack of its own; null after the refusal of a value
// nested deeper than kValueMaxDepth.
json_object* FromValue(const RValue* root)
{
    std::deque<Source> stack;
    PathSet path;
    Source top;
    if (!OpenSource(root, &top, path)) return FromScalar(root);
    stack.push_back(std::move(top));
    Tree result(stack.back().out);
    while (!stack.empty()) {
        Source& s = stack.back();
        if (s.next == s.members.size()) {
            path.erase(s.address);
            stack.pop_back();
            continue;
        }
        if (int(stack.size()) > kValueMaxDepth) {
            Limits_TooDeep(int(stack.size()));
            return nullptr;
        }
        const auto& [name, value] = s.members[s.next++];
        json_object* parent = s.out;
        const bool object = json_object_get_type(parent) == json_type_object;
        Source child;
        const bool opened = OpenSource(value, &child, path);
        json_object* j = opened ? child.out : FromScalar(value);
        if (object) AddMember(parent, name.c_str(), j);
        else json_object_array_add(parent, j);
        if (opened) stack.push_back(std::move(child));
    }
    return result.release();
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

void WriteScalar(std::string& out, json_object* j)
{
    switch (json_object_get_type(j)) {
    case json_type_boolean: out += json_object_get_boolean(j) ? "true" : "false"; break;
    case json_type_double: WriteDouble(out, json_object_get_double(j)); break;
    case json_type_int: out += std::to_string(json_object_get_int64(j)); break;
    case json_type_string: WriteString(out, json_object_get_string(j), size_t(json_object_get_string_len(j))); break;
    default: out += "null"; break;
    }
}

std::string ToText(json_object* root)
{
    std::string out;
    std::vector<char> closers;   // " }" or " ]" of each open container
    // Objects: "," before every member but the first, then a space, the name and ": ";
    // arrays: a space before the first element and ", " before each further one.
    auto separator = [&](const Visit& v) {
        if (v.root) return;
        if (v.name) {
            if (v.position) out += ',';
            out += ' ';
            WriteString(out, v.name, std::strlen(v.name));
            out += ": ";
        } else {
            out += v.position ? ", " : " ";
        }
    };
    Walk(
        root,
        [&](const Visit& v) {
            separator(v);
            const bool object = json_object_get_type(v.j) == json_type_object;
            out += object ? '{' : '[';
            closers.push_back(object ? '}' : ']');
        },
        [&](const Visit& v) {
            separator(v);
            WriteScalar(out, v.j);
        },
        [&] {
            out += ' ';
            out += closers.back();
            closers.pop_back();
        });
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

// Structs and arrays from a tree: each container is finished before it joins its parent.
void ToRValue(json_object* root, RValue* result)
{
    struct Open {
        RValue value;
        const char* name;   // member name in the parent struct; null for array elements
    };
    std::deque<Open> stack;
    // Hands a finished value to the container above it (or to the result); the value is released.
    auto place = [&](RValue* value, const char* name) {
        if (stack.empty()) {
            *result = *value;
        } else if (RValue_GetKind(&stack.back().value) == RVK_OBJECT) {
            stack.back().value.obj->AddValue(name, value, kMemberAttributes);
        } else {
            stack.back().value.arr->Append(*value);
        }
        RValue_FreeIfRef(value);
    };
    Walk(
        root,
        [&](const Visit& v) {
            Open& o = stack.emplace_back();
            o.value.kind = RVK_UNDEFINED;
            o.name = v.name;
            if (json_object_get_type(v.j) == json_type_object) {
                RValue_NewStruct(&o.value);
                Struct_InitPlainObject(&o.value);
                o.value.obj->m_className = "___struct___";
            } else {
                o.value.arr = RefDynamicArrayOfRValue::Create();
                o.value.flags = 0;
                o.value.kind = RVK_ARRAY;
            }
        },
        [&](const Visit& v) {
            RValue m;
            m.kind = RVK_UNDEFINED;
            if (json_object_get_type(v.j) == json_type_null) SetNullPointer(&m);
            else ToScalar(v.j, &m);
            place(&m, v.name);
        },
        [&] {
            RValue value;
            std::memcpy(static_cast<void*>(&value), &stack.back().value, sizeof value);   // the reference moves with it
            const char* name = stack.back().name;
            stack.pop_back();
            place(&value, name);
        });
}

// ds_maps and ds_lists from a tree. A nested map or list takes its index when it opens and joins
// its parent, as a number carrying its mark, once its members are in. `into` is the map the
// top-level object fills (null: a new map).
int ToDs(json_object* root, CDS_Map* into)
{
    struct Open {
        CDS_Map* map;
        CDS_List* list;
        int index;
        const char* name;
    };
    std::vector<Open> stack;
    int rootIndex = -1;
    // Adds a value to the container on top; a nested map or list whose key was taken goes.
    auto place = [&](RValue* value, const char* name) {
        const uint32_t marks = value->kind & (DS_MARK_MAP | DS_MARK_LIST);
        value->kind &= ~(DS_MARK_MAP | DS_MARK_LIST);
        Open& top = stack.back();
        if (top.list) {
            top.list->Add(value);
            top.list->m_pItems[top.list->m_Size - 1].kind |= marks;
        } else {
            RValue key;
            RValue_InitString(&key, name);
            if (top.map->Add(&key, value)) {
                if (CDS_MapEntry* e = top.map->Find(&key)) e->m_Value.kind |= marks;
            } else if (marks & DS_MARK_MAP) {
                g_DsMaps.Destroy(RValue_ToInt32(value));
            } else if (marks & DS_MARK_LIST) {
                g_DsLists.Destroy(RValue_ToInt32(value));
            }
            RValue_FreeIfRef(&key);
        }
        RValue_FreeIfRef(value);
    };
    Walk(
        root,
        [&](const Visit& v) {
            Open o{nullptr, nullptr, -1, v.name};
            if (json_object_get_type(v.j) == json_type_object) {
                if (v.root && into) {
                    o.map = into;
                } else {
                    o.map = new CDS_Map(256);
                    o.index = g_DsMaps.Add(o.map);
                }
            } else {
                o.list = new CDS_List;
                o.index = g_DsLists.Add(o.list);
            }
            if (v.root) rootIndex = o.index;
            stack.push_back(o);
        },
        [&](const Visit& v) {
            if (v.root) return;
            RValue value;
            value.kind = RVK_UNDEFINED;
            if (json_object_get_type(v.j) != json_type_null) ToScalar(v.j, &value);
            else if (!stack.back().list) SetNullPointer(&value);
            place(&value, v.name);
        },
        [&] {
            const Open done = stack.back();
            stack.pop_back();
            if (stack.empty()) return;
            RValue value(double(done.index));
            value.kind |= done.map ? DS_MARK_MAP : DS_MARK_LIST;
            place(&value, done.name);
        });
    return rootIndex;
}

enum class ParseResult { ok, failed, tooDeep };

json_object* ParseAtDepth(const char* text, size_t length, int depth, json_tokener_error* error)
{
    json_tokener* tok = json_tokener_new_ex(depth);
    if (!tok) {
        *error = json_tokener_error_parse_unexpected;
        return nullptr;
    }
    json_object* j = json_tokener_parse_ex(tok, text, int(length));
    *error = json_tokener_get_error(tok);
    if (*error == json_tokener_success && json_tokener_get_parse_end(tok) != length) {
        *error = json_tokener_error_parse_unexpected;   // data after the value
    } else if (*error == json_tokener_continue) {
        // The text ended inside a value or a comment: a line end and a terminating zero finish a
        // number, a literal or a line comment there and leave whatever is still open an error.
        j = json_tokener_parse_ex(tok, "\n", 2);
        *error = json_tokener_get_error(tok);
    }
    if (*error != json_tokener_success) {
        FreeTree(j);
        j = nullptr;
    }
    json_tokener_free(tok);
    return j;
}

// Parses the whole text: one value, with white space and comments around it and nothing else.
Tree Parse(const char* text, size_t length, ParseResult* result)
{
    json_tokener_error error;
    json_object* j = ParseAtDepth(text, length, JSON_TOKENER_DEFAULT_DEPTH, &error);
    if (error == json_tokener_error_depth) j = ParseAtDepth(text, length, kValueMaxDepth, &error);   // rare: no large stack up front
    *result = error == json_tokener_success ? ParseResult::ok : error == json_tokener_error_depth ? ParseResult::tooDeep : ParseResult::failed;
    return Tree(j);
}

Tree Parse(const std::string& text, ParseResult* result) { return Parse(text.data(), text.size(), result); }

std::string DefaultMember(const std::string& value) { return "{ \"default\": " + value + " }"; }

} // namespace

void Json_MapToText(int mapIndex, char** text)
{
    DsMutexLock lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!map || !text) return;
    RValue marked{double(mapIndex)};
    marked.kind |= DS_MARK_MAP;
    const Tree j(FromValue(&marked));
    const std::string out = j ? ToText(j.get()) : "null";
    MemoryManager::Free(*text);
    *text = static_cast<char*>(MemoryManager::Alloc(out.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(*text, out.c_str(), out.size() + 1);
}

int Json_TextToMap(const char* text, int mapIndex)
{
    if (!text) return -1;
    DsMutexLock lock;
    ParseResult parsed;
    const Tree j = Parse(text, std::strlen(text), &parsed);
    if (!j || json_object_get_type(j.get()) != json_type_object) return -1;
    if (mapIndex < 0) return ToDs(j.get(), nullptr);
    if (CDS_Map* map = g_DsMaps.Get(mapIndex)) ToDs(j.get(), map);
    return -1;
}

FILE_BUILTIN(json_stringify)
{
    if (argc < 1) return RaiseRuntimeError("json_stringify expects a parameter");
    const Tree j(FromValue(&args[0]));
    const std::string out = ToText(j.get());
    RValue_SetStringBytes(&result, out.data(), out.size());
}

FILE_BUILTIN(json_parse)
{
    if (!File_ArgCount(argc, 1)) return;
    if (RValue_GetKind(&args[0]) != RVK_STRING) return RaiseRuntimeError("json_parse : expects a string argument");
    const CountedString* text = args[0].str;
    if (!text || !text->m_text) return;
    ParseResult parsed;
    const Tree j = Parse(text->m_text, size_t(text->Length()), &parsed);
    if (parsed == ParseResult::tooDeep) return RaiseRuntimeError("JSON parse error: nested deeper than %d levels", kValueMaxDepth);
    if (!j) return RaiseRuntimeError("JSON parse error");
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    ToRValue(j.get(), &result);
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
        text.assign(args[0].str->m_text, size_t(args[0].str->Length()));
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
    ParseResult parsed;
    Tree j = Parse(text, &parsed);
    if (parsed != ParseResult::ok) j = Parse(DefaultMember("\"" + text + "\""), &parsed);
    if (j && json_object_get_type(j.get()) == json_type_object) Result_SetReal(result, ToDs(j.get(), nullptr));
}
