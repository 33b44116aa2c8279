// Minimal stand-in for the binary buffer, to be replaced by the buffer module.
#include "Files/Code/IBuffer.h"

#include "Files/Code/Code_String.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

// Fit allocates without moving the cursor, so reading starts at the first copied byte. A size of 0
// or less leaves the buffer empty.
IBuffer::IBuffer(const void* bytes, int size)
{
    if (size > 0 && Fit(size)) {
        std::memcpy(m_data, bytes, size_t(size));
        m_usedSize = size;
    }
}

IBuffer::~IBuffer() { MemoryManager::Free(m_data); }

// Makes room for the given bytes at the cursor, growing to the larger of the needed end and twice
// the capacity. With capacity 100, cursor 90 and 20 bytes, the end is 110 and the capacity becomes
// 200. Ends above INT32_MAX are refused, because the size fields are 32-bit.
bool IBuffer::Fit(int64_t bytes)
{
    int64_t end = int64_t(m_position) + bytes;
    if (end > INT32_MAX) return false;
    if (end > m_size) {
        int64_t size = std::max<int64_t>(end, std::min<int64_t>(int64_t(m_size) * 2, INT32_MAX));
        m_data = static_cast<uint8_t*>(MemoryManager::Realloc(m_data, uint64_t(size), __FILE__, __LINE__));
        // ReadTyped is bounded by the capacity and not by m_usedSize, so the new tail can be read
        // before it is written and has to be zero.
        std::memset(m_data + m_size, 0, size_t(size - m_size));
        m_size = int32_t(size);
    }
    return true;
}

int IBuffer::WriteTyped(int type, const RValue& value)
{
    uint8_t bytes[8];
    const char* text = nullptr;
    int64_t length;
    switch (type) {
    case eBuffer_U32:
    case eBuffer_S32: {
        // Both 32-bit types store the same low four bytes: -1 is written as FF FF FF FF, which
        // reads back as -1 for S32 and 4294967295 for U32.
        uint32_t u = uint32_t(RValue_ToInt64(&value));
        std::memcpy(bytes, &u, 4);
        length = 4;
        break;
    }
    case eBuffer_F64: {
        double d = RValue_ToReal(&value);
        std::memcpy(bytes, &d, 8);
        length = 8;
        break;
    }
    case eBuffer_U64: {
        int64_t v = RValue_ToInt64(&value);
        std::memcpy(bytes, &v, 8);
        length = 8;
        break;
    }
    case eBuffer_String:
        text = value.AsString();
        if (!text) return -1;
        // The terminator is stored too, so "abc" takes 4 bytes; the reader relies on it to find
        // the end.
        length = int64_t(std::strlen(text)) + 1;
        break;
    default:
        return -1;
    }
    if (!Fit(length)) return -1;
    std::memcpy(m_data + m_position, text ? static_cast<const void*>(text) : bytes, size_t(length));
    m_position += int32_t(length);
    // Rewriting earlier bytes after the cursor was moved back does not lower the mark.
    m_usedSize = std::max(m_usedSize, m_position);
    return 0;
}

int IBuffer::ReadTyped(int type, RValue* out)
{
    int64_t avail = int64_t(m_size) - m_position;
    int64_t need = 0;
    switch (type) {
    case eBuffer_U32: case eBuffer_S32: need = 4; break;
    case eBuffer_F64: case eBuffer_U64: need = 8; break;
    case eBuffer_String: need = 1; break;
    default: return -1;
    }
    if (m_position < 0 || avail < need) {
        *out = -3.0;
        return -1;
    }
    const uint8_t* p = m_data + m_position;
    // The old value is released only once the type is known and enough bytes are there; an unknown
    // type leaves out unchanged.
    RValue_FreeIfRef(out);
    out->flags = 0;
    switch (type) {
    case eBuffer_U32: { uint32_t u; std::memcpy(&u, p, 4); out->kind = RVK_INT64; out->i64 = u; break; }
    case eBuffer_S32: { int32_t s; std::memcpy(&s, p, 4); out->kind = RVK_INT32; out->i64 = 0; out->i32 = s; break; }
    case eBuffer_F64: { double d; std::memcpy(&d, p, 8); out->kind = RVK_NUMBER; out->real = d; break; }
    case eBuffer_U64: { int64_t v; std::memcpy(&v, p, 8); out->kind = RVK_INT64; out->i64 = v; break; }
    case eBuffer_String: {
        // The search stops at the capacity, so text without a terminator fails and the cursor
        // stays where it was.
        const void* zero = std::memchr(p, 0, size_t(avail));
        if (!zero) {
            out->kind = RVK_NUMBER;
            out->real = -3.0;
            return -1;
        }
        need = static_cast<const uint8_t*>(zero) - p + 1;
        RValue_InitString(out, reinterpret_cast<const char*>(p));
        break;
    }
    }
    m_position += int32_t(need);
    return 0;
}

int IBuffer::WriteString(const char* text)
{
    RValue v;
    RValue_InitString(&v, text ? text : "\x04");
    int status = WriteTyped(eBuffer_String, v);
    RValue_Free(&v);
    return status;
}

// The caller owns the returned copy and releases it with MemoryManager::Free.
char* IBuffer::ReadString()
{
    RValue v;
    char* copy = nullptr;
    if (ReadTyped(eBuffer_String, &v) == 0 && v.AsString()) {
        size_t n = std::strlen(v.AsString()) + 1;
        copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
        std::memcpy(copy, v.AsString(), n);
    }
    RValue_FreeIfRef(&v);
    return copy;
}

// The read status is dropped, so a buffer that is too short yields -3, the same as a stored -3.
int32_t IBuffer::ReadInt32()
{
    RValue v;
    ReadTyped(eBuffer_S32, &v);
    return RValue_ToInt32(&v);
}
