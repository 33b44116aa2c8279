// String built-ins.
//
// Every built-in reads its texts with KKGS (so any value is used in its text form) and walks
// them as (pointer, byte length) pairs: a string argument's length comes from its record, so no
// text is measured twice. Character positions are found through the string's index
// (Code_StringIndex), which keeps on the record what earlier reads learnt. Results are built once,
// in a buffer that the new string record adopts.
//
// Searching. The forward searches (string_pos, string_count, replacing, splitting) may only match
// at character starts of the stepping walk. For a text in which that walk visits exactly the bytes
// that are not continuation bytes (every valid UTF-8 text; known from a string's index facts, and
// checked 64 bytes at a time for any other text), a byte match of a needle that starts with such a byte is always a character start,
// so the search runs as a plain substring search. Any other text, or a scan position that a match
// left inside a character, is walked character by character as the rule says.
#include "Files/Function/Function_String.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_StringIndex.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Function/Function_MathNumeric.h"
#include "Files/Function/Function_Range.h"
#include "Files/Code/Code_UTF8.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr size_t npos = size_t(-1);
constexpr size_t kMaxText = size_t(CS_LENGTH_MASK);   // the longest text a string record holds
constexpr double kDefaultMaxSplits = 2147483647.0;

const char* BuiltinName() { return CurrentBuiltin ? CurrentBuiltin->name : "<unknown>"; }

// ---- Texts and the character walk -----------------------------------------------------------

struct Text {
    const char* p;
    size_t n;
    CountedString* record = nullptr;   // the string record the text is, when it is one
};

inline __attribute__((always_inline)) Text ArgText(RValue* args, int i)
{
    const RValue* v = &args[i];
    if (RValue_GetKind(v) == RVK_STRING && v->str && v->str->m_text) return {v->str->m_text, size_t(v->str->Length()), v->str};
    const char* t = KKGS(args, i);
    return {t, std::strlen(t)};
}

// KKGI32, with a number read inline.
inline int32_t ArgInt(RValue* args, int i)
{
    const RValue* v = &args[i];
    if (RValue_GetKind(v) == RVK_NUMBER) return int32_t(uint64_t(Real_TruncToInt64(v->real)));
    return KKGI32(args, i);
}

inline bool IsCont(unsigned char b) { return UTF8_IsContinuation(b); }
inline size_t LeadLength(unsigned char b) { return UTF8_StepLength(b); }

// The offset after the character at pos (< t.n), never past the end.
inline size_t Next(const Text& t, size_t pos) { return UTF8_Step(t.p, t.n, pos); }

// Bytes of [from, to) that are not continuation bytes: the character count of UTF8_Length.
inline int64_t LeadBytes(const char* p, size_t from, size_t to) { return UTF8_CountLeadBytes(p, from, to); }

// Positions of one text, with its record's index facts and cursor.
struct Indexed {
    Text t;
    StringIndex index;
    explicit Indexed(const Text& text) : t(text), index(text.p, text.n, text.record) {}

    // The byte offset of character position p (p < 1 counts as 1): npos when the walk meets the
    // end before it, the end itself for the position just past the last character.
    size_t CharOffset(int64_t p) { return index.Offset(std::max<int64_t>(p, 1) - 1); }
    // The same, the end for a position beyond it.
    size_t OffsetOrEnd(int64_t p)
    {
        const size_t pos = CharOffset(p);
        return pos == npos ? t.n : pos;
    }
};

// Forward substring search over character starts (see the file comment).
class Searcher {
public:
    Searcher(const Text& t, bool leadWalk) : m_t(t), m_leadWalk(leadWalk) {}
    explicit Searcher(const Text& t) : Searcher(t, StringIndex(t.p, t.n, t.record).LeadWalk()) {}

    // The first character start at or after pos (itself a character start, or the end) at which
    // the text continues with sub in full; npos when there is none.
    size_t Find(size_t pos, const Text& sub) const
    {
        const size_t n = m_t.n;
        while (pos <= n && n - pos >= sub.n) {
            if (m_leadWalk && (pos == n || !IsCont(uint8_t(m_t.p[pos])))) {
                if (sub.n == 0) return pos;
                if (IsCont(uint8_t(sub.p[0]))) return npos;   // no character start holds such a byte
                const size_t q = std::string_view(m_t.p + pos, n - pos).find(std::string_view(sub.p, sub.n));
                return q == std::string_view::npos ? npos : pos + q;
            }
            if (sub.n == 0 || (m_t.p[pos] == sub.p[0] && std::memcmp(m_t.p + pos, sub.p, sub.n) == 0)) return pos;
            if (pos == n) break;
            pos = Next(m_t, pos);
        }
        return npos;
    }

private:
    Text m_t;
    bool m_leadWalk;
};

// ---- Building results -------------------------------------------------------------------------

// A growable text buffer from the allocator; Finish hands it to a new string record as it is.
class TextOut {
public:
    TextOut() = default;
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { MemoryManager::Free(m_data); }

    // Room for `extra` more bytes; false (and nothing appended from then on) past the longest text.
    bool Reserve(size_t extra)
    {
        if (m_tooLong) return false;
        if (extra > kMaxText - m_length) {
            m_tooLong = true;
            return false;
        }
        const size_t need = m_length + extra + 1;
        if (need > m_capacity) {
            size_t capacity = std::max(need, m_capacity * 2);
            capacity = std::min(capacity, kMaxText + 1);
            m_data = static_cast<char*>(m_data ? MemoryManager::Realloc(m_data, capacity, __FILE__, __LINE__)
                                               : MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
            m_capacity = capacity;
        }
        return true;
    }
    void Append(const char* p, size_t n)
    {
        if (n == 0 || !Reserve(n)) return;
        std::memcpy(m_data + m_length, p, n);
        m_length += n;
    }
    void Append(const Text& t) { Append(t.p, t.n); }
    void Put(char c)
    {
        if (!Reserve(1)) return;
        m_data[m_length++] = c;
    }
    void DropLast(size_t n) { m_length -= std::min(n, m_length); }
    size_t Length() const { return m_length; }

    // The result becomes the text. A text that outgrew a string record raises instead.
    void Finish(RValue& result)
    {
        if (m_tooLong) {
            RaiseRuntimeError("%s :: the result would be longer than %zu bytes", BuiltinName(), kMaxText);
            return;
        }
        if (!Reserve(0)) return;
        // A buffer reserved for more than it got (a filter, a replacement by shorter text) is cut
        // down when over half of it would stay unused for the life of the string.
        if (m_capacity > 2 * (m_length + 1) && m_capacity > 64) {
            m_data = static_cast<char*>(MemoryManager::Realloc(m_data, m_length + 1, __FILE__, __LINE__));
            m_capacity = m_length + 1;
        }
        m_data[m_length] = 0;
        CountedString* s = CountedString_Adopt(m_data, m_length);
        m_data = nullptr;
        m_capacity = m_length = 0;
        RValue_FreeIfRef(&result);
        result.str = s;
        result.flags = 0;
        result.kind = RVK_STRING;
    }

private:
    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_tooLong = false;
};

inline void SetText(RValue& result, const char* p, size_t n)
{
    if (n == 1 && uint8_t(p[0]) != 0 && uint8_t(p[0]) < 0x80) RValue_SetAsciiChar(&result, uint8_t(p[0]));   // a shared record
    else RValue_SetStringBytes(&result, p, n);
}
inline void SetText(RValue& result, const Text& t) { SetText(result, t.p, t.n); }

// The UTF-8 encoding of a code point by value: code points of 0x110000 and above take four bytes
// with their high bits dropped.
size_t EncodeChar(uint32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | ((c >> 6) & 0x1F));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | ((c >> 12) & 0x0F));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | ((c >> 18) & 0x07));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// A new array for a result: refcount 1, owned by the current array owner.
RefDynamicArrayOfRValue* NewResultArray(RValue& result)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->SetOwnerIfNone();
    RValue_FreeIfRef(&result);
    result.arr = a;
    result.flags = 0;
    result.kind = RVK_ARRAY;
    return a;
}

// The pieces as new strings, stored in one growth.
void StorePieces(RefDynamicArrayOfRValue* a, const char* base, const std::vector<std::pair<size_t, size_t>>& pieces)
{
    if (pieces.empty() || !a->Grow(int(pieces.size()))) return;
    for (size_t i = 0; i < pieces.size(); ++i)
        RValue_SetStringBytes(a->ElementAt(int(i)), base + pieces[i].first, pieces[i].second - pieces[i].first);
}

// A value released when the holder ends, also while a script exception unwinds.
struct HeldValue {
    RValue v;
    HeldValue() { v.kind = RVK_UNDEFINED; }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    ~HeldValue() { RValue_FreeIfRef(&v); }
};

#define STRING_BUILTIN(name)                                                                                   \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* argv)

// ---- Characters and numbers -------------------------------------------------------------------

STRING_BUILTIN(F_Chr)
{
    ArgList<1> args(argc, argv);
    const uint32_t c = KKGU32(args, 0);
    char bytes[4];
    SetText(result, bytes, c == 0 ? 0 : EncodeChar(c, bytes));
}

STRING_BUILTIN(F_AnsiChar)
{
    ArgList<1> args(argc, argv);
    const char b = char(ArgInt(args, 0) & 0xFF);
    SetText(result, &b, b == 0 ? 0 : 1);
}

STRING_BUILTIN(F_Ord)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    Result_SetReal(result, s.n == 0 ? 0.0 : double(UTF8_PeekChar(s.p)));
}

STRING_BUILTIN(F_StringLength)
{
    ArgList<1> args(argc, argv);
    Indexed s(ArgText(args, 0));
    Result_SetReal(result, double(s.index.Length()));
}

STRING_BUILTIN(F_StringByteLength)
{
    ArgList<1> args(argc, argv);
    Result_SetReal(result, double(ArgText(args, 0).n));
}

STRING_BUILTIN(F_StringCharAt)
{
    ArgList<2> args(argc, argv);
    Indexed s(ArgText(args, 0));
    const size_t pos = s.CharOffset(ArgInt(args, 1));
    if (pos == npos || pos >= s.t.n) SetText(result, "", 0);
    else SetText(result, s.t.p + pos, Next(s.t, pos) - pos);
}

STRING_BUILTIN(F_StringOrdAt)
{
    ArgList<2> args(argc, argv);
    Indexed s(ArgText(args, 0));
    const size_t pos = s.CharOffset(ArgInt(args, 1));
    if (pos == npos) Result_SetReal(result, -1);
    else if (pos >= s.t.n) Result_SetReal(result, 0);
    else Result_SetReal(result, double(uint8_t(s.t.p[pos]) < 0x80 ? uint8_t(s.t.p[pos]) : UTF8_PeekChar(s.t.p + pos)));
}

STRING_BUILTIN(F_StringByteAt)
{
    ArgList<2> args(argc, argv);
    const Text s = ArgText(args, 0);
    int64_t p = ArgInt(args, 1);
    if (s.n == 0) {   // no byte to give: the empty text reads as 0
        Result_SetReal(result, 0);
        return;
    }
    p = std::clamp<int64_t>(p, 1, int64_t(s.n));
    Result_SetReal(result, double(uint8_t(s.p[p - 1])));
}

STRING_BUILTIN(F_StringSetByteAt)
{
    ArgList<3> args(argc, argv);
    const Text s = ArgText(args, 0);
    const int64_t p = ArgInt(args, 1);
    const char b = char(ArgInt(args, 2) & 0xFF);
    if (p < 1 || p > int64_t(s.n)) {
        SetText(result, s);
        RaiseRuntimeError("string_set_byte_at : index beyond end of string");
        return;
    }
    TextOut out;
    out.Append(s.p, size_t(p - 1));
    if (b != 0) {   // a zero byte ends the text there
        out.Put(b);
        out.Append(s.p + p, s.n - size_t(p));
    }
    out.Finish(result);
}

// ---- Searching --------------------------------------------------------------------------------

STRING_BUILTIN(F_StringPos)
{
    ArgList<2> args(argc, argv);
    const Text sub = ArgText(args, 0);
    Indexed s(ArgText(args, 1));
    if (sub.n == 0) {
        Result_SetReal(result, 1);
        return;
    }
    const size_t q = sub.n > s.t.n ? npos : Searcher(s.t, s.index.LeadWalk()).Find(0, sub);
    Result_SetReal(result, q == npos ? 0.0 : double(1 + s.index.StepsTo(q)));
}

STRING_BUILTIN(F_StringPosExt)
{
    ArgList<3> args(argc, argv);
    const Text sub = ArgText(args, 0);
    Indexed s(ArgText(args, 1));
    const int64_t p = ArgInt(args, 2);
    Result_SetReal(result, 0);
    if (p < 0 || sub.n > s.t.n) return;
    const size_t start = s.CharOffset(p);
    if (start == npos) return;
    const size_t q = Searcher(s.t, s.index.LeadWalk()).Find(start, sub);
    if (q != npos) Result_SetReal(result, double(1 + s.index.StepsTo(q)));
}

// The backward search: from the character start pos towards the first character, skipping
// continuation bytes; the 1-based position of the first place at which s continues with sub.
// The position counts the bytes before the match that are not continuation bytes (in valid UTF-8,
// where every such byte is a step of the walk, the index counts them from its cursor).
double LastPos(Indexed& s, const Text& sub, size_t pos)
{
    const Text& t = s.t;
    for (;;) {
        if (t.n - pos >= sub.n && std::memcmp(t.p + pos, sub.p, sub.n) == 0)
            return double(1 + (s.index.LeadWalk() ? s.index.StepsTo(pos) : LeadBytes(t.p, 0, pos)));
        if (pos == 0) return 0;
        --pos;
        while (pos > 0 && IsCont(uint8_t(t.p[pos]))) --pos;
    }
}

STRING_BUILTIN(F_StringLastPos)
{
    ArgList<2> args(argc, argv);
    const Text sub = ArgText(args, 0);
    Indexed s(ArgText(args, 1));
    if (s.t.n == 0 || sub.n > s.t.n) {
        Result_SetReal(result, 0);
        return;
    }
    size_t last = s.t.n - 1;   // the last character's lead byte
    while (last > 0 && IsCont(uint8_t(s.t.p[last]))) --last;
    Result_SetReal(result, LastPos(s, sub, last));
}

STRING_BUILTIN(F_StringLastPosExt)
{
    ArgList<3> args(argc, argv);
    const Text sub = ArgText(args, 0);
    Indexed s(ArgText(args, 1));
    const int64_t p = ArgInt(args, 2);
    if (p <= 0 || sub.n > s.t.n) {
        Result_SetReal(result, 0);
        return;
    }
    const int64_t target = std::min<int64_t>(p, s.index.Length() + 1);
    Result_SetReal(result, LastPos(s, sub, s.OffsetOrEnd(target)));
}

STRING_BUILTIN(F_StringCount)
{
    ArgList<2> args(argc, argv);
    const Text sub = ArgText(args, 0);
    const Text s = ArgText(args, 1);
    int64_t count = 0;
    if (sub.n == 0) {
        count = StringIndex(s.p, s.n, s.record).StepsTo(s.n);   // every character
    } else if (sub.n <= s.n) {
        const Searcher search(s);
        for (size_t q = search.Find(0, sub); q != npos; q = search.Find(Next(s, q), sub)) ++count;
    }
    Result_SetReal(result, double(count));
}

STRING_BUILTIN(F_StringStartsWith)
{
    ArgList<2> args(argc, argv);
    const Text s = ArgText(args, 0);
    const Text prefix = ArgText(args, 1);
    Result_SetBool(result, prefix.n <= s.n && std::memcmp(s.p, prefix.p, prefix.n) == 0);
}

STRING_BUILTIN(F_StringEndsWith)
{
    ArgList<2> args(argc, argv);
    const Text s = ArgText(args, 0);
    const Text suffix = ArgText(args, 1);
    Result_SetBool(result, suffix.n <= s.n && std::memcmp(s.p + s.n - suffix.n, suffix.p, suffix.n) == 0);
}

// ---- Cutting and editing ----------------------------------------------------------------------

STRING_BUILTIN(F_StringCopy)
{
    ArgList<3> args(argc, argv);
    Indexed s(ArgText(args, 0));
    const int64_t p = std::max<int64_t>(ArgInt(args, 1), 1);
    const int64_t n = std::max<int64_t>(ArgInt(args, 2), 0);
    const size_t from = s.CharOffset(p);
    if (from == npos || from >= s.t.n) {
        SetText(result, "", 0);
        return;
    }
    SetText(result, s.t.p + from, s.OffsetOrEnd(p + n) - from);
}

STRING_BUILTIN(F_StringDelete)
{
    ArgList<3> args(argc, argv);
    Indexed is(ArgText(args, 0));
    const Text& s = is.t;
    const int64_t p = ArgInt(args, 1);
    const int64_t n = ArgInt(args, 2);
    const size_t from = p < 1 || n <= 0 ? npos : is.CharOffset(p);
    if (from == npos || from >= s.n) {
        SetText(result, s);
        return;
    }
    const size_t to = is.OffsetOrEnd(p + n);
    TextOut out;
    out.Reserve(s.n - (to - from));
    out.Append(s.p, from);
    out.Append(s.p + to, s.n - to);
    out.Finish(result);
}

STRING_BUILTIN(F_StringInsert)
{
    ArgList<3> args(argc, argv);
    const Text sub = ArgText(args, 0);
    Indexed is(ArgText(args, 1));
    const Text& s = is.t;
    const size_t at = is.OffsetOrEnd(ArgInt(args, 2));
    TextOut out;
    out.Reserve(s.n + sub.n);
    out.Append(s.p, at);
    out.Append(sub);
    out.Append(s.p + at, s.n - at);
    out.Finish(result);
}

// The replacement scan: hands the output to append(pointer, bytes) piece by piece.
template <typename Append>
void ReplaceScan(const Text& s, const Text& sub, const Text& replacement, bool all, Append append)
{
    if (sub.n == 0 || sub.n > s.n) {
        append(s.p, s.n);
        return;
    }
    const Searcher search(s);
    size_t copied = 0;
    for (size_t q = search.Find(0, sub); q != npos; q = search.Find(copied, sub)) {
        append(s.p + copied, q - copied);
        append(replacement.p, replacement.n);
        copied = q + sub.n;
        if (!all) break;
    }
    append(s.p + copied, s.n - copied);
}

void Replace(RValue& result, int argc, RValue* argv, bool all)
{
    ArgList<3> args(argc, argv);
    const Text s = ArgText(args, 0);
    const Text sub = ArgText(args, 1);
    const Text replacement = ArgText(args, 2);
    TextOut out;
    out.Reserve(s.n);
    ReplaceScan(s, sub, replacement, all, [&out](const char* p, size_t n) { out.Append(p, n); });
    out.Finish(result);
}

STRING_BUILTIN(F_StringReplace) { Replace(result, argc, argv, false); }
STRING_BUILTIN(F_StringReplaceAll) { Replace(result, argc, argv, true); }

STRING_BUILTIN(F_StringRepeat)
{
    ArgList<2> args(argc, argv);
    const Text s = ArgText(args, 0);
    // The count as given, never wrapped to 32 bits: too long for a string, or more than one call
    // may allocate, is refused before anything is reserved.
    const double given = Limits_ArgNumber(args, 1);
    const int64_t n = given >= 1 ? (given < 9.2e18 ? int64_t(given) : INT64_MAX) : 0;
    const bool tooLong = s.n > 0 && uint64_t(n) > kMaxText / s.n;
    if (n > 0 && s.n > 0 && !tooLong && !Limits_CheckSize(double(n) * double(s.n), 1)) return;
    TextOut out;
    if (n > 0 && s.n > 0 && out.Reserve(tooLong ? kMaxText + 1 : size_t(n) * s.n))
        for (int64_t i = 0; i < n; ++i) out.Append(s);
    out.Finish(result);
}

// string_lower / string_upper: the code points that change are encoded again; every other byte,
// a sequence cut short by the end and a stray continuation byte included, is copied as it is.
void ChangeCase(RValue& result, int argc, RValue* argv, bool upper)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    TextOut out;
    out.Reserve(s.n);
    size_t pos = 0;
    while (pos < s.n) {
        const unsigned char b = uint8_t(s.p[pos]);
        if (b < 0x80) {
            const bool change = upper ? (b >= 'a' && b <= 'z') : (b >= 'A' && b <= 'Z');
            out.Put(change ? char(b ^ 0x20) : char(b));
            ++pos;
            continue;
        }
        const size_t next = Next(s, pos);
        const uint32_t c = UTF8_PeekChar(s.p + pos);
        const bool whole = b >= 0xC0 && next - pos == LeadLength(b);
        const uint32_t mapped = !whole ? c : upper ? UTF8_ToUpperChar(c) : UTF8_ToLowerChar(c);
        if (mapped == c) {
            out.Append(s.p + pos, next - pos);
        } else {
            char bytes[4];
            out.Append(bytes, EncodeChar(mapped, bytes));
        }
        pos = next;
    }
    out.Finish(result);
}

STRING_BUILTIN(F_StringLower) { ChangeCase(result, argc, argv, false); }
STRING_BUILTIN(F_StringUpper) { ChangeCase(result, argc, argv, true); }

// The one-byte characters of s that the filter keeps.
void Filter(RValue& result, int argc, RValue* argv, bool letters, bool digits)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    TextOut out;
    out.Reserve(s.n);
    for (size_t pos = 0; pos < s.n; pos = Next(s, pos)) {
        const char c = s.p[pos];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if ((letters && letter) || (digits && digit)) out.Put(c);
    }
    out.Finish(result);
}

STRING_BUILTIN(F_StringLetters) { Filter(result, argc, argv, true, false); }
STRING_BUILTIN(F_StringDigits) { Filter(result, argc, argv, false, true); }
STRING_BUILTIN(F_StringLettersDigits) { Filter(result, argc, argv, true, true); }

// Trimming: the first character that is not white space from `from`, and the end of the last one.
size_t SkipWhite(const Text& s, size_t from)
{
    size_t pos = from;
    while (pos < s.n && UTF8_IsWhiteSpace(s.p + pos)) pos = Next(s, pos);
    return pos;
}

size_t EndOfLastNonWhite(const Text& s, size_t from)
{
    size_t end = from;
    for (size_t pos = from; pos < s.n;) {
        const size_t next = Next(s, pos);
        if (!UTF8_IsWhiteSpace(s.p + pos)) end = next;
        pos = next;
    }
    return end;
}

STRING_BUILTIN(F_StringTrimStart)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    const size_t from = SkipWhite(s, 0);
    SetText(result, s.p + from, s.n - from);
}

STRING_BUILTIN(F_StringTrimEnd)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    SetText(result, s.p, EndOfLastNonWhite(s, 0));
}

STRING_BUILTIN(F_StringTrim)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    const size_t from = SkipWhite(s, 0);
    SetText(result, s.p + from, EndOfLastNonWhite(s, from) - from);
}

STRING_BUILTIN(F_StringHashToNewline)
{
    ArgList<1> args(argc, argv);
    const Text s = ArgText(args, 0);
    TextOut out;
    out.Reserve(s.n);
    bool afterBackslash = false;
    for (size_t pos = 0; pos < s.n;) {
        const size_t next = Next(s, pos);
        const char c = s.p[pos];
        if (c == '#' && afterBackslash) {
            out.DropLast(1);   // the backslash that escapes the '#'
            out.Put('#');
        } else if (c == '#') {
            out.Append("\r\n", 2);
        } else {
            out.Append(s.p + pos, next - pos);
        }
        afterBackslash = c == '\\';
        pos = next;
    }
    out.Finish(result);
}

// ---- Concatenation and joining ----------------------------------------------------------------

// The texts of a run of values, gathered before any is copied so the result is allocated once.
class TextList {
public:
    StringHolds holds;   // the records of the array elements whose texts are listed

    void Add(const Text& t)
    {
        m_items.push_back(t);
        m_total += t.n;
    }
    // Appends every text, with the separator between neighbours.
    void WriteTo(TextOut& out, const Text* separator) const
    {
        const size_t gaps = m_items.empty() ? 0 : m_items.size() - 1;
        const size_t sepBytes = separator ? separator->n : 0;
        if (sepBytes && gaps > (kMaxText + 1) / sepBytes) out.Reserve(kMaxText + 1);
        else out.Reserve(m_total + gaps * sepBytes);
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (i > 0 && separator) out.Append(*separator);
            out.Append(m_items[i]);
        }
    }

private:
    std::vector<Text> m_items;
    size_t m_total = 0;
};

// An element's text, its record held by `holds`.
Text HeldText(StringHolds& holds, RValue* element)
{
    holds.Hold(element);
    return ArgText(element, 0);
}

// The texts of the walked elements of argv[arrayArg], the offset and length following it.
void GatherWalk(TextList& list, int argc, RValue* argv, int arrayArg)
{
    RefDynamicArrayOfRValue* a = argv[arrayArg].arr;
    if (!a) return;   // an array value without an array walks nothing
    const double offset = argc > arrayArg + 1 ? KKGR(argv, arrayArg + 1) : 0.0;
    const double count = argc > arrayArg + 2 ? KKGR(argv, arrayArg + 2) : double(a->Length());
    const RangeWalk walk = Range_Walk(a->Length(), offset, count);
    // The length is checked at every element: a struct's text form may run script code.
    for (int64_t k = 0; k < walk.count; ++k)
        if (walk.At(k) < a->Length()) list.Add(HeldText(list.holds, a->ElementAt(int(walk.At(k)))));
}

STRING_BUILTIN(F_StringConcat)
{
    if (argc < 1) {
        RaiseRuntimeError("string_contact :: needs at least 1 argument to operate on");
        return;
    }
    TextList list;
    for (int i = 0; i < argc; ++i) list.Add(ArgText(argv, i));
    TextOut out;
    list.WriteTo(out, nullptr);
    out.Finish(result);
}

STRING_BUILTIN(F_StringConcatExt)
{
    if (argc < 1 || RValue_GetKind(&argv[0]) != RVK_ARRAY) {
        RaiseRuntimeError("string_build_ext :: argument 0 is not an array");
        return;
    }
    TextList list;
    GatherWalk(list, argc, argv, 0);
    TextOut out;
    list.WriteTo(out, nullptr);
    out.Finish(result);
}

STRING_BUILTIN(F_StringJoin)
{
    TextOut out;
    if (argc >= 2) {
        const Text separator = ArgText(argv, 0);
        TextList list;
        for (int i = 1; i < argc; ++i) list.Add(ArgText(argv, i));
        list.WriteTo(out, &separator);
    }
    out.Finish(result);
}

STRING_BUILTIN(F_StringJoinExt)
{
    TextOut out;
    if (argc >= 2) {
        if (RValue_GetKind(&argv[1]) != RVK_ARRAY) {
            RaiseRuntimeError("string_build_ext :: argument 1 is not an array");
            return;
        }
        const Text separator = ArgText(argv, 0);
        TextList list;
        GatherWalk(list, argc, argv, 1);
        list.WriteTo(out, &separator);
    }
    out.Finish(result);
}

// ---- Splitting --------------------------------------------------------------------------------

struct SplitOptions {
    bool removeEmpty = false;
    double maximum = kDefaultMaxSplits;
};

SplitOptions ReadSplitOptions(int argc, RValue* argv)
{
    SplitOptions o;
    if (argc >= 3) o.removeEmpty = KKGB(argv, 2);
    if (argc >= 4) o.maximum = KKGR(argv, 3);
    return o;
}

// The result array holding argument 0 itself, whatever its kind.
void HoldFirstArgument(RefDynamicArrayOfRValue* a, RValue* argv) { RefDynamicArrayOfRValue::Append(a, &argv[0]); }

STRING_BUILTIN(F_StringSplit)
{
    RefDynamicArrayOfRValue* a = NewResultArray(result);
    if (argc < 1) return;
    const SplitOptions o = ReadSplitOptions(argc, argv);
    const Text delimiter = argc >= 2 ? ArgText(argv, 1) : Text{"", 0};
    if (o.maximum <= 0 || delimiter.n == 0) {   // a missing delimiter counts as an empty one
        HoldFirstArgument(a, argv);
        return;
    }
    const Text s = ArgText(argv, 0);
    std::vector<std::pair<size_t, size_t>> pieces;
    auto emit = [&](size_t from, size_t to) {
        if (from != to || !o.removeEmpty) pieces.emplace_back(from, to);
    };
    const Searcher search(s);
    size_t start = 0;
    double splits = 0;
    for (size_t q = search.Find(0, delimiter); q != npos; q = search.Find(start, delimiter)) {
        emit(start, q);
        start = q + delimiter.n;
        if (++splits >= o.maximum) break;
    }
    emit(start, s.n);
    StorePieces(a, s.p, pieces);
}

STRING_BUILTIN(F_StringSplitExt)
{
    RefDynamicArrayOfRValue* a = NewResultArray(result);
    if (argc < 2 || RValue_GetKind(&argv[1]) != RVK_ARRAY) {
        RaiseRuntimeError("string_split_ext :: argument 1 is not an array");
        return;
    }
    const SplitOptions o = ReadSplitOptions(argc, argv);
    if (o.maximum <= 0) {
        HoldFirstArgument(a, argv);
        return;
    }
    std::vector<Text> delimiters;
    StringHolds holds;
    if (RefDynamicArrayOfRValue* d = argv[1].arr)
        for (int i = 0; i < d->Length(); ++i) delimiters.push_back(HeldText(holds, d->ElementAt(i)));
    const Text s = ArgText(argv, 0);
    std::vector<std::pair<size_t, size_t>> pieces;
    auto emit = [&](size_t from, size_t to) {
        if (from != to || !o.removeEmpty) pieces.emplace_back(from, to);
    };
    size_t pos = 0, start = 0;
    double splits = 0;
    for (;;) {
        bool tried = false, matched = false;
        for (const Text& d : delimiters) {
            if (d.n == 0 || d.n > s.n - pos) continue;
            tried = true;
            if (std::memcmp(s.p + pos, d.p, d.n) == 0) {
                emit(start, pos);
                pos += d.n;
                start = pos;
                ++splits;
                matched = true;
                break;
            }
        }
        if (!matched) {
            if (!tried) break;
            pos = Next(s, pos);
        }
        if (splits >= o.maximum) break;
    }
    emit(start, s.n);
    StorePieces(a, s.p, pieces);
}

// ---- Iteration --------------------------------------------------------------------------------

// Calls fn(character, position) with a new one-character string and a 1-based position.
void CallForChar(CInstance* self, CInstance* other, const RValue& fn, const Text& s, size_t from, size_t to, int64_t position)
{
    HeldValue character, where, answer;
    RValue_SetStringBytes(&character.v, s.p + from, to - from);
    Result_SetReal(where.v, double(position));
    RValue* callArgs[] = {&character.v, &where.v};
    Method_CallValue(reinterpret_cast<KKObjectBase*>(self), reinterpret_cast<KKObjectBase*>(other), answer.v, 2, fn,
                     callArgs);
}

STRING_BUILTIN(F_StringForeach)
{
    ArgList<2> args(argc, argv);
    const RValue* fn = KKGMethod(args, 1, true);
    if (!fn) return;
    const RValue function = *fn;   // a bit copy: the caller's argument keeps it alive
    Indexed is(ArgText(args, 0));
    const Text& s = is.t;
    const int64_t length = is.index.Length();
    double position = argc > 2 ? KKGR(argv, 2) : 1.0;
    const double count = argc > 3 ? KKGR(argv, 3) : double(length);
    if (position > 0) position -= 1;
    const RangeWalk walk = Range_Walk(length, position, count);
    if (walk.count == 0) return;

    if (walk.step > 0) {
        size_t pos = is.OffsetOrEnd(walk.start + 1);
        for (int64_t k = 0; k < walk.count && pos < s.n; ++k) {
            const size_t next = Next(s, pos);
            CallForChar(self, other, function, s, pos, next, walk.start + k + 1);
            pos = next;
        }
        return;
    }
    // Backwards: the starts of the last `count` characters up to the start character are kept
    // while stepping there, then visited from the start character down.
    std::vector<size_t> starts(size_t(walk.count));
    int64_t index = 0;
    size_t pos = 0;
    for (; index <= walk.start && pos < s.n; ++index) {
        starts[size_t(index % walk.count)] = pos;
        pos = Next(s, pos);
    }
    const int64_t first = index - 1;   // the start character, or the last one a short walk reached
    size_t end = pos;
    for (int64_t i = first; i >= 0 && i > first - walk.count; --i) {
        const size_t at = starts[size_t(i % walk.count)];
        CallForChar(self, other, function, s, at, end, i + 1);
        end = at;
    }
}

// ---- Registration -----------------------------------------------------------------------------

// Table order; -1: any number of arguments.
const BuiltinRow kStringBuiltins[] = {
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
    {"string_ext", F_StringExt, 2},
    {"string_trim_start", F_StringTrimStart, 1},
    {"string_trim_end", F_StringTrimEnd, 1},
    {"string_trim", F_StringTrim, 1},
    {"string_starts_with", F_StringStartsWith, 2},
    {"string_ends_with", F_StringEndsWith, 2},
    {"string_split", F_StringSplit, -1},
    {"string_split_ext", F_StringSplitExt, -1},
    {"string_join", F_StringJoin, -1},
    {"string_join_ext", F_StringJoinExt, -1},
    {"string_concat", F_StringConcat, -1},
    {"string_concat_ext", F_StringConcatExt, -1},
    {"string_foreach", F_StringForeach, -1},
};

} // namespace

void String_RegisterBuiltins()
{
    BuiltinRows_Add(kStringBuiltins);
}

std::string String_Replace(const char* text, const char* sub, const char* replacement, bool all)
{
    if (!text) return std::string();
    auto textOf = [](const char* t) { return t ? Text{t, std::strlen(t)} : Text{"", 0}; };
    std::string out;
    ReplaceScan(textOf(text), textOf(sub), textOf(replacement), all,
                [&out](const char* p, size_t n) { out.append(p, n); });
    return out;
}
