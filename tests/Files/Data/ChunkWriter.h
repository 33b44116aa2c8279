// A small writer of chunk bytes for the chunk readers' tests: little-endian numbers, NUL-terminated
// texts and back-patched offsets in one growing block, whose offset 0 never holds a chunk (it is
// padding, so an offset of 0 always means "none").
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ChunkWriter {
public:
    ChunkWriter() { m_bytes.assign(8, 0); }

    uint32_t Here() const { return uint32_t(m_bytes.size()); }
    uint32_t U32(uint32_t v) { return Put(&v, 4); }
    uint32_t I32(int32_t v) { return Put(&v, 4); }
    uint32_t U64(uint64_t v) { return Put(&v, 8); }
    uint32_t I16(int16_t v) { return Put(&v, 2); }
    uint32_t F32(float v) { return Put(&v, 4); }
    uint32_t Text(const std::string& s) { return Put(s.c_str(), s.size() + 1); }
    void PatchU32(uint32_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    // An entry list of `count` slots, all 0 until patched; returns the offset of slot 0.
    uint32_t EntryList(uint32_t count)
    {
        U32(count);
        const uint32_t first = Here();
        for (uint32_t i = 0; i < count; ++i) U32(0);
        return first;
    }
    // An entry list holding the given offsets.
    uint32_t List(const std::vector<uint32_t>& offsets)
    {
        const uint32_t at = U32(uint32_t(offsets.size()));
        for (uint32_t o : offsets) U32(o);
        return at;
    }
    // An action list of one action record whose +32 word is the code id.
    uint32_t Actions(uint32_t codeId)
    {
        const uint32_t action = Here();
        for (int i = 0; i < 8; ++i) U32(0);
        U32(codeId);
        return List({action});
    }
    void Truncate(uint32_t size) { m_bytes.resize(size); }

    // The block over the bytes written so far (valid until the next write).
    DataBlock Block() const { return DataBlock{m_bytes.data(), m_bytes.size()}; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    uint32_t Put(const void* p, size_t n)
    {
        const uint32_t at = Here();
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};
