// Character index of a text: the byte offset of a character position, and back.
//
// Script strings are read by character position (string_char_at, string_copy, string_pos ...),
// and a position is reached by the walk of Code_UTF8: stepping from the text's start, one
// character per step. A string record's text never changes, so what one read learns about it
// stays true for the record's life, and two words on the record keep it:
//   facts   worked out in one pass on the record's first indexed read: the length of the text's
//           ASCII prefix (a position inside it is its byte offset, so an ASCII text is read in
//           constant time), the code-point count (string_length), and whether the walk visits
//           exactly the bytes that are not continuation bytes (valid UTF-8: the walk can then
//           step backwards, over continuation bytes, and positions can be counted byte-wise).
//   cursor  the last position read beyond the prefix, with its byte offset: the next read steps
//           from there (or from the prefix's end, whichever is nearer), so reading a UTF-8 text
//           by position in order, forwards or backwards, costs one step per read.
// A record may be shared by values on several threads. Each word is read and written whole with
// relaxed atomics, and every value it ever holds is true of the text, so two readers racing to
// fill it write the same facts, and a reader takes any cursor it sees as a valid place to start.
// A text without a record (the text form of a number) keeps nothing and is walked from its start.
#pragma once

#include "Files/Code/Code_String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t kStringIndexNone = size_t(-1);

struct StringFacts {
    size_t asciiPrefix = 0;   // leading bytes below 0x80
    int64_t codePoints = 0;   // bytes that are not continuation bytes (UTF8_Length)
    bool leadWalk = false;    // the walk visits exactly the bytes that are not continuation bytes
};

StringFacts StringIndex_Measure(const char* p, size_t n);   // one pass over the text

// The facts word of a record: bit 63 set once worked out, bit 62 the lead walk, then the
// code-point count and the prefix length in 31 bits each (a record's text is below 2^31 bytes).
constexpr uint64_t kStringFactsKnown = 1ull << 63;
constexpr uint64_t kStringFactsLeadWalk = 1ull << 62;
constexpr int kStringFactsCountShift = 31;
constexpr uint64_t kStringFactsField = (1ull << 31) - 1;

// One text read by position: its record's facts and cursor when it has a record (whose text p,
// n must be), worked out on first use. The reads inside a known ASCII prefix are inline.
class StringIndex {
public:
    StringIndex(const char* p, size_t n, CountedString* record) : m_p(p), m_n(n), m_record(record) {}

    // The code-point count of the text.
    int64_t Length()
    {
        const uint64_t w = KnownFacts();
        return w ? int64_t((w >> kStringFactsCountShift) & kStringFactsField) : LengthSlow(m_p, m_n, m_record);
    }
    // The byte offset of the character k steps from the start (k >= 0): the end for the position
    // just past the last character, kStringIndexNone when the walk ends before k steps.
    size_t Offset(int64_t k)
    {
        if (k <= 0) return 0;
        const uint64_t w = KnownFacts();
        return w && uint64_t(k) <= (w & kStringFactsField) ? size_t(k) : OffsetSlow(m_p, m_n, m_record, k);
    }
    // The steps from the start to the walk position `offset` (a position Offset could give).
    int64_t StepsTo(size_t offset);
    // True when the walk visits exactly the bytes that are not continuation bytes.
    bool LeadWalk();

private:
    // The record's facts word when it is worked out, else 0.
    uint64_t KnownFacts() const
    {
        if (!m_record) return 0;
        const uint64_t w = std::atomic_ref<uint64_t>(m_record->m_facts).load(std::memory_order_relaxed);
        return (w & kStringFactsKnown) ? w : 0;
    }
    // The slow paths take the fields, not the object, so that an index stays in registers.
    static int64_t LengthSlow(const char* p, size_t n, CountedString* record);
    static size_t OffsetSlow(const char* p, size_t n, CountedString* record, int64_t k);
    size_t Walk(int64_t k);
    StringFacts Facts();   // the record's, worked out and kept on first use
    void Remember(const StringFacts& f, int64_t k, size_t offset);

    const char* m_p;
    size_t m_n;
    CountedString* m_record;
};
