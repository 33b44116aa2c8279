// Source positions of bytecode: what the debugger and the error reports need to name a line.
//
// A code entry's debug information (from the debug side file) is a table of {code offset, source
// position} pairs in ascending code offset; a source position counts code points into the entry's
// source text. The line of a position comes from the text's line table, built on first use and
// kept for the whole run: one entry per newline (at its code-point position, naming the line that
// starts after it), so a lookup is one halving search. A line marker "#line NAME N" on a line
// renames what follows: that line becomes line N of file NAME.
#include "Files/Code/VM_Exec.h"

#include "Files/Code/VMBuffer.h"
#include "Platform/CRobinHoodMap.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LineEntry {
    int32_t position;     // code-point index
    int32_t line;
    const char* file;     // owned by the table's names; null: none
};

struct LineTable {
    int32_t lines = 0;
    int32_t bytes = 0;
    std::vector<LineEntry> entries;
    std::vector<std::string*> names;
};

CRobinHoodMap<const void*, LineTable*>& Tables()
{
    static CRobinHoodMap<const void*, LineTable*> tables(128);
    return tables;
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads a line marker at `at` ("#line " NAME white space N); false when there is none.
bool ReadMarker(const char* at, std::string* name, int32_t* number)
{
    if (std::strncmp(at, "#line ", 6) != 0) return false;
    const char* p = at + 6;
    const char* start = p;
    while (*p && !Space(*p)) ++p;
    name->assign(start, size_t(p - start));
    while (*p && Space(*p) && *p != '\n') ++p;
    if (*p < '0' || *p > '9') return false;
    *number = int32_t(std::strtol(p, nullptr, 10));
    return true;
}

LineTable* Build(const char* text)
{
    auto* t = new LineTable();
    int32_t newlines = 0;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) newlines += text[i] == '\n';
    t->lines = newlines + 1;
    t->bytes = int32_t(length);
    t->entries.reserve(size_t(newlines) + 2);
    t->entries.push_back({0, 1, nullptr});
    int32_t line = 1;
    const char* file = nullptr;
    int32_t position = 0;
    for (size_t i = 0; i < length; ++i) {
        if (Continuation(static_cast<unsigned char>(text[i]))) continue;
        if (text[i] == '\n') {
            // A marker counts at the line's start or after its first character.
            std::string name;
            int32_t number = 0;
            size_t second = i + 1;
            if (second < length) {
                ++second;
                while (second < length && Continuation(static_cast<unsigned char>(text[second]))) ++second;
            }
            const bool marked = (i + 1 < length && ReadMarker(text + i + 1, &name, &number)) ||
                                (second < length && text[i + 1] != '\n' && ReadMarker(text + second, &name, &number));
            if (marked) {
                t->names.push_back(new std::string(name));
                file = t->names.back()->c_str();
                line = number - 1;
            }
            ++line;
            t->entries.push_back({position, line, file});
        }
        ++position;
    }
    t->entries.push_back({position, line, nullptr});
    return t;
}

const LineTable* TableOf(const char* text)
{
    if (LineTable** found = Tables().FindElement(text)) return *found;
    LineTable* t = Build(text);
    Tables().Insert(text, t);
    return t;
}

int32_t Position(const int32_t* entry) { return entry[1]; }

} // namespace

const int32_t* DebugInfo_FindEntry(const VMBuffer* table, int32_t offset)
{
    if (!table || !table->m_pBuffer || table->m_size < 8) return nullptr;
    const auto* words = reinterpret_cast<const int32_t*>(table->m_pBuffer);
    const int32_t pairs = table->m_size / 8;
    const int32_t* found = nullptr;
    for (int32_t i = 0; i < pairs && words[2 * i] <= offset; ++i) found = &words[2 * i];
    return found;
}

int32_t DebugInfo_GetLine(const int32_t* entry, const char* text, std::string* fileName)
{
    if (!entry || !text) return -1;
    const LineTable* t = TableOf(text);
    const int32_t at = Position(entry);
    size_t lo = 0, hi = t->entries.size() - 1;   // entries[lo].position <= at < entries[hi].position
    if (at < t->entries[lo].position || at >= t->entries[hi].position) return -1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (t->entries[mid].position <= at) lo = mid;
        else hi = mid;
    }
    if (fileName && t->entries[lo].file) *fileName = t->entries[lo].file;
    return t->entries[lo].line;
}

const char* DebugInfo_GetSourceLine(const int32_t* entry, const char* text)
{
    static char buffer[256];
    if (!entry || !text) return "<unknown source line>";
    const int32_t at = Position(entry);
    // The byte where the line holding code point `at` starts.
    size_t start = 0, i = 0;
    int32_t position = 0;
    for (; text[i] && position < at; ++i) {
        if (Continuation(static_cast<unsigned char>(text[i]))) continue;
        if (text[i] == '\n') start = i + 1;
        ++position;
    }
    size_t n = 0;
    for (size_t j = start; text[j] && text[j] != '\n' && n < sizeof buffer - 1; ++j) {
        // Whole code points only.
        size_t width = 1;
        while (text[j + width] && Continuation(static_cast<unsigned char>(text[j + width]))) ++width;
        if (n + width > sizeof buffer - 1) break;
        std::memcpy(buffer + n, text + j, width);
        n += width;
        j += width - 1;
    }
    buffer[n] = '\0';
    return buffer;
}

void DebugInfo_ResetLineTables()
{
    CRobinHoodMap<const void*, LineTable*>& tables = Tables();
    std::vector<LineTable*> all;
    tables.ForEach([&](const void*, LineTable* t) { all.push_back(t); });
    for (LineTable* t : all) {
        for (std::string* n : t->names) delete n;
        delete t;
    }
    tables.Clear();
}
