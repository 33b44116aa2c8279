// Binary buffers (see IBuffer.h for the record and its invariants).
//
// Two ways of choosing a range:
//   over the used bytes (file saves, Base64Encode, Compress): clamped to [0, used size), never wraps;
//   over the block (MD5, SHA1, CRC32): a wrap buffer walks round the block as often as the count
//     asks, other buffers clamp to [0, size).
// Copies between blocks go through one routine (CopyCore) that clips or wraps either side. When
// the destination wraps and the count exceeds its size, the leading bytes that later bytes would
// overwrite are skipped, so a copy costs O(destination size) whatever count a script passes.
#include "Files/Buffer/IBuffer.h"

#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_String.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The default ceiling on what Decompress will inflate, 268,435,456 bytes. Decompress takes the
// smaller of this and kBuffer_MaxSize, so raising it past that size has no effect.
int64_t IBuffer::s_decompressLimit = int64_t(256) << 20;

namespace {

// Indexed by data-type constant. Entries 0, 11 and 13 are zero because those have no fixed width,
// so code that uses a width must deal with zero first.
constexpr int kWidths[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};

// Remainder that lands in [0, m) for negative v too: Mod(-1, 10) is 9, where plain % would give
// -1. m must be above zero.
int64_t Mod(int64_t v, int64_t m)
{
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Drops any reference the old value holds before its kind is overwritten, so `out` must already be
// a valid RValue.
void SetReal(RValue* out, double d)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    out->kind = RVK_NUMBER;
    out->real = d;
}

void SetInt32(RValue* out, int32_t v)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    out->kind = RVK_INT32;
    out->i64 = 0;
    out->i32 = v;
}

void SetInt64(RValue* out, int64_t v)
{
    RValue_FreeIfRef(out);
    out->flags = 0;
    out->kind = RVK_INT64;
    out->i64 = v;
}

// A string value of `length` bytes that need not be zero-terminated.
void SetStringBytes(RValue* out, const uint8_t* bytes, size_t length)
{
    // RValue_SetString takes no length, so the bytes go through a zero-terminated temporary. The
    // temporary is freed right afterwards, so the value must not depend on it.
    char* text = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length) std::memcpy(text, bytes, length);
    text[length] = 0;
    RValue_SetString(out, text);
    MemoryManager::Free(text);
}

// The bytes a typed write stores for a value (the signed conversions for u16/u32 when filling).
struct ValueBytes {
    // `bytes` points either into `small` or at the value's own text. A copy of this struct would
    // still point into the first one, so it is filled and used in place.
    uint8_t small[8];
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
};

// Returns false for an unknown type or a null string, and callers must then store nothing. `fill`
// makes u16 and u32 use the signed reader, as their signed twins do.
bool BuildValueBytes(int type, const RValue& value, bool fill, ValueBytes* out)
{
    RValue* arg = const_cast<RValue*>(&value);   // the readers take argument arrays
    uint8_t* s = out->small;
    out->bytes = s;
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8: s[0] = uint8_t(KKGI32(arg, 0)); out->length = 1; return true;
    case eBuffer_Bool: s[0] = KKGB(arg, 0) ? 1 : 0; out->length = 1; return true;
    case eBuffer_U16:
    case eBuffer_S16: {
        // The cast keeps the low 16 bits, so 65537 is stored as 1.
        const uint16_t v = uint16_t(type == eBuffer_U16 && !fill ? KKGU32(arg, 0) : uint32_t(KKGI32(arg, 0)));
        std::memcpy(s, &v, 2);
        out->length = 2;
        return true;
    }
    case eBuffer_U32:
    case eBuffer_S32: {
        const uint32_t v = type == eBuffer_U32 && !fill ? KKGU32(arg, 0) : uint32_t(KKGI32(arg, 0));
        std::memcpy(s, &v, 4);
        out->length = 4;
        return true;
    }
    case eBuffer_F16: {
        const uint16_t v = Float_ToHalf(KKGR(arg, 0));
        std::memcpy(s, &v, 2);
        out->length = 2;
        return true;
    }
    case eBuffer_F32: {
        const float v = KKGF(arg, 0);
        std::memcpy(s, &v, 4);
        out->length = 4;
        return true;
    }
    case eBuffer_F64: {
        const double v = KKGR(arg, 0);
        std::memcpy(s, &v, 8);
        out->length = 8;
        return true;
    }
    case eBuffer_U64: {
        const int64_t v = RValue_ToInt64(&value);
        std::memcpy(s, &v, 8);
        out->length = 8;
        return true;
    }
    case eBuffer_String:
    case eBuffer_Text: {
        const char* text = KKGS(arg, 0);
        if (!text) return false;
        // The text is borrowed, not copied, so the RValue must stay alive and unchanged until the
        // bytes have been stored.
        out->bytes = reinterpret_cast<const uint8_t*>(text);
        // A string carries its terminating zero and a text does not: "abc" takes 4 bytes as the
        // first and 3 as the second.
        out->length = int64_t(std::strlen(text)) + (type == eBuffer_String ? 1 : 0);
        return true;
    }
    default: return false;
    }
}

// Converts `width` little-endian bytes by the data-type table.
void ConvertRead(int type, const uint8_t* b, RValue* out)
{
    // The multi-byte cases go through memcpy because `b` has no guaranteed alignment.
    switch (type) {
    case eBuffer_U8:
    case eBuffer_Bool: SetInt32(out, b[0]); break;
    case eBuffer_S8: SetInt32(out, int8_t(b[0])); break;
    case eBuffer_U16: { uint16_t v; std::memcpy(&v, b, 2); SetInt32(out, v); break; }
    case eBuffer_S16: { int16_t v; std::memcpy(&v, b, 2); SetInt32(out, v); break; }
    // Widened to 64 bits because values above 2147483647 do not fit an int32.
    case eBuffer_U32: { uint32_t v; std::memcpy(&v, b, 4); SetInt64(out, v); break; }
    case eBuffer_S32: { int32_t v; std::memcpy(&v, b, 4); SetInt32(out, v); break; }
    case eBuffer_F16: { uint16_t v; std::memcpy(&v, b, 2); SetReal(out, Half_ToFloat(v)); break; }
    case eBuffer_F32: { float v; std::memcpy(&v, b, 4); SetReal(out, v); break; }
    case eBuffer_F64: { double v; std::memcpy(&v, b, 8); SetReal(out, v); break; }
    // The 64 bits are kept as a signed value, so a stored pattern of all ones reads back as -1.
    case eBuffer_U64: { int64_t v; std::memcpy(&v, b, 8); SetInt64(out, v); break; }
    default: SetReal(out, 0.0); break;
    }
}

// Works only for a power-of-two alignment: address 0x1003 with 16 becomes 0x1010. The pointer
// moves by at most alignment - 1 bytes, which is why ReplaceBlock allocates that much extra.
uint8_t* AlignUp(uint8_t* p, int alignment)
{
    const uintptr_t a = uintptr_t(alignment);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

// The one copy routine. `destBuffer`, when given, receives the used-size rule per piece.
int64_t CopyCore(IBuffer* destBuffer, uint8_t* dest, int64_t destSize, const uint8_t* src, int64_t srcLength,
                 int64_t srcOffset, int64_t size, int64_t destOffset, bool destWraps, bool srcWraps)
{
    // A negative size asks for srcLength bytes, counted before the offset applies. A wrapping
    // source of 10 read from offset 3 therefore still yields 10 bytes, going round.
    int64_t count = size >= 0 ? size : srcLength;
    int64_t so = srcOffset;
    bool srcWrapping = false;
    if (srcWraps) {
        so = Mod(so, srcLength);
        srcWrapping = so + count > srcLength;
    } else {
        // An offset past the end is pulled back to the last byte instead of failing: offset 20 in
        // a source of 10 copies byte 9 alone.
        so = Clamp(so, 0, srcLength - 1);
        count = std::min(count, srcLength - so);
    }
    int64_t d = std::max<int64_t>(destOffset, 0);
    bool destWrapping = false;
    // Checked before Mod below, which would divide by zero. -1 means there was no place to write,
    // while other results are the destination offset after the copy.
    if (destSize < 1) return -1;
    if (destWraps) {
        d = Mod(d, destSize);
        destWrapping = d + count > destSize;
    } else {
        // Without wrapping, an offset at or past the end is an error, and a copy that merely runs
        // over the end is cut short.
        if (d >= destSize) return -1;
        count = std::min(count, destSize - d);
    }
    if (count <= 0) return d;
    // The usual case in one piece. It needs memmove because CopyTo may pass the same block as
    // source and destination.
    if (!srcWrapping && !destWrapping) {
        std::memmove(dest + d, src + so, size_t(count));
        // The used size is raised to the end of the piece and capped at the block, so a copy into
        // the middle of used data does not shorten it.
        if (destBuffer) destBuffer->m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(destBuffer->m_usedSize, d + count), destSize));
        return d + count;
    }
    // With a destination of 10, d = 8 and count = 25, 15 bytes are skipped and d becomes 3. The
    // last 10 bytes then fill 3 to 9 and 0 to 2, and the result is 3, as 25 single steps from 8
    // would give.
    if (destWrapping && count > destSize) {   // the first bytes would be overwritten: skip them
        const int64_t skip = count - destSize;
        so = srcWraps ? Mod(so + skip, srcLength) : so + skip;
        d = Mod(d + skip, destSize);
        count = destSize;
    }
    while (count > 0) {
        // Each piece stops at the nearest of three ends: the count, the destination block or the
        // source. Both offsets lie inside their blocks here, so n is at least 1 and the loop
        // advances.
        const int64_t n = std::min({count, destSize - d, srcLength - so});
        std::memmove(dest + d, src + so, size_t(n));
        if (destBuffer) destBuffer->m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(destBuffer->m_usedSize, d + n), destSize));
        d += n;
        so += n;
        count -= n;
        if (destWraps) d %= destSize;
        if (srcWraps) so %= srcLength;
    }
    return d;
}

} // namespace

// ---- Free helpers ----------------------------------------------------------------------------

int Buffer_SizeOfType(int type) { return type >= 0 && type <= 13 ? kWidths[type] : 0; }

// Rounds up to a power of two, so 5 gives 8, and zero or a negative request gives 1. AlignUp and
// AlignCursor rely on this, since they align with a bit mask.
int Buffer_RoundAlignment(int requested)
{
    // Requests are honoured up to the largest alignment the built-ins accept.
    int want = std::clamp(requested, 1, kBuffer_MaxAlignment);
    int a = 1;
    while (a < want) a <<= 1;
    return a;
}

uint16_t Float_ToHalf(double value)
{
    const float f = float(value);
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint16_t sign = uint16_t((x >> 16) & 0x8000);
    const int exp = int((x >> 23) & 0xFF);
    uint32_t mant = x & 0x7FFFFF;
    // NaN becomes one fixed quiet NaN whatever its payload, and infinity stays infinity. Both keep
    // their sign.
    if (exp == 0xFF) return uint16_t(sign | (mant ? 0x7E00 : 0x7C00));
    const int e = exp - 127 + 15;
    // Magnitudes of 65536 and above have no finite half value and become infinity.
    if (e >= 31) return uint16_t(sign | 0x7C00);
    if (e <= 0) {
        // Below 2^-25 even rounding cannot reach the smallest subnormal, so only the signed zero
        // is left.
        if (e < -10) return sign;
        // Subnormal halves have no implicit leading one, so it is made explicit before shifting.
        // For 2^-15, e is 0 and the shift 14, so 0x800000 becomes 0x200, which is 512 units of
        // 2^-24.
        mant |= 0x800000;
        const int shift = 14 - e;
        uint32_t h = mant >> shift;
        if ((mant >> (shift - 1)) & 1) ++h;   // ties away from zero; may carry into the first normal
        return uint16_t(sign | h);
    }
    uint32_t h = uint32_t(e) << 10 | (mant >> 13);
    if (mant & 0x1000) ++h;   // a carry runs into the exponent, up to infinity
    // 65520 shows the carry: its bits give 0x7BFF, the rounding bit is set, and the sum is 0x7C00,
    // infinity. The minimum keeps the result from running on into the NaN patterns.
    return uint16_t(sign | std::min<uint32_t>(h, 0x7C00));
}

// Every finite half fits a float exactly, so this direction needs no rounding.
float Half_ToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    int exp = (half >> 10) & 0x1F;
    uint32_t mant = half & 0x3FF;
    uint32_t x;
    if (exp == 0x1F) {
        x = sign | 0x7F800000 | (mant << 13);
    } else if (exp == 0) {
        if (mant == 0) {
            x = sign;
        } else {
            exp = 1;
            // Shifts a subnormal until its leading one reaches bit 10, lowering the exponent once
            // per step. For mantissa 1 that takes ten steps and exp ends at -9, which gives float
            // exponent 103, or 2^-24.
            while (!(mant & 0x400)) { mant <<= 1; --exp; }
            mant &= 0x3FF;
            x = sign | uint32_t(exp - 15 + 127) << 23 | (mant << 13);
        }
    } else {
        x = sign | uint32_t(exp - 15 + 127) << 23 | (mant << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// Copies raw bytes into a buffer and returns the offset after them, or -1 if nothing could be
// placed. The destination's cursor does not steer the copy.
int Buffer_CopyInto(IBuffer* dest, const uint8_t* src, int srcLength, int srcOffset, int size, int destOffset,
                    bool mayGrow, bool destWraps, bool srcWraps)
{
    if (!dest || !src || srcLength < 1) return -1;
    // Both conditions are needed: the caller's permission and a grow type. Other buffers keep
    // their size, and CopyCore clips or wraps.
    if (mayGrow && dest->m_type == eBuffer_Grow) {
        // Grow to exactly the end of the copy; the source side is clipped first.
        int64_t count = size >= 0 ? size : srcLength;
        // Repeats CopyCore's clipping so the block does not grow for bytes the source cannot
        // supply. A wrapping source can supply any count, so it is left alone.
        if (!srcWraps) count = std::min<int64_t>(count, srcLength - Clamp(srcOffset, 0, srcLength - 1));
        const int64_t end = std::max(destOffset, 0) + count;
        if (end > kBuffer_MaxSize) return -1;
        // Resize replaces the block, so `src` must not point into `dest` when growth is allowed;
        // CopyTo rules that case out for itself.
        if (dest->m_size < end) dest->Resize(int32_t(end));
    }
    // The data pointer and size are read from `dest` here, after any growth, because Resize
    // changes both.
    return int(CopyCore(dest, dest->m_data, dest->m_size, src, srcLength, srcOffset, size, destOffset, destWraps, srcWraps));
}

// The same clipping and wrapping for plain memory. Without a buffer there is no used size to
// update and no growth, so `dest` must really hold destLength bytes.
int Buffer_CopyRaw(uint8_t* dest, int destLength, const uint8_t* src, int srcLength, int srcOffset, int size,
                   int destOffset, bool destWraps, bool srcWraps)
{
    if (!dest || !src || srcLength < 1) return -1;
    return int(CopyCore(nullptr, dest, destLength, src, srcLength, srcOffset, size, destOffset, destWraps, srcWraps));
}

// ---- Construction ----------------------------------------------------------------------------

IBuffer::IBuffer()
    : m_pBlock(nullptr), m_allocatedSize(0), m_data(nullptr), m_size(0), m_alignment(1), m_type(eBuffer_Grow),
      m_position(0), m_usedSize(0), m_phase(0), m_owns(true), m_refCount(0)
{
}

// The alignment must be set before ReplaceBlock, which uses it to size and align the block. Sizes
// outside 0 to kBuffer_MaxSize are clamped, not refused.
IBuffer::IBuffer(int size, int type, int alignment) : IBuffer()
{
    m_type = type;
    m_alignment = Buffer_RoundAlignment(alignment);
    ReplaceBlock(int32_t(Clamp(size, 0, kBuffer_MaxSize)));
}

// Adopts the memory as it is, without copying or aligning its address. The used size stays 0, so
// Base64Encode and Compress see nothing until something marks bytes as used. With `owns` false,
// the memory must stay valid until the buffer is destroyed or its block is replaced.
IBuffer::IBuffer(void* memory, int size, int type, int alignment, bool owns) : IBuffer()
{
    m_pBlock = static_cast<uint8_t*>(memory);
    m_data = m_pBlock;
    m_size = memory ? std::max(size, 0) : 0;
    m_allocatedSize = m_size;
    m_type = type;
    m_alignment = Buffer_RoundAlignment(alignment);
    m_owns = owns;
}

IBuffer::~IBuffer()
{
    // m_pBlock is the address that was allocated; m_data may lie a few bytes further on and must
    // not be freed.
    if (m_owns) MemoryManager::Free(m_pBlock);
    m_pBlock = nullptr;
    m_data = nullptr;
    m_size = m_allocatedSize = m_usedSize = 0;
    RValue_FreeIfRef(&m_scratch);
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

// Moves the contents to a new block and keeps as many bytes as fit both sizes. Pointers into the
// old block go stale. The cursor and used size are not adjusted here; Resize does that for a live
// buffer.
void IBuffer::ReplaceBlock(int32_t newSize)
{
    uint8_t* block = static_cast<uint8_t*>(
        MemoryManager::Alloc(uint64_t(newSize) + uint64_t(m_alignment), __FILE__, __LINE__, true));
    uint8_t* data = AlignUp(block, m_alignment);
    // The copy has to come before the free below, since m_data still points into the old block.
    if (m_data && m_size > 0) std::memcpy(data, m_data, size_t(std::min(m_size, newSize)));
    if (m_owns) MemoryManager::Free(m_pBlock);
    m_pBlock = block;
    m_data = data;
    m_size = newSize;
    m_allocatedSize = newSize + m_alignment;
    // The new block belongs to the buffer even if the old memory was only borrowed; that memory
    // stays with its owner.
    m_owns = true;
}

// ---- Cursor rules ----------------------------------------------------------------------------

void IBuffer::MarkUsed(int64_t end)
{
    // The used size is a high-water mark capped at the block size. Callers may pass an end beyond
    // the block, and a write that wrapped then marks all of it.
    m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size));
}

bool IBuffer::AlignCursor()
{
    const int64_t a = m_alignment;
    // Alignment is measured on position + m_phase, as though the laps of a wrap buffer lay end to
    // end. The phase holds how far earlier laps have shifted the block start against the
    // alignment.
    int64_t pos = ((int64_t(m_position) + m_phase + a - 1) & ~(a - 1)) - m_phase;
    if (pos >= m_size) {
        if (m_type != eBuffer_Wrap || m_size <= 0) {
            // The aligned position is kept even on failure, because WriteTyped continues from it
            // for a grow buffer. With size 5, cursor 5 and alignment 4, it becomes 8 and the
            // buffer then grows to reach it.
            m_position = int32_t(std::min<int64_t>(pos, INT32_MAX));
            return false;
        }
        const int64_t rounds = pos / m_size;
        pos -= rounds * m_size;
        // For size 10, alignment 4 and cursor 9, the aligned position 12 wraps to 2 and the phase
        // becomes 10 % 4 = 2. Position plus phase is 4, so the cursor still counts as aligned.
        m_phase = int32_t((m_phase + (rounds % a) * (m_size % a)) % a);
    }
    m_position = int32_t(pos);
    return true;
}

// Stores count bytes from offset (already inside the block), continuing at 0 at the end.
void IBuffer::StoreWrapped(int64_t offset, const uint8_t* bytes, int64_t count)
{
    // The block must not be empty, or n would be 0 and the loop would not end. A count above the
    // block size laps over its own earlier bytes.
    while (count > 0) {
        const int64_t n = std::min(count, int64_t(m_size) - offset);
        std::memcpy(m_data + offset, bytes, size_t(n));
        bytes += n;
        count -= n;
        offset = 0;
    }
}

// Reads under the same rules as StoreWrapped: a non-empty block and an offset inside it. A count
// above the block size repeats bytes.
void IBuffer::LoadWrapped(int64_t offset, uint8_t* bytes, int64_t count) const
{
    while (count > 0) {
        const int64_t n = std::min(count, int64_t(m_size) - offset);
        std::memcpy(bytes, m_data + offset, size_t(n));
        bytes += n;
        count -= n;
        offset = 0;
    }
}

bool IBuffer::GrowFor(int64_t end)
{
    if (end > kBuffer_MaxSize) return false;
    // Doubling keeps repeated small writes from reallocating each time: size 100 needing 130 goes
    // to 200. An empty buffer starts at 4, since doubling 0 would get nowhere; needing 9, it ends
    // at 16.
    int64_t n = m_size == 0 ? 4 : int64_t(m_size) * 2;
    while (n < end) n *= 2;
    // The last doubling may pass the maximum, so it is capped. The check above has already made
    // sure that the cap still covers `end`.
    Resize(int32_t(std::min<int64_t>(n, kBuffer_MaxSize)));
    return true;
}

// ---- Typed access ----------------------------------------------------------------------------

int IBuffer::WriteTyped(int type, const RValue& value)
{
    // The cursor is aligned before the type is looked at, so even a refused write can leave it
    // moved. For a grow buffer, being outside the block is no failure yet.
    const bool inside = AlignCursor();
    if (!inside && m_type != eBuffer_Grow) return eBuffer_NoRoom;
    if (type < 1 || type > 13) return eBuffer_BadType;
    ValueBytes v;
    // The value is converted before any growth, so a bad type or null string does not enlarge the
    // buffer.
    if (!BuildValueBytes(type, value, false, &v)) return eBuffer_BadType;
    const int64_t pos = m_position;
    const int64_t end = pos + v.length;
    if (end > m_size) {
        if (m_type == eBuffer_Grow) {
            if (!GrowFor(end)) return eBuffer_NoRoom;
        } else if (m_type != eBuffer_Wrap) {
            return eBuffer_NoRoom;
        }
    }
    if (m_type == eBuffer_Wrap) {
        StoreWrapped(pos, v.bytes, v.length);
        int64_t next = end;
        // A 4-byte write at 8 in a block of 10 with alignment 4 ends at 12, so the cursor goes to
        // 2 and the phase to 2. The next write stays at 2, which corresponds to 12 in the
        // unwrapped stream.
        if (next >= m_size) {
            const int64_t rounds = next / m_size;
            next -= rounds * m_size;
            m_phase = int32_t((m_phase + (rounds % m_alignment) * (m_size % m_alignment)) % m_alignment);
            MarkUsed(m_size);
        } else {
            MarkUsed(next);
        }
        m_position = int32_t(next);
        return eBuffer_Done;
    }
    std::memcpy(m_data + pos, v.bytes, size_t(v.length));
    m_position = int32_t(end);
    MarkUsed(end);
    return eBuffer_Done;
}

int IBuffer::ReadTyped(int type, RValue* out)
{
    // The result is set first, so each early return leaves a number: 0 for a type without a width,
    // -3 when the data runs out.
    SetReal(out, 0.0);
    if (!AlignCursor()) {
        SetReal(out, -3.0);
        return eBuffer_BadType;
    }
    const int64_t pos = m_position;
    if (type == eBuffer_String || type == eBuffer_Text) {
        // The search for the zero ends at the block's end, even in a wrap buffer, and it is not
        // limited to the used bytes.
        const size_t limit = size_t(m_size - pos);
        const uint8_t* p = m_data + pos;
        const void* zero = std::memchr(p, 0, limit);
        const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : limit;
        SetStringBytes(out, p, length);
        // The extra 1 steps over the terminating zero, for both types. If no zero was found, the
        // cursor ends one past the block, and the next AlignCursor refuses or wraps it.
        m_position = int32_t(std::min<int64_t>(pos + int64_t(length) + 1, INT32_MAX));
        return eBuffer_Done;
    }
    const int width = Buffer_SizeOfType(type);
    if (pos + width > m_size && m_type != eBuffer_Wrap) {
        SetReal(out, -3.0);
        return eBuffer_BadType;
    }
    // Tested after the string types have been handled, so only types with no fixed width get here.
    // The result stays 0.
    if (width == 0) return eBuffer_BadType;
    uint8_t bytes[8];
    if (m_type == eBuffer_Wrap) {
        LoadWrapped(pos, bytes, width);
        int64_t next = pos + width;
        if (next >= m_size) {
            const int64_t rounds = next / m_size;
            next -= rounds * m_size;
            m_phase = int32_t((m_phase + (rounds % m_alignment) * (m_size % m_alignment)) % m_alignment);
        }
        m_position = int32_t(next);
    } else {
        std::memcpy(bytes, m_data + pos, size_t(width));
        m_position = int32_t(pos + width);
    }
    ConvertRead(type, bytes, out);
    return eBuffer_Done;
}

// Reads at an absolute offset with no alignment and no cursor movement. An offset that is negative
// or does not fit leaves `out` untouched, so the caller must give it a value beforehand.
void IBuffer::Peek(int offset, int type, RValue* out)
{
    if (offset < 0 || m_size <= 0) return;
    int64_t off = offset;
    const int width = Buffer_SizeOfType(type);
    if (m_type == eBuffer_Wrap) off %= m_size;
    else if (off > int64_t(m_size) - width) return;
    // Strings have width 0, so an offset equal to the block size passes the test above and gives
    // an empty string.
    if (type == eBuffer_String || type == eBuffer_Text) {
        const uint8_t* p = m_data + off;
        const size_t limit = size_t(m_size - off);
        const void* zero = std::memchr(p, 0, limit);
        SetStringBytes(out, p, zero ? size_t(static_cast<const uint8_t*>(zero) - p) : limit);
        return;
    }
    if (width == 0) {
        SetReal(out, 0.0);
        return;
    }
    uint8_t bytes[8];
    LoadWrapped(off, bytes, width);   // one piece unless a wrap buffer crosses its end
    ConvertRead(type, bytes, out);
}

// Writes at an absolute offset without touching the cursor. It does not grow the buffer: a value
// that does not fit is dropped whole, except in a wrap buffer, where it continues at 0.
void IBuffer::Poke(int offset, int type, const RValue& value)
{
    if (offset < 0 || type < 1 || type > 13 || m_size <= 0) return;
    ValueBytes v;
    if (!BuildValueBytes(type, value, false, &v)) return;
    int64_t off = offset;
    if (m_type == eBuffer_Wrap) off %= m_size;
    else if (off > int64_t(m_size) - v.length) return;
    MarkUsed(off + v.length);   // a poke that wraps marks the whole block
    StoreWrapped(off, v.bytes, v.length);
}

// Base 0 counts from the start, 1 from the cursor and 2 backwards from the end. Other bases change
// nothing. The result is the new cursor.
int IBuffer::Seek(int base, int offset)
{
    switch (base) {
    case 0:
        // There is no upper limit here; a position beyond the block is dealt with by the next
        // access.
        m_position = std::max(offset, 0);
        m_phase = 0;
        break;
    case 1: {
        int64_t pos = int64_t(m_position) + offset;
        if (m_type == eBuffer_Wrap && m_size > 0) {
            const int64_t a = m_alignment, s = m_size;
            if (pos < 0) {
                // Rounds up to whole laps so that pos ends in [0, s): -3 in a block of 10 needs
                // one lap and gives 7, while -10 gives exactly 0.
                const int64_t rounds = (-pos + s - 1) / s;
                pos += rounds * s;
                // Going back a lap subtracts s % a from the phase, done by adding the complement
                // so it stays non-negative. With s = 10 and a = 4 the step is 2: from -3 the
                // cursor is 7 with phase 2, and both -3 and 9 are 1 modulo 4.
                const int64_t step = (a - s % a) % a;   // (alignment + phase - size mod a) per round
                m_phase = int32_t((m_phase + (rounds % a) * step) % a);
            }
            if (pos >= s) {
                const int64_t rounds = pos / s;
                pos -= rounds * s;
                m_phase = int32_t((m_phase + (rounds % a) * (s % a)) % a);
            }
        } else {
            pos = Clamp(pos, 0, INT32_MAX);
        }
        m_position = int32_t(pos);
        break;
    }
    case 2:
        // The offset is limited to 0 through the block size, so 10 in a block of 100 gives 90 and
        // a negative offset gives the end itself.
        m_position = m_size - std::min(m_size, std::max(offset, 0));
        m_phase = 0;
        break;
    default: break;
    }
    return m_position;
}

// Returns the used size, also when the new size is refused and the buffer left as it was, so the
// result does not tell success from refusal.
int IBuffer::Resize(int newSize)
{
    if (newSize < 0 || newSize > kBuffer_MaxSize) return m_usedSize;
    ReplaceBlock(newSize);
    // A cursor that no longer fits returns to the start. Code that grows for a write must
    // therefore pick a size beyond its cursor or set the cursor afterwards.
    if (m_position >= newSize) {
        m_position = 0;
        m_phase = 0;
    }
    // The used size is raised to the cursor before the cap: 40 used, cursor 50 and new size 60
    // give 50.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

int IBuffer::WriteBytes(int type, const void* bytes, int count)
{
    // Raw bytes go in at the cursor without alignment, so only the one-byte unsigned type is
    // accepted.
    if (type != eBuffer_U8) return eBuffer_Refused;
    if (count < 0 || (count > 0 && !bytes)) return eBuffer_BadType;
    const int64_t end = int64_t(m_position) + count;
    if (end > m_size) {
        // Only a grow buffer can take bytes past its end. A wrap buffer reports no room instead of
        // going round.
        if (m_type != eBuffer_Grow || end > kBuffer_MaxSize) return eBuffer_NoRoom;
        // Takes the larger of double the size and the exact end, within the maximum. `bytes` must
        // not point into this buffer, since Resize frees the old block.
        Resize(int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(m_size) * 2, end), kBuffer_MaxSize)));
    }
    if (count) std::memcpy(m_data + m_position, bytes, size_t(count));
    m_position = int32_t(end);
    MarkUsed(end);
    return eBuffer_Done;
}

// ---- Fast buffers ----------------------------------------------------------------------------

int Buffer_Fast::WriteTyped(int type, const RValue& value)
{
    // Skips alignment, growth and wrapping: one unsigned byte goes in at the cursor or the call is
    // refused.
    if (type != eBuffer_U8) return eBuffer_Refused;
    if (m_position >= m_size) return eBuffer_NoRoom;
    if (m_position >= m_usedSize) m_usedSize = m_position + 1;
    m_data[m_position++] = uint8_t(KKGI32(const_cast<RValue*>(&value), 0));
    return eBuffer_Done;
}

int Buffer_Fast::ReadTyped(int type, RValue* out)
{
    SetReal(out, 0.0);
    if (type != eBuffer_U8) return eBuffer_Refused;
    if (m_position >= m_size) return eBuffer_NoRoom;
    // The byte comes back as a real, while IBuffer's ReadTyped gives an int32 for the same type.
    SetReal(out, m_data[m_position++]);
    return eBuffer_Done;
}

void Buffer_Fast::Peek(int offset, int type, RValue* out)
{
    // Unlike IBuffer's Peek, a bad offset or type yields 0 instead of leaving the old value.
    SetReal(out, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_size) SetReal(out, m_data[offset]);
}

void Buffer_Fast::Poke(int offset, int type, const RValue& value)
{
    if (type != eBuffer_U8 || offset < 0 || offset >= m_size) return;
    if (offset >= m_usedSize) m_usedSize = offset + 1;
    m_data[offset] = uint8_t(KKGI32(const_cast<RValue*>(&value), 0));
}

// ---- Stream access ---------------------------------------------------------------------------

int IBuffer::Read(void* dest, int elementSize, int count)
{
    // Multiplied in 64 bits so that large element counts do not overflow. The result of this call
    // counts bytes, not elements.
    const int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !dest || m_size <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(dest);
    if (m_type == eBuffer_Wrap) {
        // The cursor may equal the block size, for example after a seek to the end, so it is
        // brought inside before LoadWrapped uses it.
        const int64_t pos = Mod(m_position, m_size);
        LoadWrapped(pos, out, total);
        m_position = int32_t((pos + total) % m_size);
        return int(std::min<int64_t>(total, INT32_MAX));
    }
    const int64_t pos = std::max(m_position, 0);
    if (pos >= m_size) return 0;
    // Reading near the end gives a short count, and 0 once the cursor is at or past the end.
    const int64_t n = std::min(total, int64_t(m_size) - pos);
    std::memcpy(out, m_data + pos, size_t(n));
    m_position = int32_t(pos + n);
    return int(n);
}

int IBuffer::Write(const void* src, int elementSize, int count)
{
    const int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !src) {
        // A write of nothing still marks everything up to the cursor as used, so a seek followed
        // by an empty write can extend the used size.
        MarkUsed(m_position);
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(src);
    const int64_t pos = std::max(m_position, 0);
    if (m_type == eBuffer_Grow) {
        const int64_t end = pos + total;
        if (end > kBuffer_MaxSize) return 0;
        // Grows to exactly the end of this write, without the doubling of GrowFor, so many small
        // writes reallocate each time.
        if (end > m_size) Resize(int32_t(end));
        std::memcpy(m_data + pos, in, size_t(total));
        m_position = int32_t(end);
        MarkUsed(end);
        return int(total);
    }
    if (m_size <= 0) return 0;
    if (m_type == eBuffer_Wrap) {
        const int64_t start = Mod(pos, m_size);
        // Bytes that a later lap overwrites are skipped; the block ends as the last lap leaves it.
        const int64_t skip = total > m_size ? total - m_size : 0;
        // With size 10, cursor 8 and 25 bytes, 15 are skipped and the last 10 are stored from
        // offset 3. The cursor ends at (8 + 25) % 10 = 3.
        StoreWrapped((start + skip) % m_size, in + skip, total - skip);
        MarkUsed(start + total);
        m_position = int32_t((start + total) % m_size);
        return int(std::min<int64_t>(total, INT32_MAX));
    }
    if (pos >= m_size) return 0;
    const int64_t n = std::min(total, int64_t(m_size) - pos);
    std::memcpy(m_data + pos, in, size_t(n));
    m_position = int32_t(pos + n);
    MarkUsed(pos + n);
    return int(n);
}

// Returns a copy from MemoryManager::Alloc that the caller must free, or null if the read failed.
char* IBuffer::ReadString()
{
    char* copy = nullptr;
    if (ReadTyped(eBuffer_String, &m_scratch) == eBuffer_Done && m_scratch.AsString()) {
        const size_t n = std::strlen(m_scratch.AsString()) + 1;
        copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
        std::memcpy(copy, m_scratch.AsString(), n);
    }
    RValue_FreeIfRef(&m_scratch);
    // Clears the scratch value after its reference is released. Otherwise the next SetReal on it
    // would release the same reference again.
    m_scratch = RValue();
    return copy;
}

int IBuffer::WriteString(const char* text)
{
    RValue v;
    // A null pointer is written as the single byte 4 plus its zero, so it stays distinct from an
    // empty string in the data.
    RValue_InitString(&v, text ? text : "\x04");
    const int status = WriteTyped(eBuffer_String, v);
    RValue_Free(&v);
    return status;
}

int32_t IBuffer::ReadInt32()
{
    // The status is dropped. When IBuffer's ReadTyped runs out of data, the number converted below
    // is its -3.
    ReadTyped(eBuffer_S32, &m_scratch);
    const int32_t v = RValue_ToInt32(&m_scratch);
    RValue_FreeIfRef(&m_scratch);
    m_scratch = RValue();
    return v;
}

// ---- Ranges ----------------------------------------------------------------------------------

void Buffer_UsedRange(const IBuffer* b, int offset, int size, int64_t* off, int64_t* count)
{
    *off = 0;
    *count = 0;
    // With no used bytes the count stays 0, so callers need only test the count.
    if (b->m_usedSize <= 0 || !b->m_data) return;
    *off = Clamp(offset, 0, b->m_usedSize - 1);
    *count = size >= 0 ? size : b->m_usedSize;
    // With 100 used bytes, offset 90 and size 50 give 10. A negative size means up to the used
    // end, and an offset past it is clamped to the last used byte.
    if (*off + *count > b->m_usedSize) *count = b->m_usedSize - *off;
}

namespace {

// Hands the range over the block to `feed` in pieces (a wrap buffer may go round several times).
template <typename F>
void ForBlockRange(const IBuffer* b, int offset, int size, F feed)
{
    if (b->m_size <= 0) return;
    int64_t count = size >= 0 ? size : b->m_size;
    if (b->m_type == eBuffer_Wrap) {
        int64_t off = Mod(offset, b->m_size);
        while (count > 0) {
            // A wrap buffer of 10 read from 8 for 25 bytes is fed as pieces of 2, 10, 10 and 3.
            // The consumers must therefore accept input in several calls.
            const int64_t n = std::min(count, int64_t(b->m_size) - off);
            feed(b->m_data + off, size_t(n));
            count -= n;
            off = 0;
        }
        return;
    }
    const int64_t off = Clamp(offset, 0, b->m_size - 1);
    count = std::min(count, int64_t(b->m_size) - off);
    if (count > 0) feed(b->m_data + off, size_t(count));
}

} // namespace

void IBuffer::MD5(RValue* out, int offset, int size)
{
    MD5Context ctx;
    MD5Init(&ctx);
    ForBlockRange(this, offset, size, [&](const uint8_t* p, size_t n) { MD5Update(&ctx, p, n); });
    MD5Final(&ctx);
    // Thirty-two hex digits and a zero. Each snprintf writes two digits plus a zero that the next
    // one overwrites, leaving only the last.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    RValue_SetString(out, hex);
}

void IBuffer::SHA1(RValue* out, int offset, int size)
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    ForBlockRange(this, offset, size, [&](const uint8_t* p, size_t n) { SHA1Input(&ctx, p, n); });
    SHA1Result(&ctx);
    char hex[41];
    // Printing each hash word as a number puts its high digits first whatever the machine's byte
    // order.
    for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", ctx.intermediateHash[i]);
    RValue_SetString(out, hex);
}

void IBuffer::CRC32(RValue* out, int offset, int size)
{
    // The runtime's register is the complement of the standard CRC-32, so pieces after the first
    // continue through zlib's standard form.
    uint32_t reg = 0xFFFFFFFFu;
    bool first = true;
    ForBlockRange(this, offset, size, [&](const uint8_t* p, size_t n) {
        if (first) {
            reg = Crc32_Compute(p, n);
            first = false;
            return;
        }
        // Complementing the register gives the standard CRC of the bytes so far, which is the form
        // zlib's crc32 takes to continue.
        uLong standard = ~reg;
        while (n > 0) {
            // zlib takes the length as an unsigned int, so a long piece goes in steps of at most
            // 2^30 bytes.
            const uInt step = uInt(std::min<size_t>(n, 1u << 30));
            standard = crc32(standard, p, step);
            p += step;
            n -= step;
        }
        reg = ~uint32_t(standard);
    });
    // A double holds every 32-bit value exactly, while an int32 would turn the upper half
    // negative. An empty range gives 4294967295, the starting register.
    SetReal(out, double(reg));
}

void IBuffer::Base64Encode(RValue* out, int offset, int size)
{
    int64_t off, count;
    Buffer_UsedRange(this, offset, size, &off, &count);
    if (count <= 0) {
        RValue_SetString(out, "");
        return;
    }
    // Enough for padding and the terminating zero: 10 bytes give 13 + 4 = 17, exactly the 16
    // characters plus the zero.
    const size_t room = size_t(4 * count / 3 + 4);
    char* text = static_cast<char*>(MemoryManager::Alloc(room, __FILE__, __LINE__, true));
    base64_encode(m_data + off, size_t(count), text, room);
    RValue_SetString(out, text);
    MemoryManager::Free(text);
}

// The text is decoded into a temporary and then placed under the usual copy rules. True means that
// it decoded to at least one byte; the outcome of the copy is not reported.
bool IBuffer::Base64Decode(const char* text, int destOffset, int size)
{
    if (!text) return false;
    const int length = base64_decode_length(text);
    if (length <= 0) return false;
    uint8_t* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length), __FILE__, __LINE__, true));
    base64_decode(text, size_t(length), bytes, false);
    Buffer_CopyInto(this, bytes, length, 0, size, destOffset, m_type == eBuffer_Grow || m_size == 0,
                    m_type == eBuffer_Wrap, false);
    MemoryManager::Free(bytes);
    return true;
}

void IBuffer::CopyTo(int srcOffset, int size, IBuffer* dest, int destOffset)
{
    if (!dest) return;
    // The used size only decides whether there is anything to copy. The copy itself is clipped or
    // wrapped against the whole block.
    const int64_t avail = int64_t(m_usedSize) - std::min<int64_t>(srcOffset, m_usedSize);
    if (std::min<int64_t>(size, avail) == 0) return;
    // A copy within one buffer never grows it: growth would free the source block mid-copy.
    const bool mayGrow = dest != this && (dest->m_type == eBuffer_Grow || dest->m_size == 0);
    Buffer_CopyInto(dest, m_data, m_size, srcOffset, size, destOffset, mayGrow,
                    dest->m_type == eBuffer_Wrap, m_type == eBuffer_Wrap);
}

// Lays the value into slots across a range. A positive stride puts slots at multiples of it from
// the range start; otherwise they sit at multiples of the alignment within the block. The cursor
// does not move.
void IBuffer::Fill(int offset, int size, int type, const RValue& value, int stride, bool zeroGaps)
{
    if (m_size <= 0 || type < 1 || type > 13) return;
    ValueBytes v;
    if (!BuildValueBytes(type, value, true, &v) || v.length <= 0) return;
    const int64_t blockSize = m_size;
    int64_t n = size < 0 ? blockSize : size;
    int64_t start = offset;
    const bool wrap = m_type == eBuffer_Wrap;
    if (wrap) {
        start = Mod(start, blockSize);
    } else {
        if (start < 0 || start >= blockSize) return;
        // Without wrapping the range ends at the block. In a wrap buffer n may exceed the block
        // size, and later laps overwrite earlier ones.
        n = std::min(n, blockSize - start);
    }
    int64_t length = v.length;
    // A stride shorter than the value stores only its first bytes, so a 4-byte value with stride 2
    // keeps two.
    if (stride > 0) length = std::min<int64_t>(length, stride);
    const int64_t a = m_alignment;

    // Bytes from rel (range-relative) to the next slot, and whether rel itself is a slot.
    auto isSlot = [&](int64_t rel) {
        return stride > 0 ? rel % stride == 0 : ((start + rel) % blockSize) % a == 0;
    };
    auto toNextSlot = [&](int64_t rel) {
        if (stride > 0) return stride - rel % stride;
        const int64_t abs = (start + rel) % blockSize;
        const int64_t next = (abs / a + 1) * a;
        // A gap stops at the block's end, because offset 0 is a slot again. With size 10 and
        // alignment 4, offset 9 leaves a gap of 1 and not 3.
        return next <= blockSize ? next - abs : blockSize - abs;   // the block start is always a slot
    };
    auto store = [&](int64_t rel, const uint8_t* bytes, int64_t count) {
        const int64_t abs = (start + rel) % blockSize;
        StoreWrapped(abs, bytes, count);
        MarkUsed(abs + count);
    };
    auto gap = [&](int64_t rel, int64_t count) {
        if (count <= 0) return;
        int64_t abs = (start + rel) % blockSize;
        // Gap bytes count as used even when they are not zeroed and keep their old contents.
        MarkUsed(abs + count);
        if (!zeroGaps) return;
        while (count > 0) {
            const int64_t piece = std::min(count, blockSize - abs);
            std::memset(m_data + abs, 0, size_t(piece));
            count -= piece;
            abs = 0;
        }
    };

    int64_t rel = 0;
    while (rel < n) {
        if (isSlot(rel)) {
            // Values are stored whole or not at all at the tail: 4-byte values over a range of 10
            // with stride 4 leave the last 2 bytes as a gap.
            if (n - rel < length) {   // a tail too short for a whole value
                gap(rel, n - rel);
                break;
            }
            store(rel, v.bytes, length);
            rel += length;
            // If the value ends on a slot there is no gap. A 1-byte value with alignment 4 leaves
            // three bytes before the next one.
            if (rel < n && !isSlot(rel)) {
                const int64_t g = std::min(toNextSlot(rel), n - rel);
                gap(rel, g);
                rel += g;
            }
            continue;
        }
        // Reached when the range starts between slots: offset 3 with alignment 4 gives one gap
        // byte before the first value.
        const int64_t g = std::min(toNextSlot(rel), n - rel);
        gap(rel, g);
        rel += g;
    }
}

// Packs used bytes into a zlib stream in a new block that the caller must free. Null means an
// empty range or a failure, and `outLength` is then not written.
uint8_t* IBuffer::Compress(int offset, int size, int* outLength)
{
    int64_t off, count;
    Buffer_UsedRange(this, offset, size, &off, &count);
    if (count <= 0) return nullptr;
    // compressBound is zlib's own worst case, so taking at least that much keeps compress2 from
    // running out of room on incompressible data.
    const uLong bound = std::max<uLong>(uLong(count / 100 + count + 12), compressBound(uLong(count)));
    uint8_t* out = static_cast<uint8_t*>(MemoryManager::Alloc(bound, __FILE__, __LINE__, false));
    // Goes in as the room available and comes back as the compressed length, to which the block is
    // then cut down.
    uLongf length = bound;
    if (compress2(out, &length, m_data + off, uLong(count), Z_DEFAULT_COMPRESSION) != Z_OK || length > uLongf(kBuffer_MaxSize)) {
        MemoryManager::Free(out);
        return nullptr;
    }
    out = static_cast<uint8_t*>(MemoryManager::Realloc(out, length, __FILE__, __LINE__));
    if (outLength) *outLength = int(length);
    return out;
}

uint8_t* IBuffer::Decompress(int* outLength)
{
    if (outLength) *outLength = 0;
    // The input is the used bytes from the start of the block; the cursor plays no part.
    if (!m_data || m_usedSize <= 0) return nullptr;
    z_stream zs{};
    int ret = inflateInit(&zs);
    if (ret != Z_OK) {
        g_DebugConsole.Output("inflateInit failed with error:%d\n", ret);
        return nullptr;
    }
    const int64_t limit = std::min<int64_t>(s_decompressLimit, kBuffer_MaxSize);
    // The first guess is twice the input but at least 8192 bytes, so 1000 used bytes start with
    // 8192.
    const int64_t chunk = std::max<int64_t>(int64_t(m_usedSize) * 2, 8192);
    int64_t capacity = std::min(chunk, limit);
    uint8_t* out = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    zs.next_in = m_data;
    zs.avail_in = uInt(m_usedSize);
    zs.next_out = out;
    zs.avail_out = uInt(capacity);
    for (;;) {
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) break;
        if (ret == Z_OK && zs.avail_out == 0) {
            if (capacity >= limit) {   // hostile or oversized stream: refuse it
                g_DebugConsole.Output("inflate failed with error:%d %s\n", Z_BUF_ERROR, "output exceeds the size limit");
                inflateEnd(&zs);
                MemoryManager::Free(out);
                return nullptr;
            }
            const int64_t grown = std::min(capacity * 2, limit);   // doubling keeps growth linear
            out = static_cast<uint8_t*>(MemoryManager::Realloc(out, uint64_t(grown), __FILE__, __LINE__));
            // Realloc may move the block, so the output pointer is rebuilt from the new base at
            // the old capacity, which is exactly how much has been written.
            zs.next_out = out + capacity;
            zs.avail_out = uInt(grown - capacity);
            capacity = grown;
            continue;
        }
        // Truncated input also ends here. Once the input is used up, another inflate call makes no
        // progress and returns Z_BUF_ERROR, so the loop cannot spin.
        if (ret != Z_OK) {   // damaged or truncated data
            g_DebugConsole.Output("inflate failed with error:%d %s\n", ret, zs.msg ? zs.msg : "");
            inflateEnd(&zs);
            MemoryManager::Free(out);
            return nullptr;
        }
    }
    const int64_t total = int64_t(zs.total_out);
    inflateEnd(&zs);
    if (outLength) *outLength = int(total);
    // The block keeps its full capacity, and only the first `outLength` bytes hold output. The
    // caller must free it.
    return out;
}
