// UTF-8 routines of the runtime, which keeps every text as UTF-8.
//
// Decoding reads the lead byte's length and does not validate: 11110xxx starts 4 bytes, any other
// lead with bit 0x20 set 3 bytes, any other byte with the top bit set 2 bytes, and continuation
// bytes contribute their low six bits whatever their top bits are. One rule is absolute: no
// routine reads past a text's terminator. A sequence cut short by the terminator decodes as
// U+FFFD and leaves the cursor on the terminator.
// Encoding writes 1 to 4 bytes by value (surrogates like any other code point).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

uint32_t UTF8_GetChar(const char** cursor);            // code point at *cursor; advances past it
inline uint32_t UTF8_GetChar(char** cursor) { return UTF8_GetChar(const_cast<const char**>(cursor)); }
uint32_t UTF8_PeekChar(const char* text);              // code point at text, no advance
void UTF8_PutChar(char** cursor, uint32_t codePoint);  // writes 1-4 bytes and advances
int UTF8_EncodedLength(uint32_t codePoint);            // bytes UTF8_PutChar writes

// The white-space class of the trimming built-ins (9-13, 32, 0x85, 0xA0, 0x1680, 0x180E,
// 0x2000-0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF).
bool UTF8_IsWhiteSpaceChar(uint32_t codePoint);
bool UTF8_IsWhiteSpace(const char* text);              // the code point at text

// Case mapping of one code point without the process locale: a code point up to U+FFFF that has
// a simple lower-case (upper-case) mapping gets it; any other, and everything above U+FFFF, stays.
uint32_t UTF8_ToLowerChar(uint32_t codePoint);
uint32_t UTF8_ToUpperChar(uint32_t codePoint);

size_t UTF8_Length(const char* text);                  // code points: bytes minus continuation bytes

// Both compare code point by code point and stop at the end of either text (a terminator
// compares as code point 0). Result: the difference of the first differing pair, else 0.
int UTF8_CompareN(const char* a, const char* b, size_t n);   // the first n code points
int UTF8_CompareNoCase(const char* a, const char* b);       // simple Unicode lower-case of the low 16 bits

// The last position, the terminator included and tested first, holding the single-byte
// character c1 or c2; null when there is none.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
inline char* UTF8_FindLastOf(char* text, char c1, char c2)
{
    return const_cast<char*>(UTF8_FindLastOf(const_cast<const char*>(text), c1, c2));
}

size_t UTF32_StrLen(const uint32_t* text);             // characters before the terminating 0

// ---- The character walk over a text of known byte length ---------------------------------------
// Character positions are reached by stepping from the text's start, one character per step, by
// the lead byte alone (the lengths of decoding above); continuation bytes are not examined and a
// step never passes the end. In valid UTF-8 the walk visits exactly the bytes that are not
// continuation bytes; in malformed text it may step over a lead byte or land on a continuation byte.
inline bool UTF8_IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
inline size_t UTF8_StepLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    return (lead & 0x20) ? 3 : 2;
}
// The offset after the character at pos (< n).
inline size_t UTF8_Step(const char* p, size_t n, size_t pos) { return std::min(pos + UTF8_StepLength(uint8_t(p[pos])), n); }
// Up to `count` steps from pos; *walked (when given) gets the steps taken, fewer when the end came first.
size_t UTF8_Walk(const char* p, size_t n, size_t pos, int64_t count, int64_t* walked);
// Bytes of [from, to) that are not continuation bytes: the code points UTF8_Length counts.
int64_t UTF8_CountLeadBytes(const char* p, size_t from, size_t to);
// The number of leading bytes below 0x80.
size_t UTF8_AsciiPrefix(const char* p, size_t n);
// True when the walk from p visits exactly the bytes of the n that are not continuation bytes.
bool UTF8_WalkIsLeadBytes(const char* p, size_t n);
