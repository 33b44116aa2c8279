// CStream and zlib inflation (see the header for the invariants).
#include "Files/Support/Support_Stream.h"

#include "Files/Code/Code_Console.h"
#include "Platform/MemoryManager.h"

#include <bit>
#include <cstring>
#include <zlib.h>

// Fixed-width values are copied as raw memory, while ReadString assembles its length low byte
// first. The length WriteString stores through WriteInteger matches that only on a little-endian
// host.
static_assert(std::endian::native == std::endian::little, "stream values are stored in host order");

namespace {

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reallocates block to newSize bytes, zeroing the bytes above oldSize; null on failure (the old
// block then stays valid).
uint8_t* Resize(uint8_t* block, int64_t oldSize, int64_t newSize)
{
    uint8_t* grown = block ? static_cast<uint8_t*>(MemoryManager::Realloc(block, uint64_t(newSize), __FILE__, __LINE__))
                           : static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(newSize), __FILE__, __LINE__, true));
    // Only the realloc path needs this, since a new block is requested already cleared. It keeps
    // bytes skipped by a seek past the end reading as zero.
    if (grown && block && newSize > oldSize) std::memset(grown + oldSize, 0, size_t(newSize - oldSize));
    return grown;
}

// Upper limit for one piece of zlib input and the size of the output buffer on the stack. Feeding
// pieces also keeps the 64-bit stream size within zlib's uInt counters.
constexpr int kInflateChunk = 16384;

} // namespace

CStream::CStream(int64_t size) : m_External(0), m_Size(size > 0 ? size : 0), m_Position(0), m_pData(nullptr)
{
    if (m_Size > 0) {
        m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_Size), __FILE__, __LINE__, true));
        // A failed allocation leaves an empty stream, so size never promises bytes behind a null
        // block.
        if (!m_pData) m_Size = 0;
    }
}

CStream::CStream(void* data, int64_t size)
    : m_External(1), m_Size(data && size > 0 ? size : 0), m_Position(0), m_pData(static_cast<uint8_t*>(data))
{
}

CStream::~CStream()
{
    if (!m_External) MemoryManager::Free(m_pData);
    m_pData = nullptr;
    m_Size = 0;
}

bool CStream::Grow(int64_t needed)
{
    // Keeps position + needed from overflowing below. A position saturated by Seek at INT64_MAX /
    // 2 fails here for any write of one byte or more.
    if (m_External || needed < 0 || m_Position > INT64_MAX / 2 - needed) return false;
    int64_t newSize = m_Size * 2;
    // Size 10, position 8 and 30 bytes needed: doubling gives 20, too small, so the block becomes
    // 38 bytes.
    if (newSize < m_Position + needed) newSize = m_Position + needed;
    uint8_t* grown = Resize(m_pData, m_Size, newSize);
    if (!grown) return false;
    m_pData = grown;
    m_Size = newSize;
    return true;
}

int64_t CStream::Read(void* destination, int64_t length)
{
    if (!destination) return 0;
    // After a seek past the end the remainder is negative, so the next test returns 0 before any
    // pointer is formed.
    if (length > m_Size - m_Position) length = m_Size - m_Position;
    if (length <= 0) return 0;
    std::memcpy(destination, m_pData + m_Position, size_t(length));
    m_Position += length;
    return length;
}

int64_t CStream::Write(const void* bytes, int64_t length)
{
    if (length < 1 || !bytes) return 0;
    // Also true when the position lies beyond the size, so the block is extended over the gap
    // first. A write is all or nothing, which InflateTo relies on to detect failure.
    if (m_Size - m_Position < length && !Grow(length)) return 0;
    std::memcpy(m_pData + m_Position, bytes, size_t(length));
    m_Position += length;
    return length;
}

// ---- Fixed-width values ---------------------------------------------------------------------------
namespace {

template <typename T>
T ReadValue(const uint8_t* data, int64_t size, int64_t& position)
{
    if (size - position < int64_t(sizeof(T))) return T(0);
    T v;
    // memcpy because the position may have any alignment.
    std::memcpy(&v, data + position, sizeof(T));
    position += int64_t(sizeof(T));
    return v;
}

} // namespace

int32_t CStream::ReadInteger() { return ReadValue<int32_t>(m_pData, m_Size, m_Position); }
int64_t CStream::ReadLong() { return ReadValue<int64_t>(m_pData, m_Size, m_Position); }
double CStream::ReadReal() { return ReadValue<double>(m_pData, m_Size, m_Position); }

// The return leaves the calling Write method: when the block cannot grow, nothing is stored, the
// position stays, and the caller gets no signal.
#define KK_STREAM_WRITE_VALUE(value)                                                 \
    do {                                                                             \
        constexpr int64_t width = int64_t(sizeof(value));                            \
        if (m_Size - m_Position <= width - 1 && !Grow(width)) return;                \
        std::memcpy(m_pData + m_Position, &(value), size_t(width));                  \
        m_Position += width;                                                         \
    } while (0)

void CStream::WriteInteger(int32_t value) { KK_STREAM_WRITE_VALUE(value); }
void CStream::WriteLong(int64_t value) { KK_STREAM_WRITE_VALUE(value); }
void CStream::WriteReal(double value) { KK_STREAM_WRITE_VALUE(value); }

#undef KK_STREAM_WRITE_VALUE

// ---- Strings ---------------------------------------------------------------------------------------
void CStream::ReadString(char** out)
{
    if (!out) return;
    *out = nullptr;
    // The length field: as many of its four bytes as remain, the missing high bytes zero.
    uint8_t field[4] = {0, 0, 0, 0};
    Read(field, 4);
    const uint32_t length = uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
                            uint32_t(field[3]) << 24;
    if (length == 0) return;
    // A damaged length cannot make the block larger than the bytes that remain.
    int64_t copy = m_Size - m_Position;
    if (copy < 0) copy = 0;
    if (copy > int64_t(length)) copy = int64_t(length);
    // A length of 5 with 3 bytes left gives a 3-character text; with none left it gives an empty
    // text, not null. The caller owns the block.
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(copy) + 1, __FILE__, __LINE__, true));
    if (!text) return;
    Read(text, copy);
    text[copy] = '\0';
    *out = text;
}

void CStream::WriteString(const char* text)
{
    // Null and empty text both write just a zero length, so both read back as null. "abc" takes 7
    // bytes: 3, 0, 0, 0, then the letters.
    const size_t length = text ? std::strlen(text) : 0;
    WriteInteger(int32_t(uint32_t(length)));
    if (length) Write(text, int64_t(length));
}

int64_t CStream::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_Position; break;
    case 2: base = m_Size; break;
    default: return m_Position;
    }
    int64_t position;
    // Overflow saturates by direction: backwards to the start, forwards to a position past any
    // real data that Grow still refuses. The position is not limited to the size otherwise.
    if (__builtin_add_overflow(base, offset, &position)) position = offset < 0 ? 0 : INT64_MAX / 2;
    m_Position = position < 0 ? 0 : position;
    return m_Position;
}

// ---- Hexadecimal text ----------------------------------------------------------------------------
void CStream::FromHex(const char* text)
{
    if (!text || !*text) return;
    // Counting stops at the first character that is not a hex digit; the terminator is one, and
    // the && keeps the second lookup from passing it. "4A7" gives one pair, the byte 0x4A.
    int64_t pairs = 0;
    while (HexValue(text[2 * pairs]) >= 0 && HexValue(text[2 * pairs + 1]) >= 0) ++pairs;

    uint8_t* block = nullptr;
    if (pairs > 0) {
        // Borrowed bytes must not be reallocated, so an external stream gets a block of its own.
        // On failure the return comes before any member changes, leaving the old contents in
        // place.
        block = m_External ? static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(pairs), __FILE__, __LINE__, true))
                           : Resize(m_pData, m_Size, pairs);
        if (!block) return;
    } else if (!m_External) {
        // Text without a leading pair still replaces the contents, leaving an empty stream.
        MemoryManager::Free(m_pData);
    }
    m_External = 0;   // the stream now owns its (new) bytes
    m_pData = block;
    m_Size = pairs;
    m_Position = 0;
    for (int64_t i = 0; i < pairs; ++i)
        block[i] = uint8_t(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
}

int64_t CStream::ToHex(char** out)
{
    if (!out) return 0;
    *out = nullptr;
    // The position marks how much was written, so a stream that was rewound converts nothing.
    // Bytes 0x0F 0xA0 with position 2 give "0FA0" and return 2.
    const int64_t count = m_Position < m_Size ? m_Position : m_Size;
    if (count <= 0) return 0;
    static const char digits[] = "0123456789ABCDEF";
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(count) * 2 + 1, __FILE__, __LINE__, false));
    if (!text) return 0;
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = digits[m_pData[i] >> 4];
        text[2 * i + 1] = digits[m_pData[i] & 15];
    }
    text[2 * count] = '\0';
    *out = text;
    return count;
}

// ---- zlib inflation ------------------------------------------------------------------------------
namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    // Widened before multiplying so that the product of two 32-bit counts cannot wrap.
    return MemoryManager::Alloc(uint64_t(items) * size, __FILE__, __LINE__, true);
}

void ZFree(voidpf, voidpf p)
{
    MemoryManager::Free(p);
}

} // namespace

int CStream::InflateTo(CStream* output)
{
    if (!output) return Z_STREAM_ERROR;
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    int ret = inflateInit(&z);
    if (ret != Z_OK) return ret;

    uint8_t produced[kInflateChunk];
    int result = Z_DATA_ERROR;   // input ran out before the end of the zlib stream
    bool done = false;
    while (!done && m_Position < m_Size) {
        const int64_t piece = m_Size - m_Position < kInflateChunk ? m_Size - m_Position : kInflateChunk;
        z.next_in = m_pData + m_Position;
        z.avail_in = uInt(piece);
        do {
            z.next_out = produced;
            z.avail_out = kInflateChunk;
            ret = inflate(&z, Z_NO_FLUSH);
            // No preset dictionary is ever supplied, so a request for one counts as bad data; its
            // own code is positive and would miss the error test below.
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                result = ret;
                done = true;
                break;
            }
            const int64_t n = kInflateChunk - int64_t(z.avail_out);
            if (n > 0 && output->Write(produced, n) != n) {
                // The output could not take the whole chunk, for example an external stream that
                // is full.
                result = -1;
                done = true;
                break;
            }
            if (ret == Z_STREAM_END) {
                result = Z_OK;
                done = true;
                break;
            }
            // Not an error here: it occurs when the previous call filled the output buffer exactly
            // and had nothing left to give. The outer loop then supplies the next piece.
            if (ret == Z_BUF_ERROR) break;   // no progress possible without more input
        } while (z.avail_out == 0);
        // Reached on the error and end paths too. Input zlib did not consume stays unread, so data
        // after the zlib stream can still be read from this position.
        m_Position += piece - int64_t(z.avail_in);
    }
    inflateEnd(&z);
    return result;
}

CStream* ZDecompressStream(CStream* source)
{
    if (!source) return nullptr;
    auto* output = new CStream(0);
    // With fewer than 4 bytes left ReadInteger returns 0, which selects the whole-source case
    // below. The cast keeps lengths of 2 GiB and more positive.
    const int64_t length = source->GetPosition() < source->GetSize() ? uint32_t(source->ReadInteger()) : 0;

    CStream* compressed;
    if (length != 0) {
        int64_t available = source->GetSize() - source->GetPosition();
        // A length larger than the remaining data is cut to what is there; inflation then fails
        // unless the zlib stream ends within it.
        if (available > length) available = length;
        // Wraps the source's own bytes without copying, so the source must stay unchanged until
        // the inflation is done.
        compressed = new CStream(source->GetData() + source->GetPosition(), available);
        // Skips the declared length, not the amount inflated, so the source stands after the block
        // whatever the outcome.
        source->Seek(length, 1);
    } else {
        source->Seek(0, 0);
        compressed = new CStream(0);
        compressed->Write(source->GetData(), source->GetSize());
        // Write left the position at the end; inflation starts at the position, so it must be
        // rewound.
        compressed->Seek(0, 0);
        source->Seek(0, 2);
    }
    g_ErrorConsole.Output("ZDecompressStream %d\n", int(length));
    const int ret = compressed->InflateTo(output);
    delete compressed;
    if (ret != Z_OK) {
        delete output;
        return nullptr;
    }
    g_ErrorConsole.Output("Done ZDecompressStream\n");
    // Rewound so the caller reads from the first inflated byte. The size may exceed the inflated
    // length because the block grows by doubling. The caller deletes the stream.
    output->Seek(0, 0);
    return output;
}
