/*
 * Each handle wraps one grow buffer, and the buffer's own fields are the file's state: m_position
 * is the file position, m_size bounds reads and end tests, and m_usedSize is how much
 * LoadSave_fclose writes back. LoadSave_fopen fills the buffer from disk or starts it empty, the
 * calls in between only move or change that buffer, and LoadSave_fclose ends the handle. Apart
 * from fread, fwrite and fclose, the calls need a non-null handle, so test the result of
 * LoadSave_fopen first.
 */
#include "Files/IO/LoadSaveFOpen.h"

#include "Files/IO/Buffer_Files.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

LoadSaveFile* NewFile(IBuffer* data)
{
    auto* f = static_cast<LoadSaveFile*>(MemoryManager::Alloc(sizeof(LoadSaveFile), __FILE__, __LINE__, true));
    f->m_pData = data;
    return f;
}

IBuffer* BufferOver(const uint8_t* bytes, uint32_t length)
{
    // The memcpy bypasses the buffer's Write, so m_usedSize is set by hand. With length 0 nothing
    // is copied and `bytes` may be null.
    auto* b = new Buffer_Standard(int(length), eBuffer_Grow, 1);
    if (length) std::memcpy(b->m_data, bytes, length);
    b->m_usedSize = int32_t(length);
    return b;
}

} // namespace

// A missing file gives null only for plain 'r'; with 'w', 'a' or '+' an empty file takes its
// place. 'w' without 'r' or 'a' never looks at the old content.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    const bool text = std::strchr(mode, 't'), read = std::strchr(mode, 'r'), write = std::strchr(mode, 'w');
    const bool append = std::strchr(mode, 'a'), plus = std::strchr(mode, '+');
    LoadSaveFile* f = nullptr;
    if (read || append) {
        uint32_t length = 0;
        uint8_t* bytes = LoadSave_ReadBundleFile(path, &length);
        if (!bytes) bytes = LoadSave_ReadSaveFile(path, &length);
        // A file longer than kBuffer_MaxSize is treated as not found.
        if (bytes && length <= uint32_t(kBuffer_MaxSize)) {
            f = NewFile(BufferOver(bytes, length));
            // Only the position skips the UTF-8 byte order mark; its three bytes stay in the
            // buffer and so survive a write-back.
            if (text && length > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) f->m_pData->m_position = 3;
        }
        MemoryManager::Free(bytes);
    }
    if (write || append || plus) {
        if (!f) f = NewFile(new Buffer_Standard(0, eBuffer_Grow, 1));
        else if (append) f->m_pData->m_position = f->m_pData->m_size;
        IBuffer* b = f->m_pData;
        // Keeps loaded bytes in the write-back even if nothing is written: appending to a 100-byte
        // file starts with position and m_usedSize both 100.
        b->m_usedSize = std::min(std::max(b->m_usedSize, b->m_position), b->m_size);
        f->m_pPath = kk_strdup(path);
        f->m_writeBack = 1;
    }
    if (f) f->m_text = text ? 1 : 0;
    return f;
}

LoadSaveFile* LoadSave_fopenBytes(const void* bytes, int length)
{
    return NewFile(BufferOver(static_cast<const uint8_t*>(bytes), uint32_t(std::max(length, 0))));
}

bool LoadSave_fclose(LoadSaveFile* file)
{
    if (!file) return false;
    bool ok = true;
    // This must come before the buffer is deleted. m_pPath is the path as the caller gave it, not
    // a mapped one.
    if (file->m_writeBack && file->m_pPath) ok = Buffer_SaveFile(file->m_pData, file->m_pPath, 0, file->m_pData->m_usedSize);
    delete file->m_pData;
    MemoryManager::Free(file->m_pPath);
    MemoryManager::Free(file);
    return ok;
}

int LoadSave_fread(void* destination, int size, int count, LoadSaveFile* file)
{
    return file ? file->m_pData->Read(destination, size, count) : 0;
}

int LoadSave_fwrite(const void* source, int size, int count, LoadSaveFile* file)
{
    return file ? file->m_pData->Write(source, size, count) : 0;
}

int LoadSave_fseek(LoadSaveFile* file, int offset, int origin)
{
    IBuffer* b = file->m_pData;
    int64_t p = b->m_position;
    switch (origin) {
    case 0: p = offset; break;
    case 1: p += offset; break;
    // Unlike C's fseek, the offset counts backwards: size 100 and offset 10 give 90. The 64-bit
    // sum cannot overflow before the clamp, which allows positions past the end.
    case 2: p = int64_t(b->m_size) - offset; break;
    default: return b->m_position;
    }
    b->m_position = int32_t(std::clamp<int64_t>(p, 0, kBuffer_MaxSize));
    return b->m_position;
}

int LoadSave_ftell(LoadSaveFile* file) { return file->m_pData->m_position; }
int LoadSave_fsize(LoadSaveFile* file) { return file->m_pData->m_size; }
// True as soon as the position reaches the end, without a failed read first as in C.
bool LoadSave_feof(LoadSaveFile* file) { return file->m_pData->m_position >= file->m_pData->m_size; }

bool LoadSave_feoln(LoadSaveFile* file)
{
    if (LoadSave_feof(file)) return true;
    const uint8_t c = file->m_pData->m_data[file->m_pData->m_position];
    return c == '\r' || c == '\n';
}

int LoadSave_fgetc(LoadSaveFile* file)
{
    IBuffer* b = file->m_pData;
    const int c = b->m_position < b->m_size ? b->m_data[b->m_position] : -1;
    if (b->m_position < kBuffer_MaxSize) ++b->m_position;
    return c;
}

// For " 12.5abc" at position 0, p becomes 1, strtod takes 4 characters, and both the new position
// and the result are 5. When no number follows, the position stays put, before any blanks.
int LoadSave_ReadReal(LoadSaveFile* file, double* out)
{
    *out = 0;
    IBuffer* b = file->m_pData;
    const int64_t start = b->m_position;
    int64_t p = start;
    while (p < b->m_size && b->m_data[p] && std::strchr(" \t\n\v\f\r", b->m_data[p])) ++p;
    // strtod needs a terminated text: copy the longest run that can belong to a number.
    std::string run;
    for (int64_t q = p; q < b->m_size && run.size() < 512; ++q) {
        const char c = char(b->m_data[q]);
        // Letters are let through for exponents and the other forms strtod knows; strtod decides
        // where the number really ends.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-') break;
        run += c;
    }
    char* end = nullptr;
    const double v = std::strtod(run.c_str(), &end);
    const int consumed = int(end - run.c_str());
    if (consumed == 0) return 0;
    *out = v;
    b->m_position = int32_t(p + consumed);
    return int(b->m_position - start);
}

int LoadSave_WriteText(LoadSaveFile* file, const char* text)
{
    if (!text) return 0;
    std::string out;
    for (const char* c = text; *c; ++c) {
        // "a\nb" goes out as 4 bytes and an existing CR LF is kept. The test c == text prevents a
        // look before the first character.
        if (*c == '\n' && (c == text || c[-1] != '\r')) out += '\r';
        out += *c;
    }
    return LoadSave_fwrite(out.data(), 1, int(out.size()), file);
}
