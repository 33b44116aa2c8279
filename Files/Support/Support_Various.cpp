// Text helpers and the CSV reader (see the header for the contracts).
//
// The CSV reader works in two passes over the text held in memory: the first cuts it into lines
// and counts the columns of the first line, so the grid is created at its final size; the second
// splits every line into fields with one quote-aware scanner (the same one that counted the
// columns) and stores each field as a string cell. Quoted fields cannot span lines: lines are
// cut before fields are read.
#include "Files/Support/Support_Various.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>

namespace {

char* NewText(const char* text, size_t length)
{
    auto* out = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

} // namespace

char* Path_GetDirectory(const char* path, bool keepSeparator)
{
    if (!path) return NewText("", 0);
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    if (!last) return NewText("", 0);
    return NewText(path, size_t(last - path) + (keepSeparator ? 1 : 0));
}

char* GetEnvUTF8(const char* name)
{
    std::string value;
    if (!name || !FS_GetEnv(name, value)) return nullptr;
    return NewText(value.data(), value.size());
}

char* WideToNarrow(const uint16_t* text)
{
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    auto* out = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    for (size_t i = 0; i < n; ++i) out[i] = char(text[i] & 0xFF);
    out[n] = '\0';
    return out;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n == 0 || n > 0x80000000u) return 0;
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// ---- Growable text buffer ------------------------------------------------------------------------
bool TextBuffer_Reserve(TextBuffer* buffer, int32_t extra)
{
    if (!buffer || extra < 0) return false;
    const int64_t needed = int64_t(buffer->m_Length) + extra;
    int64_t capacity = buffer->m_Capacity == 0 ? int64_t(extra) * 3 / 2 : int64_t(buffer->m_Capacity) * 3 / 2;
    if (capacity < needed) capacity = needed * 3 / 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (capacity < needed || capacity <= 0) return false;
    auto* data = static_cast<char*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    if (!data) return false;
    if (buffer->m_pData) {
        std::memcpy(data, buffer->m_pData, size_t(buffer->m_Capacity));
        MemoryManager::Free(buffer->m_pData);
    }
    buffer->m_pData = data;
    buffer->m_Capacity = int32_t(capacity);
    return true;
}

void TextBuffer_Free(TextBuffer* buffer)
{
    if (!buffer) return;
    MemoryManager::Free(buffer->m_pData);
    buffer->m_pData = nullptr;
    buffer->m_Capacity = 0;
    buffer->m_Length = 0;
}

// ---- CSV -----------------------------------------------------------------------------------------
namespace {

// Splits one line [p, end) into fields and hands each to sink(index, text, length); the text is
// built in scratch (at least end - p bytes). Returns the number of fields. A null scratch counts.
template <typename Sink>
int ScanCsvLine(const char* p, const char* end, char* scratch, Sink&& sink)
{
    int field = 0;
    for (;;) {
        char* out = scratch;
        auto emit = [&](char c) {
            if (out) *out++ = c;
        };
        bool quoted = false;
        if (p < end && *p == '"') {
            quoted = true;
            ++p;
        }
        while (p < end) {
            const char c = *p;
            if (quoted) {
                if (c == '"') {
                    const char* next = p + 1;
                    if (next == end || *next == ',') {   // the closing quote
                        quoted = false;
                        ++p;
                        continue;
                    }
                    if (*next == '"') {                   // a doubled quote is one quote
                        emit('"');
                        p += 2;
                        continue;
                    }
                }
                emit(c);
                ++p;
                continue;
            }
            if (c == ',') break;
            if (c == '"' && p + 1 < end && p[1] == '"') {
                emit('"');
                p += 2;
                continue;
            }
            emit(c);
            ++p;
        }
        if (scratch) {
            *out = '\0';
            sink(field, scratch, size_t(out - scratch));
        }
        ++field;
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        return field;
    }
}

struct CsvLine {
    const char* begin;
    const char* end;
};

// Calls visit(line) for every non-empty line of [text, end).
template <typename Visit>
int ForEachCsvLine(const char* text, const char* end, Visit&& visit)
{
    int lines = 0;
    const char* p = text;
    while (p < end) {
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        if (p > start) {
            visit(CsvLine{start, p});
            ++lines;
        }
        if (p < end) ++p;   // CR, LF: CR LF leaves an empty line, which is dropped
    }
    return lines;
}

} // namespace

int Csv_LoadTextToGrid(const char* text, size_t length)
{
    if (!text || length == 0) return -1;
    const void* nul = std::memchr(text, 0, length);
    const char* end = nul ? static_cast<const char*>(nul) : text + length;

    CsvLine first{nullptr, nullptr};
    size_t longest = 0;
    const int rows = ForEachCsvLine(text, end, [&](const CsvLine& line) {
        if (!first.begin) first = line;
        if (size_t(line.end - line.begin) > longest) longest = size_t(line.end - line.begin);
    });
    const int columns = first.begin ? ScanCsvLine(first.begin, first.end, nullptr, [](int, const char*, size_t) {}) : 1;

    const int index = DsGrid_Create(columns, rows);
    CDS_Grid* grid = DsGrid_Get(index);
    if (!grid) {
        DsGrid_Destroy(index);
        return -1;
    }
    if (rows == 0) return index;

    auto* scratch = static_cast<char*>(MemoryManager::Alloc(longest + 1, __FILE__, __LINE__, false));
    int row = 0;
    ForEachCsvLine(text, end, [&](const CsvLine& line) {
        ScanCsvLine(line.begin, line.end, scratch, [&](int column, const char* field, size_t) {
            if (column < columns) DsGrid_SetCellText(grid, column, row, field);
        });
        ++row;
    });
    MemoryManager::Free(scratch);
    return index;
}

void DsGrid_SetCellText(CDS_Grid* grid, int column, int row, const char* text)
{
    if (!grid || !text || !grid->m_pCells) return;
    if (column < 0 || row < 0 || column >= grid->m_Width || row >= grid->m_Height) return;
    RValue* cell = &grid->m_pCells[int64_t(column) + int64_t(row) * grid->m_Width];
    KKObjectBase* proxy = grid->m_pProxy;
    if (proxy) GC_PushOwner(proxy);
    RValue_SetString(cell, text);
    if (proxy) GC_PopOwner(1);
}
