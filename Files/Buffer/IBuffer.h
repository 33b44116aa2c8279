// Binary buffers: a block of bytes with a cursor, typed and positional access, and range work.
//
// One object serves the script built-ins, the file layers, game saves, the debugger link,
// networking, vertex data and audio. The block is owned (or wrapped) memory whose first byte is
// rounded up to the buffer's alignment. Five types decide what happens at the end of the block:
//   fixed, fast, vbuffer  writes that do not fit are refused (raw copies are clipped)
//   grow                  the block is enlarged (typed writes double, stream writes fit exactly)
//   wrap                  the access continues at offset 0
// Invariants:
//   1. 0 <= used size <= size; every write sets used size := min(max(used, end of write), size).
//   2. 0 <= phase < alignment. The phase carries alignment across a wrap: typed access aligns the
//      number of bytes passed since the last seek from the start or the end, not the block offset.
//   3. Every byte touched lies inside [data, data + size): positions beyond size are legal (a seek
//      from the start is not clamped) but then behave as the end of the block.
//   4. Sizes, offsets and counts are int32; all arithmetic on them is done in 64 bits, so no
//      request, however hostile, can overflow into a wrong address.
// Only the typed write and read align the cursor; only Resize replaces the block.
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_ValueStream.h"

#include <cstddef>
#include <cstdint>

// Buffer types (the script constants buffer_fixed .. buffer_vbuffer).
enum {
    eBuffer_Fixed = 0,
    eBuffer_Grow = 1,
    eBuffer_Wrap = 2,
    eBuffer_Fast = 3,
    eBuffer_VBuffer = 4,
};

// The data types of the typed operations (eBuffer_U8 .. eBuffer_Text) are the core's (Code_ValueStream.h).

// Status codes of the typed writes and reads.
enum {
    eBuffer_Done = 0,
    eBuffer_BadType = -1,     // unknown data type, missing text, read outside the buffer
    eBuffer_NoRoom = -2,      // fixed, fast and vbuffer buffers at their end
    eBuffer_Refused = -4,     // data type not accepted (fast buffers, WriteBytes)
};

constexpr int kBuffer_MaxAlignment = 1024;
constexpr int32_t kBuffer_MaxSize = INT32_MAX - 2 * kBuffer_MaxAlignment;   // block + alignment fit in int32

int Buffer_SizeOfType(int type);     // width in bytes; 0 for string, text and unknown codes
uint16_t Float_ToHalf(double value);
float Half_ToFloat(uint16_t half);
int Buffer_RoundAlignment(int requested);   // power of two, 1 .. 1024

class IBuffer : public ValueStream {
public:
    IBuffer();                                                             // grow, alignment 1, empty
    IBuffer(int size, int type, int alignment);                            // zero-filled owned block
    IBuffer(void* memory, int size, int type, int alignment, bool owns);   // wraps the memory as it is
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed access at the cursor and positional access (status codes above).
    int WriteTyped(int type, const RValue& value) override;
    virtual int WriteBytes(int type, const void* bytes, int count);       // u8 only, never aligns or wraps
    int ReadTyped(int type, RValue* out) override;                        // -3 and -1 outside the block
    int64_t Remaining() const override { return int64_t(m_size) - m_position; }
    virtual int Seek(int base, int offset);                              // 0 start, 1 relative, 2 end
    virtual void Peek(int offset, int type, RValue* out);                // out untouched when out of range
    virtual void Poke(int offset, int type, const RValue& value);        // never grows

    // Encodings and digests of ranges (files: Files/IO/Buffer_Files.h).
    virtual void Base64Encode(RValue* out, int offset, int size);
    virtual bool Base64Decode(const char* text, int destOffset, int size);
    virtual void MD5(RValue* out, int offset, int size);
    virtual void SHA1(RValue* out, int offset, int size);
    virtual void CRC32(RValue* out, int offset, int size);

    virtual int Resize(int newSize);                                     // returns the used size
    virtual void CopyTo(int srcOffset, int size, IBuffer* dest, int destOffset);
    virtual void Fill(int offset, int size, int type, const RValue& value, int stride, bool zeroGaps);
    virtual uint8_t* Compress(int offset, int size, int* outLength);     // zlib stream; caller frees
    virtual uint8_t* Decompress(int* outLength);                         // bounded; caller frees

    // Stream access (binary files, zip reader, secure map loads); never aligns.
    int Read(void* dest, int elementSize, int count);
    int Write(const void* src, int elementSize, int count);
    char* ReadString();             // a new copy (MemoryManager) or null
    int WriteString(const char* text);   // null writes the one-character text 0x04
    int32_t ReadInt32();

    // Largest output Decompress produces; hostile streams that inflate further are refused.
    static int64_t s_decompressLimit;

    uint8_t* m_pBlock;          // the allocated block (or the wrapped memory)
    int32_t m_allocatedSize;    // size + alignment
    uint8_t* m_data;            // first byte: the block rounded up to the alignment
    int32_t m_size;             // capacity in bytes
    int32_t m_alignment;        // power of two
    int32_t m_type;             // eBuffer_Fixed .. eBuffer_VBuffer
    int32_t m_position;         // the cursor, >= 0
    int32_t m_usedSize;         // high-water mark of written bytes
    int32_t m_phase;            // alignment phase of the cursor (wrap buffers)
    RValue m_scratch;           // helper value; undefined when idle
    bool m_owns;                // the destructor frees the block
    int32_t m_refCount;         // pending users; deletion is refused while positive

protected:
    bool AlignCursor();                                   // false: the cursor is outside the block
    void MarkUsed(int64_t end);                           // the used-size rule
    void StoreWrapped(int64_t offset, const uint8_t* bytes, int64_t count);   // wraps to 0
    void LoadWrapped(int64_t offset, uint8_t* bytes, int64_t count) const;
    bool GrowFor(int64_t end);                            // typed-write growth of a grow buffer
    void ReplaceBlock(int32_t newSize);
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override;
};

// Single bytes only: no alignment, growth or wrap; bytes read back as numbers.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override;
    int WriteTyped(int type, const RValue& value) override;
    int ReadTyped(int type, RValue* out) override;
    void Peek(int offset, int type, RValue* out) override;
    void Poke(int offset, int type, const RValue& value) override;
};

// The range over the used bytes: offset clamped to [0, used size), size negative for all the
// rest, never past the used size, never wrapping; count 0 for an empty buffer.
void Buffer_UsedRange(const IBuffer* buffer, int offset, int size, int64_t* off, int64_t* count);

// Copies size bytes (negative: the whole source) from source + srcOffset into the buffer at
// destOffset; returns the end offset in the destination or -1. See the design comment in the .cpp.
int Buffer_CopyInto(IBuffer* dest, const uint8_t* src, int srcLength, int srcOffset, int size, int destOffset,
                    bool mayGrow, bool destWraps, bool srcWraps);
// The same between two raw blocks; never grows.
int Buffer_CopyRaw(uint8_t* dest, int destLength, const uint8_t* src, int srcLength, int srcOffset, int size,
                   int destOffset, bool destWraps, bool srcWraps);
