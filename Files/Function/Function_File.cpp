// Minimal stand-in for the JSON conversion of maps (Function_File), to be replaced by the file built-ins
// module: flat objects of string keys and number, string, bool and null values only.
#include "Files/Function/Function_File.h"

#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Quote(std::string& out, const char* s)
{
    out += '"';
    for (; s && *s; ++s) {
        if (*s == '"' || *s == '\\') out += '\\';
        out += *s;
    }
    out += '"';
}

void Scalar(std::string& out, const RValue* v)
{
    char number[64];
    switch (RValue_GetKind(v)) {
    case RVK_STRING: Quote(out, v->str ? v->str->m_text : ""); break;
    case RVK_NUMBER: std::snprintf(number, sizeof number, "%.17g", v->real); out += number; break;
    case RVK_BOOL: out += v->real != 0 ? "true" : "false"; break;
    default: out += "null"; break;
    }
}

const char* Space(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

const char* ParseString(const char* p, std::string& out)
{
    if (*p != '"') return nullptr;
    for (++p; *p && *p != '"'; ++p) {
        if (*p == '\\' && p[1]) ++p;
        out += *p;
    }
    return *p == '"' ? p + 1 : nullptr;
}
} // namespace

void Json_MapToText(int mapIndex, char** text)
{
    CDS_Map* map = DsMap_Get(mapIndex);
    if (!map || !text) return;
    std::string out = "{ ";
    bool first = true;
    map->ForEach([&](CDS_MapEntry* e) {
        if (!first) out += ", ";
        first = false;
        if (RValue_GetKind(&e->m_Key) == RVK_STRING) Scalar(out, &e->m_Key);
        else { out += '"'; Scalar(out, &e->m_Key); out += '"'; }
        out += ": ";
        Scalar(out, &e->m_Value);
    });
    out += " }";
    MemoryManager::Free(*text);
    *text = static_cast<char*>(MemoryManager::Alloc(out.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(*text, out.c_str(), out.size() + 1);
}

int Json_TextToMap(const char* text, int mapIndex)
{
    if (!text) return -1;
    const char* p = Space(text);
    if (*p++ != '{') return -1;
    auto* map = new CDS_Map(256);
    p = Space(p);
    bool ok = true;
    while (ok && *p != '}') {
        std::string key, str;
        RValue k, v;
        p = ParseString(p, key);
        if (!p || *(p = Space(p)) != ':') { ok = false; break; }
        p = Space(p + 1);
        if (*p == '"') {
            p = ParseString(p, str);
            if (!p) { ok = false; break; }
            RValue_InitString(&v, str.c_str());
        } else if (!std::strncmp(p, "true", 4) || !std::strncmp(p, "false", 5)) {
            v = RValue(*p == 't');
            p += *p == 't' ? 4 : 5;
        } else if (!std::strncmp(p, "null", 4)) {
            v.kind = RVK_UNDEFINED;
            p += 4;
        } else {
            char* end = nullptr;
            v = RValue(std::strtod(p, &end));
            if (end == p) { ok = false; break; }
            p = end;
        }
        RValue_InitString(&k, key.c_str());
        map->Add(&k, &v);
        RValue_FreeIfRef(&k);
        RValue_FreeIfRef(&v);
        p = Space(p);
        if (*p == ',') p = Space(p + 1);
        else if (*p != '}') ok = false;
    }
    if (!ok) {
        delete map;
        return -1;
    }
    if (mapIndex >= 0) {
        CDS_Map* target = DsMap_Get(mapIndex);
        if (target) target->Copy(map);
        delete map;
        return -1;
    }
    DsMutexLock lock;
    return g_DsMaps.Add(map);
}
