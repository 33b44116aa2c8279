#include "Files/Code/Code_String.h"

#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// ---- String lock -----------------------------------------------------------------------------

namespace {
Mutex& StringLock()
{
    // Made on first use and never destroyed, so releases during process exit still find it.
    static Mutex* lock = new Mutex("MemoryManagerMutex");
    return *lock;
}
}

void CountedString_InitLock() { StringLock(); }
void CountedString_Lock() { StringLock().Lock(); }
void CountedString_Unlock() { StringLock().Unlock(); }
Mutex* CountedString_GetLock() { return &StringLock(); }

// ---- Records ---------------------------------------------------------------------------------

void CountedString::Release() { CountedString_ReleaseRecord(this); }

namespace {
// True on the main thread (the marker is set once, at start-up): kept once seen, asked again
// until then, so a thread is never taken for the main thread.
thread_local bool t_mainThread = false;
inline bool OnMainThread() { return t_mainThread || (t_mainThread = Thread_IsMainThread()); }
} // namespace

void CountedString_ReleaseRecord(CountedString* s)
{
    if (OnMainThread()) {
        // Values belong to the main thread: a plain decrement.
        if (--s->m_count != 0) return;
    } else {
        // Another thread (a library's own, holding the structure lock over its values; a test's)
        // lowers atomically, so such threads never lose a count among themselves. A count of 1
        // is the caller's own reference: nothing else can reach the record, no read-modify-write.
        // The acquire and release order the freeing thread after every other holder's use.
        std::atomic_ref<int32_t> count(s->m_count);
        if (count.load(std::memory_order_acquire) != 1 && count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    }
    if (s->OwnsText()) MemoryManager::Free(s->m_text);
    s->m_text = nullptr;
    s->m_length = 0;
    MemoryManager::Free(s);
}
void CountedString_AddRef(CountedString* s) { ++s->m_count; }

namespace {
CountedString* NewRecord(char* text, int32_t length)
{
    auto* s = static_cast<CountedString*>(MemoryManager::Alloc(sizeof(CountedString), __FILE__, __LINE__, false));
    s->m_text = text;
    s->m_count = 1;
    s->m_length = length;
    s->m_facts = 0;
    s->m_cursor = 0;
    return s;
}

int32_t ClampLength(size_t n) { return n > size_t(CS_LENGTH_MASK) ? CS_LENGTH_MASK : int32_t(n); }
}

CountedString* CountedString_Create(const char* text)
{
    if (!text) return NewRecord(nullptr, 0);
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n + 1);
    return NewRecord(copy, ClampLength(n));
}

void RValue_InitString(RValue* v, const char* text)
{
    v->str = CountedString_Create(text);
    v->flags = 0;
    v->kind = RVK_STRING;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The copy is made before the release: text may belong to the value being replaced.
    CountedString* s = CountedString_Create(text);
    RValue_FreeIfRef(v);
    v->str = s;
    v->kind = RVK_STRING;
}

CountedString* CountedString_Adopt(char* text, size_t length) { return NewRecord(text, ClampLength(length)); }

void RValue_SetStringBytes(RValue* v, const char* text, size_t length)
{
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    CountedString* s = NewRecord(copy, ClampLength(length));   // made before text's owner is released
    RValue_FreeIfRef(v);
    v->str = s;
    v->flags = 0;
    v->kind = RVK_STRING;
}

void RValue_InitConstString(RValue* v, const char* text)
{
    v->str = NewRecord(const_cast<char*>(text), text ? (ClampLength(std::strlen(text)) | CS_NOT_OWNED) : 0);
    v->flags = 0;
    v->kind = RVK_STRING;
}

namespace {
struct AsciiChars {
    char text[128][2];
    CountedString records[128];
    constexpr AsciiChars() : text{}, records{}
    {
        for (int c = 1; c < 128; ++c) {
            text[c][0] = char(c);
            records[c] = CountedString{text[c], kCountedStringImmortal, 1 | CS_NOT_OWNED, 0, 0};
        }
    }
};
constinit AsciiChars g_asciiChars;
} // namespace

void RValue_SetAsciiChar(RValue* v, unsigned char c)
{
    if (c == 0 || c >= 0x80) {   // not a character of the table: a string of its own
        const char byte = char(c);
        RValue_SetStringBytes(v, &byte, c == 0 ? 0 : 1);
        return;
    }
    CountedString* s = &g_asciiChars.records[c];
    CountedString_AddRef(s);
    RValue_FreeIfRef(v);
    v->str = s;
    v->flags = 0;
    v->kind = RVK_STRING;
}

const char* RValue::AsString() const
{
    return (RValue_GetKind(this) == RVK_STRING && str) ? str->m_text : nullptr;
}

// ---- StringBuilder -----------------------------------------------------------------------------

StringBuilder::~StringBuilder()
{
    MemoryManager::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

char* StringBuilder::Reserve(int32_t n)
{
    if (n < 0) n = 0;
    if (int64_t(m_capacity) - m_length - 1 < n) {
        int64_t capacity = int64_t(m_capacity ? m_capacity : n) * 3 / 2;
        capacity = std::max(capacity, (int64_t(m_length) + n) * 3 / 2);
        // The terminator must fit too (3/2 of a small request can round down to the request).
        capacity = std::max(capacity, int64_t(m_length) + n + 1);
        capacity = std::min<int64_t>(capacity, INT32_MAX);
        auto* data = static_cast<char*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
        if (m_data) std::memcpy(data, m_data, size_t(m_length) + 1);
        else data[0] = 0;
        MemoryManager::Free(m_data);
        m_data = data;
        m_capacity = int32_t(capacity);
    }
    return m_data + m_length;
}

// ---- Text cursor -------------------------------------------------------------------------------

void TextCursor_Init(TextCursor* c, int32_t capacity)
{
    if (capacity < 1) capacity = 1;
    c->m_start = static_cast<char*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    c->m_start[0] = 0;
    c->m_pos = c->m_start;
    c->m_capacity = capacity;
}

void TextCursor_Free(TextCursor* c)
{
    MemoryManager::Free(c->m_start);
    c->m_start = c->m_pos = nullptr;
    c->m_capacity = 0;
}

void TextCursor_AppendBytes(TextCursor* c, const char* text, size_t length)
{
    int64_t used = c->m_pos - c->m_start;
    int64_t need = used + int64_t(length) + 1;   // the text and its terminator
    if (need > c->m_capacity) {
        int64_t capacity = std::max<int64_t>(int64_t(c->m_capacity) * 2, need);
        capacity = std::min<int64_t>(capacity, INT32_MAX);
        if (need > capacity) return;   // beyond the 2 GB a cursor can address: nothing appended
        c->m_start = static_cast<char*>(MemoryManager::Realloc(c->m_start, uint64_t(capacity), __FILE__, __LINE__));
        c->m_pos = c->m_start + used;
        c->m_capacity = int32_t(capacity);
    }
    std::memcpy(c->m_pos, text, length);
    c->m_pos += length;
    *c->m_pos = 0;
}

void TextCursor_Append(TextCursor* c, const char* text)
{
    if (text) TextCursor_AppendBytes(c, text, std::strlen(text));
}
