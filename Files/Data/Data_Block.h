// Bounds-checked reading of the game data block: the whole data file held in memory, every offset
// counting from its first byte. Every read of a chunk goes through these, so a damaged file can
// only make a loader fail, never read outside the block. A failed read stores 0 (or null).
#pragma once

#include <cstdint>
#include <cstring>

struct DataBlock {
    const uint8_t* base = nullptr;
    uint64_t size = 0;
    // The offset of a NUL byte in the block, or past the end when none is known: every text that
    // starts at or before it ends inside the block (while the byte is still NUL: it is checked).
    uint64_t nulAt = UINT64_MAX;

    bool Contains(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // The offset of a pointer into the block (callers only pass pointers inside it).
    uint64_t OffsetOf(const uint8_t* p) const { return uint64_t(p - base); }

    bool U32(uint64_t offset, uint32_t* out) const
    {
        if (!Contains(offset, 4)) return *out = 0, false;
        std::memcpy(out, base + offset, 4);
        return true;
    }
    bool I32(uint64_t offset, int32_t* out) const
    {
        uint32_t v;
        if (!U32(offset, &v)) return *out = 0, false;
        *out = int32_t(v);
        return true;
    }
    bool U16(uint64_t offset, uint16_t* out) const
    {
        if (!Contains(offset, 2)) return *out = 0, false;
        std::memcpy(out, base + offset, 2);
        return true;
    }
    bool U64(uint64_t offset, uint64_t* out) const
    {
        if (!Contains(offset, 8)) return *out = 0, false;
        std::memcpy(out, base + offset, 8);
        return true;
    }
    bool F32(uint64_t offset, float* out) const
    {
        if (!Contains(offset, 4)) return *out = 0, false;
        std::memcpy(out, base + offset, 4);
        return true;
    }
    bool I16(uint64_t offset, int16_t* out) const
    {
        if (!Contains(offset, 2)) return *out = 0, false;
        std::memcpy(out, base + offset, 2);
        return true;
    }
    // The address of `length` bytes at `offset`, or null when they do not lie inside the block.
    const uint8_t* Bytes(uint64_t offset, uint64_t length) const { return Contains(offset, length) ? base + offset : nullptr; }
    // The NUL-terminated text at `offset`, or null when it does not end inside the block.
    const char* String(uint64_t offset) const
    {
        if (offset >= size) return nullptr;
        if (nulAt < size && offset <= nulAt && base[nulAt] == 0) return reinterpret_cast<const char*>(base + offset);
        // A text of the string list has its length in the word before it: when that word names a
        // NUL inside the block, the text ends there or before, and no scan is needed.
        if (offset >= 4) {
            uint32_t length;
            std::memcpy(&length, base + offset - 4, 4);
            if (length < size - offset && base[offset + length] == 0) return reinterpret_cast<const char*>(base + offset);
        }
        const void* end = std::memchr(base + offset, 0, size_t(size - offset));
        return end ? reinterpret_cast<const char*>(base + offset) : nullptr;
    }
    // A string field: the u32 at `offset` names NUL-terminated text in the block, 0 meaning none.
    // False when the field or its text leaves the block; *out is null for "none".
    bool StringField(uint64_t offset, const char** out) const
    {
        uint32_t at;
        if (!U32(offset, &at)) return *out = nullptr, false;
        return StringAt(at, out);
    }
    // The same for a field word already read (from a range known to lie inside the block).
    bool StringAt(uint32_t at, const char** out) const
    {
        *out = at ? String(at) : nullptr;
        return at == 0 || *out != nullptr;
    }
    // For a walk that writes nothing into the block: every text starting below the bound (and
    // above 0) ends inside the block, so StringWithin takes such an offset with one comparison.
    // 0 when no NUL is known.
    uint64_t TextBound() const { return nulAt < size && base[nulAt] == 0 ? nulAt + 1 : 0; }
    // StringAt with the bound taken by TextBound before the walk.
    bool StringWithin(uint32_t at, uint64_t bound, const char** out) const
    {
        if (at < bound) return *out = at ? reinterpret_cast<const char*>(base + at) : nullptr, true;
        return StringAt(at, out);
    }
    // StringWithin for `count` fields at `offset` (a range a check has found in the block) into
    // out[]: the index of the first field naming no string, or count.
    uint32_t StringFieldsWithin(uint64_t offset, uint32_t count, uint64_t bound, const char** out) const
    {
        const uint8_t* const b = base;   // held in a register: the stores below may alias the block's fields
        const uint8_t* const words = b + offset;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t at;
            std::memcpy(&at, words + 4 * uint64_t(k), 4);
            if (at < bound) out[k] = at ? reinterpret_cast<const char*>(b + at) : nullptr;
            else if (!StringAt(at, &out[k])) return k;
        }
        return count;
    }
    // The u32 at `offset`, unchecked: for offsets inside a range a check has found in the block.
    uint32_t WordAt(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
};

// A chunk's entry list: u32 count, then count u32 offsets into the block (0 = empty slot).
struct DataEntryList {
    uint32_t count = 0;
    uint64_t offsetsAt = 0;                     // block offset of the first slot

    // The slot's entry offset (0 for an empty slot); false outside the list.
    bool Entry(const DataBlock& block, uint32_t index, uint32_t* offset) const
    {
        if (index >= count) return *offset = 0, false;
        return block.U32(offsetsAt + uint64_t(index) * 4, offset);
    }
    // The same without the checks, for index < count of a list DataBlock_EntryList read: it
    // found every slot inside the block.
    uint32_t At(const DataBlock& block, uint32_t index) const { return block.WordAt(offsetsAt + uint64_t(index) * 4); }
};

// Reads the entry list at the start of the chunk [chunkOffset, chunkOffset + chunkLength); false
// when the count does not fit the chunk.
inline bool DataBlock_EntryList(const DataBlock& block, uint64_t chunkOffset, uint64_t chunkLength, DataEntryList* list)
{
    uint32_t count;
    if (chunkLength < 4 || !block.Contains(chunkOffset, chunkLength) || !block.U32(chunkOffset, &count)) return false;
    if (uint64_t(count) > (chunkLength - 4) / 4) return false;
    list->count = count;
    list->offsetsAt = chunkOffset + 4;
    return true;
}

// Where a chunk walk found damage: `what` names the field (null: none), `entry` the slot.
struct DataChunkFault {
    const char* what = nullptr;
    uint32_t entry = 0;
};

// Walks an entry list whose entries start with a name (u32 string offset): calls
// load(index, entryOffset, name) for every non-empty slot, in slot order. Stops at the first slot
// whose offset or name lies outside the block, or whose load returns false (`loadWhat` names what
// load reads).
template <typename F>
DataChunkFault DataBlock_ForEachNamedEntry(const DataBlock& block, const DataEntryList& list, const char* loadWhat, F load)
{
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t nameOffset = 0;
        const uint32_t offset = list.At(block, i);
        if (offset == 0) continue;
        const char* name = block.U32(offset, &nameOffset) ? block.String(nameOffset) : nullptr;
        if (!name) return {"the name", i};
        if (!load(i, offset, name)) return {loadWhat, i};
    }
    return {};
}
