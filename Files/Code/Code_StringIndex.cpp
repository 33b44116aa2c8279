#include "Files/Code/Code_StringIndex.h"

#include "Files/Code/Code_UTF8.h"

#include <atomic>

namespace {

uint64_t PackFacts(const StringFacts& f)
{
    return kStringFactsKnown | (f.leadWalk ? kStringFactsLeadWalk : 0) | (uint64_t(f.codePoints) << kStringFactsCountShift) |
           uint64_t(f.asciiPrefix);
}

StringFacts UnpackFacts(uint64_t w)
{
    StringFacts f;
    f.asciiPrefix = size_t(w & kStringFactsField);
    f.codePoints = int64_t((w >> kStringFactsCountShift) & kStringFactsField);
    f.leadWalk = (w & kStringFactsLeadWalk) != 0;
    return f;
}

// The cursor word: the steps from the start (high half) and the byte offset they reach.
struct Cursor {
    int64_t k;
    size_t offset;
};

uint64_t LoadWord(uint64_t& w) { return std::atomic_ref<uint64_t>(w).load(std::memory_order_relaxed); }
void StoreWord(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v, std::memory_order_relaxed); }

// One step back from a walk position of a text whose walk visits the non-continuation bytes.
inline size_t StepBack(const char* p, size_t pos)
{
    do --pos;
    while (UTF8_IsContinuation(uint8_t(p[pos])));
    return pos;
}

} // namespace

StringFacts StringIndex_Measure(const char* p, size_t n)
{
    StringFacts f;
    f.asciiPrefix = UTF8_AsciiPrefix(p, n);
    f.codePoints = int64_t(f.asciiPrefix) + UTF8_CountLeadBytes(p, f.asciiPrefix, n);
    // ASCII bytes are steps of one that cover nothing: the rest is checked from the first other.
    f.leadWalk = UTF8_WalkIsLeadBytes(p + f.asciiPrefix, n - f.asciiPrefix);
    return f;
}

StringFacts StringIndex::Facts()
{
    if (const uint64_t w = KnownFacts()) return UnpackFacts(w);
    const StringFacts f = StringIndex_Measure(m_p, m_n);
    StoreWord(m_record->m_facts, PackFacts(f));
    return f;
}

void StringIndex::Remember(const StringFacts& f, int64_t k, size_t offset)
{
    if (size_t(k) > f.asciiPrefix) StoreWord(m_record->m_cursor, uint64_t(k) << 32 | uint64_t(offset));
}

int64_t StringIndex::LengthSlow(const char* p, size_t n, CountedString* record)
{
    if (!record) return UTF8_CountLeadBytes(p, 0, n);
    return StringIndex(p, n, record).Facts().codePoints;
}

bool StringIndex::LeadWalk()
{
    // Without a record nothing is kept: the fact is worked out for the one call that asks.
    return m_record ? Facts().leadWalk : UTF8_WalkIsLeadBytes(m_p, m_n);
}

size_t StringIndex::OffsetSlow(const char* p, size_t n, CountedString* record, int64_t k)
{
    return StringIndex(p, n, record).Walk(k);
}

size_t StringIndex::Walk(int64_t k)
{
    if (!m_record) {
        int64_t walked = 0;
        const size_t pos = UTF8_Walk(m_p, m_n, 0, k, &walked);
        return walked < k ? kStringIndexNone : pos;
    }
    const StringFacts f = Facts();
    if (uint64_t(k) <= f.asciiPrefix) return size_t(k);
    if (f.leadWalk && k >= f.codePoints) return k == f.codePoints ? m_n : kStringIndexNone;

    // From the prefix's end or the cursor, whichever is nearer and can be stepped from.
    Cursor from{int64_t(f.asciiPrefix), f.asciiPrefix};
    const uint64_t c = LoadWord(m_record->m_cursor);
    const Cursor cursor{int64_t(c >> 32), size_t(c & 0xFFFFFFFFu)};
    if (cursor.k > from.k && cursor.offset <= m_n) {
        if (cursor.k == k) return cursor.offset;   // the position read last, read again
        if (cursor.k + 1 == k && cursor.offset < m_n) {   // the next one: one step
            const size_t pos = UTF8_Step(m_p, m_n, cursor.offset);
            Remember(f, k, pos);
            return pos;
        }
        if (cursor.k <= k) {
            from = cursor;
        } else if (f.leadWalk && cursor.k - k < k - from.k) {
            size_t pos = cursor.offset;
            for (int64_t i = cursor.k; i > k; --i) pos = StepBack(m_p, pos);
            Remember(f, k, pos);
            return pos;
        }
    }
    int64_t walked = 0;
    const size_t pos = UTF8_Walk(m_p, m_n, from.offset, k - from.k, &walked);
    Remember(f, from.k + walked, pos);
    return walked < k - from.k ? kStringIndexNone : pos;
}

int64_t StringIndex::StepsTo(size_t offset)
{
    if (!m_record) {
        if (UTF8_WalkIsLeadBytes(m_p, m_n)) return UTF8_CountLeadBytes(m_p, 0, offset);
        int64_t steps = 0;
        for (size_t pos = 0; pos < offset; pos = UTF8_Step(m_p, m_n, pos)) ++steps;
        return steps;
    }
    const StringFacts f = Facts();
    if (offset <= f.asciiPrefix) return int64_t(offset);
    Cursor from{int64_t(f.asciiPrefix), f.asciiPrefix};
    const uint64_t c = LoadWord(m_record->m_cursor);
    const Cursor cursor{int64_t(c >> 32), size_t(c & 0xFFFFFFFFu)};
    int64_t steps;
    if (f.leadWalk) {
        // Every walk position is a non-continuation byte: steps are counted byte-wise, from the
        // cursor on either side when it is nearer than the prefix's end.
        if (cursor.k > from.k && cursor.offset <= offset) from = cursor;
        if (cursor.k > from.k && cursor.offset > offset && cursor.offset - offset < offset - from.offset)
            steps = cursor.k - UTF8_CountLeadBytes(m_p, offset, cursor.offset);
        else
            steps = from.k + UTF8_CountLeadBytes(m_p, from.offset, offset);
    } else {
        if (cursor.k > from.k && cursor.offset <= offset) from = cursor;
        steps = from.k;
        size_t pos = from.offset;
        for (; pos < offset; pos = UTF8_Step(m_p, m_n, pos)) ++steps;
        if (pos != offset) return steps;   // not a walk position: nothing to remember
    }
    Remember(f, steps, offset);
    return steps;
}
