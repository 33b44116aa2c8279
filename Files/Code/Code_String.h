// Counted strings and text building.
//
// A script string is one CountedString record shared by every value that holds it. Its text never
// changes once the record is made.
//   - count: the number of values holding the record. Raising it is a plain increment; the
//     lowering that reaches zero frees the record. Values belong to the main thread, whose
//     lowering is a plain decrement. Any other thread lowers with one atomic decrement (a record
//     held once, by the caller alone, is freed without it), so threads that release their own
//     copies of one record (a library's thread, holding the structure lock over what it shares
//     with scripts) never lose a count among themselves. No release takes a process-wide lock.
//   - length: byte length of the text; the top bit (CS_NOT_OWNED) marks constant text that the
//     record points at and never frees. A null text has length 0.
//   - index facts and cursor: what reading the text by character position has learnt about it
//     (Code_StringIndex); zero in a new record.
// The string lock (a Mutex labelled "MemoryManagerMutex", distinct from the allocator's own lock)
// stays for callers that serialise with one another through it; releasing does not take it.
//
// StringBuilder and the text cursor are growable, always zero-terminated text buffers.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstddef>
#include <cstdint>

class Mutex;

constexpr int32_t CS_NOT_OWNED = INT32_MIN;   // top bit of length
constexpr int32_t CS_LENGTH_MASK = INT32_MAX;

struct CountedString {
    char* m_text;        // zero-terminated UTF-8, or null
    int32_t m_count;     // values holding the record
    int32_t m_length;    // byte length; top bit: text not owned
    uint64_t m_facts;    // index facts of the text, 0 until worked out (Code_StringIndex)
    uint64_t m_cursor;   // the last character position read by index, with its byte offset

    void Release();      // count -1; frees text (if owned) and record at zero
    int32_t Length() const { return m_length & CS_LENGTH_MASK; }
    bool OwnsText() const { return (m_length & CS_NOT_OWNED) == 0; }
};
static_assert(sizeof(CountedString) == 32, "CountedString record");

// ---- String lock -----------------------------------------------------------------------------
void CountedString_InitLock();   // creates the lock during start-up (also made on first use)
void CountedString_Lock();
void CountedString_Unlock();
Mutex* CountedString_GetLock();

// ---- Making string values --------------------------------------------------------------------
CountedString* CountedString_Create(const char* text);   // copy of text, count 1; null text stays null
void RValue_SetString(RValue* v, const char* text);       // releases v first
void RValue_InitString(RValue* v, const char* text);      // v is uninitialised
void RValue_InitConstString(RValue* v, const char* text); // points at constant text, no copy
// A record (count 1) that takes over text allocated with MemoryManager::Alloc: `length` bytes
// followed by a terminator. The record frees it at the last release.
CountedString* CountedString_Adopt(char* text, size_t length);
// A copy of `length` bytes (and a terminator) as the value's string; releases v first.
void RValue_SetStringBytes(RValue* v, const char* text, size_t length);

// The strings of one ASCII character (bytes 1 to 127) are shared records of constant text made
// before start-up and never freed: their count starts at kCountedStringImmortal, far above what
// the values holding them add (the table's own reference is never given back), so it never comes
// down to zero, not even by a count lost between two threads. A value takes one as it takes any
// record (count +1), so a text read character by character makes no new strings.
constexpr int32_t kCountedStringImmortal = 1 << 30;
void RValue_SetAsciiChar(RValue* v, unsigned char c);     // releases v first; other bytes: a string of its own

// ---- StringBuilder -----------------------------------------------------------------------------
struct StringBuilder {
    char* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;   // bytes used, not counting the terminating zero

    StringBuilder() = default;
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder();

    // Makes room for n more bytes and the terminator; returns the write position. Growth is 3/2.
    char* Reserve(int32_t n);
    void AppendValue(const RValue* value);   // the value's text form
    const char* Text() const { return m_data ? m_data : ""; }
};

// ---- Text cursor -------------------------------------------------------------------------------
// The working buffer of the text form: zero-terminated at the write position; doubles as it grows.
struct TextCursor {
    char* m_pos;
    char* m_start;
    int32_t m_capacity;
};

void TextCursor_Init(TextCursor* c, int32_t capacity);
void TextCursor_Free(TextCursor* c);
void TextCursor_Append(TextCursor* c, const char* text);
void TextCursor_AppendBytes(TextCursor* c, const char* text, size_t length);
inline int32_t TextCursor_Length(const TextCursor* c) { return int32_t(c->m_pos - c->m_start); }
