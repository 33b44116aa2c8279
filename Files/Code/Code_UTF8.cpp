// UTF-8 decoding, encoding, counting and comparison (see the header for the rules).
#include "Files/Code/Code_UTF8.h"

#include <unicode/uchar.h>

#include <cstring>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Bytes of the sequence a lead byte starts.
inline int SequenceLength(uint8_t lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    if (lead & 0x20) return 3;
    return 2;
}

inline uint32_t Decode(const char*& p)
{
    const uint8_t lead = uint8_t(*p);
    const int n = SequenceLength(lead);
    if (n == 1) {
        if (lead) ++p;   // the terminator is never passed
        return lead;
    }
    uint32_t cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int i = 1; i < n; ++i) {
        const uint8_t c = uint8_t(p[i]);
        if (c == 0) {   // cut short by the terminator: stop on it
            p += i;
            return kReplacement;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    p += n;
    return cp;
}

inline uint32_t LowerLow16(uint32_t cp)
{
    return uint32_t(u_tolower(UChar32(cp & 0xFFFF)));
}

} // namespace

uint32_t UTF8_ToLowerChar(uint32_t codePoint)
{
    return codePoint <= 0xFFFF ? uint32_t(u_tolower(UChar32(codePoint))) : codePoint;
}

uint32_t UTF8_ToUpperChar(uint32_t codePoint)
{
    return codePoint <= 0xFFFF ? uint32_t(u_toupper(UChar32(codePoint))) : codePoint;
}

uint32_t UTF8_GetChar(const char** cursor)
{
    return Decode(*cursor);
}

uint32_t UTF8_PeekChar(const char* text)
{
    return Decode(text);
}

int UTF8_EncodedLength(uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void UTF8_PutChar(char** cursor, uint32_t cp)
{
    auto* p = reinterpret_cast<uint8_t*>(*cursor);
    if (cp < 0x80) {
        *p++ = uint8_t(cp);
    } else if (cp < 0x800) {
        *p++ = uint8_t(0xC0 | (cp >> 6));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = uint8_t(0xE0 | (cp >> 12));
        *p++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    } else {
        *p++ = uint8_t(0xF0 | ((cp >> 18) & 0x07));   // the lead stays a 4-byte lead for any value
        *p++ = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        *p++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

bool UTF8_IsWhiteSpaceChar(uint32_t c)
{
    switch (c) {
    case 9: case 10: case 11: case 12: case 13: case 32:
    case 0x85: case 0xA0: case 0x1680: case 0x180E:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x2060: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200D;
    }
}

bool UTF8_IsWhiteSpace(const char* text)
{
    return text && UTF8_IsWhiteSpaceChar(UTF8_PeekChar(text));
}

size_t UTF8_Length(const char* text)
{
    if (!text) return 0;
    size_t continuation = 0;
    const char* p = text;
    for (; *p; ++p) continuation += (uint8_t(*p) & 0xC0) == 0x80;
    return size_t(p - text) - continuation;
}

int UTF8_CompareN(const char* a, const char* b, size_t n)
{
    if (!a) a = "";
    if (!b) b = "";
    for (size_t i = 0; i < n; ++i) {
        const uint32_t ca = Decode(a);
        const uint32_t cb = Decode(b);
        if (ca != cb) return int(ca) - int(cb);
        if (ca == 0) break;
    }
    return 0;
}

int UTF8_CompareNoCase(const char* a, const char* b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;;) {
        const uint32_t ca = Decode(a);
        const uint32_t cb = Decode(b);
        if (ca != cb && LowerLow16(ca) != LowerLow16(cb)) return int(ca) - int(cb);
        if (ca == 0 || cb == 0) return int(ca) - int(cb);
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2)
{
    if (!text) return nullptr;
    const char* p = text + std::strlen(text);
    for (;;) {
        if (*p == c1 || *p == c2) return p;
        if (p == text) return nullptr;
        --p;
    }
}

size_t UTF32_StrLen(const uint32_t* text)
{
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}
