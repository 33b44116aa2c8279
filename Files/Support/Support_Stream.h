// CStream: a growable little-endian byte stream in memory with one read/write position.
//
// The stream keeps no count of used bytes: after writing, the bytes written are those below the
// position, and size (the block's length) may be larger. Invariants:
//   1. Reads never return bytes at or beyond size; a read that does not fit returns 0 or nothing
//      and leaves the position where it was (fixed-width reads) or stops at size (byte reads).
//   2. Writes grow the block to max(2 x size, position + needed); new bytes are zero.
//   3. An external stream wraps someone else's bytes: it is never freed nor grown, so a write
//      that does not fit writes nothing.
//   4. The position never goes below 0 (a seek before the start stops at 0).
// ZDecompressStream and InflateTo read zlib data from a stream into a new or given stream.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
public:
    explicit CStream(int64_t size = 0);          // a cleared block of size bytes (none for 0)
    CStream(void* data, int64_t size);           // an external stream over data
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    int64_t Read(void* destination, int64_t length);   // bytes read
    int64_t Write(const void* bytes, int64_t length);  // bytes written; 0 when the block cannot grow

    int32_t ReadInteger();                       // 0, position unchanged, when fewer than 4 bytes remain
    int64_t ReadLong();
    double ReadReal();
    void WriteInteger(int32_t value);
    void WriteLong(int64_t value);
    void WriteReal(double value);

    // Length-prefixed text: a 32-bit byte length, then the bytes without a terminator. A stored
    // length of 0 reads as a null text; a text cut short by the end of the data keeps what is there.
    void ReadString(char** out);                 // new text (MemoryManager) or null
    void WriteString(const char* text);

    int64_t Seek(int64_t offset, int origin);    // 0 start, 1 current, 2 end; the new position

    // Replaces the contents by the bytes of the text's leading complete hex digit pairs (either
    // case); position 0. An empty or null text changes nothing.
    void FromHex(const char* text);
    // The bytes below the position (up to size) as upper-case hex in a new text; null when the
    // position is 0. Returns the number of bytes converted.
    int64_t ToHex(char** out);

    int InflateTo(CStream* output);              // 0, or the zlib error code

    int64_t GetSize() const { return m_Size; }
    int64_t GetPosition() const { return m_Position; }
    uint8_t* GetData() const { return m_pData; }
    bool IsExternal() const { return m_External != 0; }

private:
    bool Grow(int64_t needed);                   // room for needed bytes at the position

    int64_t m_External;     // 1: the data belong to someone else
    int64_t m_Size;         // length of the block
    int64_t m_Position;     // read/write offset
    uint8_t* m_pData;       // the block
};

// Inflates the zlib data at the source's position (after a 32-bit length; length 0 means the whole
// source from its start) into a new stream at position 0; null on failure.
CStream* ZDecompressStream(CStream* source);
