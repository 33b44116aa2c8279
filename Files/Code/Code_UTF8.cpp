// UTF-8 decoding, encoding, counting and comparison (see the header for the rules).
#include "Files/Code/Code_UTF8.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

inline uint32_t Decode(const char*& p)
{
    const uint8_t lead = uint8_t(*p);
    const int n = int(UTF8_StepLength(lead));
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

// ---- The character walk -----------------------------------------------------------------------

namespace {

inline bool AsciiWord(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

} // namespace

size_t UTF8_Walk(const char* p, size_t n, size_t pos, int64_t count, int64_t* walked)
{
    int64_t done = 0;
    while (done < count && pos < n) {
        if (count - done >= 8 && n - pos >= 8 && AsciiWord(p + pos)) {
            pos += 8;
            done += 8;
            continue;
        }
        pos = UTF8_Step(p, n, pos);
        ++done;
    }
    if (walked) *walked = done;
    return pos;
}

int64_t UTF8_CountLeadBytes(const char* p, size_t from, size_t to)
{
    int64_t count = 0;
    size_t i = from;
    for (; i + 8 <= to; i += 8) {
        if (AsciiWord(p + i)) {
            count += 8;
            continue;
        }
        for (size_t k = i; k < i + 8; ++k) count += !UTF8_IsContinuation(uint8_t(p[k]));
    }
    for (; i < to; ++i) count += !UTF8_IsContinuation(uint8_t(p[i]));
    return count;
}

size_t UTF8_AsciiPrefix(const char* p, size_t n)
{
    size_t i = 0;
    while (n - i >= 8 && AsciiWord(p + i)) i += 8;
    while (i < n && uint8_t(p[i]) < 0x80) ++i;
    return i;
}

// The walk visits exactly the bytes that are not continuation bytes when the continuation bytes
// are the bytes that the lead bytes (0xC0 and above) cover by their lengths. Over a block of 64
// bytes that is one comparison of two bit masks (bit i for byte i): the continuation bytes, and
// the lead bytes' coverage shifted onto the bytes that follow them, with what runs past the block
// carried into the next. Coverage past the end is ignored: the last sequence may be cut short.
namespace {

struct BlockMasks {
    uint64_t cont = 0;      // continuation bytes (10xxxxxx)
    uint64_t lead = 0;      // lead bytes (11xxxxxx): they cover the next byte
    uint64_t threeUp = 0;   // three- and four-byte leads: they cover two
    uint64_t four = 0;      // 11110xxx: covers three
};

BlockMasks MasksOfBytes(const char* p, size_t n)   // n <= 64
{
    BlockMasks m;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = uint8_t(p[i]);
        const uint64_t bit = 1ull << i;
        if ((b & 0xC0) == 0x80) m.cont |= bit;
        if (b >= 0xC0) m.lead |= bit;
        if (b >= 0xE0) m.threeUp |= bit;
        if ((b & 0xF8) == 0xF0) m.four |= bit;
    }
    return m;
}

#if defined(__SSE2__)
BlockMasks MasksOfBlock(const char* p)   // 64 bytes
{
    // As signed bytes: continuation -128..-65, leads -64..-1, three-up -32..-1, four -16..-9.
    BlockMasks m;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i negative = _mm_cmplt_epi8(v, zero);
        const auto bits = [&](__m128i x) { return uint64_t(uint32_t(_mm_movemask_epi8(x))) << (16 * k); };
        m.cont |= bits(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
        m.lead |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)), negative));
        m.threeUp |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)), negative));
        m.four |= bits(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)), _mm_cmplt_epi8(v, _mm_set1_epi8(-8))));
    }
    return m;
}
#else
BlockMasks MasksOfBlock(const char* p) { return MasksOfBytes(p, 64); }
#endif

} // namespace

bool UTF8_WalkIsLeadBytes(const char* p, size_t n)
{
    uint64_t carry = 0, mismatch = 0;
    auto check = [&](const BlockMasks& m, uint64_t valid) {
        const uint64_t covered = (m.lead << 1) | (m.threeUp << 2) | (m.four << 3) | carry;
        mismatch |= (covered ^ m.cont) & valid;
        carry = (m.lead >> 63) | (m.threeUp >> 62) | (m.four >> 61);
    };
    size_t i = 0;
    for (; n - i >= 64; i += 64) check(MasksOfBlock(p + i), ~0ull);
    if (i < n) check(MasksOfBytes(p + i, n - i), (1ull << (n - i)) - 1);
    return mismatch == 0;
}
